/*
 * Decode runs the shared conversion into a local buffer and commits it, together with the file
 * facts, only on success, so a failed open leaves the previous track in place. Render and
 * SeekSeconds move a single frame index over the interleaved stereo buffer. Metadata derives the
 * duration from the buffer size at the output rate.
 */
#include "RecordedDecoder.h"

#include "RecordedAudio.h"
#include "RecordedFormat.h"
#include "RecordedStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool RecordedDecoder::Open(const std::string& path) {
    try {
        // A format's OpenFile can succeed with an empty track, and that still fails Open.
        return OpenFile(path) && !samples.empty();
    } catch (...) {
        return false;  // out of memory for the decoded or converted audio
    }
}

bool RecordedDecoder::Decode(const std::string& path, recorded::Stream& stream, uint64_t declaredFrames) {
    const int32_t fileChannels = static_cast<int32_t>(stream.channels);
    const int32_t fileRate = static_cast<int32_t>(stream.sampleRate);
    const uint64_t size = recorded::FileSizeOf(path);
    SampleBuffer converted;
    if (!recorded::DecodeToOutput(
            stream.Stretches(), [&stream](uint64_t frames, float* out) { return stream.Read(frames, out); },
            fileChannels, fileRate, declaredFrames, size, converted)) {
        return false;
    }
    samples = std::move(converted);
    posFrames = 0;
    fileStem = recorded::FileStem(path);
    channels = fileChannels;
    sampleRate = fileRate;
    fileSize = size;
    return true;
}

size_t RecordedDecoder::Render(float* out, size_t frames) {
    const uint64_t total = samples.size() / 2;
    if (posFrames >= total) {
        return 0;
    }
    // Example: with 1000 frames left and 4096 asked, 1000 are copied, and the next call returns 0.
    const uint64_t n = std::min<uint64_t>(frames, total - posFrames);
    std::memcpy(out, samples.data() + 2 * posFrames, static_cast<size_t>(n) * 2 * sizeof(float));
    posFrames += n;
    return static_cast<size_t>(n);
}

bool RecordedDecoder::SeekSeconds(double seconds) {
    // NaN is rejected because it would fail every comparison below and reach the cast.
    if (samples.empty() || std::isnan(seconds)) {
        return false;
    }
    const uint64_t total = samples.size() / 2;
    // Example: 1.5 s gives frame 72000. Targets past the end clamp to the end, so Render then
    // returns 0.
    const double target = seconds * static_cast<double>(recorded::kOutputRate);
    if (seconds < 0) {
        posFrames = 0;
    } else if (target >= static_cast<double>(total)) {
        posFrames = total;
    } else {
        posFrames = static_cast<uint64_t>(target);
    }
    return true;
}

TrackMetadata RecordedDecoder::Metadata() const {
    TrackMetadata meta;
    meta.durationSeconds = static_cast<double>(samples.size() / 2) / recorded::kOutputRate;
    // The bit rate averages the whole file size, tags included, over the converted length.
    Describe(meta, recorded::AverageKbps(fileSize, meta.durationSeconds));
    return meta;
}
