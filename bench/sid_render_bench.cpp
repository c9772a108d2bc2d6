// SID render speed in times real time: SidDecoder against a direct
// libsidplayfp loop doing the same emulation (same configuration, same
// ~5000-cycle blocks), for every tune in a folder.
//
//   sid_render_bench [folder of .sid files] [seconds of audio per tune]
// (default: the sid folder of the test data, 60 s)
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
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kRequestFrames = 480;  // a 10 ms device period
constexpr size_t kSliceFrames = 48000;  // one second of audio per timed slice

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The library alone: same settings as the decoder, output kept as 16-bit.
class DirectPlayer {
public:
    bool Open(const std::string& path)
    {
        tune = std::make_unique<SidTune>(path.c_str());
        if (!tune->getStatus())
            return false;
        tune->selectSong(0);
        builder = std::make_unique<ReSIDfpBuilder>("bench");
        engine = std::make_unique<sidplayfp>();
        builder->create(engine->info().maxsids());
        SidConfig cfg;
        cfg.frequency = 48000;
        cfg.playback = SidConfig::STEREO;
        cfg.sidEmulation = builder.get();
        cfg.samplingMethod = SidConfig::RESAMPLE_INTERPOLATE;
        if (!engine->config(cfg) || !engine->load(tune.get()))
            return false;
        const bool ntsc = tune->getInfo()->clockSpeed() == SidTuneInfo::CLOCK_NTSC;
        block.assign(2 * (ntsc ? 235 : 244), 0);
        return true;
    }
    bool Play(size_t frames)
    {
        for (size_t done = 0; done < 2 * frames;) {
            const uint_least32_t n = engine->play(block.data(), static_cast<uint_least32_t>(block.size()));
            if (n == 0)
                return false;
            sink = static_cast<short>(sink + block[0]);
            done += n;
        }
        return true;
    }

private:
    std::unique_ptr<sidplayfp> engine;
    std::unique_ptr<ReSIDfpBuilder> builder;
    std::unique_ptr<SidTune> tune;
    std::vector<short> block;
    volatile short sink = 0;
};

bool DecoderPlay(SidDecoder& dec, std::vector<float>& buf, size_t frames)
{
    static volatile float sink = 0;
    for (size_t done = 0; done < frames;) {
        const size_t n = dec.Render(buf.data(), kRequestFrames);
        if (n == 0)
            return false;
        sink = sink + buf[0];
        done += n;
    }
    return true;
}

struct Result {
    double libSeconds = 0;
    double decSeconds = 0;
    double medianRatio = 0;
};

// The two run side by side, one second of audio at a time, so that the load
// of a shared machine falls on both alike.
bool Measure(const std::string& path, int slices, Result& result)
{
    DirectPlayer lib;
    SidDecoder dec;
    if (!lib.Open(path) || !dec.Open(path))
        return false;
    std::vector<float> buf(2 * kRequestFrames);
    std::vector<double> ratios;
    for (int i = 0; i < slices; ++i) {
        auto t0 = Clock::now();
        if (!lib.Play(kSliceFrames))
            return false;
        auto t1 = Clock::now();
        if (!DecoderPlay(dec, buf, kSliceFrames))
            return false;
        auto t2 = Clock::now();
        result.libSeconds += Seconds(t1 - t0);
        result.decSeconds += Seconds(t2 - t1);
        ratios.push_back(Seconds(t2 - t1) / Seconds(t1 - t0));
    }
    std::sort(ratios.begin(), ratios.end());
    result.medianRatio = ratios[ratios.size() / 2];
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "";
    if (folder.empty()) {
        const char* env = std::getenv("VORNELLE_TESTDATA");
        folder = std::string(env && *env ? env : VORNELLE_TESTDATA_DIR) + "/sid";
    }
    const int slices = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;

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

    std::printf("%d s of audio per tune, requests of %zu frames\n", slices, kRequestFrames);
    std::printf("%-32s %10s %10s %14s\n", "tune", "library x", "decoder x", "overhead (med)");
    double libTotal = 0, decTotal = 0;
    std::vector<double> medians;
    for (const std::string& file : files) {
        const std::string name = std::filesystem::path(file).filename().string();
        Result r;
        if (!Measure(file, slices, r)) {
            std::printf("%-32s does not play\n", name.c_str());
            continue;
        }
        libTotal += r.libSeconds;
        decTotal += r.decSeconds;
        medians.push_back(r.medianRatio);
        std::printf("%-32s %10.1f %10.1f %13.2f%%\n", name.c_str(), slices / r.libSeconds, slices / r.decSeconds,
                    100.0 * (r.medianRatio - 1.0));
    }
    if (medians.empty())
        return 1;
    std::sort(medians.begin(), medians.end());
    const double overhead = 100.0 * (decTotal - libTotal) / libTotal;
    std::printf("all tunes: decoder overhead %.2f%% of total time, median tune %.2f%% (target <= 3%%: %s)\n", overhead,
                100.0 * (medians[medians.size() / 2] - 1.0), overhead <= 3.0 ? "met" : "MISSED");
    return 0;
}
