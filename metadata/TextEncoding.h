// One rule for the 8-bit texts that files and libraries hand over (SID,
// game-music, YM and ID3 tags, STIL notes): text that is already valid UTF-8
// stays as it is; anything else is read as Windows-1252, the code page
// Windows programs write and the one text labelled Latin-1 is read as.
// Playlists written by other programs go through the system's ANSI code page
// instead (AnsiToUtf8, app/TextUtil.h), which falls back on this same reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF. NUL bytes count as text.
bool IsValidUtf8(const char* bytes, size_t n);
inline bool IsValidUtf8(const std::string& text) { return IsValidUtf8(text.data(), text.size()); }

// `text` when it is valid UTF-8, otherwise its bytes read as Windows-1252.
std::string TextToUtf8(std::string text);
// A library's C string; null gives an empty text.
std::string TextToUtf8(const char* text);

// n bytes of Windows-1252 as UTF-8, exactly as Windows' MultiByteToWideChar(1252)
// reads them: 0x80-0x9F hold curly quotes, dashes, the euro sign and other
// marks; the five bytes it leaves undefined (81, 8D, 8F, 90, 9D) and every
// other byte keep their own code point, as in Latin-1. NULs stay.
std::string Windows1252ToUtf8(const char* bytes, size_t n);

// UTF-16 code units of the given byte order as UTF-8, exactly as Windows'
// WideCharToMultiByte(CP_UTF8, 0) gives them: stops at the first zero code
// unit; an odd last byte is ignored; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char* bytes, size_t nbytes, bool bigEndian);

// Appends one code point (at most U+10FFFF, not a surrogate) as UTF-8.
void AppendUtf8(std::string& out, uint32_t codePoint);
