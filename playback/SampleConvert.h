// Float to signed 16-bit, the one rule for every 16-bit sample the program writes (exclusive PCM16
// output, the waveOut fallback, WAV export). The negative limit is -32767 so the scale is symmetric.
#pragma once

#include <cstdint>

inline int16_t FloatToPcm16(float x) {
    if (x > 1.0f) return 32767;
    if (x < -1.0f) return -32767;
    if (x != x) return 0;  // NaN: converting it to an integer is undefined, silence is the safe answer
    return static_cast<int16_t>(x * 32767.0f);
}
