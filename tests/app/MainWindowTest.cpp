// The whole interface drawn headless through DrawUI over a real App: the
// shortcut keys, the header buttons, the compact view and its window sizes,
// the About and Shortcuts popups and the order of the sections.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "App.h"
#include "FakeDecoder.h"
#include "MainWindow.h"
#include "UiHarness.h"
#include "AppFixtures.h"
#include "theme.h"

// Routes a decoder into the engine through InstallDecoder, so a test can swap in a fake source
// without opening a file.
struct PlaybackEngineTestAccess {
    static void Install(PlaybackEngine& e, std::unique_ptr<IDecoder> d) { e.InstallDecoder(std::move(d)); }
};

namespace {

using ui_test::Item;
using ui_test::UiHarness;

// A point inside the 1000x800 display, away from the header buttons. The pointer is parked here
// after each click so it no longer hovers the widget it just pressed.
constexpr ImVec2 kNowhere(995, 795);

// A FakeDecoder that reports a chosen title. Every other metadata field is whatever
// FakeDecoder::Metadata returns.
struct TitledFake : FakeDecoder {
    std::string title;
    TrackMetadata Metadata() const override {
        TrackMetadata m = FakeDecoder::Metadata();
        m.title = title;
        return m;
    }
};

// Each test or case builds its own fixture, so key, popup and focus state never carry over from
// one case to the next.
struct WindowFixture {
    UiHarness h{ImVec2(1000, 800)};
    App app;
    // Points at the decoder the engine owns after InstallTrack, without owning it. It stays null
    // until InstallTrack is called, and the tests read its pos to learn where the engine has
    // sought.
    FakeDecoder* fake = nullptr;

    // Applies the theme and draws two frames with the pointer parked, so the main window and its
    // items already exist when a test looks them up.
    WindowFixture() {
        theme::Apply();
        h.rawFrames = true;
        h.deltaTime = 0.05f;
        // As the host configures the library.
        h.Io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        // The lambda captures this, so a fixture must stay where it was built. Copying or moving
        // it would leave the harness drawing an old App.
        h.draw = [this] { DrawUI(app, nullptr); };
        h.MoveMouse(kNowhere);
        // The first frame lays the window out; the second records its items at their settled
        // places.
        h.Frame(2);
    }

