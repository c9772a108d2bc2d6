// Render speed of a decoder against a direct loop over its library doing the
// same emulation, in times real time. The two run side by side, one second of
// audio at a time, so that the load of a shared machine falls on both alike;
// the overhead is the decoder's extra time (target: at most 3%).
//
// A player is a class with bool Open(path) and bool Play(frames), which is
// false once the song has ended or failed.
#pragma once

#include "IDecoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

constexpr size_t kRequestFrames = 480;  // a 10 ms device period
constexpr size_t kSliceFrames = 48000;  // one second of audio per timed slice

// The decoder as the engine calls it: one device period per Render.
template <typename D>
class DecoderPlayer {
public:
    bool Open(const std::string& path) { return decoder.Open(path); }
    bool Play(size_t frames) {
        for (size_t done = 0; done < frames;) {
            const size_t n = decoder.Render(buffer.data(), kRequestFrames);
            if (n == 0) return false;
            sink = sink + buffer[0];
            done += n;
        }
        return true;
    }

private:
    D decoder;
    std::vector<float> buffer = std::vector<float>(2 * kRequestFrames);
    volatile float sink = 0;
};

// Files of the test data folder `sub` (or $VORNELLE_TESTDATA/sub) with one of
// the extensions, sorted.
inline std::vector<std::string> TestDataFiles(const std::string& sub, const std::vector<std::string>& extensions) {
    const char* env = std::getenv("VORNELLE_TESTDATA");
    const std::filesystem::path dir = std::filesystem::u8path(std::string(env && *env ? env : VORNELLE_TESTDATA_DIR) + "/" + sub);
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (std::find(extensions.begin(), extensions.end(), entry.path().extension().u8string()) != extensions.end())
            files.push_back(entry.path().u8string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Timing {
    double librarySeconds = 0;
    double decoderSeconds = 0;
    int slices = 0;
    double medianRatio = 0;
};

// Up to `slices` seconds of audio, or until either player stops.
template <typename Library, typename Decoder>
bool Measure(const std::string& path, int slices, Timing& t) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    Library lib;
    Decoder dec;
    if (!lib.Open(path) || !dec.Open(path)) return false;
    std::vector<double> ratios;
    for (int i = 0; i < slices; ++i) {
        const auto t0 = Clock::now();
        const bool libPlayed = lib.Play(kSliceFrames);
        const auto t1 = Clock::now();
        const bool decPlayed = dec.Play(kSliceFrames);
        const auto t2 = Clock::now();
        if (!libPlayed || !decPlayed) break;
        t.librarySeconds += seconds(t1 - t0);
        t.decoderSeconds += seconds(t2 - t1);
        ratios.push_back(seconds(t2 - t1) / seconds(t1 - t0));
    }
    if (ratios.empty()) return false;
    std::sort(ratios.begin(), ratios.end());
    t.slices = static_cast<int>(ratios.size());
    t.medianRatio = ratios[ratios.size() / 2];
    return true;
}

// Prints one line per file and the total; returns the process exit code.
template <typename Library, typename Decoder>
int Run(const std::vector<std::string>& files, int slices) {
    if (files.empty()) {
        std::fprintf(stderr, "no files to play\n");
        return 1;
    }
    std::printf("up to %d s of audio per file, requests of %zu frames\n", slices, kRequestFrames);
    std::printf("%-48s %6s %10s %10s %14s\n", "file", "s", "library x", "decoder x", "overhead (med)");
    double libTotal = 0, decTotal = 0;
    std::vector<double> medians;
    for (const std::string& file : files) {
        const std::string name = std::filesystem::u8path(file).filename().u8string();
        Timing t;
        if (!Measure<Library, Decoder>(file, slices, t)) {
            std::printf("%-48s does not play\n", name.c_str());
            continue;
        }
        libTotal += t.librarySeconds;
        decTotal += t.decoderSeconds;
        medians.push_back(t.medianRatio);
        std::printf("%-48s %6d %10.0f %10.0f %13.2f%%\n", name.c_str(), t.slices, t.slices / t.librarySeconds,
                    t.slices / t.decoderSeconds, 100.0 * (t.medianRatio - 1.0));
    }
    if (medians.empty()) return 1;
    std::sort(medians.begin(), medians.end());
    const double overhead = 100.0 * (decTotal - libTotal) / libTotal;
    std::printf("all files: decoder overhead %.2f%% of total time, median file %.2f%% (target <= 3%%: %s)\n",
                overhead, 100.0 * (medians[medians.size() / 2] - 1.0), overhead <= 3.0 ? "met" : "MISSED");
    return 0;
}

}  // namespace bench
