// The status and export banners for each state of the two exports and the
// play failure, drawn headless over a real App with the jobs' fields set by
// the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "App.h"
#include "StatusBanners.h"
#include "UiHarness.h"
#include "theme.h"

// Writes the engine's failure fields directly, so the banner test can put a fresh engine into the
// no-output and keeps-failing states and draw their banners.
struct PlaybackEngineTestAccess {
    static void NoOutput(PlaybackEngine& e, const char* codes) {
        e.noOutputCodes = codes;
        e.noOutput = true;
    }
    static void KeepsFailing(PlaybackEngine& e) { e.keepsFailing = true; }
};

namespace {

using ui_test::UiHarness;

// Only red, green and blue are given and alpha is left at zero. The colour check in the loop
// passes these values to VerticesOfColour as they stand.
constexpr ImU32 kGreenRgb = IM_COL32(120, 220, 140, 0);
constexpr ImU32 kRedRgb = IM_COL32(255, 110, 90, 0);

// None skips the colour check entirely. The table uses it for running jobs and for the mixed case,
// where green and red are both drawn.
enum class Colour { None, Green, Red };

// From the table, the percentage counts finished files: file 3 of 5 is (3 - 1) / 5 = 40%, and file
// 1 of 2 gives 0%. Frames read as 48000 a second, so 96000 shows 0:02. Only the current name is
// written under batchMutex.
void BatchRunning(App& app, int index, int total, const char* name, uint64_t frames) {
    app.batchRunning = true;
    app.batchIndex = index;
    app.batchTotal = total;
    app.batchFileProgress = frames;
    std::lock_guard<std::mutex> lock(app.batchMutex);
    app.batchCurrentName = name;
}

void BatchDone(App& app, int ok, int failed) {
    app.batchDone = true;
    app.batchOk = ok;
    app.batchFailed = failed;
}

// Progress is frames over the duration at 48000 a second. 2880000 frames of a 120 s export is 60
// s, shown as 50%. A duration of 0 shows 0%, and 30 s of a 10 s export stops at 100%.
void ExportRunning(App& app, double seconds, uint64_t frames) {
    app.exportRunning = true;
    app.exportDuration = seconds;
    app.exportProgress = frames;
}

// The path holds %s and %n, so a banner that passed it as a format string would show something
// else. Only its base name, Song %s%n.wav, is expected on screen.
void ExportDone(App& app, bool ok) {
    app.exportDone = true;
    app.exportOk = ok;
    app.exportPath = "C:\\Music\\out\\Song %s%n.wav";
}

// An Add folder walk that has found `found` files and then waits for its cancel.
void AddingFolders(App& app, int found, bool refused) {
    // The stub publishes its count at once, then holds the walk open until cancel is set. This
    // keeps the Adding banner on screen for as long as the case needs it.
    app.work.findFiles = [found](const std::string&, const std::atomic<bool>* cancel, std::atomic<int>* count) {
        *count = found;
        while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // An empty result, so a cancelled walk adds nothing.
        return std::vector<std::string>();
    };
    app.StartAddFolders({"C:\\Music"});
    while (app.addFolderFound.load() != found) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Set only after the walk has published its count, so the first frame shows the count and the
    // refused note together.
    app.addFolderRefused = refused;
}

// Each case starts from a fresh App and changes its fields. It then draws one frame and checks the
// text and colour. When a button is named, it clicks it, draws once more, and checks the click's
// effect and the remaining text.
TEST(StatusBanners, EachState) {
    const struct {
        const char* name;
        // Runs on the new App before the first frame is drawn.
        std::function<void(App&)> set;
        std::vector<std::string> lines;  // all the text drawn, line by line
        // Green or Red requires that colour to appear and the other to be absent.
        Colour colour;
        const char* button;                    // clicked after the check; null: none
        std::function<bool(const App&)> done;  // what the click did
        std::vector<std::string> after;        // the lines after the click
    } cases[] = {
        {"nothing to show", [](App&) {}, {}, Colour::None, nullptr, nullptr, {}},
        {"batch on its third file of five",
         [](App& a) { BatchRunning(a, 3, 5, "Song %s.wav", 96000); },
         {"Exporting 3/5: Song %s.wav", "40% (0:02 this track) [ Cancel ]"},
         Colour::None,
         "Cancel##batchexportcancel",
         [](const App& a) { return a.batchCancel.load(); },
         {"Exporting 3/5: Song %s.wav", "40% (0:02 this track) [ Cancel ]"}},
        {"batch before its first file",
         [](App& a) { BatchRunning(a, 0, 0, "", 0); },
         {"Exporting 0/0: ", "0% (0:00 this track) [ Cancel ]"},
         Colour::None,
         nullptr,
         nullptr,
         {}},
        {"batch done with a failure: the error colour",
         [](App& a) { BatchDone(a, 3, 1); },
         {"Done: 3 exported, 1 failed. [ X ]"},
         Colour::Red,
         "X##dismissbatchexport",
         [](const App& a) { return !a.batchDone; },
         {}},
        {"batch done with failures: the first one named",
         [](App& a) { BatchDone(a, 0, 4), a.batchFirstFailure = "TDZ1.mod: access denied"; },
         {"Done: 0 exported, 4 failed (first: TDZ1.mod: access denied). [ X ]"},
         Colour::Red,
         nullptr,
         nullptr,
         {}},
        {"a playlist file",
         [](App& a) { a.playlistMessage = "Could not save playlist: %s.m3u: read-only"; },
         {"Could not save playlist: %s.m3u: read-only [ X ]"},
         Colour::Red,
         "X##dismissplaylistfile",
         [](const App& a) { return a.playlistMessage.empty(); },
         {}},
        {"the now-playing file",
         [](App& a) { a.nowPlayingNotice = "Could not write now-playing file: np.txt: disk full"; },
         {"Could not write now-playing file: np.txt: disk full [ X ]"},
         Colour::Red,
         "X##dismissnowplaying",
         [](const App& a) { return a.nowPlayingNotice.empty(); },
         {}},
        {"batch done",
         [](App& a) { BatchDone(a, 4, 0); },
         {"Done: 4 exported. [ X ]"},
         Colour::Green,
         nullptr,
         nullptr,
         {}},
        {"a running batch hides an old result",
         [](App& a) { BatchDone(a, 4, 0), BatchRunning(a, 1, 2, "a.wav", 0); },
         {"Exporting 1/2: a.wav", "0% (0:00 this track) [ Cancel ]"},
         Colour::None,
         nullptr,
         nullptr,
         {}},
        {"add folder walking",
         [](App& a) { AddingFolders(a, 1234, false); },
         {"Adding files\u2026 1234 found [ Cancel ]"},
         Colour::None,
         "Cancel##addfoldercancel",
         [](const App& a) { return a.addFolderCancel.load(); },
         // Until the loop's next pass takes the ended walk away.
         {"Adding files\u2026 1234 found [ Cancel ]"}},
        {"add folder with a dropped folder refused",
         [](App& a) { AddingFolders(a, 7, true); },
         {"Adding files\u2026 7 found [ Cancel ]", "Drop the other folder again once these are added."},
         Colour::None,
         nullptr,
         nullptr,
         {}},
        {"no audio output: no dismiss button, it goes with the sound back",
         [](App& a) { PlaybackEngineTestAccess::NoOutput(a.engine, "WASAPI 0x8889000F, WinMM 3"); },
         {"No audio output: no sound device could be opened. Trying again every second. (WASAPI 0x8889000F, "
          "WinMM 3)"},
         Colour::Red,
         nullptr,
         nullptr,
         {}},
        {"no audio output without a code",
         [](App& a) { PlaybackEngineTestAccess::NoOutput(a.engine, ""); },
         {"No audio output: no sound device could be opened. Trying again every second."},
         Colour::Red,
         nullptr,
         nullptr,
         {}},
        {"a device that keeps failing",
         [](App& a) { PlaybackEngineTestAccess::KeepsFailing(a.engine); },
         {"The audio device keeps failing: its sound stops right after each start. Trying again every second."},
         Colour::Red,
         nullptr,
         nullptr,
         {}},
        {"no output says more than a failing device",
         [](App& a) {
             PlaybackEngineTestAccess::KeepsFailing(a.engine);
             PlaybackEngineTestAccess::NoOutput(a.engine, "WASAPI 0x80070490");
         },
         {"No audio output: no sound device could be opened. Trying again every second. (WASAPI 0x80070490)"},
         Colour::Red,
         nullptr,
         nullptr,
         {}},
        {"play failure",
         [](App& a) { a.statusMessage = "%s%n.mod: could not open"; },
         {"Failed to play: %s%n.mod: could not open [ X ]"},
         Colour::Red,
         "X##dismisserr",
         [](const App& a) { return a.statusMessage.empty(); },
         {}},
        {"single export half way",
         [](App& a) { ExportRunning(a, 120.0, 2880000); },
         {"Exporting to WAV... [ Cancel ]", "50%"},
         Colour::None,
         "Cancel##exportcancel",
         [](const App& a) { return a.exportCancel.load(); },
         {"Exporting to WAV... [ Cancel ]", "50%"}},
        {"single export of unknown length",
         [](App& a) { ExportRunning(a, 0.0, 2880000); },
         {"Exporting to WAV... [ Cancel ]", "0%"},
         Colour::None,
         nullptr,
         nullptr,
         {}},
        {"single export past its length",
         [](App& a) { ExportRunning(a, 10.0, 48000 * 30); },
         {"Exporting to WAV... [ Cancel ]", "100%"},
         Colour::None,
         nullptr,
         nullptr,
         {}},
        {"a running export hides an old result",
         [](App& a) { ExportDone(a, true), ExportRunning(a, 60.0, 0); },
         {"Exporting to WAV... [ Cancel ]", "0%"},
         Colour::None,
         nullptr,
         nullptr,
         {}},
        {"single export written",
         [](App& a) { ExportDone(a, true); },
         {"Exported: Song %s%n.wav [ X ]"},
         Colour::Green,
         "X##dismissexport",
         [](const App& a) { return !a.exportDone; },
         {}},
        {"single export failed or cancelled",
         [](App& a) { ExportDone(a, false); },
         {"Export failed or cancelled. [ X ]"},
         Colour::Red,
         "X##dismissexport",
         [](const App& a) { return !a.exportDone; },
         {}},
        {"all three, in order",
         [](App& a) { BatchDone(a, 2, 0), a.statusMessage = "x.sid: bad", ExportDone(a, false); },
         {"Done: 2 exported. [ X ]", "Failed to play: x.sid: bad [ X ]", "Export failed or cancelled. [ X ]"},
         Colour::None,
         "X##dismisserr",
         [](const App& a) { return a.statusMessage.empty(); },
         {"Done: 2 exported. [ X ]", "Export failed or cancelled. [ X ]"}},
    };
    // The harness, theme and App are built again for each case, so no case's fields or widget
    // state reach the next.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        UiHarness h;
        theme::Apply();
        App app;
        k.set(app);
        h.draw = [&] { DrawStatusBanners(app, 1.0f); };
        h.MoveMouse(ImVec2(890, 640));
        h.Frame();
        EXPECT_EQ(h.TextLines(), k.lines) << h.Text();
        const ImRect all(ImVec2(0, 0), ImVec2(900, 650));
        if (k.colour != Colour::None) {
            // Both checks run, so a case marked green fails if any red vertex is drawn as well.
            EXPECT_EQ(!h.VerticesOfColour(all, kGreenRgb).empty(), k.colour == Colour::Green);
            EXPECT_EQ(!h.VerticesOfColour(all, kRedRgb).empty(), k.colour == Colour::Red);
        }
        if (k.button) {
            // The label map is printed when the button is not found, to show which ids were drawn.
            ASSERT_TRUE(h.Click(k.button)) << h.LabelMap();
            // A second frame lets the click take effect and redraws the banners from the changed
            // state.
            h.Frame();
            EXPECT_TRUE(k.done(app)) << k.button;
            // A Cancel only sets its flag, so the running banner stays. A dismiss clears the
            // field, and its banner disappears.
            EXPECT_EQ(h.TextLines(), k.after) << h.Text();
        }
        // No worker runs here: nothing for ~App to wait for.
        app.batchRunning = false;
        app.exportRunning = false;
    }
}

