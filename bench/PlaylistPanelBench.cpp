// Frame time of the playlist tabs, toolbar and panel with a collection-sized
// tab (60,000 rows, every duration known), drawn headless with no renderer.
//   playlist_panel_bench [rows] [frames]   (default 60000, 2000)
//
// Cases: a still list; scrolling through it; a filter matching a tenth of the
// rows; the duration cache filling during a scan (one store per frame); and a
// row appended in every frame, which makes the row list and the total again
// each frame (what every frame cost before they were kept).
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "App.h"
#include "PlaylistPanel.h"
#include "FrameTiming.h"
#include "UiHarness.h"
#include "theme.h"

namespace {

std::string RowPath(int i) {
    return "C:\\HVSC\\MUSICIANS\\A\\Artist_" + std::to_string(i / 20) + "\\Tune_" + std::to_string(i) + ".sid";
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 60000;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 2000;

    App app;
    for (int i = 0; i < rows; ++i) {
        app.CurrentPlaylist().items.push_back(RowPath(i));
        app.durations[RowPath(i)] = 60.0 + i % 240;
    }
    app.CurrentPlaylist().current = rows / 2;

    ui_test::UiHarness h(ImVec2(1280, 900));
    h.captureText = false;
    h.recordItems = false;
    theme::Apply();
    h.draw = [&] {
        DrawPlaylistTabs(app, nullptr, 1.0f);
        DrawPlaylistToolbar(app, nullptr, 1.0f);
        DrawPlaylistPanel(app, nullptr, 1.0f);
    };
    h.MoveMouse(ImVec2(640, 400));
    h.Frame(3);

    std::printf("playlist panel, %d rows, %d frames per case, 1280x900, no renderer\n", rows, frames);
    std::printf("%-34s %10s %10s %10s\n", "case", "mean us", "median us", "p99 us");
    auto report = [&](const char* name, const FrameTimes& r) {
        std::printf("%-34s %10.1f %10.1f %10.1f\n", name, r.mean, r.median, r.p99);
    };
    report("still", MeasureFrames(h, frames, [](int) {}));
    report("scrolling (wheel every frame)",
           MeasureFrames(h, frames, [&](int f) { h.Io().AddMouseWheelEvent(0, f % 400 < 200 ? -3.0f : 3.0f); }));
    std::snprintf(app.filterText, sizeof app.filterText, "tune_1");
    report("filter \"tune_1\"", MeasureFrames(h, frames, [](int) {}));
    app.filterText[0] = '\0';
    report("scan storing one duration a frame", MeasureFrames(h, frames, [&](int f) {
               std::lock_guard<std::mutex> lock(app.durationsMutex);
               app.durations["C:\\elsewhere\\" + std::to_string(f) + ".sid"] = 1.0;
           }));
    report("row appended every frame",
           MeasureFrames(h, frames / 4, [&](int f) { app.CurrentPlaylist().items.push_back(RowPath(rows + f)); }));
    return 0;
}
