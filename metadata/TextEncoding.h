// One rule for the 8-bit texts that files and libraries hand over (SID and
// game-music tags, STIL notes, other programs' playlists): text that is
// already valid UTF-8 stays as it is; anything else is read as Latin-1, the
// code page these formats were mostly written in.
#pragma once

#include <cstddef>
#include <string>

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF. NUL bytes count as text.
bool IsValidUtf8(const char* bytes, size_t n);
inline bool IsValidUtf8(const std::string& text) { return IsValidUtf8(text.data(), text.size()); }

// `text` when it is valid UTF-8, otherwise its bytes read as Latin-1.
std::string TextToUtf8(std::string text);
// A library's C string; null gives an empty text.
std::string TextToUtf8(const char* text);
