// The settings folder, session.cfg with the tab files, and the now-playing file.
#include "SessionFiles.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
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

// Tab files beyond the session's tabs, left by earlier runs: noted too, so
// that one written later by another window is told from them.
void NoteOtherTabFiles(App& app, const std::string& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(Utf8ToWide(InFolder(folder, "session_pl*.m3u")).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = WideToUtf8(found.cFileName);
        if (!app.sessionLoad.files.count(name)) app.sessionLoad.files[name].stamp = StampFile(InFolder(folder, name));
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// The file is as this window last read or wrote it: by content when that is
// known, else by its stamp. A file never seen must still be missing. Nothing
// is known of a folder the session was not read from.
bool Unchanged(const App& app, const std::string& folder, const std::string& name) {
    if (folder != app.sessionLoad.folder) return true;
    const std::string path = InFolder(folder, name);
    const auto it = app.sessionLoad.files.find(name);
    if (it == app.sessionLoad.files.end()) {
        const FileStamp now = StampFile(path);
        return now.known && !now.exists;
    }
    if (!it->second.hashKnown) return StampFile(path) == it->second.stamp;
    std::string text;
    return ReadWholeFile(path, MaxBytesOf(name), text) == ReadStatus::Ok && HashOf(text) == it->second.hash;
}

// Writes one of the session's files unless another window has written it
// since this one read or wrote it.
void WriteSessionFile(App& app, const std::string& folder, const std::string& name, const std::string& text,
                      ReplaceMode mode) {
    if (!Unchanged(app, folder, name)) return;
    const std::string path = InFolder(folder, name);
    if (!WriteFileSafely(path, text, mode) || folder != app.sessionLoad.folder) return;
    SessionLoadState::SeenFile& seen = app.sessionLoad.files[name];
    seen.stamp = StampFile(path);
    seen.hashKnown = true;
    seen.hash = HashOf(text);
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

// A tab file that existed but was not read in this run, and whose tab the
// user has not filled since.
bool KeepTabFile(const App& app, const std::string& folder, size_t tab) {
    if (!app.playlists[tab].playlist.items.empty()) return false;
    if (app.sessionLoad.sessionUnreadable) return FileExists(InFolder(folder, TabFileName(tab)));
    return IsUnread(app.playlists[tab]) && app.playlists[tab].unreadFile == static_cast<int>(tab);
}

// No other program holds the file open without letting it be renamed.
bool Movable(const std::string& path) {
    const HANDLE h =
        CreateFileW(Utf8ToWide(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    CloseHandle(h);
    return true;
}

// Unread tabs that other tabs' deletion moved take their files along, so that
// no other tab's list is written over them. Tabs keep their order, so each
// moves to a lower number and the moves run from the lowest. When one of them
// cannot move, none does and false is returned.
bool MoveUnreadTabFiles(App& app, const std::string& folder) {
    std::vector<std::pair<size_t, size_t>> moves;  // from, to
    for (size_t to = 0; to < app.playlists.size(); ++to) {
        const NamedPlaylist& tab = app.playlists[to];
        if (!IsUnread(tab) || tab.unreadFile == static_cast<int>(to)) continue;
        const size_t from = static_cast<size_t>(tab.unreadFile);
        const std::string fromName = TabFileName(from), toName = TabFileName(to);
        if (from < to || !Unchanged(app, folder, fromName) || !Unchanged(app, folder, toName) ||
            !Movable(InFolder(folder, fromName)) || !Movable(InFolder(folder, toName)))
            return false;
        moves.emplace_back(from, to);
    }
    for (const auto& [from, to] : moves) {
        const std::string fromName = TabFileName(from), toName = TabFileName(to);
        if (!MoveFileExW(Utf8ToWide(InFolder(folder, fromName)).c_str(), Utf8ToWide(InFolder(folder, toName)).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return false;
        app.sessionLoad.files[toName] = app.sessionLoad.files[fromName];
        app.sessionLoad.files.erase(fromName);
        app.playlists[to].unreadFile = static_cast<int>(to);
    }
    return true;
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

SessionValues CollectSessionValues(const App& app) {
    SessionValues v;
    // Closed while muted: the volume to come back to is the one before muting.
    v.volume = app.volumeBeforeMute >= 0.0f ? app.volumeBeforeMute : app.volume;
    v.playlists.clear();
    for (const NamedPlaylist& tab : app.playlists)
        v.playlists.push_back({tab.name, IsUnread(tab) ? tab.unreadCurIdx : tab.playlist.current});
    v.currentPlaylist = app.currentPlaylist;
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

void LoadSessionFrom(App& app, const std::string& folder) {
    app.sessionLoad = SessionLoadState();
    app.sessionLoad.folder = folder;
    LoadSessionText(app, folder);
    NoteOtherTabFiles(app, folder);
    app.sessionLoad.loadedSessionText = FormatSessionText(CollectSessionValues(app));
}

void SaveSessionTo(App& app, const std::string& folder) {
    // Another window has saved its session since this one read or wrote it:
    // its files stay whole, and this window's changes are left out.
    if (!Unchanged(app, folder, kSessionFileName)) return;
    if (folder == app.sessionLoad.folder && !MoveUnreadTabFiles(app, folder)) return;
    for (size_t i = 0; i < app.playlists.size(); ++i)
        if (!KeepTabFile(app, folder, i))
            WriteSessionFile(app, folder, TabFileName(i), FormatM3U(app.playlists[i].playlist.items),
                             ReplaceMode::KeepAttributes);
    const std::string text = FormatSessionText(CollectSessionValues(app));
    // An unread session.cfg is replaced only by settings the user changed.
    if (app.sessionLoad.sessionUnreadable && text == app.sessionLoad.loadedSessionText) return;
    WriteSessionFile(app, folder, kSessionFileName, text, ReplaceMode::Move);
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
