// The header checks run before the game-music library sees a file: they must
// survive any input (the library itself is not fuzzed here: its emulated CPUs
// are known to crash on corrupt code).
#include "GameMusicChecks.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    AyLayoutIsSound(file);
    GbsHeaderIsSound(file);
    VgmHeaderIsSound(file);
    return 0;
}
