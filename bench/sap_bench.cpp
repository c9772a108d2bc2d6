// Atari render speed in times real time: AsapDecoder against a loop over the
// bare library making the same calls (48000 Hz, the default song without a
// time limit, 16-bit output in the same request size), for every file of the
// test data's SAP and RMT folders.
//
//   sap_bench [seconds per file [folder...]]   (default: 60 s)
#include "AsapDecoder.h"
#include "DecoderVsLibrary.h"

#include <asap.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class LibraryPlayer {
public:
    ~LibraryPlayer() { ASAP_Delete(asap); }
    bool Open(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f || !asap) return false;
        std::vector<uint8_t> module(65001);
        const size_t n = std::fread(module.data(), 1, module.size(), f);
        std::fclose(f);
        if (n == 0 || n > 65000) return false;
        ASAP_SetSampleRate(asap, 48000);
        if (!ASAP_Load(asap, path.c_str(), module.data(), static_cast<int>(n))) return false;
        const ASAPInfo* info = ASAP_GetInfo(asap);
        channels = ASAPInfo_GetChannels(info);
        return ASAP_PlaySong(asap, ASAPInfo_GetDefaultSong(info), -1);
    }
    bool Play(size_t frames) {
        const int bytes = static_cast<int>(bench::kRequestFrames * channels * sizeof(int16_t));
        for (size_t done = 0; done < frames; done += bench::kRequestFrames) {
            if (ASAP_Generate(asap, reinterpret_cast<uint8_t*>(buffer.data()), bytes, ASAPSampleFormat_S16_L_E) < bytes)
                return false;
            sink = static_cast<int16_t>(sink + buffer[0]);
        }
        return true;
    }

private:
    ASAP* asap = ASAP_New();
    int channels = 1;
    std::vector<int16_t> buffer = std::vector<int16_t>(2 * bench::kRequestFrames);
    volatile int16_t sink = 0;
};

int Compare(const std::vector<std::string>& files, int seconds) {
    return bench::Compare<LibraryPlayer, bench::DecoderPlayer<AsapDecoder>>(files, seconds, 5);
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, {"sap", "rmt"}, &Compare); }
