// The settings folder and what the App keeps in it between runs: "session.cfg"
// and one "session_plN.m3u" per tab (both written through the safe writer),
// plus the path of "window.cfg". The now-playing file is App::UpdateNowPlayingFile.
//
// Every failure is silent: a file that cannot be read leaves the defaults,
// one that cannot be written keeps its previous content. A file that exists
// but could not be read in this run is not replaced at exit unless the user
// has put something of their own in its place, and a file that another window
// wrote after this one read it is never replaced: several windows may run.
#pragma once

#include <cstddef>
#include <string>

#include "SessionText.h"

class App;

// Our own tab files are read up to this size (1 GiB: some ten million entries
// of typical length), far beyond any tab in use; a larger one is damage.
// Playlists the user imports keep the M3U bound.
constexpr size_t kMaxTabFileBytes = size_t(1) << 30;

// %APPDATA%\Vornelle, created when missing; empty when the folder is unknown.
std::wstring GetAppDataDir();
// GetAppDataDir() + "\window.cfg"; empty when the folder is unknown.
std::wstring GetConfigPath();

// The session of g_App into the settings folder (window thread, at exit).
void SaveSession();
// The saved session into `app` (once, before the audio output starts).
void LoadSession(App& app);

// The same two with the settings folder given as a UTF-8 path.
void SaveSessionTo(App& app, const std::string& folder);
void LoadSessionFrom(App& app, const std::string& folder);

// What SaveSession writes into session.cfg for this App.
SessionValues CollectSessionValues(const App& app);
