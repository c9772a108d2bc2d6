// The App side of the window procedure's messages.
#include "WindowActions.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "App.h"
#include "FileIO.h"
#include "SessionFiles.h"
#include "TextUtil.h"
#include "WindowConfig.h"

// A volumeBeforeMute of -1 means no mute is in effect, so the next ToggleMute stores this volume
// instead of restoring an older one.
void SetUserVolume(App& app, float volume) {
    app.volumeBeforeMute = -1.0f;
    app.volume = volume;
    app.engine.SetVolume(volume);
}

// 1.48 + 0.05 clamps to 1.5, and 0.03 - 0.05 clamps to 0. While muted the volume is 0, so a step
// up gives 0.05.
void StepVolume(App& app, float delta) { SetUserVolume(app, std::clamp(app.volume + delta, 0.0f, 1.5f)); }

// A volumeBeforeMute of 0 or more means muted. Muting at 0.8 stores 0.8 and sets 0; the next call
// restores 0.8 and clears the mark. The engine is told in both cases.
void ToggleMute(App& app) {
    if (app.volumeBeforeMute >= 0.0f) {
        app.volume = app.volumeBeforeMute;
        app.volumeBeforeMute = -1.0f;
    } else {
        app.volumeBeforeMute = app.volume;
        app.volume = 0.0f;
    }
    app.engine.SetVolume(app.volume);
}

namespace {

// What the playlist files among the paths of one action came to.
struct PlaylistOutcome {
    // Set once any playlist file was among the paths; Publish touches the message only then, so
    // plain files leave an earlier message as it was.
    bool any = false;
    std::string failure;  // the last failure's status line; empty when none
};

// Entries go into the selected tab. A read failure or zero entries overwrites `failure`, so the
// last bad file is reported, and a later good file does not clear it.
void ReadPlaylist(App& app, const std::string& path, PlaylistOutcome& outcome) {
    outcome.any = true;
    ReadStatus status = ReadStatus::Ok;
    FileFault fault;
    const int added = app.CurrentPlaylist().LoadM3U(path, &status, &fault);
    if (status != ReadStatus::Ok)
        outcome.failure = "Could not read playlist: " + BaseName(path) + ": " + FileFaultText(fault);
    else if (added == 0)
        outcome.failure = "No playable entries found in " + BaseName(path) + ".";
}

void AddFileOrPlaylist(App& app, const std::string& path, PlaylistOutcome& outcome) {
    if (IsPlaylistFile(path))
        ReadPlaylist(app, path, outcome);
    else
        app.CurrentPlaylist().AddFile(path);
}

// An empty failure empties the message.
void Publish(App& app, const PlaylistOutcome& outcome) {
    if (outcome.any) app.playlistMessage = outcome.failure;
}

}  // namespace

bool IsPlaylistFile(const std::string& path) {
    const std::string ext = ExtensionLower(path);
    return ext == "m3u" || ext == "m3u8";
}

void AddFilesToPlaylist(App& app, const std::vector<std::string>& paths) {
    PlaylistOutcome outcome;
    for (const std::string& path : paths) AddFileOrPlaylist(app, path, outcome);
    Publish(app, outcome);
}

// ReadPlaylist is called directly, so the file's extension is not checked.
void LoadPlaylistFile(App& app, const std::string& path) {
    PlaylistOutcome outcome;
    ReadPlaylist(app, path, outcome);
    Publish(app, outcome);
}

void SavePlaylistFile(App& app, const std::string& path) {
    FileFault fault;
    if (app.CurrentPlaylist().SaveM3U(path, &fault))
        app.playlistMessage.clear();
    else
        app.playlistMessage = "Could not save playlist: " + BaseName(path) + ": " + FileFaultText(fault);
}

// A path whose attributes cannot be read is treated as a file. Folders are collected and handed
// over together after all files.
void AddDroppedPaths(App& app, const std::vector<std::wstring>& paths) {
    std::vector<std::string> folders;
    PlaylistOutcome outcome;
    for (const std::wstring& wide : paths) {
        const std::string path = WideToUtf8(wide);
        const DWORD attr = GetFileAttributesW(wide.c_str());
        if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY))
            folders.push_back(path);
        else
            AddFileOrPlaylist(app, path, outcome);
    }
    Publish(app, outcome);
    // When StartAddFolders refuses, the flag is set and the folders are not added.
    if (!folders.empty() && !app.StartAddFolders(std::move(folders))) app.addFolderRefused = true;
}

// True means the command was handled. Stop and pause both only pause the engine, and the volume
// keys step by 0.05.
bool HandleAppCommand(App& app, int command) {
    switch (command) {
        case APPCOMMAND_VOLUME_MUTE:
            ToggleMute(app);
            return true;
        case APPCOMMAND_VOLUME_DOWN:
            StepVolume(app, -0.05f);
            return true;
        case APPCOMMAND_VOLUME_UP:
            StepVolume(app, 0.05f);
            return true;
        case APPCOMMAND_MEDIA_NEXTTRACK:
            app.Next();
            return true;
        case APPCOMMAND_MEDIA_PREVIOUSTRACK:
            app.Prev();
            return true;
        case APPCOMMAND_MEDIA_STOP:
        case APPCOMMAND_MEDIA_PAUSE:
            app.engine.Pause();
            return true;
        case APPCOMMAND_MEDIA_PLAY_PAUSE:
            app.PlayPause();
            return true;
        case APPCOMMAND_MEDIA_PLAY:
            app.Play();
            return true;
        default:
            return false;
    }
}

void SaveAtExit(App& app, const std::string& settingsFolder, int clientWidth, int clientHeight) {
    if (!settingsFolder.empty()) {
        // A window hidden in the tray reports 0 by 0: keep the size saved before.
        if (clientWidth >= 100 && clientHeight >= 100)
            SaveWindowConfig(settingsFolder + "\\window.cfg", clientWidth, clientHeight);
        SaveSessionTo(app, settingsFolder);
    }
    // The now-playing file is emptied rather than removed, and an empty path skips it.
    if (app.nowPlayingEnabled) {
        const std::string path = app.GetNowPlayingPath();
        if (!path.empty()) WriteFileInPlace(path, std::string());
    }
}
