// YM file layouts.
//
// YM2!/YM3!: the tag, then 14 registers per frame stored register by
// register (all frames of r0, then all of r1, ...). YM3b adds a 32-bit loop
// frame after the registers. YM5!/YM6!: the tag, "LeOnArD!", a big-endian
// header (frames, attributes, drum count, clock, frame rate, loop frame,
// skipped extra bytes), the digidrums, three NUL-terminated texts, then 16
// registers per frame, interleaved or frame by frame, then "End!" (optional).
// Any of them may be wrapped in an LHA archive.
#include "YmFile.h"

#include "Ym2149.h"

#include <lhasa.h>

#include <cmath>
#include <cstring>

namespace ymplay {
namespace {

// Bits of the YM5!/YM6! attribute word.
constexpr uint32_t kAttrInterleaved = 1;
constexpr uint32_t kAttrDrumSigned = 2;
constexpr uint32_t kAttrDrum4Bit = 4;

// Headers with a clock or frame rate outside these bounds are rejected.
constexpr uint32_t kMinClock = 500000;
constexpr uint32_t kMaxClock = 8000000;
constexpr uint32_t kMaxFrameRate = 1000;

// A big-endian cursor over a byte buffer; each read checks the remaining length first and leaves
// the position unchanged when it fails.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Left() const { return size_ - pos_; }
    size_t Pos() const { return pos_; }
    const uint8_t* Here() const { return data_ + pos_; }

