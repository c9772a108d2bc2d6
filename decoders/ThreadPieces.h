// Sharing one long job among threads: the job is a count of items cut into
// pieces, and each thread takes the next piece that is free until none are
// left, so a thread that starts late or runs slowly simply takes fewer. The
// resampler converts a buffer this way and the stretch decoding a file; the
// page toucher runs ahead of them, piece by piece, on threads of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace thread_pieces {

// Pieces per thread: enough that the last pieces even out the threads'
// finishing times, few enough that each stays long.
constexpr unsigned kPiecesPerThread = 4;

inline unsigned HardwareThreads() { return std::max(1u, std::min(std::thread::hardware_concurrency(), 16u)); }

// Piece p of [0, count) cut into `pieces`: [PieceBegin(p), PieceBegin(p + 1)).
inline uint64_t PieceBegin(uint64_t count, uint64_t pieces, uint64_t p) { return count * p / pieces; }

// Runs fn() on the calling thread and on `extra` more threads, and returns
// when all are done. Threads that cannot be created are done without.
template <typename Fn>
void RunOnThreads(unsigned extra, Fn fn) {
    std::vector<std::thread> pool;
    try {
        pool.reserve(extra);
        for (unsigned t = 0; t < extra; ++t) {
            pool.emplace_back(fn);
        }
    } catch (...) {
        // fewer threads: the ones there are take all the work
    }
    fn();
    for (std::thread& th : pool) {
        th.join();
    }
}

// One sharing thread's loop: start() once, which gives its worker, then
// worker(p, begin, end) for each piece p it takes from `next`, in order, until
// none are left.
template <typename Start>
void TakePieces(std::atomic<uint64_t>& next, uint64_t count, uint64_t pieces, Start& start) {
    auto worker = start();
    for (uint64_t p; (p = next.fetch_add(1)) < pieces;) {
        worker(p, PieceBegin(count, pieces, p), PieceBegin(count, pieces, p + 1));
    }
}

// Shares [0, count) in `pieces` pieces among up to `threads` threads (see
// TakePieces). Neither start nor the workers may throw.
template <typename Start>
void SharePieces(uint64_t count, unsigned threads, uint64_t pieces, Start start) {
    pieces = std::max<uint64_t>(1, std::min(pieces, count));
    threads = static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>(threads, pieces)));
    std::atomic<uint64_t> next{0};
    RunOnThreads(threads - 1, [&] { TakePieces(next, count, pieces, start); });
}

// Writes a float into every page of a fresh stereo buffer of `frames` frames
// ahead of the threads that fill it, piece by piece in the order they take
// them, on a few threads of its own that join the fillers when done. The
// first write to a fresh page costs a fault, and faults taken on every core
// at once contend with one another; taken ahead on a few threads they cost
// less and overlap the filling.
class PageToucher {
public:
    PageToucher(float* data, uint64_t frames, uint64_t pieceCount);
    ~PageToucher() { Join(); }

    // Starts up to `threads` touching threads, each running then() when no
    // piece is left to touch.
    template <typename Then>
    void Start(unsigned threads, Then then) {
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
    void Wait(uint64_t p);

    void Join();

private:
    void Touch();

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

}  // namespace thread_pieces
