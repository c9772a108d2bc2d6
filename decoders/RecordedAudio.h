// How the WAV, FLAC and MP3 decoders turn a whole stream into the track they
// play: read in one go (or in chunks when its length is not declared) and
// converted to 48000 Hz stereo, or, when it is long, read and converted in
// stretches on several threads (StretchDecoding.h).
#pragma once

#include "SampleBuffer.h"
#include "StretchDecoding.h"

#include <cstdint>
#include <functional>

namespace recorded {

// Reads a whole stream through `read(frames, out)` (which returns the frames
// it wrote) into one interleaved buffer. With `declaredFrames` > 0 the
// stream is read up to that count, otherwise in 4096-frame chunks until a
// read gives nothing. A declared count the file cannot possibly hold is not
// allocated up front: the buffer starts at what `fileSize` makes plausible
// and grows only as frames really arrive.
SampleBuffer ReadWholeStream(const std::function<uint64_t(uint64_t, float*)>& read, uint32_t channels,
                             uint64_t declaredFrames, uint64_t fileSize);

// Whether a declared frame count is one the file can hold (see above).
bool PlausibleLength(uint64_t declaredFrames, uint32_t channels, uint64_t fileSize);

// Folds to stereo and converts to the output rate, consuming `decoded`:
// ResampleStereoSinc(ToStereo(decoded, channels), sampleRate, kOutputRate).
SampleBuffer ToOutputFormat(SampleBuffer&& decoded, int channels, int sampleRate);

// A stream of `declaredFrames` frames (0: not declared) to the output format:
// in stretches when it is long and plausible and `openStretch` is given,
// else, or when that fails, read whole through `read` (see ReadWholeStream)
// and converted. False, with `out` untouched, when nothing could be read.
bool DecodeToOutput(const StretchReaderFactory& openStretch, const std::function<uint64_t(uint64_t, float*)>& read,
                    int channels, int sampleRate, uint64_t declaredFrames, uint64_t fileSize, SampleBuffer& out);

}  // namespace recorded
