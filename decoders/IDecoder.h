// The one interface every music format is played through.
//
// A decoder plays one file: Open() loads it, Render() produces interleaved
// stereo float frames (L0 R0 L1 R1 ...) at 48000 frames per second, and
// Metadata() describes it. Samples are nominally within -1..1; nothing is
// clipped here. A decoder is used by one thread at a time and never lets an
// exception out: every failure is a return value (false, 0, -1 or empty).
//
// Operations 5 onwards are optional capabilities with harmless defaults; the
// order of the virtual functions is fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TrackMetadata {
    std::string title;     // UTF-8
    std::string author;    // UTF-8
    std::string format;    // UTF-8, composed by the decoder
    int32_t channels = 0;  // pattern channels of a tracker module, else 0
    int32_t subsongCount = 1;
    int32_t currentSubsong = 0;    // 0-based, as SelectSubsong takes it
    double durationSeconds = 0.0;  // 0 when the file gives no length
};

class IDecoder {
public:
    virtual ~IDecoder() {}

    // Path is UTF-8 and is handed unchanged to narrow file functions.
    virtual bool Open(const std::string& path) = 0;
    // Writes at most `frames` frames; returns how many. 0 means the end.
    virtual size_t Render(float* out, size_t frames) = 0;
    virtual TrackMetadata Metadata() const = 0;

    virtual bool SelectSubsong(int index) {
        (void)index;
        return false;
    }
    virtual bool SeekSeconds(double seconds) {
        (void)seconds;
        return false;
    }

    virtual bool SupportsPatternView() const { return false; }
    virtual int CurrentPattern() const { return -1; }
    virtual int CurrentRow() const { return -1; }
    virtual int PatternNumRows(int pattern) const {
        (void)pattern;
        return 0;
    }
    virtual int NumPatternChannels() const { return 0; }
    virtual std::string FormatPatternCell(int pattern, int row, int channel) const {
        (void)pattern;
        (void)row;
        (void)channel;
        return std::string();
    }

    virtual bool SupportsChannelMute() const { return false; }
    virtual void SetChannelMute(int channel, bool mute) {
        (void)channel;
        (void)mute;
    }
    virtual bool GetChannelMute(int channel) const {
        (void)channel;
        return false;
    }

    virtual bool SupportsInstrumentList() const { return false; }
    virtual std::vector<std::string> InstrumentNames() const { return {}; }
    virtual std::vector<std::string> SampleNames() const { return {}; }

    virtual bool SupportsStereoSeparation() const { return false; }
    virtual void SetStereoSeparation(int percent) { (void)percent; }
    virtual int GetStereoSeparation() const { return 50; }

    virtual bool SupportsInterpolationFilter() const { return false; }
    virtual void SetInterpolationFilter(int length) { (void)length; }
    virtual int GetInterpolationFilter() const { return 8; }

    // 0 = MOS 6581, 1 = MOS 8580. True when applying it started the playing
    // track again from its beginning.
    virtual bool SupportsSidModel() const { return false; }
    virtual bool SetSidModel(int model) {
        (void)model;
        return false;
    }
    virtual int GetSidModel() const { return 0; }

    // False for a decoder that never stops by itself (an emulation that runs
    // on): the engine ends its track at the known length instead.
    virtual bool EndsByItself() const { return true; }
};
