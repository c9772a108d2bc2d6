/*
 * Shapes each stereo float block and records it on the audio thread, then reads the history back
 * on the window thread. The engine runs ShapeBlock then RecordScope on every decoder block, and
 * the two scope functions share the caller's rings, write position and mutex.
 */
#include "RenderChain.h"

#include <algorithm>

namespace render_chain {

bool ShapeBlock(float* out, size_t produced, Equalizer& equalizer, const BlockState& state) {
    if (!equalizer.IsFlat()) equalizer.Process(out, produced, kSampleRate);

    bool endedNow = produced == 0;
    float gain = state.volume * state.normGain;
    if (!state.hasKnownDuration && state.maxLoopSec > 0.0 && produced != 0) {
        const double t = state.positionFrames / static_cast<double>(kSampleRate);
        if (t >= state.maxLoopSec) {
            // The fade fraction is taken once from the block's start. At maxLoopSec 180 with 182 s
            // played, f is 0.5 and the whole block plays at half gain.
            const double f = (t - state.maxLoopSec) / kFadeSeconds;
            if (f >= 1.0) {
                gain = 0.0f;
                endedNow = true;
            } else {
                gain *= static_cast<float>(1.0 - f);
            }
        }
    }
    // Frames from `ramped` on lie in the closing ramp before the cut.
    size_t ramped = produced;
    if (state.endFrames != 0) {
        const uint64_t rampStart = state.endFrames > kEndRampFrames ? state.endFrames - kEndRampFrames : 0;
        // With endFrames 1000, rampStart is 520. A 256-frame block starting at 400 reaches past
        // it, so ramped is 120 and frames 120 to 255 take the closing ramp.
        if (state.positionFrames + produced > rampStart)
            ramped = rampStart > state.positionFrames ? static_cast<size_t>(rampStart - state.positionFrames) : 0;
    }
    // Exactly 1.0 passes the decoder's samples through bit for bit.
    if (gain != 1.0f)
        for (size_t i = 0; i < 2 * ramped; ++i) out[i] *= gain;
    for (size_t k = ramped; k < produced; ++k) {
        const uint64_t at = state.positionFrames + k;
        const uint64_t left = state.endFrames > at ? state.endFrames - at : 0;
        // The gain falls linearly to zero at endFrames. A frame 240 before it gets half the gain,
        // and frames at or past endFrames get zero.
        const float g = gain * static_cast<float>(left) / static_cast<float>(kEndRampFrames);
        out[2 * k] *= g;
        out[2 * k + 1] *= g;
    }
    return endedNow;
}

void RecordScope(std::mutex& mutex, float* ringLeft, float* ringRight, uint64_t& writePos, const float* frames,
                 size_t count) {
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (size_t i = 0; i < count; ++i) {
        ringLeft[writePos] = frames[2 * i];
        ringRight[writePos] = frames[2 * i + 1];
        writePos = (writePos + 1) & (kScopeFrames - 1);
    }
}

size_t ReadScope(std::mutex& mutex, const float* ringLeft, const float* ringRight, const uint64_t& writePos,
                 float* left, float* right, size_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    const size_t n = std::min(count, kScopeFrames);
    const uint64_t w = writePos;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned wraparound keeps this valid before the ring has filled. Reading starts at w
        // minus n, is masked into range, and runs oldest first.
        const size_t idx = static_cast<size_t>((w - n + i) & (kScopeFrames - 1));
        left[i] = ringLeft[idx];
        right[i] = ringRight[idx];
    }
    return n;
}

}  // namespace render_chain
