// YM file layouts, as the player library reads them:
//
// YM2!/YM3!: the tag, then 14 registers per frame stored register by register
// (all frames of r0, then all of r1, ...); the frame count is what fits. YM3b
// adds a 32-bit loop frame after the registers (read only when looping).
// YM2! songs play drums from the library's own table: bit 7 of r10 starts the
// drum numbered by its low 7 bits. YM5!/YM6!: the tag, "LeOnArD!", a
// big-endian header (frames, attributes, drum count, clock, frame rate, loop
// frame, extra bytes to skip), the digidrums (32-bit size, then the bytes),
// three NUL-terminated texts, then 16 registers per frame.
//
// MIX1 (sample mixing): the tag, "LeOnArD!", attributes (bit 0: samples are
// signed), the sample bytes, the block count, per block its sample start and
// length (32 bits each), repeats and replay rate (16 bits each), three texts,
// then the samples. The blocks play in order, each its number of repeats.
//
// YMT1/YMT2 (tracker): the tag, "LeOnArD!", voices and player rate (16 bits),
// frames and loop frame (32 bits), sample count (16 bits), attributes (32
// bits; bit 0: lines stored field by field; in YMT2 the top 4 bits shift every
// voice's frequency up), three texts, the samples (16-bit size; YMT2 adds a
// 16-bit loop length and 16-bit flags; then the bytes), then per frame one
// 4-byte line per voice: sample to start (0xFF: none), volume (bit 6: loop),
// frequency high and low byte.
//
// A packed file is one LHA member: header size (byte 0), "-lh5-" at byte 2,
// packed and unpacked sizes (little-endian, bytes 7 and 11), the level (byte
// 20), the name length (byte 21), the name, the CRC-16 of the unpacked data;
// the packed data starts header size + 2 bytes in.
#include "YmFileCheck.h"

#include <lhasa.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Drums the library carries for YM2! songs.
constexpr uint32_t kBuiltInDrums = 40;

uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }
uint32_t Le16(const uint8_t* p) { return (uint32_t(p[1]) << 8) | p[0]; }
uint32_t Le32(const uint8_t* p) { return (Le16(p + 2) << 16) | Le16(p); }

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Left() const { return size_ - pos_; }
    bool Skip(size_t n) {
        if (n > Left()) return false;
        pos_ += n;
        return true;
    }
    bool U16(uint32_t& v) {
        if (Left() < 2) return false;
        v = Be16(data_ + pos_);
        pos_ += 2;
        return true;
    }
    bool U32(uint32_t& v) {
        if (Left() < 4) return false;
        v = Be32(data_ + pos_);
        pos_ += 4;
        return true;
    }
    bool Text() {
        const void* end = std::memchr(data_ + pos_, 0, Left());
        return end && Skip(static_cast<const uint8_t*>(end) - (data_ + pos_) + 1);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

bool CheckRegisterDump(const uint8_t* data, size_t size, bool builtInDrums) {
    const size_t frames = (size - 4) / 14;
    if (frames == 0) return false;
    if (builtInDrums) {
        const uint8_t* r10 = data + 4 + 10 * frames;
        for (size_t f = 0; f < frames; ++f) {
            if ((r10[f] & 0x80) && (r10[f] & 0x7F) >= kBuiltInDrums) return false;
        }
    }
    return true;
}

// The tag and "LeOnArD!" that start the YM5!, YM6!, MIX1 and YMT layouts.
bool SkipMagic(Reader& in, const uint8_t* data) {
    return in.Skip(4) && in.Left() >= 8 && std::memcmp(data + 4, "LeOnArD!", 8) == 0 && in.Skip(8);
}

bool CheckExtended(const uint8_t* data, size_t size, int outputRate) {
    Reader in(data, size);
    uint32_t frames, attributes, drums, clock, rate, loop, extra;
    if (!SkipMagic(in, data) || !in.U32(frames) || !in.U32(attributes) || !in.U16(drums) || !in.U32(clock) ||
        !in.U16(rate) || !in.U32(loop) || !in.U16(extra) || !in.Skip(extra))
        return false;
    // A frame lasts output rate / frame rate samples; 0 of them never ends.
    if (rate == 0 || rate > static_cast<uint32_t>(outputRate)) return false;
    for (uint32_t i = 0; i < drums; ++i) {
        uint32_t bytes;
        if (!in.U32(bytes) || !in.Skip(bytes)) return false;
    }
    if (!in.Text() || !in.Text() || !in.Text()) return false;
    return frames > 0 && in.Left() / 16 >= frames;
}

// The library plays a block by stepping a 20.12 fixed-point position through
// it by (replay rate << 12) / output rate per sample; it keeps the song's
// times in 32-bit milliseconds and numbers the blocks of its seek table in
// 16 bits.
bool CheckMix(const uint8_t* data, size_t size, int outputRate) {
    Reader in(data, size);
    uint32_t attributes, sampleBytes, blockCount;
    if (!SkipMagic(in, data) || !in.U32(attributes) || !in.U32(sampleBytes) || !in.U32(blockCount)) return false;
    if (blockCount == 0 || blockCount > 0x10000) return false;
    uint64_t keys = 0, totalMs = 0;
    for (uint32_t i = 0; i < blockCount; ++i) {
        uint32_t start, length, repeats, rate;
        if (!in.U32(start) || !in.U32(length) || !in.U16(repeats) || !in.U16(rate)) return false;
        if (length == 0 || uint64_t(start) + length > sampleBytes) return false;
        // A step of 0 never leaves the block.
        if ((uint64_t(rate) << 12) / uint32_t(outputRate) == 0) return false;
        // A seek into the block multiplies the milliseconds into it by its
        // length (this also keeps length << 12 inside 32 bits).
        const uint64_t ms = uint64_t(length) * 1000 / rate;
        if (ms * length > UINT32_MAX) return false;
        // The library plays a block at most 32 times; a block of 0 repeats
        // plays once but has no place in the seek table.
        keys += std::min<uint32_t>(repeats, 32);
        totalMs += ms * std::min<uint32_t>(repeats, 32);
    }
    if (!in.Text() || !in.Text() || !in.Text()) return false;
    return keys > 0 && totalMs <= UINT32_MAX && in.Left() >= sampleBytes;
}

// The library has eight voices. A frame lasts output rate / player rate
// samples. A voice steps through its sample by (frequency << 16 << shift) /
// output rate per output sample, a double converted to 32 bits, and a looping
// voice that passes the sample's end steps back by the loop length once.
bool CheckTracker(const uint8_t* data, size_t size, int outputRate, bool ymt2) {
    Reader in(data, size);
    uint32_t voices, rate, frames, loopFrame, sampleCount, attributes;
    if (!SkipMagic(in, data) || !in.U16(voices) || !in.U16(rate) || !in.U32(frames) || !in.U32(loopFrame) ||
        !in.U16(sampleCount) || !in.U32(attributes) || !in.Text() || !in.Text() || !in.Text())
        return false;
    if (voices == 0 || voices > 8 || rate == 0 || rate > uint32_t(outputRate)) return false;
    // The song's length in milliseconds is frames * 1000 in 32 bits.
    if (frames == 0 || frames > UINT32_MAX / 1000) return false;
    struct Sample {
        uint32_t size, loop;
    };
    std::vector<Sample> samples(sampleCount);
    for (Sample& s : samples) {
        uint32_t flags;
        if (!in.U16(s.size)) return false;
        s.loop = s.size;
        if (ymt2 && (!in.U16(s.loop) || !in.U16(flags))) return false;
        s.loop = std::min(s.loop, s.size);
        if (!in.Skip(s.size)) return false;
    }
    const size_t lineBytes = 4 * size_t(voices);
    if (in.Left() / lineBytes < frames) return false;
    const uint8_t* lines = data + (size - in.Left());
    const bool fieldByField = attributes & 1;
    const auto field = [&](uint32_t frame, uint32_t voice, int f) {
        const size_t column = voice * 4 + f;
        return fieldByField ? lines[column * frames + frame] : lines[frame * lineBytes + column];
    };
    const uint32_t shift = ymt2 ? attributes >> 28 : 0;

    // A voice keeps its sample until the next one starts, through a seek too:
    // a line that starts none may loop any sample started on its voice.
    uint32_t shortestLoop[8];
    std::fill(std::begin(shortestLoop), std::end(shortestLoop), UINT32_MAX);
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t v = 0; v < voices; ++v) {
            const uint32_t start = field(f, v, 0);
            if ((field(f, v, 2) | field(f, v, 3)) == 0 || start == 0xFF) continue;
            if (start >= sampleCount || samples[start].size == 0) return false;
            shortestLoop[v] = std::min(shortestLoop[v], samples[start].loop);
        }
    }
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t v = 0; v < voices; ++v) {
            const uint32_t frequency = (uint32_t(field(f, v, 2)) << 8) | field(f, v, 3);
            if (frequency == 0) continue;
            const uint64_t step = (uint64_t(frequency) << (16 + shift)) / uint32_t(outputRate);
            if (step > UINT32_MAX) return false;
            const uint32_t start = field(f, v, 0);
            const uint32_t loop = start == 0xFF ? shortestLoop[v] : samples[start].loop;
            if ((field(f, v, 1) & 0x40) && loop != UINT32_MAX && step > (uint64_t(loop) << 16)) return false;
        }
    }
    return true;
}

