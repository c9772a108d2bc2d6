// Feeds arbitrary bytes to the song-length file parser. The parser reads from a
// file, so each input is written to one scratch file first.
#include "SonglengthsDatabase.h"

#include "FuzzInputFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzInputFile input("vornelle_songlengths_fuzz");
    const std::string& path = input.path;
    if (!input.Write(data, size)) return 0;

    SonglengthsDatabase db;
    const bool loaded = db.Load(path);
    if (loaded != !db.lengths.empty()) __builtin_trap();
    for (const auto& entry : db.lengths) {
        // Keys are 32 lower-case characters with at least one length.
        if (entry.first.size() != 32 || entry.second.empty()) __builtin_trap();
        for (char c : entry.first) {
            if (c >= 'A' && c <= 'Z') __builtin_trap();
        }
        if (db.Lookup(entry.first) != entry.second) __builtin_trap();
    }
    return 0;
}
