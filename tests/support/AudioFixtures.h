// Small WAV and FLAC files made on the spot, so that each test shows the one
// header field or comment it is about. The FLAC writer is a minimal encoder
// (fixed second-order prediction, one Rice partition per subframe) written
// from the published format description; the benchmark uses it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ScratchFiles.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// Appends the low `bytes` bytes of v, least significant first; higher bytes are dropped, so
// PutLe(b, 0x12345, 2) appends 0x45 then 0x23.
inline void PutLe(Bytes& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Same bytes as PutLe but most significant first; the FLAC metadata block lengths use this 24-bit
// big-endian form.
inline void PutBe(Bytes& b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

inline void Append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

struct WavSpec {
    uint16_t formatTag = 1;  // 1 PCM, 3 IEEE float
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    // When set, a 28-byte zero-filled JUNK chunk is written ahead of the fmt chunk.
    bool junkBeforeFmt = false;
    int64_t declaredDataBytes = -1;  // -1: the real size
};

// `samples` are interleaved integer sample values (or float bit patterns
// for 32-bit float), written little-endian in `bits` bits.
inline Bytes MakeWav(const WavSpec& spec, const std::vector<int64_t>& samples) {
    // Integer division: 16 bits give 2 bytes per sample and 24 give 3.
    const uint32_t bytesPerSample = spec.bits / 8;
    const uint64_t dataBytes = samples.size() * bytesPerSample;
    Bytes fmt;
    PutLe(fmt, spec.formatTag, 2);
    PutLe(fmt, spec.channels, 2);
    PutLe(fmt, spec.rate, 4);
    // Byte rate and then block align, for example 44100 * 2 channels * 2 bytes = 176400 and 4.
    PutLe(fmt, uint64_t(spec.rate) * spec.channels * bytesPerSample, 4);
    PutLe(fmt, spec.channels * bytesPerSample, 2);
    PutLe(fmt, spec.bits, 2);

    Bytes body;
    Append(body, "WAVE");
    if (spec.junkBeforeFmt) {
        Append(body, "JUNK");
        PutLe(body, 28, 4);
        body.insert(body.end(), 28, 0);
    }
    Append(body, "fmt ");
    PutLe(body, fmt.size(), 4);
    body.insert(body.end(), fmt.begin(), fmt.end());
    Append(body, "data");
    // A declared size of zero or more is written as it stands, even when it disagrees with the
    // sample bytes that follow.
    PutLe(body, spec.declaredDataBytes >= 0 ? uint64_t(spec.declaredDataBytes) : dataBytes, 4);
    for (int64_t s : samples) {
        PutLe(body, static_cast<uint64_t>(s), static_cast<int>(bytesPerSample));
    }
    // RIFF chunks are padded to even length: 8-bit mono with 3 samples gets one zero byte, counted
    // in the RIFF size but not in the data size.
    if (dataBytes % 2) {
        body.push_back(0);
    }
    Bytes file;
    Append(file, "RIFF");
    // The RIFF size covers everything after its own field, starting with "WAVE".
    PutLe(file, body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Packs bits most significant first; a partial byte waits in acc_ with count_ bits in it, so
// bytes() leaves it out until AlignToByte or later bits fill it.
class BitWriter {
public:
    void Put(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> i) & 1));
            if (++count_ == 8) {
                bytes_.push_back(acc_);
                acc_ = 0;
                count_ = 0;
            }
        }
    }
    // Pads with zero bits up to the next byte boundary; does nothing when already aligned.
    void AlignToByte() {
        if (count_) {
            Put(0, 8 - count_);
        }
    }
    Bytes& bytes() { return bytes_; }

private:
    Bytes bytes_;
    uint8_t acc_ = 0;
    int count_ = 0;
};

// CRC-8 with polynomial 0x07 and initial value 0, bits taken high first, as the FLAC frame header
// uses.
inline uint8_t Crc8(const uint8_t* p, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) {
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
        }
    }
    return crc;
}

// CRC-16 with polynomial 0x8005 and initial value 0, taken over the whole frame up to its end.
inline uint16_t Crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int b = 0; b < 8; ++b) {
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
        }
    }
    return crc;
}

struct FlacSpec {
    uint32_t channels = 2;
    uint32_t rate = 44100;
    uint32_t bits = 16;
    bool declareTotal = true;                             // false: STREAMINFO total 0
    // totalOverride takes precedence over declareTotal when both are set.
    int64_t totalOverride = -1;                           // >= 0: this total instead (36 bits)
    std::vector<std::vector<std::string>> commentBlocks;  // one Vorbis comment block each
};