// A new batch names its own first file from the frame it starts in, while the
// worker is still looking at the sources; cancelled there, it exports nothing.
TEST(StatusBanners, ANewBatchShowsItselfFromItsFirstFrame) {
    UiHarness h;
    theme::Apply();
    App app;
    // What a finished batch of three leaves behind.
    BatchRunning(app, 3, 3, "old.wav", 96000);
    // Leaves the index, total and name of the old batch in place beside its Done result. The first
    // frame must then show none of them.
    app.batchRunning = false;
    BatchDone(app, 3, 0);
    // The exchange returns false only on the first call. That call is held until Cancel is
    // clicked, and later calls go straight to IdentifyFile.
    std::atomic<bool> held{false};
    std::atomic<int> exports{0};
    app.work.identifyFile = [&](const std::string& path) {
        if (!held.exchange(true))
            while (!app.batchCancel) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return IdentifyFile(path);
    };
    // Counts each export and reports success. The test expects zero, because the cancel arrives
    // while the first file is still held.
    app.work.exportToWav = [&](const std::string&, const std::string&, std::atomic<uint64_t>*, std::atomic<bool>*) {
        return ++exports, true;
    };
    // Two items give the total 2. The banner name is the base name with its extension changed to
    // .wav, so it reads first.wav.
    app.CurrentPlaylist().items = {"C:\\n\\first.mod", "C:\\n\\second.xm"};
    app.StartBatchExport("C:\\out");
    h.draw = [&] { DrawStatusBanners(app, 1.0f); };
    h.MoveMouse(ImVec2(890, 640));
    // Drawn while the worker is still held in identifyFile. The banner must already read 1/2 and
    // first.wav, not the old batch's old.wav.
    h.Frame();
    EXPECT_EQ(h.TextLines(), (std::vector<std::string>{"Exporting 1/2: first.wav", "0% (0:00 this track) [ Cancel ]"}))
        << h.Text();
    // The click sets batchCancel, which releases the held identifyFile call.
    ASSERT_TRUE(h.Click("Cancel##batchexportcancel"));
    // Joining the worker means the next frame sees the finished state, Done with 0 exported, and
    // not a running batch.
    app.batchThread.join();
    h.Frame();
    EXPECT_EQ(h.TextLines(), (std::vector<std::string>{"Done: 0 exported. [ X ]"})) << h.Text();
    EXPECT_EQ(exports.load(), 0);
}

