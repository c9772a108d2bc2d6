/*
 * Drives the sound server's recorder and sink controls from inside Wine by starting /bin/sh
 * command lines as Unix programs, then polling through Wine's Z: drive for the files they write. A
 * recording goes Start, Stop, then Read, and ServerUnderruns places the server's logged underruns
 * within that file. WakeLatencyProbe runs its own thread that sleeps a millisecond at a time,
 * keeping the worst overshoot and the host's steal time over its life.
 */
#include "SinkRecorder.h"

#include "WineUnix.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Wine maps the Unix root to drive Z:.
std::string WinePath(const std::string& unixPath) { return "Z:" + unixPath; }

long FileSize(const std::string& unixPath) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Gives -1 for a missing file, which Start, Stop and ChangeSink read as not written yet.
    if (!GetFileAttributesExA(WinePath(unixPath).c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<long>(data.nFileSizeLow);
}

std::string RecordDir() {
    const std::string dir = Env("VORNELLE_RECORD_DIR");
    return dir.empty() ? "/tmp" : dir;
}

// Polls every 20 ms and asks once more after the limit, so a file that appears in the last
// interval still counts.
bool WaitFor(bool (*ready)(const std::string&), const std::string& path, int limitMs) {
    for (int waited = 0; waited < limitMs; waited += 20) {
        if (ready(path)) return true;
        Sleep(20);
    }
    return ready(path);
}

}  // namespace

std::string SinkRecorder::Unavailable() {
    if (Env("VORNELLE_SINK_MONITOR").empty())
        return "no sound sink to record from (run under the test harness's sound server, "
               "which sets VORNELLE_SINK_MONITOR)";
    // Reaching /bin/sh through Z: works only when a Wine drive maps the Unix root.
    if (FileSize("/bin/sh") < 0) return "not running under Wine: the recorder is a Unix program";
    return "";
}

int SinkRecorder::SinkRate() {
    const int rate = std::atoi(Env("VORNELLE_SINK_RATE").c_str());
    return rate > 0 ? rate : 48000;
}

bool SinkRecorder::MachineOverloaded(std::string* description) {
    std::ifstream in(WinePath("/proc/loadavg"));
    double load = 0;
    in >> load;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const unsigned cores = info.dwNumberOfProcessors;
    char text[80];
    std::snprintf(text, sizeof text, "load %.1f on %u cores", load, cores);
    *description = text;
    // Load above the core count, for example load 5.2 on 4 cores, means runnable threads are
    // waiting for a processor.
    return load > cores;
}

std::string SinkRecorder::SinkControlUnavailable() {
    const std::string why = Unavailable();
    if (!why.empty()) return why;
    if (Env("VORNELLE_SINK_CONTROL").empty())
        return "the sound server's sink cannot be taken away here (its harness sets no VORNELLE_SINK_CONTROL)";
    return "";
}

bool SinkRecorder::ChangeSink(const std::string& action) {
    if (!SinkControlUnavailable().empty()) return false;
    // The script's exit status, written whole once the server has done it.
    const std::string status = RecordDir() + "/sink-" + action + ".status";
    // Removed first so that a status left by an earlier call is not taken for this one.
    DeleteFileA(WinePath(status).c_str());
    // The code goes to a .part file that is then renamed, so a non-empty status file holds the
    // whole number.
    const std::string script = Env("VORNELLE_SINK_CONTROL") + " " + action + "; echo $? > " + status + ".part; mv " +
                               status + ".part " + status;
    if (!StartUnixProgram("/bin/sh -c \"" + script + "\"")) return false;
    if (!WaitFor([](const std::string& p) { return FileSize(p) > 0; }, status, 10000)) return false;
    std::ifstream in(WinePath(status));
    int code = -1;
    // An unreadable status fails through the stream test, whatever code then holds.
    return (in >> code) && code == 0;
}

SinkRecorder::SinkRecorder(const std::string& name) { unixPath_ = RecordDir() + "/" + name + ".wav"; }

SinkRecorder::~SinkRecorder() {
    if (running_) Stop();
}

bool SinkRecorder::Start() {
    // Old recording, .pid and .done files are removed so the waits below see only this run's
    // files.
    for (const char* suffix : {"", ".pid", ".done"}) DeleteFileA(WinePath(unixPath_ + suffix).c_str());
    const std::string& f = unixPath_;
    // The shell runs the recorder in the background, stores its process id for Stop, waits for it
    // to end and only then touches the .done file.
    const std::string script = "parecord --latency-msec=20 --device=" + Env("VORNELLE_SINK_MONITOR") +
                               " --file-format=wav --format=s16le --rate=" + std::to_string(SinkRate()) +
                               " --channels=2 " + f + " & echo $! > " + f + ".pid; wait; touch " + f + ".done";
    if (!StartUnixProgram("/bin/sh -c \"" + script + "\"")) return false;
    running_ = true;
    // More than 4096 bytes means samples have followed the header; an idle monitor can take a
    // second to deliver them.
    return WaitFor([](const std::string& p) { return FileSize(p) > 4096; }, unixPath_, 5000);
}

