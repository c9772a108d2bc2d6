/*
 * Touching threads take pieces from their own counter in order, write one float into each page of
 * a piece, then mark it touched and wake the waiters. Wait lets a filler start its piece once that
 * piece is marked, or once every touching thread has finished.
 */
#include "ThreadPieces.h"

namespace thread_pieces {

PageToucher::PageToucher(float* data, uint64_t frames, uint64_t pieceCount)
    : base(data), count(frames), pieces(pieceCount), touched(pieceCount, 0) {}

void PageToucher::Wait(uint64_t p) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return touched[p] || touching == 0; });
}

void PageToucher::Join() {
    for (std::thread& th : pool) {
        th.join();
    }
    pool.clear();
}

void PageToucher::Touch() {
    constexpr uint64_t kPageFloats = 4096 / sizeof(float);
    for (uint64_t p; (p = next.fetch_add(1)) < pieces;) {
        // Only floats of the piece itself: its neighbours may be in use.
        const uint64_t begin = PieceBegin(count, pieces, p) * 2;
        const uint64_t end = PieceBegin(count, pieces, p + 1) * 2;
        if (begin < end) {
            base[begin] = 0.0f;
        }
        // Starts at the first page boundary after begin, since begin itself was just written; with
        // 1024 floats to a page and begin 100, the next write is at 1024.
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

}  // namespace thread_pieces
