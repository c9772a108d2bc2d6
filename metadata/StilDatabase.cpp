#include "StilDatabase.h"

#include "TextEncoding.h"
#include "TextLineReader.h"

#include <algorithm>

namespace {

// HVSC's file spends about 200 bytes per entry; counting 160 reserves a
// fifth more entries than it holds, so the table never grows while loading.
constexpr size_t kBytesPerEntry = 160;
constexpr size_t kMaxReserve = size_t(1) << 20;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool StilDatabase::Load(const std::string& path) {
    entries.clear();
    loaded = false;
    TextLineReader reader;
    if (!reader.Open(path, TextLineReader::Mode::Binary)) return false;
    entries.reserve(std::min(reader.FileSize() / kBytesPerEntry, kMaxReserve));

    std::string line;
    std::string key;
    std::string text;
    bool inEntry = false;
    // `text` keeps its capacity from entry to entry; each stored text is one
    // allocation of its final size.
    auto finishEntry = [&]() {
        if (inEntry && !key.empty() && !text.empty()) entries[key].assign(text);
        inEntry = false;
        key.clear();
        text.clear();
    };
    while (reader.Next(line)) {
        if (line.empty()) {
            finishEntry();
        } else if (line[0] == '/') {
            finishEntry();
            key = line;
            inEntry = true;
        } else if (inEntry) {
            text += line;
            text += '\n';
        }
    }
    finishEntry();
    loaded = !entries.empty();
    return loaded;
}

std::string StilDatabase::Lookup(const std::string& hvscPath) const {
    auto it = entries.find(hvscPath);
    // HVSC's file is Latin-1; entries are converted as they are asked for.
    return it == entries.end() ? std::string() : TextToUtf8(it->second);
}

std::string StilDatabase::ToHvscRelativePath(const std::string& absolutePath, const std::string& hvscRoot) {
    std::string root = hvscRoot;
    while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
    if (hvscRoot.empty() || root.size() >= absolutePath.size()) return std::string();
    for (size_t i = 0; i < root.size(); ++i) {
        if (LowerAscii(root[i]) != LowerAscii(absolutePath[i])) return std::string();
    }
    std::string rest = absolutePath.substr(root.size());
    for (char& c : rest) {
        if (c == '\\') c = '/';
    }
    if (rest[0] != '/') rest.insert(rest.begin(), '/');
    return rest;
}
