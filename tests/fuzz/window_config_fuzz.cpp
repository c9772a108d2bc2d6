// Feeds arbitrary text to the window.cfg parser. Where no number can overflow
// (no run of more than 9 digits), the result must equal what the C library's
// sscanf makes of the same text with the start-up's pattern; otherwise the
// sizes must still be in range. Written sizes must read back.
#include "WindowConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool MayOverflow(const std::string& text) {
    size_t run = 0;
    for (char c : text) {
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        if (run > 9) return true;
    }
    return false;
}

bool InRange(int side) { return side >= kWindowConfigMinSide && side <= kWindowConfigMaxSide; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    WindowSize size2{-1, -1};
    const bool ok = ParseWindowConfig(text, size2);
    if (ok && (!InRange(size2.width) || !InRange(size2.height))) __builtin_trap();
    if (!ok && (size2.width != -1 || size2.height != -1)) __builtin_trap();

    const std::string cString = text.substr(0, text.find('\0'));
    if (!MayOverflow(cString)) {
        int w = 0, h = 0;
        const bool expected =
            std::sscanf(cString.c_str(), "width=%d\nheight=%d", &w, &h) == 2 && InRange(w) && InRange(h);
        if (ok != expected) __builtin_trap();
        if (ok && (w != size2.width || h != size2.height)) __builtin_trap();
    }

    if (size >= 4) {
        int w, h;
        std::memcpy(&w, data, sizeof w);
        w = kWindowConfigMinSide + static_cast<int>(static_cast<unsigned>(w) % 9801u);
        h = kWindowConfigMaxSide - static_cast<int>(static_cast<unsigned>(w) * 7u % 9801u);
        WindowSize back;
        if (!ParseWindowConfig(FormatWindowConfig(w, h), back) || back.width != w || back.height != h) __builtin_trap();
    }
    return 0;
}
