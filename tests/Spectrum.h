// Power spectra for the tests that compare our renders with another player's.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

// In-place radix-2 FFT; the size must be a power of two.
inline void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t j = 0; j < len / 2; ++j, w *= step) {
                const std::complex<double> u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
            }
        }
    }
}

// Mean power spectrum (n / 2 bins) of Hann windows of n samples taken every
// `hop` samples from `start` on.
template <typename Sample>
std::vector<double> MeanPowerSpectrum(const std::vector<Sample>& x, size_t n, size_t hop, size_t start = 0) {
    std::vector<double> acc(n / 2, 0.0);
    int windows = 0;
    for (size_t at = start; at + n <= x.size(); at += hop, ++windows) {
        std::vector<std::complex<double>> a(n);
        for (size_t i = 0; i < n; ++i) a[i] = double(x[at + i]) * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / n));
        Fft(a);
        for (size_t i = 0; i < n / 2; ++i) acc[i] += std::norm(a[i]);
    }
    for (double& v : acc) v /= std::max(windows, 1);
    return acc;
}
