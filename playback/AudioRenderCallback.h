// The render callback an output pulls audio through: it writes up to `frames` interleaved stereo
// float frames (48000 Hz, nominal range -1..1) into `out` and returns how many it produced; the
// output plays silence for the rest. Called only on the output's audio thread; it must not block.
#pragma once

#include <cstddef>
#include <functional>

using AudioRenderCallback = std::function<size_t(float* out, size_t frames)>;
