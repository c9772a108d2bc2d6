// WAV files through dr_wav: decoded whole in Open, folded to stereo and
// converted to 48000 Hz once, then played from memory.
#pragma once

#include "IDecoder.h"
#include "SampleBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

class WavDecoder : public IDecoder {
public:
    ~WavDecoder() override;

    static bool CanHandleExtension(const std::string& lowerExt);

    bool Open(const std::string& path) override;
    size_t Render(float* out, size_t frames) override;
    TrackMetadata Metadata() const override;
    bool SeekSeconds(double seconds) override;

private:
    bool OpenFile(const std::string& path);

    SampleBuffer samples; // interleaved stereo, 48000 Hz
    uint64_t posFrames = 0;
    std::string fileStem;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    uint64_t fileSize = 0;
};
