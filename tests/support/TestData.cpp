/*
 * Locates the test data folder and a system font, and reports missing data files, for both the
 * native and the Wine build.
 */
#include "TestData.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

std::string TestDataDir() {
    const char* env = std::getenv("VORNELLE_TESTDATA");
    // A non-empty VORNELLE_TESTDATA wins over the folder built in at compile time.
    if (env && *env) return env;
    return VORNELLE_TESTDATA_DIR;
}

bool FileExists(const std::string& utf8Path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::u8path(utf8Path), ec);
}

std::string DejaVuSansPath() {
#ifdef _WIN32
    // Under Wine the Unix file is reached through drive Z:.
    return "Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
#else
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
#endif
}

bool TestDataPresent(const std::string& rel) {
    if (FileExists(TestDataPath(rel))) return true;
    std::printf("skipping %s: test data missing\n", rel.c_str());
    return false;
}
