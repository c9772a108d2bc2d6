// Feeds arbitrary bytes to the YM loader (plain and LHA-packed layouts) and
// plays the start of whatever it accepts through the player, effects and
// drums included, then seeks and plays on.
#include "YmPlayer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YmMusic music(48000);
    if (!music.LoadBytes(data, size)) return 0;
    const ymplay::YmSong& s = music.song;
    if (s.frameCount == 0 || s.frames.size() != size_t(s.frameCount) * 16 ||
        s.loopFrame >= s.frameCount)
        __builtin_trap();
    music.playing = true;
    ymsample out[2048];
    music.Compute(out, 2048);
    music.SeekFrame(s.frameCount / 2);
    music.Compute(out, 2048);
    music.loop = true;
    music.SeekFrame(s.frameCount);
    music.Compute(out, 2048);
    return 0;
}