// A message longer than the window wraps short of its close button, which stays
// whole inside the window where it can be clicked.
TEST(StatusBanners, LongTextsKeepTheirCloseButtonInside) {
    // The 240-character path makes each message far wider than the 900-pixel window.
    const std::string longPath(240, 'p');
    const struct {
        const char* button;
        std::function<void(App&)> set;
    } cases[] = {
        {"X##dismisserr", [&](App& a) { a.statusMessage = "broken.mod: Failed to decode file: Z:\\" + longPath; }},
        {"X##dismissexport", [&](App& a) { ExportDone(a, true), a.exportPath = "C:\\out\\" + longPath + ".wav"; }},
        {"X##dismissbatchexport",
         [&](App& a) { BatchDone(a, 0, 2), a.batchFirstFailure = longPath + ".mod: folder not found"; }},
        {"X##dismissplaylistfile", [&](App& a) { a.playlistMessage = "Could not read playlist: " + longPath; }},
    };
    // For each banner that has a close button, the test draws one frame, checks where the button
    // ends, then clicks it.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.button);
        UiHarness h;
        theme::Apply();
        App app;
        k.set(app);
        h.draw = [&] { DrawStatusBanners(app, 1.0f); };
        h.Frame();
        const ui_test::Item* x = h.Find(k.button);
        ASSERT_NE(x, nullptr) << h.LabelMap();
        // The button's right edge must stay inside the window's right padding, so the wrapped text
        // cannot push it out of reach.
        EXPECT_LE(x->rect.Max.x, 900.0f - ImGui::GetStyle().WindowPadding.x) << "button ends at " << x->rect.Max.x;
        ASSERT_TRUE(h.Click(k.button));
        h.Frame();
        // After the dismiss, no text remains, because each case fills only the banner it tests.
        EXPECT_TRUE(h.TextLines().empty()) << h.Text();
    }
}

}  // namespace
