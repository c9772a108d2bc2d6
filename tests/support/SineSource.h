// A render callback that plays `leadIn` frames of silence, a sine for a set number of frames, then
// nothing, and remembers how often and for how much it was asked. Safe to call from two threads
// at once. The lead-in keeps the tone clear of the sound server's start of stream, where it may
// rewind its sink and so hide a few milliseconds from the monitor.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioRenderCallback.h"

class SineSource {
public:
    SineSource(double frequency, double amplitude, size_t frames, size_t leadIn = 0, int rate = 48000)
        : step_(2 * 3.14159265358979323846 * frequency / rate),
          amplitude_(amplitude),
          leadIn_(leadIn),
          total_(leadIn + frames) {}

    AudioRenderCallback Callback() {
        return [this](float* out, size_t frames) { return Render(out, frames); };
    }

    size_t Render(float* out, size_t frames) {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(frames);
        const size_t n = std::min(frames, total_ - produced_);
        for (size_t i = 0; i < n; ++i) {
            const size_t k = produced_ + i;
            const float v = k < leadIn_ ? 0.0f : static_cast<float>(amplitude_ * std::sin(step_ * double(k - leadIn_)));
            out[i * 2] = v;
            out[i * 2 + 1] = v;
        }
        produced_ += n;
        done_ = produced_ == total_;
        calls_++;
        return n;
    }

    bool Done() const { return done_; }
    size_t Calls() const { return calls_; }
    std::vector<size_t> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    std::mutex mutex_;
    double step_;
    double amplitude_;
    size_t leadIn_;
    size_t total_;
    size_t produced_ = 0;
    std::vector<size_t> requests_;
    std::atomic<bool> done_{false};
    std::atomic<size_t> calls_{0};
};

// Polls `ready` every 5 ms for at most `limitMs`; a busy machine can delay an audio thread's
// first period well beyond its nominal length.
template <class Ready>
bool WaitUntil(Ready ready, int limitMs = 3000) {
    for (int waited = 0; waited < limitMs; waited += 5) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ready();
}
