// Render speed of a decoder against its bare library, in one run: for each
// file both play the same stretch of audio, a slice of a few seconds at a time
// and taking turns, so that the load of a shared machine falls on both alike.
// The decoder is asked for 480 frames at a time, a 10 ms device period.
//
// A player has `bool Open(const std::string& path)` and `bool Play(size_t
// frames)`, false once it cannot give that many frames. DecoderPlayer makes
// one of any IDecoder.
#pragma once

#include "IDecoder.h"
#include "TestData.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace bench {

constexpr size_t kRequestFrames = 480;

template <class D>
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

// The files of the folders given, or else of the named test-data folders, sorted.
inline std::vector<std::string> Files(std::vector<std::string> folders, const std::vector<std::string>& testData) {
    if (folders.empty()) {
        for (const std::string& f : testData) folders.push_back(TestDataPath(f));
    }
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder), ec)) {
            if (entry.is_regular_file()) files.push_back(entry.path().u8string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Command line of the benchmarks: [seconds per file [folder...]].
inline int Main(int argc, char** argv, const std::vector<std::string>& testData,
                int (*compare)(const std::vector<std::string>&, int)) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    return compare(Files(std::vector<std::string>(argv + std::min(argc, 2), argv + argc), testData), seconds);
}

// Plays `seconds` of each file through both in slices of `sliceSeconds` (a
// track that ends starts again) and prints the speed of each in times real
// time and the decoder's overhead: the median over the slices, which a busy
// machine disturbs least, and over the total time. Returns the exit code.
template <class Library, class Decoder>
int Compare(const std::vector<std::string>& files, int seconds, int sliceSeconds) {
    using Clock = std::chrono::steady_clock;
    const size_t sliceFrames = size_t(48000) * size_t(sliceSeconds);
    // Seconds one player takes for one slice; negative once its track ended.
    auto timed = [sliceFrames](auto& player) {
        const auto t0 = Clock::now();
        const bool played = player.Play(sliceFrames);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        return played ? s : -1.0;
    };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("%d s of audio per file in slices of %d s, requests of %zu frames\n", seconds, sliceSeconds,
                kRequestFrames);
    std::printf("%-48s %10s %10s %16s\n", "file", "library x", "decoder x", "overhead median");
    double libTotal = 0, decTotal = 0;
    std::vector<double> allRatios;
    for (const std::string& file : files) {
        const std::string name = std::filesystem::u8path(file).filename().u8string();
        std::unique_ptr<Library> lib;
        std::unique_ptr<Decoder> dec;
        auto open = [&] {
            lib.reset(new Library());
            dec.reset(new Decoder());
            return lib->Open(file) && dec->Open(file);
        };
        if (!open()) {
            std::printf("%-48s does not open\n", name.c_str());
            continue;
        }
        double libSeconds = 0, decSeconds = 0;
        std::vector<double> ratios;
        bool restarted = false;
        while (int(ratios.size()) * sliceSeconds < seconds) {
            // Taking turns in both orders, so neither always runs second.
            double libS, decS;
            if (ratios.size() % 2 == 0) {
                libS = timed(*lib);
                decS = timed(*dec);
            } else {
                decS = timed(*dec);
                libS = timed(*lib);
            }
            if (libS < 0 || decS < 0) {
                // Only whole slices of both count; the track starts again.
                if (restarted || !open()) break;
                restarted = true;
                continue;
            }
            restarted = false;
            libSeconds += libS;
            decSeconds += decS;
            ratios.push_back(decS / libS);
        }
        if (ratios.empty()) {
            std::printf("%-48s ends within a second\n", name.c_str());
            continue;
        }
        libTotal += libSeconds;
        decTotal += decSeconds;
        allRatios.insert(allRatios.end(), ratios.begin(), ratios.end());
        const double played = double(ratios.size()) * sliceSeconds;
        std::printf("%-48s %10.0f %10.0f %15.2f%%\n", name.c_str(), played / libSeconds, played / decSeconds,
                    100.0 * (median(ratios) - 1.0));
    }
    if (allRatios.empty()) {
        std::fprintf(stderr, "nothing played\n");
        return 1;
    }
    const double overhead = 100.0 * (median(allRatios) - 1.0);
    std::printf(
        "all files: decoder overhead %.2f%% (median of %zu slices; of the total time %.2f%%); "
        "target <= 3%%: %s\n",
        overhead, allRatios.size(), 100.0 * (decTotal - libTotal) / libTotal, overhead <= 3.0 ? "met" : "MISSED");
    return 0;
}

}  // namespace bench
