// For parsers that read from a file: each fuzz input is written to one scratch
// file per process (in memory where /dev/shm exists), removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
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

// For parsers that tell formats by the file's extension: the input's first
// byte picks one of the extensions, and the rest of the input goes to that
// extension's scratch file.
template <size_t N>
class FuzzInputFiles {
public:
    FuzzInputFiles(const char* name, const char* const (&extensions)[N]) : name(name), extensions(extensions) {}

    // The kind picked (an index into the extensions), or N when the input is
    // empty or cannot be written.
    size_t Write(const uint8_t* data, size_t size) {
        if (size == 0) return N;
        const size_t kind = data[0] % N;
        if (!files[kind]) files[kind] = std::make_unique<FuzzInputFile>(name, extensions[kind]);
        return files[kind]->Write(data + 1, size - 1) ? kind : N;
    }
    const std::string& Path(size_t kind) const { return files[kind]->path; }

private:
    const char* name;
    const char* const (&extensions)[N];
    std::unique_ptr<FuzzInputFile> files[N];
};
