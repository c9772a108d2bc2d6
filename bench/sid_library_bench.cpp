// Plays a stretch of one SID tune with the bare library (no player code) as
// fast as it can and prints the time it took. sid_dither_bench.sh links it
// against two builds of the emulation library and compares the two.
//
//   sid_library_bench TUNE [seconds of music=120]
#include "SidLibraryPlayer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sid_library_bench TUNE [seconds]\n");
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 120;
    if (seconds <= 0) return 2;
    const auto start = std::chrono::steady_clock::now();
    bench::SidLibraryPlayer player;
    if (!player.Open(argv[1])) {
        std::fprintf(stderr, "%s did not open\n", argv[1]);
        return 1;
    }
    if (!player.Play(static_cast<size_t>(seconds) * 48000)) {
        std::fprintf(stderr, "%s stopped before %d s\n", argv[1], seconds);
        return 1;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d s of music in %.3f s (%.1f times real time)\n", seconds, wall, seconds / wall);
    return 0;
}
