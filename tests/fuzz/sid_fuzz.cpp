// Feeds arbitrary bytes to SidDecoder as a .sid file: the length peek, the
// tune loader, the header check in front of it, a little emulation of
// whatever code the bytes hold, a subsong change and a chip model change.
//
// Two library calls are wrapped at link time (-Wl,--wrap), the decoder is
// unchanged:
// - the engine's configuration, to replace the random power-on delay the
//   library picks by a fixed one when VORNELLE_SID_POWER_ON_DELAY is set
//   (0 to 8191), so that a fault that depends on the delay repeats;
// - one block of emulation, which must never produce more samples than the
//   engine's own buffer size for that block, the size of the decoder's mix
//   buffer.
#include "SidDecoder.h"

#include "../support/SidPowerOnDelay.h"
#include "FuzzInputFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
int __real__ZN9sidplayfp4playEj(sidplayfp* engine, unsigned cycles);

int __wrap__ZN9sidplayfp4playEj(sidplayfp* engine, unsigned cycles) {
    const int produced = __real__ZN9sidplayfp4playEj(engine, cycles);
    if (produced > engine->getBufSize(cycles) / 2) __builtin_trap();
    return produced;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzInputFile scratch("vornelle_sid_fuzz", ".sid");
    if (!scratch.Write(data, size)) return 0;

    SidDecoder::PeekStartSongLength(scratch.path);
    SidDecoder dec;
    if (!dec.Open(scratch.path)) return 0;
    const TrackMetadata m = dec.Metadata();
    std::vector<float> buf(2 * 512);
    for (int i = 0; i < 4; ++i) {
        if (dec.Render(buf.data(), 512) > 512) __builtin_trap();
    }
    if (m.subsongCount > 1) dec.SelectSubsong(m.subsongCount - 1);
    dec.Render(buf.data(), 512);
    dec.SetSidModel(1);
    dec.Render(buf.data(), 512);
    return 0;
}
