// Feeds arbitrary bytes to YmDecoder as a .ym file: the checks in front of the
// library (LHA header and unpacking, every YM layout), the library's own
// loader and depacker, and play of whatever loads: the start, the middle and
// the last frames (digidrums, special effects and the song's end included).
#include "YmDecoder.h"

#include "FuzzInputFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzInputFile scratch("vornelle_ym_fuzz", ".ym");
    if (!scratch.Write(data, size)) return 0;

    YmDecoder dec;
    if (!dec.Open(scratch.path)) return 0;
    const double seconds = dec.Metadata().durationSeconds;
    std::vector<float> buf(2 * 4096);
    dec.Render(buf.data(), 4096);
    for (double at : {seconds / 2, seconds - 0.1}) {
        if (!dec.SeekSeconds(at)) break;
        for (int i = 0; i < 3; ++i) dec.Render(buf.data(), 4096);
    }
    return 0;
}
