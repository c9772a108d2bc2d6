// Playlist model: next/previous choice, editing and sorting that keep the
// current entry, the folder walk, and M3U files.
#include "Playlist.h"

#include "DecoderFactory.h"
#include "TextEncoding.h"
#include "TextUtil.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <iterator>
#include <random>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::mt19937& ShuffleGenerator() {
    // Shared by every playlist and seeded once, on the first shuffled draw.
    static std::mt19937 generator(std::random_device("default")());
    return generator;
}

bool ValidIndex(const std::vector<std::string>& items, int index) {
    return index >= 0 && static_cast<size_t>(index) < items.size();
}

int IndexOf(const std::vector<std::string>& items, const std::string& path) {
    const auto it = std::find(items.begin(), items.end(), path);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// Sorts the entries by a key computed once per entry, then puts `current`
// back on the first entry with the path it indexed before.
template <typename Key, typename Less>
void SortKeepingCurrent(Playlist& list, Key key, Less less) {
    const bool remember = ValidIndex(list.items, list.current);
    const std::string currentPath = remember ? list.items[static_cast<size_t>(list.current)] : std::string();
    using Entry = std::pair<decltype(key(std::string())), std::string>;
    std::vector<Entry> entries;
    entries.reserve(list.items.size());
    for (std::string& path : list.items) {
        auto k = key(path);
        entries.emplace_back(std::move(k), std::move(path));
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return less(a.first, b.first); });
    for (size_t i = 0; i < entries.size(); ++i) list.items[i] = std::move(entries[i].second);
    list.revision = NewPlaylistRevision();
    if (remember) list.current = IndexOf(list.items, currentPath);
}

std::string NameKey(const std::string& path) { return AsciiLower(BaseName(path)); }

#ifdef _WIN32
// A symbolic link, junction or mount point: a name for a folder elsewhere. The
// Windows library walks into these as into plain folders. Other reparse points
// (cloud-storage placeholders, say) hold their own files and are walked. Wine
// shows a Unix link as a reparse point without a tag; Windows never uses tag 0.
bool IsFolderLink(const std::filesystem::path& path) {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    const DWORD tag = data.dwReserved0;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && (tag == 0 || IsReparseTagNameSurrogate(tag));
}
#endif

// Appends the supported regular files below `root` to `found` in walk order.
// Links to folders are not followed and folders we may not enter are skipped;
// the first other error ends the walk, and so does a set `cancel`.
void WalkFolder(const std::string& root, std::vector<std::string>& found, const std::atomic<bool>* cancel,
                std::atomic<int>* count) {
    namespace fs = std::filesystem;
#ifdef _WIN32
    const fs::path start(Utf8ToWide(root));
#else
    const fs::path start(root);
#endif
    std::error_code ec;
    fs::recursive_directory_iterator it(start, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return;
        std::error_code typeError;
#ifdef _WIN32
        if (it->is_directory(typeError) && IsFolderLink(it->path())) it.disable_recursion_pending();
#endif
        if (!it->is_regular_file(typeError)) continue;
#ifdef _WIN32
        // Wide names may hold unpaired surrogates; this conversion never throws.
        std::string path = WideToUtf8(it->path().native());
#else
        std::string path = it->path().native();
#endif
        if (!IsSupportedFile(path)) continue;
        found.push_back(std::move(path));
        if (count) count->fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

std::vector<std::string> FindSupportedFiles(const std::string& folder, const std::atomic<bool>* cancel,
                                            std::atomic<int>* found) {
    std::vector<std::string> files;
    try {
        WalkFolder(folder, files, cancel, found);
        std::sort(files.begin(), files.end());
    } catch (const std::exception&) {
        // Out of memory or a name the library cannot convert: keep what was found.
    }
    return files;
}

uint64_t NewPlaylistRevision() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

void Playlist::AddFile(const std::string& path) {
    if (!IsSupportedFile(path)) return;
    items.push_back(path);
    revision = NewPlaylistRevision();
}

void Playlist::AddFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) AddFile(path);
}

