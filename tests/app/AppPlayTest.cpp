// Play orchestration on real files, the media keys and dropped files: the App
// with its engine, whose output is never started (loading needs none).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "App.h"
#include "AppFixtures.h"
#include "DecoderFactory.h"
#include "TextUtil.h"
#include "WindowActions.h"

struct PlaybackEngineTestAccess {
    static void SetNoOutput(PlaybackEngine& e, bool none) { e.noOutput = none; }
};

namespace {

const std::string kMissingText =
    "File does not exist at this path (check if it was dragged directly from a ZIP archive preview in "
    "Explorer \xE2\x80\x94 if so, extract the archive to a regular folder first): ";

struct Fixture {
    std::string dir = FreshDir("play");
    std::string good = ToneWav(PathIn(dir, "good.wav"), 0.5);
    std::string good2 = ToneWav(PathIn(dir, "good2.wav"), 0.5);
    std::string corrupt = CorruptFile(PathIn(dir, "corrupt.xm"));
    std::string missing = PathIn(dir, "tune.mod");
    std::string missing2 = PathIn(dir, "gone.xm");
};

void SetTab(App& app, const std::vector<std::string>& items) { app.CurrentPlaylist().items = items; }

TEST(PlayOrchestration, CascadePlaysTheFirstEntryThatLoads) {
    Fixture f;
    App app;
    SetTab(app, {f.missing, f.corrupt, f.good});
    app.statusMessage = "old failure";
    app.PlayIndexCascade(0);
    EXPECT_EQ(app.CurrentPlaylist().current, 2);
    EXPECT_EQ(app.statusMessage, "");
    EXPECT_TRUE(app.engine.trackLoaded);
    EXPECT_EQ(app.playingPath, f.good);
}

TEST(PlayOrchestration, CascadeWithNothingPlayableTriesEachOnceAndChangesNothing) {
    Fixture f;
    App app;
    app.nowPlayingEnabled = true;
    app.nowPlayingPath = PathIn(f.dir, "np.txt");
    SetTab(app, {f.good2, f.good});
    app.PlayIndex(1);
    ASSERT_EQ(ReadText(app.nowPlayingPath), "good");
    app.stilText = "kept";

    SetTab(app, {f.missing, f.corrupt, f.missing2});
    app.CurrentPlaylist().current = 1;
    app.PlayIndexCascade(1);
    EXPECT_EQ(app.statusMessage, "No track in the playlist could be played.");
    EXPECT_EQ(app.CurrentPlaylist().current, 1);
    EXPECT_EQ(app.stilText, "kept");
    EXPECT_EQ(ReadText(app.nowPlayingPath), "good");
    // Tried 1, 2, then 0 last: the wrap ended on the entry before the start.
    EXPECT_EQ(app.engine.lastError, kMissingText + f.missing);
    EXPECT_EQ(app.engine.Metadata().title, "good");  // the previous track stays loaded
    EXPECT_EQ(app.playingPath, f.good);
}

TEST(PlayOrchestration, PlayIndexReportsAFailureAndTriesNothingElse) {
    Fixture f;
    App app;
    SetTab(app, {f.good, f.missing, f.good2});
    app.CurrentPlaylist().current = 0;
    app.PlayIndex(1);
    EXPECT_EQ(app.statusMessage, "tune.mod: " + kMissingText + f.missing);
    EXPECT_EQ(app.CurrentPlaylist().current, 0);
    EXPECT_FALSE(app.engine.trackLoaded);

    app.PlayIndex(2);
    EXPECT_EQ(app.statusMessage, "");
    EXPECT_EQ(app.CurrentPlaylist().current, 2);

    for (int outside : {-1, 3}) {
        app.PlayIndex(outside);
        app.PlayIndexCascade(outside);
        EXPECT_EQ(app.CurrentPlaylist().current, 2);
        EXPECT_EQ(app.statusMessage, "");
    }
}

TEST(PlayOrchestration, PrevOverABrokenEntryMovesForward) {
    Fixture f;
    App app;
    SetTab(app, {f.good, f.corrupt, f.good2});
    app.CurrentPlaylist().current = 2;
    app.Prev();
    EXPECT_EQ(app.CurrentPlaylist().current, 2);  // 1 fails, so 2 plays again, not 0
    EXPECT_EQ(app.engine.Metadata().title, "good2");
}

TEST(PlayOrchestration, NextFollowsTheRepeatMode) {
    Fixture f;
    App app;
    SetTab(app, {f.good, f.good2});
    app.PlayIndex(1);
    app.Next();  // repeat off, last entry: nothing
    EXPECT_EQ(app.CurrentPlaylist().current, 1);
    EXPECT_EQ(app.engine.Metadata().title, "good2");
    app.CurrentPlaylist().repeat = RepeatMode::All;
    app.Next();
    EXPECT_EQ(app.CurrentPlaylist().current, 0);
    EXPECT_EQ(app.engine.Metadata().title, "good");
}

// A real SID tune in a small HVSC tree: its measured length once the song
// lengths are loaded, its STIL entry, and its lengths when it plays.
TEST(PlayOrchestration, SidTuneUnderTheHvscRootGetsItsStilTextAndLengths) {
    VORNELLE_REQUIRE_TESTDATA("sid/Commando.sid");
    VORNELLE_REQUIRE_TESTDATA("hvsc/STIL_excerpt.txt");
    VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths_excerpt.md5");
    namespace fs = std::filesystem;
    const std::string root = HvscTree("hvsc root", "Commando.sid", "MUSICIANS/H/Hubbard_Rob");
    const fs::path tuneDir = fs::u8path(root) / "MUSICIANS" / "H" / "Hubbard_Rob";
    const std::string outside = FreshDir("elsewhere");
    fs::copy_file(fs::u8path(TestDataPath("sid/Commando.sid")), fs::u8path(outside) / "Commando.sid");

    const std::string tune = (tuneDir / "Commando.sid").u8string();
    App app;
    SetTab(app, {tune, PathIn(outside, "Commando.sid")});
    app.RefreshDurationsForCurrentPlaylist();
    Finish(app.durationsThread);
    EXPECT_EQ(app.durations.at(tune), -1.0);  // no song lengths yet

    app.LoadHvscFolder(root + "\\");  // a trailing separator is accepted too
    Finish(app.hvscThread);
    EXPECT_EQ(app.durations.count(tune), 0u);
    app.RefreshDurationsForCurrentPlaylist();  // as the interface does at its next frame
    Finish(app.durationsThread);
    EXPECT_EQ(app.durations.at(tune), 236.0);

    app.PlayIndex(0);
    ASSERT_EQ(app.statusMessage, "");
    EXPECT_EQ(app.stilText.rfind("COMMENT: \"There is an interesting story behind Commando.", 0), 0u) << app.stilText;
    EXPECT_NE(app.stilText.find("  TITLE: BGM1 [from the arcade game Commando] (0:00)\n"), std::string::npos);
    EXPECT_EQ(app.engine.Metadata().durationSeconds, 236.0);  // 3:56 in Songlengths.md5

    app.PlayIndex(1);
    ASSERT_EQ(app.statusMessage, "");
    EXPECT_EQ(app.stilText, "");
    EXPECT_EQ(app.engine.Metadata().durationSeconds, 236.0);  // lengths go by fingerprint
}

TEST(AppCommands, MediaKeys) {
    Fixture f;
    App app;
    SetTab(app, {f.good, f.good2});
    app.PlayIndex(0);

    struct Step {
        int command;
        float volumeBefore, muteBefore;
        float volumeAfter, muteAfter;
    };
    const Step volumeSteps[] = {
        {APPCOMMAND_VOLUME_MUTE, 0.8f, -1.0f, 0.0f, 0.8f},  {APPCOMMAND_VOLUME_MUTE, 0.0f, 0.8f, 0.8f, -1.0f},
        {APPCOMMAND_VOLUME_UP, 1.48f, -1.0f, 1.5f, -1.0f},  {APPCOMMAND_VOLUME_DOWN, 0.03f, -1.0f, 0.0f, -1.0f},
        {APPCOMMAND_VOLUME_UP, 0.0f, 0.6f, 0.05f, -1.0f},  // a step clears a pending mute
        {APPCOMMAND_VOLUME_DOWN, 0.5f, 0.6f, 0.45f, -1.0f},
    };
    for (const Step& s : volumeSteps) {
        app.volume = s.volumeBefore;
        app.volumeBeforeMute = s.muteBefore;
        EXPECT_TRUE(HandleAppCommand(app, s.command));
        EXPECT_FLOAT_EQ(app.volume, s.volumeAfter) << s.command << " at " << s.volumeBefore;
        EXPECT_FLOAT_EQ(app.volumeBeforeMute, s.muteAfter) << s.command << " at " << s.volumeBefore;
    }

    const struct {
        int command;
        bool pausedBefore, pausedAfter;
    } transport[] = {
        {APPCOMMAND_MEDIA_PLAY_PAUSE, false, true}, {APPCOMMAND_MEDIA_PLAY_PAUSE, true, false},
        {APPCOMMAND_MEDIA_PLAY, true, false},       {APPCOMMAND_MEDIA_PAUSE, false, true},
        {APPCOMMAND_MEDIA_STOP, false, true},       {APPCOMMAND_MEDIA_PAUSE, true, true},
    };
    for (const auto& t : transport) {
        app.engine.paused = t.pausedBefore;
        EXPECT_TRUE(HandleAppCommand(app, t.command));
        EXPECT_EQ(app.engine.paused.load(), t.pausedAfter) << t.command;
    }

    EXPECT_TRUE(HandleAppCommand(app, APPCOMMAND_MEDIA_NEXTTRACK));
    EXPECT_EQ(app.CurrentPlaylist().current, 1);
    EXPECT_TRUE(HandleAppCommand(app, APPCOMMAND_MEDIA_PREVIOUSTRACK));
    EXPECT_EQ(app.CurrentPlaylist().current, 0);
    EXPECT_FALSE(HandleAppCommand(app, APPCOMMAND_BROWSER_BACKWARD));
    EXPECT_FALSE(HandleAppCommand(app, APPCOMMAND_MEDIA_RECORD));
}

// With no track loaded (after a restart the last entry is only marked
// current), each way of saying Play starts an entry instead of flipping a flag.
TEST(AppCommands, PlayWithNothingLoadedStartsTheCurrentOrFirstEntry) {
    Fixture f;
    const struct {
        const char* how;
        std::function<void(App&)> play;
    } ways[] = {
        {"PlayPause", [](App& app) { app.PlayPause(); }},
        {"Play", [](App& app) { app.Play(); }},
        {"play/pause key", [](App& app) { HandleAppCommand(app, APPCOMMAND_MEDIA_PLAY_PAUSE); }},
        {"play key", [](App& app) { HandleAppCommand(app, APPCOMMAND_MEDIA_PLAY); }},
    };
    const struct {
        int current;  // as restored
        int plays;
    } tabs[] = {{1, 1}, {-1, 0}, {5, 0}};
    for (const auto& way : ways) {
        for (const auto& tab : tabs) {
            SCOPED_TRACE(std::string(way.how) + " with current " + std::to_string(tab.current));
            App app;
            SetTab(app, {f.good, f.good2});
            app.CurrentPlaylist().current = tab.current;
            ASSERT_FALSE(app.IsPlaying());
            way.play(app);
            EXPECT_TRUE(app.engine.trackLoaded);
            EXPECT_TRUE(app.IsPlaying());
            EXPECT_EQ(app.CurrentPlaylist().current, tab.plays);
            EXPECT_EQ(app.playingPath, tab.plays == 1 ? f.good2 : f.good);
        }
        // An empty tab: nothing to play, and nothing claims to play.
        App app;
        way.play(app);
        EXPECT_FALSE(app.engine.trackLoaded) << way.how;
        EXPECT_FALSE(app.IsPlaying()) << way.how;
    }
}

// While no audio output can be started nothing claims to play: Play/Pause
// offers Play, and pressing it means play once the sound is back.
TEST(PlayOrchestration, WithoutAnAudioOutputNothingClaimsToPlay) {
    Fixture f;
    App app;
    SetTab(app, {f.good});
    app.PlayIndex(0);
    ASSERT_TRUE(app.IsPlaying());
    PlaybackEngineTestAccess::SetNoOutput(app.engine, true);
    EXPECT_FALSE(app.IsPlaying());
    app.PlayPause();
    EXPECT_FALSE(app.engine.paused) << "Play was offered: it must not pause";
    app.engine.Pause();
    app.PlayPause();
    EXPECT_FALSE(app.engine.paused);
    PlaybackEngineTestAccess::SetNoOutput(app.engine, false);
    EXPECT_TRUE(app.IsPlaying());
    app.PlayPause();
    EXPECT_TRUE(app.engine.paused);
}

// The end of the last entry with repeat off stops (paused at the start), so
// Play shows and plays again; with an entry to go on to, that one plays.
TEST(PlayOrchestration, TrackEndAtTheEndOfTheListStops) {
    Fixture f;
    App app;
    SetTab(app, {f.good, f.good2});
    app.PlayIndex(0);
    app.OnTrackEnd();
    EXPECT_EQ(app.CurrentPlaylist().current, 1);
    EXPECT_TRUE(app.IsPlaying());

    std::vector<float> block(2 * 4800);
    for (int i = 0; i < 10; ++i) app.engine.RenderCallback(block.data(), 4800);  // 1 s: past its end
    ASSERT_TRUE(app.engine.ConsumeEndedFlag());
    app.OnTrackEnd();
    EXPECT_FALSE(app.IsPlaying());
    EXPECT_EQ(app.engine.PositionSeconds(), 0.0);
    EXPECT_EQ(app.CurrentPlaylist().current, 1);

    app.PlayPause();
    EXPECT_TRUE(app.IsPlaying());
    app.engine.RenderCallback(block.data(), 4800);
    EXPECT_NE(block[0], 0.0f) << "the last entry sounds again from its start";
}

// The two calls that every way of saying Play ends in.
const struct PlayWay {
    const char* how;
    void (App::*play)();
} kPlayWays[] = {{"PlayPause", &App::PlayPause}, {"Play", &App::Play}};

// Plays the loaded track the way the output would until its end is reported,
// then takes the main loop's end-of-track step; false when no end comes
// within `seconds`.
bool PlayToTheEnd(App& app, double seconds) {
    std::vector<float> block(2 * 1024);
    for (int n = static_cast<int>(seconds * 48000 / 1024); n > 0; --n) {
        app.engine.RenderCallback(block.data(), 1024);
        if (app.engine.ConsumeEndedFlag()) {
            app.OnTrackEnd();
            return true;
        }
    }
    return false;
}

// Largest |sample| of the next `seconds` the engine plays.
float LoudestOfNext(App& app, double seconds) {
    std::vector<float> block(2 * 4800);
    float peak = 0.0f;
    for (int n = static_cast<int>(seconds * 10); n > 0; --n) {
        app.engine.RenderCallback(block.data(), 4800);
        for (float v : block) peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

// After the end of a two-entry list: seeks to `seekTo` as the seek bar's
// release or an arrow key does, says Play `way`, and checks that the second
// entry plays, with sound, from `from`.
void SeekThenPlayTheLastEntry(App& app, const PlayWay& way, double seekTo, double from) {
    app.engine.SeekSeconds(seekTo);
    (app.*way.play)();
    EXPECT_TRUE(app.IsPlaying());
    EXPECT_EQ(app.CurrentPlaylist().current, 1);
    EXPECT_DOUBLE_EQ(app.engine.PositionSeconds(), from) << "where it goes on from";
    EXPECT_GT(LoudestOfNext(app, 1.0), 0.01f) << "with sound";
    EXPECT_NEAR(app.engine.PositionSeconds(), from + 1.0, 0.01);
}

// The list ends on a track that cannot seek back to its start: a SID tune cut
// at its HVSC length, or game music that ends by itself. Either way of saying Play starts it again from its
// beginning, with sound; before that nothing shows Pause, and Next on the
// last entry (repeat off) still does nothing.
TEST(PlayOrchestration, PlayAfterTheEndOfTheListStartsTheEntryAgainForEveryFormat) {
    VORNELLE_REQUIRE_TESTDATA("sid/Q_Bert_version_2.sid");
    VORNELLE_REQUIRE_TESTDATA("vgm/test-noise.vgm");
    VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths_excerpt.md5");
    Fixture f;
    App app;
    app.LoadHvscFolder(HvscTree("hvsc end", "Q_Bert_version_2.sid", "GAMES/M-R"));
    Finish(app.hvscThread);
    const struct {
        std::string path;
        double length;  // as the metadata gives it
    } cases[] = {
        {TestDataPath("sid/Q_Bert_version_2.sid"), 9.0},  // 0:09 in Songlengths.md5
        {TestDataPath("vgm/test-noise.vgm"), 12.8},
    };
    for (const auto& c : cases) {
        SetTab(app, {f.good, c.path});
        app.PlayIndex(1);
        ASSERT_EQ(app.statusMessage, "");
        EXPECT_NEAR(app.engine.Metadata().durationSeconds, c.length, 0.05) << c.path;
        for (const PlayWay& way : kPlayWays) {
            SCOPED_TRACE(c.path + ", " + way.how);
            EXPECT_TRUE(PlayToTheEnd(app, 60.0)) << "the end is reported again";
            EXPECT_FALSE(app.IsPlaying());
            app.Next();
            EXPECT_FALSE(app.IsPlaying());
            // The seek is refused (these cannot choose a position): from the beginning.
            SeekThenPlayTheLastEntry(app, way, 1.0, 0.0);
        }
    }
}

// Once the list has ended, Play belongs to the selected tab: another tab's
// entry starts, not the ended track that is still loaded.
TEST(PlayOrchestration, PlayAfterTheEndOfTheListPlaysTheSelectedTabsEntry) {
    Fixture f;
    for (const PlayWay& way : kPlayWays) {
        SCOPED_TRACE(way.how);
        App app;
        SetTab(app, {f.good});
        app.playlists.push_back({"Second", Playlist()});
        app.playlists[1].playlist.items = {f.good2};
        app.PlayIndex(0);
        ASSERT_TRUE(PlayToTheEnd(app, 5.0));
        app.currentPlaylist = 1;
        (app.*way.play)();
        EXPECT_TRUE(app.IsPlaying());
        EXPECT_EQ(app.playingPath, f.good2);
        EXPECT_EQ(app.playlists[1].playlist.current, 0);
    }
}

// A seek that a seekable track takes after the end of the list is where the
// user wants to go on: either way of saying Play continues there instead of
// starting the entry afresh.
TEST(PlayOrchestration, PlayAfterTheEndOfTheListGoesOnFromASeekMadeSince) {
    Fixture f;
    const std::string longer = ToneWav(PathIn(f.dir, "longer.wav"), 3.0);
    for (const PlayWay& way : kPlayWays) {
        SCOPED_TRACE(way.how);
        App app;
        SetTab(app, {f.good, longer});
        app.PlayIndex(1);
        ASSERT_TRUE(PlayToTheEnd(app, 5.0));
        ASSERT_FALSE(app.IsPlaying());
        SeekThenPlayTheLastEntry(app, way, 1.5, 1.5);
    }
}

// The end of a track skips entries that fail, but wraps past the last entry
// only with repeat All or shuffle; otherwise the list ends as after a last
// entry that played, and the status line names the failed entry. The user's
// own Next keeps the wrap.
TEST(PlayOrchestration, TrackEndWrapsPastFailedLastEntriesOnlyWithRepeatOrShuffle) {
    Fixture f;
    const struct {
        const char* name;
        std::vector<std::string> items;
        int repeat;
        bool shuffle;
        void (App::*advance)();
        // Expected afterwards.
        bool playing;
        int current;
        std::string status;
    } cases[] = {
        {"a missing last entry", {f.good, f.missing}, RepeatMode::Off, false, &App::OnTrackEnd, false, 0,
         "tune.mod: " + kMissingText + f.missing},
        {"two missing at the end", {f.good, f.missing, f.missing2}, RepeatMode::Off, false, &App::OnTrackEnd, false, 0,
         "gone.xm: " + kMissingText + f.missing2},
        {"a broken entry before one that plays", {f.good, f.corrupt, f.good2}, RepeatMode::Off, false,
         &App::OnTrackEnd, true, 2, ""},
        {"repeat All wraps", {f.good, f.missing}, RepeatMode::All, false, &App::OnTrackEnd, true, 0, ""},
        {"shuffle wraps", {f.good, f.missing}, RepeatMode::Off, true, &App::OnTrackEnd, true, 0, ""},
        {"Next wraps", {f.good, f.missing}, RepeatMode::Off, false, &App::Next, true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app;
        SetTab(app, c.items);
        app.CurrentPlaylist().repeat = c.repeat;
        app.CurrentPlaylist().shuffle = c.shuffle;
        app.PlayIndex(0);
        LoudestOfNext(app, 0.2);  // under way, so that a stop shows in the position
        (app.*c.advance)();
        EXPECT_EQ(app.IsPlaying(), c.playing);
        EXPECT_EQ(app.CurrentPlaylist().current, c.current);
        EXPECT_EQ(app.statusMessage, c.status);
        if (!c.playing) {
            EXPECT_EQ(app.engine.PositionSeconds(), 0.0) << "stopped at the start";
        }
    }
}

TEST(DroppedPaths, GoToTheSelectedTabAndPlayNothing) {
    namespace fs = std::filesystem;
    const std::string dir = FreshDir("drop");
    const std::string folder = PathIn(dir, "Kat\xC3\xA1log");
    fs::create_directories(fs::u8path(PathIn(folder, "sub")));
    ToneWav(PathIn(folder, "b.wav"), 0.1);
    ToneWav(PathIn(PathIn(folder, "sub"), "a.wav"), 0.1);
    WriteText(PathIn(folder, "notes.txt"), "not music");
    const std::string single = ToneWav(PathIn(dir, "\xC5\x81\xC3\xB3\x64\xC5\xBA.wav"), 0.1);
    WriteText(PathIn(dir, "readme.txt"), "not music");

    App app;
    app.playlists.push_back({"Second", Playlist()});
    app.currentPlaylist = 1;
    AddDroppedPaths(app, {Utf8ToWide(single), Utf8ToWide(folder), Utf8ToWide(PathIn(dir, "readme.txt")),
                          Utf8ToWide(PathIn(dir, "absent.mod"))});
    // The files are in at once; the folder's walk runs on, and a pass of the
    // loop adds what it found, sorting the whole tab by path.
    EXPECT_EQ(app.playlists[1].playlist.items, (std::vector<std::string>{single, PathIn(dir, "absent.mod")}));
    app.currentPlaylist = 0;
    ASSERT_TRUE(WaitFor([&] { return !app.addFolderRunning; }));
    app.FinishAddFolders();
    const std::vector<std::string> expected = {PathIn(folder, "b.wav"), PathIn(PathIn(folder, "sub"), "a.wav"),
                                               PathIn(dir, "absent.mod"), single};
    EXPECT_EQ(app.playlists[1].playlist.items, expected);
    EXPECT_TRUE(app.playlists[0].playlist.items.empty());
    EXPECT_FALSE(app.engine.trackLoaded);
}

}  // namespace
