// Stereo folding and the windowed-sinc rate converter of the WAV, FLAC and
// MP3 decoders. Both keep no state. The public functions work on whole
// interleaved buffers; the stretch decoding (StretchDecoding.h) also uses the
// kernels in resampler_detail to convert a long file stretch by stretch as
// it is decoded.
//
// The converter's output is defined down to its rounding: every output frame
// is sum(float(w * x)) in double, taps in ascending order, divided in double
// by the sum of the weights it used. Frames are independent, so the work is
// spread over threads and several frames share a vector register, each in
// lanes of its own; neither changes the arithmetic of any single frame.
#pragma once

#include "ThreadPieces.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VORNELLE_RESAMPLER_SSE2 1
#if defined(__GNUC__)
#include <immintrin.h>
#endif
#endif

namespace resampler_detail {

constexpr int kPhases = 1024;
// Kernels read weights eight at a time from any tap on, so up to seven past
// the last row's last tap: one load's worth of zeros after the table covers it.
constexpr int kRowPadding = 8;

struct SincTable {
    int halfWidth = 0;
    int taps = 0;
    std::vector<float> weights;   // kPhases rows of `taps` weights, then kRowPadding zeros
    std::vector<double> rowSums;  // per phase, the sum of all taps in tap order
};

inline void FillRows(SincTable& table, double r, int firstPhase, int endPhase) {
    const int h = table.halfWidth;
    for (int p = firstPhase; p < endPhase; ++p) {
        float* row = &table.weights[static_cast<size_t>(p) * table.taps];
        const double t = p * 0.0009765625;
        for (int j = -h - 1; j <= h + 1; ++j) {
            const double w = (t - j) / r;
            const double a = w * 0.03125;
            if (a < -1.0 || a > 1.0) {
                continue;  // stays zero
            }
            const double window = std::cos(3.141592653589793 * a) * 0.5 + 0.42 + std::cos(6.283185307179586 * a) * 0.08;
            const double sinc = std::fabs(w) < 1e-9 ? 1.0 : std::sin(3.141592653589793 * w) / (3.141592653589793 * w);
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

// Output frames are numbered over the whole result and input frames over
// the whole input (`inFrames` of them), but `in` may hold only a window of
// the input: the frames from `inStart` on.
struct Job {
    const float* in;
    int64_t inStart;
    int64_t inFrames;
    double ratio;
    const SincTable* table;
    float* out;
};

inline void PhaseOf(const Job& job, uint64_t k, int64_t& base, int& phase) {
    const double pos = static_cast<double>(k) * job.ratio;
    const double fl = std::floor(pos);
    base = static_cast<int64_t>(fl);
    const double frac = pos - static_cast<double>(base);
    phase = std::min(static_cast<int>(frac * 1024.0 + 0.5), kPhases - 1);
}

// One output frame: the accumulated pair divided by the weights it used.
inline void Store(float* o, double accL, double accR, double sum) {
    if (sum > 1e-6) {
        o[0] = static_cast<float>(accL / sum);
        o[1] = static_cast<float>(accR / sum);
    } else {
        o[0] = 0.0f;
        o[1] = 0.0f;
    }
}

// A frame near either end, where some taps have no input frame: those taps
// add neither sample nor weight.
inline void EdgeFrame(const Job& job, uint64_t k) {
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
        const float* x = job.in + 2 * (i - job.inStart);
        accL += static_cast<double>(w * x[0]);
        accR += static_cast<double>(w * x[1]);
        sum += static_cast<double>(w);
    }
    Store(job.out + 2 * k, accL, accR, sum);
}

// Interior frames, four at a time so that four independent accumulator
// chains are in flight.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void
InteriorKernel(const Job& job, uint64_t first, uint64_t end) {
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
            src[f] = job.in + 2 * (base - h - 1 - job.inStart);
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

#if defined(VORNELLE_RESAMPLER_SSE2) && defined(__GNUC__)
#define VORNELLE_RESAMPLER_AVX 1

// The 256-bit kernel: four frames share one register, one left/right pair
// per 64-bit lane, so one multiply forms the products of a tap for all
// four and each frame still adds its own products, in tap order, in its own
// two double lanes. No FMA target, so nothing can be contracted.

// Where the four frames' inputs sit relative to each other: when their base
// frames are consecutive, one load gives a tap's samples for all of them.
enum class Spread { Consecutive, Pairs, Scattered };

// Taps c .. c+7 of four weight rows, one register per tap holding
// (w0 w0 w1 w1 w2 w2 w3 w3) to line up with four left/right pairs.
__attribute__((target("avx"), always_inline)) inline void SpreadWeights(const float* const row[4], int c, __m256 w[8]) {
    const __m256 a = _mm256_loadu_ps(row[0] + c);
    const __m256 b = _mm256_loadu_ps(row[1] + c);
    const __m256 e = _mm256_loadu_ps(row[2] + c);
    const __m256 d = _mm256_loadu_ps(row[3] + c);
    const __m256 abLo = _mm256_unpacklo_ps(a, b);  // a0 b0 a1 b1 | a4 b4 a5 b5
    const __m256 abHi = _mm256_unpackhi_ps(a, b);  // a2 b2 a3 b3 | a6 b6 a7 b7
    const __m256 edLo = _mm256_unpacklo_ps(e, d);
    const __m256 edHi = _mm256_unpackhi_ps(e, d);
    const __m256 ab04 = _mm256_shuffle_ps(abLo, abLo, _MM_SHUFFLE(1, 1, 0, 0));  // a0 a0 b0 b0 | a4 a4 b4 b4
    const __m256 ab15 = _mm256_shuffle_ps(abLo, abLo, _MM_SHUFFLE(3, 3, 2, 2));
    const __m256 ab26 = _mm256_shuffle_ps(abHi, abHi, _MM_SHUFFLE(1, 1, 0, 0));
    const __m256 ab37 = _mm256_shuffle_ps(abHi, abHi, _MM_SHUFFLE(3, 3, 2, 2));
    const __m256 ed04 = _mm256_shuffle_ps(edLo, edLo, _MM_SHUFFLE(1, 1, 0, 0));
    const __m256 ed15 = _mm256_shuffle_ps(edLo, edLo, _MM_SHUFFLE(3, 3, 2, 2));
    const __m256 ed26 = _mm256_shuffle_ps(edHi, edHi, _MM_SHUFFLE(1, 1, 0, 0));
    const __m256 ed37 = _mm256_shuffle_ps(edHi, edHi, _MM_SHUFFLE(3, 3, 2, 2));
    w[0] = _mm256_permute2f128_ps(ab04, ed04, 0x20);
    w[4] = _mm256_permute2f128_ps(ab04, ed04, 0x31);
    w[1] = _mm256_permute2f128_ps(ab15, ed15, 0x20);
    w[5] = _mm256_permute2f128_ps(ab15, ed15, 0x31);
    w[2] = _mm256_permute2f128_ps(ab26, ed26, 0x20);
    w[6] = _mm256_permute2f128_ps(ab26, ed26, 0x31);
    w[3] = _mm256_permute2f128_ps(ab37, ed37, 0x20);
    w[7] = _mm256_permute2f128_ps(ab37, ed37, 0x31);
}

__attribute__((target("avx"), always_inline)) inline __m128 LoadTwoPairs(const float* p, const float* q) {
    return _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))),
                        reinterpret_cast<const __m64*>(q));
}

