// What the window procedure does with the App, as plain functions it calls:
// dropped files and folders, media keys, and the saving at the end of the run.
// Window thread only.
#pragma once

#include <string>
#include <vector>

class App;

// Each dropped path goes to the selected tab: a playlist file's entries as
// AddFilesToPlaylist adds them, another file at once when its type is
// supported, the folders together through App::StartAddFolders (refused, with
// App::addFolderRefused set, while an earlier add is not done). Nothing is played.
void AddDroppedPaths(App& app, const std::vector<std::wstring>& paths);

// .m3u and .m3u8, letter case aside.
bool IsPlaylistFile(const std::string& path);
// Files the user chose, into the selected tab: the entries of a playlist
// file, another file when its type is supported. When playlist files were
// among them, App::playlistMessage tells of the last one that could not be
// read or held nothing playable, and is emptied when every one gave entries.
void AddFilesToPlaylist(App& app, const std::vector<std::string>& paths);
// One playlist file, whatever its name, reported as AddFilesToPlaylist does.
void LoadPlaylistFile(App& app, const std::string& path);
// Saves the selected tab as the user asked; a failure goes to App::playlistMessage,
// a success empties it.
void SavePlaylistFile(App& app, const std::string& path);

// A volume the user chose (a slider or a step): it ends a mute, so the mute
// key mutes again instead of going back to the volume from before.
void SetUserVolume(App& app, float volume);
// Volume by delta, clamped to 0..1.5; a step ends a mute.
void StepVolume(App& app, float delta);
// Mute, or back to the volume from before the mute (App::volumeBeforeMute).
void ToggleMute(App& app);

// One application command (GET_APPCOMMAND_LPARAM of WM_APPCOMMAND): volume,
// mute, next, previous, play, pause, stop. False when it is not one of ours.
bool HandleAppCommand(App& app, int command);

// Saving when the window is destroyed: "window.cfg" when the client area is at
// least 100 by 100, the session and every tab into the settings folder, then
// the now-playing file emptied when that option is on. An empty settings
// folder skips the first two.
void SaveAtExit(App& app, const std::string& settingsFolder, int clientWidth, int clientHeight);
