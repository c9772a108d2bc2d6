// Frame times of a headless interface harness: mean, median and 99th
// percentile in microseconds over a number of frames.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "UiHarness.h"

// The harness as the frame-time benchmarks use it: no text or item capture,
// whole-window frames.
inline void PrepareForTiming(ui_test::UiHarness& h) {
    h.captureText = false;
    h.recordItems = false;
    h.rawFrames = true;
}

struct FrameTimes {
    double mean, median, p99;
};

// beforeFrame gets the frame's index, outside the timed part.
inline FrameTimes MeasureFrames(ui_test::UiHarness& h, int frames, const std::function<void(int)>& beforeFrame) {
    std::vector<double> us(static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        beforeFrame(f);
        const auto t0 = std::chrono::steady_clock::now();
        h.Frame();
        us[static_cast<size_t>(f)] =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
    double sum = 0;
    for (double u : us) sum += u;
    std::sort(us.begin(), us.end());
    return {sum / frames, us[us.size() / 2], us[us.size() * 99 / 100]};
}
