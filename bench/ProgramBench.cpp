// vornelle.exe as a user runs it, under the end-to-end harness: the time from
// the process's start to its first frame, and the processor time the running
// window takes. Run through bench/main_window_bench.sh (display and sound server).
//   program_bench [runs] [seconds]   (default 3 start-ups per case, 5 s of CPU sampling)
//
// The first frame: the main loop's first look at an empty message queue
// (WaitForInputIdle), which comes right before it draws; a screenshot then
// confirms that the accent-coloured title is on the screen.
// Cases: an empty session; ten tabs of 5,000 entries; a tone playing, with the
// spectrum panel on and off. The processor time is the whole Wine process's,
// all threads (the window thread, audio, the software renderer's workers);
// the X server's share is not in it.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "Program.h"
#include "WindowProbe.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor seconds (user and system) of the running vornelle.exe, read from
// the Unix side: Wine reports no times for another process. The process is
// the one started from this build's program file; -1 when not found.
double CpuSeconds() {
    const std::string out = e2e::RunRoot() + "/cpu.txt";
    const std::string script = "for p in /proc/[0-9]*; do grep -qaF -e '" + std::string(VORNELLE_EXE_UNIX_PATH) +
                               "' -e '" + e2e::WinPath(VORNELLE_EXE_UNIX_PATH) + "' $p/cmdline 2>/dev/null && " +
                               "awk '{print $14 + $15}' $p/stat; done > " + out + "; true";
    if (e2e::RunUnix(script) != 0) return -1;
    const std::string ticks = e2e::Read(e2e::WinPath(out));
    return ticks.empty() || ticks[0] == '<' ? -1 : std::atof(ticks.c_str()) / 100.0;  // USER_HZ
}

struct Case {
    const char* name;
    int tabs, entries;  // the session written before the start (0 tabs: none)
    int visMode;
    bool playTone;
};

void WriteSession(const e2e::Folders& f, const Case& c) {
    if (c.tabs == 0 && c.visMode == 0) return;
    CreateDirectoryA(f.settings.c_str(), nullptr);
    const int tabs = std::max(c.tabs, 1);
    std::string cfg = "playlistCount=" + std::to_string(tabs) +
                      "\ncurrentPlaylistIndex=0\nvisMode=" + std::to_string(c.visMode) + "\n";
    for (int t = 0; t < tabs; ++t) {
        cfg += "playlistName" + std::to_string(t) + "=Tab " + std::to_string(t + 1) + "\nplaylistCurIdx" +
               std::to_string(t) + "=-1\n";
        std::string m3u = "#EXTM3U\n";
        for (int i = 0; i < c.entries; ++i)
            m3u += "C:\\Music\\Tab" + std::to_string(t) + "\\Artist_" + std::to_string(i / 25) + "\\Tune_" +
                   std::to_string(i) + ".xm\n";
        e2e::Write(f.settings + "\\session_pl" + std::to_string(t) + ".m3u", m3u);
    }
    e2e::Write(f.settings + "\\session.cfg", cfg);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    const Case cases[] = {
        {"empty session", 0, 0, 0, false},
        {"10 tabs x 5,000 entries", 10, 5000, 0, false},
        {"tone playing, spectrum off", 0, 0, 0, true},
        {"tone playing, spectrum on", 0, 0, 2, true},
    };
    std::printf("vornelle.exe under Wine, %d start-ups per case, CPU over %d s after each start\n", runs, seconds);
    std::printf("%-30s %14s %14s %12s\n", "case", "first frame ms", "(min..max)", "CPU % of 1 core");
    for (const Case& c : cases) {
        std::vector<double> startMs, cpu;
        bool drawn = true;
        for (int r = 0; r < runs; ++r) {
            const e2e::Folders f = e2e::FreshFolders(std::string("program_bench_") + std::to_string(r));
            WriteSession(f, c);
            e2e::Program::Options options;
            options.expectWindowShown = false;
            if (c.playTone) {
                const std::string tone = f.appData + "\\tone.wav";
                e2e::WriteSineWav(tone, 440.0, 0.3, 60.0);
                options.args = {tone};
            }
            e2e::Program program;
            const Clock::time_point t0 = Clock::now();
            if (!program.Start(f, options) || WaitForInputIdle(program.Process(), 60000) != 0) {
                std::printf("%-30s did not start\n", c.name);
                return 1;
            }
            startMs.push_back(Ms(Clock::now() - t0));
            program.WaitForWindowShown();
            e2e::Image shot;
            const int accent[3] = {255, 158, 66};
            drawn = drawn && e2e::Screenshot(program.Window(), "program_bench", shot) &&
                    shot.Count(accent, 12, 0, 0, shot.width, 60) > 0;

            Sleep(1000);  // past the start-up work (duration scan, first loads)
            const double before = CpuSeconds();
            const Clock::time_point c0 = Clock::now();
            Sleep(static_cast<DWORD>(seconds * 1000));
            const double after = CpuSeconds();
            cpu.push_back(before < 0 || after < 0 ? -1 : 100.0 * (after - before) / (Ms(Clock::now() - c0) / 1000.0));
            DWORD code = 0;
            program.Close(&code);
        }
        std::sort(startMs.begin(), startMs.end());
        std::sort(cpu.begin(), cpu.end());
        char range[40];
        std::snprintf(range, sizeof range, "(%.0f..%.0f)", startMs.front(), startMs.back());
        std::printf("%-30s %14.0f %14s %12.0f%s\n", c.name, startMs[startMs.size() / 2], range, cpu[cpu.size() / 2],
                    drawn ? "" : "  (title not seen on screen)");
    }
    return 0;
}
