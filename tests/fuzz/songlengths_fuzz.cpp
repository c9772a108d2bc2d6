// Feeds arbitrary bytes to the song-length file parser. The parser reads from a
// file, so each input is written to one scratch file first.
#include "SonglengthsDatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct ScratchFile {
    ScratchFile()
    {
        namespace fs = std::filesystem;
        const fs::path dir = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        path = (dir / ("vornelle_songlengths_fuzz_" + std::to_string(getpid()))).string();
    }
    ~ScratchFile() { std::remove(path.c_str()); }
    std::string path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ScratchFile scratch;
    const std::string& path = scratch.path;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    SonglengthsDatabase db;
    const bool loaded = db.Load(path);
    if (loaded != !db.lengths.empty())
        __builtin_trap();
    for (const auto& entry : db.lengths) {
        // Keys are 32 lower-case characters with at least one length.
        if (entry.first.size() != 32 || entry.second.empty())
            __builtin_trap();
        for (char c : entry.first) {
            if (c >= 'A' && c <= 'Z')
                __builtin_trap();
        }
        if (db.Lookup(entry.first) != entry.second)
            __builtin_trap();
    }
    return 0;
}
