#include "StretchDecoding.h"

#include "Resampler.h"
#include "ThreadPieces.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace recorded {

namespace {

constexpr uint64_t kStretchChunkFrames = 8192;

// One thread's part of DecodeInStretches: its own reader, and the buffers
// it reads through, kept from one stretch to the next.
class StretchConverter {
public:
    StretchConverter(std::unique_ptr<StretchReader> r, const resampler_detail::Job& w, int ch)
        : reader(std::move(r)), whole(w), channels(ch) {
        const int h = whole.table->halfWidth;
        // A frame that cannot be converted yet keeps at most 2h+2 frames.
        capacity = kStretchChunkFrames + (whole.table->taps > 0 ? 2 * static_cast<uint64_t>(h) + 3 : 0);
        window.resize(static_cast<size_t>(capacity * 2));
        if (channels != 2) {
            scratch.resize(static_cast<size_t>(kStretchChunkFrames * channels));
        }
    }

    // Output frames [first, end) of a file already at the output rate.
    bool Copy(uint64_t first, uint64_t end) {
        if (!reader->Seek(first)) {
            return false;
        }
        for (uint64_t k = first; k < end;) {
            const uint64_t n = std::min(kStretchChunkFrames, end - k);
            if (!ReadStereo(n, whole.out + 2 * k)) {
                return false;
            }
            k += n;
        }
        return true;
    }

    // Output frames [first, end) of a file that needs converting. The input
    // is read into a window that slides along: each step converts every
    // frame whose taps the window holds, keeps the frames still needed and
    // reads the next chunk behind them.
    bool Convert(uint64_t first, uint64_t end) {
        using namespace resampler_detail;
        int64_t lo, hi;
        InputSpan(whole, first, end - 1, lo, hi);
        if (!reader->Seek(static_cast<uint64_t>(lo))) {
            return false;
        }
        const int h = whole.table->halfWidth;
        Job job = whole;
        job.in = window.data();
        job.inStart = lo;
        int64_t windowEnd = lo;
        uint64_t k = first;
        for (;;) {
            uint64_t stop = end;
            if (windowEnd < hi) {
                stop = k;
                int64_t base;
                int phase;
                while (stop < end) {
                    PhaseOf(job, stop, base, phase);
                    if (base + h + 1 >= windowEnd) {
                        break;
                    }
                    ++stop;
                }
            }
            if (stop > k) {
                ConvertRange(job, k, stop);
                k = stop;
            }
            if (k == end) {
                return true;
            }
            int64_t base;
            int phase;
            PhaseOf(job, k, base, phase);
            const int64_t keep = std::max(job.inStart, base - h - 1);
            const int64_t kept = windowEnd - keep;
            std::memmove(window.data(), window.data() + 2 * (keep - job.inStart),
                         static_cast<size_t>(kept) * 2 * sizeof(float));
            job.inStart = keep;
            const uint64_t n = std::min(
                {kStretchChunkFrames, capacity - static_cast<uint64_t>(kept), static_cast<uint64_t>(hi - windowEnd)});
            if (!ReadStereo(n, window.data() + 2 * kept)) {
                return false;
            }
            windowEnd += static_cast<int64_t>(n);
        }
    }

private:
    // Reads `frames` frames (at most one chunk) to `out` as stereo.
    bool ReadStereo(uint64_t frames, float* out) {
        if (channels == 2) {
            return reader->Read(frames, out) == frames;
        }
        if (reader->Read(frames, scratch.data()) != frames) {
            return false;
        }
        resampler_detail::FoldToStereo(scratch.data(), channels, static_cast<size_t>(frames), out);
        return true;
    }

    std::unique_ptr<StretchReader> reader;
    const resampler_detail::Job& whole;
    int channels;
    uint64_t capacity = 0;
    std::vector<float> window;
    std::vector<float> scratch;
};

}  // namespace

SampleBuffer DecodeInStretches(const StretchReaderFactory& open, int channels, int sampleRate, uint64_t totalFrames) {
    using namespace resampler_detail;
    using namespace thread_pieces;
    if (channels <= 0 || sampleRate <= 0 || totalFrames == 0) {
        return SampleBuffer();
    }
    const bool convert = sampleRate != kOutputRate;
    const double ratio = RateRatio(sampleRate, kOutputRate);
    const uint64_t outFrames = convert ? OutputFrameCount(totalFrames, ratio) : totalFrames;
    if (outFrames == 0) {
        return SampleBuffer();
    }
    TableFill fill(convert ? ratio : 1.0);
    // Unwritten until the threads fill it: each first touches its own part.
    SampleBuffer out(static_cast<size_t>(outFrames * 2));
    const Job whole{nullptr, 0, static_cast<int64_t>(totalFrames), ratio, &fill.Table(), out.data()};
    std::atomic<bool> failed{false};
    const unsigned threads = HardwareThreads();
    const uint64_t pieces = std::min<uint64_t>(uint64_t(threads) * kPiecesPerThread, outFrames);
    PageToucher toucher(out.data(), outFrames, pieces);
    auto start = [&] {
        std::unique_ptr<StretchConverter> converter;
        try {
            // Opening the file again overlaps with the other threads' table rows.
            std::unique_ptr<StretchReader> reader = open();
            if (convert) {
                fill.Ready();
            }
            if (reader) {
                converter = std::make_unique<StretchConverter>(std::move(reader), whole, channels);
            }
        } catch (...) {
            // no memory for a reader or its window: as if it could not open
        }
        if (!converter) {
            failed = true;
        }
        return [&failed, &toucher, convert, c = std::move(converter)](uint64_t p, uint64_t first, uint64_t end) {
            if (failed) {
                return;  // the caller reads the file whole anyway
            }
            toucher.Wait(p);
            if (!(convert ? c->Convert(first, end) : c->Copy(first, end))) {
                failed = true;
            }
        };
    };
    std::atomic<uint64_t> next{0};
    auto convertPieces = [&] { TakePieces(next, outFrames, pieces, start); };
    const unsigned touchers = std::min(4u, threads / 2);
    toucher.Start(touchers, convertPieces);
    RunOnThreads(threads - 1 - touchers, convertPieces);
    toucher.Join();
    if (failed) {
        return SampleBuffer();
    }
    return out;
}

}  // namespace recorded
