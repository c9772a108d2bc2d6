// Hand-made Atari tunes for tests: SAP files (a header, then 6502 code
// assembled from a few helpers) and native modules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sapfix {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// 6502 snippets.
inline Bytes Poke(uint16_t addr, uint8_t value) {  // LDA #value : STA addr
    return {0xA9, value, 0x8D, static_cast<uint8_t>(addr), static_cast<uint8_t>(addr >> 8)};
}
inline Bytes Jmp(uint16_t addr) { return {0x4C, static_cast<uint8_t>(addr), static_cast<uint8_t>(addr >> 8)}; }
inline Bytes Rts() { return {0x60}; }

// POKEY set-up for one steady tone: AUDCTL, polynomials released, then the
// given register writes (offsets from $D200).
inline Bytes ToneInit(uint8_t audctl, const std::vector<std::pair<int, uint8_t>>& regs) {
    Bytes code = Poke(0xD208, audctl);
    Append(code, Poke(0xD20F, 3));
    for (const auto& r : regs) Append(code, Poke(static_cast<uint16_t>(0xD200 + r.first), r.second));
    return code;
}

struct Block {
    uint16_t start;
    Bytes data;
};

// "SAP" + the header lines (each given without its CR LF) + $FFFF + blocks.
inline Bytes MakeSap(const std::vector<std::string>& lines, const std::vector<Block>& blocks) {
    std::string header = "SAP\r\n";
    for (const std::string& l : lines) header += l + "\r\n";
    Bytes file(header.begin(), header.end());
    file.push_back(0xFF);
    file.push_back(0xFF);
    for (const Block& b : blocks) {
        const uint16_t end = static_cast<uint16_t>(b.start + b.data.size() - 1);
        file.push_back(static_cast<uint8_t>(b.start));
        file.push_back(static_cast<uint8_t>(b.start >> 8));
        file.push_back(static_cast<uint8_t>(end));
        file.push_back(static_cast<uint8_t>(end >> 8));
        Append(file, b.data);
    }
    return file;
}

// A type B tune: INIT at $2000 runs `init` then returns, PLAYER at $2100
// runs `player` then returns.
inline Bytes MakeTypeB(const Bytes& init, const Bytes& player = {}, const std::vector<std::string>& extraLines = {}) {
    std::vector<std::string> lines = {"AUTHOR \"Test\"", "NAME \"Tone\"", "TYPE B", "INIT 2000", "PLAYER 2100"};
    lines.insert(lines.end(), extraLines.begin(), extraLines.end());
    Bytes i = init;
    Append(i, Rts());
    Bytes p = player;
    Append(p, Rts());
    return MakeSap(lines, {{0x2000, i}, {0x2100, p}});
}

// A native Atari module: $FFFF, the first and last address of its one block
// (loaded at `music`), then the block.
inline Bytes MakeModule(uint16_t music, const Bytes& block) {
    const uint16_t last = static_cast<uint16_t>(music + block.size() - 1);
    Bytes file(6 + block.size());
    const uint8_t header[6] = {0xFF,
                               0xFF,
                               static_cast<uint8_t>(music),
                               static_cast<uint8_t>(music >> 8),
                               static_cast<uint8_t>(last),
                               static_cast<uint8_t>(last >> 8)};
    std::copy(header, header + 6, file.begin());
    std::copy(block.begin(), block.end(), file.begin() + 6);
    return file;
}

// Writes bytes at a file offset of a module.
inline void PutAt(Bytes& module, size_t fileOffset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), module.begin() + fileOffset);
}

// A CMC-family module (CMC, CM3, CMR, DMC; `stereo` for CMS) whose song table
// holds `song` (commands p1, p2, p3 per position), then the end command.
struct CmcPosition {
    uint8_t p1, p2, p3;
};
inline Bytes MakeCmc(const std::vector<CmcPosition>& song, bool stereo = false) {
    Bytes m = MakeModule(0x3000, Bytes(stereo ? 1024 : 768, 0));
    for (size_t pos = 0; pos < 85; ++pos) {
        const CmcPosition c = pos < song.size() ? song[pos] : CmcPosition{0x8F, 0, 0};
        PutAt(m, 518 + pos, {c.p1});
        PutAt(m, 603 + pos, {c.p2});
        PutAt(m, 688 + pos, {c.p3});
    }
    return m;
}

}  // namespace sapfix
