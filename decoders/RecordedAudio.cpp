#include "RecordedAudio.h"

#include "Resampler.h"

#include <algorithm>

namespace recorded {

namespace {

constexpr uint64_t kChunkFrames = 4096;

// Even the best-compressing formats here give far fewer than 32 floats per
// byte of file (16-bit PCM gives 0.5, 4-bit ADPCM 2, ordinary FLAC about 1).
uint64_t PlausibleFrames(uint64_t fileSize, uint32_t channels) {
    const uint64_t floats = std::min<uint64_t>(fileSize, uint64_t(1) << 40) * 32 + (uint64_t(1) << 20);
    return floats / channels;
}

}  // namespace

bool PlausibleLength(uint64_t declaredFrames, uint32_t channels, uint64_t fileSize) {
    return channels > 0 && declaredFrames <= PlausibleFrames(fileSize, channels);
}

SampleBuffer ReadWholeStream(const std::function<uint64_t(uint64_t, float*)>& read, uint32_t channels,
                             uint64_t declaredFrames, uint64_t fileSize) {
    SampleBuffer buffer;
    if (channels == 0) {
        return buffer;
    }
    uint64_t total = 0;
    if (declaredFrames > 0) {
        const uint64_t first = std::min(declaredFrames, PlausibleFrames(fileSize, channels));
        buffer.resize(static_cast<size_t>(first * channels));
        total = read(first, buffer.data());
        buffer.resize(static_cast<size_t>(std::min(total, first) * channels));
        if (total < first) {
            return buffer;
        }
    }
    // Chunks: the whole stream when nothing was declared, else the rest of a
    // declared count that turned out to be real after all.
    std::vector<float> chunk(static_cast<size_t>(kChunkFrames * channels));
    for (;;) {
        uint64_t want = kChunkFrames;
        if (declaredFrames > 0) {
            if (total >= declaredFrames) {
                break;
            }
            want = std::min(want, declaredFrames - total);
        }
        const uint64_t got = std::min(read(want, chunk.data()), want);
        if (got == 0) {
            break;
        }
        buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(got * channels));
        total += got;
    }
    return buffer;
}

SampleBuffer ToOutputFormat(SampleBuffer&& decoded, int channels, int sampleRate) {
    // Stereo needs no folding and 48000 Hz no conversion: hand the buffer
    // on instead of copying it, which keeps the peak memory down.
    SampleBuffer stereo;
    if (channels == 2) {
        stereo = std::move(decoded);
    } else {
        stereo = resampler_detail::FoldedToStereo<SampleBuffer>(decoded.data(), decoded.size(), channels);
        SampleBuffer().swap(decoded);
    }
    if (sampleRate <= 0 || stereo.empty()) {
        return SampleBuffer();
    }
    if (sampleRate == kOutputRate) {
        return stereo;
    }
    return resampler_detail::Resampled<SampleBuffer>(stereo.data(), stereo.size(), sampleRate, kOutputRate);
}

bool DecodeToOutput(const StretchReaderFactory& openStretch, const std::function<uint64_t(uint64_t, float*)>& read,
                    int channels, int sampleRate, uint64_t declaredFrames, uint64_t fileSize, SampleBuffer& out) {
    if (channels <= 0) {
        return false;
    }
    const uint32_t ch = static_cast<uint32_t>(channels);
    if (openStretch && declaredFrames >= kStretchMinFrames && PlausibleLength(declaredFrames, ch, fileSize)) {
        SampleBuffer converted = DecodeInStretches(openStretch, channels, sampleRate, declaredFrames);
        if (!converted.empty()) {
            out = std::move(converted);
            return true;
        }
    }
    SampleBuffer decoded = ReadWholeStream(read, ch, declaredFrames, fileSize);
    if (decoded.empty()) {
        return false;
    }
    out = ToOutputFormat(std::move(decoded), channels, sampleRate);
    return true;
}

}  // namespace recorded
