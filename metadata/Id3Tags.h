// Title and artist of an MP3 file: an ID3v2.3/2.4 tag at the start of the
// file, with the ID3v1 block in the last 128 bytes filling what it leaves
// empty. Results are UTF-8; every failure gives empty fields.
#pragma once

#include <cstddef>
#include <string>

struct Id3TagText {
    std::string title;
    std::string artist;
};

Id3TagText ReadId3Tags(const std::string& path);

// The text conversions the reader uses. They give exactly what Windows'
// MultiByteToWideChar(28591) / WideCharToMultiByte(CP_UTF8, 0) give, on every
// platform; exposed so that this can be checked against Windows itself.
std::string Latin1ToUtf8(const char* bytes, size_t n);
// Stops at the first zero code unit; an odd last byte is ignored; an
// unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char* bytes, size_t nbytes, bool bigEndian);
