// SID render speed in times real time: SidDecoder against a direct
// libsidplayfp loop doing the same emulation (same configuration, same
// ~5000-cycle blocks), for every tune in a folder.
//
//   sid_render_bench [folder of .sid files] [seconds of audio per run] [runs]
// (default: the sid folder of the test data, 60 s, 5 runs)
//
// Runs of the two alternate and the best of each is kept, which keeps the
// noise of a shared machine out of the comparison.
#include "SidDecoder.h"

#include <sidplayfp/SidConfig.h>
#include <sidplayfp/SidInfo.h>
#include <sidplayfp/SidTune.h>
#include <sidplayfp/SidTuneInfo.h>
#include <sidplayfp/builders/residfp.h>
#include <sidplayfp/sidplayfp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr size_t kRequestFrames = 480;  // a 10 ms device period

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The library alone: same settings as the decoder, output kept as 16-bit.
double DirectLoop(const std::string& path, double audioSeconds)
{
    SidTune tune(path.c_str());
    if (!tune.getStatus())
        return -1;
    tune.selectSong(0);
    ReSIDfpBuilder builder("bench");
    sidplayfp engine;
    builder.create(engine.info().maxsids());
    SidConfig cfg;
    cfg.frequency = 48000;
    cfg.playback = SidConfig::STEREO;
    cfg.sidEmulation = &builder;
    cfg.samplingMethod = SidConfig::RESAMPLE_INTERPOLATE;
    if (!engine.config(cfg) || !engine.load(&tune))
        return -1;
    const bool ntsc = tune.getInfo()->clockSpeed() == SidTuneInfo::CLOCK_NTSC;
    std::vector<short> block(2 * (ntsc ? 235 : 244));
    const size_t total = static_cast<size_t>(audioSeconds * 48000) * 2;
    volatile short sink = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (size_t done = 0; done < total;) {
        const uint_least32_t n = engine.play(block.data(), static_cast<uint_least32_t>(block.size()));
        if (n == 0)
            return -1;
        sink = static_cast<short>(sink + block[0]);
        done += n;
    }
    return Seconds(std::chrono::steady_clock::now() - t0);
}

double DecoderLoop(const std::string& path, double audioSeconds)
{
    SidDecoder dec;
    if (!dec.Open(path))
        return -1;
    std::vector<float> buf(2 * kRequestFrames);
    const size_t total = static_cast<size_t>(audioSeconds * 48000);
    volatile float sink = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (size_t done = 0; done < total;) {
        const size_t n = dec.Render(buf.data(), kRequestFrames);
        if (n == 0)
            return -1;
        sink = sink + buf[0];
        done += n;
    }
    return Seconds(std::chrono::steady_clock::now() - t0);
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "";
    if (folder.empty()) {
        const char* env = std::getenv("VORNELLE_TESTDATA");
        folder = std::string(env && *env ? env : VORNELLE_TESTDATA_DIR) + "/sid";
    }
    const double audioSeconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".sid")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no .sid files in %s\n", folder.c_str());
        return 1;
    }

    std::printf("%.0f s of audio per run, best of %d, requests of %zu frames\n", audioSeconds, runs, kRequestFrames);
    std::printf("%-32s %10s %10s %9s\n", "tune", "library x", "decoder x", "overhead");
    double libTotal = 0, decTotal = 0;
    for (const std::string& file : files) {
        double lib = 1e30, dec = 1e30;
        for (int r = 0; r < runs; ++r) {
            const double a = DirectLoop(file, audioSeconds);
            const double b = DecoderLoop(file, audioSeconds);
            if (a < 0 || b < 0) {
                lib = dec = -1;
                break;
            }
            lib = std::min(lib, a);
            dec = std::min(dec, b);
        }
        const std::string name = std::filesystem::path(file).filename().string();
        if (lib < 0) {
            std::printf("%-32s does not play\n", name.c_str());
            continue;
        }
        libTotal += lib;
        decTotal += dec;
        std::printf("%-32s %10.1f %10.1f %8.2f%%\n", name.c_str(), audioSeconds / lib, audioSeconds / dec,
                    100.0 * (dec - lib) / lib);
    }
    const double overhead = 100.0 * (decTotal - libTotal) / libTotal;
    std::printf("all tunes: decoder overhead %.2f%% (target <= 3%%: %s)\n", overhead, overhead <= 3.0 ? "met" : "MISSED");
    return 0;
}
