// Builders of small YM files for tests.
#pragma once

#include "TestData.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace ymtest {

using Regs = std::array<uint8_t, 16>;

// Describes one YM5!/YM6! file for BuildNew; the defaults make a valid interleaved file with no
// drums and no frames.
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
    // -1 writes each drum's real size; any other value is written as the size of every drum, while
    // the drum's real bytes still follow.
    int64_t drumSizeOverride = -1;
};

// Writes the low `bytes` bytes of v, most significant first, so v = 0x01020304 with bytes = 2
// appends 0x03, 0x04; higher bytes are dropped.
inline void PutBe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// The tag, "LeOnArD!" and the big-endian fields that follow.
inline std::vector<uint8_t> StartLeonard(const std::string& tag,
                                         std::initializer_list<std::pair<uint32_t, int>> fields) {
    // The tag is copied without a terminator, so the magic follows it directly.
    std::vector<uint8_t> out(tag.begin(), tag.end());
    const std::string magic = "LeOnArD!";
    out.insert(out.end(), magic.begin(), magic.end());
    for (const auto& [value, bytes] : fields) PutBe(out, value, bytes);
    return out;
}

// Each text ends with one zero byte; an empty text is a lone zero.
inline void PutTexts(std::vector<uint8_t>& out, std::initializer_list<std::string> texts) {
    for (const std::string& t : texts) {
        out.insert(out.end(), t.begin(), t.end());
        out.push_back(0);
    }
}

