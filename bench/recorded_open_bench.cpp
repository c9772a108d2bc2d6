// How long opening a long recorded track takes, and how much memory it needs.
//
// Generates a 5-minute 44100 Hz 16-bit stereo FLAC and WAV, then, each in a
// process of its own (so that peak memory is the open's alone), opens them
// with the decoders. Separately it times the decode alone and the sample-rate
// conversion alone, next to the plain single-threaded reference converter,
// and checks that both converters give the same bits.
//
//   recorded_open_bench [folder]     folder for the generated files (default: temp)
#include "DrLibs.h"
#include "FlacDecoder.h"
#include "RecordedFormat.h"
#include "Resampler.h"
#include "WavDecoder.h"

#include "AudioFixtures.h"
#include "ReferenceResampler.h"

#include <filesystem>
#include <fstream>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 300;

// Processor time of the whole process (all threads), user plus kernel.
double CpuMillis() {
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& f) {
        return static_cast<double>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
#else
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec * 1000.0 + ru.ru_utime.tv_usec / 1000.0 + ru.ru_stime.tv_sec * 1000.0 +
           ru.ru_stime.tv_usec / 1000.0;
#endif
}

double PeakMemoryMb() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS pmc{};
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return static_cast<double>(pmc.PeakWorkingSetSize) / (1024.0 * 1024.0);
#else
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
#endif
}

double CurrentMemoryMb() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS pmc{};
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return static_cast<double>(pmc.WorkingSetSize) / (1024.0 * 1024.0);
#else
    return PeakMemoryMb();  // only the peak is known; the child starts small
#endif
}

