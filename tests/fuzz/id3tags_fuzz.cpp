// Feeds arbitrary bytes to the ID3 reader through a scratch file (the reader
// only takes a path). Checks that it never crashes, hangs or reads out of
// bounds, and that what it returns is bounded by the input.
#include "Id3Tags.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

const std::string& ScratchPath()
{
    static const std::string path = "/tmp/vornelle_id3_fuzz_" + std::to_string(getpid()) + ".bin";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(ScratchPath().c_str(), "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const Id3TagText tags = ReadId3Tags(ScratchPath());
    // Each input byte becomes at most three UTF-8 bytes (a lone UTF-16
    // surrogate: two bytes to three).
    if (tags.title.size() > 3 * size || tags.artist.size() > 3 * size) {
        std::abort();
    }
    return 0;
}
