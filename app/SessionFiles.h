// The settings folder and what the App keeps in it between runs: "session.cfg"
// and one "session_plN.m3u" per tab (both written through the safe writer),
// plus the path of "window.cfg". The now-playing file is App::UpdateNowPlayingFile.
//
// Every failure is silent: a file that cannot be read leaves the defaults,
// one that cannot be written keeps its previous content. A file that exists
// but could not be read in this run is not replaced at exit unless the user
// has put something of their own in its place.
//
// Several windows may run. session.cfg names the tab files by position, so
// session.cfg and the tab files are saved as one unit: under a lock that every
// window of the user shares, a window writes all of them, and only when none
// has changed on disk since it read or last wrote them; otherwise it writes
// none, and the other window's session stays whole. A tab file that cannot
// be replaced (held open by another program, or read-only) is left as it is
// and the rest is saved: its tab comes back with the list that file holds.
#pragma once

#include <cstddef>
#include <string>

#include "SessionText.h"

class App;

// Our own tab files are read up to this size (1 GiB: some ten million entries
// of typical length), far beyond any tab in use; a larger one is damage.
// Playlists the user imports keep the M3U bound.
constexpr size_t kMaxTabFileBytes = size_t(1) << 30;

// How long a window waits for another window's save of the session. Saves
// take a fraction of a second; one still running after this, or stuck, is
// not waited for further, so that closing (and signing out) cannot hang.
constexpr unsigned kSessionLockWaitMs = 5000;

// %APPDATA%\Vornelle, created when missing; empty when the folder is unknown.
std::wstring GetAppDataDir();
// GetAppDataDir() + "\window.cfg"; empty when the folder is unknown.
std::wstring GetConfigPath();

// The session of g_App into the settings folder (window thread, at exit).
void SaveSession();
// The saved session into `app` (once, before the audio output starts).
void LoadSession(App& app);

// The same two with the settings folder given as a UTF-8 path.
void SaveSessionTo(App& app, const std::string& folder, unsigned lockWaitMs = kSessionLockWaitMs);
void LoadSessionFrom(App& app, const std::string& folder);

// The name of the lock under which every window of the user reads and writes
// the session in this folder (see NamedLock).
std::string SessionLockName(const std::string& folder);

// What SaveSession writes into session.cfg for this App.
SessionValues CollectSessionValues(const App& app);
