// Stereo folding and the windowed-sinc rate converter of the WAV, FLAC and
// MP3 decoders. Both work on whole interleaved buffers and keep no state.
//
// The converter's output is defined down to its rounding: every output frame
// is sum(float(w * x)) in double, taps in ascending order, divided in double
// by the sum of the weights it used. Frames are independent, so the work is
// spread over threads and the left/right pair of one frame shares a vector
// register; neither changes the arithmetic of any single frame.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VORNELLE_RESAMPLER_SSE2 1
#endif

// Interleaved audio of any channel count to interleaved stereo: mono is
// doubled, channels beyond the first two are dropped, a partial trailing
// frame is ignored.
inline std::vector<float> ToStereo(const std::vector<float>& input, int channels)
{
    if (channels == 2) {
        return input;
    }
    if (channels <= 0) {
        return {};
    }
    const size_t stride = static_cast<size_t>(channels);
    const size_t frames = input.size() / stride;
    std::vector<float> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const float* frame = &input[i * stride];
        out[2 * i] = frame[0];
        out[2 * i + 1] = channels == 1 ? frame[0] : frame[1];
    }
    return out;
}

namespace resampler_detail {

constexpr int kPhases = 1024;

struct SincTable {
    int halfWidth = 0;
    int taps = 0;
    std::vector<float> weights;  // kPhases rows of `taps` weights
    std::vector<double> rowSums; // per phase, the sum of all taps in tap order
};

inline void FillRows(SincTable& table, double r, int firstPhase, int endPhase)
{
    const int h = table.halfWidth;
    for (int p = firstPhase; p < endPhase; ++p) {
        float* row = &table.weights[static_cast<size_t>(p) * table.taps];
        const double t = p * 0.0009765625;
        for (int j = -h - 1; j <= h + 1; ++j) {
            const double w = (t - j) / r;
            const double a = w * 0.03125;
            if (a < -1.0 || a > 1.0) {
                continue; // stays zero
            }
            const double window = std::cos(3.141592653589793 * a) * 0.5 + 0.42
                + std::cos(6.283185307179586 * a) * 0.08;
            const double sinc = std::fabs(w) < 1e-9
                ? 1.0
                : std::sin(3.141592653589793 * w) / (3.141592653589793 * w);
            row[j + h + 1] = static_cast<float>(window * sinc);
        }
        // Interior frames use every tap, so their weight sum depends on the
        // phase alone; summing here in tap order gives the very same double.
        double sum = 0.0;
        for (int c = 0; c < table.taps; ++c) {
            sum += row[c];
        }
        table.rowSums[static_cast<size_t>(p)] = sum;
    }
}

struct Job {
    const float* in;
    int64_t inFrames;
    double ratio;
    const SincTable* table;
    float* out;
};

inline void PhaseOf(const Job& job, uint64_t k, int64_t& base, int& phase)
{
    const double pos = static_cast<double>(k) * job.ratio;
    const double fl = std::floor(pos);
    base = static_cast<int64_t>(fl);
    const double frac = pos - static_cast<double>(base);
    phase = std::min(static_cast<int>(frac * 1024.0 + 0.5), kPhases - 1);
}

// A frame near either end, where some taps have no input frame: those taps
// add neither sample nor weight.
inline void EdgeFrame(const Job& job, uint64_t k)
{
    int64_t base;
    int phase;
    PhaseOf(job, k, base, phase);
    const int h = job.table->halfWidth;
    const float* row = &job.table->weights[static_cast<size_t>(phase) * job.table->taps];
    double accL = 0.0, accR = 0.0, sum = 0.0;
    for (int j = -h - 1; j <= h + 1; ++j) {
        const int64_t i = base + j;
        if (i < 0 || i >= job.inFrames) {
            continue;
        }
        const float w = row[j + h + 1];
        accL += static_cast<double>(w * job.in[2 * i]);
        accR += static_cast<double>(w * job.in[2 * i + 1]);
        sum += static_cast<double>(w);
    }
    float* o = job.out + 2 * k;
    if (sum > 1e-6) {
        o[0] = static_cast<float>(accL / sum);
        o[1] = static_cast<float>(accR / sum);
    } else {
        o[0] = 0.0f;
        o[1] = 0.0f;
    }
}

inline void Store(float* o, double accL, double accR, double sum)
{
    if (sum > 1e-6) {
        o[0] = static_cast<float>(accL / sum);
        o[1] = static_cast<float>(accR / sum);
    } else {
        o[0] = 0.0f;
        o[1] = 0.0f;
    }
}

// Interior frames, four at a time so that four independent accumulator
// chains are in flight.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void InteriorKernel(const Job& job, uint64_t first, uint64_t end)
{
    const int h = job.table->halfWidth;
    const int taps = job.table->taps;
    uint64_t k = first;
    for (; k + 4 <= end; k += 4) {
        const float* src[4];
        const float* row[4];
        double sums[4];
        for (int f = 0; f < 4; ++f) {
            int64_t base;
            int phase;
            PhaseOf(job, k + f, base, phase);
            src[f] = job.in + 2 * (base - h - 1);
            row[f] = &job.table->weights[static_cast<size_t>(phase) * taps];
            sums[f] = job.table->rowSums[static_cast<size_t>(phase)];
        }
#if defined(VORNELLE_RESAMPLER_SSE2)
        __m128d acc0 = _mm_setzero_pd(), acc1 = _mm_setzero_pd();
        __m128d acc2 = _mm_setzero_pd(), acc3 = _mm_setzero_pd();
        for (int c = 0; c < taps; ++c) {
            const __m128 x0 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(src[0] + 2 * c)));
            const __m128 x1 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(src[1] + 2 * c)));
            const __m128 x2 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(src[2] + 2 * c)));
            const __m128 x3 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(src[3] + 2 * c)));
            acc0 = _mm_add_pd(acc0, _mm_cvtps_pd(_mm_mul_ps(x0, _mm_set1_ps(row[0][c]))));
            acc1 = _mm_add_pd(acc1, _mm_cvtps_pd(_mm_mul_ps(x1, _mm_set1_ps(row[1][c]))));
            acc2 = _mm_add_pd(acc2, _mm_cvtps_pd(_mm_mul_ps(x2, _mm_set1_ps(row[2][c]))));
            acc3 = _mm_add_pd(acc3, _mm_cvtps_pd(_mm_mul_ps(x3, _mm_set1_ps(row[3][c]))));
        }
        double lr[8];
        _mm_storeu_pd(lr + 0, acc0);
        _mm_storeu_pd(lr + 2, acc1);
        _mm_storeu_pd(lr + 4, acc2);
        _mm_storeu_pd(lr + 6, acc3);
