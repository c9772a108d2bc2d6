// Title and artist of an MP3 file: an ID3v2.3/2.4 tag at the start of the
// file, with the ID3v1 block in the last 128 bytes filling what it leaves
// empty. Results are UTF-8; every failure gives empty fields.
#pragma once

#include <string>

struct Id3TagText {
    std::string title;
    std::string artist;
};

Id3TagText ReadId3Tags(const std::string& path);
