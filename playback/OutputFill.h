// How the outputs turn render-callback frames into device buffers: float written in place,
// 16-bit through a scratch buffer, linear resampling to another device rate, and stereo spread
// onto a device with another channel count. Platform-free so it can be tested anywhere.
// All functions run on the output's audio thread; none allocates once its vectors have grown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AudioRenderCallback.h"

// Asks the callback for `frames` stereo frames. An empty callback, or one that throws, produces
// none; a count above `frames` is taken as `frames`.
size_t PullFrames(const AudioRenderCallback& callback, float* out, size_t frames);

// The callback writes straight into `out` (frames x 2 floats); frames it did not produce are set
// to 0.0 even if it scribbled there.
void FillFloatDirect(const AudioRenderCallback& callback, float* out, size_t frames);

// The callback writes into `scratch` (set to frames x 2 zeros); produced samples are converted to
// 16-bit into `out`, the rest of `out` is 0.
void FillPcm16(const AudioRenderCallback& callback, std::vector<float>& scratch, int16_t* out, size_t frames);

// Writes stereo frames onto a device frame of `channels` samples: one channel gets the mean of
// left and right, two or more get left and right in the first two and silence in the others.
void SpreadStereo(const float* stereo, size_t frames, float* out, int channels);

// Linear-interpolating rate converter for the shared stream when the device rate differs from the
// callback's. Each period keeps a window of floor(frames x ratio) + 4 source frames; the source
// frames and the fractional position the period did not use carry over to the next one, so the
// callback's stream is played continuously, without dropped frames.
class LinearResampler {
public:
    // ratio = callback rate / device rate.
    explicit LinearResampler(double ratio) : ratio_(ratio) {}

    // Writes `frames` stereo frames at the device rate into `out`.
    void Fill(const AudioRenderCallback& callback, float* out, size_t frames);

private:
    double ratio_;
    double position_ = 0.0;  // fractional source position of the next output frame, below 1
    size_t held_ = 0;        // source frames in source_ not yet passed
    std::vector<float> source_;
};
