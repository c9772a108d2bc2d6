// The spectrum bars' levels: one discrete Fourier coefficient per band,
// evaluated directly over a Hann-windowed block (24 bands do not pay for an FFT).
#include <cmath>

#include "visualizer.h"

namespace visualizer {

void UpdateSpectrum(const float* left, const float* right, size_t n, float smoothed[kBands]) {
    if (n <= 63) return;
    constexpr double kTwoPi = 6.283185307179586;
    double step[kBands], re[kBands] = {}, im[kBands] = {};
    for (int k = 0; k < kBands; ++k) {
        const float f = 80.0f * std::pow(125.0f, static_cast<float>(k) / (kBands - 1));
        step[k] = f * kTwoPi / 48000.0;
    }
    for (size_t j = 0; j < n; ++j) {
        const float mono = (left[j] + right[j]) * 0.5f;
        const double h = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(j) / static_cast<double>(n - 1));
        const double x = h * mono;
        for (int k = 0; k < kBands; ++k) {
            const double a = static_cast<double>(j) * step[k];
            re[k] += x * std::cos(a);
            im[k] += x * std::sin(a);
        }
    }
    for (int k = 0; k < kBands; ++k) {
        float m = static_cast<float>(std::sqrt(re[k] * re[k] + im[k] * im[k]) / static_cast<double>(n) * 6.0);
        if (m > 1.0f) m = 1.0f;
        smoothed[k] = m > smoothed[k] ? m : 0.18f * m + 0.82f * smoothed[k];
    }
}

}  // namespace visualizer
