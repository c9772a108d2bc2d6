// Off-line loudness measurement and WAV rendering of an opened decoder: the
// work behind PlaybackEngine::AnalyzeTrackGain and PlaybackEngine::ExportToWav,
// kept apart from file and decoder creation so it can be driven by any
// IDecoder (and the 32-bit size cap without writing 4 GB).
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>

class IDecoder;

namespace offline {

constexpr int kRate = 48000;
constexpr size_t kBlockFrames = 4096;
constexpr uint32_t kWavHeaderBytes = 44;
// Largest frame count whose data size and RIFF size (data + 36) both fit in
// the header's 32-bit fields.
constexpr uint64_t kWavMaxFrames = (0xFFFFFFFFull - 36) / 4;

// An export of a track without a stated length: 180 s, the last 4 s fading.
constexpr uint64_t kUnstatedExportFrames = 180ull * kRate;
constexpr uint64_t kFadeStartFrame = 176ull * kRate;
constexpr uint64_t kFadeFrames = 4ull * kRate;

// Normalisation gain of what `dec` renders; 1.0 when nothing can be measured
// or when cancelled.
float AnalyzeGain(IDecoder& dec, std::atomic<bool>* cancel);

// Frames an export aims for, given the decoder's stated duration (0 = none).
uint64_t ExportTargetFrames(double durationSeconds);

// Writes the 44-byte header describing `frames` frames (at most kWavMaxFrames).
void WriteWavHeader(std::ostream& out, uint64_t frames);

// Renders `dec` into `out` (empty, at position 0) as 16-bit stereo WAV and
// finishes the header. True only when frames were written and neither a
// cancel, the frame cap nor a failed write stopped it early.
bool RenderWav(IDecoder& dec, std::ostream& out, double durationSeconds, std::atomic<uint64_t>* progressFrames,
               std::atomic<bool>* cancel, uint64_t frameCap = kWavMaxFrames);

}  // namespace offline
