// The ordered list of music files behind one playlist tab: its current entry,
// repeat mode and shuffle flag, the choice of the next and previous entry, and
// M3U reading and writing.
//
// Paths are UTF-8 and compared byte for byte. Only files whose type a decoder
// takes are ever added (AddFile checks each; AddFoundFiles takes what
// FindSupportedFiles found). Every operation
// keeps `current` on the entry it indexed (-1 when that entry is removed).
// Window thread only: NextIndex advances a generator shared by all playlists.
// FindSupportedFiles alone may run on any thread.
#pragma once

#include "FileIO.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RepeatMode {
    enum Value : int {
        Off = 0,  // stop after the last entry
        One = 1,  // repeat the current entry
        All = 2,  // wrap around at both ends
    };
};

// The supported files of a folder tree, sorted by path: the walk of
// Playlist::AddFolderRecursive without the adding, for any thread. A set
// `cancel` ends the walk early (what was found is still returned); `found`,
// when given, goes up by one for each file found. Never throws.
std::vector<std::string> FindSupportedFiles(const std::string& folder, const std::atomic<bool>* cancel = nullptr,
                                            std::atomic<int>* found = nullptr);

// Playlist files larger than this are refused unread.
constexpr size_t kMaxM3UBytes = 16u * 1024u * 1024u;

// A value never handed out before (thread-safe).
uint64_t NewPlaylistRevision();

struct Playlist {
    std::vector<std::string> items;
    int current = -1;
    int repeat = RepeatMode::Off;
    bool shuffle = false;
    // Views of the entries (the panel's filtered rows and total, the duration
    // scan) remember this and are stale once it differs. A new list takes a
    // fresh value, and so does every change of the entries or their order made
    // through the operations below, so two lists share one only when one is a
    // copy of the other. Change `items` only through those operations.
    uint64_t revision = NewPlaylistRevision();

    void AddFile(const std::string& path);
    void AddFiles(const std::vector<std::string>& paths);
    // Adds the supported files of a folder tree, then sorts the whole list by
    // path. Never throws: a walk error ends the walk, keeping what was added.
    // The same as AddFoundFiles(FindSupportedFiles(folder)).
    void AddFolderRecursive(const std::string& folder);
    // Adds files that FindSupportedFiles found, then sorts the whole list by
    // path, keeping `current` on its entry.
    void AddFoundFiles(std::vector<std::string> found);
    void RemoveAt(int index);
    void MoveItem(int from, int to);
    void Clear();
    void CycleRepeat();
    int NextIndex() const;
    int PrevIndex() const;
    void SortByName(bool ascending);
    void SortByType(bool ascending);
    // Replaces the file safely, keeping the attributes of an existing one;
    // `fault`, when given, says why it failed.
    bool SaveM3U(const std::string& path, FileFault* fault = nullptr) const;
    // Appends the supported entries of a playlist file, its text taken as
    // M3UFileTextToUtf8 gives it; the count added. `status`, when given,
    // tells a missing file from one that exists but could not be read, and
    // `fault` why it could not be.
    int LoadM3U(const std::string& path, ReadStatus* status = nullptr, FileFault* fault = nullptr);
    // Appends the supported entries of an M3U text read from `folder`; the count added.
    int AppendM3U(const std::string& text, const std::string& folder);
};

// The UTF-8 text of a playlist file that another program may have written:
// UTF-16 with a byte-order mark (little- or big-endian) is read as such, up to
// a NUL character; a leading UTF-8 byte-order mark is dropped; and a file that
// is not valid UTF-8 is read in the system's ANSI code page (AnsiToUtf8). The program's
// own tab files are UTF-8 as written and do not come through here.
std::string M3UFileTextToUtf8(std::string bytes);

// The entry paths of an M3U text, in order, before any type check: comment
// and blank lines skipped, ends trimmed, relative lines joined to `folder`
// with '\' (as text, no normalisation).
std::vector<std::string> ParseM3U(const std::string& text, const std::string& folder);

// "#EXTM3U" and one path per line, every line ending in "\n".
std::string FormatM3U(const std::vector<std::string>& paths);

// The path up to its last '\' or '/'; empty when it has neither.
std::string PlaylistFolder(const std::string& m3uPath);
