// The quality settings popup, drawn headless over a real App, with the
// dialogs and the registry answered by the test.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "App.h"
#include "QualityPopup.h"
#include "TestData.h"
#include "TextUtil.h"
#include "UiHarness.h"
#include "WindowActions.h"
#include "AppFixtures.h"
#include "theme.h"

namespace {

using ui_test::Item;
using ui_test::UiHarness;

// The tests draw on a display tall enough for the whole popup column. kNowhere sits in its far
// corner, well right of the popup drawn at x 20, so a mouse parked there hovers over no item.
constexpr ImVec2 kDisplay(1000, 1400);
constexpr ImVec2 kNowhere(995, 1395);
// Status lines are found by the colour of their vertices, so these must equal the exact colours
// the popup uses for success and failure text.
constexpr ImU32 kGreen = IM_COL32(120, 220, 140, 255);
constexpr ImU32 kRed = IM_COL32(255, 110, 90, 255);

// Each test case builds its own fixture. It installs recording lambdas for the folder dialog, the
// save dialog and the registry writer, opens the popup once, and puts the previous hooks back when
// destroyed. This keeps lambdas that capture this from outliving it.
struct Fixture {
    UiHarness h{kDisplay};
    App app;
    HWND window = nullptr;
    // Members are initialised in order before the constructor body replaces the hooks, so this
    // copy holds whatever was installed before the fixture, and the destructor restores it.
    QualityPopupCalls saved = g_QualityPopupCalls;
    std::vector<std::string> calls;
    std::string folderAnswer, saveAnswer;
    bool registerAnswer = true;

    Fixture() {
        theme::Apply();
        h.deltaTime = 0.05f;
        // The comma operator records the call and then returns the answer field as it is at call
        // time, so a test can change folderAnswer between clicks.
        g_QualityPopupCalls.openFolder = [this](HWND) { return calls.push_back("folder"), folderAnswer; };
        // The name and extension are recorded joined, so a save dialog asked for nowplaying with
        // txt appears in calls as save nowplaying.txt.
        g_QualityPopupCalls.saveFile = [this](HWND, const std::string& name, const std::string& ext) {
            return calls.push_back("save " + name + "." + ext), saveAnswer;
        };
        g_QualityPopupCalls.registerAssociations = [this] { return calls.push_back("register"), registerAnswer; };
        bool opened = false;
        // opened is copied into the mutable lambda and flips there, so OpenPopup runs on the first
        // frame only; after that the popup stays open on its own.
        h.draw = [this, opened]() mutable {
            if (!opened) ImGui::OpenPopup("QualitySettings");
            opened = true;
            DrawQualitySettingsPopup(app, window, 1.0f, ImVec2(20, 20));
        };
        // The mouse is parked out of the way and two frames run, so the popup and its items exist
        // before any test looks for them.
        h.MoveMouse(kNowhere);
        h.Frame(2);
    }
    // Restoring matters because the installed lambdas capture this fixture and must not be called
    // after it is gone.
    ~Fixture() { g_QualityPopupCalls = saved; }

