// Tracker modules (MOD, XM, S3M, IT and friends) through libopenmpt's class
// interface. The only decoder with the pattern view, channel mute, instrument
// lists, stereo separation and interpolation filter.
#pragma once

#include "IDecoder.h"

namespace openmpt {
// Forward declarations keep the libopenmpt headers out of this header.
class module;
namespace ext {
class interactive;
}
}  // namespace openmpt

class OpenmptDecoder : public IDecoder {
public:
    OpenmptDecoder();
    ~OpenmptDecoder() override;
    // Copying is deleted because the decoder owns its module through a raw pointer, and a copy
    // would delete the same module twice.
    OpenmptDecoder(const OpenmptDecoder&) = delete;
    OpenmptDecoder& operator=(const OpenmptDecoder&) = delete;

    static bool CanHandleExtension(const std::string& lowerExt);

    bool Open(const std::string& path) override;
    size_t Render(float* out, size_t frames) override;
    TrackMetadata Metadata() const override;
    bool SelectSubsong(int index) override;
    bool SeekSeconds(double seconds) override;

    bool SupportsPatternView() const override { return true; }
    int CurrentPattern() const override;
    int CurrentRow() const override;
    int PatternNumRows(int pattern) const override;
    int NumPatternChannels() const override;
    std::string FormatPatternCell(int pattern, int row, int channel) const override;

    // Channel mute is offered only when the loaded module supplied the interactive interface, so
    // it is false before any Open.
    bool SupportsChannelMute() const override { return interactive != nullptr; }
    void SetChannelMute(int channel, bool mute) override;
    bool GetChannelMute(int channel) const override;

    bool SupportsInstrumentList() const override { return true; }
    std::vector<std::string> InstrumentNames() const override;
    std::vector<std::string> SampleNames() const override;

    bool SupportsStereoSeparation() const override { return true; }
    void SetStereoSeparation(int percent) override;
    int GetStereoSeparation() const override { return stereoSeparation; }

    bool SupportsInterpolationFilter() const override { return true; }
    void SetInterpolationFilter(int length) override;
    int GetInterpolationFilter() const override { return interpolationFilter; }

private:
    void ReleaseModule();

    // Declared as module but created as module_ext; it is deleted in ReleaseModule and in the
    // destructor.
    openmpt::module* module = nullptr;                 // a module_ext, owned
    openmpt::ext::interactive* interactive = nullptr;  // owned by module
    int stereoSeparation = 50;                         // percent, 0..100
    // Filter length handed to the library; it is not range-checked, see SetInterpolationFilter.
    int interpolationFilter = 8;
};
