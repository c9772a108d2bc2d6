// The engine's render chain: what a block goes through between the decoder
// and the output. The equalizer (skipped while flat), one gain of volume
// times normalisation gain, the fade-out of a track without a known length
// (a linear ramp over 4 seconds, one gain value per block), the closing ramp
// of a track cut at its known length, and the copy of the block into the
// scope history. Nothing is clipped.
//
// Platform-free. ShapeBlock and RecordScope run on the audio thread: they
// allocate nothing and never block (a busy scope lock leaves the block out of
// the history). ReadScope runs on the window thread and takes the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "Equalizer.h"

namespace render_chain {

constexpr int kSampleRate = 48000;
// A power of two: the ring is indexed with the mask kScopeFrames - 1.
constexpr size_t kScopeFrames = 4096;
constexpr double kFadeSeconds = 4.0;
// A track cut at its known length closes over its last 10 ms, so the cut
// does not click.
constexpr uint64_t kEndRampFrames = kSampleRate / 100;

// The engine's shared state as one block reads it, loaded at its start.
struct BlockState {
    float volume = 1.0f;
    float normGain = 1.0f;
    bool hasKnownDuration = true;
    double maxLoopSec = 0.0;      // fade-out start for tracks without a known length; 0 never fades
    uint64_t positionFrames = 0;  // where the block starts
    uint64_t endFrames = 0;       // where a track that never ends by itself is cut; 0 none
};

// Equalizer, gain and fade on the `produced` frames the decoder wrote to
// `out`. True when the block ends the track: the decoder produced nothing,
// or the fade has run its course. A gain of exactly 1.0 leaves the samples
// untouched.
bool ShapeBlock(float* out, size_t produced, Equalizer& equalizer, const BlockState& state);

// Appends `frames` interleaved frames to the rings at `writePos`, which it
// advances (kept below kScopeFrames), unless `mutex` is busy.
void RecordScope(std::mutex& mutex, float* ringLeft, float* ringRight, uint64_t& writePos, const float* frames,
                 size_t count);

// The newest min(count, kScopeFrames) frames of the rings, oldest first;
// returns how many. Zeros where nothing has been recorded yet.
size_t ReadScope(std::mutex& mutex, const float* ringLeft, const float* ringRight, const uint64_t& writePos,
                 float* left, float* right, size_t count);

}  // namespace render_chain
