// The one float -> 16-bit rule for every place 16-bit samples leave the
// program: clamp to +-32767 (never -32768), otherwise scale and truncate.
#pragma once

#include <cstdint>

inline int16_t FloatToPcm16(float x) {
    if (x > 1.0f) return 32767;
    if (x < -1.0f) return -32767;
    return static_cast<int16_t>(x * 32767.0f);
}
