// Header checks for the game-music decoder: see GameMusicChecks.h. Written from
// the formats' public descriptions.
#include "GameMusicChecks.h"

#include <cstddef>

namespace {

uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

}  // namespace

// AY (ZXAYEMUL): structures are reached through signed big-endian offsets
// relative to the offset's own position. The library checks each offset
// itself and refuses the file when one points outside it, with two gaps:
// a song table longer than the whole file passes its check, and the offset
// of a memory block's data is used even when it is absent. The walk below
// follows the library's and stops where the library refuses or stops.
bool AyLayoutIsSound(const std::vector<uint8_t>& f) {
    const int64_t size = static_cast<int64_t>(f.size());
    if (size < 20) return true;  // too short for the library to accept
    // Where the offset at `at` points, when the library accepts it (non-zero,
    // with `need` bytes there); -1 otherwise.
    auto target = [&](int64_t at, int64_t need) -> int64_t {
        const int64_t pos = at + static_cast<int16_t>((f[at] << 8) | f[at + 1]);
        return (pos == at || pos < 0 || pos > size - need) ? -1 : pos;
    };
    const int64_t songs = f[16] + 1;
    if (songs * 4 > size) return false;
    const int64_t table = target(18, songs * 4);
    if (table < 0) return true;
    for (int64_t i = 0; i < songs; ++i) {
        const int64_t data = target(table + i * 4 + 2, 14);
        if (data < 0) continue;
        int64_t blocks = target(data + 12, 8);
        if (blocks < 0 || ((f[blocks] << 8) | f[blocks + 1]) == 0) continue;
        do {
            if (target(blocks + 4, 0) < 0) return false;
            blocks += 6;
        } while (size - blocks >= 8 && ((f[blocks] << 8) | f[blocks + 1]) != 0);
    }
    return true;
}

// NSF: the library keeps the mixing type of 16 voices, but each expansion
// chip the header names adds its own: the NES's 5 and more than 11 others
// make it read past that table.
bool NsfHeaderIsSound(const std::vector<uint8_t>& f) {
    if (f.size() < 0x80) return true;  // the library refuses short files
    // VRC6, VRC7, FDS, MMC5, Namco 163 and Sunsoft 5B, in the flags' bit order.
    const int chipVoices[] = {3, 6, 1, 3, 8, 3};
    int voices = 5;
    for (int bit = 0; bit < 6; ++bit) {
        if (f[0x7B] & (1 << bit)) voices += chipVoices[bit];
    }
    return voices <= 16;
}

// GBS: the stack and the play routine must lie where the emulated Game Boy
// has memory: not in echo RAM, OAM, the unusable area or the I/O registers
// (0xE000-0xFF7F). A push writes below the stack pointer.
bool GbsHeaderIsSound(const std::vector<uint8_t>& f) {
    if (f.size() < 0x70) return true;  // the library refuses short files
    const uint32_t init = Le16(f, 0x08), play = Le16(f, 0x0A), stack = Le16(f, 0x0C);
    if (init >= 0xE000 || play >= 0xE000) return false;
    if (stack > 0xE000 && stack < 0xFF82) return false;
    return true;
}

// VGM: a PSG clock of a few hertz makes the library spin; an FM clock far
// above the real chip's makes it render ever slower (4 GHz never returns).
// Zero means the chip is absent. The library itself limits the PSG clock
// from above, refuses a YM2413 and ignores the other chips' clocks.
bool VgmHeaderIsSound(const std::vector<uint8_t>& f) {
    if (f.size() < 0x40) return true;
    const uint32_t version = Le32(f, 0x08);
    const uint32_t sn76489 = Le32(f, 0x0C);
    // Before version 1.10 the YM2413 clock also stood for a YM2612.
    const uint32_t ym2612 = (version >= 0x110 ? Le32(f, 0x2C) : Le32(f, 0x10)) & 0x3FFFFFFF;
    return (sn76489 == 0 || sn76489 >= 100000) && ym2612 <= 10000000;
}

bool VgmDeclaresPlayableChip(const std::vector<uint8_t>& f) {
    if (f.size() < 0x40) return true;
    const uint32_t version = Le32(f, 0x08);
    // Bits 30 and 31 of a clock are flags (dual chip, chip variant).
    const uint32_t sn76489 = Le32(f, 0x0C) & 0x3FFFFFFF;
    const uint32_t ym2413 = Le32(f, 0x10) & 0x3FFFFFFF;
    const uint32_t ym2612 = version >= 0x110 ? Le32(f, 0x2C) & 0x3FFFFFFF : 0;
    // Before version 1.10 the YM2413 clock also stood for a YM2612; the
    // library tells the two apart by the commands and refuses a real YM2413.
    return sn76489 != 0 || ym2612 != 0 || (version < 0x110 && ym2413 != 0);
}

// GYM: an optional 428-byte "GYMX" header, then frames of commands, each
// frame closed by a 0. Commands 1 and 2 take two bytes, 3 takes one; the
// library reads one byte after any other command and then goes back to it.
// Every read of the walk must stay inside the file, as the library's will.
bool GymStreamIsSound(const std::vector<uint8_t>& f) {
    const size_t size = f.size();
    if (size < 4) return true;  // the library refuses it
    size_t pos = (f[0] == 'G' && f[1] == 'Y' && f[2] == 'M' && f[3] == 'X') ? 428 : 0;
    bool frameClosed = true;  // the library starts a frame only before the end
    while (pos < size) {
        const uint8_t cmd = f[pos++];
        frameClosed = cmd == 0;
        if (frameClosed) continue;
        const size_t operands = (cmd == 1 || cmd == 2) ? 2 : 1;
        if (pos + operands > size) return false;
        if (cmd <= 3) pos += operands;
    }
    return frameClosed;
}
