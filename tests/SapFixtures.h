// Hand-made SAP tunes for tests: a header, then 6502 code assembled from a
// few helpers, and sound measurements (pitch, level) on rendered PCM.
#pragma once

#include <cmath>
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
inline Bytes MakeTypeB(const Bytes& init, const Bytes& player = {},
                       const std::vector<std::string>& extraLines = {}) {
    std::vector<std::string> lines = {"AUTHOR \"Test\"", "NAME \"Tone\"", "TYPE B", "INIT 2000",
                                      "PLAYER 2100"};
    lines.insert(lines.end(), extraLines.begin(), extraLines.end());
    Bytes i = init;
    Append(i, Rts());
    Bytes p = player;
    Append(p, Rts());
    return MakeSap(lines, {{0x2000, i}, {0x2100, p}});
}

// A type R tune: `frames` copies of one register frame (9 or 18 bytes).
inline Bytes MakeTypeR(const Bytes& frame, int frames, const std::vector<std::string>& extraLines = {}) {
    std::string header = "SAP\r\nNAME \"Regs\"\r\nTYPE R\r\n";
    for (const std::string& l : extraLines) header += l + "\r\n";
    Bytes file(header.begin(), header.end());
    for (int i = 0; i < frames; ++i) Append(file, frame);
    return file;
}

// Frequency of a tone from its rising zero crossings, interpolated.
inline double MeasurePitch(const std::vector<double>& s, double rate) {
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double t = (i - 1) + (-s[i - 1]) / (s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2) return 0;
    return (count - 1) * rate / (last - first);
}

inline double Rms(const std::vector<double>& s) {
    double sum = 0;
    for (double v : s) sum += v * v;
    return s.empty() ? 0 : std::sqrt(sum / s.size());
}

}  // namespace sapfix
