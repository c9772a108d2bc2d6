#include "RecordedAudio.h"

#include "Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

namespace recorded {

namespace {

constexpr uint64_t kChunkFrames = 4096;

// Even the best-compressing formats here give far fewer than 32 floats per
// byte of file (16-bit PCM gives 0.5, 4-bit ADPCM 2, ordinary FLAC about 1).
uint64_t PlausibleFrames(uint64_t fileSize, uint32_t channels)
{
    const uint64_t floats = std::min<uint64_t>(fileSize, uint64_t(1) << 40) * 32 + (uint64_t(1) << 20);
    return floats / channels;
}

} // namespace

bool PlausibleLength(uint64_t declaredFrames, uint32_t channels, uint64_t fileSize)
{
    return channels > 0 && declaredFrames <= PlausibleFrames(fileSize, channels);
}

std::vector<float> ReadWholeStream(const std::function<uint64_t(uint64_t, float*)>& read,
                                   uint32_t channels, uint64_t declaredFrames, uint64_t fileSize)
{
    std::vector<float> buffer;
    if (channels == 0) {
        return buffer;
    }
    uint64_t total = 0;
    if (declaredFrames > 0) {
        const uint64_t first = std::min(declaredFrames, PlausibleFrames(fileSize, channels));
        buffer.assign(static_cast<size_t>(first * channels), 0.0f);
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

std::vector<float> ToOutputFormat(std::vector<float>&& decoded, int channels, int sampleRate)
{
    // Stereo needs no folding and 48000 Hz no conversion: hand the buffer
    // on instead of copying it, which keeps the peak memory down.
    std::vector<float> stereo;
    if (channels == 2) {
        stereo = std::move(decoded);
    } else {
        stereo = ToStereo(decoded, channels);
        std::vector<float>().swap(decoded);
    }
    if (sampleRate == kOutputRate) {
        return stereo;
    }
    return ResampleStereoSinc(stereo, sampleRate, kOutputRate);
}

std::string FileStem(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

uint64_t FileSizeOf(const std::string& path)
{
    try {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(path), ec);
        return ec ? 0 : static_cast<uint64_t>(size);
    } catch (...) {
        return 0; // the path is not valid UTF-8
    }
}

int32_t AverageKbps(uint64_t fileSize, double durationSeconds)
{
    if (fileSize == 0 || !(durationSeconds > 0.0)) {
        return 0;
    }
    const double kbps = static_cast<double>(fileSize) * 8.0 / durationSeconds / 1000.0 + 0.5;
    if (kbps >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(kbps);
}

namespace {

std::string BitRatePart(int32_t kbps, bool approximate)
{
    if (kbps <= 0) {
        return std::string();
    }
    return (approximate ? ", ~" : ", ") + std::to_string(kbps) + " kbps";
}

} // namespace

std::string WavFormatText(int bits, int rate, int32_t kbps)
{
    return "WAV (PCM, " + std::to_string(bits) + "-bit/" + std::to_string(rate) + "Hz" + BitRatePart(kbps, false) + ")";
}

std::string FlacFormatText(int bits, int rate, int32_t kbps)
{
    return "FLAC (" + std::to_string(bits) + "-bit/" + std::to_string(rate) + "Hz" + BitRatePart(kbps, false) + ")";
}

std::string Mp3FormatText(int rate, int32_t kbps, bool approximate)
{
    return "MP3 (" + std::to_string(rate) + "Hz" + BitRatePart(kbps, approximate) + ")";
}

size_t RenderFrames(const std::vector<float>& samples, uint64_t& posFrames, float* out, size_t frames)
{
    const uint64_t total = samples.size() / 2;
    if (posFrames >= total) {
        return 0;
    }
    const uint64_t n = std::min<uint64_t>(frames, total - posFrames);
    std::memcpy(out, samples.data() + 2 * posFrames, static_cast<size_t>(n) * 2 * sizeof(float));
    posFrames += n;
    return static_cast<size_t>(n);
}

bool SeekFrames(const std::vector<float>& samples, uint64_t& posFrames, double seconds)
{
    if (samples.empty() || std::isnan(seconds)) {
        return false;
    }
    const uint64_t total = samples.size() / 2;
    const double target = seconds * static_cast<double>(kOutputRate);
    if (seconds < 0) {
        posFrames = 0;
    } else if (target >= static_cast<double>(total)) {
        posFrames = total;
    } else {
        posFrames = static_cast<uint64_t>(target);
    }
    return true;
}

} // namespace recorded
