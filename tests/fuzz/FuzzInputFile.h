// For parsers that read from a file: each fuzz input is written to one scratch
// file per process (in memory where /dev/shm exists), removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

struct FuzzInputFile {
    explicit FuzzInputFile(const char* name, const char* extension = "") {
        namespace fs = std::filesystem;
        const fs::path dir = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        path = (dir / (std::string(name) + "_" + std::to_string(getpid()) + extension)).string();
    }
    ~FuzzInputFile() { std::remove(path.c_str()); }

    // Replaces the file's content; false when it cannot be written.
    bool Write(const uint8_t* data, size_t size) const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && ok;
    }

    std::string path;
};
