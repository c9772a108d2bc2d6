/*
 * Gives each test program one scratch folder, made on first use of ScratchDir and removed with its
 * contents at exit, and builds fresh subfolders, numbered files and whole-file reads and writes on
 * top of it. All paths are UTF-8 strings converted with u8path, so names beyond ASCII work in both
 * builds.
 */
#include "ScratchFiles.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
    std::random_device seed;
    const fs::path base = fs::temp_directory_path();
    // Two random numbers name each try; a hundred collisions in a row end in the exception below.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path p = base / ("vornelle-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::error_code ec;
        // create_directories says whether this call made it: then no other program has it.
        if (fs::create_directories(p, ec)) {
            path_ = p.u8string();
            return;
        }
    }
    throw std::runtime_error("no scratch folder could be made in " + base.u8string());
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // Errors go to ec rather than an exception, so the destructor never throws.
    fs::remove_all(fs::u8path(path_), ec);
}

std::string ScratchDir() {
    // Made once, on the first call, as a function-local static and destroyed at program exit.
    static ScratchFolder folder;
    return folder.Path();
}

std::string FreshDir(const std::string& name) {
    const std::string dir = PathIn(ScratchDir(), name);
    std::error_code ec;
    fs::remove_all(fs::u8path(dir), ec);
    // Without an error code this throws when the folder cannot be made.
    fs::create_directories(fs::u8path(dir));
    return dir;
}

std::vector<char> ReadFileBytes(const std::string& utf8Path) {
    std::ifstream in(fs::u8path(utf8Path), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& utf8Path) {
    const std::vector<char> bytes = ReadFileBytes(utf8Path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFileBytes(const std::string& utf8Path, const void* data, size_t size) {
    std::ofstream out(fs::u8path(utf8Path), std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::u8path(dir)))
        names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

ScratchFile::ScratchFile(const std::vector<uint8_t>& bytes, const std::string& extension) {
    // Shared by every ScratchFile, so two files never get the same name: file0.bin, file1.txt and
    // so on.
    static std::atomic<int> counter{0};
    path = PathIn(ScratchDir(), "file" + std::to_string(counter++) + extension);
    WriteFileBytes(path, bytes);
}

ScratchFile::~ScratchFile() {
    std::error_code ec;
    fs::remove(fs::u8path(path), ec);
}
