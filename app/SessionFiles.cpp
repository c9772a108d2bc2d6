// The settings folder, session.cfg with the tab files, and the now-playing file.
#include "SessionFiles.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>

#include "App.h"
#include "FileIO.h"
#include "TextUtil.h"

namespace {

std::string TabFilePath(const std::string& folder, size_t tab) {
    return folder + "\\session_pl" + std::to_string(tab) + ".m3u";
}

std::string SessionFilePath(const std::string& folder) { return folder + "\\session.cfg"; }

bool FileExists(const std::string& utf8Path) {
    const DWORD attr = GetFileAttributesW(Utf8ToWide(utf8Path).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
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
        ReadStatus status = ReadStatus::Missing;
        const int loaded = tab.playlist.LoadM3U(TabFilePath(folder, i), &status);
        if (status == ReadStatus::Failed) app.sessionLoad.unreadTabs.push_back({static_cast<int>(i), record.curIdx});
        if (record.curIdx >= 0 && record.curIdx < loaded) tab.playlist.current = record.curIdx;
        tabs.push_back(std::move(tab));
    }
    app.playlists = std::move(tabs);
    const int last = static_cast<int>(app.playlists.size()) - 1;
    app.currentPlaylist = std::clamp(s.currentPlaylistIndex, 0, last);
}

void LoadSessionText(App& app, const std::string& folder) {
    std::string text;
    const ReadStatus status = ReadWholeFile(SessionFilePath(folder), kMaxSessionFileBytes, text);
    if (status == ReadStatus::Failed) app.sessionLoad.sessionUnreadable = true;
    if (status != ReadStatus::Ok || text.empty()) return;
    const SessionSettings s = ParseSessionText(text);
    ApplySettings(app, s);
    if (s.playlists) RebuildTabs(app, folder, s);
    // No track is loaded yet: with the option on, this empties the file.
    app.UpdateNowPlayingFile();
}

// The record of a tab whose file was not read, while the tab is still empty.
const SessionLoadState::UnreadTab* UnreadTab(const App& app, size_t tab) {
    if (tab >= app.playlists.size() || !app.playlists[tab].playlist.items.empty()) return nullptr;
    for (const SessionLoadState::UnreadTab& t : app.sessionLoad.unreadTabs)
        if (t.tab == static_cast<int>(tab)) return &t;
    return nullptr;
}

// A tab file that existed but was not read in this run, and whose tab the
// user has not filled since.
bool KeepTabFile(const App& app, const std::string& folder, size_t tab) {
    if (!app.playlists[tab].playlist.items.empty()) return false;
    if (app.sessionLoad.sessionUnreadable) return FileExists(TabFilePath(folder, tab));
    return UnreadTab(app, tab) != nullptr;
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
    v.volume = app.volume;
    v.playlists.clear();
    for (size_t i = 0; i < app.playlists.size(); ++i) {
        const SessionLoadState::UnreadTab* unread = UnreadTab(app, i);
        v.playlists.push_back(
            {app.playlists[i].name, unread ? unread->savedCurIdx : app.playlists[i].playlist.current});
    }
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
    LoadSessionText(app, folder);
    app.sessionLoad.loadedSessionText = FormatSessionText(CollectSessionValues(app));
}

void SaveSessionTo(const App& app, const std::string& folder) {
    for (size_t i = 0; i < app.playlists.size(); ++i)
        if (!KeepTabFile(app, folder, i)) app.playlists[i].playlist.SaveM3U(TabFilePath(folder, i));
    const std::string text = FormatSessionText(CollectSessionValues(app));
    // An unread session.cfg is replaced only by settings the user changed.
    if (app.sessionLoad.sessionUnreadable && text == app.sessionLoad.loadedSessionText) return;
    WriteFileSafely(SessionFilePath(folder), text);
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
