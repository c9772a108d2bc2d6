// SAP file parsing: the text header of tags and the binary part (Atari
// executable blocks, or raw POKEY register frames for type R).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sapplay {

constexpr int kMaxSongs = 32;

struct SapFile {
    std::string name;
    std::string author;
    std::string date;
    int songs = 1;
    int defaultSong = 0;
    bool stereo = false;
    bool ntsc = false;
    char type = 0;         // 'B', 'C', 'D', 'S' or 'R'
    int fastplay = 312;    // scan lines between player calls
    int init = -1;
    int music = -1;
    int player = -1;
    int durationMs[kMaxSongs];  // -1 where TIME is missing
    bool loop[kMaxSongs];

    // Types B, C, D, S: the 64 KB memory image the blocks load.
    std::vector<uint8_t> memory;
    // Type R: 9 (mono) or 18 (stereo) register values per frame.
    std::vector<uint8_t> frames;
};

// Parses a whole file. Returns false (and leaves `out` unspecified) for
// anything that is not a well-formed, playable SAP file.
bool ParseSap(const uint8_t* data, size_t size, SapFile& out);

}  // namespace sapplay
