// Feeds arbitrary bytes to the ID3 reader through a scratch file (the reader
// only takes a path). Checks that it never crashes, hangs or reads out of
// bounds, and that what it returns is valid UTF-8 bounded by the input.
#include "Id3Tags.h"
#include "TextEncoding.h"

#include "FuzzInputFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzInputFile scratch("vornelle_id3_fuzz", ".bin");
    if (!scratch.Write(data, size)) {
        return 0;
    }
    const Id3TagText tags = ReadId3Tags(scratch.path);
    // Each input byte becomes at most three UTF-8 bytes (a lone UTF-16
    // surrogate: two bytes to three).
    if (tags.title.size() > 3 * size || tags.artist.size() > 3 * size) {
        std::abort();
    }
    if (!IsValidUtf8(tags.title) || !IsValidUtf8(tags.artist)) {
        std::abort();
    }
    return 0;
}
