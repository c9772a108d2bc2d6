/*
 * Turns render-callback frames into device buffers. PullFrames is the one place the callback is
 * called: it caps the count and swallows exceptions, and each fill function zeroes whatever the
 * callback did not produce. LinearResampler carries source frames and a fractional position from
 * one Fill to the next, so its calls must follow the callback's stream in order.
 */
#include "OutputFill.h"

#include <algorithm>
#include <cstring>

#include "SampleConvert.h"

size_t PullFrames(const AudioRenderCallback& callback, float* out, size_t frames) {
    if (!callback || frames == 0) return 0;
    try {
        return std::min(callback(out, frames), frames);
    } catch (...) {
        // Nothing may leave the audio thread; a failing callback just gives silence.
        return 0;
    }
}

void FillFloatDirect(const AudioRenderCallback& callback, float* out, size_t frames) {
    const size_t produced = PullFrames(callback, out, frames);
    std::fill(out + produced * 2, out + frames * 2, 0.0f);
}

void FillPcm16(const AudioRenderCallback& callback, std::vector<float>& scratch, int16_t* out, size_t frames) {
    scratch.assign(frames * 2, 0.0f);
    const size_t samples = PullFrames(callback, scratch.data(), frames) * 2;
    for (size_t k = 0; k < frames * 2; ++k) out[k] = k < samples ? FloatToPcm16(scratch[k]) : 0;
}

void SpreadStereo(const float* stereo, size_t frames, float* out, int channels) {
    for (size_t i = 0; i < frames; ++i) {
        const float left = stereo[i * 2];
        const float right = stereo[i * 2 + 1];
        float* frame = out + i * channels;
        if (channels == 1) {
            frame[0] = (left + right) * 0.5f;
            continue;
        }
        frame[0] = left;
        frame[1] = right;
        for (int c = 2; c < channels; ++c) frame[c] = 0.0f;
    }
}

void LinearResampler::Fill(const AudioRenderCallback& callback, float* out, size_t frames) {
    if (frames == 0) return;
    // From 44100 Hz to 48000 Hz the ratio is 0.91875, so 480 output frames need a 445-frame
    // window: 441 plus spare for the next sample and the carried fraction.
    const size_t window = static_cast<size_t>(frames * ratio_) + 4;
    // Only the missing tail is pulled, behind the frames carried over; a shortfall is zeroed so no
    // stale data is interpolated.
    if (held_ < window) {
        source_.resize(window * 2);
        float* fresh = source_.data() + held_ * 2;
        const size_t wanted = window - held_;
        const size_t produced = PullFrames(callback, fresh, wanted);
        std::fill(fresh + produced * 2, fresh + wanted * 2, 0.0f);
        held_ = window;
    }
    const float* src = source_.data();
    for (size_t i = 0; i < frames; ++i) {
        const double p = position_ + i * ratio_;
        const size_t j = static_cast<size_t>(p);
        const double t = p - static_cast<double>(j);
        for (int c = 0; c < 2; ++c) {
            const float a = j < held_ ? src[j * 2 + c] : 0.0f;
            const float b = j + 1 < held_ ? src[(j + 1) * 2 + c] : a;
            const float diff = b - a;
            out[i * 2 + c] = static_cast<float>(a + static_cast<double>(diff) * t);
        }
    }
    // Whole source frames passed are dropped and the fraction carried: position 0.5 with the
    // example above ends at 441.5, dropping 441 frames and keeping 0.5.
    const double end = position_ + frames * ratio_;
    const size_t passed = std::min(static_cast<size_t>(end), held_);
    position_ = end - static_cast<double>(static_cast<size_t>(end));
    std::memmove(source_.data(), source_.data() + passed * 2, (held_ - passed) * 2 * sizeof(float));
    held_ -= passed;
}
