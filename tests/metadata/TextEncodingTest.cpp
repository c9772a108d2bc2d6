// The one rule for 8-bit texts from files and libraries: valid UTF-8 stays,
// anything else is read as Windows-1252.
#include "TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextEncoding, Utf8Validity) {
    const struct {
        const char* what;
        // A std::string rather than a pointer, so a case built with an explicit length keeps an
        // embedded NUL byte and the validator sees all of it.
        std::string bytes;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ASCII with a NUL", std::string("a\0b", 3), true},
        {"two-byte", "\xC3\xB6", true},
        {"three-byte", "\xE2\x82\xAC", true},
        {"four-byte", "\xF0\x9F\x8E\xB5", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", true},
        {"last before the surrogates", "\xED\x9F\xBF", true},
        {"Latin-1 letter", "\xF6", false},
        {"Latin-1 letter before ASCII", "\xD6rni", false},
        {"lone continuation byte", "\x80", false},
        {"cut short at the end", "\xE2\x82", false},
        {"cut short before ASCII",
         "\xC3"
         "a",
         false},
        {"overlong two-byte", "\xC0\xAF", false},
        {"overlong two-byte, C1", "\xC1\xBF", false},
        {"overlong three-byte", "\xE0\x9F\xBF", false},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"FF", "\xFF", false},
        {"bad third byte", "\xE2\x82\x41", false},
    };
    // Cases run in one loop, so one failing case does not stop the rest from being checked.
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.what;
}

// Each input is compared byte for byte with its expected UTF-8, so both the valid-stays rule and
// each 8-bit mapping are pinned down.
TEST(TextEncoding, ValidUtf8StaysAndAnythingElseIsWindows1252) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Lasse \xD6\xF6rni (Cadaver)", "Lasse \xC3\x96\xC3\xB6rni (Cadaver)"},
        {"Lasse \xC3\x96\xC3\xB6rni (Cadaver)", "Lasse \xC3\x96\xC3\xB6rni (Cadaver)"},
        {"Mih\xE1ly Horv\xE1th", "Mih\xC3\xA1ly Horv\xC3\xA1th"},
        // What Windows taggers and editors write in 0x80-0x9F.
        {"Don\x92t Stop", "Don\xE2\x80\x99t Stop"},
        {"Live \x96 1985", "Live \xE2\x80\x93 1985"},
        {"\x91Step On\x92", "\xE2\x80\x98Step On\xE2\x80\x99"},
        {"\x93Hi\x94\x85 \x97 \x80"
         "5\x99",
         "\xE2\x80\x9CHi\xE2\x80\x9D\xE2\x80\xA6 \xE2\x80\x94 \xE2\x82\xAC"
         "5\xE2\x84\xA2"},
        {"\x8C"
         "uvre \x9A\x9F",
         "\xC5\x92uvre \xC5\xA1\xC5\xB8"},
        // The five bytes the code page leaves undefined keep their code points.
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {std::string("a\0\x92", 3), std::string("a\0\xE2\x80\x99", 5)},
        // One invalid byte makes the whole text 8-bit.
        {"\xC3\xB6 \xF6", "\xC3\x83\xC2\xB6 \xC3\xB6"},
        {"", ""},
    };
    // On failure the input bytes themselves are printed as the case's label.
    for (const auto& c : cases) EXPECT_EQ(TextToUtf8(c.in), c.out) << c.in;
    // The cast picks the pointer overload; a null pointer has to come back as an empty text rather
    // than fail.
    EXPECT_EQ(TextToUtf8(static_cast<const char*>(nullptr)), "");
    // A plain literal with one byte above 0x7F takes the same route as the table's 8-bit inputs.
    EXPECT_EQ(TextToUtf8("H\xE4ndel"), "H\xC3\xA4ndel");
}

}  // namespace