#else
        double lr[8] = {};
        for (int c = 0; c < taps; ++c) {
            for (int f = 0; f < 4; ++f) {
                const float w = row[f][c];
                lr[2 * f] += static_cast<double>(w * src[f][2 * c]);
                lr[2 * f + 1] += static_cast<double>(w * src[f][2 * c + 1]);
            }
        }
#endif
        for (int f = 0; f < 4; ++f) {
            Store(job.out + 2 * (k + f), lr[2 * f], lr[2 * f + 1], sums[f]);
        }
    }
    for (; k < end; ++k) {
        EdgeFrame(job, k);
    }
}

#if defined(VORNELLE_RESAMPLER_SSE2) && defined(__GNUC__) && !defined(__AVX__)
// The same instructions in their VEX form, where a broadcast from memory is
// one load: noticeably faster, and bit for bit the same arithmetic. No FMA
// target, so nothing can be contracted.
__attribute__((target("avx"))) inline void InteriorFramesAvx(const Job& job, uint64_t first, uint64_t end)
{
    InteriorKernel(job, first, end);
}

inline void InteriorFrames(const Job& job, uint64_t first, uint64_t end)
{
    static const bool hasAvx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    if (hasAvx) {
        InteriorFramesAvx(job, first, end);
    } else {
        InteriorKernel(job, first, end);
    }
}
#else
inline void InteriorFrames(const Job& job, uint64_t first, uint64_t end)
{
    InteriorKernel(job, first, end);
}
#endif

