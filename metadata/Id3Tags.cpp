// ID3 reader: one read for the ID3v2 header, one for the tag body, then a
// frame walk in memory; the ID3v1 block only when something is still missing.
// Frame flags and unsynchronisation are deliberately not interpreted.
#include "Id3Tags.h"

#include "TextEncoding.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

uint32_t Syncsafe(const uint8_t* p) {
    return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) | (uint32_t(p[2] & 0x7F) << 7) |
           uint32_t(p[3] & 0x7F);
}

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

size_t WithoutTrailingNuls(const uint8_t* text, size_t n) {
    while (n > 0 && text[n - 1] == 0) {
        --n;
    }
    return n;
}

// UTF-8 text of one text frame's data (`size` >= 1: encoding byte + text).
std::string DecodeId3TextFrame(const uint8_t* data, size_t size) {
    const uint8_t encoding = data[0];
    const uint8_t* text = data + 1;
    const size_t n = size - 1;
    const char* chars = reinterpret_cast<const char*>(text);
    switch (encoding) {
        case 0:
            // Declared ISO-8859-1, but Windows taggers write their code page.
            return Windows1252ToUtf8(chars, WithoutTrailingNuls(text, n));
        case 1:
            if (n < 2) {
                return std::string();
            }
            // The byte-order mark is skipped whatever it is; only FE FF means
            // big-endian.
            return Utf16ToUtf8(chars + 2, size - 3, text[0] == 0xFE && text[1] == 0xFF);
        case 2:
            return Utf16ToUtf8(chars, n, true);
        case 3:
            // Some taggers mark 8-bit text as UTF-8.
            return TextToUtf8(std::string(chars, WithoutTrailingNuls(text, n)));
        default:
            return std::string();
    }
}

void ReadId3v2(std::ifstream& file, Id3TagText& tags) {
    uint8_t header[10];
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) {
        return;
    }
    if (std::memcmp(header, "ID3", 3) != 0) {
        return;
    }
    const int version = header[3];
    if (version != 3 && version != 4) {
        return;
    }
    const uint32_t tagSize = Syncsafe(header + 6);
    if (tagSize == 0) {
        return;
    }
    // Never hold more than the file really has after the header.
    const std::streampos bodyStart = file.tellg();
    file.seekg(0, std::ios::end);
    const std::streamoff available = file.tellg() - bodyStart;
    file.seekg(bodyStart);
    if (available <= 0 || !file) {
        return;
    }
    std::vector<uint8_t> body(static_cast<size_t>(std::min<std::streamoff>(available, tagSize)));
    file.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(body.size()));
    const uint64_t bodyLength = static_cast<uint64_t>(file.gcount());

    uint64_t offset = 0;
    if (header[5] & 0x40) {
        if (bodyLength < 4) {
            return;
        }
        offset = version == 4 ? uint64_t(Syncsafe(body.data())) : uint64_t(BigEndian32(body.data())) + 4;
    }
    while (offset + 10 <= bodyLength) {
        const uint8_t* frame = body.data() + offset;
        if (frame[0] == 0) {
            break;  // padding
        }
        const uint64_t frameSize = version == 4 ? Syncsafe(frame + 4) : BigEndian32(frame + 4);
        if (frameSize == 0 || offset + 10 + frameSize > bodyLength) {
            break;
        }
        if (std::memcmp(frame, "TIT2", 4) == 0) {
            if (tags.title.empty()) {
                tags.title = DecodeId3TextFrame(frame + 10, static_cast<size_t>(frameSize));
            }
        } else if (std::memcmp(frame, "TPE1", 4) == 0) {
            if (tags.artist.empty()) {
                tags.artist = DecodeId3TextFrame(frame + 10, static_cast<size_t>(frameSize));
            }
        }
        offset += 10 + frameSize;
    }
}

std::string Id3v1Field(const char* field) {
    size_t n = 0;
    while (n < 30 && field[n] != 0) {
        ++n;
    }
    while (n > 0 && field[n - 1] == ' ') {
        --n;
    }
    return Windows1252ToUtf8(field, n);
}

void ReadId3v1(std::ifstream& file, Id3TagText& tags) {
    file.clear();
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    if (!file || length < 128) {
        return;
    }
    char block[128];
    file.seekg(length - 128);
    if (!file.read(block, sizeof block) || std::memcmp(block, "TAG", 3) != 0) {
        return;
    }
    if (tags.title.empty()) {
        tags.title = Id3v1Field(block + 3);
    }
    if (tags.artist.empty()) {
        tags.artist = Id3v1Field(block + 33);
    }
}

}  // namespace

Id3TagText ReadId3Tags(const std::string& path) {
    Id3TagText tags;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return tags;
    }
    ReadId3v2(file, tags);
    if (tags.title.empty() || tags.artist.empty()) {
        ReadId3v1(file, tags);
    }
    return tags;
}
