#include "RecordedAudio.h"

#include "Resampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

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

SampleBuffer ReadWholeStream(const std::function<uint64_t(uint64_t, float*)>& read, uint32_t channels,
                             uint64_t declaredFrames, uint64_t fileSize)
{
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

SampleBuffer ToOutputFormat(SampleBuffer&& decoded, int channels, int sampleRate)
{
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

namespace {

constexpr uint64_t kStretchChunkFrames = 8192;

// One thread's part of DecodeInStretches: its own reader, and the buffers
// it reads through, kept from one stretch to the next.
class StretchConverter {
public:
    StretchConverter(std::unique_ptr<StretchReader> r, const resampler_detail::Job& w, int ch)
        : reader(std::move(r)), whole(w), channels(ch)
    {
        const int h = whole.table->halfWidth;
        // A frame that cannot be converted yet keeps at most 2h+2 frames.
        capacity = kStretchChunkFrames + (whole.table->taps > 0 ? 2 * static_cast<uint64_t>(h) + 3 : 0);
        window.resize(static_cast<size_t>(capacity * 2));
        if (channels != 2) {
            scratch.resize(static_cast<size_t>(kStretchChunkFrames * channels));
        }
    }

    // Output frames [first, end) of a file already at the output rate.
    bool Copy(uint64_t first, uint64_t end)
    {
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
    bool Convert(uint64_t first, uint64_t end)
    {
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
            const uint64_t n = std::min({kStretchChunkFrames, capacity - static_cast<uint64_t>(kept),
                                         static_cast<uint64_t>(hi - windowEnd)});
            if (!ReadStereo(n, window.data() + 2 * kept)) {
                return false;
            }
            windowEnd += static_cast<int64_t>(n);
        }
    }

private:
    // Reads `frames` frames (at most one chunk) to `out` as stereo.
    bool ReadStereo(uint64_t frames, float* out)
    {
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

// Writes a float into every page of the result ahead of the converters, piece
// by piece in the order they take them, on a few threads of its own that
// join the converters when done. The first write to a fresh page costs a
// fault, and faults taken on every core at once contend with one another;
// taken ahead on a few threads they cost less and overlap the decoding.
class PageToucher {
public:
    PageToucher(float* data, uint64_t frames, uint64_t pieceCount)
        : base(data), count(frames), pieces(pieceCount), touched(pieceCount, 0)
    {
    }

    ~PageToucher() { Join(); }

    // Starts up to `threads` touching threads, each running then() when no
    // piece is left to touch.
    template <typename Then>
    void Start(unsigned threads, Then then)
    {
        std::lock_guard<std::mutex> lock(mutex);
        try {
            for (unsigned t = 0; t < threads; ++t) {
                pool.emplace_back([this, then]() mutable {
                    Touch();
                    then();
                });
                ++touching;
            }
        } catch (...) {
            // fewer threads, or none: Wait lets every piece through then
        }
    }

    // Blocks until piece p is touched, or no thread is left to touch it.
    void Wait(uint64_t p)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return touched[p] || touching == 0; });
    }

    void Join()
    {
        for (std::thread& th : pool) {
            th.join();
        }
        pool.clear();
    }

private:
    void Touch()
    {
        constexpr uint64_t kPageFloats = 4096 / sizeof(float);
        for (uint64_t p; (p = next.fetch_add(1)) < pieces;) {
            // Only floats of the piece itself: its neighbours may be in use.
            const uint64_t begin = resampler_detail::PieceBegin(count, pieces, p) * 2;
            const uint64_t end = resampler_detail::PieceBegin(count, pieces, p + 1) * 2;
            if (begin < end) {
                base[begin] = 0.0f;
            }
            for (uint64_t i = (begin / kPageFloats + 1) * kPageFloats; i < end; i += kPageFloats) {
                base[i] = 0.0f;
            }
            std::lock_guard<std::mutex> lock(mutex);
            touched[p] = 1;
            changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex);
        --touching;
        changed.notify_all();
    }

    float* base;
    uint64_t count;
    uint64_t pieces;
    std::vector<char> touched;
    std::atomic<uint64_t> next{0};
    unsigned touching = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread> pool;
};

} // namespace

SampleBuffer DecodeInStretches(const StretchReaderFactory& open, int channels, int sampleRate, uint64_t totalFrames)
{
    using namespace resampler_detail;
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
                return; // the caller reads the file whole anyway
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

bool DecodeToOutput(const StretchReaderFactory& openStretch, const std::function<uint64_t(uint64_t, float*)>& read,
                    int channels, int sampleRate, uint64_t declaredFrames, uint64_t fileSize, SampleBuffer& out)
{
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

size_t RenderFrames(const SampleBuffer& samples, uint64_t& posFrames, float* out, size_t frames)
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

bool SeekFrames(const SampleBuffer& samples, uint64_t& posFrames, double seconds)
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
