// Where the tests find the real music files, and small file helpers.
//
// The files live outside the repository (../shared/testdata beside the clone, or
// the folder given to CMake as VORNELLE_TESTDATA_DIR, or $VORNELLE_TESTDATA). A test
// that needs one skips, naming the missing file, when it is absent.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string TestDataDir() {
    const char* env = std::getenv("VORNELLE_TESTDATA");
    if (env && *env) return env;
    return VORNELLE_TESTDATA_DIR;
}

inline std::string TestDataPath(const std::string& rel) { return TestDataDir() + "/" + rel; }

inline bool FileExists(const std::string& utf8Path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::u8path(utf8Path), ec);
}

// For a table of files: whether one is there; says so when it is not, so that
// the test goes on with the others.
inline bool TestDataPresent(const std::string& rel) {
    if (FileExists(TestDataPath(rel))) return true;
    std::printf("skipping %s: test data missing\n", rel.c_str());
    return false;
}

#define VORNELLE_REQUIRE_TESTDATA(rel)                                                   \
    do {                                                                                 \
        if (!FileExists(TestDataPath(rel)))                                              \
            GTEST_SKIP() << "test data not found, skipped: " << TestDataPath(rel);       \
    } while (0)

inline std::vector<char> ReadFileBytes(const std::string& utf8Path) {
    std::ifstream in(std::filesystem::u8path(utf8Path), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& utf8Path, const std::vector<char>& data) {
    std::ofstream out(std::filesystem::u8path(utf8Path), std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A fresh folder for this test executable's scratch files (removed at exit), as UTF-8.
inline std::string ScratchDir() {
    struct Dir {
        std::filesystem::path path;
        Dir() {
            auto base = std::filesystem::temp_directory_path();
            for (int i = 0;; ++i) {
                path = base / ("vornelle-test-" + std::to_string(std::rand()) + "-" + std::to_string(i));
                std::error_code ec;
                if (std::filesystem::create_directories(path, ec)) break;
            }
        }
        ~Dir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static Dir dir;
    return dir.path.u8string();
}
