// Signed 16-bit library output to the float samples decoders render
// (times 1/32768). Eight samples at a time, a fixed count the compiler turns
// into vector instructions: the emulation libraries are fast enough that a
// plain loop would cost a tenth of their own time.
#pragma once

#include <cstddef>
#include <cstdint>

inline void Pcm16ToFloat(const int16_t* in, size_t count, float* out) {
    constexpr float kScale = 1.0f / 32768.0f;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        for (size_t k = 0; k < 8; ++k) out[i + k] = in[i + k] * kScale;
    }
    for (; i < count; ++i) out[i] = in[i] * kScale;
}

// Mono samples into both channels of `count` interleaved stereo frames.
inline void MonoPcm16ToStereoFloat(const int16_t* in, size_t count, float* out) {
    constexpr float kScale = 1.0f / 32768.0f;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        for (size_t k = 0; k < 8; ++k) out[2 * (i + k)] = out[2 * (i + k) + 1] = in[i + k] * kScale;
    }
    for (; i < count; ++i) out[2 * i] = out[2 * i + 1] = in[i] * kScale;
}
