// Feeds arbitrary bytes to AsapDecoder as a file of one of its fourteen
// extensions (the first byte picks which, since the library chooses the
// module format by the name): the size limit and guard in front of the
// library, the library's module parsers, and a little play of whatever loads,
// with a subsong change and a seek.
#include "AsapDecoder.h"

#include "FuzzInputFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

const char* const kExtensions[] = {".sap", ".cmc", ".cm3", ".cmr", ".cms", ".dmc", ".dlt",
                                   ".mpt", ".mpd", ".rmt", ".tmc", ".tm8", ".tm2", ".fc"};
constexpr size_t kKinds = sizeof kExtensions / sizeof kExtensions[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFiles<kKinds> files("vornelle_asap_fuzz", kExtensions);
    const size_t kind = files.Write(data, size);
    if (kind == kKinds) return 0;

    AsapDecoder dec;
    if (!dec.Open(files.Path(kind))) return 0;
    const TrackMetadata m = dec.Metadata();
    static std::vector<float> buf(2 * 2048);
    if (dec.Render(buf.data(), 2048) > 2048) __builtin_trap();
    if (m.subsongCount > 1 && dec.SelectSubsong(m.subsongCount - 1)) dec.Render(buf.data(), 1024);
    if (dec.SeekSeconds(0.2)) dec.Render(buf.data(), 1024);
    return 0;
}
