// Parsing of YM files into frames of YM2149 registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ymplay {

enum class YmFormat { Ym2, Ym3, Ym3b, Ym5, Ym6 };

struct YmSong {
    YmFormat format = YmFormat::Ym3;
    bool packed = false;          // came out of an LHA archive
    uint32_t frameCount = 0;
    uint32_t loopFrame = 0;       // always below frameCount
    uint32_t clockHz = 2000000;   // YM2149 master clock
    uint32_t frameRate = 50;      // register frames per second
    std::vector<uint8_t> frames;  // frameCount * 16 registers, frame-major
    std::vector<std::vector<uint8_t>> drums;  // unsigned 8-bit samples
    std::string name;
    std::string author;
    std::string comment;
};

// Largest input and unpacked size accepted; real YM files are far smaller.
constexpr size_t kMaxYmFileBytes = 64u << 20;

// Parses a whole YM file, plain or LHA-packed. On failure returns false with
// `song` left in an unspecified state.
bool ParseYmFile(const uint8_t* data, size_t size, YmSong& song);

// Unpacks the first member of an LHA archive held in memory; false when it is
// not an archive lhasa can read, the member is empty, oversized or its CRC is wrong.
bool UnpackLha(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

}  // namespace ymplay
