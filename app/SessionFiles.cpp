// The settings folder, session.cfg with the tab files, and the now-playing file.
#include "SessionFiles.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "App.h"
#include "FileIO.h"
#include "TextUtil.h"

namespace {

constexpr const char* kSessionFileName = "session.cfg";

std::string TabFileName(size_t tab) { return "session_pl" + std::to_string(tab) + ".m3u"; }

std::string InFolder(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

size_t HashOf(const std::string& bytes) { return std::hash<std::string>()(bytes); }

size_t MaxBytesOf(const std::string& name) {
    return name == kSessionFileName ? kMaxSessionFileBytes : kMaxTabFileBytes;
}

bool FileExists(const std::string& utf8Path) {
    const DWORD attr = GetFileAttributesW(Utf8ToWide(utf8Path).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Reads one of the session's files, noting first how it looked.
ReadStatus ReadSessionFile(App& app, const std::string& folder, const std::string& name, std::string& text) {
    SessionLoadState::SeenFile seen;
    seen.stamp = StampFile(InFolder(folder, name));
    const ReadStatus status = ReadWholeFile(InFolder(folder, name), MaxBytesOf(name), text);
    if (status == ReadStatus::Ok) {
        seen.hashKnown = true;
        seen.hash = HashOf(text);
    }
    if (seen.stamp.exists || !seen.stamp.known || status != ReadStatus::Missing) app.sessionLoad.files[name] = seen;
    return status;
}

// The session's tab files now in the folder, by the name the session gives them.
std::vector<std::string> TabFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(Utf8ToWide(InFolder(folder, "session_pl*.m3u")).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        // Letter case aside, only "session_pl", a tab number and ".m3u".
        const std::wstring name = found.cFileName;
        const size_t digits = name.size() >= 15 ? name.size() - 14 : 0;
        if (digits == 0 || digits > 9 || _wcsicmp(name.c_str() + 10 + digits, L".m3u") != 0) continue;
        if (!std::all_of(name.begin() + 10, name.begin() + 10 + digits, iswdigit)) continue;
        names.push_back(TabFileName(std::stoul(name.substr(10, digits))));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

// Tab files beyond the session's tabs, left by earlier runs: noted too, so
// that one written later by another window is told from them.
void NoteOtherTabFiles(App& app, const std::string& folder) {
    for (const std::string& name : TabFilesIn(folder))
        if (!app.sessionLoad.files.count(name)) app.sessionLoad.files[name].stamp = StampFile(InFolder(folder, name));
}

// The file is as this window last read or wrote it: by content when that is
// known, else by its stamp. A file never seen must still be missing.
bool Unchanged(const App& app, const std::string& folder, const std::string& name) {
    const std::string path = InFolder(folder, name);
    const auto it = app.sessionLoad.files.find(name);
    if (it == app.sessionLoad.files.end()) {
        const FileStamp now = StampFile(path);
        return now.known && !now.exists;
    }
    if (!it->second.hashKnown) return StampFile(path) == it->second.stamp;
    std::string text;
    const ReadStatus status = ReadWholeFile(path, MaxBytesOf(name), text);
    if (status == ReadStatus::Ok) return HashOf(text) == it->second.hash;
    // Held open by a program that lets nobody read it: its stamp still tells.
    return status == ReadStatus::Failed && StampFile(path) == it->second.stamp;
}

// session.cfg names its tabs' files by position, so a session is whole only as
// one unit: it is as this window last read or wrote it when session.cfg and
// every tab file, those it saw and any there now, are.
bool SessionUnchanged(const App& app, const std::string& folder) {
    std::set<std::string> names = {kSessionFileName};
    for (const auto& [name, seen] : app.sessionLoad.files) names.insert(name);
    for (const std::string& name : TabFilesIn(folder)) names.insert(name);
    return std::all_of(names.begin(), names.end(),
                       [&](const std::string& name) { return Unchanged(app, folder, name); });
}

void ApplySettings(App& app, const SessionSettings& s) {
    if (s.volume) {
        app.volume = *s.volume;
        app.engine.SetVolume(app.volume);
    }
    if (s.stereoSep) app.engine.SetStereoSeparation(*s.stereoSep);
    if (s.interpFilter) app.engine.SetInterpolationFilter(*s.interpFilter);
    if (s.sidModel) app.engine.SetSidModel(*s.sidModel);
    if (s.normEnabled) app.normEnabled = *s.normEnabled;
    if (s.alwaysOnTop) app.alwaysOnTop = *s.alwaysOnTop;
    if (s.visMode) app.visMode = *s.visMode;
    if (s.visPanelHeight) app.visPanelHeight = *s.visPanelHeight;
    if (s.maxLoopSec) app.engine.maxLoopSec = static_cast<double>(*s.maxLoopSec);
    if (s.nowPlayingEnabled) app.nowPlayingEnabled = *s.nowPlayingEnabled;
    if (s.nowPlayingPath) app.nowPlayingPath = *s.nowPlayingPath;
    for (int b = 0; b < kEqBands; ++b)
        if (s.eqDb[b]) app.engine.equalizer.SetBandDb(b, *s.eqDb[b]);
    // Started now, so the load runs alongside the rest of start-up.
    if (!s.hvscRoot.empty()) app.LoadHvscFolder(s.hvscRoot);
}

void RebuildTabs(App& app, const std::string& folder, const SessionSettings& s) {
    std::vector<NamedPlaylist> tabs;
    tabs.reserve(s.playlists->size());
    for (size_t i = 0; i < s.playlists->size(); ++i) {
        const SessionPlaylistEntry& record = (*s.playlists)[i];
        NamedPlaylist tab;
        tab.name = record.name.empty() ? "Playlist " + std::to_string(i + 1) : record.name;
        std::string text;
        const ReadStatus status = ReadSessionFile(app, folder, TabFileName(i), text);
        const int loaded = status == ReadStatus::Ok ? tab.playlist.AppendM3U(text, folder) : 0;
        if (record.curIdx >= 0 && record.curIdx < loaded) tab.playlist.current = record.curIdx;
        tab.savedFile = static_cast<int>(i);
        tab.unread = status == ReadStatus::Failed;
        tab.savedCurIdx = tab.unread ? record.curIdx : tab.playlist.current;
        tabs.push_back(std::move(tab));
    }
    app.playlists = std::move(tabs);
    const int last = static_cast<int>(app.playlists.size()) - 1;
    app.currentPlaylist = std::clamp(s.currentPlaylistIndex, 0, last);
}

void LoadSessionText(App& app, const std::string& folder) {
    std::string text;
    const ReadStatus status = ReadSessionFile(app, folder, kSessionFileName, text);
    if (status == ReadStatus::Failed) app.sessionLoad.sessionUnreadable = true;
    if (status != ReadStatus::Ok || text.empty()) return;
    const SessionSettings s = ParseSessionText(text);
    ApplySettings(app, s);
    if (s.playlists) RebuildTabs(app, folder, s);
    // No track is loaded yet: with the option on, this empties the file.
    app.UpdateNowPlayingFile();
}

// A tab whose file was not read and which the user has not filled since.
bool IsUnread(const NamedPlaylist& tab) { return tab.unread && tab.playlist.items.empty(); }

// How long a save waits, in all, for tab files that another program holds
// open (a scanner or a backup tool lets go within moments). Closing must
// not hang on one that does not.
constexpr unsigned kHeldFileWaitMs = 500;

// The files a save is about to replace, checked against one deadline.
class ReplaceCheck {
public:
    ReplaceCheck() : deadline_(GetTickCount64() + kHeldFileWaitMs) {}

    // True when the file can be replaced, once its holder lets go within the
    // save's wait. A read-only file is not waited for.
    bool CanReplace(const std::string& utf8Path) const {
        while (!CanBeReplaced(utf8Path)) {
            if (IsReadOnlyFile(utf8Path) || GetTickCount64() >= deadline_) return false;
            Sleep(10);
        }
        return true;
    }

private:
    ULONGLONG deadline_;
};

// What the saved session holds at one position.
struct Slot {
    static constexpr size_t kGap = size_t(-1);
    size_t tab = kGap;     // the tab saved here, or kGap for an empty unnamed tab
    bool keep = false;     // its file is left as it is
    bool oldList = false;  // and holds this tab's list as last read or written
};

// Where each tab goes in the saved session, and the unread tab files that
// move with their tabs.
struct SavedLayout {
    std::vector<Slot> slots;
    std::vector<std::pair<size_t, size_t>> moves;  // unread tab files: from, to

    bool Moves(size_t slot) const {
        return std::any_of(moves.begin(), moves.end(),
                           [&](const std::pair<size_t, size_t>& m) { return m.first == slot || m.second == slot; });
    }
};

// The file already holds these bytes: nothing to write. Not a file an unread
// tab's file moves from or to.
bool HoldsAlready(const App& app, bool known, const SavedLayout& layout, size_t slot, const std::string& bytes) {
    const auto seen = app.sessionLoad.files.find(TabFileName(slot));
    return known && !layout.Moves(slot) && seen != app.sessionLoad.files.end() && seen->second.hashKnown &&
           seen->second.hash == HashOf(bytes);
}

// Tabs are saved in their order from slot 0. An unread tab whose file another
// tab's deletion moved takes its file along, so that no other list is written
// over it. Tabs keep their order, so each file moves to a lower number, and
// the moves run from the lowest.
//
// A tab file that cannot be replaced now (held open by another program, or
// read-only) is left as it is and costs only the list it holds: its own tab
// keeps its slot and comes back with that list, and a file holding another
// list (a deleted tab's, or one an unread file's move leaves behind) is
// saved as an empty unnamed tab, the tab meant for that slot taking the
// next. Every list is kept and the tabs keep their order; the price is an
// extra tab or more at the next start. False when a file would have to move
// up, which deleting tabs never asks for.
bool LayOut(const App& app, const std::string& folder, bool known, const ReplaceCheck& check, SavedLayout& layout) {
    const auto writable = [&](size_t slot, const std::string& bytes) {
        return HoldsAlready(app, known, layout, slot, bytes) || check.CanReplace(InFolder(folder, TabFileName(slot)));
    };
    const auto addGap = [&] {
        const size_t slot = layout.slots.size();
        Slot gap;
        gap.keep = !writable(slot, FormatM3U({}));
        layout.slots.push_back(gap);
    };
    for (size_t t = 0; t < app.playlists.size(); ++t) {
        const NamedPlaylist& tab = app.playlists[t];
        Slot slot;
        slot.tab = t;
        if (known && IsUnread(tab)) {
            const size_t from = static_cast<size_t>(tab.savedFile);
            const size_t to = layout.slots.size();
            if (from < to) return false;
            if (from != to) {
                if (check.CanReplace(InFolder(folder, TabFileName(from))) &&
                    check.CanReplace(InFolder(folder, TabFileName(to))))
                    layout.moves.emplace_back(from, to);
                else
                    while (layout.slots.size() < from) addGap();
            }
            slot.keep = slot.oldList = true;
        } else if (app.sessionLoad.sessionUnreadable && tab.playlist.items.empty() &&
                   FileExists(InFolder(folder, TabFileName(layout.slots.size())))) {
            // Not knowing what the session named, an empty tab keeps any file.
            slot.keep = true;
        } else {
            const std::string bytes = FormatM3U(tab.playlist.items);
            while (!writable(layout.slots.size(), bytes)) {
                if (known && tab.savedFile == static_cast<int>(layout.slots.size())) {
                    slot.keep = slot.oldList = true;
                    break;
                }
                // Not a file that is there (the folder itself is amiss), or
                // more tabs than a session is read back with: nothing is saved.
                if (!FileExists(InFolder(folder, TabFileName(layout.slots.size()))) ||
                    layout.slots.size() + 2 > static_cast<size_t>(kMaxSessionPlaylists))
                    return false;
                Slot gap;
                gap.keep = true;
                layout.slots.push_back(gap);
            }
        }
        layout.slots.push_back(slot);
    }
    return true;
}

SessionValues ValuesOf(const App& app, const std::vector<Slot>& slots) {
    SessionValues v;
    // Closed while muted: the volume to come back to is the one before muting.
    v.volume = app.volumeBeforeMute >= 0.0f ? app.volumeBeforeMute : app.volume;
    v.playlists.clear();
    v.currentPlaylist = app.currentPlaylist;
    for (size_t s = 0; s < slots.size(); ++s) {
        if (slots[s].tab == Slot::kGap) {
            v.playlists.push_back({std::string(), -1});
            continue;
        }
        const NamedPlaylist& tab = app.playlists[slots[s].tab];
        v.playlists.push_back({tab.name, slots[s].oldList ? tab.savedCurIdx : tab.playlist.current});
        if (slots[s].tab == static_cast<size_t>(app.currentPlaylist)) v.currentPlaylist = static_cast<int>(s);
    }
    v.stereoSep = app.engine.stereoSeparation;
    v.interpFilter = app.engine.interpolationFilter;
    v.sidModel = app.engine.sidModel;
    v.normEnabled = app.normEnabled;
    v.alwaysOnTop = app.alwaysOnTop;
    v.visMode = app.visMode;
    v.visPanelHeight = app.visPanelHeight;
    v.maxLoopSec = app.engine.maxLoopSec.load();
    v.nowPlayingEnabled = app.nowPlayingEnabled;
    v.hvscRoot = app.hvscRoot;
    v.nowPlayingPath = app.nowPlayingPath;
    for (int b = 0; b < kEqBands; ++b) v.eqDb[b] = app.engine.equalizer.BandDb(b);
    return v;
}

}  // namespace

std::wstring GetAppDataDir() {
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::wstring();
    const std::wstring folder = std::wstring(buffer) + L"\\Vornelle";
    CreateDirectoryW(folder.c_str(), nullptr);  // usually there already
    return folder;
}

std::wstring GetConfigPath() {
    const std::wstring folder = GetAppDataDir();
    return folder.empty() ? std::wstring() : folder + L"\\window.cfg";
}

// Paths ignore letter case, so the name does too.
std::string SessionLockName(const std::string& folder) {
    std::wstring wide = Utf8ToWide(folder);
    CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return "session " + WideToUtf8(wide);
}

SessionValues CollectSessionValues(const App& app) {
    std::vector<Slot> slots(app.playlists.size());
    for (size_t t = 0; t < slots.size(); ++t) {
        slots[t].tab = t;
        slots[t].oldList = IsUnread(app.playlists[t]);
    }
    return ValuesOf(app, slots);
}

void LoadSessionFrom(App& app, const std::string& folder) {
    // Not in the middle of another window's save; past the wait the files are
    // read anyway, as what this window writes back is checked at its save.
    const NamedLock lock(SessionLockName(folder), kSessionLockWaitMs);
    app.sessionLoad = SessionLoadState();
    app.sessionLoad.folder = folder;
    LoadSessionText(app, folder);
    NoteOtherTabFiles(app, folder);
    app.sessionLoad.loadedSessionText = FormatSessionText(CollectSessionValues(app));
}

void SaveSessionTo(App& app, const std::string& folder, unsigned lockWaitMs) {
    // One window at a time checks and writes. When another still holds the
    // lock after the wait, this window writes nothing: the other's session
    // stays whole, and this window's changes are lost rather than mixed in.
    const NamedLock lock(SessionLockName(folder), lockWaitMs);
    if (!lock.Held()) return;
    // Another window has saved its session since this one read or wrote it:
    // its files stay whole, and this window's changes are left out. Nothing
    // is known of a folder the session was not read from.
    const bool known = folder == app.sessionLoad.folder;
    if (known && !SessionUnchanged(app, folder)) return;
    const ReplaceCheck check;
    SavedLayout layout;
    if (!LayOut(app, folder, known, check, layout)) return;

    // All the files or none of them.
    SafeWriteBatch batch;
    for (const auto& [from, to] : layout.moves)
        batch.Move(InFolder(folder, TabFileName(from)), InFolder(folder, TabFileName(to)));
    std::vector<std::pair<std::string, size_t>> written;  // name, hash of the bytes
    const auto stage = [&](const std::string& name, const std::string& bytes, ReplaceMode mode) {
        written.emplace_back(name, HashOf(bytes));
        return batch.Stage(InFolder(folder, name), bytes, mode);
    };
    for (size_t s = 0; s < layout.slots.size(); ++s) {
        const Slot& slot = layout.slots[s];
        const std::vector<std::string> none;
        const std::string bytes = FormatM3U(slot.tab == Slot::kGap ? none : app.playlists[slot.tab].playlist.items);
        if (slot.keep || HoldsAlready(app, known, layout, s, bytes)) continue;
        if (!stage(TabFileName(s), bytes, ReplaceMode::KeepAttributes)) return;
    }
    const std::string text = FormatSessionText(ValuesOf(app, layout.slots));
    // An unread session.cfg is replaced only by settings the user changed.
    if (!app.sessionLoad.sessionUnreadable || text != app.sessionLoad.loadedSessionText) {
        // It names every tab file: the session waits for it like for them,
        // but without it nothing is saved.
        if (!check.CanReplace(InFolder(folder, kSessionFileName))) return;
        if (!stage(kSessionFileName, text, ReplaceMode::Move)) return;
    }
    if (!batch.Commit() || !known) return;

    // What this window wrote it may write again.
    auto& files = app.sessionLoad.files;
    for (const auto& [from, to] : layout.moves) {
        files[TabFileName(to)] = files[TabFileName(from)];
        files.erase(TabFileName(from));
        files[TabFileName(to)].stamp = StampFile(InFolder(folder, TabFileName(to)));
    }
    for (size_t s = 0; s < layout.slots.size(); ++s) {
        const Slot& slot = layout.slots[s];
        if (slot.tab == Slot::kGap) continue;
        NamedPlaylist& tab = app.playlists[slot.tab];
        if (slot.oldList) {
            tab.savedFile = static_cast<int>(s);  // an unread file moved along
        } else if (!slot.keep) {
            tab.savedFile = static_cast<int>(s);
            tab.savedCurIdx = tab.playlist.current;
        }
    }
    for (const auto& [name, hash] : written) {
        SessionLoadState::SeenFile& seen = files[name];
        seen.stamp = StampFile(InFolder(folder, name));
        seen.hashKnown = true;
        seen.hash = hash;
    }
}

void SaveSession() {
    if (!g_App) return;
    const std::wstring folder = GetAppDataDir();
    if (folder.empty()) return;
    SaveSessionTo(*g_App, WideToUtf8(folder));
}

void LoadSession(App& app) {
    const std::wstring folder = GetAppDataDir();
    if (folder.empty()) return;
    LoadSessionFrom(app, WideToUtf8(folder));
}

std::string App::GetNowPlayingPath() const {
    if (!nowPlayingPath.empty()) return nowPlayingPath;
    const std::wstring folder = GetAppDataDir();
    return folder.empty() ? std::string() : WideToUtf8(folder + L"\\nowplaying.txt");
}

void App::UpdateNowPlayingFile() {
    if (!nowPlayingEnabled) return;
    const std::string path = GetNowPlayingPath();
    if (path.empty()) return;
    std::string text;
    if (engine.trackLoaded) {
        const TrackMetadata meta = engine.Metadata();
        text = NowPlayingText(meta.title, meta.author, playingPath, engine.paused);
    }
    // Other programs hold this file open to show it: rewritten in place.
    FileFault fault;
    const bool ok = WriteFileInPlace(path, text, &fault);
    NoteNowPlayingWrite(path, ok, fault);
}

void App::EmptyNowPlayingFile() {
    const std::string path = GetNowPlayingPath();
    if (path.empty()) return;
    FileFault fault;
    const bool ok = WriteFileInPlace(path, std::string(), &fault);
    NoteNowPlayingWrite(path, ok, fault);
}

void App::NoteNowPlayingWrite(const std::string& path, bool ok, const FileFault& fault) {
    if (ok) {
        nowPlayingError.clear();
        nowPlayingNotice.clear();
        return;
    }
    // A track change while it keeps failing says nothing new.
    const bool starts = nowPlayingError.empty();
    nowPlayingError = FileFaultText(fault);
    if (starts) nowPlayingNotice = "Could not write now-playing file: " + BaseName(path) + ": " + nowPlayingError;
}
