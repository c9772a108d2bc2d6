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
// goes away (declared after the App, so before the App joins the loader). It
// lets go by itself after 10 s, so that a start-up which wrongly waits for it
// comes back and fails instead of hanging.
struct HeldHvscLoad {
    std::shared_ptr<std::atomic<bool>> go = std::make_shared<std::atomic<bool>>(false);
    explicit HeldHvscLoad(App& app) {
        app.work.loadHvsc = [go = go](const std::string& root, StilDatabase& stil, SonglengthsDatabase& lengths) {
            WaitFor([&] { return go->load(); }, 10.0);
            LoadHvscDatabases(root, stil, lengths);
        };
    }
    ~HeldHvscLoad() { Release(); }
    void Release() { *go = true; }
};

// Start-up with a saved HVSC folder: its load is running, and held, when the
// command-line file comes up.
class HvscLoadAtStart : public ::testing::Test {
protected:
    void SetUp() override {
        VORNELLE_REQUIRE_TESTDATA("sid/Wizball.sid");
        VORNELLE_REQUIRE_TESTDATA("hvsc/STIL_excerpt.txt");
        VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths_excerpt.md5");
        const std::string root = HvscTree("hvsc", "Wizball.sid", "MUSICIANS/G/Galway_Martin");
        tune = PathIn(root, "MUSICIANS\\G\\Galway_Martin\\Wizball.sid");
        wav = ToneWav(PathIn(FreshDir("command line"), "tone.wav"), 0.5);
        // A process's first SID tune takes long to open (the emulation sets
        // itself up); opened once here, the tests' tune opens at once, so
        // only a wait can give it the lengths of the held load.
        ASSERT_TRUE(CreateDecoderForFile(tune));
        app.LoadHvscFolder(root);
    }

    App app;
    HeldHvscLoad held{app};
    std::string tune;
    std::string wav;
};

// The tune waits for the load without holding up the window: the loop's
// passes draw meanwhile, and the one after the load starts the tune with its
// length and STIL text.
TEST_F(HvscLoadAtStart, CommandLineTuneWaitsForItWhileTheWindowAnswers) {
    PlayCommandLineFile(app, tune, std::chrono::seconds(60));
    ASSERT_TRUE(app.hvscLoading) << "start-up itself waited for the load";
    EXPECT_EQ(app.CurrentPlaylist().items, std::vector<std::string>{tune});
    FakeWindow window;
    for (int i = 0; i < 3; ++i) RunLoopPass(app, window);
    EXPECT_EQ(window.frames, 3);
    EXPECT_FALSE(app.engine.trackLoaded) << "the tune waits for the load";

    held.Release();
    Finish(app.hvscThread);
    RunLoopPass(app, window);
    ASSERT_EQ(app.statusMessage, "");
    EXPECT_EQ(app.playingPath, tune);
    EXPECT_EQ(app.engine.Metadata().durationSeconds, 215.0) << "start song 4, 3:35 in Songlengths.md5";
    EXPECT_NE(app.stilText.find("Wizball"), std::string::npos) << app.stilText;
}

// A load that outlasts the wait: the tune plays anyway, and its STIL text
// arrives with the load, at the next pass of the loop, visible window or not.
TEST_F(HvscLoadAtStart, OutlastingTheWaitTheTunePlaysAnywayAndItsStilTextFollows) {
    PlayCommandLineFile(app, tune, std::chrono::milliseconds(0));
    FakeWindow window;
    window.occluded = true;
    RunLoopPass(app, window);
    EXPECT_TRUE(app.hvscLoading);
    ASSERT_EQ(app.playingPath, tune);
    EXPECT_EQ(app.stilText, "");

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

// Only SID tunes take their lengths from the load: anything else plays at once.
TEST_F(HvscLoadAtStart, OtherFilesPlayAtOnce) {
    PlayCommandLineFile(app, wav, std::chrono::seconds(60));
    EXPECT_TRUE(app.hvscLoading) << "the WAV waited for the load";
    EXPECT_EQ(app.playingPath, wav);
}

// A track the user starts while the tune waits is what plays: the tune does
// not start over it when the load is done.
TEST_F(HvscLoadAtStart, ATrackStartedMeanwhileReplacesTheWaitingTune) {
    app.CurrentPlaylist().items = {wav};
    PlayCommandLineFile(app, tune, std::chrono::seconds(60));
    app.PlayIndex(0);
    held.Release();
    Finish(app.hvscThread);
    FakeWindow window;
    RunLoopPass(app, window);
    EXPECT_EQ(app.playingPath, wav);
    EXPECT_EQ(app.CurrentPlaylist().current, 0);
}

}  // namespace
