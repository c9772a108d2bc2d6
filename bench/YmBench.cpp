// Render speed of the YM player: every YM file of the test corpus (or the
// files given as arguments) played once through at 48000 Hz, in times real
// time. Target: at least 200x.
#include "ymplay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) files.push_back(argv[i]);
    if (files.empty()) {
        const char* env = std::getenv("VORNELLE_TESTDATA");
        const std::filesystem::path dir =
            std::filesystem::u8path(std::string(env && *env ? env : VORNELLE_TESTDATA_DIR) + "/ym");
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().extension() == ".ym") files.push_back(e.path().u8string());
        std::sort(files.begin(), files.end());
    }
    if (files.empty()) {
        std::printf("no YM files found\n");
        return 1;
    }
    const int rate = 48000;
    double audioTotal = 0, cpuTotal = 0, slowest = 1e30;
    std::vector<ymsample> buf(1024);
    for (const std::string& f : files) {
        YMMUSIC* m = ymMusicCreateWithRate(rate);
        if (!m || !ymMusicLoad(m, f.c_str())) {
            std::printf("%-64s  load failed\n", f.c_str());
            if (m) ymMusicDestroy(m);
            continue;
        }
        ymMusicSetLoopMode(m, YMFALSE);
        ymMusicPlay(m);
        size_t samples = 0;
        const auto t0 = std::chrono::steady_clock::now();
        while (!ymMusicIsOver(m)) {
            ymMusicCompute(m, buf.data(), int(buf.size()));
            samples += buf.size();
        }
        const double cpu = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ymMusicDestroy(m);
        const double audio = double(samples) / rate;
        audioTotal += audio;
        cpuTotal += cpu;
        slowest = std::min(slowest, audio / cpu);
        std::printf("%-64s %7.1f s audio  %6.3f s  %7.0fx\n",
                    std::filesystem::u8path(f).filename().u8string().c_str(), audio, cpu, audio / cpu);
    }
    std::printf("total: %.1f s of audio in %.2f s: %.0fx real time (slowest file %.0fx; target 200x)\n",
                audioTotal, cpuTotal, audioTotal / cpuTotal, slowest);
    return 0;
}
