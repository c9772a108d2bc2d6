#include "MainLoop.h"

#include <thread>

#include "App.h"

namespace {

// A load that finished while a tune plays: its STIL text comes from the new database.
void FollowHvscLoad(App& app) {
    const uint64_t loads = app.hvscLoads;
    if (loads == app.hvscLoadsSeen) return;
    app.hvscLoadsSeen = loads;
    if (app.engine.trackLoaded && !app.playingPath.empty()) app.LookUpStilText(app.playingPath);
}

void WaitForHvscLoad(const App& app, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (app.hvscLoading && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace

void RunLoopPass(App& app, LoopWindow& window) {
    const bool occluded = window.Occluded();
    FollowHvscLoad(app);
    if (app.engine.ConsumeEndedFlag()) app.OnTrackEnd();
    if (occluded)
        window.Idle();
    else
        window.DrawFrame();
}

void PlayCommandLineFile(App& app, const std::string& path, std::chrono::milliseconds hvscWait) {
    auto find = [&] {
        const auto& items = app.CurrentPlaylist().items;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == path) return static_cast<int>(i);
        return -1;
    };
    int index = find();
    if (index < 0) {
        app.CurrentPlaylist().AddFile(path);
        index = find();
    }
    if (index < 0) return;
    WaitForHvscLoad(app, hvscWait);
    app.PlayIndex(index);
}
