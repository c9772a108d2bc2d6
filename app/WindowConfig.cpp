// "window.cfg" text. Read with the rules of sscanf(text, "width=%d\nheight=%d"),
// but with a conversion that cannot overflow: a number past the int range
// is out of range instead of wrapping into a plausible size.
#include "WindowConfig.h"

#include "FileIO.h"

#include <climits>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

struct Scanner {
    const char* p;
    const char* end;

    void SkipSpace() {
        while (p < end && IsSpace(*p)) ++p;
    }
    bool Literal(const char* text) {
        for (; *text; ++text, ++p) {
            if (p == end || *p != *text) return false;
        }
        return true;
    }
    // %d: optional white space and sign, then at least one decimal digit.
    // Saturates at the int limits.
    bool Int(int& value) {
        SkipSpace();
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        if (p == end || *p < '0' || *p > '9') return false;
        long long v = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (v <= INT_MAX) v = v * 10 + (*p - '0');
        }
        if (negative) v = -v;
        value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
        return true;
    }
};

bool InRange(int side) { return side >= kWindowConfigMinSide && side <= kWindowConfigMaxSide; }

}  // namespace

std::string FormatWindowConfig(int width, int height) {
    return "width=" + std::to_string(width) + "\nheight=" + std::to_string(height) + "\n";
}

bool ParseWindowConfig(const std::string& text, WindowSize& size) {
    // The text ends at a zero byte, as a C string would.
    const size_t length = text.find('\0');
    Scanner in{text.data(), text.data() + (length == std::string::npos ? text.size() : length)};
    WindowSize read;
    if (!in.Literal("width=") || !in.Int(read.width)) return false;
    in.SkipSpace();
    if (!in.Literal("height=") || !in.Int(read.height)) return false;
    if (!InRange(read.width) || !InRange(read.height)) return false;
    size = read;
    return true;
}

bool LoadWindowConfig(const std::string& utf8Path, WindowSize& size) {
    std::string text;
    return ReadFileHead(utf8Path, kWindowConfigMaxRead, text) == ReadStatus::Ok && ParseWindowConfig(text, size);
}

bool SaveWindowConfig(const std::string& utf8Path, int width, int height) {
    return WriteFileSafely(utf8Path, FormatWindowConfig(width, height));
}

int ScaleForDpi(int value, int dpi) { return static_cast<int>(static_cast<long long>(value) * dpi / 96); }

WindowSize StartClientSize(const WindowSize* saved, int dpi) {
    const int minHeight = ScaleForDpi(720, dpi);
    if (!saved) return {ScaleForDpi(900, dpi), minHeight};
    return {saved->width, saved->height > minHeight ? saved->height : minHeight};
}

WindowSize CompactClientSize(int dpi) { return {ScaleForDpi(330, dpi), ScaleForDpi(120, dpi)}; }

WindowSize MinNormalClientSize(int dpi) { return {ScaleForDpi(520, dpi), ScaleForDpi(500, dpi)}; }

WindowSize ClientSizeToSave(bool compactMode, WindowSize client, WindowSize savedNormal) {
    return compactMode ? savedNormal : client;
}
