/*
 * Runs the steps of each main-loop pass that do not draw, and starts the command-line file. A
 * command-line SID tune that arrives while the HVSC databases load is kept in pendingTune with a
 * deadline. Each pass tries it again until the load ends or the deadline passes. It then plays the
 * tune by looking it up again in the selected tab.
 */
#include "MainLoop.h"

#include <utility>

#include "App.h"
#include "DecoderFactory.h"

namespace {

// A load that finished while a tune plays: its STIL text comes from the new database.
void FollowHvscLoad(App& app) {
    const uint64_t loads = app.hvscLoads;
    // hvscLoads and hvscLoadsSeen differ only after a load has finished since the last look, so
    // the STIL text is looked up once per load.
    if (loads == app.hvscLoadsSeen) return;
    app.hvscLoadsSeen = loads;
    if (app.engine.trackLoaded && !app.playingPath.empty()) app.LookUpStilText(app.playingPath);
}

// The first entry of the selected tab with exactly these bytes, or -1.
int FindEntry(App& app, const std::string& path) {
    const auto& items = app.CurrentPlaylist().items;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == path) return static_cast<int>(i);
    return -1;
}

void StartPendingTune(App& app) {
    if (app.pendingTune.empty()) return;
    if (app.hvscLoading && std::chrono::steady_clock::now() < app.pendingTuneUntil) return;
    const std::string path = std::move(app.pendingTune);
    // A moved-from string has no promised state; clearing it makes the empty check above hold on
    // later passes.
    app.pendingTune.clear();
    // The tune is found again by path because the tab can change while it waits; a missing entry
    // gives -1.
    app.PlayIndex(FindEntry(app, path));
}

}  // namespace

void RunLoopPass(App& app, LoopWindow& window) {
    const bool occluded = window.Occluded();
    FollowHvscLoad(app);
    StartPendingTune(app);
    app.FinishAddFolders();
    if (app.engine.ConsumeEndedFlag()) app.OnTrackEnd();
    if (occluded)
        window.Idle();
    else
        window.DrawFrame();
}

void PlayCommandLineFile(App& app, const std::string& path, std::chrono::milliseconds hvscWait) {
    int index = FindEntry(app, path);
    if (index < 0) {
        app.CurrentPlaylist().AddFile(path);
        index = FindEntry(app, path);
    }
    if (index < 0) return;
    if (app.hvscLoading && IsSidFile(path)) {
        app.pendingTune = path;
        app.pendingTuneUntil = std::chrono::steady_clock::now() + hvscWait;
        return;
    }
    app.PlayIndex(index);
}