bool CheckLayout(const uint8_t* data, size_t size, int outputRate) {
    if (size < 4) return false;
    if (!std::memcmp(data, "YM2!", 4)) return CheckRegisterDump(data, size, true);
    if (!std::memcmp(data, "YM3!", 4) || !std::memcmp(data, "YM3b", 4)) return CheckRegisterDump(data, size, false);
    if (!std::memcmp(data, "YM5!", 4) || !std::memcmp(data, "YM6!", 4)) return CheckExtended(data, size, outputRate);
    if (!std::memcmp(data, "MIX1", 4)) return CheckMix(data, size, outputRate);
    if (!std::memcmp(data, "YMT1", 4) || !std::memcmp(data, "YMT2", 4))
        return CheckTracker(data, size, outputRate, data[3] == '2');
    return false;
}

// The library unpacks whatever starts like an -lh5- header.
bool LooksPacked(const uint8_t* data, size_t size) {
    return size >= 7 && data[0] != 0 && std::memcmp(data + 2, "-lh5-", 5) == 0;
}

struct PackedStream {
    const uint8_t* data;
    size_t left;
};

size_t ReadPacked(void* buf, size_t len, void* user) {
    auto* s = static_cast<PackedStream*>(user);
    const size_t n = std::min(len, s->left);
    std::memcpy(buf, s->data, n);
    s->data += n;
    s->left -= n;
    return n;
}

// Unpacks the data the library would unpack, with a decoder that checks what
// it reads, and compares the result with the header's CRC.
bool Unpack(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    constexpr size_t kBaseHeader = 22;
    if (size < kBaseHeader || data[20] != 0) return false;
    const size_t headerSize = data[0];
    const size_t nameLength = data[21];
    const size_t dataStart = headerSize + 2;
    if (headerSize < kBaseHeader + nameLength || dataStart > size) return false;
    const uint32_t crc = Le16(data + kBaseHeader + nameLength);
    const uint32_t original = Le32(data + 11);
    if (original == 0 || original > kMaxYmFileBytes) return false;
    // The library stops at the end of the file when the header claims more.
    PackedStream stream{data + dataStart, std::min<size_t>(Le32(data + 7), size - dataStart)};

    static char kMethod[] = "-lh5-";
    LHADecoderType* type = lha_decoder_for_name(kMethod);
    LHADecoder* decoder = type ? lha_decoder_new(type, ReadPacked, &stream, original) : nullptr;
    if (!decoder) return false;
    out.resize(original);
    size_t got = 0;
    while (got < out.size()) {
        const size_t n = lha_decoder_read(decoder, out.data() + got, out.size() - got);
        if (n == 0) break;
        got += n;
    }
    const bool ok = got == out.size() && lha_decoder_get_crc(decoder) == crc;
    lha_decoder_free(decoder);
    return ok;
}

}  // namespace

bool CheckYmFile(const uint8_t* data, size_t size, int outputRate) {
    if (!data || size > kMaxYmFileBytes) return false;
    if (!LooksPacked(data, size)) return CheckLayout(data, size, outputRate);
    std::vector<uint8_t> unpacked;
    return Unpack(data, size, unpacked) && CheckLayout(unpacked.data(), unpacked.size(), outputRate);
}
