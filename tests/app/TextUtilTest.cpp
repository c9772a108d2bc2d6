// Text, path and time helpers, as tables.
#include "TextUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

TEST(TextUtilTest, FormatTime) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {-1, "0:00"},
        {0, "0:00"},
        {-0.0, "0:00"},
        {0.999, "0:00"},
        {59.99, "0:59"},
        {61.9, "1:01"},
        {600, "10:00"},
        {3725.9, "62:05"},
        {7200, "120:00"},
        // Damaged headers: no wrap into negative minutes, no undefined conversion.
        {std::nan(""), "0:00"},
        {-inf, "0:00"},
        {-1e300, "0:00"},
        {2147483647.0, "35791394:07"},
        {2147483648.5, "35791394:07"},
        {1e300, "35791394:07"},
        {inf, "35791394:07"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatTime(c.seconds), c.text) << c.seconds;
}

TEST(TextUtilTest, BaseName) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\Music\\a.mod", "a.mod"},
        {"music/b.xm", "b.xm"},
        {"c.it", "c.it"},
        {"C:\\Music\\", ""},
        {"", ""},
        {"a/b\\c.sid", "c.sid"},
        {"a\\b/c.sid", "c.sid"},
        {"C:x.mod", "C:x.mod"},
        {"\\\\srv\\share\\\xC5\x81\xC3\xB3"
         "d\xC5\xBA.mod",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA.mod"},
    };
    for (const auto& c : cases) EXPECT_EQ(BaseName(c.path), c.name) << c.path;
}

TEST(TextUtilTest, ExtensionLower) {
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"C:\\Music\\Tune.SID", "sid"},
        {"a.tar.GZ", "gz"},
        {"file.", ""},
        {"README", ""},
        {"C:\\old.dir\\README", "dir\\readme"},  // the dot of a folder counts
        {"x.M\xC3\x96"
         "D",
         "m\xC3\x96"
         "d"},  // non-ASCII bytes stay as they are
        {"x.\x80\xFF"
         "AZ@[`{",
         "\x80\xFF"
         "az@[`{"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtensionLower(c.path), c.extension) << c.path;
}

TEST(TextUtilTest, AsciiLowerChangesOnlyAToZ) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string lower = AsciiLower(all);
    ASSERT_EQ(lower.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        const int expected = b >= 'A' && b <= 'Z' ? b + 32 : b;
        EXPECT_EQ(static_cast<unsigned char>(lower[static_cast<size_t>(b)]), expected) << b;
    }
}

#ifdef _WIN32
TEST(TextUtilTest, Utf8AndWide) {
    const struct {
        std::string utf8;
        std::wstring wide;
    } roundTrips[] = {
        {"", L""},
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         L"\x0141\x00F3"
         L"d\x017A"},                                        // Łódź: 7 bytes, 4 units
        {"\xF0\x9F\x8E\xB5", L"\xD83C\xDFB5"},               // outside the BMP: a pair
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},  // explicit lengths keep zeros
    };
    for (const auto& c : roundTrips) {
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
    }
    EXPECT_EQ(WideToUtf8(L"\x0141\x00F3"
                         L"d\x017A")
                  .size(),
              7u);
    // Bad input is replaced, not refused.
    EXPECT_EQ(Utf8ToWide("\xFF"), std::wstring(L"\xFFFD"));
    EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
}

// The program runs with CP_ACP as UTF-8 (its manifest), so the legacy ANSI
// code page must come from the system locale. Under the test harness that is
// 1252 (Wine's default locale, English); the bytes below read differently in
// UTF-8 and in Latin-1, so they show which one was used.
TEST(TextUtilTest, AnsiToUtf8ReadsTheSystemLocalesCodePage) {
    ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)) << "the test program carries the UTF-8 manifest";
    const unsigned cp = LegacyAnsiCodePage();
    if (cp != 1252) GTEST_SKIP() << "the checks below rely on code page 1252; this system's is " << cp;
    EXPECT_EQ(AnsiToUtf8("Caf\xE9 \x96 \x80"
                         "5"),
              "Caf\xC3\xA9 \xE2\x80\x93 \xE2\x82\xAC"
              "5");  // Café – €5
    EXPECT_EQ(AnsiToUtf8(""), "");
}
#endif

}  // namespace
