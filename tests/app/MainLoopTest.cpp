// The main loop's passes and the start-up's command-line file, with the App
// and a stand-in for the window: a track ending while the window cannot be
// seen, the end of a playlist, and an HVSC load still running at start-up or
// finishing while a tune plays.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App.h"
#include "AppFixtures.h"
#include "DecoderFactory.h"
#include "MainLoop.h"

namespace {

// Counts what the loop asked of the window.
struct FakeWindow : LoopWindow {
    bool occluded = false;
    int idles = 0;
    int frames = 0;
    bool Occluded() override { return occluded; }
    void Idle() override { ++idles; }
    void DrawFrame() override { ++frames; }
};

// What the output's thread would do meanwhile: enough blocks to play a short
// track to its end and beyond.
void PlayBlocks(App& app, int blocks) {
    std::vector<float> out(2 * 1024);
    for (int i = 0; i < blocks; ++i) app.engine.RenderCallback(out.data(), 1024);
}

TEST(MainLoop, ATrackThatEndsIsFollowedAtOnceWhetherOrNotTheWindowCanBeSeen) {
    const std::string dir = FreshDir("loop");
    const std::string first = ToneWav(PathIn(dir, "first.wav"), 0.05);
    const std::string second = ToneWav(PathIn(dir, "second.wav"), 0.05);
    for (bool occluded : {true, false}) {
        SCOPED_TRACE(occluded ? "occluded" : "visible");
        App app;
        app.CurrentPlaylist().items = {first, second};
        app.PlayIndex(0);
        PlayBlocks(app, 10);
        FakeWindow window;
        window.occluded = occluded;
        RunLoopPass(app, window);
        EXPECT_EQ(app.CurrentPlaylist().current, 1);
        EXPECT_EQ(app.playingPath, second);
        EXPECT_EQ(window.idles, occluded ? 1 : 0);
        EXPECT_EQ(window.frames, occluded ? 0 : 1) << "only the drawing waits for the window";
    }
}

// After the last entry nothing plays, and nothing starts later unasked: not
// when another tab is selected, nor when the tab gets entries again.
TEST(MainLoop, NothingStartsAfterTheEndOfThePlaylist) {
    const std::string dir = FreshDir("playlist end");
    const std::string only = ToneWav(PathIn(dir, "only.wav"), 0.05);
    const std::string other = ToneWav(PathIn(dir, "other.wav"), 0.05);
    App app;
    app.CurrentPlaylist().items = {only};
    app.playlists.push_back(NamedPlaylist{"Playlist 2", Playlist()});
    app.playlists[1].playlist.items = {other};
    app.PlayIndex(0);
    FakeWindow window;
    PlayBlocks(app, 10);
    RunLoopPass(app, window);
    EXPECT_EQ(app.playingPath, only) << "repeat off: the playlist stays at its end";

    PlayBlocks(app, 10);
    app.currentPlaylist = 1;  // the user clicks another tab
    RunLoopPass(app, window);
    EXPECT_EQ(app.playingPath, only);
    EXPECT_EQ(app.playlists[1].playlist.current, -1);

    app.currentPlaylist = 0;
    app.CurrentPlaylist().items.push_back(other);  // files added to the ended tab
    PlayBlocks(app, 10);
    RunLoopPass(app, window);
    EXPECT_EQ(app.playingPath, only);
    EXPECT_EQ(app.CurrentPlaylist().current, 0);
}

// An HVSC load held by the test until it lets it go, at the latest when this
// goes away (declared after the App, so before the App joins the loader).
struct HeldHvscLoad {
    std::shared_ptr<std::atomic<bool>> go = std::make_shared<std::atomic<bool>>(false);
    explicit HeldHvscLoad(App& app) {
        app.work.loadHvsc = [go = go](const std::string& root, StilDatabase& stil, SonglengthsDatabase& lengths) {
            while (!*go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            LoadHvscDatabases(root, stil, lengths);
        };
    }
    ~HeldHvscLoad() { Release(); }
    void Release() { *go = true; }
};

// Start-up with a saved HVSC folder: its load is running, and held, when the
// command-line tune comes up.
class HvscLoadAtStart : public ::testing::Test {
protected:
    void SetUp() override {
        VORNELLE_REQUIRE_TESTDATA("sid/Wizball.sid");
        VORNELLE_REQUIRE_TESTDATA("hvsc/STIL_excerpt.txt");
        VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths_excerpt.md5");
        const std::string root = HvscTree("hvsc", "Wizball.sid", "MUSICIANS/G/Galway_Martin");
        tune = PathIn(root, "MUSICIANS\\G\\Galway_Martin\\Wizball.sid");
        // A process's first SID tune takes long to open (the emulation sets
        // itself up); opened once here, the tests' tune opens at once, so
        // only a wait can give it the lengths of the held load.
        ASSERT_TRUE(CreateDecoderForFile(tune));
        app.LoadHvscFolder(root);
    }

    App app;
    HeldHvscLoad held{app};
    std::string tune;
};

TEST_F(HvscLoadAtStart, CommandLineTuneWaitsForIt) {
    // The load finishes a moment after start-up reaches the command line.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.Release();
    });
    PlayCommandLineFile(app, tune, std::chrono::seconds(60));
    release.join();
    ASSERT_EQ(app.statusMessage, "");
    EXPECT_EQ(app.CurrentPlaylist().items, std::vector<std::string>{tune});
    EXPECT_EQ(app.engine.Metadata().durationSeconds, 215.0) << "start song 4, 3:35 in Songlengths.md5";
    EXPECT_NE(app.stilText.find("Wizball"), std::string::npos) << app.stilText;
}

// A load that outlasts the wait: the tune plays anyway, and its STIL text
// arrives with the load, at the next pass of the loop, visible window or not.
TEST_F(HvscLoadAtStart, OutlastingTheWaitTheTunePlaysAnywayAndItsStilTextFollows) {
    PlayCommandLineFile(app, tune, std::chrono::milliseconds(20));
    EXPECT_TRUE(app.hvscLoading);
    ASSERT_EQ(app.playingPath, tune);
    EXPECT_EQ(app.stilText, "");

    FakeWindow window;
    window.occluded = true;
    RunLoopPass(app, window);
    EXPECT_EQ(app.stilText, "") << "still loading";
    held.Release();
    Finish(app.hvscThread);
    RunLoopPass(app, window);
    EXPECT_NE(app.stilText.find("Wizball"), std::string::npos) << app.stilText;
    app.stilText = "seen";
    RunLoopPass(app, window);
    EXPECT_EQ(app.stilText, "seen") << "looked up once per load";
}

}  // namespace
