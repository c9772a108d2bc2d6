// Scratch folders and file helpers of the app tests (UTF-8 paths in both builds).
#pragma once

#include "TestData.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// A new empty folder inside the test's scratch folder.
inline std::string FreshDir(const std::string& name) {
    const std::string dir = ScratchDir() + kSep + name;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(dir), ec);
    std::filesystem::create_directories(std::filesystem::u8path(dir));
    return dir;
}

inline std::string ReadText(const std::string& path) {
    const std::vector<char> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void WriteText(const std::string& path, const std::string& text) {
    WriteFileBytes(path, std::vector<char>(text.begin(), text.end()));
}

// The names in a folder, sorted: shows any temporary file left behind.
inline std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir)))
        names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}
