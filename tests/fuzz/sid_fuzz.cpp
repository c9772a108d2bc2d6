// Feeds arbitrary bytes to SidDecoder as a .sid file: the tune loader, the
// header checks in front of it, and a little emulation of whatever code the
// bytes hold.
#include "SidDecoder.h"

#include "FuzzInputFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzInputFile scratch("vornelle_sid_fuzz", ".sid");
    if (!scratch.Write(data, size))
        return 0;

    SidDecoder dec;
    if (!dec.Open(scratch.path))
        return 0;
    const TrackMetadata m = dec.Metadata();
    std::vector<float> buf(2 * 512);
    for (int i = 0; i < 4; ++i) {
        const size_t n = dec.Render(buf.data(), 512);
        if (n > 512)
            __builtin_trap();
    }
    if (m.subsongCount > 1)
        dec.SelectSubsong(m.subsongCount - 1);
    dec.Render(buf.data(), 512);
    return 0;
}
