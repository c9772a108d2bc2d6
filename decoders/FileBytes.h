// Whole-file reading for decoders that check a file before their library sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Reads the file at the UTF-8 path (narrow file functions, path unchanged).
// False when it cannot be read or holds more than `limit` bytes; reading
// stops soon after the limit is passed.
inline bool ReadFileAtMost(const std::string& path, size_t limit, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    char chunk[1 << 16];
    while (bytes.size() <= limit) {
        file.read(chunk, sizeof chunk);
        const size_t n = static_cast<size_t>(file.gcount());
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk) return !file.bad() && bytes.size() <= limit;
    }
    return false;
}
