// Feeds arbitrary bytes to SidDecoder as a .sid file: the tune loader, the
// header checks in front of it, and a little emulation of whatever code the
// bytes hold.
#include "SidDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct ScratchFile {
    ScratchFile()
    {
        namespace fs = std::filesystem;
        const fs::path dir = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        path = (dir / ("vornelle_sid_fuzz_" + std::to_string(getpid()) + ".sid")).string();
    }
    ~ScratchFile() { std::remove(path.c_str()); }
    std::string path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ScratchFile scratch;
    std::FILE* f = std::fopen(scratch.path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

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
