// Fuzzes the SAP loader and the first second of emulation: any bytes must
// load or be refused cleanly, and whatever loads must play without faults.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sapplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65000) return 0;  // the decoder refuses larger files
    ASAP* asap = ASAP_New();
    if (asap == nullptr) return 0;
    ASAP_SetSampleRate(asap, 48000);
    if (ASAP_Load(asap, "fuzz.sap", data, static_cast<int>(size))) {
        const ASAPInfo* info = ASAP_GetInfo(asap);
        const int songs = ASAPInfo_GetSongs(info);
        volatile size_t sink = 0;
        sink = sink + *ASAPInfo_GetTitleOrFilename(info) + *ASAPInfo_GetAuthor(info);
        sink = sink + static_cast<size_t>(ASAPInfo_GetDuration(info, songs - 1) + ASAPInfo_GetChannels(info));
        if (ASAP_PlaySong(asap, ASAPInfo_GetDefaultSong(info), -1)) {
            std::vector<unsigned char> buffer(48000 * 4);
            ASAP_Generate(asap, buffer.data(), static_cast<int>(buffer.size()), ASAPSampleFormat_S16_L_E);
        }
    }
    ASAP_Delete(asap);
    return 0;
}
