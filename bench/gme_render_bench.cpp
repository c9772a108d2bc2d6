// Game-music render speed in times real time: AyDecoder against a loop over
// the bare library making the same calls (48000 Hz, stereo depth 0.2, the
// same fade, 16-bit output in the same request size), for every file of the
// test data's AY, NSF, GBS, VGM and VGZ folders. The library plays these at
// over a thousand times real time, so each turn is five seconds of audio.
//
//   gme_render_bench [seconds per file [folder...]]   (default: 60 s)
#include "AyDecoder.h"
#include "DecoderVsLibrary.h"

#include <gme/gme.h>

#include <string>
#include <vector>

namespace {

class LibraryPlayer {
public:
    ~LibraryPlayer() { gme_delete(emu); }
    bool Open(const std::string& path) {
        if (gme_open_file(path.c_str(), &emu, 48000) != nullptr || !emu) return false;
        gme_set_stereo_depth(emu, 0.2);
        if (gme_start_track(emu, 0) != nullptr) return false;
        gme_info_t* info = nullptr;
        if (gme_track_info(emu, &info, 0) == nullptr && info) gme_set_fade_msecs(emu, info->play_length, 1000);
        gme_free_info(info);
        return true;
    }
    bool Play(size_t frames) {
        for (size_t done = 0; done < frames; done += bench::kRequestFrames) {
            if (gme_track_ended(emu) || gme_play(emu, 2 * bench::kRequestFrames, buffer.data()) != nullptr)
                return false;
            sink = static_cast<short>(sink + buffer[0]);
        }
        return true;
    }

private:
    Music_Emu* emu = nullptr;
    std::vector<short> buffer = std::vector<short>(2 * bench::kRequestFrames);
    volatile short sink = 0;
};

int Compare(const std::vector<std::string>& files, int seconds) {
    return bench::Compare<LibraryPlayer, bench::DecoderPlayer<AyDecoder>>(files, seconds, 5);
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, {"ay", "nsf", "gbs", "vgm", "vgz"}, &Compare); }
