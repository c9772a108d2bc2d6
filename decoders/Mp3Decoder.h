// MP3 files through dr_mp3, with title and artist from the ID3 tags: decoded
// whole in Open, folded to stereo and converted to 48000 Hz once, then played
// from memory (RecordedDecoder.h).
#pragma once

#include "RecordedDecoder.h"

#include <cstdint>
#include <string>

class Mp3Decoder : public RecordedDecoder {
public:
    static bool CanHandleExtension(const std::string& lowerExt);

private:
    bool OpenFile(const std::string& path) override;
    void Describe(TrackMetadata& meta, int32_t kbps) const override;

    std::string tagTitle;
    std::string tagArtist;
};
