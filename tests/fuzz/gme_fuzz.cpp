// Feeds arbitrary bytes to AyDecoder over the game-music library: the header
// checks in front of it, the library's loaders and a little emulation of each
// file. The first byte picks the extension the file gets, and with it the
// emulator the library chooses; the rest is the file. A seed is a real file
// with the index of its extension in front.
#include "AyDecoder.h"

#include "FuzzInputFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kExtensions[] = {".ay", ".nsf", ".gbs", ".hes", ".kss", ".vgm", ".vgz", ".spc", ".gym"};
constexpr size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<FuzzInputFile> files[kExtensionCount];
    if (size < 1) return 0;
    const size_t pick = data[0] % kExtensionCount;
    if (!files[pick]) files[pick].reset(new FuzzInputFile("vornelle_gme_fuzz", kExtensions[pick]));
    if (!files[pick]->Write(data + 1, size - 1)) return 0;

    AyDecoder dec;
    if (!dec.Open(files[pick]->path)) return 0;
    const TrackMetadata m = dec.Metadata();
    std::vector<float> buf(2 * 1024);
    for (int i = 0; i < 8; ++i) {
        if (dec.Render(buf.data(), 1024) == 0) break;
    }
    if (m.subsongCount > 1 && dec.SelectSubsong(m.subsongCount - 1)) dec.Render(buf.data(), 1024);
    return 0;
}
