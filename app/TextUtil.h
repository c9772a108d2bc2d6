// Small text, path and time helpers of the window program. Paths and names are
// UTF-8 std::string everywhere; Utf8ToWide and WideToUtf8 are the only places
// where text changes encoding on the way to or from a Windows call.
// None keeps state or reports an error; each returns a new string.
#pragma once

#include <string>

// "%d:%02d" minutes and seconds, the fraction dropped. Negative and NaN give
// "0:00"; values past the 32-bit range saturate at its largest value.
std::string FormatTime(double seconds);

// Everything after the last '\' or '/' (the whole path when there is none).
std::string BaseName(const std::string& path);

// Text after the last '.' of the whole path (folder names included), with
// ASCII letters lower-cased and every other byte unchanged; empty without a dot.
std::string ExtensionLower(const std::string& path);

// A to Z become a to z; every other byte, UTF-8 sequences included, stays.
std::string AsciiLower(std::string text);

// Bytes in the system's legacy ANSI code page, as programs that are not
// Unicode-aware write them, as UTF-8. On Windows the code page is the system
// locale's (this program's manifest makes CP_ACP UTF-8, so CP_ACP cannot
// stand for it); elsewhere, or when the locale names none, Windows-1252
// (Windows1252ToUtf8), the same reading as every other 8-bit text.
std::string AnsiToUtf8(const std::string& bytes);
// The code page AnsiToUtf8 reads; 1252 for the fallback.
unsigned LegacyAnsiCodePage();

#ifdef _WIN32
// Conversions through the system's code-page functions (CP_UTF8, flags 0):
// invalid input becomes U+FFFD instead of an error; a refused conversion
// gives an empty string.
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
#endif
