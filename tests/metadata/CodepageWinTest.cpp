// The portable text conversions against the Windows calls they stand in for:
// MultiByteToWideChar on code page 1252 and WideCharToMultiByte on CP_UTF8
// without flags; and the UTF-8 check against MultiByteToWideChar on CP_UTF8
// with MB_ERR_INVALID_CHARS.
#include "TextEncoding.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::string WindowsUtf16ToUtf8(const std::vector<wchar_t>& units) {
    // The reader's text ends at the first zero unit.
    int n = 0;
    // Counts the units before the first zero or the end of the vector, so {0x41, 0, 0x42} gives n
    // = 1 and only "A" is converted, the same point at which the portable reader stops.
    while (n < static_cast<int>(units.size()) && units[static_cast<size_t>(n)] != 0) {
        ++n;
    }
    // Empty input returns at once instead of passing a zero length to the conversion call.
    if (n == 0) {
        return std::string();
    }
    // With a null buffer and size 0 the call only returns the number of UTF-8 bytes needed. With
    // flags 0, ill-formed surrogates do not make it fail, so whatever the API puts in their place
    // is what Utf16ToUtf8 has to match.
    const int len = WideCharToMultiByte(CP_UTF8, 0, units.data(), n, nullptr, 0, nullptr, nullptr);
    if (len <= 0) {
        return std::string();
    }
    // The string is sized to exactly the measured length, and the second call writes straight into
    // its storage.
    std::string out(static_cast<size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, units.data(), n, &out[0], len, nullptr, nullptr);
    return out;
}

// Goes from bytes to UTF-16 through code page 1252, then from UTF-16 to UTF-8, measuring before
// each conversion. The explicit byte count carries zero bytes through instead of ending the text
// there, so byte 0 gives a one-byte string holding "\0". An empty input gives a measured length of
// 0 and so an empty result.
std::string Windows1252ByWindows(const std::string& bytes) {
    const int n = static_cast<int>(bytes.size());
    const int wlen = MultiByteToWideChar(1252, 0, bytes.data(), n, nullptr, 0);
    if (wlen <= 0) {
        return std::string();
    }
    std::vector<wchar_t> wide(static_cast<size_t>(wlen));
    MultiByteToWideChar(1252, 0, bytes.data(), n, wide.data(), wlen);
    const int len = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wlen, nullptr, 0, nullptr, nullptr);
    if (len <= 0) {
        return std::string();
    }
    std::string out(static_cast<size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wlen, &out[0], len, nullptr, nullptr);
    return out;
}

// Writes each unit low byte first, the order Utf16ToUtf8 reads when its third argument is false;
// for example, 0xD83D becomes the bytes 3D D8.
std::string LittleEndianBytes(const std::vector<wchar_t>& units) {
    std::string b;
    for (wchar_t u : units) {
        b += static_cast<char>(u & 0xFF);
        b += static_cast<char>((u >> 8) & 0xFF);
    }
    return b;
}

// Each byte from 0 to 255 is compared on its own, so a mismatch names the byte. Then all 256 bytes
// are compared in one call, to check that the conversion also holds across a whole buffer that
// starts with a zero byte.
TEST(CodePagesOnWindows, Windows1252EveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Windows1252ToUtf8(one.data(), 1), Windows1252ByWindows(one)) << "byte " << b;
        all += one;
    }
    EXPECT_EQ(Windows1252ToUtf8(all.data(), all.size()), Windows1252ByWindows(all));
}

TEST(CodePagesOnWindows, Utf16Surrogates) {
    const std::vector<std::vector<wchar_t>> cases = {
        {0xD83D, 0xDE00},  // paired
        {0xD800, 0xDC00},
        {0xDBFF, 0xDFFF},
        {0x41, 0xD83D, 0x42},  // unpaired high
        {0x41, 0xD83D},        // unpaired high at the end
        {0xD83D},
        {0xDE00, 0x41},  // unpaired low
        {0xDFFF},
        {0xDE00, 0xD83D},          // reversed pair
        {0xDE00, 0xD83D, 0xDE00},  // reversed, then paired
        {0xD800, 0xD800, 0xDC00},
        {0xDC00, 0xDC00},
        {0xFEFF, 0x41, 0xFFFE, 0xFFFF},
    };
    for (const auto& units : cases) {
        const std::string bytes = LittleEndianBytes(units);
        // The failure message prints the first unit in hex, then switches the stream back to
        // decimal for the unit count.
        EXPECT_EQ(Utf16ToUtf8(bytes.data(), bytes.size(), false), WindowsUtf16ToUtf8(units))
            << "first unit " << std::hex << static_cast<unsigned>(units[0]) << ", " << std::dec << units.size()
            << " units";
    }
}

TEST(CodePagesOnWindows, Utf16EveryUnitAloneAndBeforeALowSurrogate) {
    // Unit 0 is skipped because both readers end the text there. Following each unit with 0xDC01
    // makes every high surrogate part of a valid pair and gives every other unit a lone low
    // surrogate after it.
    for (unsigned u = 1; u <= 0xFFFF; ++u) {
        for (const std::vector<wchar_t>& units :
             {std::vector<wchar_t>{wchar_t(u)}, std::vector<wchar_t>{wchar_t(u), wchar_t(0xDC01)}}) {
            const std::string bytes = LittleEndianBytes(units);
            const std::string ours = Utf16ToUtf8(bytes.data(), bytes.size(), false);
            const std::string theirs = WindowsUtf16ToUtf8(units);
            if (ours != theirs) {
                ADD_FAILURE() << "unit " << std::hex << u << " (" << units.size() << " units)";
                // Stops at the first mismatch, so one systematic difference gives one failure
                // instead of up to 131070 (65535 units × 2 forms).
                return;
            }
        }
    }
}

TEST(CodePagesOnWindows, Utf8CheckAgreesWithStrictConversion) {
    // With MB_ERR_INVALID_CHARS the measuring call returns 0 on any invalid sequence. Every
    // generated text is at least one byte long, so 0 can only mean rejection.
    auto windowsValid = [](const std::string& b) {
        return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, b.data(), static_cast<int>(b.size()), nullptr, 0) > 0;
    };
    // Every one- and two-byte text, and every lead and second byte of the
    // longer forms with plain continuation bytes after them.
    std::vector<std::string> texts;
    // Builds 256 one-byte texts, 65536 two-byte texts, 8192 three-byte texts for leads 0xE0 and
    // up, and 4096 four-byte texts for leads 0xF0 and up: 78080 texts in all. Leads from 0xF0 up
    // also get the three-byte form, so truncated sequences are covered too.
    for (int a = 0; a < 256; ++a) {
        texts.push_back(std::string(1, char(a)));
        for (int b = 0; b < 256; ++b) {
            texts.push_back({char(a), char(b)});
            if (a >= 0xE0) texts.push_back({char(a), char(b), '\x80'});
            if (a >= 0xF0) texts.push_back({char(a), char(b), '\x80', '\x80'});
        }
    }
    for (const std::string& t : texts) {
        // Reports only the first text on which the two checks disagree, as decimal byte values
        // with our verdict.
        if (IsValidUtf8(t) != windowsValid(t)) {
            std::string hex;
            for (unsigned char c : t) hex += " " + std::to_string(c);
            ADD_FAILURE() << "bytes" << hex << ": ours " << IsValidUtf8(t);
            return;
        }
    }
}

}  // namespace
