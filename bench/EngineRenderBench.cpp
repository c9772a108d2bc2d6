// Cost of the engine's render callback per 10 ms device period (480 frames)
// with a tracker module playing, the equalizer on and a gain below 1.
//   engine_render_bench [module]      (default: mod/tecnoballz.mod of the test data)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "PlaybackEngine.h"
#include "TestData.h"

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : TestDataPath("mod/tecnoballz.mod");
    PlaybackEngine engine;
    if (!engine.LoadAndPlay(path)) {
        std::printf("cannot load %s: %s\n", path.c_str(), engine.lastError.c_str());
        return 1;
    }
    const float bands[8] = {3.0f, -2.0f, 1.5f, 0.0f, 6.0f, -4.0f, 2.0f, 5.0f};
    for (int b = 0; b < 8; ++b) engine.equalizer.SetBandDb(b, bands[b]);
    engine.SetVolume(0.8f);

    constexpr size_t kPeriod = 480;  // 10 ms at 48000 Hz
    constexpr int kPeriods = 12000;  // 120 s of audio
    std::vector<float> buf(kPeriod * 2);
    std::vector<double> us(kPeriods);
    for (int i = 0; i < kPeriods; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        engine.RenderCallback(buf.data(), kPeriod);
        us[i] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
    double sum = 0;
    for (double u : us) sum += u;
    std::sort(us.begin(), us.end());
    const double mean = sum / kPeriods;
    std::printf("render callback, %s, equalizer on, 480-frame periods x %d:\n", path.c_str(), kPeriods);
    std::printf("  mean %.1f us (%.2f%% of one core), median %.1f us, p99 %.1f us, max %.1f us\n", mean,
                mean / 10000.0 * 100.0, us[kPeriods / 2], us[kPeriods * 99 / 100], us.back());
    return 0;
}