    bool Skip(size_t n) {
        if (n > Left()) return false;
        pos_ += n;
        return true;
    }
    bool U16(uint32_t& v) {
        if (Left() < 2) return false;
        v = (uint32_t(data_[pos_]) << 8) | data_[pos_ + 1];
        pos_ += 2;
        return true;
    }
    bool U32(uint32_t& v) {
        if (Left() < 4) return false;
        v = (uint32_t(data_[pos_]) << 24) | (uint32_t(data_[pos_ + 1]) << 16) |
            (uint32_t(data_[pos_ + 2]) << 8) | data_[pos_ + 3];
        pos_ += 4;
        return true;
    }
    // Reads up to the next NUL and consumes it; fails when no NUL is left in the buffer.
    bool Text(std::string& s) {
        const void* end = std::memchr(data_ + pos_, 0, Left());
        if (!end) return false;
        size_t len = static_cast<const uint8_t*>(end) - (data_ + pos_);
        s.assign(reinterpret_cast<const char*>(data_ + pos_), len);
        pos_ += len + 1;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Spreads register-major data (all frames of r0, then r1, ...) into frames
// of 16 registers; registers beyond `regCount` stay 0.
void Deinterleave(const uint8_t* src, uint32_t frames, int regCount,
                  std::vector<uint8_t>& out) {
    out.assign(size_t(frames) * 16, 0);
    for (int r = 0; r < regCount; ++r) {
        // Register r's column starts r*frames bytes into the source.
        const uint8_t* column = src + size_t(r) * frames;
        for (uint32_t f = 0; f < frames; ++f) out[size_t(f) * 16 + r] = column[f];
    }
}

// ParsePlain has already checked that size is at least 4. Frames are whatever whole groups of 14
// bytes follow the tag, and a remainder is ignored. For example, a 1404-byte YM3! gives a
// 1400-byte body and 100 frames.
bool ParseOldFormat(const uint8_t* data, size_t size, YmFormat format, YmSong& song) {
    size_t body = size - 4;
    if (format == YmFormat::Ym3b) {
        if (body < 4) return false;
        body -= 4;
    }
    uint32_t frames = uint32_t(body / 14);
    if (frames == 0) return false;
    song.format = format;
    song.frameCount = frames;
    // Old layouts carry no header, so the clock, frame rate and loop are fixed.
    song.clockHz = 2000000;
    song.frameRate = 50;
    song.loopFrame = 0;
    Deinterleave(data + 4, frames, 14, song.frames);
    if (format == YmFormat::Ym3b) {
        const uint8_t* p = data + size - 4;
        // With bytes 00 00 00 05, le is 0x05000000, which does not fit, so be = 5 is taken; when
        // neither fits, the loop stays at frame 0.
        uint32_t le = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
        uint32_t be = (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        // Rippers wrote this word in either byte order; take the one that fits.
        if (le < frames) song.loopFrame = le;
        else if (be < frames) song.loopFrame = be;
    }
    return true;
}

// Example: v = 15 gives index 31 and 255; v = 7 gives index 15 and 2^-4 * 255 ≈ 15.9, which rounds
// to 16; v = 0 gives 0.
uint8_t FourBitDrumLevel(uint8_t v) {
    // A 4-bit drum sample is a volume register value: play it through the
    // chip's logarithmic levels, scaled to the 8-bit range.
    double level = YmLevel(Ym2149::FixedLevelIndex(v & 15)) / YmLevel(31);
    return uint8_t(std::lround(level * 255.0));
}

bool ParseNewFormat(const uint8_t* data, size_t size, YmFormat format, YmSong& song) {
    Reader in(data, size);
    // Passes over the 4-byte tag that ParsePlain has already matched.
    in.Skip(4);
    if (in.Left() < 8 || std::memcmp(in.Here(), "LeOnArD!", 8) != 0) return false;
    in.Skip(8);
    uint32_t frames, attributes, drumCount, clock, rate, loop, extra;
    // Fields are read in header order, and the extra bytes are skipped unread; any short read
    // rejects the file.
    if (!in.U32(frames) || !in.U32(attributes) || !in.U16(drumCount) || !in.U32(clock) ||
        !in.U16(rate) || !in.U32(loop) || !in.U16(extra) || !in.Skip(extra))
        return false;
    if (frames == 0 || clock < kMinClock || clock > kMaxClock || rate == 0 ||
        rate > kMaxFrameRate)
        return false;

    song.drums.clear();
    for (uint32_t i = 0; i < drumCount; ++i) {
        uint32_t len;
        // A drum longer than the bytes left rejects the whole file.
        if (!in.U32(len) || len > in.Left()) return false;
        std::vector<uint8_t> drum(in.Here(), in.Here() + len);
        in.Skip(len);
        for (uint8_t& s : drum) {
            // The 4-bit flag wins over the signed flag; signed samples become unsigned by flipping
            // the top bit.
            if (attributes & kAttrDrum4Bit) s = FourBitDrumLevel(s);
            else if (attributes & kAttrDrumSigned) s ^= 0x80;
        }
        song.drums.push_back(std::move(drum));
    }
    if (!in.Text(song.name) || !in.Text(song.author) || !in.Text(song.comment)) return false;
    // The division form cannot overflow, unlike frames * 16.
    if (in.Left() / 16 < frames) return false;

    song.format = format;
    song.frameCount = frames;
    song.clockHz = clock;
    song.frameRate = rate;
    // An out-of-range loop frame falls back to 0.
    song.loopFrame = loop < frames ? loop : 0;
    if (attributes & kAttrInterleaved) {
        Deinterleave(in.Here(), frames, 16, song.frames);
    } else {
        // Frame-by-frame data is copied as is; bytes after the last frame are not checked.
        song.frames.assign(in.Here(), in.Here() + size_t(frames) * 16);
    }
    return true;
}

// Texts and drums are cleared first, so an old-format song never keeps those of an earlier parse.
bool ParsePlain(const uint8_t* data, size_t size, YmSong& song) {
    if (size < 4) return false;
    song.name.clear();
    song.author.clear();
    song.comment.clear();
    song.drums.clear();
    if (!std::memcmp(data, "YM2!", 4)) return ParseOldFormat(data, size, YmFormat::Ym2, song);
    if (!std::memcmp(data, "YM3!", 4)) return ParseOldFormat(data, size, YmFormat::Ym3, song);
    if (!std::memcmp(data, "YM3b", 4)) return ParseOldFormat(data, size, YmFormat::Ym3b, song);
    if (!std::memcmp(data, "YM5!", 4)) return ParseNewFormat(data, size, YmFormat::Ym5, song);
    if (!std::memcmp(data, "YM6!", 4)) return ParseNewFormat(data, size, YmFormat::Ym6, song);
    return false;
}

// Lets lhasa read its input from a memory buffer; pos only grows and never passes size.
struct MemoryStream {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Returns the number of bytes copied, 0 at the end.
int StreamRead(void* handle, void* buf, size_t len) {
    auto* s = static_cast<MemoryStream*>(handle);
    size_t n = std::min(len, s->size - s->pos);
    std::memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return int(n);
}

// Returns 1 on success and 0 for a skip past the end, which leaves pos unchanged.
int StreamSkip(void* handle, size_t bytes) {
    auto* s = static_cast<MemoryStream*>(handle);
    if (bytes > s->size - s->pos) return 0;
    s->pos += bytes;
    return 1;
}

void StreamClose(void*) {}

// CRC-16 as LHA stores it (polynomial 0x8005, bit-reflected, initial 0).
uint16_t LhaCrc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// LHA level headers hold a method id such as "-lh5-" at bytes 2 to 6.
bool LooksLikeLha(const uint8_t* data, size_t size) {
    return size >= 22 && data[2] == '-' && data[3] == 'l' && data[6] == '-';
}

}  // namespace

// Extracts only the first archive entry, and only when it is a non-empty file of at most
// kMaxYmFileBytes. The result must be complete and match the stored CRC; on any failure out is
// left empty.
bool UnpackLha(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    static const LHAInputStreamType kType = {StreamRead, StreamSkip, StreamClose};
    MemoryStream mem{data, size, 0};
    LHAInputStream* stream = lha_input_stream_new(&kType, &mem);
    if (!stream) return false;
    LHAReader* reader = lha_reader_new(stream);
    bool ok = false;
    if (reader) {
        LHAFileHeader* header = lha_reader_next_file(reader);
        if (header && header->length > 0 && header->length <= kMaxYmFileBytes &&
            std::strcmp(header->compress_method, LHA_COMPRESS_TYPE_DIR) != 0) {
            out.assign(header->length, 0);
            size_t got = 0;
            // A read may return fewer bytes than asked, so the loop continues until the buffer is
            // full or a read returns 0.
            while (got < out.size()) {
                size_t n = lha_reader_read(reader, out.data() + got, out.size() - got);
                if (n == 0) break;
                got += n;
            }
            ok = got == out.size() && LhaCrc16(out.data(), out.size()) == header->crc;
        }
        lha_reader_free(reader);
    }
    // The reader is freed before the stream it reads from.
    lha_input_stream_free(stream);
    if (!ok) out.clear();
    return ok;
}

bool ParseYmFile(const uint8_t* data, size_t size, YmSong& song) {
    if (!data || size == 0 || size > kMaxYmFileBytes) return false;
    if (LooksLikeLha(data, size)) {
        std::vector<uint8_t> unpacked;
        if (!UnpackLha(data, size, unpacked)) return false;
        // Unpacked data is parsed as plain YM only, so an archive inside an archive is rejected.
        if (!ParsePlain(unpacked.data(), unpacked.size(), song)) return false;
        song.packed = true;
        return true;
    }
    if (!ParsePlain(data, size, song)) return false;
    song.packed = false;
    return true;
}

}  // namespace ymplay
