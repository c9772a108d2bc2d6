// Text, path and time helpers.
#include "TextUtil.h"

#include <climits>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

std::string FormatTime(double seconds) {
    // NaN fails every comparison, so it lands here too.
    if (!(seconds >= 0.0)) return "0:00";
    const int t = seconds >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", t / 60, t % 60);
    return text;
}

std::string BaseName(const std::string& path) {
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string AsciiLower(std::string text) {
    // By hand: tolower of a byte >= 0x80 in a plain char is undefined.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string ExtensionLower(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return std::string();
    return AsciiLower(path.substr(dot + 1));
}

#ifdef _WIN32
std::string WideToUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int units = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), units, &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int bytes = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, &out[0], n);
    return out;
}
#endif
