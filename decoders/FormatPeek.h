// Length and format text of a WAV, FLAC or MP3 file from what the decoding
// library reads when it opens the file: no audio is decoded or converted.
// Safe to call from several threads at once.
#pragma once

#include <string>

struct AudioFileInfo {
    bool ok = false;               // opened, with a usable rate (WAV/FLAC: and length)
    double durationSeconds = 0.0;  // 0 when the header does not give it
    std::string format;            // ASCII, for display
};

// `extension` is the lower-case extension without the dot; anything but
// "wav", "flac" or "mp3" gives the default record without touching the file.
AudioFileInfo PeekAudioFileInfo(const std::string& path, const std::string& extension);
