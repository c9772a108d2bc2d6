// Render speed of the YM decoder against ST-Sound alone, for the YM files of
// the test data (or the files given), each played to its end.
//
//   ym_bench [seconds of audio per file] [file ...]   (default: 600 s)
#include "RenderOverhead.h"
#include "YmDecoder.h"

#include <StSound/StSoundLibrary.h>

namespace {

// The library alone: created at the same rate, looping off, mono 16-bit.
class StSoundLibrary {
public:
    ~StSoundLibrary() {
        if (music) ymMusicDestroy(music);
    }
    bool Open(const std::string& path) {
        music = ymMusicCreateWithRate(48000);
        if (!music || !ymMusicLoad(music, path.c_str())) return false;
        ymMusicSetLoopMode(music, YMFALSE);
        ymMusicPlay(music);
        return true;
    }
    bool Play(size_t frames) {
        for (size_t done = 0; done < frames; done += block.size()) {
            if (ymMusicIsOver(music)) return false;
            ymMusicCompute(music, block.data(), static_cast<ymint>(block.size()));
            sink = static_cast<ymsample>(sink + block[0]);
        }
        return true;
    }

private:
    YMMUSIC* music = nullptr;
    std::vector<ymsample> block = std::vector<ymsample>(bench::kRequestFrames);
    volatile ymsample sink = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    std::vector<std::string> files(argv + std::min(argc, 2), argv + argc);
    if (files.empty()) files = bench::TestDataFiles("ym", {".ym"});
    return bench::Run<StSoundLibrary, bench::DecoderPlayer<YmDecoder>>(files, seconds);
}
