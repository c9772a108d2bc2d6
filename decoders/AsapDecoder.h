// Atari 8-bit POKEY music (SAP files) through the sapplay library.
//
// Songs start without a time limit, so Render never ends a tune by itself;
// mono tunes are written to both sides of each frame.
#pragma once

#include <string>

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

    // "sap" only: the native Atari module formats are not played here.
    static bool CanHandleExtension(const std::string& lowerExt);

private:
    ASAP* asap = nullptr;  // owned, from construction to destruction
    int song = 0;
    bool stereo = true;
};
