// WAV files through dr_wav: decoded whole in Open, folded to stereo and
// converted to 48000 Hz once, then played from memory (RecordedDecoder.h).
#pragma once

#include "RecordedDecoder.h"

#include <cstdint>
#include <string>

class WavDecoder : public RecordedDecoder {
public:
    static bool CanHandleExtension(const std::string& lowerExt);

private:
    bool OpenFile(const std::string& path) override;
    void Describe(TrackMetadata& meta, int32_t kbps) const override;

    int32_t bitsPerSample = 0;
};
