// YM render speed in times real time: YmDecoder against a loop over the bare
// library making the same calls (created at 48000 Hz, looping off, 16-bit
// mono in the same request size), for every file of the test data's YM folder.
//
//   ym_bench [seconds per file [folder...]]   (default: 60 s)
#include "DecoderVsLibrary.h"
#include "YmDecoder.h"

#include <StSound/StSoundLibrary.h>

#include <string>
#include <vector>

namespace {

class LibraryPlayer {
public:
    ~LibraryPlayer() {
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
        for (size_t done = 0; done < frames; done += bench::kRequestFrames) {
            if (ymMusicIsOver(music)) return false;
            ymMusicCompute(music, buffer.data(), static_cast<ymint>(buffer.size()));
            sink = static_cast<ymsample>(sink + buffer[0]);
        }
        return true;
    }

private:
    YMMUSIC* music = nullptr;
    std::vector<ymsample> buffer = std::vector<ymsample>(bench::kRequestFrames);
    volatile ymsample sink = 0;
};

int Compare(const std::vector<std::string>& files, int seconds) {
    return bench::Compare<LibraryPlayer, bench::DecoderPlayer<YmDecoder>>(files, seconds, 5);
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, {"ym"}, &Compare); }
