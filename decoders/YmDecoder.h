// Atari ST YM files through the project's YM player library (ymplay).
#pragma once

#include "IDecoder.h"

struct YmMusic;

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
    YmMusic* music = nullptr;  // owned; released by ymMusicDestroy
};
