// The transport panel drawn headless over a real App and engine, with real
// music files. Nothing plays: the test renders blocks itself where it needs
// the position to move.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "App.h"
#include "AppFixtures.h"
#include "TestData.h"
#include "TransportPanel.h"
#include "UiHarness.h"
#include "theme.h"

namespace {

using ui_test::Item;
using ui_test::UiHarness;

// A point near the bottom-right corner of the 1000 by 260 display where the mouse rests between
// actions, so no button stays hovered and no tooltip stays open into the next check.
constexpr ImVec2 kNowhere(995, 255);

// A 4-channel module of one empty pattern with the given 20-byte title.
std::string TitledModule(const std::string& title) {
    // The buffer holds the 1084-byte module header, one 1024-byte pattern (64 rows of 4 channels
    // at 4 bytes a cell, all zero, so empty) and 32 bytes of sample data for the 16-word sample.
    std::vector<char> mod(1084 + 1024 + 32, 0);
    // Titles longer than 20 bytes are cut; shorter ones stay zero-padded by the buffer's initial
    // zeros.
    for (size_t i = 0; i < title.size() && i < 20; ++i) mod[i] = title[i];
    char* sample = &mod[20];  // first sample: 16 words, full volume, no loop
    sample[23] = 16;
    sample[25] = 64;
    sample[29] = 1;
    mod[950] = 1;  // one order
    mod[951] = 127;
    const char tag[] = "M.K.";
    for (int i = 0; i < 4; ++i) mod[1080 + i] = tag[i];
    // Every call writes the same scratch path, so a later call replaces the earlier module.
    const std::string path = ScratchDir() + "/titled.mod";
    WriteFileBytes(path, mod);
    return path;
}

struct TransportFixture {
    // The harness draws headless into a 1000 by 260 display; the panel's layout checks depend on
    // that width.
    UiHarness h{ImVec2(1000, 260)};
    App app;

