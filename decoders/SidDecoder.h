// Commodore 64 SID tunes ("sid", "psid", "rsid") through libsidplayfp's
// reSIDfp emulation.
//
// The emulation runs in blocks of 5000 CPU cycles; the engine mixes each
// block into interleaved stereo 16-bit samples, which are queued as floats,
// and Render() hands out 48000 Hz frames from that queue. The emulation never
// ends by itself. Subsong lengths come from the song-length database
// published in g_SonglengthsDb at Open().
#pragma once

#include "IDecoder.h"

#include <cstdint>
#include <string>
#include <vector>

class sidplayfp;
class SidTune;
class ReSIDfpBuilder;

class SidDecoder : public IDecoder {
public:
    SidDecoder();
    ~SidDecoder() override;
    SidDecoder(const SidDecoder&) = delete;
    SidDecoder& operator=(const SidDecoder&) = delete;

    static bool CanHandleExtension(const std::string& lowerExt);
    // The length Metadata() gives right after a successful Open() of the
    // file, from its header and the song-length database alone: no emulation
    // is set up. 0 when there is none. Safe on several threads at once.
    static double PeekStartSongLength(const std::string& path);

    bool Open(const std::string& path) override;
    size_t Render(float* out, size_t frames) override;
    TrackMetadata Metadata() const override;
    // index is 0-based; the library numbers songs from 1.
    bool SelectSubsong(int index) override;

    bool SupportsSidModel() const override { return true; }
    // 0 = MOS 6581, anything else but 1 counts as 0. Reconfigures a loaded
    // tune at once; the library restarts the song when the model changes
    // (true), after the frames already queued.
    bool SetSidModel(int model) override;
    int GetSidModel() const override { return sidModel; }
    bool EndsByItself() const override { return false; }

private:
    bool ApplyConfig();
    bool StartMixer();
    void RefillIfNeeded(size_t frames);
    void ReleaseLibraryObjects();

    sidplayfp* engine = nullptr;
    SidTune* tune = nullptr;
    ReSIDfpBuilder* builder = nullptr;
    std::vector<int16_t> mixBuffer;
    std::vector<float> fifo;
    size_t readPos = 0;
    int currentSong = 1;
    int sidModel = 0;
    std::vector<double> songLengths;
    // The emulation failed (the processor halted): the library must not be
    // asked for more until the tune is loaded or configured again.
    bool halted = false;
};
