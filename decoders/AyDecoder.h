// Chip music of game consoles and home computers (AY, NSF, GBS, HES, KSS,
// VGM, VGZ, SPC, GYM) through the game-music emulator library.
//
// The library renders stereo 16-bit at 48000 Hz; samples are scaled by
// 1/32768. A file may hold several tracks (subsongs); there is no seeking.
// Render() never returns fewer frames than asked: it returns 0 once the
// library reports the track ended or fails. Every track ends: the library
// fades it out over one second from the play length Metadata() reports.
#pragma once

#include "IDecoder.h"

#include <string>
#include <vector>

struct Music_Emu;

class AyDecoder : public IDecoder {
public:
    AyDecoder() = default;
    ~AyDecoder() override;
    AyDecoder(const AyDecoder&) = delete;
    AyDecoder& operator=(const AyDecoder&) = delete;

    static bool CanHandleExtension(const std::string& lowerExt);

    bool Open(const std::string& path) override;
    size_t Render(float* out, size_t frames) override;
    TrackMetadata Metadata() const override;
    bool SelectSubsong(int index) override;

private:
    void Release();
    bool StartTrack(int index);

    Music_Emu* emu = nullptr;  // owned; released with gme_delete
    int trackCount = 1;
    int track = 0;
    std::string systemName;    // system of the emulator type chosen at Open
    std::vector<short> slice;  // the library's 16-bit output, sized at Open
};