    TransportFixture() {
        theme::Apply();
        // Each frame advances time by 50 ms, so Frame(8) in Tooltip keeps the mouse still for 0.4
        // s.
        h.deltaTime = 0.05f;
        h.draw = [this] { DrawTransportPanel(app, 1.0f); };
        h.MoveMouse(kNowhere);
        // The first frame is drawn with nothing loaded, which TrackLines reads before any Load.
        h.Frame();
    }
    bool Load(const std::string& path) {
        const bool ok = app.engine.LoadAndPlay(path);
        // One frame after loading, so the harness text already shows the new track's lines.
        h.Frame();
        return ok;
    }
    // Plays `seconds` of the track the way the output would.
    void Play(double seconds) {
        // Two floats per frame, interleaved stereo.
        std::vector<float> block(2 * 1024);
        // The block count is truncated: 1.0 s gives 48000/1024 = 46.875, so 46 blocks, 47104
        // frames, about 0.98 s.
        for (int n = static_cast<int>(seconds * 48000 / 1024); n > 0; --n)
            app.engine.RenderCallback(block.data(), 1024);
    }
    // Sum of |sample| over `frames` frames from the start of the track.
    double LevelFromStart(size_t frames) {
        // Rewinding first makes each call render the same opening frames, so two levels differ
        // only by the volume applied.
        app.engine.SeekSeconds(0.0);
        std::vector<float> block(2 * frames);
        app.engine.RenderCallback(block.data(), frames);
        double sum = 0;
        // The sum scales linearly with volume, which VolumeSliderMapsZeroTo150 relies on.
        for (float v : block) sum += std::fabs(v);
        return sum;
    }
    const Item* Button(const char* id) const {
        // Transport buttons are found by id inside the window that holds the seek slider; with no
        // seek slider drawn this returns null.
        const Item* seek = h.Find("##seek");
        return seek ? h.FindId(h.IdIn(seek->window.c_str(), {id, "##btn"})) : nullptr;
    }
    const Item* Panel() const {
        for (const Item& item : h.Items())
            if (item.label.rfind("##harness/BottomPanel_", 0) == 0) return &item;
        return nullptr;
    }
    // The play triangle sits right of the button's centre; the pause bars are centred.
    bool ShowsPlayIcon() const {
        const Item* b = Button("playpause");
        if (!b) return false;
        // The glyph's extent is the bounding box of its drawing colour inside the button; an empty
        // box means no glyph and reads as not play.
        const ImRect glyph = h.BoundsOfColour(b->rect, IM_COL32(140, 140, 152, 255));
        const float c = b->Center().x;
        // Example with centre 100: a triangle spanning 96 to 108 gives 8 > 4 + 2, so play; pause
        // bars spanning 94 to 106 give 6 > 6 + 2, false.
        return glyph.Min.x < glyph.Max.x && glyph.Max.x - c > c - glyph.Min.x + 2.0f;
    }
    void Press(const char* id) {
        const Item* b = Button(id);
        // ASSERT in a void helper returns only from Press; the calling test keeps running.
        ASSERT_NE(b, nullptr) << id << "\n" << h.LabelMap();
        h.ClickAt(b->Center());
        // Moving away and drawing one more frame lets the click take effect and clears the hover
        // before the test looks.
        h.MoveMouse(kNowhere);
        h.Frame();
    }
    std::string Tooltip(const char* id) {
        // Button(id) is dereferenced unchecked, so the id must exist in the current frame.
        h.MoveMouse(Button(id)->Center());
        h.Frame(8);
        // h.Text() is the whole frame's text, so callers search it for the tooltip rather than
        // compare it.
        std::string text = h.Text();
        h.MoveMouse(kNowhere);
        h.Frame();
        return text;
    }
    // Presses on the slider at `from` (fractions of its width), moves to `to` and
    // stops there still held.
    void HoldSlider(const char* label, float from, float to) {
        const Item* s = h.Find(label);
        ASSERT_NE(s, nullptr) << label;
        const ImRect r = s->rect;
        // Fractions map into the slider inset by 2 px on each side; values outside 0..1 land past
        // its ends, which the volume test uses to overshoot.
        auto at = [&](float f) { return ImVec2(r.Min.x + 2 + f * (r.GetWidth() - 4), r.GetCenter().y); };
        h.MoveMouse(at(from));
        // The hover frame comes before the press, so the press lands on an item ImGui already sees
        // under the mouse.
        h.Frame();
        h.MouseButton(0, true);
        h.Frame();
        for (int i = 1; i <= 4; ++i) {
            // Four steps: from 0 to 0.5 the mouse visits 0.125, 0.25, 0.375 and 0.5, one frame
            // each.
            h.MoveMouse(at(from + (to - from) * i / 4));
            h.Frame();
        }
    }
    void Release() {
        // The release frame and the move-away frame are separate, so the release happens over the
        // slider where the hold left it.
        h.MouseButton(0, false);
        h.Frame();
        h.MoveMouse(kNowhere);
        h.Frame();
    }
};

TEST(TransportPanel, TrackLines) {
    TransportFixture f;
    // This text comes from the fixture's first frame, drawn before anything is loaded.
    EXPECT_TRUE(f.h.HasText("No track loaded - add files and double-click on the playlist.")) << f.h.Text();

    const struct {
        std::string path;                // under the test data; empty: the made module
        std::vector<std::string> lines;  // the panel's first lines, exactly
    } cases[] = {
        // A module: format with its channel count on the title's line.
        {"xm/dali.xm", {"dali4 FastTracker 2 v1.04 4CH"}},
        {"mod/misimprm.mod", {"Mission: Impromptu ProTracker MOD (8CHN) 8CH"}},
        // No channel count outside modules; no title: the format line alone.
        {"wav/lena.wav", {"lena WAV (PCM, 16-bit/44100Hz, 706 kbps)"}},
        {"s3m/ritam.s3m", {"Scream Tracker 3 16CH"}},
        // An author moves the format to its own line; subsongs follow it.
        {"sid/Commando.sid",
         {"Commando -  Rob Hubbard", "PlaySID one-file format (PSID) (PAL)   |  Subsong 1/11 [ < ] [ > ]"}},
        // Latin-1 header texts, drawn whole.
        {"sid/Simple_2SID.sid",
         {"Simple -  Lasse \xC3\x96\xC3\xB6rni (Cadaver)", "PlaySID one-file format (PSID) (PAL)"}},
        {"sid/3SID_Tracker_Demo_1_3SID.sid",
         {"3SID Tracker Demo 1 -  Mih\xC3\xA1ly Horv\xC3\xA1th (Hermit)", "PlaySID one-file format (PSID) (PAL)"}},
        // A title is text, never a format.
        {"", {"%s%s%n%s ProTracker MOD (M.K.) 4CH"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.path);
        // Files absent from the test data are skipped; the made module always runs.
        if (!k.path.empty() && !TestDataPresent(k.path)) continue;
        // A title made of printf conversions shows it is drawn as text: passed as a format string
        // it would read missing arguments.
        ASSERT_TRUE(f.Load(k.path.empty() ? TitledModule("%s%s%n%s") : TestDataPath(k.path)));
        const std::vector<std::string> lines = f.h.TextLines();
        // At least one line more than expected, because the seek row must follow them.
        ASSERT_GE(lines.size(), k.lines.size() + 1);
        for (size_t i = 0; i < k.lines.size(); ++i) EXPECT_EQ(lines[i], k.lines[i]) << f.h.Text();
        // The line right after the expected ones must start with the seek row's time, 0:00 since
        // nothing has been rendered.
        EXPECT_EQ(lines[k.lines.size()].rfind("0:00 {", 0), 0u) << "the seek row follows\n" << f.h.Text();
    }
}

TEST(TransportPanel, SubsongButtonsWrapAround) {
    VORNELLE_REQUIRE_TESTDATA("mod/CV_BOSS.MOD");
    TransportFixture f;
    ASSERT_TRUE(f.Load(TestDataPath("mod/CV_BOSS.MOD")));
    const struct {
        const char* button;
        int subsong;
        const char* line;
    } steps[] = {
        {"<##sub", 2, "|  Subsong 3/3"},
        {">##sub", 0, "|  Subsong 1/3"},
        {">##sub", 1, "|  Subsong 2/3"},
        {"<##sub", 0, "|  Subsong 1/3"},
    };
    EXPECT_TRUE(f.h.HasText("|  Subsong 1/3")) << f.h.Text();
    for (const auto& step : steps) {
        ASSERT_TRUE(f.h.Click(step.button));
        f.h.Frame();
        EXPECT_EQ(f.app.engine.Metadata().currentSubsong, step.subsong) << step.button;
        EXPECT_TRUE(f.h.HasText(step.line)) << f.h.Text();
    }
}

TEST(TransportPanel, SeeksOnlyOnRelease) {
    VORNELLE_REQUIRE_TESTDATA("mod/tecnoballz.mod");
    TransportFixture f;
    ASSERT_TRUE(f.Load(TestDataPath("mod/tecnoballz.mod")));
    const double length = f.app.engine.Metadata().durationSeconds;
    // A track over 180 s makes the 3-second tolerance on half its length meaningful.
    ASSERT_GT(length, 180.0);
    f.HoldSlider("##seek", 0.0f, 0.5f);
    EXPECT_TRUE(f.app.seekDragging);
    EXPECT_NEAR(f.app.seekDragValue, length / 2, 3.0);
    // Nothing is rendered, so a position other than 0.0 could only come from a seek.
    EXPECT_EQ(f.app.engine.PositionSeconds(), 0.0) << "no seek while held";
    EXPECT_TRUE(f.h.HasText("0:00 {")) << "the left label is the live position\n" << f.h.Text();
    f.Release();
    EXPECT_FALSE(f.app.seekDragging);
    // On release the engine jumps to the value held during the drag.
    EXPECT_NEAR(f.app.engine.PositionSeconds(), f.app.seekDragValue, 0.05);
    EXPECT_NEAR(f.app.engine.PositionSeconds(), length / 2, 3.0);
}

// Another track starting under the held bar (the end of a track, a key, a
// media key) ends the drag: neither the release nor a further move seeks it.
TEST(TransportPanel, TrackChangeWhileHeldEndsTheDragWithoutSeeking) {
    VORNELLE_REQUIRE_TESTDATA("mod/tecnoballz.mod");
    TransportFixture f;
    // Two entries of the same file, so PlayIndex(1) starts a new track without changing the length
    // under the bar.
    f.app.CurrentPlaylist().items = {TestDataPath("mod/tecnoballz.mod"), TestDataPath("mod/tecnoballz.mod")};
    // The first pass releases right after the change; the second first moves the mouse to 80% of
    // the bar for two frames, which must not restart the drag.
    for (const bool moveAfterChange : {false, true}) {
        SCOPED_TRACE(moveAfterChange);
        // Each pass restarts from entry 0, so the second pass begins like the first.
        f.app.PlayIndex(0);
        f.h.Frame();
        f.HoldSlider("##seek", 0.0f, 0.5f);
        ASSERT_TRUE(f.app.seekDragging);
        f.app.PlayIndex(1);  // the same file again is another track too
        f.h.Frame();
        EXPECT_FALSE(f.app.seekDragging);
        if (moveAfterChange) {
            const Item* seek = f.h.Find("##seek");
            ASSERT_NE(seek, nullptr);
            f.h.MoveMouse(ImVec2(seek->rect.Min.x + seek->rect.GetWidth() * 0.8f, seek->Center().y));
            f.h.Frame(2);
            EXPECT_FALSE(f.app.seekDragging);
        }
        f.Release();
        EXPECT_FALSE(f.app.seekDragging);
        EXPECT_EQ(f.app.engine.PositionSeconds(), 0.0) << "the new track is not seeked";
    }
    // A drag that starts on the new track seeks it as usual.
    f.HoldSlider("##seek", 0.0f, 0.5f);
    f.Release();
    // The drag goes to half the bar, which on this file is past 60 s.
    EXPECT_GT(f.app.engine.PositionSeconds(), 60.0);
}

// A subsong change under the held bar ends the drag the same way: the
// release does not seek the new subsong.
TEST(TransportPanel, SubsongChangeWhileHeldEndsTheDragWithoutSeeking) {
    VORNELLE_REQUIRE_TESTDATA("mod/CV_BOSS.MOD");
    TransportFixture f;
    ASSERT_TRUE(f.Load(TestDataPath("mod/CV_BOSS.MOD")));
    f.HoldSlider("##seek", 0.0f, 0.5f);
    ASSERT_TRUE(f.app.seekDragging);
    // SelectSubsong is called directly, as a key or media key would, while the bar is still held.
    ASSERT_TRUE(f.app.SelectSubsong(1));
    f.h.Frame();
    EXPECT_FALSE(f.app.seekDragging);
    f.Release();
    EXPECT_EQ(f.app.engine.Metadata().currentSubsong, 1);
    EXPECT_EQ(f.app.engine.PositionSeconds(), 0.0) << "the new subsong is not seeked";
}

TEST(TransportPanel, UnknownLengthShowsDashesAndDoesNotSeek) {
    VORNELLE_REQUIRE_TESTDATA("sap/timett.sap");
    TransportFixture f;
    ASSERT_TRUE(f.Load(TestDataPath("sap/timett.sap")));
    // A duration of 0.0 is how the engine reports an unknown length.
    ASSERT_EQ(f.app.engine.Metadata().durationSeconds, 0.0);
    EXPECT_TRUE(f.h.HasText("0:00 { --:-- }")) << f.h.Text();
    // The position is moved off zero first, so a seek to any point of the bar would be noticed.
    f.Play(1.0);
    const double before = f.app.engine.PositionSeconds();
    f.HoldSlider("##seek", 0.0f, 0.6f);
    EXPECT_TRUE(f.app.seekDragging);
    f.Release();
    EXPECT_FALSE(f.app.seekDragging);
    EXPECT_EQ(f.app.engine.PositionSeconds(), before);
    // The file itself can be seeked: only the panel holds back.
    f.app.engine.SeekSeconds(0.6);
    EXPECT_NE(f.app.engine.PositionSeconds(), before);
}

TEST(TransportPanel, ButtonTooltips) {
    TransportFixture f;
    const struct {
        const char* id;
        const char* tooltip;
    } buttons[] = {
        {"shuffle", "Shuffle"}, {"prev", "Previous track  (Ctrl+Left)"}, {"playpause", "Play / Pause  (Space)"},
        {"stop", "Stop"},       {"next", "Next track  (Ctrl+Right)"},
    };
    // Tooltips are matched as substrings because the frame's text includes the rest of the panel.
    for (const auto& b : buttons) EXPECT_NE(f.Tooltip(b.id).find(b.tooltip), std::string::npos) << b.id;
}

TEST(TransportPanel, RepeatCyclesThroughItsThreeTexts) {
    TransportFixture f;
    const struct {
        int mode;
        const char* tooltip;
    } cycle[] = {
        {RepeatMode::Off, "Repeat: off"},
        {RepeatMode::All, "Repeat: playlist"},
        {RepeatMode::One, "Repeat: track"},
        {RepeatMode::Off, "Repeat: off"},
    };
    // Each step checks the mode, then the tooltip, then presses; the last entry proves One wraps
    // back to Off.
    for (const auto& c : cycle) {
        SCOPED_TRACE(c.tooltip);
        EXPECT_EQ(f.app.CurrentPlaylist().repeat, c.mode);
        EXPECT_NE(f.Tooltip("repeat").find(c.tooltip), std::string::npos) << f.h.Text();
        f.Press("repeat");
    }
}

TEST(TransportPanel, ShufflePlayPauseAndStop) {
    VORNELLE_REQUIRE_TESTDATA("mod/tecnoballz.mod");
    TransportFixture f;
    ASSERT_TRUE(f.Load(TestDataPath("mod/tecnoballz.mod")));
    f.Press("shuffle");
    EXPECT_TRUE(f.app.CurrentPlaylist().shuffle);
    f.Press("shuffle");
    EXPECT_FALSE(f.app.CurrentPlaylist().shuffle);

    ASSERT_FALSE(f.app.engine.paused);
    f.Press("playpause");
    EXPECT_TRUE(f.app.engine.paused);
    f.Press("playpause");
    EXPECT_FALSE(f.app.engine.paused);

    // Play(2.0) renders 93 blocks, about 1.98 s, comfortably past the 1.5 s check.
    f.Play(2.0);
    ASSERT_GT(f.app.engine.PositionSeconds(), 1.5);
    f.Press("stop");
    EXPECT_TRUE(f.app.engine.paused);
    // Stop pauses and rewinds, unlike the play/pause button.
    EXPECT_EQ(f.app.engine.PositionSeconds(), 0.0);
    EXPECT_TRUE(f.h.HasText("0:00 {")) << f.h.Text();
}

TEST(TransportPanel, PlayButtonPlaysWithNothingLoadedAndShowsPlayWheneverNothingPlays) {
    const std::string dir = FreshDir("transport_play");
    TransportFixture f;
    // Two 0.2 s tones; nothing is loaded yet, only listed.
    f.app.CurrentPlaylist().items = {ToneWav(PathIn(dir, "a.wav"), 0.2), ToneWav(PathIn(dir, "b.wav"), 0.2)};
    f.h.Frame();
    EXPECT_TRUE(f.ShowsPlayIcon()) << "nothing loaded";
    // With nothing loaded the button starts the list's first entry.
    f.Press("playpause");
    EXPECT_TRUE(f.app.IsPlaying());
    EXPECT_EQ(f.app.CurrentPlaylist().current, 0);
    EXPECT_FALSE(f.ShowsPlayIcon());
    f.Press("playpause");
    EXPECT_TRUE(f.ShowsPlayIcon()) << "paused";
    f.Press("playpause");
    EXPECT_FALSE(f.ShowsPlayIcon());

    // The list runs out: the loop's end-of-track step leaves nothing playing.
    f.app.OnTrackEnd();
    ASSERT_EQ(f.app.CurrentPlaylist().current, 1);
    // One second of blocks runs well past the 0.2 s tone, so the engine raises its ended flag.
    f.Play(1.0);
    ASSERT_TRUE(f.app.engine.ConsumeEndedFlag());
    // The second end-of-track step is at the last entry with repeat off, so nothing plays.
    f.app.OnTrackEnd();
    f.h.Frame();
    EXPECT_TRUE(f.ShowsPlayIcon()) << "the end of the list";
}

TEST(TransportPanel, VolumeSliderMapsZeroTo150) {
    VORNELLE_REQUIRE_TESTDATA("wav/lena.wav");
    TransportFixture f;
    ASSERT_TRUE(f.Load(TestDataPath("wav/lena.wav")));
    // The level at volume 1.0; every case's level is compared with it scaled by the new volume.
    const double full = f.LevelFromStart(4800);
    ASSERT_GT(full, 0.0);

    const struct {
        const char* typed;  // Ctrl+click entry; null: drag to `to`
        float to;
        float volume;
        const char* text;
    } cases[] = {
        {nullptr, 1.0f, 1.5f, "Vol. 150%"}, {nullptr, 0.0f, 0.0f, "Vol. 0%"}, {"75", 0, 0.75f, "Vol. 75%"},
        {"400", 0, 1.5f, "Vol. 150%"},      {"-20", 0, 0.0f, "Vol. 0%"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        // Each case starts from 100%, and a frame is drawn so the slider shows it before it is
        // touched.
        f.app.volume = 1.0f;
        f.h.Frame();
        const Item* vol = f.h.Find("##vol");
        ASSERT_NE(vol, nullptr);
        if (k.typed) {
            // Ctrl+click opens the slider's text entry; Ctrl+A selects the current value so the
            // typed text replaces it.
            f.h.ClickAt(vol->Center(), 0, {ImGuiMod_Ctrl});
            f.h.PressKey(ImGuiKey_A, {ImGuiMod_Ctrl});
            f.h.TypeText(k.typed);
            f.h.PressKey(ImGuiKey_Enter);
        } else {
            // Starting from the middle, cases aiming at 0 drag to -0.2 and cases aiming at full
            // drag to 1.2.
            f.HoldSlider("##vol", 0.5f, k.to < 0.5f ? -0.2f : 1.2f);  // past the end
            f.Release();
        }
        f.h.Frame();
        EXPECT_FLOAT_EQ(f.app.volume, k.volume);
        EXPECT_TRUE(f.h.HasText(k.text)) << f.h.Text();
        EXPECT_NEAR(f.LevelFromStart(4800), full * k.volume, full * 0.01) << "the engine plays at that volume";
    }
    // -1 means no volume was saved for unmuting: setting the slider never goes through mute.
    EXPECT_EQ(f.app.volumeBeforeMute, -1.0f);
}

TEST(TransportPanel, VolumeSliderSitsAtTheRightEdgeWhenThereIsRoom) {
    for (float width : {1000.0f, 420.0f}) {
        SCOPED_TRACE(width);
        // A fresh fixture for each width, so one width's layout cannot carry into the other.
        TransportFixture f;
        f.h.SetDisplaySize(ImVec2(width, 260));
        // Two frames after the resize so the panel is laid out at the new width.
        f.h.Frame(2);
        const Item* vol = f.h.Find("##vol");
        const Item* repeat = f.Button("repeat");
        ASSERT_TRUE(vol && repeat);
        EXPECT_FLOAT_EQ(vol->rect.GetWidth(), 150.0f);
        const Item* panel = f.Panel();
        ASSERT_NE(panel, nullptr);
        if (width > 600) {
            // At 1000 px there is room, so the slider's right edge sits 24 px inside the panel.
            EXPECT_FLOAT_EQ(vol->rect.Max.x, panel->rect.Max.x - 24.0f);
        } else {
            // At 420 px it simply follows the repeat button at the style's item spacing.
            EXPECT_NEAR(vol->rect.Min.x, repeat->rect.Max.x + ImGui::GetStyle().ItemSpacing.x, 0.5f)
                << "follows the repeat button";
        }
    }
}

}  // namespace
