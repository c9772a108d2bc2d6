/*
 * Reads 16-bit WAV files into float channels and measures a recorded sine. It finds where the sine
 * starts and how long it lasts, its RMS level and zero-crossing frequency, and counts inserted
 * silence, quiet blocks and clicks. IsCleanTone turns such a report into a yes or no against the
 * expected tone.
 */
#include "ToneCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Samples quieter than this are trimmed from both ends as silence around the tone.
constexpr double kSilence = 0.01;
// Largest second-order prediction error accepted. Quantisation to 16 bits and linear
// interpolation of a 1 kHz tone stay well below it; one dropped or repeated frame of a 0.5 sine
// exceeds it several times over.
constexpr double kClickResidual = 0.01;

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool ReadWav16(const std::string& path, Recording& out) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
        return false;
    int channels = 0, bits = 0;
    size_t pos = 12;
    // Chunks are walked in order; a data chunk before fmt finds channels still 0 and the read
    // fails.
    while (pos + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + pos;
        size_t size = Le32(chunk + 4);
        const size_t body = pos + 8;
        if (!std::memcmp(chunk, "fmt ", 4) && size >= 16 && body + 16 <= bytes.size()) {
            // Offsets from the chunk start: channels at 10, rate at 12, bits per sample at 22,
            // that is 2, 4 and 14 into the body.
            channels = Le16(chunk + 10);
            out.rate = static_cast<int>(Le32(chunk + 12));
            bits = Le16(chunk + 22);
        } else if (!std::memcmp(chunk, "data", 4)) {
            if (channels < 1 || bits != 16) return false;
            // A recorder stopped hard leaves the size unset: take what is there.
            size = std::min(size, bytes.size() - body);
            const size_t frames = size / (2 * channels);
            out.left.resize(frames);
            out.right.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                const unsigned char* f = bytes.data() + body + i * 2 * channels;
                out.left[i] = static_cast<int16_t>(Le16(f)) / 32768.0f;
                // A mono file gives the same sample to both channels.
                out.right[i] = static_cast<int16_t>(Le16(f + (channels > 1 ? 2 : 0))) / 32768.0f;
            }
            return true;
        }
        // Chunk bodies are padded to even length: a 17-byte body puts the next chunk 18 bytes on.
        pos = body + size + (size & 1);
    }
    return false;
}

ToneReport AnalyseTone(const std::vector<float>& x, int rate, double frequency) {
    ToneReport r;
    size_t first = 0;
    while (first < x.size() && std::fabs(x[first]) < kSilence) ++first;
    if (first == x.size()) return r;
    size_t last = x.size() - 1;
    while (std::fabs(x[last]) < kSilence) --last;
    r.firstSample = first;
    r.seconds = static_cast<double>(last + 1 - first) / rate;

    // A sine sample is exactly zero at most once in a row; longer zero runs are silence the
    // sound system inserted.
    double sum = 0;
    size_t crossings = 0;
    for (size_t i = first; i <= last; ++i) {
        // A zero with a zero neighbour counts as inserted silence and is left out of the level and
        // the crossings.
        if (x[i] == 0.0f && ((i > first && x[i - 1] == 0.0f) || (i < last && x[i + 1] == 0.0f))) {
            ++r.silentFrames;
            continue;
        }
        sum += double(x[i]) * x[i];
        if (i > first && (x[i - 1] < 0) != (x[i] < 0)) ++crossings;
    }
    const size_t sounding = last + 1 - first - r.silentFrames;
    r.rms = std::sqrt(sum / sounding);
    // Two crossings per cycle: 2000 crossings in 1 s of sound give 1000 Hz.
    r.frequency = crossings / 2.0 / (static_cast<double>(sounding) / rate);

    // Blocks of 10 ms, 480 frames at 48000 Hz; a partial block at the end is dropped.
    const size_t block = rate / 100;
    std::vector<double> levels;
    for (size_t b = first; b + block <= last + 1; b += block) {
        double s = 0;
        for (size_t i = b; i < b + block; ++i) s += double(x[i]) * x[i];
        levels.push_back(std::sqrt(s / block));
    }
    if (levels.size() > 2) {
        std::vector<double> sorted = levels;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double median = sorted[sorted.size() / 2];
        // The first and last blocks are not judged; any other block below a tenth of the median
        // level counts as a gap.
        for (size_t b = 1; b + 1 < levels.size(); ++b)
            if (levels[b] < 0.1 * median) ++r.gaps;
    }

    // A sine obeys x[n] = 2 cos(w) x[n-1] - x[n-2]; the first and last millisecond are the tone's
    // own edges and are not judged.
    const double k = 2 * std::cos(2 * kPi * frequency / rate);
    const size_t edge = rate / 1000;
    // Starting two samples further in keeps x[i-2] inside the judged span; edge is 48 frames at
    // 48000 Hz.
    for (size_t i = first + edge + 2; i + edge <= last; ++i)
        if (std::fabs(x[i] - k * x[i - 1] + x[i - 2]) > kClickResidual) ++r.clicks;
    return r;
}

std::string ToneReport::Describe() const {
    char text[160];
    std::snprintf(text, sizeof text, "seconds=%.4f rms=%.4f freq=%.1f gaps=%d silent=%zu clicks=%d", seconds, rms,
                  frequency, gaps, silentFrames, clicks);
    return text;
}

bool IsCleanTone(const ToneReport& r, double frequency, double amplitude, double seconds) {
    const double rms = amplitude / std::sqrt(2.0);
    // For a tone of amplitude 0.5: RMS within 2 % of 0.354, frequency within 5 Hz of 1000 Hz,
    // length within 2 ms.
    return std::fabs(r.frequency - frequency) <= frequency * 0.005 && std::fabs(r.rms - rms) <= rms * 0.02 &&
           std::fabs(r.seconds - seconds) <= 0.002 && r.gaps == 0 && r.clicks == 0;
}
