// Frame time of the whole interface (DrawUI over a real App), drawn headless
// with no renderer: what one frame of the program costs its window thread
// before the library's draw data reaches Direct3D.
//   main_window_bench [frames]   (default 2000)
//
// Cases: an empty session at idle; the same with the spectrum panel on while a
// output history moves as the audio thread would move it; ten tabs
// of 5,000 entries each, the selected one in view; and the compact view.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App.h"
#include "MainWindow.h"
#include "FrameTiming.h"
#include "UiHarness.h"
#include "theme.h"

namespace {

void FillTabs(App& app, int tabs, int entries) {
    app.playlists.clear();
    for (int t = 0; t < tabs; ++t) {
        NamedPlaylist tab{"Playlist " + std::to_string(t + 1), Playlist()};
        for (int i = 0; i < entries; ++i) {
            const std::string path = "C:\\Music\\Tab" + std::to_string(t) + "\\Artist_" + std::to_string(i / 25) +
                                     "\\Tune_" + std::to_string(i) + ".xm";
            tab.playlist.items.push_back(path);
            app.durations[path] = 60.0 + i % 240;
        }
        app.playlists.push_back(std::move(tab));
    }
    app.currentPlaylist = 0;
    // The scan has nothing to do: every duration is known.
    app.lastSeenTrackCount = entries;
    app.lastSeenPlaylist = 0;
    app.lastSeenRevision = app.playlists[0].playlist.revision;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;

    App app;
    ui_test::UiHarness h(ImVec2(1000, 800));
    PrepareForTiming(h);
    theme::Apply();
    h.Io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    h.draw = [&] { DrawUI(app, nullptr); };
    h.MoveMouse(ImVec2(990, 790));
    h.Frame(3);

    std::printf("main window, %d frames per case, 1000x800, no renderer\n", frames);
    std::printf("%-40s %10s %10s %10s\n", "case", "mean us", "median us", "p99 us");
    auto report = [&](const char* name, const FrameTimes& r) {
        std::printf("%-40s %10.1f %10.1f %10.1f\n", name, r.mean, r.median, r.p99);
    };
    report("empty session, idle", MeasureFrames(h, frames, [](int) {}));

    // The audio thread's part, done here between frames: one frame's worth
    // of output at 60 Hz through the render callback keeps the history moving
    // (the spectrum's cost does not depend on what the samples are).
    std::vector<float> block(2 * 800);
    auto feedAudio = [&](int) { (void)app.engine.RenderCallback(block.data(), block.size() / 2); };
    app.visMode = VisMode::Spectrum;
    report("spectrum panel on", MeasureFrames(h, frames, feedAudio));
    app.visMode = VisMode::Off;

    FillTabs(app, 10, 5000);
    h.Frame(3);
    report("10 tabs x 5,000 entries, idle", MeasureFrames(h, frames, [](int) {}));
    int tab = 0;
    report("10 tabs x 5,000, a tab switch every frame",
           MeasureFrames(h, std::min(frames, 200), [&](int) { app.currentPlaylist = tab++ % 10; }));
    app.currentPlaylist = 0;

    app.miniMode = true;
    h.Frame(2);
    report("compact view", MeasureFrames(h, frames, [](int) {}));
    return 0;
}
