// Builders of small YM files for tests.
#pragma once

#include "TestData.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ymtest {

using Regs = std::array<uint8_t, 16>;

struct NewLayout {
    std::string tag = "YM6!";
    std::vector<Regs> frames;
    bool interleaved = true;
    uint32_t attributes = 0;  // added to the interleave bit
    std::vector<std::vector<uint8_t>> drums;
    uint32_t clock = 2000000;
    uint16_t rate = 50;
    uint32_t loop = 0;
    std::string name = "Song", author = "Author", comment = "Comment";
    // Lies told by hostile headers.
    int64_t frameCountOverride = -1;
    int64_t drumSizeOverride = -1;
};

inline void PutBe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// YM5!/YM6! file bytes.
inline std::vector<uint8_t> BuildNew(const NewLayout& s) {
    std::vector<uint8_t> out(s.tag.begin(), s.tag.end());
    const std::string magic = "LeOnArD!";
    out.insert(out.end(), magic.begin(), magic.end());
    const uint32_t frames = s.frameCountOverride >= 0 ? uint32_t(s.frameCountOverride) : uint32_t(s.frames.size());
    PutBe(out, frames, 4);
    PutBe(out, s.attributes | (s.interleaved ? 1u : 0u), 4);
    PutBe(out, uint32_t(s.drums.size()), 2);
    PutBe(out, s.clock, 4);
    PutBe(out, s.rate, 2);
    PutBe(out, s.loop, 4);
    PutBe(out, 0, 2);
    for (const auto& d : s.drums) {
        PutBe(out, s.drumSizeOverride >= 0 ? uint32_t(s.drumSizeOverride) : uint32_t(d.size()), 4);
        out.insert(out.end(), d.begin(), d.end());
    }
    for (const std::string* t : {&s.name, &s.author, &s.comment}) {
        out.insert(out.end(), t->begin(), t->end());
        out.push_back(0);
    }
    if (s.interleaved) {
        for (int r = 0; r < 16; ++r)
            for (const Regs& f : s.frames) out.push_back(f[r]);
    } else {
        for (const Regs& f : s.frames) out.insert(out.end(), f.begin(), f.end());
    }
    const std::string end = "End!";
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// YM2!/YM3!/YM3b file bytes: 14 registers, stored register by register.
inline std::vector<uint8_t> BuildOld(const std::string& tag, const std::vector<Regs>& frames,
                                     const std::vector<uint8_t>& trailer = {}) {
    std::vector<uint8_t> out(tag.begin(), tag.end());
    for (int r = 0; r < 14; ++r)
        for (const Regs& f : frames) out.push_back(f[r]);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// A frame that changes nothing audible: all voices off, envelope untouched.
inline Regs SilentFrame() {
    Regs r{};
    r[7] = 0x3F;
    r[13] = 0xFF;
    return r;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::vector<char> bytes = ReadFileBytes(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace ymtest