// YM5!/YM6! file bytes.
inline std::vector<uint8_t> BuildNew(const NewLayout& s) {
    // An override changes only the count in the header; the frames written below always come from
    // s.frames.
    const uint32_t frames = s.frameCountOverride >= 0 ? uint32_t(s.frameCountOverride) : uint32_t(s.frames.size());
    // Header order: frame count, attributes with bit 0 as the interleave flag, a 2-byte drum
    // count, clock, rate, loop frame and a 2-byte zero field. Bit 0 set in s.attributes stays set
    // even when interleaved is false.
    std::vector<uint8_t> out = StartLeonard(s.tag, {{frames, 4},
                                                    {s.attributes | (s.interleaved ? 1u : 0u), 4},
                                                    {uint32_t(s.drums.size()), 2},
                                                    {s.clock, 4},
                                                    {s.rate, 2},
                                                    {s.loop, 4},
                                                    {0, 2}});
    // Each drum is a 4-byte size followed by its bytes, before the three texts.
    for (const auto& d : s.drums) {
        PutBe(out, s.drumSizeOverride >= 0 ? uint32_t(s.drumSizeOverride) : uint32_t(d.size()), 4);
        out.insert(out.end(), d.begin(), d.end());
    }
    PutTexts(out, {s.name, s.author, s.comment});
    // Register-major order: with two frames this writes r0 of frame 0, r0 of frame 1, r1 of frame
    // 0 and so on, 32 bytes in all.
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
    // No header or count follows the tag, so the frame count can only come from the length of the
    // data.
    std::vector<uint8_t> out(tag.begin(), tag.end());
    // Only registers 0 to 13 are stored, so registers 14 and 15 of each frame are dropped.
    for (int r = 0; r < 14; ++r)
        for (const Regs& f : frames) out.push_back(f[r]);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// MIX1: blocks of one sample buffer, each played `repeats` times.
struct MixBlock {
    uint32_t start, length;
    uint16_t repeats, rate;
};
struct MixLayout {
    std::vector<uint8_t> samples;
    std::vector<MixBlock> blocks;
    bool signedSamples = true;
    std::string name = "Mix", author = "Author";
    int64_t sampleBytesOverride = -1;
};

// Header: signed flag, sample byte count and block count, then 12 bytes per block, three texts and
// the raw samples last.
inline std::vector<uint8_t> BuildMix(const MixLayout& s) {
    const uint32_t sampleBytes =
        s.sampleBytesOverride >= 0 ? uint32_t(s.sampleBytesOverride) : uint32_t(s.samples.size());
    std::vector<uint8_t> out =
        StartLeonard("MIX1", {{s.signedSamples ? 1 : 0, 4}, {sampleBytes, 4}, {uint32_t(s.blocks.size()), 4}});
    for (const MixBlock& b : s.blocks) {
        PutBe(out, b.start, 4);
        PutBe(out, b.length, 4);
        PutBe(out, b.repeats, 2);
        PutBe(out, b.rate, 2);
    }
    PutTexts(out, {s.name, s.author, "Comment"});
    out.insert(out.end(), s.samples.begin(), s.samples.end());
    return out;
}

// YMT1/YMT2: one line per voice and frame.
struct TrackerLine {
    uint8_t start = 0xFF;  // sample to start, 0xFF: none
    uint8_t volume = 0;    // bit 6: loop
    uint16_t frequency = 0;
};
struct TrackerSample {
    std::vector<uint8_t> bytes;
    uint16_t loop = 0;  // YMT2 only
};
struct TrackerLayout {
    std::string tag = "YMT2";
    uint16_t voices = 1, rate = 50;
    std::vector<std::vector<TrackerLine>> frames;  // frames[f][voice]
    std::vector<TrackerSample> samples;
    // Sets attributes bit 0 and writes the lines column by column.
    bool fieldByField = false;
    uint32_t frequencyShift = 0;  // YMT2 only
    std::string name = "Tracker", author = "Author";
    int64_t frameCountOverride = -1;
};

inline std::vector<uint8_t> BuildTracker(const TrackerLayout& s) {
    const uint32_t frames = s.frameCountOverride >= 0 ? uint32_t(s.frameCountOverride) : uint32_t(s.frames.size());
    // frequencyShift goes into bit 28 and up; a shift of 2 with fieldByField gives 0x20000001.
    const uint32_t attributes = (s.fieldByField ? 1u : 0u) | (s.frequencyShift << 28);
    std::vector<uint8_t> out = StartLeonard(
        s.tag, {{s.voices, 2}, {s.rate, 2}, {frames, 4}, {0, 4}, {uint32_t(s.samples.size()), 2}, {attributes, 4}});
    PutTexts(out, {s.name, s.author, "Comment"});
    for (const TrackerSample& t : s.samples) {
        PutBe(out, uint32_t(t.bytes.size()), 2);
        // Only the YMT2 tag adds a loop and a zero 2-byte field after each sample size.
        if (s.tag == "YMT2") {
            PutBe(out, t.loop, 2);
            PutBe(out, 0, 2);
        }
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    }
    // Four bytes per voice and frame: start, volume, frequency high byte and low byte.
    std::vector<uint8_t> lines;
    for (const auto& frame : s.frames) {
        for (const TrackerLine& l : frame) {
            for (const uint8_t b : {l.start, l.volume, uint8_t(l.frequency >> 8), uint8_t(l.frequency)})
                lines.push_back(b);
        }
    }
    if (s.fieldByField) {
        // Column by column: all frames' first byte of voice 0, then its second...
        const size_t width = 4 * size_t(s.voices), count = s.frames.size();
        for (size_t c = 0; c < width; ++c)
            for (size_t f = 0; f < count; ++f) out.push_back(lines[f * width + c]);
    } else {
        out.insert(out.end(), lines.begin(), lines.end());
    }
    return out;
}

// A frame that changes nothing audible: all voices off, envelope untouched.
inline Regs SilentFrame() {
    // Registers 7 and 13 are the only nonzero ones; in the AY mixer register 7, set bits 0 to 5
    // turn off the tone and noise of all three channels.
    Regs r{};
    r[7] = 0x3F;
    r[13] = 0xFF;
    return r;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    // Copies the char bytes into unsigned bytes for the builders' type.
    const std::vector<char> bytes = ReadFileBytes(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace ymtest