template <Spread kSpread>
__attribute__((target("avx"), always_inline)) inline __m256 LoadSamples(const float* const src[4], int c) {
    if (kSpread == Spread::Consecutive) {
        return _mm256_loadu_ps(src[0] + 2 * c);
    }
    __m128 lo, hi;
    if (kSpread == Spread::Pairs) {
        lo = _mm_loadu_ps(src[0] + 2 * c);
        hi = _mm_loadu_ps(src[2] + 2 * c);
    } else {
        lo = LoadTwoPairs(src[0] + 2 * c, src[1] + 2 * c);
        hi = LoadTwoPairs(src[2] + 2 * c, src[3] + 2 * c);
    }
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

template <Spread kSpread>
__attribute__((target("avx"), always_inline)) inline void AddTap(const float* const src[4], int c, __m256 w,
                                                                 __m256d& acc01, __m256d& acc23) {
    const __m256 p = _mm256_mul_ps(LoadSamples<kSpread>(src, c), w);
    acc01 = _mm256_add_pd(acc01, _mm256_cvtps_pd(_mm256_castps256_ps128(p)));
    acc23 = _mm256_add_pd(acc23, _mm256_cvtps_pd(_mm256_extractf128_ps(p, 1)));
}

// Four frames; the table is padded so that reading eight weights from the
// last tap on stays inside it.
template <Spread kSpread>
__attribute__((target("avx"))) void FourFramesAvx(const float* const src[4], const float* const row[4], int taps,
                                                  double lr[8]) {
    __m256d acc01 = _mm256_setzero_pd(), acc23 = _mm256_setzero_pd();
    __m256 w[8];
    int c = 0;
    for (; c + 8 <= taps; c += 8) {
        SpreadWeights(row, c, w);
#pragma GCC unroll 8
        for (int t = 0; t < 8; ++t) {
            AddTap<kSpread>(src, c + t, w[t], acc01, acc23);
        }
    }
    if (c < taps) {
        SpreadWeights(row, c, w);
        for (int t = 0; c + t < taps; ++t) {
            AddTap<kSpread>(src, c + t, w[t], acc01, acc23);
        }
    }
    _mm256_storeu_pd(lr, acc01);
    _mm256_storeu_pd(lr + 4, acc23);
}

__attribute__((target("avx"))) inline void InteriorFramesAvx(const Job& job, uint64_t first, uint64_t end) {
    const int h = job.table->halfWidth;
    const int taps = job.table->taps;
    uint64_t k = first;
    for (; k + 4 <= end; k += 4) {
        int64_t base[4];
        const float* src[4];
        const float* row[4];
        double sums[4];
        for (int f = 0; f < 4; ++f) {
            int phase;
            PhaseOf(job, k + f, base[f], phase);
            src[f] = job.in + 2 * (base[f] - h - 1 - job.inStart);
            row[f] = &job.table->weights[static_cast<size_t>(phase) * taps];
            sums[f] = job.table->rowSums[static_cast<size_t>(phase)];
        }
        double lr[8];
        const bool lowPair = base[1] == base[0] + 1;
        const bool highPair = base[3] == base[2] + 1;
        if (lowPair && highPair && base[2] == base[1] + 1) {
            FourFramesAvx<Spread::Consecutive>(src, row, taps, lr);
        } else if (lowPair && highPair) {
            FourFramesAvx<Spread::Pairs>(src, row, taps, lr);
        } else {
            FourFramesAvx<Spread::Scattered>(src, row, taps, lr);
        }
        for (int f = 0; f < 4; ++f) {
            Store(job.out + 2 * (k + f), lr[2 * f], lr[2 * f + 1], sums[f]);
        }
    }
    for (; k < end; ++k) {
        EdgeFrame(job, k);
    }
}

inline void InteriorFrames(const Job& job, uint64_t first, uint64_t end) {
#if defined(__AVX__)
    InteriorFramesAvx(job, first, end);
#else
    static const bool hasAvx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    if (hasAvx) {
        InteriorFramesAvx(job, first, end);
    } else {
        InteriorKernel(job, first, end);
    }
#endif
}
#else
inline void InteriorFrames(const Job& job, uint64_t first, uint64_t end) { InteriorKernel(job, first, end); }
#endif

// Output frames [first, end): the ones whose taps all fall inside the input
// take the fast path, the rest the checked one.
inline void ConvertRange(const Job& job, uint64_t first, uint64_t end) {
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

inline unsigned WorkerCount(uint64_t work) {
    // Below a few million multiply-adds a thread costs more than it saves.
    return work < (uint64_t(1) << 22) ? 1 : thread_pieces::HardwareThreads();
}

// The weight table of one call, sized for the rate ratio and filled by the
// threads that will use it: each takes blocks of rows until none are left,
// then waits for the blocks the others took.
class TableFill {
public:
    explicit TableFill(double ratio) {
        table.halfWidth = 32;
        if (ratio > 1.0) {
            r = ratio;
            table.halfWidth = static_cast<int>(std::ceil(32.0 * ratio));
        }
        table.taps = 2 * table.halfWidth + 3;
        table.weights.assign(static_cast<size_t>(kPhases) * table.taps + kRowPadding, 0.0f);
        table.rowSums.assign(kPhases, 0.0);
    }

    // Work the table costs, in the units of WorkerCount.
    uint64_t Work() const { return uint64_t(kPhases) * table.taps * 64; }

    const SincTable& Ready() {
        constexpr int kBlock = 16;
        for (int p; (p = nextRow.fetch_add(kBlock)) < kPhases;) {
            const int end = std::min(p + kBlock, kPhases);
            FillRows(table, r, p, end);
            rowsDone.fetch_add(end - p, std::memory_order_release);
        }
        while (rowsDone.load(std::memory_order_acquire) < kPhases) {
            std::this_thread::yield();
        }
        return table;
    }

    const SincTable& Table() const { return table; }  // sizes only, until Ready

private:
    SincTable table;
    double r = 1.0;
    std::atomic<int> nextRow{0};
    std::atomic<int> rowsDone{0};
};

inline double RateRatio(int srcRate, int dstRate) {
    return static_cast<double>(srcRate) / static_cast<double>(dstRate);
}

inline uint64_t OutputFrameCount(uint64_t inFrames, double ratio) {
    return static_cast<uint64_t>(static_cast<double>(inFrames) / ratio);
}

// The input frames [lo, hi) that output frames [first, last] read.
inline void InputSpan(const Job& job, uint64_t first, uint64_t last, int64_t& lo, int64_t& hi) {
    const int h = job.table->halfWidth;
    int64_t base;
    int phase;
    PhaseOf(job, first, base, phase);
    lo = std::max<int64_t>(0, base - h - 1);
    PhaseOf(job, last, base, phase);
    hi = std::min<int64_t>(job.inFrames, base + h + 2);
}

// `frames` frames of interleaved audio with `channels` (> 0) channels to
// stereo: mono doubled, the first two of more channels kept.
inline void FoldToStereo(const float* in, int channels, size_t frames, float* out) {
    const size_t stride = static_cast<size_t>(channels);
    for (size_t i = 0; i < frames; ++i) {
        const float* frame = in + i * stride;
        out[2 * i] = frame[0];
        out[2 * i + 1] = channels == 1 ? frame[0] : frame[1];
    }
}

// The whole-buffer conversions, into any vector of floats. A Buffer that
// zero-fills on construction does so before the work starts; one that does
// not leaves the first touch of its pages to the threads that fill them.
template <typename Buffer>
Buffer FoldedToStereo(const float* in, size_t floats, int channels) {
    if (channels <= 0) {
        return Buffer();
    }
    const size_t frames = floats / static_cast<size_t>(channels);
    Buffer out(frames * 2);
    FoldToStereo(in, channels, frames, out.data());
    return out;
}

// Rates positive and different.
template <typename Buffer>
Buffer Resampled(const float* in, size_t floats, int srcRate, int dstRate) {
    const uint64_t inFrames = floats / 2;
    const double ratio = RateRatio(srcRate, dstRate);
    const uint64_t outFrames = OutputFrameCount(inFrames, ratio);
    if (outFrames == 0) {
        return Buffer();
    }
    TableFill fill(ratio);
    Buffer out(outFrames * 2);
    const Job job{in, 0, static_cast<int64_t>(inFrames), ratio, &fill.Table(), out.data()};
    const unsigned threads = WorkerCount(outFrames * fill.Table().taps + fill.Work());
    thread_pieces::SharePieces(outFrames, threads, uint64_t(threads) * thread_pieces::kPiecesPerThread, [&fill, &job] {
        fill.Ready();
        return [&job](uint64_t, uint64_t begin, uint64_t end) { ConvertRange(job, begin, end); };
    });
    return out;
}

}  // namespace resampler_detail

// Interleaved audio of any channel count to interleaved stereo: mono is
// doubled, channels beyond the first two are dropped, a partial trailing
// frame is ignored.
inline std::vector<float> ToStereo(const std::vector<float>& input, int channels) {
    if (channels == 2) {
        return input;
    }
    return resampler_detail::FoldedToStereo<std::vector<float>>(input.data(), input.size(), channels);
}

// Interleaved stereo from srcRate to dstRate with a Blackman-windowed sinc
// (1024 phases, 32 zero crossings a side, cut-off lowered when going down).
// Empty result for a non-positive rate, empty input, or no output frame.
// Throws std::bad_alloc when memory runs out.
inline std::vector<float> ResampleStereoSinc(const std::vector<float>& input, int srcRate, int dstRate) {
    if (srcRate <= 0 || dstRate <= 0 || input.empty()) {
        return {};
    }
    if (srcRate == dstRate) {
        return input;
    }
    return resampler_detail::Resampled<std::vector<float>>(input.data(), input.size(), srcRate, dstRate);
}
