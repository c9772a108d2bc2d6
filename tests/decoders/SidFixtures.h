// A small SID tune assembled for tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sidtest {

// A PSID v2 tune at $1000. Init starts a 440 Hz tone on voice 1; when
// gateOffFrame is not 0 the play routine ends the note after that many calls,
// leaving silence; when haltFrame is not 0 the emulated processor meets an
// instruction that halts it after that many calls. With `filtered` the voice is a sawtooth through the
// low-pass filter, whose response differs most between the two chip models.
struct ToneTune {
    int songs = 1;
    int startSong = 1;
    uint16_t flags = 0x0014;  // PAL, 6581
    std::string author = "Someone";
    int gateOffFrame = 0;
    int haltFrame = 0;
    bool filtered = false;
    int chipModelBits = -1;  // overrides the model bits 4-5 of flags
};

inline std::vector<uint8_t> BuildPsid(const ToneTune& t) {
    std::vector<uint8_t> v(0x7C, 0);
    std::memcpy(&v[0], "PSID", 4);
    auto be16 = [&](size_t at, unsigned x) {
        v[at] = static_cast<uint8_t>(x >> 8);
        v[at + 1] = static_cast<uint8_t>(x & 0xFF);
    };
    uint16_t flags = t.flags;
    if (t.chipModelBits >= 0) flags = static_cast<uint16_t>((flags & ~0x30) | (t.chipModelBits << 4));
    be16(0x04, 2);
    be16(0x06, 0x7C);
    be16(0x08, 0x1000);
    be16(0x0A, 0x1000);
    be16(0x0E, static_cast<unsigned>(t.songs));
    be16(0x10, static_cast<unsigned>(t.startSong));
    std::memcpy(&v[0x16], "Tone", 4);
    std::memcpy(&v[0x36], t.author.data(), std::min<size_t>(t.author.size(), 31));
    be16(0x76, flags);

    std::vector<uint8_t> code;
    auto sta = [&](uint8_t value, uint8_t reg) {
        const uint8_t ops[] = {0xA9, value, 0x8D, reg, 0xD4};  // LDA #value; STA $D4reg
        code.insert(code.end(), ops, ops + sizeof ops);
    };
    sta(0x45, 0x00);
    sta(0x1D, 0x01);
    sta(0x00, 0x05);
    sta(0xF0, 0x06);
    if (t.filtered) {
        sta(0x00, 0x15);
        sta(0x04, 0x16);
        sta(0xF1, 0x17);
        sta(0x1F, 0x18);
        sta(0x21, 0x04);
    } else {
        sta(0x0F, 0x18);
        sta(0x11, 0x04);
    }
    const uint8_t clearCounter[] = {0xA9, 0x00, 0x85, 0xFB, 0x85, 0xFC, 0x60};  // LDA #0; STA $FB; STA $FC; RTS
    code.insert(code.end(), clearCounter, clearCounter + sizeof clearCounter);
    const unsigned play = 0x1000 + static_cast<unsigned>(code.size());
    if (t.gateOffFrame > 0) {
        const uint8_t ops[] = {0xE6, 0xFB,
                               0xA5, 0xFB,                                  // INC $FB; LDA $FB
                               0xC9, static_cast<uint8_t>(t.gateOffFrame),  // CMP #n
                               0xD0, 0x05,                                  // BNE +5
                               0xA9, 0x10,
                               0x8D, 0x04,
                               0xD4};  // gate off
        code.insert(code.end(), ops, ops + sizeof ops);
    }
    if (t.haltFrame > 0) {
        const uint8_t ops[] = {0xE6, 0xFC,
                               0xA5, 0xFC,                               // INC $FC; LDA $FC
                               0xC9, static_cast<uint8_t>(t.haltFrame),  // CMP #n
                               0xD0, 0x01,                               // BNE +1
                               0x02};                                    // JAM
        code.insert(code.end(), ops, ops + sizeof ops);
    }
    code.push_back(0x60);
    be16(0x0C, play);
    v.insert(v.end(), code.begin(), code.end());
    return v;
}

}  // namespace sidtest