void Playlist::AddFoundFiles(std::vector<std::string> found) {
    const bool remember = ValidIndex(items, current);
    const std::string currentPath = remember ? items[static_cast<size_t>(current)] : std::string();
    // A whole collection arrives here on the window thread: when the list is
    // sorted already, merging the sorted finds costs one pass, not a sort.
    if (!std::is_sorted(found.begin(), found.end())) std::sort(found.begin(), found.end());
    const bool wasSorted = std::is_sorted(items.begin(), items.end());
    const auto middle = static_cast<std::ptrdiff_t>(items.size());
    items.insert(items.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    if (wasSorted)
        std::inplace_merge(items.begin(), items.begin() + middle, items.end());
    else
        std::sort(items.begin(), items.end());
    revision = NewPlaylistRevision();
    if (remember) current = IndexOf(items, currentPath);
}

void Playlist::AddFolderRecursive(const std::string& folder) { AddFoundFiles(FindSupportedFiles(folder)); }

void Playlist::RemoveAt(int index) {
    if (!ValidIndex(items, index)) return;
    items.erase(items.begin() + index);
    revision = NewPlaylistRevision();
    if (current == index)
        current = -1;
    else if (index < current)
        --current;
}

void Playlist::MoveItem(int from, int to) {
    if (!ValidIndex(items, from) || !ValidIndex(items, to) || from == to) return;
    if (from < to)
        std::rotate(items.begin() + from, items.begin() + from + 1, items.begin() + to + 1);
    else
        std::rotate(items.begin() + to, items.begin() + from, items.begin() + from + 1);
    revision = NewPlaylistRevision();
    if (current == from)
        current = to;
    else if (from < current && to >= current)
        --current;
    else if (from > current && to <= current)
        ++current;
}

void Playlist::Clear() {
    items.clear();
    revision = NewPlaylistRevision();
    current = -1;
}

void Playlist::CycleRepeat() {
    switch (repeat) {
        case RepeatMode::Off:
            repeat = RepeatMode::All;
            break;
        case RepeatMode::All:
            repeat = RepeatMode::One;
            break;
        case RepeatMode::One:
            repeat = RepeatMode::Off;
            break;
        default:
            break;
    }
}

int Playlist::NextIndex() const {
    const int size = static_cast<int>(items.size());
    if (size == 0) return -1;
    if (!shuffle) {
        if (repeat == RepeatMode::One) return current;
        if (current + 1 < size) return current + 1;
        return repeat == RepeatMode::All ? 0 : -1;
    }
    if (size == 1) return repeat == RepeatMode::Off ? -1 : 0;
    std::uniform_int_distribution<int> pick(0, size - 1);
    int index;
    do {
        index = pick(ShuffleGenerator());
    } while (index == current);
    return index;
}

int Playlist::PrevIndex() const {
    const int size = static_cast<int>(items.size());
    if (size == 0) return -1;
    if (repeat == RepeatMode::One) return current;
    if (current - 1 >= 0) return current - 1;
    return repeat == RepeatMode::All ? size - 1 : 0;
}

void Playlist::SortByName(bool ascending) {
    SortKeepingCurrent(*this, NameKey,
                       [ascending](const std::string& a, const std::string& b) { return ascending ? a < b : b < a; });
}

void Playlist::SortByType(bool ascending) {
    using Key = std::pair<std::string, std::string>;
    SortKeepingCurrent(
        *this, [](const std::string& path) { return Key(ExtensionLower(path), NameKey(path)); },
        [ascending](const Key& a, const Key& b) {
            if (a.first != b.first) return ascending ? a.first < b.first : b.first < a.first;
            return a.second < b.second;  // the name decides ascending in both directions
        });
}

bool Playlist::SaveM3U(const std::string& path, FileFault* fault) const {
    return WriteFileSafely(path, FormatM3U(items), ReplaceMode::KeepAttributes, fault);
}

int Playlist::LoadM3U(const std::string& path, ReadStatus* status, FileFault* fault) {
    std::string text;
    const ReadStatus read = ReadWholeFile(path, kMaxM3UBytes, text, fault);
    if (status) *status = read;
    if (read != ReadStatus::Ok) return 0;
    return AppendM3U(M3UFileTextToUtf8(std::move(text)), PlaylistFolder(path));
}

std::string M3UFileTextToUtf8(std::string bytes) {
    // Notepad's "Unicode" and some Windows programs write UTF-16 after a byte-order mark.
    const bool bigEndian = bytes.compare(0, 2, "\xFE\xFF") == 0;
    if (bigEndian || bytes.compare(0, 2, "\xFF\xFE") == 0)
        return Utf16ToUtf8(bytes.data() + 2, bytes.size() - 2, bigEndian);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    return IsValidUtf8(bytes) ? bytes : AnsiToUtf8(bytes);
}

int Playlist::AppendM3U(const std::string& text, const std::string& folder) {
    int added = 0;
    for (const std::string& entry : ParseM3U(text, folder)) {
        const size_t before = items.size();
        AddFile(entry);
        if (items.size() > before) ++added;
    }
    return added;
}

std::vector<std::string> ParseM3U(const std::string& text, const std::string& folder) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t first = start;
        size_t last = end;  // one past the line's last byte
        while (last > first && (text[last - 1] == '\t' || text[last - 1] == '\r' || text[last - 1] == ' ')) --last;
        while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
        start = end + 1;
        if (first == last || text[first] == '#') continue;
        std::string line = text.substr(first, last - first);
        const bool absolute = (line.size() > 1 && line[1] == ':') || line[0] == '\\' || line[0] == '/';
        if (absolute || folder.empty())
            entries.push_back(std::move(line));
        else
            entries.push_back(folder + "\\" + line);
    }
    return entries;
}

std::string FormatM3U(const std::vector<std::string>& paths) {
    std::string text = "#EXTM3U\n";
    for (const std::string& path : paths) {
        text += path;
        text += '\n';
    }
    return text;
}

std::string PlaylistFolder(const std::string& m3uPath) {
    const size_t sep = m3uPath.find_last_of("\\/");
    return sep == std::string::npos ? std::string() : m3uPath.substr(0, sep);
}
