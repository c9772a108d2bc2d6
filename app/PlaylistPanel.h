// The three sections of the window that show and edit the playlists: the tab
// row (switch, rename, delete, new tab, rows dropped onto tabs), the toolbar
// (add, load, save, clear, export all, and the count and total-time line) and
// the panel (filter, sorting, and the scrolling rows of the selected tab).
//
// Window thread only; `s` is the interface scale. Every action works on the
// selected tab unless it names another.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class App;

void DrawPlaylistTabs(App& app, HWND window, float s);
void DrawPlaylistToolbar(App& app, HWND window, float s);
// The rows leave `roomBelow` (at least 230·s) of the height under them.
void DrawPlaylistPanel(App& app, HWND window, float s, float roomBelow = 0.0f);
// The least height the panel takes: its filter row and a few rows.
float PlaylistPanelMinHeight(float s);

// The dialogs these sections open (the system's by default; tests answer them).
struct PlaylistDialogs {
    std::function<std::vector<std::string>(HWND)> openFiles;
    std::function<std::string(HWND)> openFolder;
    std::function<std::string(HWND)> openPlaylist;
    std::function<std::string(HWND, const std::string& name, const std::string& extension)> saveFile;
};
extern PlaylistDialogs g_PlaylistDialogs;