// Output frames [first, end): the ones whose taps all fall inside the input
// take the fast path, the rest the checked one.
inline void ConvertRange(const Job& job, uint64_t first, uint64_t end)
{
    const int h = job.table->halfWidth;
    uint64_t k = first;
    while (k < end) {
        int64_t base;
        int phase;
        PhaseOf(job, k, base, phase);
        if (base - h - 1 >= 0 && base + h + 1 < job.inFrames) {
            // Extend the run while frames stay interior; base grows with k.
            uint64_t runEnd = k + 1;
            while (runEnd < end) {
                int64_t b;
                int ph;
                PhaseOf(job, runEnd, b, ph);
                if (b + h + 1 >= job.inFrames) {
                    break;
                }
                ++runEnd;
            }
            InteriorFrames(job, k, runEnd);
            k = runEnd;
        } else {
            EdgeFrame(job, k);
            ++k;
        }
    }
}

// Runs fn(begin, end) over [0, count) on up to `threads` threads. When a
// thread cannot be started its share runs on the calling thread.
template <typename Fn>
void ParallelFor(uint64_t count, unsigned threads, Fn fn)
{
    if (threads <= 1 || count < 2) {
        fn(uint64_t(0), count);
        return;
    }
    threads = static_cast<unsigned>(std::min<uint64_t>(threads, count));
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    const uint64_t step = count / threads;
    uint64_t begin = 0;
    for (unsigned t = 0; t + 1 < threads; ++t) {
        const uint64_t end = begin + step;
        try {
            pool.emplace_back(fn, begin, end);
        } catch (...) {
            fn(begin, end);
        }
        begin = end;
    }
    fn(begin, count);
    for (std::thread& th : pool) {
        th.join();
    }
}

inline unsigned WorkerCount(uint64_t work)
{
    // Below a few million multiply-adds a thread costs more than it saves.
    if (work < (uint64_t(1) << 22)) {
        return 1;
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return std::max(1u, std::min(hw, 16u));
}

} // namespace resampler_detail

// Interleaved stereo from srcRate to dstRate with a Blackman-windowed sinc
// (1024 phases, 32 zero crossings a side, cut-off lowered when going down).
// Empty result for a non-positive rate, empty input, or no output frame.
// Throws std::bad_alloc when memory runs out.
inline std::vector<float> ResampleStereoSinc(const std::vector<float>& input, int srcRate, int dstRate)
{
    using namespace resampler_detail;
    if (srcRate <= 0 || dstRate <= 0 || input.empty()) {
        return {};
    }
    if (srcRate == dstRate) {
        return input;
    }
    const uint64_t inFrames = input.size() / 2;
    const double ratio = static_cast<double>(srcRate) / static_cast<double>(dstRate);
    const uint64_t outFrames = static_cast<uint64_t>(static_cast<double>(inFrames) / ratio);
    if (outFrames == 0) {
        return {};
    }

    SincTable table;
    double r = 1.0;
    table.halfWidth = 32;
    if (ratio > 1.0) {
        r = ratio;
        table.halfWidth = static_cast<int>(std::ceil(32.0 * ratio));
    }
    table.taps = 2 * table.halfWidth + 3;
    table.weights.assign(static_cast<size_t>(kPhases) * table.taps, 0.0f);
    table.rowSums.assign(kPhases, 0.0);
    ParallelFor(kPhases, WorkerCount(uint64_t(kPhases) * table.taps * 64),
                [&table, r](uint64_t begin, uint64_t end) {
                    FillRows(table, r, static_cast<int>(begin), static_cast<int>(end));
                });

    std::vector<float> out(outFrames * 2);
    const Job job{input.data(), static_cast<int64_t>(inFrames), ratio, &table, out.data()};
    ParallelFor(outFrames, WorkerCount(outFrames * table.taps),
                [&job](uint64_t begin, uint64_t end) { ConvertRange(job, begin, end); });
    return out;
}
