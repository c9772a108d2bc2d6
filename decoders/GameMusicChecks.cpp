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
// relative to the offset's own position. Every structure the player walks,
// and each memory block's data, must start inside the file (the library
// itself shortens a block that runs past the end).
bool AyLayoutIsSound(const std::vector<uint8_t>& f) {
    const size_t size = f.size();
    if (size < 20) return true;  // too short for the library to accept
    auto target = [&](size_t at, size_t need, size_t& out) {
        if (at + 2 > size) return false;
        const int16_t rel = static_cast<int16_t>((f[at] << 8) | f[at + 1]);
        const int64_t pos = static_cast<int64_t>(at) + rel;
        if (pos < 0 || static_cast<size_t>(pos) + need > size) return false;
        out = static_cast<size_t>(pos);
        return true;
    };
    const size_t songs = f[16] + 1u;
    size_t table = 0;
    if (!target(18, songs * 4, table)) return false;
    for (size_t i = 0; i < songs; ++i) {
        size_t data = 0, points = 0, blocks = 0;
        if (!target(table + i * 4 + 2, 14, data)) return false;
        if (!target(data + 10, 6, points)) return false;
        if (!target(data + 12, 2, blocks)) return false;
        for (size_t at = blocks; ((f[at] << 8) | f[at + 1]) != 0; at += 6) {
            size_t block = 0;
            if (at + 6 + 2 > size) return false;  // entry and the next address
            if (!target(at + 4, 1, block)) return false;
        }
    }
    return true;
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

// VGM: chip clocks far outside real hardware make the library's resampler
// overrun its buffer or spin. Zero means the chip is absent.
bool VgmHeaderIsSound(const std::vector<uint8_t>& f) {
    if (f.size() < 0x40) return true;
    const uint32_t version = Le32(f, 0x08);
    const uint32_t sn76489 = Le32(f, 0x0C), ym2413 = Le32(f, 0x10);
    const uint32_t ym2612 = version >= 0x110 ? Le32(f, 0x2C) : 0;
    const uint32_t ym2151 = version >= 0x110 ? Le32(f, 0x30) : 0;
    auto sane = [](uint32_t clock, uint32_t most) { return clock == 0 || (clock >= 100000 && clock <= most); };
    return sane(sn76489, 8000000) && sane(ym2413, 10000000) && sane(ym2612, 10000000) &&
           sane(ym2151, 10000000);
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
