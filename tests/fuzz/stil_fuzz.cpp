// Feeds arbitrary bytes to the STIL file parser. The parser reads from a
// file, so each input is written to one scratch file first.
#include "StilDatabase.h"
#include "TextEncoding.h"

#include "FuzzInputFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzInputFile input("vornelle_stil_fuzz");
    const std::string& path = input.path;
    if (!input.Write(data, size)) return 0;

    StilDatabase db;
    const bool loaded = db.Load(path);
    if (loaded != !db.entries.empty()) __builtin_trap();
    for (const auto& entry : db.entries) {
        // Keys are '/' lines; texts are whole, non-empty lines.
        if (entry.first.empty() || entry.first[0] != '/' || entry.second.empty() || entry.second.back() != '\n')
            __builtin_trap();
        if (entry.first.find('\n') != std::string::npos) __builtin_trap();
        // Looked up: valid UTF-8, the stored bytes themselves when they are.
        const std::string text = db.Lookup(entry.first);
        if (!IsValidUtf8(text) || (IsValidUtf8(entry.second) && text != entry.second)) __builtin_trap();
    }
    // Path mapping takes any bytes.
    if (size > 0) {
        const std::string text(reinterpret_cast<const char*>(data), size);
        const std::string rel = StilDatabase::ToHvscRelativePath(text, text.substr(0, size / 2));
        if (!rel.empty() && (rel[0] != '/' || rel.find('\\') != std::string::npos)) __builtin_trap();
    }
    return 0;
}
