#include "TextEncoding.h"

#include "Id3Tags.h"

#include <cstdint>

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
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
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
    if (IsValidUtf8(text)) return text;
    return Latin1ToUtf8(text.data(), text.size());
}

std::string TextToUtf8(const char* text) { return text ? TextToUtf8(std::string(text)) : std::string(); }
