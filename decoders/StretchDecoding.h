// A long recorded-audio file decoded and converted to the output format on
// several threads at once, each reading one stretch of the file through a
// reader of its own.
#pragma once

#include "SampleBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace recorded {

// One thread's view of the file: opened anew, moved to a frame, read
// forward. Read returns the frames it wrote, in the file's own layout.
class StretchReader {
public:
    virtual ~StretchReader() = default;
    virtual bool Seek(uint64_t frame) = 0;
    virtual uint64_t Read(uint64_t frames, float* out) = 0;
};
// Null when the file cannot be opened again as it was the first time.
using StretchReaderFactory = std::function<std::unique_ptr<StretchReader>()>;

// Below this many frames one thread reads and converts a file faster than
// several start up.
constexpr uint64_t kStretchMinFrames = uint64_t(1) << 20;

// ToOutputFormat (RecordedAudio.h) of a stream of `totalFrames` declared
// frames, read and converted on several threads at once: each reads one
// stretch of the file through a reader of its own and converts it as it
// goes, straight into its part of the result, so no whole-file buffer at the
// file's own rate is ever made. Frames are independent, so the result is the
// very one of a single read. Empty when a reader cannot be had or any
// stretch comes up short (a damaged file): the caller then reads the stream
// whole.
SampleBuffer DecodeInStretches(const StretchReaderFactory& open, int channels, int sampleRate, uint64_t totalFrames);

}  // namespace recorded