    // A track whose samples are all 0.5, sought to `seconds`.
    void InstallTrack(double seconds = 0.0, const std::string& title = "fake") {
        // Every sample is 0.5, so any rendered sample divided by 0.5 gives the gain the engine
        // applied.
        auto d = std::make_unique<TitledFake>();
        d->title = title;
        d->sample = [](uint64_t, int) { return 0.5f; };
        // The raw pointer is taken before the move hands ownership to the engine. The object
        // itself does not move, so the pointer stays valid while this decoder is installed.
        fake = d.get();
        PlaybackEngineTestAccess::Install(app.engine, std::move(d));
        // Positions are read back later as fake->pos / 48000, which counts frames at 48 kHz.
        // Seeking to 12 s therefore puts pos at 576000.
        app.engine.SeekSeconds(seconds);
    }
    // The gain the engine applies now, read from its output.
    float EngineGain() {
        // Room for 16 two-channel frames. At volume 0.8, out[0] is 0.5 × 0.8 = 0.4, and 0.4 / 0.5
        // gives back 0.8.
        float out[2 * 16];
        app.engine.RenderCallback(out, 16);
        // Renders from the engine's current state, so a paused engine has to be resumed before
        // this is called.
        return out[0] / 0.5f;
    }
    // Finds the "##btn" item inside the button's own ID scope in the "Vornelle" window. It returns
    // null when that button was not drawn in the last frame, for example the header buttons in
    // compact mode, and the tests rely on that null.
    const Item* Button(const char* id) const { return h.FindId(h.IdIn("Vornelle", {id, "##btn"})); }
    bool PopupOpen(const char* id) const {
        // IsPopupOpen works on whatever context is current, so the harness's context is made
        // current first.
        ImGui::SetCurrentContext(h.Context());
        return ImGui::IsPopupOpen(h.IdIn("Vornelle", {id}), ImGuiPopupFlags_None);
    }
    // Returns false when the button was not drawn, so callers can ASSERT on it. One frame after
    // the click lets the popup or view switch appear in the recorded items, and the parked pointer
    // keeps a tooltip out of that frame.
    bool ClickButton(const char* id) {
        const Item* b = Button(id);
        if (!b) return false;
        h.ClickAt(b->Center());
        h.MoveMouse(kNowhere);
        h.Frame();
        return true;
    }
};

TEST(MainWindowKeys, EachKeyDoesItsOneThing) {
    // One row per shortcut case: what is pressed, the App and engine state before, and what must
    // hold after a fresh fixture has processed the key.
    struct Case {
        const char* name;
        ImGuiKey key, second;  // second: pressed in the same frame, or None
        ImGuiKey mod;          // held around the key, or None
        bool playlistFocused;
        // A beforeMute of -1 means no mute is pending; any other value is the volume M restores.
        float volume, beforeMute;
        double position;
        // Expected afterwards.
        bool paused;
        float volumeAfter, beforeMuteAfter;
        double positionAfter;
    };
    // Volume moves in steps of 0.05 within 0 to 1.5, and seeks move 5 s, stopping at 0 (3 s minus
    // 5 gives 0). In "up and down in one frame", Up at 1.5 stays at the cap and Down then gives
    // 1.45, so Up is handled before Down; the volume change also drops the pending mute to -1. "up
    // while muted" goes from 0 to 0.05 rather than back to 0.8.
    const Case cases[] = {
        {"space pauses", ImGuiKey_Space, ImGuiKey_None, ImGuiKey_None, false, 0.8f, -1, 12, true, 0.8f, -1, 12},
        {"left seeks back", ImGuiKey_LeftArrow, ImGuiKey_None, ImGuiKey_None, false, 0.8f, -1, 12, false, 0.8f, -1, 7},
        {"left stops at 0", ImGuiKey_LeftArrow, ImGuiKey_None, ImGuiKey_None, false, 0.8f, -1, 3, false, 0.8f, -1, 0},
        {"right seeks on", ImGuiKey_RightArrow, ImGuiKey_None, ImGuiKey_None, false, 0.8f, -1, 12, false, 0.8f, -1, 17},
        {"up", ImGuiKey_UpArrow, ImGuiKey_None, ImGuiKey_None, false, 0.8f, -1, 12, false, 0.85f, -1, 12},
        {"up clamps", ImGuiKey_UpArrow, ImGuiKey_None, ImGuiKey_None, false, 1.48f, -1, 12, false, 1.5f, -1, 12},
        {"down", ImGuiKey_DownArrow, ImGuiKey_None, ImGuiKey_None, false, 0.8f, -1, 12, false, 0.75f, -1, 12},
        {"down clamps", ImGuiKey_DownArrow, ImGuiKey_None, ImGuiKey_None, false, 0.02f, -1, 12, false, 0.0f, -1, 12},
        {"up and down in one frame", ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_None, false, 1.5f, 0.7f, 12, false,
         1.45f, -1, 12},
        {"up with the playlist focused", ImGuiKey_UpArrow, ImGuiKey_None, ImGuiKey_None, true, 0.8f, -1, 12, false,
         0.8f, -1, 12},
        {"m mutes", ImGuiKey_M, ImGuiKey_None, ImGuiKey_None, false, 0.8f, -1, 12, false, 0.0f, 0.8f, 12},
        {"m unmutes", ImGuiKey_M, ImGuiKey_None, ImGuiKey_None, false, 0.0f, 0.8f, 12, false, 0.8f, -1, 12},
        {"up while muted", ImGuiKey_UpArrow, ImGuiKey_None, ImGuiKey_None, false, 0.0f, 0.8f, 12, false, 0.05f, -1, 12},
        // Alt with a key is the window menu's (Alt+Space opens it).
        {"alt space", ImGuiKey_Space, ImGuiKey_None, ImGuiMod_Alt, false, 0.8f, -1, 12, false, 0.8f, -1, 12},
        {"alt left", ImGuiKey_LeftArrow, ImGuiKey_None, ImGuiMod_Alt, false, 0.8f, -1, 12, false, 0.8f, -1, 12},
        {"alt right", ImGuiKey_RightArrow, ImGuiKey_None, ImGuiMod_Alt, false, 0.8f, -1, 12, false, 0.8f, -1, 12},
        {"alt up", ImGuiKey_UpArrow, ImGuiKey_None, ImGuiMod_Alt, false, 0.8f, -1, 12, false, 0.8f, -1, 12},
        {"alt down", ImGuiKey_DownArrow, ImGuiKey_None, ImGuiMod_Alt, false, 0.8f, -1, 12, false, 0.8f, -1, 12},
        {"alt m", ImGuiKey_M, ImGuiKey_None, ImGuiMod_Alt, false, 0.8f, -1, 12, false, 0.8f, -1, 12},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh fixture per case, so a key still held or a mute left from one case cannot affect
        // the next.
        WindowFixture f;
        f.InstallTrack(k.position);
        f.app.volume = k.volume;
        f.app.volumeBeforeMute = k.beforeMute;
        // The engine gets the starting volume as well, so the gain check at the end shows whether
        // the key passed its new value on to the engine.
        f.app.engine.SetVolume(k.volume);
        f.app.playlistFocused = k.playlistFocused;
        // The panel stores its focus each frame; hold it for the key's frame.
        f.h.draw = [&f, &k] {
            f.app.playlistFocused = k.playlistFocused;
            HandleShortcutKeys(f.app);
        };
        // The modifier goes down before the key, so it is already held in the frame where the key
        // is pressed.
        if (k.mod != ImGuiKey_None) f.h.Key(k.mod, true);
        f.h.Key(k.key, true);
        if (k.second != ImGuiKey_None) f.h.Key(k.second, true);
        // Held for several frames: a key acts once per press.
        f.h.Frame(12);
        f.h.Key(k.key, false);
        if (k.second != ImGuiKey_None) f.h.Key(k.second, false);
        // The frame after the release; a second action here would show up as a doubled step.
        f.h.Frame();

        // Every case but "space pauses" expects the engine still playing.
        EXPECT_EQ(f.app.engine.paused.load(), k.paused);
        f.app.engine.Resume();  // a paused engine renders silence
        EXPECT_NEAR(f.app.volume, k.volumeAfter, 1e-5);
        EXPECT_EQ(f.app.volumeBeforeMute, k.beforeMuteAfter);
        // For example "up" expects 0.85, which a sample of 0.5 renders as 0.425.
        EXPECT_NEAR(f.EngineGain(), k.volumeAfter, 1e-5) << "the engine got the volume";
        // Seconds from the fake's frame position at 48 kHz. "right seeks on" expects 12 + 5 = 17.
        EXPECT_NEAR(f.fake->pos / 48000.0, k.positionAfter, 1e-3);
    }
}

// With entry 1 current, Ctrl+Right must play entry 2 and Ctrl+Left entry 0. The tone files are
// real WAVs, so the play goes through and playingPath is set.
TEST(MainWindowKeys, CtrlArrowsPlayTheNeighbouringEntries) {
    const std::string dir = FreshDir("ctrl_arrows");
    const struct {
        ImGuiKey key;
        int current;
    } cases[] = {{ImGuiKey_RightArrow, 2}, {ImGuiKey_LeftArrow, 0}};
    for (const auto& k : cases) {
        WindowFixture f;
        // Three short real WAV files in a fresh directory, so the neighbour that is played can be
        // opened.
        f.app.CurrentPlaylist().items = {ToneWav(PathIn(dir, "a.wav"), 0.2), ToneWav(PathIn(dir, "b.wav"), 0.2),
                                         ToneWav(PathIn(dir, "c.wav"), 0.2)};
        f.app.CurrentPlaylist().current = 1;
        f.h.PressKey(k.key, {ImGuiMod_Ctrl});
        EXPECT_EQ(f.app.CurrentPlaylist().current, k.current);
        // playingPath must equal the stored entry exactly, not just name the same file.
        EXPECT_EQ(f.app.playingPath, f.app.CurrentPlaylist().items[static_cast<size_t>(k.current)]);
    }
}

// While the playlist filter has text focus, none of the shortcut keys may act. Their characters go
// into the filter instead.
TEST(MainWindowKeys, TypingIntoTheFilterTriggersNone) {
    WindowFixture f;
    f.InstallTrack(12.0);
    f.app.volume = 0.8f;
    // Only M and Space produce characters, so the filter should end up holding just "m " in the
    // order they were typed.
    const struct {
        ImGuiKey key;
        const char* typed;
    } keys[] = {{ImGuiKey_M, "m"},        {ImGuiKey_Space, " "},    {ImGuiKey_UpArrow, ""},
                {ImGuiKey_DownArrow, ""}, {ImGuiKey_LeftArrow, ""}, {ImGuiKey_RightArrow, ""}};
    // As the window procedure sends them: the key, then its character. Up and
    // Down take the navigation out of the field: click it again each time.
    for (const auto& k : keys) {
        SCOPED_TRACE(ImGui::GetKeyName(k.key));
        // The field is clicked again each time, because Up and Down move the navigation out of it.
        ASSERT_TRUE(f.h.Click("##playlistfilter"));
        f.h.Frame();
        // The harness's own IO must report text input before the key is sent, otherwise the case
        // would test nothing.
        ASSERT_TRUE(f.h.Context()->IO.WantTextInput);
        // The key goes down, its character follows, and a frame passes before the key is released,
        // as the window procedure would deliver them.
        f.h.Key(k.key, true);
        f.h.TypeText(k.typed);
        f.h.Frame();
        f.h.Key(k.key, false);
        f.h.Frame();
    }
    // Only the two printable keys reached the field, in the order pressed.
    EXPECT_STREQ(f.app.filterText, "m ");
    EXPECT_FALSE(f.app.engine.paused.load());
    EXPECT_FLOAT_EQ(f.app.volume, 0.8f);
    // Still -1: the typed "m" did not mute.
    EXPECT_EQ(f.app.volumeBeforeMute, -1.0f);
    // The track stayed at 12 s, so neither arrow key seeked.
    EXPECT_NEAR(f.fake->pos / 48000.0, 12.0, 1e-3);
}

// The list a1, b2, c3 shown; the row of b2, or null.
const Item* ShowThreeRows(WindowFixture& f) {
    // Three paths the tests never open. The row for b2.mod is found by the end of its label.
    f.app.CurrentPlaylist().items = {"C:\\n\\a1.mod", "C:\\n\\b2.mod", "C:\\n\\c3.mod"};
    f.h.Frame();
    for (const Item& item : f.h.Items())
        if (item.label.size() > 9 && item.label.compare(item.label.size() - 9, 9, "   b2.mod") == 0) return &item;
    return nullptr;
}

// From a track at 12 s: Space pauses, Right seeks to 17 s, Space resumes.
void ExpectSpaceAndRightAct(WindowFixture& f) {
    // Runs on a track sought to 12 s. The seek is checked while paused, so seeking must work
    // without playing.
    f.h.PressKey(ImGuiKey_Space);
    EXPECT_TRUE(f.app.engine.paused.load());
    f.h.PressKey(ImGuiKey_RightArrow);
    EXPECT_NEAR(f.fake->pos / 48000.0, 17.0, 1e-3);
    f.h.PressKey(ImGuiKey_Space);
    EXPECT_FALSE(f.app.engine.paused.load());
}

// A click or a double-click on a playlist row gives the row the library's
// keyboard focus; the shortcuts still act on Space and Right afterwards.
TEST(MainWindowKeys, SpaceAndRightActAfterAClickOnARow) {
    // One click selects the row; two clicks in a row make a double-click, which also tries to play
    // the entry.
    for (const int clicks : {1, 2}) {
        SCOPED_TRACE(clicks == 1 ? "click" : "double-click");
        WindowFixture f;
        const Item* row = ShowThreeRows(f);
        ASSERT_NE(row, nullptr);
        const ImVec2 at = row->Center();
        // Two clicks at the same point, one frame apart, are read as a double-click.
        for (int c = 0; c < clicks; ++c) f.h.ClickAt(at);
        ASSERT_TRUE(f.app.playlistFocused);
        ASSERT_EQ(f.app.selectedRow, 1);
        // The status message names b2.mod only after the double-click tried to play that missing
        // file.
        EXPECT_EQ(f.app.statusMessage.find("b2.mod") != std::string::npos, clicks == 2) << "a double-click plays";
        f.InstallTrack(12.0);  // after the double-click's failed play
        ExpectSpaceAndRightAct(f);
    }
}

// While a row's context menu is open, or while a row is held in a drag, the
// library gives the menu or the drag the keyboard: the shortcuts still act.
TEST(MainWindowKeys, SpaceAndRightActWhileARowsMenuIsOpenOrItsDragIsHeld) {
    // In both cases the keyboard is held by something other than the window: the popup, or the
    // active drag.
    for (const bool drag : {false, true}) {
        SCOPED_TRACE(drag ? "drag held" : "context menu open");
        WindowFixture f;
        const Item* row = ShowThreeRows(f);
        ASSERT_NE(row, nullptr);
        const ImVec2 at = row->Center();
        f.InstallTrack(12.0);
        ImGuiContext& g = *f.h.Context();
        if (drag) {
            // A frame with the pointer on the row comes first, so the row is hovered when the
            // button goes down.
            f.h.MoveMouse(at);
            f.h.Frame();
            f.h.MouseButton(0, true);
            // Three moves of 10 px each, one frame apart, carry the held row past the drag
            // threshold and start a drag-and-drop.
            for (float dy : {10.0f, 20.0f, 30.0f}) {
                f.h.MoveMouse(ImVec2(at.x, at.y + dy));
                f.h.Frame();
            }
            ASSERT_TRUE(g.DragDropActive);
            ASSERT_TRUE(g.ActiveIdUsingAllKeyboardKeys) << "the drag holds the keyboard";
        } else {
            // Button 1 is the right button; a right-click opens the row's context menu.
            f.h.ClickAt(at, 1);
            ASSERT_EQ(g.OpenPopupStack.Size, 1) << "the row's menu";
        }
        ExpectSpaceAndRightAct(f);
        // The keys pressed during the menu or drag must not reach the playlist's reorder or delete
        // handling.
        EXPECT_EQ(f.app.CurrentPlaylist().items.size(), 3u) << "no entry moved or removed";
        // Releasing the button and drawing one more frame ends the drag before the fixture goes
        // away.
        if (drag) f.h.MouseButton(0, false);
        f.h.Frame();
    }
}

// Arrow keys move the library's keyboard navigation onto a widget; Space must
// then only toggle the pause, never also press that widget.
TEST(MainWindowKeys, SpaceAfterArrowNavigationTogglesOnceAndPressesNothing) {
    // Run in both views, because each view lays out its own widgets for the navigation to land on.
    for (bool mini : {false, true}) {
        SCOPED_TRACE(mini ? "compact view" : "full view");
        WindowFixture f;
        f.InstallTrack();  // with nothing loaded Space would start an entry
        f.app.miniMode = mini;
        f.h.Frame();
        // y = 790 is inside the compact view's strip and y = 10 is the top margin of the full
        // view.
        f.h.ClickAt(ImVec2(500, mini ? 790 : 10));  // focus the window on empty space
        // Four arrow presses move the keyboard navigation off the window and onto some widget,
        // whichever it turns out to be.
        for (ImGuiKey k : {ImGuiKey_RightArrow, ImGuiKey_LeftArrow, ImGuiKey_DownArrow, ImGuiKey_RightArrow})
            f.h.PressKey(k);
        ImGuiContext& g = *f.h.Context();
        ASSERT_NE(g.NavId, 0u) << "the arrows put the navigation on a widget";
        ASSERT_TRUE(g.NavCursorVisible);
        // Remembered so the test can check that Space did not move the navigation either.
        const ImGuiID navigated = g.NavId;

        f.h.PressKey(ImGuiKey_Space);
        EXPECT_TRUE(f.app.engine.paused.load()) << "toggled exactly once";
        // An ActiveId of 0 means no widget took the Space as a press.
        EXPECT_EQ(g.ActiveId, 0u) << "the navigated widget was not pressed";
        EXPECT_EQ(g.NavId, navigated);
        EXPECT_EQ(g.OpenPopupStack.Size, 0) << "no popup opened by the navigated widget";
        // miniMode unchanged shows that a navigated view-switch button was not pressed.
        EXPECT_EQ(f.app.miniMode, mini);
        f.h.PressKey(ImGuiKey_Space);
        EXPECT_FALSE(f.app.engine.paused.load());
        // The filter stayed empty, so the Space did not land in it as text.
        EXPECT_STREQ(f.app.filterText, "");
        EXPECT_EQ(g.ActiveId, 0u);
    }
}

// Each case clicks one header button and checks where its popup appears. "gomini" opens no popup
// and switches to the compact view instead.
TEST(MainWindowHeader, ButtonsOpenTheirPopupsBelowThemAndGominiSwitchesView) {
    const struct {
        const char* button;
        const char* popup;  // null: compact mode
        // An anchored popup opens at the button's bottom-left corner, 4 px below it. The About box
        // instead sits centred on the 1000x800 display, at (500, 400), and is 420 px wide.
        bool anchored;
    } cases[] = {
        {"about", "About", false}, {"shortcuts", "Shortcuts", true},      {"view", "ViewSelect", true},
        {"eq", "Equalizer", true}, {"settings", "QualitySettings", true}, {"gomini", nullptr, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.button);
        WindowFixture f;
        const Item* b = f.Button(k.button);
        ASSERT_NE(b, nullptr);
        // Copied before the click, so the popup's place is compared with where the button stood
        // when it was clicked.
        const ImRect rect = b->rect;
        ASSERT_TRUE(f.ClickButton(k.button));
        ImGuiContext& g = *f.h.Context();
        if (!k.popup) {
            EXPECT_TRUE(f.app.miniMode);
            EXPECT_EQ(g.OpenPopupStack.Size, 0);
            // The header is not drawn in compact mode, so the lookup comes back null; restore is
            // drawn instead.
            EXPECT_EQ(f.Button("about"), nullptr) << "no header in compact mode";
            EXPECT_NE(f.Button("restore"), nullptr);
            continue;
        }
        EXPECT_FALSE(f.app.miniMode);
        ASSERT_TRUE(f.PopupOpen(k.popup));
        ASSERT_EQ(g.OpenPopupStack.Size, 1);
        const ImGuiWindow* popup = g.OpenPopupStack[0].Window;
        ASSERT_NE(popup, nullptr);
        if (k.anchored) {
            EXPECT_FLOAT_EQ(popup->Pos.x, rect.Min.x);
            EXPECT_FLOAT_EQ(popup->Pos.y, rect.Max.y + 4.0f);
        } else {  // the modal box sits at the display centre
            EXPECT_NEAR(popup->Pos.x + popup->Size.x * 0.5f, 500.0f, 1.0f);
            EXPECT_NEAR(popup->Pos.y + popup->Size.y * 0.5f, 400.0f, 1.0f);
            EXPECT_FLOAT_EQ(popup->Size.x, 420.0f);
        }
    }
}

TEST(MainWindowHeader, ActiveButtonsAndTooltips) {
    WindowFixture f;
    // Both rects are taken once at the start; the checks below assume these buttons keep their
    // place after the mode change.
    const ImRect view = f.Button("view")->rect, eq = f.Button("eq")->rect;
    // No accent-coloured vertices inside either button means both are drawn as inactive.
    EXPECT_TRUE(f.h.VerticesOfColour(view, kAccentU32).empty());
    EXPECT_TRUE(f.h.VerticesOfColour(eq, kAccentU32).empty());
    f.app.visMode = VisMode::Spectrum;
    // Raising band 3 by 4 dB is enough to make the equalizer non-flat.
    f.app.engine.equalizer.SetBandDb(3, 4.0f);
    f.h.Frame();
    EXPECT_FALSE(f.h.VerticesOfColour(view, kAccentU32).empty()) << "view shows active";
    EXPECT_FALSE(f.h.VerticesOfColour(eq, kAccentU32).empty()) << "a non-flat equalizer shows active";

    const struct {
        const char* button;
        const char* tip;
    } tips[] = {
        {"about", "About Vornelle"},
        {"shortcuts", "Keyboard shortcuts"},
        {"view", "Visualizations: oscilloscope, spectrum, pattern view, instruments"},
        {"eq", "8-band equalizer"},
        {"settings", "Quality settings, volume normalization, file associations"},
        {"gomini", "Compact mode"},
    };
    for (const auto& k : tips) {
        // Ten frames of 0.05 s give the hover half a second to raise the tooltip.
        f.h.MoveMouse(f.Button(k.button)->Center());
        f.h.Frame(10);
        EXPECT_TRUE(f.h.HasText(k.tip)) << k.button;
    }
}

// Opens each popup, checks that all its expected lines appear in the drawn text, then closes it
// with each of its close controls in turn.
TEST(MainWindowPopups, AboutAndShortcutsTextsAndClosing) {
    const struct {
        const char* button;
        const char* popup;
        std::vector<std::string> lines;
        const char* closer;
    } cases[] = {
        {"about",
         "About",
         {"Vornelle ver. 1.0",
          "A native Windows player for retro chiptune and tracker music, built with sound quality as the top "
          "priority - uses WASAPI exclusive-mode output where possible for bit-perfect playback.",
          "Supported formats", "Trackers: MOD, XM, S3M, DBM, MED, IT, MTM, OKT, PTM, STM",
          "Chip music: SID, SAP, AY, YM, NSF, GBS, HES, KSS, VGM/VGZ, SPC, GYM", "Lossless/lossy audio: WAV, FLAC, MP3",
          "Key features", "Multiple playlists, drag & drop reorder, M3U import/export",
          "8-band EQ, volume normalization, per-format quality settings",
          "HVSC/STIL composer info and real song lengths (Songlengths.md5) for SID tunes",
          "WAV export (single track or whole playlist)", "\"Now playing\" text export for OBS streaming overlays",
          "Mini mode, system tray, file associations, multimedia keys",
          "Keyboard shortcuts list, playlist total duration"},
         "OK"},
        {"shortcuts",
         "Shortcuts",
         {"Keyboard shortcuts",
          "Space",
          "Play / pause",
          "Seek back 5s",
          "Seek forward 5s",
          "Ctrl+Left",
          "Previous track",
          "Ctrl+Right",
          "Next track",
          "Volume +5%",
          "Volume -5%",
          "Mute / unmute",
          "In the playlist (click a row first, or Tab to it)",
          "Up / Down",
          "Move selection",
          "Enter",
          "Play selected track",
          "Keyboard media keys",
          "Play/Pause, Stop, Next, Previous and Volume Up/Down/Mute media keys are also supported, if your "
          "keyboard has them.",
          "Shortcuts are inactive while a text field (e.g. the playlist filter) has keyboard focus."},
         nullptr},
    };
    for (const auto& k : cases) {
        // Shortcuts has no OK button, so its null closer is skipped and it is closed only by its
        // x.
        for (const char* closer : {"x##close", k.closer}) {
            if (!closer) continue;
            SCOPED_TRACE(std::string(k.button) + " closed by " + closer);
            WindowFixture f;
            f.h.SetDisplaySize(ImVec2(1000, 1200));  // room for the whole About box
            ASSERT_TRUE(f.ClickButton(k.button));
            ASSERT_TRUE(f.PopupOpen(k.popup));
            // Text of the whole frame, so a line found here may come from any visible window,
            // including the popup.
            std::string text = f.h.Text();
            // Wrapped lines come back with line breaks: compare with them as spaces.
            for (char& c : text)
                if (c == '\n') c = ' ';
            // Each expected line only has to appear somewhere in the text, not as a line of its
            // own.
            for (const std::string& line : k.lines) EXPECT_NE(text.find(line), std::string::npos) << line;
            ASSERT_TRUE(f.h.Click(closer));
            f.h.Frame();
            EXPECT_FALSE(f.PopupOpen(k.popup));
        }
    }
}

// On a display too short for the whole About box it scrolls, and its close
// button stays clear of the scrollbar where it can be seen and clicked.
TEST(MainWindowPopups, CloseButtonClearOfTheScrollbar) {
    // 900x500 is short enough that the About box has to scroll.
    WindowFixture f;
    f.h.SetDisplaySize(ImVec2(900, 500));
    ASSERT_TRUE(f.ClickButton("about"));
    ASSERT_TRUE(f.PopupOpen("About"));
    f.h.Frame();
    const ImGuiWindow* about = ImGui::FindWindowByName("About");
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(about->ScrollbarY) << "the box must scroll for this case";
    const Item* close = f.h.Find("x##close");
    ASSERT_NE(close, nullptr) << f.h.LabelMap();
    // The x button's right edge must end left of the scrollbar strip at the box's right side.
    EXPECT_LE(close->rect.Max.x, about->Pos.x + about->Size.x - ImGui::GetStyle().ScrollbarSize);
    ASSERT_TRUE(f.h.Click("x##close"));
    f.h.Frame();
    EXPECT_FALSE(f.PopupOpen("About"));
}

// The compact view's first text line names the loaded track. With no decoder it reads "No track",
// and with an empty title "(untitled)".
TEST(MainWindowMini, LabelFromTheLoadedTrack) {
    const struct {
        bool loaded;
        const char* title;
        const char* label;
    } cases[] = {{false, "", "No track"}, {true, "Stardust Memories", "Stardust Memories"}, {true, "", "(untitled)"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        WindowFixture f;
        // Nothing is installed for the unloaded case, so the engine has no decoder at all.
        if (k.loaded) f.InstallTrack(0.0, k.title);
        f.app.miniMode = true;
        f.h.Frame();
        ASSERT_FALSE(f.h.TextLines().empty());
        EXPECT_EQ(f.h.TextLines()[0], k.label);
    }
}

// Drives the compact view's play, next, previous and restore buttons and its volume slider against
// a real three-entry list.
TEST(MainWindowMini, ButtonsAndVolumeSlider) {
    const std::string dir = FreshDir("mini_buttons");
    WindowFixture f;
    f.app.CurrentPlaylist().items = {ToneWav(PathIn(dir, "a.wav"), 0.2), ToneWav(PathIn(dir, "b.wav"), 0.2),
                                     ToneWav(PathIn(dir, "c.wav"), 0.2)};
    // Plays the middle entry, so both next and previous have somewhere to go.
    f.app.PlayIndex(1);
    f.app.miniMode = true;
    f.h.Frame();
    // The compact view draws nothing of the full one.
    EXPECT_EQ(f.Button("about"), nullptr);
    EXPECT_EQ(f.h.Find("##playlistfilter"), nullptr);

    // The same button pauses and then resumes.
    ASSERT_TRUE(f.ClickButton("miniplay"));
    EXPECT_TRUE(f.app.engine.paused.load());
    ASSERT_TRUE(f.ClickButton("miniplay"));
    EXPECT_FALSE(f.app.engine.paused.load());
    // Next moves 1 to 2; previous pressed twice goes 2, then 1, then 0.
    ASSERT_TRUE(f.ClickButton("mininext"));
    EXPECT_EQ(f.app.CurrentPlaylist().current, 2);
    ASSERT_TRUE(f.ClickButton("miniprev"));
    ASSERT_TRUE(f.ClickButton("miniprev"));
    EXPECT_EQ(f.app.CurrentPlaylist().current, 0);

    const Item* slider = f.h.Find("##minivol");
    ASSERT_NE(slider, nullptr);
    // The slider is 90 px wide, within half a pixel.
    EXPECT_NEAR(slider->rect.GetWidth(), 90.0f, 0.5f);
    // Dragging 50 px past the right end takes the slider to its top value of 1.5 and no further.
    f.h.Drag(slider->Center(), ImVec2(slider->rect.Max.x + 50, slider->Center().y));
    EXPECT_FLOAT_EQ(f.app.volume, 1.5f) << "clamped to 150 %";
    // The drag starts 1 px inside the right end, on the slider, and leaves past the left end to
    // reach 0.
    f.h.Drag(ImVec2(slider->rect.Max.x - 1, slider->Center().y), ImVec2(slider->rect.Min.x - 50, slider->Center().y));
    EXPECT_FLOAT_EQ(f.app.volume, 0.0f);

    ASSERT_TRUE(f.ClickButton("restore"));
    EXPECT_FALSE(f.app.miniMode);
    EXPECT_NE(f.Button("about"), nullptr);
}

// With nothing loaded, Space and the compact view's play button start the
// restored current entry (the transport button and the tray have tests of their own).
TEST(MainWindowKeys, SpaceAndMiniPlayStartTheCurrentEntryWithNothingLoaded) {
    const std::string dir = FreshDir("play_nothing_loaded");
    for (const bool mini : {false, true}) {
        SCOPED_TRACE(mini ? "miniplay" : "Space");
        WindowFixture f;
        f.app.CurrentPlaylist().items = {ToneWav(PathIn(dir, "a.wav"), 0.2), ToneWav(PathIn(dir, "b.wav"), 0.2)};
        // With nothing loaded, the current index 1 is what both Space and the play button must
        // start.
        f.app.CurrentPlaylist().current = 1;
        f.app.miniMode = mini;
        f.h.Frame();
        if (mini)
            ASSERT_TRUE(f.ClickButton("miniplay"));
        else
            f.h.PressKey(ImGuiKey_Space);
        EXPECT_TRUE(f.app.IsPlaying());
        EXPECT_EQ(f.app.playingPath, PathIn(dir, "b.wav"));
    }
}

// A volume chosen on a slider ends a mute, as the volume keys do: M then mutes
// that volume instead of going back to the one from before the mute.
TEST(MainWindowKeys, MuteAfterASliderMutesTheSliderVolume) {
    // Runs on the full view's volume slider and on the compact one's.
    for (const bool mini : {false, true}) {
        const char* label = mini ? "##minivol" : "##vol";
        SCOPED_TRACE(label);
        WindowFixture f;
        f.app.miniMode = mini;
        f.app.volume = 0.8f;
        f.h.Frame();
        // M takes 0.8 down to 0 and keeps 0.8 as the volume to return to.
        f.h.PressKey(ImGuiKey_M);
        ASSERT_EQ(f.app.volume, 0.0f);
        ASSERT_EQ(f.app.volumeBeforeMute, 0.8f);

        const Item* slider = f.h.Find(label);
        ASSERT_NE(slider, nullptr);
        // A 5 px drag right from the slider's centre. The exact result depends on the slider's
        // range and width, so only a middle band is asserted.
        f.h.Drag(slider->Center(), ImVec2(slider->Center().x + 5, slider->Center().y));
        f.h.MoveMouse(kNowhere);
        f.h.Frame();
        const float chosen = f.app.volume;
        ASSERT_GT(chosen, 0.3f);
        ASSERT_LT(chosen, 1.2f);
        // Choosing a volume on the slider drops the pending mute, so the next M treats the chosen
        // volume as the one to restore.
        EXPECT_EQ(f.app.volumeBeforeMute, -1.0f);

        f.h.PressKey(ImGuiKey_M);
        EXPECT_EQ(f.app.volume, 0.0f) << "muted, not louder";
        f.h.PressKey(ImGuiKey_M);
        // The second M gives back exactly the slider's value, not the 0.8 from before the first
        // mute.
        EXPECT_EQ(f.app.volume, chosen);
    }
}

// A window procedure that leaves every message to DefWindowProcW, so only the compact-mode calls
// resize the test window.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

// Client-area width and height; the tests check sizes on this, not on the outer frame.
SIZE ClientOf(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// Entering keeps the normal size; leaving gives it back, and it is still the
// saved size afterwards (the window settings written at exit use it).
TEST(MainWindowCompact, EnterKeepsTheNormalSizeAndLeaveRestoresIt) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VornelleCompactTest";
    RegisterClassW(&wc);
    // The outer size meant to give a 900x700 client area; the asserts below confirm it before any
    // mode change.
    const SIZE outer = OuterSizeForClient(900, 700, 96);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"compact", WS_OVERLAPPEDWINDOW, 10, 10, outer.cx, outer.cy,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(ClientOf(window).cx, 900);
    ASSERT_EQ(ClientOf(window).cy, 700);

    App app;
    // Entering compact mode stores the normal client size and shrinks the client area to 330x120.
    EnterCompactMode(app, window);
    EXPECT_TRUE(app.miniMode);
    EXPECT_EQ(app.savedClientSize[0], 900);
    EXPECT_EQ(app.savedClientSize[1], 700);
    EXPECT_EQ(ClientOf(window).cx, 330);
    EXPECT_EQ(ClientOf(window).cy, 120);

    // Leaving gives back the stored 900x700 and keeps it stored, so a size written out later is
    // the normal one and not the compact one.
    LeaveCompactMode(app, window);
    EXPECT_FALSE(app.miniMode);
    EXPECT_EQ(ClientOf(window).cx, 900);
    EXPECT_EQ(ClientOf(window).cy, 700);
    EXPECT_EQ(app.savedClientSize[0], 900);
    EXPECT_EQ(app.savedClientSize[1], 700);
    DestroyWindow(window);
}

// Compares the top edges of the header, tabs, toolbar, filter, playlist panel and seek bar, which
// must run down the window in that order.
TEST(MainWindowFrame, SectionsInTheirOrder) {
    WindowFixture f;
    f.app.CurrentPlaylist().items = {"C:\\music\\a.mod"};
    f.h.Frame();
    // Returns -1 for a missing item, so the ASSERT_GE below catches it before any ordering check.
    auto top = [&f](const Item* item) { return item ? item->rect.Min.y : -1.0f; };
    // The playlist panel is a child window whose item label starts with "Vornelle/PlaylistPanel_".
    auto panelTop = [&f] {
        for (const Item& item : f.h.Items())
            if (item.label.rfind("Vornelle/PlaylistPanel_", 0) == 0) return item.rect.Min.y;
        return -1.0f;
    };
    const float header = top(f.Button("about"));
    const float tabs = top(f.h.Find("##Playlist 1"));
    const float toolbar = top(f.h.FindId(f.h.IdIn("Vornelle", {"addfiles", "##btn"})));
    const float filter = top(f.h.Find("##playlistfilter"));
    const float panel = panelTop();
    const float seek = top(f.h.Find("##seek"));
    for (float y : {header, tabs, toolbar, filter, panel, seek}) ASSERT_GE(y, 0.0f) << f.h.LabelMap();
    EXPECT_LT(header, tabs);
    EXPECT_LT(tabs, toolbar);
    EXPECT_LT(toolbar, filter);
    EXPECT_LT(filter, panel);
    EXPECT_LT(panel, seek);
    const ImGuiWindow* window = ImGui::FindWindowByName("Vornelle");
    ASSERT_NE(window, nullptr);
    // Padding of 18 by 16 px, and the main window exactly fills the 1000x800 display.
    EXPECT_EQ(window->WindowPadding.x, 18.0f);
    EXPECT_EQ(window->WindowPadding.y, 16.0f);
    EXPECT_EQ(window->Size.x, 1000.0f);
    EXPECT_EQ(window->Size.y, 800.0f);

    // The visualisation panel goes between the toolbar and the playlist.
    f.app.visMode = VisMode::Oscilloscope;
    f.h.Frame();
    // Turning the visualisation on pushes the filter down by more than 100 px, while the tabs
    // above it stay where they were.
    EXPECT_GT(top(f.h.Find("##playlistfilter")), filter + 100.0f);
    EXPECT_FLOAT_EQ(top(f.h.Find("##Playlist 1")), tabs);
}

// Child windows are named after their parent, then the child's name and an underscore. This
// returns the first window with that prefix, or null if there is none.
const ImGuiWindow* ChildWindow(const UiHarness& h, const char* name) {
    const std::string prefix = std::string("Vornelle/") + name + "_";
    for (const ImGuiWindow* w : h.Context()->Windows)
        if (std::string(w->Name).rfind(prefix, 0) == 0) return w;
    return nullptr;
}

// At the smallest size the window allows and at the default size, with any
// visualisation height: the transport panel is whole and the playlist shows at
// least three rows; the visualisation panel gives up its height first.
TEST(MainWindowFrame, TransportWholeAndPlaylistRowsAtEverySize) {
    // Ten entries, more than three rows' worth, so the playlist panel's height is the only limit
    // on what it shows.
    WindowFixture f;
    for (int i = 0; i < 10; ++i) f.app.CurrentPlaylist().items.push_back("C:\\music\\" + std::to_string(i) + ".mod");
    // Three 24 px rows plus the two gaps between them; with an item spacing of 4 px that is 80 px.
    const float threeRows = 3 * 24.0f + 2 * ImGui::GetStyle().ItemSpacing.y;
    for (const int mode : {VisMode::Off, VisMode::Oscilloscope, VisMode::SidInfo}) {
        f.app.visMode = mode;
        f.h.Frame(2);
        // The least height the window procedure allows.
        const int least = std::max(500, f.app.minClientHeight);
        EXPECT_LE(least, 720) << "the default size keeps everything";
        // The smallest height the window allows, at 520 px wide, and the default 900x720.
        for (const ImVec2 size : {ImVec2(520, static_cast<float>(least)), ImVec2(900, 720)}) {
            // From a small visualisation height up to one that would squeeze the playlist if it
            // were kept as chosen.
            for (const float chosen : {50.0f, 190.0f, 420.0f}) {
                SCOPED_TRACE(testing::Message() << size.x << "x" << size.y << " mode " << mode << " height " << chosen);
                f.app.visPanelHeight = chosen;
                f.h.SetDisplaySize(size);
                f.h.Frame(2);
                const ImGuiWindow* transport = ChildWindow(f.h, "BottomPanel");
                const ImGuiWindow* rows = ChildWindow(f.h, "PlaylistPanel");
                ASSERT_TRUE(transport && rows);
                // The transport panel's bottom edge must stay within the 16 px bottom padding,
                // with half a pixel of tolerance.
                EXPECT_LE(transport->Pos.y + transport->Size.y, size.y - 16.0f + 0.5f) << "inside the window";
                // A ScrollMax.y of 0 means the panel's content fits inside it.
                EXPECT_EQ(transport->ScrollMax.y, 0.0f) << "nothing of the panel is cut off";
                const Item* vol = f.h.Find("##vol");
                ASSERT_NE(vol, nullptr);
                EXPECT_LE(vol->rect.Max.y, transport->Pos.y + transport->Size.y);
                // The panel's inner height, minus its top and bottom padding, must hold the three
                // rows.
                EXPECT_GE(rows->Size.y - 2 * rows->WindowPadding.y, threeRows) << "a few playlist rows";
                const Item* splitter = f.h.Find("##vis_splitter");
                EXPECT_EQ(splitter != nullptr, mode != VisMode::Off);
                // A smaller window takes space from the drawn panel only; the stored height stays
                // as chosen.
                EXPECT_EQ(f.app.visPanelHeight, chosen) << "the chosen height is kept for a larger window";
            }
        }
    }
}

TEST(MainWindowFrame, DurationScanAndNowPlayingFollowTheChecks) {
    const std::string dir = FreshDir("frame_checks");
    WindowFixture f;
    std::atomic<int> measured{0};
    // The comma operator counts the call and then returns 1.0 s as the duration.
    f.app.work.measureDuration = [&measured](const std::string&) { return ++measured, 1.0; };
    f.app.nowPlayingEnabled = true;
    f.app.nowPlayingPath = PathIn(dir, "np.txt");
    const std::string tone = ToneWav(PathIn(dir, "Tone Name.wav"), 0.2);
    f.app.CurrentPlaylist().items = {tone};
    f.app.PlayIndex(0);
    f.h.Frame();
    // The new list, holding just the tone, must be measured exactly once.
    ASSERT_TRUE(WaitFor([&] { return measured.load() == 1; }, 30)) << "a changed list is scanned";
    f.h.Frame(3);
    // Three more frames with the list unchanged must not start another scan.
    EXPECT_EQ(measured.load(), 1) << "an unchanged list is not";

    // The now-playing file read while the track plays, compared below with its contents after a
    // pause.
    const std::string playing = ReadText(f.app.nowPlayingPath);
    f.app.engine.Pause();
    f.h.Frame();
    const std::string paused = ReadText(f.app.nowPlayingPath);
    EXPECT_NE(paused, playing) << "a pause rewrites the now-playing file";
}

// The header tells how far the scan has come while it runs, and nothing after.
TEST(MainWindowFrame, HeaderShowsTheScansProgress) {
    WindowFixture f;
    // A single worker measures the entries one at a time, so once b.mod blocks, only a.mod has
    // been measured and the header reads 1 / 3.
    f.app.work.durationWorkers = 1;
    std::atomic<bool> held{false}, released{false};
    // Blocks the worker on b.mod until the test releases it; every entry measures as 3 s.
    f.app.work.measureDuration = [&](const std::string& path) {
        if (path == "C:\\b.mod") {
            held = true;
            WaitFor([&] { return released.load(); });
        }
        return 3.0;
    };
    f.app.CurrentPlaylist().items = {"C:\\a.mod", "C:\\b.mod", "C:\\c.mod"};
    f.h.Frame();
    ASSERT_TRUE(WaitFor([&] { return held.load(); }));
    f.h.Frame();
    EXPECT_TRUE(f.h.HasText("Measuring durations: 1 / 3")) << f.h.Text();
    released = true;
    // Joining waits for c.mod as well, so all three durations are in before the next frame.
    f.app.durationsThread.join();
    f.h.Frame();
    EXPECT_FALSE(f.h.HasText("Measuring durations")) << f.h.Text();
    // Three entries of 3 s each make 9 s, shown as 0:09.
    EXPECT_TRUE(f.h.HasText("3 tracks, 0:09 total")) << f.h.Text();
}

// Deleting the selected tab puts another list of the same length in its
// place: that list's durations are scanned.
TEST(MainWindowFrame, TabTakingADeletedTabsPlaceIsScanned) {
    WindowFixture f;
    std::mutex m;
    std::vector<std::string> measured;
    f.app.work.measureDuration = [&](const std::string& path) {
        std::lock_guard<std::mutex> lock(m);
        measured.push_back(path);
        return 5.0;
    };
    // Two more tabs after the existing one, each holding one entry, so they have the same length.
    f.app.playlists.push_back({"Doomed", Playlist()});
    f.app.playlists.push_back({"Next", Playlist()});
    f.app.playlists[1].playlist.AddFile("C:\\doomed\\d.mod");
    f.app.playlists[2].playlist.AddFile("C:\\next\\n.mod");
    // Selecting Doomed scans only its entry; the join lets that scan finish before the check.
    f.app.currentPlaylist = 1;
    f.h.Frame();
    f.app.durationsThread.join();
    ASSERT_EQ(measured, std::vector<std::string>{"C:\\doomed\\d.mod"});

    // A right-click on the tab opens its menu, which holds the Delete entry.
    f.h.ClickAt(f.h.Find("##Doomed")->Center(), 1);
    ASSERT_TRUE(f.h.Click("Delete playlist")) << f.h.LabelMap();
    // Next has moved into index 1, the selected place, and has the same length as Doomed had.
    ASSERT_EQ(f.app.playlists[1].name, "Next");
    f.h.Frame();
    // If no new scan had started there would be nothing to join, and the check below would fail on
    // the missing path.
    if (f.app.durationsThread.joinable()) f.app.durationsThread.join();
    EXPECT_EQ(measured, (std::vector<std::string>{"C:\\doomed\\d.mod", "C:\\next\\n.mod"}));
    f.h.Frame();
    // One entry measured at 5.0 s, shown as 0:05.
    EXPECT_TRUE(f.h.HasText("1 track, 0:05 total")) << f.h.Text();
}

}  // namespace
