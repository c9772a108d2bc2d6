// Feeds arbitrary bytes to PeekAudioFileInfo as a WAV, FLAC or MP3 file (the
// first byte picks which): the libraries' header parsing and the length and
// format text made from what they read.
#include "FormatPeek.h"

#include "FuzzInputFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

const char* const kExtensions[] = {".wav", ".flac", ".mp3"};
constexpr size_t kKinds = sizeof kExtensions / sizeof kExtensions[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFiles<kKinds> files("vornelle_peek_fuzz", kExtensions);
    const size_t kind = files.Write(data, size);
    if (kind == kKinds) return 0;

    const AudioFileInfo info = PeekAudioFileInfo(files.Path(kind), kExtensions[kind] + 1);
    if (!info.ok) {
        if (!info.format.empty() || info.durationSeconds != 0.0) __builtin_trap();
        return 0;
    }
    if (!std::isfinite(info.durationSeconds) || info.durationSeconds < 0 || info.format.empty()) __builtin_trap();
    for (char c : info.format) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) __builtin_trap();
    }
    return 0;
}