    // An ASSERT inside a void helper returns only from the helper. The test is still marked
    // failed, and the label map shows what was on screen at the time.
    void ClickOrFail(const std::string& label) { ASSERT_TRUE(h.Click(label)) << label << "\n" << h.LabelMap(); }
    // "Tune Name" playing, with np.txt in `dir` as the now-playing file (option still off).
    std::string PlayTuneWithFileIn(const std::string& dir) {
        // The path is set before playing and the option is still off, so nothing is written yet.
        // The title the tests expect, Tune Name, is the wav file's base name.
        const std::string path = PathIn(dir, "np.txt");
        app.nowPlayingPath = path;
        app.CurrentPlaylist().items = {ToneWav(PathIn(dir, "Tune Name.wav"), 0.5)};
        app.PlayIndex(0);
        return path;
    }
    // Matches only a whole drawn line, so WASAPI shared @ 48000 Hz is not found inside the longer
    // WASAPI shared/polling @ 48000 Hz.
    bool HasLine(const std::string& line) const {
        const std::vector<std::string> lines = h.TextLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // True if any vertex anywhere on the display has the colour; the audio-line checks use it,
    // because that line has no item to measure from.
    bool Shows(ImU32 colour) const { return !h.VerticesOfColour(ImRect(ImVec2(0, 0), kDisplay), colour).empty(); }
    // Below the given item: the lines a button's section writes after it.
    bool ShowsBelow(const std::string& label, ImU32 colour) const {
        // The searched region runs from the item's bottom edge to the foot of the display. A label
        // with no item gives false instead of a null dereference.
        const Item* item = h.Find(label);
        return item && !h.VerticesOfColour(ImRect(ImVec2(0, item->rect.Max.y), kDisplay), colour).empty();
    }
    // Ctrl+click into a slider, type a value, press Enter.
    void TypeInto(const std::string& label, const char* value) {
        const Item* item = h.Find(label);
        ASSERT_NE(item, nullptr) << label;
        // Ctrl+click turns the slider into a text field, and Ctrl+A selects its current text so
        // typing replaces it. A frame passes before Enter, so the typed text is in the field when
        // it is confirmed.
        h.ClickAt(item->Center(), 0, {ImGuiMod_Ctrl});
        h.PressKey(ImGuiKey_A, {ImGuiMod_Ctrl});
        h.TypeText(value);
        h.Frame();
        h.PressKey(ImGuiKey_Enter);
        h.Frame();
    }
};

AudioRenderCallback Silence() {
    // Writes two floats of silence per frame and reports every requested frame as filled.
    return [](float* out, size_t frames) {
        std::fill(out, out + frames * 2, 0.0f);
        return frames;
    };
}

// Fixed width; a display too short for the whole column gives a scroll bar.
TEST(QualityPopup, SizeFollowsTheScaleAndTheDisplay) {
    // Width is 300 per unit of scale. The height is the one the popup is limited to on that
    // display, and a positive ScrollMax proves the column was cut off and scrolls.
    const struct {
        float s;
        ImVec2 display;
        float width, maxHeight;
    } cases[] = {
        {1.0f, ImVec2(1000, 600), 300, 600 - (16 + 24)},
        {2.0f, ImVec2(1400, 700), 600, 700 - (12 + 48)},
        {1.0f, ImVec2(1000, 230), 300, 200},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.h.SetDisplaySize(c.display);
        // Replaces the fixture's draw, so the popup is reopened whenever it is closed and drawn
        // with this case's scale and no window.
        f.h.draw = [&] {
            if (!ImGui::IsPopupOpen("QualitySettings")) ImGui::OpenPopup("QualitySettings");
            DrawQualitySettingsPopup(f.app, nullptr, c.s, ImVec2(20, 20));
        };
        // Three frames let the popup take its final size before it is read.
        f.h.Frame(3);
        ImGuiContext& g = *f.h.Context();
        // Exactly one popup may be open: the quality popup.
        ASSERT_EQ(g.OpenPopupStack.Size, 1);
        const ImGuiWindow* popup = g.OpenPopupStack[0].Window;
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->Size.x, c.width) << c.s;
        EXPECT_EQ(popup->Size.y, c.maxHeight) << c.s;
        EXPECT_GT(popup->ScrollMax.y, 0.0f) << c.s;
    }
}

TEST(QualityPopup, AudioLineForEachOutputState) {
    {
        Fixture f;
        // No output was started, so the popup must report none, in red, and name no mode or rate.
        EXPECT_TRUE(f.h.HasText("No audio output (no device could be opened)")) << f.h.Text();
        EXPECT_FALSE(f.h.HasText(" @ ")) << "a mode and rate named with no output running";
        EXPECT_TRUE(f.Shows(kRed));
    }
    {
        Fixture f;
        PlaybackEngine& e = f.app.engine;
        // A real device is opened. The rate it runs at may differ from the 48000 asked for, so the
        // expected text is built from actualRate.
        ASSERT_TRUE(e.wasapi.Start(48000, Silence())) << e.wasapi.lastError;
        ASSERT_GT(e.wasapi.actualRate, 0);
        const std::string rate = " @ " + std::to_string(e.wasapi.actualRate) + " Hz";
        const struct {
            bool exclusive, polling;
            const char* name;
        } modes[] = {
            {false, false, "WASAPI shared"}, {false, true, "WASAPI shared/polling"}, {true, false, "WASAPI exclusive"}};
        // The mode flags are overwritten only to change what the popup reports, and they are put
        // back before Stop.
        const bool realExclusive = e.wasapi.exclusive, realPolling = e.wasapi.polling;
        for (const auto& m : modes) {
            e.wasapi.exclusive = m.exclusive;
            e.wasapi.polling = m.polling;
            f.h.Frame();
            EXPECT_TRUE(f.HasLine(m.name + rate)) << m.name << "\n" << f.h.Text();
        }
        e.wasapi.exclusive = realExclusive;
        e.wasapi.polling = realPolling;
        e.wasapi.Stop();
    }
    {
        Fixture f;
        PlaybackEngine& e = f.app.engine;
        ASSERT_TRUE(e.waveOut.Start(44100, Silence())) << e.waveOut.lastError;
        // Set by hand so the engine counts as running on the fallback. This line must not be drawn
        // in red.
        e.usingWaveOut = true;
        f.h.Frame();
        EXPECT_TRUE(f.h.HasText("WinMM (fallback) @ 44100 Hz")) << f.h.Text();
        EXPECT_FALSE(f.Shows(kRed));
        e.waveOut.Stop();
    }
}

TEST(QualityPopup, TrackerAndSidSettingsReachTheEngine) {
    Fixture f;
    PlaybackEngine& e = f.app.engine;
    // Both notes show while nothing is loaded.
    EXPECT_TRUE(f.h.HasText("(applies when a tracker format is loaded)"));
    EXPECT_TRUE(f.h.HasText("(applies when a SID file is loaded)"));

    const struct {
        const char* label;
        int value;
    } filters[] = {{"None", 1}, {"Cubic", 4}, {"Linear", 2}, {"Sinc (best)", 8}};
    // The labels are clicked out of the order of their values, so each click has to change the
    // stored filter.
    for (const auto& c : filters) {
        f.ClickOrFail(c.label);
        EXPECT_EQ(e.interpolationFilter, c.value) << c.label;
    }
    // 8580 is clicked first so that the 6581 click has a value to change back from.
    f.ClickOrFail("MOS 8580 (cleaner, later revision)");
    EXPECT_EQ(e.sidModel, 1);
    f.ClickOrFail("MOS 6581 (warmer, analog quirks)");
    EXPECT_EQ(e.sidModel, 0);

    const Item* sep = f.h.Find("##stereosep");
    ASSERT_NE(sep, nullptr);
    // Dragging 50 pixels past each end pins the slider at its limits, 0 and 100, and the drawn
    // percentage follows.
    f.h.Drag(sep->Center(), ImVec2(sep->rect.Min.x - 50, sep->Center().y));
    EXPECT_EQ(e.stereoSeparation, 0);
    f.h.Drag(sep->Center(), ImVec2(sep->rect.Max.x + 50, sep->Center().y));
    EXPECT_EQ(e.stereoSeparation, 100);
    EXPECT_TRUE(f.h.HasText("100%")) << f.h.Text();

    // With a tracker module loaded the separation note goes; the SID one stays.
    const std::string mod = TestDataPath("mod/bluesy.mod");
    // This part runs only when the module is in the test data; otherwise it is skipped without a
    // failure.
    if (TestDataPresent("mod/bluesy.mod")) {
        ASSERT_TRUE(e.LoadAndPlay(mod));
        f.h.Frame();
        EXPECT_FALSE(f.h.HasText("(applies when a tracker format is loaded)"));
        EXPECT_TRUE(f.h.HasText("(applies when a SID file is loaded)"));
    }
}

TEST(QualityPopup, FadeMinutesSaturate) {
    // Seconds become whole minutes by truncation toward zero: 150 gives 2 and -90 gives -1. NaN
    // becomes 0, and results clamp to int. 128849018820 is INT_MAX times 60, and 60 seconds less
    // gives INT_MAX - 1.
    const struct {
        double seconds;
        int minutes;
    } cases[] = {
        {150.0, 2},
        {180.0, 3},
        {59.9, 0},
        {-90.0, -1},
        {1e300, INT_MAX},
        {-1e300, INT_MIN},
        {std::numeric_limits<double>::infinity(), INT_MAX},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {128849018820.0, INT_MAX},
        {128849018760.0, INT_MAX - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(FadeMinutes(c.seconds), c.minutes) << c.seconds;
}

TEST(QualityPopup, FadeSliderTextAndTypedValues) {
    Fixture f;
    PlaybackEngine& e = f.app.engine;
    // Set directly on the engine. The next frame shows 150 s truncated to 2 min.
    e.maxLoopSec = 150.0;
    f.h.Frame();
    EXPECT_TRUE(f.h.HasText("Fade out after 2 min")) << f.h.Text();

    // One step right of 2 on a slider of 1..10.
    const Item* slider = f.h.Find("##maxloop");
    ASSERT_NE(slider, nullptr);
    // The range 1..10 has nine steps, and value v sits at Min.x + (v - 1) * step. So 2 * step + 1
    // lands just past 3, which is 180 s.
    const float step = slider->rect.GetWidth() / 9;
    f.h.ClickAt(ImVec2(slider->rect.Min.x + 2 * step + 1, slider->Center().y));
    EXPECT_EQ(e.maxLoopSec.load(), 180.0);
    EXPECT_TRUE(f.h.HasText("Fade out after 3 min")) << f.h.Text();

    // Typed minutes are stored as seconds, times 60. A typed 0 is taken even though it is below
    // the slider's low end of 1, and 25 is taken above its top of 10.
    const struct {
        const char* typed;
        double seconds;
    } typed[] = {{"0", 0.0}, {"25", 1500.0}, {"7", 420.0}};
    for (const auto& t : typed) {
        f.TypeInto("##maxloop", t.typed);
        EXPECT_EQ(e.maxLoopSec.load(), t.seconds) << t.typed;
    }
    // A value no int can hold is shown saturated, through FadeMinutes.
    e.maxLoopSec = 1e300;
    f.h.Frame();
    EXPECT_TRUE(f.h.HasText("Fade out after 2147483647 min")) << f.h.Text();
}

TEST(QualityPopup, NormalisationSwitch) {
    const std::string dir = FreshDir("norm");
    {
        // Nothing played yet: no analysis, no adjustment line.
        Fixture f;
        f.ClickOrFail("Even out loudness between tracks");
        EXPECT_TRUE(f.app.normEnabled);
        // Switching on with nothing played starts no analysis thread.
        EXPECT_FALSE(f.app.gainThread.joinable());
        f.h.Frame();
        EXPECT_FALSE(f.h.HasText("Current track adjustment")) << f.h.Text();
    }
    {
        // A square wave of RMS 0.05 is raised to the target's 0.15: 20 log10(3) dB.
        Fixture f;
        // The arithmetic behind the comment: 0.15 / 0.05 = 3, and 20 log10(3) ≈ 9.54, shown
        // rounded as 9.5 dB. The engine holds the linear gain 3.
        f.app.CurrentPlaylist().items = {ToneWav(PathIn(dir, "soft.wav"), 3.0, 0.05f)};
        f.app.PlayIndex(0);
        f.h.Frame();
        f.ClickOrFail("Even out loudness between tracks");
        Finish(f.app.gainThread);
        f.h.Frame();
        EXPECT_TRUE(f.h.HasText("Current track adjustment: 9.5 dB")) << f.h.Text();
        EXPECT_NEAR(f.app.engine.normGain.load(), 3.0f, 0.01f);
    }
    {
        // Switched off while the analysis runs: the gain goes to 1 at once and
        // stays there when the analysis finishes.
        Fixture f;
        std::atomic<bool> entered{false}, open{false};
        // The analysis blocks until the test sets open and would then return 2, so the test
        // decides when it finishes.
        f.app.work.analyzeGain = [&](const std::string&, std::atomic<bool>*) {
            entered = true;
            WaitFor([&] { return open.load(); });
            return 2.0f;
        };
        f.app.CurrentPlaylist().items = {ToneWav(PathIn(dir, "held.wav"), 0.5)};
        f.app.PlayIndex(0);
        // Set away from 1 so the later check shows that switching off reset the gain, not merely
        // left it alone.
        f.app.engine.normGain = 0.7f;
        f.h.Frame();
        f.ClickOrFail("Even out loudness between tracks");
        // Waiting for entered ensures the second click lands while the analysis is still blocked.
        ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
        f.h.Frame();
        EXPECT_TRUE(f.h.HasText("Analyzing current track...")) << f.h.Text();
        f.ClickOrFail("Even out loudness between tracks");
        EXPECT_EQ(f.app.engine.normGain.load(), 1.0f);
        // Released only after switching off: the late result of 2 must not reach the engine.
        open = true;
        Finish(f.app.gainThread);
        EXPECT_EQ(f.app.engine.normGain.load(), 1.0f);
        f.h.Frame();
        EXPECT_FALSE(f.h.HasText("Analyzing")) << f.h.Text();
    }
}

TEST(QualityPopup, FileAssociationButton) {
    Fixture f;
    // Before any click, no result line is drawn.
    EXPECT_FALSE(f.h.HasText("Done.") || f.h.HasText("Failed to write"));
    const struct {
        bool ok;
        const char* line;
        ImU32 colour;
    } steps[] = {{false, "Failed to write registry entries.", kRed},
                 {true, "Done. Double-click a supported file to open it here.", kGreen},
                 {false, "Failed to write registry entries.", kRed}};
    // The steps go failure, success, failure, so each switch must replace both the text and its
    // colour. The opposite colour must also be gone below the button.
    for (const auto& step : steps) {
        f.registerAnswer = step.ok;
        f.ClickOrFail("Register file types");
        EXPECT_EQ(f.app.assocStatus, step.ok ? 1 : -1);
        f.h.Frame();
        EXPECT_TRUE(f.h.HasText(step.line)) << f.h.Text();
        EXPECT_TRUE(f.ShowsBelow("Register file types", step.colour)) << step.line;
        EXPECT_FALSE(f.ShowsBelow("Register file types", step.colour == kRed ? kGreen : kRed)) << step.line;
    }
    // The registry writer was called once per click.
    EXPECT_EQ(f.calls, std::vector<std::string>(3, "register"));
}

TEST(QualityPopup, HvscFolderFromTheDialog) {
    const std::string dir = FreshDir("hvsc");
    {
        Fixture f;
        // An empty answer is what a cancelled dialog returns here. It must leave hvscRoot empty
        // and draw no folder line.
        f.folderAnswer = "";
        f.ClickOrFail("Set HVSC folder...");
        EXPECT_EQ(f.calls, std::vector<std::string>{"folder"});
        EXPECT_TRUE(f.app.hvscRoot.empty()) << "a cancelled dialog sets a folder";
        EXPECT_FALSE(f.h.HasText("Folder:"));

        // An existing but empty folder is accepted as the root, and both document files are then
        // reported missing in red.
        f.folderAnswer = PathIn(dir, "empty");
        std::filesystem::create_directories(std::filesystem::u8path(f.folderAnswer));
        f.ClickOrFail("Set HVSC folder...");
        // The folder is loaded on hvscThread, so that thread is finished before the result lines
        // are checked.
        Finish(f.app.hvscThread);
        f.h.Frame();
        EXPECT_TRUE(f.h.HasText("Folder: " + f.folderAnswer)) << f.h.Text();
        EXPECT_TRUE(f.h.HasText("Could not find/load DOCUMENTS\\STIL.txt there.")) << f.h.Text();
        EXPECT_TRUE(f.h.HasText("Could not find/load DOCUMENTS\\Songlengths.md5 there.")) << f.h.Text();
        EXPECT_TRUE(f.ShowsBelow("Set HVSC folder...", kRed));
        EXPECT_FALSE(f.ShowsBelow("Set HVSC folder...", kGreen));
    }
    // The rest needs the real STIL and song length files. They are copied into a DOCUMENTS folder
    // under a fresh root.
    if (!TestDataPresent("hvsc/STIL.txt") || !TestDataPresent("hvsc/Songlengths.md5")) return;
    const std::string root = PathIn(dir, "C64Music");
    const std::string docs = PathIn(root, "DOCUMENTS");
    std::filesystem::create_directories(std::filesystem::u8path(docs));
    for (const char* name : {"STIL.txt", "Songlengths.md5"})
        std::filesystem::copy_file(std::filesystem::u8path(TestDataPath(std::string("hvsc/") + name)),
                                   std::filesystem::u8path(PathIn(docs, name)));
    Fixture f;
    f.folderAnswer = root;
    f.ClickOrFail("Set HVSC folder...");
    f.h.Frame();
    // The loading line is checked only if the load is still running at this frame, since it may
    // already have finished.
    if (f.app.hvscLoading) {
        EXPECT_TRUE(f.h.HasText("Loading STIL.txt and Songlengths.md5...")) << f.h.Text();
    }
    Finish(f.app.hvscThread);
    f.h.Frame();
    // Counted from the files themselves: entries with text, and hash lines.
    EXPECT_TRUE(f.h.HasText("Loaded 14921 STIL entries.")) << f.h.Text();
    EXPECT_TRUE(f.h.HasText("Loaded 50705 song lengths.")) << f.h.Text();
    EXPECT_TRUE(f.ShowsBelow("Set HVSC folder...", kGreen));
    EXPECT_FALSE(f.ShowsBelow("Set HVSC folder...", kRed)) << f.h.Text();
}

TEST(QualityPopup, NowPlayingFile) {
    const std::string dir = FreshDir("now playing");
    Fixture f;
    const std::string path = f.PlayTuneWithFileIn(dir);
    f.h.Frame();
    // While the option is off nothing is written, and the location button is not drawn.
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(f.h.Find("Choose file location..."), nullptr);

    // Switching on writes the current title at once.
    f.ClickOrFail("Write to text file");
    EXPECT_EQ(ReadText(path), "Tune Name");
    f.h.Frame();
    EXPECT_TRUE(f.h.HasText("File: " + path)) << f.h.Text();

    f.saveAnswer = PathIn(dir, "chosen.txt");
    // The save dialog is asked for nowplaying.txt. The chosen path becomes the file in use and
    // receives the title, while the old file is emptied but kept.
    f.ClickOrFail("Choose file location...");
    EXPECT_EQ(f.calls, std::vector<std::string>{"save nowplaying.txt"});
    EXPECT_EQ(f.app.nowPlayingPath, f.saveAnswer);
    EXPECT_EQ(ReadText(f.saveAnswer), "Tune Name");
    ASSERT_TRUE(FileExists(path));
    EXPECT_EQ(ReadText(path), "") << "the old location holds no frozen title";

    // Choosing the file in use again keeps the title in it.
    f.ClickOrFail("Choose file location...");
    EXPECT_EQ(ReadText(f.saveAnswer), "Tune Name");

    // The old location is given other content. Switching off must empty only the file in use and
    // leave this one untouched.
    WriteText(path, "someone else's");
    f.ClickOrFail("Write to text file");
    EXPECT_FALSE(f.app.nowPlayingEnabled);
    ASSERT_TRUE(FileExists(f.saveAnswer)) << "emptied, not deleted";
    EXPECT_EQ(ReadText(f.saveAnswer), "");
    EXPECT_EQ(ReadText(path), "someone else's") << "only the file in use is emptied";
}

// A now-playing file that cannot be written: the popup names the reason
// under the path while it lasts, the status line's text is set once when the
// writing starts to fail (not again at the next track), and a write that
// works clears both.
TEST(QualityPopup, NowPlayingFileThatCannotBeWritten) {
    const std::string dir = FreshDir("now playing fails");
    const std::string tuneA = ToneWav(PathIn(dir, "Tune A.wav"), 0.5);
    const std::string tuneB = ToneWav(PathIn(dir, "Tune B.wav"), 0.5);
    const std::string readOnly = PathIn(dir, "ro.txt");
    WriteText(readOnly, "");
    const std::string held = PathIn(dir, "held.txt");
    WriteText(held, "");
    const std::string missing = PathIn(dir, "gone");
    // Set by the third case's spoil and closed by its mend; both lambdas capture it by reference,
    // and each spoil opens it again.
    HANDLE holder = INVALID_HANDLE_VALUE;
    const struct {
        std::string path;
        const char* why;
        std::function<void()> spoil, mend;
    } cases[] = {
        {readOnly, "read-only",
         [&] { SetFileAttributesW(Utf8ToWide(readOnly).c_str(), FILE_ATTRIBUTE_READONLY); },
         [&] { SetFileAttributesW(Utf8ToWide(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL); }},
        {PathIn(missing, "np.txt"), "folder not found",
         [&] { std::filesystem::remove_all(std::filesystem::u8path(missing)); },
         [&] { std::filesystem::create_directory(std::filesystem::u8path(missing)); }},
        {held, "in use by another program",
         [&] {
             // Share mode 0 holds the file with no sharing, so other opens of it fail while this
             // handle lives.
             holder = CreateFileW(Utf8ToWide(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
         },
         [&] { CloseHandle(holder); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case gets a fresh fixture. spoil runs before the first track starts and the option
        // is switched on while that track plays, so the very first write fails.
        Fixture f;
        f.app.nowPlayingPath = c.path;
        f.app.CurrentPlaylist().items = {tuneA, tuneB};
        c.spoil();
        f.app.PlayIndex(0);
        f.ClickOrFail("Write to text file");
        f.h.Frame();
        const std::string line = std::string("Cannot write this file: ") + c.why;
        EXPECT_TRUE(f.h.HasText("File: " + c.path)) << f.h.Text();
        EXPECT_TRUE(f.h.HasText(line)) << f.h.Text();
        EXPECT_TRUE(f.ShowsBelow("Choose file location...", kRed));
        // The status text carries the base name and the same reason the popup shows under the
        // path.
        EXPECT_EQ(f.app.nowPlayingNotice, "Could not write now-playing file: " + BaseName(c.path) + ": " + c.why);

        f.app.nowPlayingNotice.clear();  // dismissed
        // The next track fails too, and the cleared notice must stay empty.
        f.app.PlayIndex(1);
        f.h.Frame();
        EXPECT_EQ(f.app.nowPlayingNotice, "") << "said again while it keeps failing";
        EXPECT_TRUE(f.h.HasText(line)) << f.h.Text();

        // After mending, playing tune A writes its title and the red reason disappears.
        c.mend();
        f.app.PlayIndex(0);
        f.h.Frame();
        EXPECT_EQ(ReadText(c.path), "Tune A");
        EXPECT_FALSE(f.h.HasText("Cannot write")) << f.h.Text();
        EXPECT_FALSE(f.ShowsBelow("Choose file location...", kRed));

        // Failing again later is news again.
        c.spoil();
        f.app.PlayIndex(1);
        EXPECT_EQ(f.app.nowPlayingNotice, "Could not write now-playing file: " + BaseName(c.path) + ": " + c.why);
        c.mend();
        f.app.PlayIndex(0);
        EXPECT_EQ(f.app.nowPlayingNotice, "") << "a write that works ends the status line too";
    }
}

// Switched off, the file is emptied; when that fails the path stays in view
// with the reason. The emptying at exit says nothing: no window is left.
TEST(QualityPopup, NowPlayingFileThatCannotBeEmptied) {
    Fixture f;
    // The option is switched off while the file is read-only. It still goes off, the path and
    // reason stay in view, and the notice is set.
    const std::string path = f.PlayTuneWithFileIn(FreshDir("now playing off"));
    f.ClickOrFail("Write to text file");
    ASSERT_EQ(ReadText(path), "Tune Name");
    ASSERT_TRUE(SetFileAttributesW(Utf8ToWide(path).c_str(), FILE_ATTRIBUTE_READONLY));
    f.ClickOrFail("Write to text file");
    f.h.Frame();
    EXPECT_FALSE(f.app.nowPlayingEnabled);
    EXPECT_TRUE(f.h.HasText("File: " + path)) << f.h.Text();
    EXPECT_TRUE(f.h.HasText("Cannot write this file: read-only")) << f.h.Text();
    EXPECT_EQ(f.app.nowPlayingNotice, "Could not write now-playing file: np.txt: read-only");

    // The flags are set back by hand so SaveAtExit has an enabled file that cannot be emptied.
    // Clearing the notice and error first shows that the exit path sets neither.
    f.app.nowPlayingEnabled = true;
    f.app.nowPlayingNotice.clear();
    f.app.nowPlayingError.clear();
    SaveAtExit(f.app, "", 0, 0);
    EXPECT_EQ(f.app.nowPlayingNotice, "");
    EXPECT_EQ(f.app.nowPlayingError, "");
    // The attribute is cleared before reading. The title is still there because nothing could
    // empty the file.
    SetFileAttributesW(Utf8ToWide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadText(path), "Tune Name");
}

TEST(QualityPopup, AlwaysOnTopReachesTheWindow) {
    Fixture f;
    // A real window is needed because the test reads its extended style back from the system.
    f.window = CreateWindowExW(0, L"STATIC", L"on top", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(f.window, nullptr);
    // Each click toggles the setting. Starting from off, the first click turns it on and the
    // second turns it off, and the window's topmost bit follows each time.
    for (bool on : {true, false}) {
        f.ClickOrFail("Always on top");
        EXPECT_EQ(f.app.alwaysOnTop, on);
        EXPECT_EQ((GetWindowLongW(f.window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, on);
    }
    DestroyWindow(f.window);
}

}  // namespace
