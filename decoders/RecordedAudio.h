// What the WAV, FLAC and MP3 decoders and the header peek have in common:
// whole-stream reading, the conversion to 48000 Hz stereo, the file stem,
// the file size, the average bit rate and the one-line format texts.
#pragma once

#include "SampleBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace recorded {

constexpr int kOutputRate = 48000;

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

// ToOutputFormat of a stream of `totalFrames` declared frames, read and
// converted on several threads at once: each reads one stretch of the file
// through a reader of its own and converts it as it goes, straight into its
// part of the result, so no whole-file buffer at the file's own rate is
// ever made. Frames are independent, so the result is the very one of a
// single read. Empty when a reader cannot be had or any stretch comes up
// short (a damaged file): the caller then reads the stream whole.
SampleBuffer DecodeInStretches(const StretchReaderFactory& open, int channels, int sampleRate, uint64_t totalFrames);

// A stream of `declaredFrames` frames (0: not declared) to the output format:
// in stretches when it is long and plausible and `openStretch` is given,
// else, or when that fails, read whole through `read` (see ReadWholeStream)
// and converted. False, with `out` untouched, when nothing could be read.
bool DecodeToOutput(const StretchReaderFactory& openStretch, const std::function<uint64_t(uint64_t, float*)>& read,
                    int channels, int sampleRate, uint64_t declaredFrames, uint64_t fileSize, SampleBuffer& out);

// Name without folder and extension: C:\Music\a.b.wav gives a.b.
std::string FileStem(const std::string& path);

// Size in bytes of the file at the UTF-8 path; 0 when it cannot be had.
uint64_t FileSizeOf(const std::string& path);

// Average bit rate of the whole file in kbps, rounded; 0 when either input
// is not positive.
int32_t AverageKbps(uint64_t fileSize, double durationSeconds);

std::string WavFormatText(int bits, int rate, int32_t kbps);
std::string FlacFormatText(int bits, int rate, int32_t kbps);
// `approximate` puts "~" before the bit rate (the peek's estimate).
std::string Mp3FormatText(int rate, int32_t kbps, bool approximate);

// Copies up to `frames` frames from `samples` at `posFrames` and advances it.
size_t RenderFrames(const SampleBuffer& samples, uint64_t& posFrames, float* out, size_t frames);
// Moves `posFrames` to `seconds`, clamped to [0, end]. False when there is
// nothing to seek in or the time is not a number.
bool SeekFrames(const SampleBuffer& samples, uint64_t& posFrames, double seconds);

} // namespace recorded
