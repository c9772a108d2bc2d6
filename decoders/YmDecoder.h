// Atari ST YM files through the ST-Sound library, played once through at
// 48000 Hz; the library's mono samples go to both channels.
#pragma once

#include <cstdint>
#include <vector>

#include "IDecoder.h"

class YmDecoder : public IDecoder {
public:
    YmDecoder() = default;
    ~YmDecoder() override;
    YmDecoder(const YmDecoder&) = delete;
    YmDecoder& operator=(const YmDecoder&) = delete;

    bool Open(const std::string& path) override;
    size_t Render(float* out, size_t frames) override;
    TrackMetadata Metadata() const override;
    bool SeekSeconds(double seconds) override;

    static bool CanHandleExtension(const std::string& lowerExt);

private:
    void* music = nullptr;         // the library's YMMUSIC, owned; released by ymMusicDestroy
    std::vector<int16_t> scratch;  // the library's output, sized in Open
};
