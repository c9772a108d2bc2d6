// FLAC files through dr_flac, with the TITLE and ARTIST Vorbis comments:
// decoded whole in Open, folded to stereo and converted to 48000 Hz once,
// then played from memory (RecordedDecoder.h).
#pragma once

#include "RecordedDecoder.h"

#include <cstdint>
#include <string>

class FlacDecoder : public RecordedDecoder {
public:
    static bool CanHandleExtension(const std::string& lowerExt);

private:
    bool OpenFile(const std::string& path) override;
    void Describe(TrackMetadata& meta, int32_t kbps) const override;

    std::string tagTitle;
    std::string tagArtist;
    int32_t bitsPerSample = 0;
};
