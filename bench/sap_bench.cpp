// Render speed of the Atari decoder against ASAP alone, for the SAP and RMT
// files of the test data (or the files given).
//
//   sap_bench [seconds of audio per file] [file ...]   (default: 120 s)
#include "AsapDecoder.h"
#include "RenderOverhead.h"

#include <asap.h>

namespace {

// The library alone: same rate and song, its 16-bit output kept as it is.
class AsapLibrary {
public:
    ~AsapLibrary() {
        if (asap) ASAP_Delete(asap);
    }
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
            if (ASAP_Generate(asap, reinterpret_cast<uint8_t*>(block.data()), bytes, ASAPSampleFormat_S16_L_E) < bytes)
                return false;
            sink = static_cast<int16_t>(sink + block[0]);
        }
        return true;
    }

private:
    ASAP* asap = ASAP_New();
    int channels = 1;
    std::vector<int16_t> block = std::vector<int16_t>(2 * bench::kRequestFrames);
    volatile int16_t sink = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    std::vector<std::string> files(argv + std::min(argc, 2), argv + argc);
    if (files.empty()) {
        files = bench::TestDataFiles("sap", {".sap"});
        const std::vector<std::string> rmt = bench::TestDataFiles("rmt", {".rmt"});
        files.insert(files.end(), rmt.begin(), rmt.end());
    }
    return bench::Run<AsapLibrary, bench::DecoderPlayer<AsapDecoder>>(files, seconds);
}
