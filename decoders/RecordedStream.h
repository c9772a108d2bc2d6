// WAV, FLAC and MP3 files through their decoding libraries, behind one face:
// a file opened as a stream of float frames in its own channel layout, with
// what its header declares. The decoders, their stretch readers and the
// header peek all open files through this unit, the one that calls the
// libraries. A stream is closed when it is destroyed.
#pragma once

#include "StretchDecoding.h"

#include <cstdint>
#include <memory>
#include <string>

namespace recorded {

class Stream : public StretchReader {
public:
    // The header's declarations, as the library gives them on opening.
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    int bitsPerSample = 0;     // WAV and FLAC
    uint64_t totalFrames = 0;  // FLAC: 0 when not given; MP3: UINT64_MAX without a Xing or Info frame count

    // Readers for the stretch decoding: the same file opened again, one per
    // thread. Empty when a seek would decode from the start (MP3, compressed
    // WAV), which would make every thread do that. A reader is refused when
    // the file no longer declares the channels and length it did here.
    StretchReaderFactory Stretches() const;

protected:
    bool seeksDirectly = false;
    virtual std::unique_ptr<Stream> Reopen() const { return nullptr; }
};

// FLAC's TITLE and ARTIST Vorbis comments, the first non-empty value of each.
struct FlacTags {
    std::string title;
    std::string artist;
};

// Null when the library cannot open the file. The path's bytes are passed on
// unchanged (UTF-8 under the program's code page).
std::unique_ptr<Stream> OpenWavStream(const std::string& path);
// With `tags`, the file is opened with its metadata blocks read into them.
std::unique_ptr<Stream> OpenFlacStream(const std::string& path, FlacTags* tags = nullptr);
std::unique_ptr<Stream> OpenMp3Stream(const std::string& path);

}  // namespace recorded