template <typename Fn>
double Millis(Fn fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<int32_t> Music() {
    // Chords with a slow vibrato and a little noise: enough for FLAC to
    // compress about as well as it does real music.
    std::vector<int32_t> s(static_cast<size_t>(kRate) * kSeconds * 2);
    uint32_t noise = 1;
    for (size_t i = 0; i < s.size() / 2; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double v = 0.3 * std::sin(2 * M_PI * 220 * t + 0.5 * std::sin(2 * M_PI * 5 * t)) +
                         0.2 * std::sin(2 * M_PI * 277.2 * t) +
                         0.15 * std::sin(2 * M_PI * 329.6 * t * (1 + 0.001 * std::sin(t)));
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
        s[2 * i] = static_cast<int32_t>((v + n) * 32000);
        s[2 * i + 1] = static_cast<int32_t>((0.8 * v - n) * 32000);
    }
    return s;
}

// Child: one decoder Open, its time and the process's peak memory.
int OpenOnce(const std::string& kind, const std::string& path) {
    const double before = CurrentMemoryMb();
    const double cpu0 = CpuMillis();
    bool ok = false;
    size_t frames = 0;
    double ms = 0;
    if (kind == "flac") {
        FlacDecoder d;
        ms = Millis([&] { ok = d.Open(path); });
        frames = static_cast<size_t>(d.Metadata().durationSeconds * 48000 + 0.5);
    } else {
        WavDecoder d;
        ms = Millis([&] { ok = d.Open(path); });
        frames = static_cast<size_t>(d.Metadata().durationSeconds * 48000 + 0.5);
    }
    const double cpu = CpuMillis() - cpu0;
    std::printf(
        "  %-4s Open: %s, %7.1f ms wall, %7.1f ms processor time, %zu output frames, peak memory %.0f MB"
        " (%.0f MB before)\n",
        kind.c_str(), ok ? "ok" : "FAILED", ms, cpu, frames, PeakMemoryMb(), before);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--open") {
        return OpenOnce(argv[2], argv[3]);
    }
    const std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().u8string();
    const std::string flacPath = (std::filesystem::u8path(dir) / "vornelle_bench_5min.flac").u8string();
    const std::string wavPath = (std::filesystem::u8path(dir) / "vornelle_bench_5min.wav").u8string();

    std::printf("recorded-audio Open benchmark: %d s of 16-bit stereo at %d Hz, %u hardware threads\n", kSeconds, kRate,
                std::thread::hardware_concurrency());
    {
        const std::vector<int32_t> music = Music();
        WriteFileBytes(flacPath, fixtures::MakeFlac({}, music));
        WriteFileBytes(wavPath, fixtures::MakeWav({1, 2, kRate, 16}, std::vector<int64_t>(music.begin(), music.end())));
    }
    std::printf("  files: FLAC %.1f MB, WAV %.1f MB\n", recorded::FileSizeOf(flacPath) / 1048576.0,
                recorded::FileSizeOf(wavPath) / 1048576.0);

    // Decode alone, then each converter alone on the decoded audio.
    std::vector<float> decoded;
    const double decodeCpu0 = CpuMillis();
    const double decodeMs = Millis([&] {
        drflac* flac = drflac_open_file(flacPath.c_str(), nullptr);
        if (!flac) {
            return;
        }
        decoded.assign(static_cast<size_t>(flac->totalPCMFrameCount) * 2, 0.0f);
        decoded.resize(static_cast<size_t>(drflac_read_pcm_frames_f32(flac, flac->totalPCMFrameCount, decoded.data())) *
                       2);
        drflac_close(flac);
    });
    const double decodeCpu = CpuMillis() - decodeCpu0;
    std::vector<float> fast, slow;
    double fastMs = 1e300;
    double fastCpu = 0;
    for (int i = 0; i < 3; ++i) {
        const double c0 = CpuMillis();
        fastMs = std::min(fastMs, Millis([&] { fast = ResampleStereoSinc(decoded, kRate, 48000); }));
        fastCpu = CpuMillis() - c0;
    }
    const double slowMs = Millis([&] { slow = reference::ResampleStereoSinc(decoded, kRate, 48000); });
    const bool identical = fast.size() == slow.size() && !fast.empty() &&
                           std::memcmp(fast.data(), slow.data(), fast.size() * sizeof(float)) == 0;
    std::printf("  FLAC decode to float, 1 thread: %7.1f ms wall, %7.1f ms processor time (%zu frames)\n", decodeMs,
                decodeCpu, decoded.size() / 2);
    std::printf(
        "  resample, production (whole buffer, zero-filled result): %7.1f ms wall (best of 3), %7.1f ms processor "
        "time\n",
        fastMs, fastCpu);
    std::printf("  resample, reference (1 thread): %7.1f ms wall\n", slowMs);
    std::printf("  production output bit-identical to the reference: %s\n", identical ? "yes" : "NO");

    const double mb = 1024.0 * 1024.0;
    const double fileBuffer = decoded.size() * sizeof(float) / mb;
    std::printf("  the three buffers (file floats %.0f + stereo copy %.0f + 48 kHz result %.0f): %.0f MB\n", fileBuffer,
                fileBuffer, fast.size() * sizeof(float) / mb, 2 * fileBuffer + fast.size() * sizeof(float) / mb);
    std::vector<float>().swap(decoded);
    std::vector<float>().swap(fast);
    std::vector<float>().swap(slow);

    // Whole Opens, each in a fresh process, three runs each.
    int failures = identical ? 0 : 1;
    for (const char* kind : {"flac", "wav"}) {
        for (int i = 0; i < 3; ++i) {
            std::string cmd = std::string("\"") + argv[0] + "\" --open " + kind + " \"" +
                              (std::string(kind) == "flac" ? flacPath : wavPath) + "\"";
#if defined(_WIN32)
            cmd = "\"" + cmd + "\"";  // cmd.exe strips one outer pair of quotes
#endif
            std::fflush(stdout);
            if (std::system(cmd.c_str()) != 0) {
                ++failures;
            }
        }
    }
    std::error_code ec;
    std::filesystem::remove(std::filesystem::u8path(flacPath), ec);
    std::filesystem::remove(std::filesystem::u8path(wavPath), ec);
    return failures == 0 ? 0 : 1;
}
