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

bool CheckExtended(const uint8_t* data, size_t size, int outputRate) {
    Reader in(data, size);
    uint32_t frames, attributes, drums, clock, rate, loop, extra;
    if (!in.Skip(4) || in.Left() < 8 || std::memcmp(data + 4, "LeOnArD!", 8) != 0 || !in.Skip(8) || !in.U32(frames) ||
        !in.U32(attributes) || !in.U16(drums) || !in.U32(clock) || !in.U16(rate) || !in.U32(loop) || !in.U16(extra) ||
        !in.Skip(extra))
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

bool CheckLayout(const uint8_t* data, size_t size, int outputRate) {
    if (size < 4) return false;
    if (!std::memcmp(data, "YM2!", 4)) return CheckRegisterDump(data, size, true);
    if (!std::memcmp(data, "YM3!", 4) || !std::memcmp(data, "YM3b", 4)) return CheckRegisterDump(data, size, false);
    if (!std::memcmp(data, "YM5!", 4) || !std::memcmp(data, "YM6!", 4)) return CheckExtended(data, size, outputRate);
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