// `samples` are interleaved signed integers of `bits` bits.
inline Bytes MakeFlac(const FlacSpec& spec, const std::vector<int32_t>& samples) {
    constexpr uint32_t kBlock = 4096;
    // Leftover samples that do not fill a whole frame of all channels are ignored.
    const uint64_t frames = samples.size() / spec.channels;
    Bytes out;
    Append(out, "fLaC");

    BitWriter info;
    // STREAMINFO: minimum and maximum block size 4096, minimum and maximum frame size 0, then
    // rate, channels - 1, bits - 1, the 36-bit total, and 16 zero bytes for the MD5 field.
    info.Put(kBlock, 16);
    info.Put(kBlock, 16);
    info.Put(0, 24);
    info.Put(0, 24);
    info.Put(spec.rate, 20);
    info.Put(spec.channels - 1, 3);
    info.Put(spec.bits - 1, 5);
    info.Put(spec.totalOverride >= 0 ? uint64_t(spec.totalOverride) : spec.declareTotal ? frames : 0, 36);
    for (int i = 0; i < 16; ++i) {
        info.Put(0, 8);
    }
    const bool noComments = spec.commentBlocks.empty();
    // Type 0 (STREAMINFO), with the last-block flag set only when no comment block follows.
    out.push_back(noComments ? 0x80 : 0x00);
    PutBe(out, info.bytes().size(), 3);
    out.insert(out.end(), info.bytes().begin(), info.bytes().end());
    for (size_t b = 0; b < spec.commentBlocks.size(); ++b) {
        Bytes block;
        const std::string vendor = "vornelle test";
        // Inside the Vorbis comment block the lengths are 32-bit little-endian, unlike the 24-bit
        // big-endian block length.
        PutLe(block, vendor.size(), 4);
        Append(block, vendor);
        PutLe(block, spec.commentBlocks[b].size(), 4);
        for (const std::string& c : spec.commentBlocks[b]) {
            PutLe(block, c.size(), 4);
            Append(block, c);
        }
        const bool last = b + 1 == spec.commentBlocks.size();
        out.push_back(static_cast<uint8_t>((last ? 0x80 : 0x00) | 4));
        PutBe(out, block.size(), 3);
        out.insert(out.end(), block.begin(), block.end());
    }

    // Sample size code 1, 4 or 6 for 8, 16 or 24 bits; any other width writes 0, leaving the size
    // to STREAMINFO.
    const uint32_t sizeCode = spec.bits == 8 ? 1 : spec.bits == 16 ? 4 : spec.bits == 24 ? 6 : 0;
    uint64_t frameNumber = 0;
    for (uint64_t start = 0; start < frames; start += kBlock, ++frameNumber) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, frames - start));
        BitWriter w;
        // 0xFFF8 is the 14-bit sync code followed by a reserved zero bit and the fixed-blocksize
        // strategy bit.
        w.Put(0xFFF8, 16);
        w.Put(7, 4);  // block size: 16 bits at the end of the header
        w.Put(0, 4);  // sample rate: from STREAMINFO
        w.Put(spec.channels - 1, 4);
        w.Put(sizeCode, 3);
        w.Put(0, 1);
        // Frame number, UTF-8 style.
        if (frameNumber < 0x80) {
            w.Put(frameNumber, 8);
        } else {
            int extra = 1;
            // Adds continuation bytes until the value fits in 5 * extra + 6 bits.
            while (frameNumber >= (uint64_t(1) << (5 * extra + 6))) {
                ++extra;
            }
            const uint32_t lead = (0xFF00u >> (extra + 1)) & 0xFF;
            w.Put(lead | (frameNumber >> (6 * extra)), 8);
            for (int i = extra - 1; i >= 0; --i) {
                w.Put(0x80 | ((frameNumber >> (6 * i)) & 0x3F), 8);
            }
        }
        w.Put(n - 1, 16);
        // The header is byte-aligned here, so the CRC-8 covers exactly its bytes.
        w.Put(Crc8(w.bytes().data(), w.bytes().size()), 8);

        for (uint32_t c = 0; c < spec.channels; ++c) {
            // Reads channel c of frame start + i from the interleaved input; each channel is coded
            // on its own.
            auto s = [&](uint32_t i) { return int64_t(samples[(start + i) * spec.channels + c]); };
            // With two frames or fewer there is nothing for the order-2 predictor to predict.
            if (n <= 2) {
                w.Put(0x02, 8);  // verbatim
                for (uint32_t i = 0; i < n; ++i) {
                    // Masking keeps two's complement in `bits` bits: -1 at 16 bits is written as
                    // 0xFFFF.
                    w.Put(static_cast<uint64_t>(s(i)) & ((uint64_t(1) << spec.bits) - 1), static_cast<int>(spec.bits));
                }
                continue;
            }
            w.Put(0x14, 8);  // fixed predictor, order 2
            for (uint32_t i = 0; i < 2; ++i) {
                w.Put(static_cast<uint64_t>(s(i)) & ((uint64_t(1) << spec.bits) - 1), static_cast<int>(spec.bits));
            }
            std::vector<uint64_t> folded;
            uint64_t sum = 0;
            for (uint32_t i = 2; i < n; ++i) {
                // Second-order residual: samples 10, 12, 15 give 15 - 24 + 10 = 1.
                const int64_t r = s(i) - 2 * s(i - 1) + s(i - 2);
                // Folds signed residuals to unsigned: 1 becomes 2, -1 becomes 1, -3 becomes 5.
                const uint64_t u = r >= 0 ? uint64_t(r) << 1 : (uint64_t(-r) << 1) - 1;
                folded.push_back(u);
                sum += u;
            }
            int k = 0;
            // Picks the smallest k with count * 2^(k+1) >= sum, at most 14: 100 residuals summing
            // to 1000 give k = 3.
            while (k < 14 && (uint64_t(folded.size()) << (k + 1)) < sum) {
                ++k;
            }
            w.Put(0, 2);  // Rice, 4-bit parameter
            w.Put(0, 4);  // one partition
            w.Put(static_cast<uint64_t>(k), 4);
            // Each residual is its quotient u >> k in unary zeros ended by a 1, then its low k
            // bits: u = 5, k = 1 is 0 0 1 then 1.
            for (uint64_t u : folded) {
                for (uint64_t q = u >> k; q > 0; --q) {
                    w.Put(0, 1);
                }
                w.Put(1, 1);
                w.Put(u & ((uint64_t(1) << k) - 1), k);
            }
        }
        // The frame is padded to a byte first, so the CRC-16 covers header, subframes and padding.
        w.AlignToByte();
        const uint16_t crc = Crc16(w.bytes().data(), w.bytes().size());
        w.Put(crc, 16);
        out.insert(out.end(), w.bytes().begin(), w.bytes().end());
    }
    return out;
}

}  // namespace fixtures
