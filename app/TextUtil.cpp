// Text, path and time helpers.
#include "TextUtil.h"

#include "TextEncoding.h"

#include <climits>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

std::string FormatTime(double seconds) {
    // NaN fails every comparison, so it lands here too.
    if (!(seconds >= 0.0)) return "0:00";
    // Saturating before the cast avoids converting an out-of-range double to int. For example,
    // 125.9 gives 125 and "2:05", and INT_MAX gives "35791394:07".
    const int t = seconds >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", t / 60, t % 60);
    return text;
}

std::string BaseName(const std::string& path) {
    // Both separators are searched, so Windows and POSIX paths both work: "a/b\c.sid" gives
    // "c.sid", and a trailing separator gives an empty string.
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string AsciiLower(std::string text) {
    // By hand: tolower of a byte >= 0x80 in a plain char is undefined.
    for (char& c : text) {
        // Only A to Z change, so a UTF-8 lead or continuation byte is never touched.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string ExtensionLower(const std::string& path) {
    // rfind runs over the whole path, so "dir.v2/file" gives "v2/file".
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return std::string();
    return AsciiLower(path.substr(dot + 1));
}

namespace {
constexpr unsigned kWindows1252 = 1252;
}  // namespace

#ifdef _WIN32
unsigned LegacyAnsiCodePage() {
    DWORD cp = 0;
    // With LOCALE_RETURN_NUMBER the buffer receives a DWORD; its size is given in wchar_t units,
    // two for the four bytes.
    const int got = GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                                   reinterpret_cast<LPWSTR>(&cp), sizeof cp / sizeof(wchar_t));
    // Locales without an ANSI code page give 0, which means CP_ACP: UTF-8 here.
    if (got == 0 || cp == CP_ACP || cp == CP_UTF8) return kWindows1252;
    return cp;
}

std::string AnsiToUtf8(const std::string& bytes) {
    if (bytes.empty()) return std::string();
    const int n = static_cast<int>(bytes.size());
    const UINT cp = LegacyAnsiCodePage();
    const int wlen = MultiByteToWideChar(cp, 0, bytes.data(), n, nullptr, 0);
    // If the locale's code page refuses the bytes, they are read as Windows-1252 instead.
    if (wlen <= 0) return Windows1252ToUtf8(bytes.data(), bytes.size());
    std::wstring wide(static_cast<size_t>(wlen), L'\0');
    // The second call fills the buffer that the first call sized.
    MultiByteToWideChar(cp, 0, bytes.data(), n, &wide[0], wlen);
    return WideToUtf8(wide);
}
#else
unsigned LegacyAnsiCodePage() { return kWindows1252; }

std::string AnsiToUtf8(const std::string& bytes) { return Windows1252ToUtf8(bytes.data(), bytes.size()); }
#endif

#ifdef _WIN32
std::string WideToUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int units = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    // A refused conversion gives an empty string rather than partial text.
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), units, &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int bytes = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    // As above: the first call measures, and a result of zero or less means the input was refused.
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, &out[0], n);
    return out;
}
#endif
