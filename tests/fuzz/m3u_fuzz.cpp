// Feeds arbitrary text to the M3U parser. The first byte chooses how much of
// the rest is the playlist's folder. Checks what every entry must look like,
// that writing the entries and reading them back gives them again, and that
// a file's text always becomes UTF-8.
#include "Playlist.h"
#include "TextEncoding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

bool IsTrimByte(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t folderLength = data[0] % 16 < size - 1 ? data[0] % 16 : size - 1;
    const std::string folder(reinterpret_cast<const char*>(data) + 1, folderLength);
    const std::string text(reinterpret_cast<const char*>(data) + 1 + folderLength, size - 1 - folderLength);

    const std::vector<std::string> bare = ParseM3U(text, std::string());
    const std::vector<std::string> joined = ParseM3U(text, folder);
    if (bare.size() != joined.size()) __builtin_trap();
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (bare.size() > lines) __builtin_trap();

    for (size_t i = 0; i < bare.size(); ++i) {
        const std::string& line = bare[i];
        // A trimmed, non-comment line.
        if (line.empty() || line[0] == '#' || line.find('\n') != std::string::npos) __builtin_trap();
        if (line[0] == ' ' || line[0] == '\t' || IsTrimByte(line.back())) __builtin_trap();
        if (text.find(line) == std::string::npos) __builtin_trap();
        // In a folder: the line itself, or the folder, '\' and the line.
        const std::string& entry = joined[i];
        if (entry != line && entry != folder + "\\" + line) __builtin_trap();
    }

    // Written entries read back unchanged.
    if (ParseM3U(FormatM3U(bare), std::string()) != bare) __builtin_trap();

    // A playlist file's text becomes valid UTF-8; valid UTF-8 without a
    // byte-order mark stays as it is.
    const std::string utf8 = M3UFileTextToUtf8(text);
    if (!IsValidUtf8(utf8)) __builtin_trap();
    if (IsValidUtf8(text) && text.compare(0, 3, "\xEF\xBB\xBF") != 0 && utf8 != text) __builtin_trap();

    // The playlist keeps only supported types, each one a parsed entry.
    Playlist list;
    list.AddFiles(joined);
    if (list.items.size() > joined.size()) __builtin_trap();
    return 0;
}
