/*
 * Converts byte text to UTF-8. IsValidUtf8 decides whether TextToUtf8 may return its input
 * unchanged; otherwise Windows1252ToUtf8 turns each byte into one code point. Utf16ToUtf8 first
 * collects 16-bit units, then joins surrogate pairs. All three converters emit through AppendUtf8,
 * which expects a code point of at most U+10FFFF.
 */
#include "TextEncoding.h"

#include <cstdint>
#include <vector>

// Walks one sequence at a time. A lead byte of 0x80-0xC1 or above 0xF4 is refused at once, so
// stray continuation bytes and the overlong two-byte leads C0 and C1 fail.
bool IsValidUtf8(const char* bytes, size_t n) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes);
    size_t i = 0;
    while (i < n) {
        const uint8_t lead = b[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        // The second byte's range excludes overlong forms (E0, F0),
        // surrogates (ED) and code points past U+10FFFF (F4).
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 needs a second byte of at least A0, so E0 80 80, which would spell U+0000 in
            // three bytes, is refused.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of the buffer is invalid, and this test keeps the reads
        // below inside the buffer.
        if (n - i < length) return false;
        if (b[i + 1] < low || b[i + 1] > high) return false;
        for (size_t k = 2; k < length; ++k) {
            if (b[i + k] < 0x80 || b[i + k] > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

std::string TextToUtf8(std::string text) {
    // Valid input is returned as it is, so ASCII and UTF-8 tags pass through untouched.
    if (IsValidUtf8(text)) return text;
    return Windows1252ToUtf8(text.data(), text.size());
}

std::string TextToUtf8(const char* text) { return text ? TextToUtf8(std::string(text)) : std::string(); }

std::string Windows1252ToUtf8(const char* bytes, size_t n) {
    // 0x80-0x9F; zero marks the five bytes the code page leaves undefined.
    static constexpr uint16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        // Outside 0x80-0x9F, and at the table's zero entries, the byte is its own code point. For
        // example, 0xE9 becomes U+00E9, written as C3 A9.
        const uint16_t mapped = b >= 0x80 && b <= 0x9F ? kHigh[b - 0x80] : 0;
        AppendUtf8(out, mapped ? mapped : b);
    }
    return out;
}

std::string Utf16ToUtf8(const char* bytes, size_t nbytes, bool bigEndian) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
    std::vector<uint16_t> units;
    // The test i + 1 < nbytes drops an odd trailing byte, and the first zero unit ends the text.
    for (size_t i = 0; i + 1 < nbytes; i += 2) {
        const uint16_t unit = bigEndian ? uint16_t(b[i] << 8 | b[i + 1]) : uint16_t(b[i + 1] << 8 | b[i]);
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
