// A plain, single-threaded windowed-sinc converter written straight from the
// definition, one tap at a time. The production converter must match it bit
// for bit; the benchmark also times it as the baseline.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

// Takes and returns interleaved stereo; bad rates or empty input give an empty result, and equal
// rates return the input unchanged.
inline std::vector<float> ResampleStereoSinc(const std::vector<float>& input, int srcRate, int dstRate) {
    if (srcRate <= 0 || dstRate <= 0 || input.empty()) {
        return {};
    }
    if (srcRate == dstRate) {
        return input;
    }
    const uint64_t inFrames = input.size() / 2;
    const double ratio = static_cast<double>(srcRate) / static_cast<double>(dstRate);
    // Truncated: 1000 frames from 44100 to 48000 (ratio 0.91875) give 1088 frames.
    const uint64_t outFrames = static_cast<uint64_t>(static_cast<double>(inFrames) / ratio);
    if (outFrames == 0) {
        return {};
    }
    double r = 1.0;
    int h = 32;
    // When downsampling, the kernel is stretched by the ratio and widened: ratio 2 gives h = 64
    // and 131 taps.
    if (ratio > 1.0) {
        r = ratio;
        h = static_cast<int>(std::ceil(32.0 * ratio));
    }
    const int taps = 2 * h + 3;
    std::vector<float> table(static_cast<size_t>(1024) * taps, 0.0f);
    // Precomputes 1024 fractional phases, p / 1024 of a frame apart, each with taps for j from -h
    // - 1 to h + 1.
    for (int p = 0; p < 1024; ++p) {
        for (int j = -h - 1; j <= h + 1; ++j) {
            const double t = p * 0.0009765625;
            const double w = (t - j) / r;
            const double a = w * 0.03125;
            // Blackman window over a in [-1, 1]; taps beyond it stay zero.
            if (a < -1.0 || a > 1.0) {
                continue;
            }
            const double window = std::cos(3.141592653589793 * a) * 0.5 + 0.42 + std::cos(6.283185307179586 * a) * 0.08;
            const double sinc = std::fabs(w) < 1e-9 ? 1.0 : std::sin(3.141592653589793 * w) / (3.141592653589793 * w);
            table[static_cast<size_t>(p) * taps + (j + h + 1)] = static_cast<float>(window * sinc);
        }
    }
    std::vector<float> out(outFrames * 2);
    for (uint64_t k = 0; k < outFrames; ++k) {
        const double pos = static_cast<double>(k) * ratio;
        const int64_t base = static_cast<int64_t>(std::floor(pos));
        const double frac = pos - static_cast<double>(base);
        // Rounds to the nearest phase; a fraction close to 1 would round to 1024, hence the cap.
        int phase = static_cast<int>(frac * 1024.0 + 0.5);
        if (phase > 1023) {
            phase = 1023;
        }
        double accL = 0.0, accR = 0.0, sum = 0.0;
        for (int j = -h - 1; j <= h + 1; ++j) {
            const int64_t i = base + j;
            // Taps outside the input are skipped, and dividing by the sum of the used weights
            // keeps the gain at one near the edges.
            if (i < 0 || i >= static_cast<int64_t>(inFrames)) {
                continue;
            }
            const float w = table[static_cast<size_t>(phase) * taps + (j + h + 1)];
            const float pl = w * input[2 * i];
            const float pr = w * input[2 * i + 1];
            accL += pl;
            accR += pr;
            sum += w;
        }
        // When the weights nearly cancel, the output frame is left at zero.
        if (sum > 1e-6) {
            out[2 * k] = static_cast<float>(accL / sum);
            out[2 * k + 1] = static_cast<float>(accR / sum);
        }
    }
    return out;
}

}  // namespace reference
