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
        if (status == ReadStatus::Failed) {
            tab.unreadFile = static_cast<int>(i);
            tab.unreadCurIdx = record.curIdx;
        }
        const int loaded = status == ReadStatus::Ok ? tab.playlist.AppendM3U(text, folder) : 0;
        if (record.curIdx >= 0 && record.curIdx < loaded) tab.playlist.current = record.curIdx;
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
bool IsUnread(const NamedPlaylist& tab) { return tab.unreadFile >= 0 && tab.playlist.items.empty(); }

// Where each tab goes in the saved session, and the unread tab files that
// move with their tabs.
struct SavedLayout {
    static constexpr size_t kGap = size_t(-1);
    std::vector<size_t> slots;                     // the tab saved at each slot, or kGap
    std::vector<std::pair<size_t, size_t>> moves;  // unread tab files: from, to
};

// Tabs are saved in their order from slot 0. An unread tab whose file another
// tab's deletion moved takes its file along, so that no other list is written
// over it. Tabs keep their order, so each file moves to a lower number, and
// the moves run from the lowest. A file that cannot move now (held open by
// another program) keeps its slot, and its tab with it: the slots between the
// tab before it and it are saved as empty unnamed tabs. Every list is kept and
// the tabs keep their order; the price is an empty tab or more at the next
// start. False when a file would have to move up, which deleting tabs never
// asks for.
bool LayOut(const App& app, const std::string& folder, SavedLayout& layout) {
    for (size_t t = 0; t < app.playlists.size(); ++t) {
        const NamedPlaylist& tab = app.playlists[t];
        const size_t to = layout.slots.size();
        if (folder == app.sessionLoad.folder && IsUnread(tab) && static_cast<size_t>(tab.unreadFile) != to) {
            const size_t from = static_cast<size_t>(tab.unreadFile);
            if (from < to) return false;
            if (CanBeReplaced(InFolder(folder, TabFileName(from))) && CanBeReplaced(InFolder(folder, TabFileName(to))))
                layout.moves.emplace_back(from, to);
            else
                layout.slots.resize(from, SavedLayout::kGap);
        }
        layout.slots.push_back(t);
    }
    return true;
}

// The tab file at a slot is left as it is: an unread tab's own file, or, when
// session.cfg could not be read, any file of an empty tab.
bool KeepTabFile(const App& app, const std::string& folder, const SavedLayout& layout, size_t slot) {
    const size_t t = layout.slots[slot];
    if (t == SavedLayout::kGap || !app.playlists[t].playlist.items.empty()) return false;
    if (app.sessionLoad.sessionUnreadable) return FileExists(InFolder(folder, TabFileName(slot)));
    const NamedPlaylist& tab = app.playlists[t];
    const bool moves = std::any_of(layout.moves.begin(), layout.moves.end(),
                                   [&](const std::pair<size_t, size_t>& m) { return m.second == slot; });
    return IsUnread(tab) && (tab.unreadFile == static_cast<int>(slot) || moves);
}

SessionValues ValuesOf(const App& app, const std::vector<size_t>& slots) {
    SessionValues v;
    // Closed while muted: the volume to come back to is the one before muting.
    v.volume = app.volumeBeforeMute >= 0.0f ? app.volumeBeforeMute : app.volume;
    v.playlists.clear();
    v.currentPlaylist = app.currentPlaylist;
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        if (slots[slot] == SavedLayout::kGap) {
            v.playlists.push_back({std::string(), -1});
            continue;
        }
        const NamedPlaylist& tab = app.playlists[slots[slot]];
        v.playlists.push_back({tab.name, IsUnread(tab) ? tab.unreadCurIdx : tab.playlist.current});
        if (slots[slot] == static_cast<size_t>(app.currentPlaylist)) v.currentPlaylist = static_cast<int>(slot);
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
    std::vector<size_t> slots(app.playlists.size());
    for (size_t t = 0; t < slots.size(); ++t) slots[t] = t;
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
    SavedLayout layout;
    if (!LayOut(app, folder, layout)) return;

    // All the files or none of them.
    SafeWriteBatch batch;
    for (const auto& [from, to] : layout.moves)
        batch.Move(InFolder(folder, TabFileName(from)), InFolder(folder, TabFileName(to)));
    std::vector<std::pair<std::string, size_t>> written;  // name, hash of the bytes
    // A file that already holds its bytes is left alone: a tab file another
    // program holds open then stops the save only when its list changed. Not
    // a file an unread tab's file moves from or to.
    const auto stage = [&](const std::string& name, const std::string& bytes, ReplaceMode mode) {
        const size_t hash = HashOf(bytes);
        const auto seen = app.sessionLoad.files.find(name);
        const bool moves = std::any_of(layout.moves.begin(), layout.moves.end(), [&](const auto& m) {
            return TabFileName(m.first) == name || TabFileName(m.second) == name;
        });
        if (known && !moves && seen != app.sessionLoad.files.end() && seen->second.hashKnown &&
            seen->second.hash == hash)
            return true;
        written.emplace_back(name, hash);
        return batch.Stage(InFolder(folder, name), bytes, mode);
    };
    for (size_t slot = 0; slot < layout.slots.size(); ++slot) {
        if (KeepTabFile(app, folder, layout, slot)) continue;
        const size_t t = layout.slots[slot];
        const std::vector<std::string> none;
        if (!stage(TabFileName(slot), FormatM3U(t == SavedLayout::kGap ? none : app.playlists[t].playlist.items),
                   ReplaceMode::KeepAttributes))
            return;
    }
    const std::string text = FormatSessionText(ValuesOf(app, layout.slots));
    // An unread session.cfg is replaced only by settings the user changed.
    if (!app.sessionLoad.sessionUnreadable || text != app.sessionLoad.loadedSessionText)
        if (!stage(kSessionFileName, text, ReplaceMode::Move)) return;
    if (!batch.Commit() || !known) return;

    // What this window wrote it may write again.
    auto& files = app.sessionLoad.files;
    for (const auto& [from, to] : layout.moves) {
        files[TabFileName(to)] = files[TabFileName(from)];
        files.erase(TabFileName(from));
        files[TabFileName(to)].stamp = StampFile(InFolder(folder, TabFileName(to)));
    }
    for (const auto& [from, to] : layout.moves) app.playlists[layout.slots[to]].unreadFile = static_cast<int>(to);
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
    WriteFileInPlace(path, text);
}
