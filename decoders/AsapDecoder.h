// Atari 8-bit POKEY music through ASAP: SAP files and the native module
// formats of the Atari trackers (CMC, CM3, CMR, CMS, DMC, DLT, MPT, MPD, RMT,
// TMC, TM8, TM2, FC).
//
// Songs start without a time limit, so Render never ends a tune by itself;
// mono tunes are written to both sides of each frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IDecoder.h"

struct ASAP;

class AsapDecoder : public IDecoder {
public:
    AsapDecoder();
    ~AsapDecoder() override;
    AsapDecoder(const AsapDecoder&) = delete;
    AsapDecoder& operator=(const AsapDecoder&) = delete;

    bool Open(const std::string& path) override;
    size_t Render(float* out, size_t frames) override;
    TrackMetadata Metadata() const override;
    bool SelectSubsong(int index) override;
    bool SeekSeconds(double seconds) override;
    bool EndsByItself() const override { return false; }

    // The library takes the module format from the file name's extension.
    static bool CanHandleExtension(const std::string& lowerExt);

private:
    // Brings the library's mixer to silence before a song starts.
    void SilenceMixer();
    // The loaded module's song `index` from its start, from a silent mixer.
    bool Restart(int index);

    ASAP* asap = nullptr;  // owned, from construction to destruction
    int song = 0;
    bool stereo = true;
    std::vector<int16_t> scratch;  // the library's output, sized in Open
    // The loaded module inside its guard region, kept for restarts.
    std::vector<uint8_t> module;
    int moduleLength = 0;
    std::string modulePath;
};
