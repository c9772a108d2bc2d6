// Where the tests find the real music files.
//
// The files live outside the repository (../shared/testdata beside the clone, or
// the folder given to CMake as VORNELLE_TESTDATA_DIR, or $VORNELLE_TESTDATA). A test
// that needs one skips, naming the missing file, when it is absent.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ScratchFiles.h"

std::string TestDataDir();

inline std::string TestDataPath(const std::string& rel) { return TestDataDir() + "/" + rel; }

bool FileExists(const std::string& utf8Path);

// A free TrueType font of the build machine (Debian's DejaVu Sans), which the
// window tests put where the program looks for the Windows UI font.
std::string DejaVuSansPath();

// For a table of files: whether one is there; says so when it is not, so that
// the test goes on with the others.
bool TestDataPresent(const std::string& rel);

#define VORNELLE_REQUIRE_TESTDATA(rel)                                                                             \
    do {                                                                                                           \
        if (!FileExists(TestDataPath(rel))) GTEST_SKIP() << "test data not found, skipped: " << TestDataPath(rel); \
    } while (0)