bool SinkRecorder::Stop() {
    if (!running_) return false;
    // Cleared before any failure, so the destructor does not try again.
    running_ = false;
    std::ifstream pidFile(WinePath(unixPath_ + ".pid"));
    long pid = 0;
    if (!(pidFile >> pid) || pid <= 0) return false;
    // SIGINT lets the recorder finish the WAV file before it exits, after which the shell makes
    // .done.
    if (!StartUnixProgram("/bin/kill -INT " + std::to_string(pid))) return false;
    return WaitFor([](const std::string& p) { return FileSize(p + ".done") >= 0; }, unixPath_, 5000);
}

bool SinkRecorder::Read(Recording& out) const { return ReadWav16(WinePath(unixPath_), out); }

std::vector<double> SinkRecorder::ServerUnderruns(const Recording& recording) const {
    // Lines read "(  12.345|   0.001) D: [null-sink] protocol-native.c: Implicit underrun of '...'".
    // The recorder's file can start a second or two after the server made its stream, so the
    // times are placed from the end: the file's last frame is the moment its stream ended.
    std::ifstream in(WinePath(Env("VORNELLE_RECORD_DIR") + "/pulse.log"));
    // Stream lines name the file in quotes, which ties the Created and Freeing output lines to
    // this recorder.
    const std::string quoted = "\"" + unixPath_ + "\"";
    std::vector<double> times;
    bool open = false;
    double end = -1;
    std::string line;
    while (std::getline(in, line)) {
        double t = 0;
        if (std::sscanf(line.c_str(), " (%lf|", &t) != 1) continue;
        if (line.find(quoted) != std::string::npos) {
            if (line.find("Created output") != std::string::npos) {
                open = true;  // a recording of the same name made earlier is forgotten
                times.clear();
                end = -1;
            } else if (open && line.find("Freeing output") != std::string::npos) {
                open = false;
                end = t;
            }
        } else if (open && line.find("Implicit underrun of '") != std::string::npos) {
            times.push_back(t);
        }
    }
    if (end < 0 || recording.rate <= 0) return {};
    const double length = static_cast<double>(recording.left.size()) / recording.rate;
    // Example: a file 3.0 s long whose stream was freed at 100.0 s puts an underrun logged at 99.0
    // s at 2.0 s into the file.
    for (double& t : times) t = length - (end - t);
    return times;
}

double SinkRecorder::SinkBackToPlaying() {
    // "(   7.037|   0.000) I: [pulseaudio] module.c: Loaded "module-null-sink" (index: #2; ...)" and
    // "(   7.714|   0.000) D: [pulseaudio] sink.c: vornelle_test: state: IDLE -> RUNNING".
    std::ifstream in(WinePath(RecordDir() + "/pulse.log"));
    double loaded = -1, running = -1;
    std::string line;
    while (std::getline(in, line)) {
        double t = 0;
        if (std::sscanf(line.c_str(), " (%lf|", &t) != 1) continue;
        if (line.find("Loaded \"module-null-sink\"") != std::string::npos) {
            loaded = t;
            // A later load of the sink restarts the search, so the answer belongs to the last
            // load.
            running = -1;
        } else if (loaded >= 0 && running < 0 && line.find(" vornelle_test: state: ") != std::string::npos &&
                   line.find("-> RUNNING") != std::string::npos) {
            running = t;
        }
    }
    // Example: loaded at 7.037 and RUNNING at 7.714 gives 0.677 s.
    return running < 0 ? -1 : running - loaded;
}

namespace {

// Steal ticks (USER_HZ) summed over all processors; -1 when the kernel does not say.
long long StealTicks() {
    std::ifstream in(WinePath("/proc/stat"));
    std::string cpu;
    long long v[8] = {};
    // Only the first line, the sum over all processors, is read; its eighth number is the steal
    // count.
    if (!(in >> cpu) || cpu != "cpu") return -1;
    for (long long& x : v)
        if (!(in >> x)) return -1;
    return v[7];
}

}  // namespace

WakeLatencyProbe::WakeLatencyProbe()
    : stealTicks_(StealTicks()), thread_([this] {
          LARGE_INTEGER frequency, before, after;
          QueryPerformanceFrequency(&frequency);
          while (!stop_.load(std::memory_order_relaxed)) {
              QueryPerformanceCounter(&before);
              Sleep(1);
              QueryPerformanceCounter(&after);
              // Time past the requested millisecond: a wake-up after 12.5 ms counts as 11.5 ms
              // late.
              const double lateMs = (after.QuadPart - before.QuadPart) * 1000.0 / frequency.QuadPart - 1;
              if (lateMs > worstMs_) worstMs_ = lateMs;
          }
      }) {}

WakeLatencyProbe::~WakeLatencyProbe() { Stop(); }

double WakeLatencyProbe::Stop() {
    // Only the first Stop joins and turns the start count into a difference; later calls, such as
    // the destructor's, just return the delay.
    if (thread_.joinable()) {
        stop_ = true;
        thread_.join();
        const long long now = StealTicks();
        stealTicks_ = now >= 0 && stealTicks_ >= 0 ? now - stealTicks_ : -1;
    }
    return worstMs_;
}

std::string WakeLatencyProbe::Describe() const {
    char text[96];
    if (stealTicks_ >= 0)
        std::snprintf(text, sizeof text, "wake-up delay up to %.1f ms, steal %lld ms", worstMs_, stealTicks_ * 10);
    else
        std::snprintf(text, sizeof text, "wake-up delay up to %.1f ms", worstMs_);
    return text;
}
