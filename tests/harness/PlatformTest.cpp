// What every Windows executable of the project relies on from its manifest.
#include <gtest/gtest.h>
#include <windows.h>

TEST(Platform, NarrowFunctionsTakeUtf8) { EXPECT_EQ(GetACP(), 65001u); }
