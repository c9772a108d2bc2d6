// vornelle.exe end to end under Wine: started as a user starts it, with folders
// of its own per test, driven through its window's messages, the tray, media
// keys and logoff, and judged by the files it leaves, its screen and its sound.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Program.h"
#include "SinkRecorder.h"
#include "TestData.h"
#include "ToneCheck.h"
#include "WindowProbe.h"

namespace {

using e2e::Folders;
using e2e::Program;
using e2e::Read;

std::string BaseNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::string TestName() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

const std::string kDefaultSession =
    "volume=100\nplaylistCount=1\ncurrentPlaylistIndex=0\nplaylistName0=Playlist 1\nplaylistCurIdx0=-1\n"
    "stereoSep=50\ninterpFilter=8\nsidModel=0\nnormEnabled=0\nalwaysOnTop=0\nvisMode=0\nvisPanelHeight=190\n"
    "maxLoopSec=180\nnowPlayingEnabled=0\neq0=0\neq1=0\neq2=0\neq3=0\neq4=0\neq5=0\neq6=0\neq7=0\n";

// Colours of the frame: the window background and the accent of the title.
constexpr int kBackground[3] = {18, 18, 23};
constexpr int kAccent[3] = {255, 158, 66};
constexpr int kErrorRed[3] = {255, 110, 90};

// Text is antialiased: its colour is exact only where a glyph covers whole pixels.
int CountColour(const e2e::Image& shot, const int (&c)[3], int y0, int y1) {
    return shot.Count(c, 12, 0, y0, shot.width, y1);
}

TEST(FirstStart, DefaultWindowAndFiles) {
    const Folders f = e2e::FreshFolders(TestName());
    Program program;
    ASSERT_TRUE(program.Start(f));
    const probe::WindowState state = probe::ReadState(program.Window());
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(state.Width(), 900);
    EXPECT_EQ(state.Height(), 720);
    EXPECT_FALSE(state.topmost);

    e2e::Image shot;
    ASSERT_TRUE(e2e::Screenshot(program.Window(), "first-start", shot));
    const e2e::Image::Pixel corner = shot.At(shot.width - 5, shot.height / 2);
    EXPECT_EQ(corner.r, kBackground[0]);
    EXPECT_EQ(corner.g, kBackground[1]);
    EXPECT_EQ(corner.b, kBackground[2]);
    EXPECT_GE(CountColour(shot, kAccent, 0, 60), 5) << "the accent-coloured title at the top";

    DWORD code = 99;
    ASSERT_TRUE(program.Close(&code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Read(f.settings + "\\window.cfg"), "width=900\nheight=720\n");
    EXPECT_EQ(Read(f.settings + "\\session.cfg"), kDefaultSession);
    EXPECT_EQ(Read(f.settings + "\\session_pl0.m3u"), "#EXTM3U\n");
    EXPECT_NE(Read(f.launch + "\\imgui.ini"), "<missing>");
}

// The prefix's Windows UI font, replaced for one test and put back after it.
class SystemFontSwap {
public:
    SystemFontSwap() {
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        path_ = std::string(windows) + "\\Fonts\\segoeui.ttf";
        saved_ = Read(path_);
    }
    ~SystemFontSwap() {
        if (saved_ == "<missing>")
            DeleteFileA(path_.c_str());
        else
            e2e::Write(path_, saved_);
    }
    void Put(const std::string& bytes) { e2e::Write(path_, bytes); }
    const std::string& Saved() const { return saved_; }

private:
    std::string path_, saved_;
};

// A damaged system font: the program starts, draws with its built-in font
// and quits normally, instead of stopping in the font loader.
TEST(FirstStart, DamagedSystemFontFallsBackToTheBuiltInFont) {
    SystemFontSwap font;
    std::string noise(65536, '\0');
    uint32_t x = 24;
    for (char& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    std::vector<std::pair<const char*, std::string>> files = {{"empty", ""}, {"random-bytes", noise}};
    if (font.Saved() != "<missing>") files.push_back({"cut-in-half", font.Saved().substr(0, font.Saved().size() / 2)});
    const Folders f = e2e::FreshFolders(TestName());
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        font.Put(bytes);
        Program program;
        ASSERT_TRUE(program.Start(f));
        e2e::Image shot;
        ASSERT_TRUE(e2e::Screenshot(program.Window(), std::string("damaged-font-") + what, shot));
        EXPECT_GE(CountColour(shot, kAccent, 0, 60), 5) << "the accent-coloured title at the top";
        DWORD code = 99;
        ASSERT_TRUE(program.Close(&code));
        EXPECT_EQ(code, 0u);
    }
}

// What a saved window.cfg gives at the next start (96 DPI), and what the close writes.
TEST(WindowConfigFile, ClientSizeAtStart) {
    const struct {
        const char* text;
        int width, height;
    } cases[] = {
        {"width=1000\r\nheight=800\r\n", 1000, 800},
        {"width=1200\nheight=500\n", 1200, 720},  // raised to the smallest height
        {"width=150\nheight=800\n", 900, 720},    // out of range: defaults
        {"width=1000\nheight=10001\n", 900, 720},
        {"width=1000\n", 900, 720},  // one number only
        {"width=99999999999\nheight=800\n", 900, 720},
        {"width=330\nheight=120\n", 900, 720},  // a compact window's size
    };
    const Folders f = e2e::FreshFolders(TestName());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CreateDirectoryA(f.settings.c_str(), nullptr);
        e2e::Write(f.settings + "\\window.cfg", c.text);
        Program program;
        ASSERT_TRUE(program.Start(f));
        const probe::WindowState state = probe::ReadState(program.Window());
        EXPECT_EQ(state.Width(), c.width);
        EXPECT_EQ(state.Height(), c.height);
        DWORD code = 99;
        ASSERT_TRUE(program.Close(&code));
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(Read(f.settings + "\\window.cfg"),
                  "width=" + std::to_string(c.width) + "\nheight=" + std::to_string(c.height) + "\n");
    }
}

// Every session key set, three tabs, one named with Polish letters: the next
// start takes them all (the window is topmost) and the close writes the same bytes.
TEST(Session, RoundTripEveryKey) {
    const Folders f = e2e::FreshFolders(TestName());
    CreateDirectoryA(f.settings.c_str(), nullptr);
    const std::string music = f.appData + "\\music";
    CreateDirectoryA(music.c_str(), nullptr);
    std::string tabs[3];
    for (int t = 0; t < 3; ++t) {
        tabs[t] = "#EXTM3U\n";
        for (int i = 0; i < t + 1; ++i) {
            const std::string path = music + "\\tone" + std::to_string(t) + std::to_string(i) + ".wav";
            e2e::WriteSineWav(path, 440, 0.1, 0.2);
            tabs[t] += path + "\n";
        }
        e2e::Write(f.settings + "\\session_pl" + std::to_string(t) + ".m3u", tabs[t]);
    }
    const std::string session =
        "volume=70\nplaylistCount=3\ncurrentPlaylistIndex=1\nplaylistName0=Chip\nplaylistCurIdx0=0\n"
        "playlistName1=\xC5\x81\xC3\xB3\x64\xC5\xBA\nplaylistCurIdx1=1\nplaylistName2=Third\nplaylistCurIdx2=-1\n"
        "stereoSep=80\ninterpFilter=4\nsidModel=1\nnormEnabled=1\nalwaysOnTop=1\nvisMode=2\nvisPanelHeight=250\n"
        "maxLoopSec=240\nnowPlayingEnabled=1\nhvscRoot=" +
        music + "\nnowPlayingPath=" + f.appData +
        "\\np.txt\neq0=15\neq1=-30\neq2=0\neq3=25\neq4=-120\neq5=120\neq6=5\neq7=-5\n";
    e2e::Write(f.settings + "\\session.cfg", session);

    Program program;
    ASSERT_TRUE(program.Start(f));
    EXPECT_TRUE(probe::ReadState(program.Window()).topmost);
    DWORD code = 99;
    ASSERT_TRUE(program.Close(&code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Read(f.settings + "\\session.cfg"), session);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(Read(f.settings + "\\session_pl" + std::to_string(t) + ".m3u"), tabs[t]);
}

// A saved session of one tab holding `paths`.
void WriteOneTab(const Folders& f, const std::vector<std::string>& paths) {
    CreateDirectoryA(f.settings.c_str(), nullptr);
    std::string m3u = "#EXTM3U\n";
    for (const std::string& p : paths) m3u += p + "\n";
    e2e::Write(f.settings + "\\session_pl0.m3u", m3u);
    e2e::Write(f.settings + "\\session.cfg", "playlistCount=1\nplaylistName0=Playlist 1\n");
}

// A file name in other scripts is drawn, not left blank: the playlist row of
// "Мелодия ♪ 日本.xm" (Cyrillic and the note from the font, the two ideographs
// as its replacement mark) lights about as many text pixels as a Latin name of
// as many characters does, measured against the row of ".xm" alone.
TEST(FirstStart, NamesInOtherScriptsAreDrawn) {
    static constexpr int kText[3] = {232, 232, 238};
    auto textPixels = [](const std::string& name) {
        const Folders f = e2e::FreshFolders(TestName() + "." + std::to_string(name.size()));
        WriteOneTab(f, {f.appData + "\\" + name});
        Program program;
        if (!program.Start(f)) return -1;
        e2e::Image shot;
        const bool shown = e2e::Screenshot(program.Window(), "names-" + std::to_string(name.size()), shot);
        DWORD code = 99;
        EXPECT_TRUE(program.Close(&code));
        return shown ? shot.Count(kText, 40, 0, 0, shot.width, shot.height) : -1;
    };
    const int other =
        textPixels("\xD0\x9C\xD0\xB5\xD0\xBB\xD0\xBE\xD0\xB4\xD0\xB8\xD1\x8F \xE2\x99\xAA \xE6\x97\xA5\xE6\x9C\xAC.xm");
    const int latin = textPixels("Melodia x ab.xm");
    const int bare = textPixels(".xm");
    ASSERT_GT(latin, bare) << "the Latin name is drawn";
    EXPECT_GT(other - bare, (latin - bare) * 6 / 10) << other << " text pixels, Latin " << latin << ", bare " << bare;
}

// Two tone files in the first tab, the first playing from the command line.
struct TwoTones {
    Folders f;
    std::string first, second;
    explicit TwoTones(const std::string& name) : f(e2e::FreshFolders(name)) {
        first = f.appData + "\\a.wav";
        second = f.appData + "\\b.wav";
        e2e::WriteSineWav(first, 1000, 0.5, 30);
        e2e::WriteSineWav(second, 1500, 0.5, 30);
        WriteOneTab(f, {first, second});
    }
};

TEST(Tray, MinimiseShowMenuAndExitWhileHidden) {
    TwoTones t(TestName());
    // CR LF line ends: a rewrite of the file would show as LF.
    const std::string savedSize = "width=1000\r\nheight=800\r\n";
    e2e::Write(t.f.settings + "\\window.cfg", savedSize);
    Program program;
    Program::Options options;
    options.args = {t.first};
    ASSERT_TRUE(program.Start(t.f, options));
    HWND w = program.Window();

    probe::PostMinimise(w);
    for (int i = 0; i < 200 && probe::ReadState(w).visible; ++i) Sleep(50);
    EXPECT_FALSE(probe::ReadState(w).visible) << "a minimised window lives in the tray";
    probe::PostTrayMouse(w, WM_LBUTTONDOWN);
    probe::PostTrayMouse(w, WM_LBUTTONUP);
    Sleep(500);
    EXPECT_FALSE(probe::ReadState(w).visible) << "a single click does nothing";
    probe::PostTrayMouse(w, WM_LBUTTONDBLCLK);
    probe::WindowState shown;
    for (int i = 0; i < 100 && !(shown = probe::ReadState(w)).visible; ++i) Sleep(50);
    EXPECT_TRUE(shown.visible);
    EXPECT_FALSE(shown.minimized);
    EXPECT_EQ(shown.Width(), 1000);

    // The menu while playing (its picture against one looked at), then
    // "Previous track" on the first entry plays that entry again.
    auto openMenu = [&] {
        probe::PostTrayMouse(w, WM_RBUTTONUP);
        HWND menu = nullptr;
        for (int i = 0; i < 100 && !(menu = probe::OpenMenu(program.Pid())); ++i) Sleep(50);
        return menu;
    };
    HWND menu = openMenu();
    ASSERT_NE(menu, nullptr);
    e2e::Image shot;
    ASSERT_TRUE(e2e::Screenshot(menu, "tray-menu-playing", shot));
    EXPECT_EQ(e2e::DifferentPixels(shot, "tray-menu-playing"), 0)
        << "items: Show Vornelle, separator, Pause, Next track, Previous track, separator, Exit";
    probe::PostKeys(w, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});  // the fourth item: Previous track
    for (int i = 0; i < 40 && probe::OpenMenu(program.Pid()); ++i) Sleep(50);
    EXPECT_EQ(probe::OpenMenu(program.Pid()), nullptr) << "the menu closed";

    // A click elsewhere closes the menu.
    ASSERT_NE(openMenu(), nullptr);
    const probe::WindowState at = probe::ReadState(w);
    EXPECT_EQ(e2e::RunUnix("xdotool mousemove " + std::to_string(at.client.left + 600) + " " +
                           std::to_string(at.client.top + 400) + " click 1"),
              0);
    for (int i = 0; i < 40 && probe::OpenMenu(program.Pid()); ++i) Sleep(50);
    EXPECT_EQ(probe::OpenMenu(program.Pid()), nullptr) << "an outside click closes the menu";

    // Hidden again, then "Exit" from the menu.
    probe::PostMinimise(w);
    Sleep(800);
    ASSERT_NE(openMenu(), nullptr);
    probe::PostKeys(w, {VK_UP, VK_RETURN});  // from the top, Up wraps to the last item: Exit
    DWORD code = 99;
    ASSERT_TRUE(program.WaitExit(&code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Read(t.f.settings + "\\window.cfg"), savedSize) << "a hidden window's 0 x 0 is not saved";
    const std::string session = Read(t.f.settings + "\\session.cfg");
    EXPECT_NE(session.find("playlistCurIdx0=0\n"), std::string::npos) << session;
}

// Explorer restarted while the window was in the tray: the icon comes back, so
// the window can still be reached.
TEST(Tray, IconBackAfterExplorerRestarts) {
    const Folders f = e2e::FreshFolders(TestName());
    Program program;
    ASSERT_TRUE(program.Start(f));
    HWND w = program.Window();
    EXPECT_TRUE(probe::TrayIconPresent(w));
    probe::PostMinimise(w);
    for (int i = 0; i < 200 && probe::ReadState(w).visible; ++i) Sleep(50);
    EXPECT_FALSE(probe::ReadState(w).visible);

    probe::RestartTaskbar(w);
    bool back = false;
    for (int i = 0; i < 100 && !(back = probe::TrayIconPresent(w)); ++i) Sleep(50);
    EXPECT_TRUE(back) << "the icon is added to the new taskbar";
    EXPECT_FALSE(probe::ReadState(w).visible) << "with its icon back, the window stays in the tray";

    DWORD code = 99;
    ASSERT_TRUE(program.Close(&code));
    EXPECT_EQ(code, 0u);
}

// Each of the tray menu's items clicked with the mouse, each judged by what it
// does (swapped ids fail): "Show Vornelle" shows the hidden window; "Play",
// with nothing loaded yet, plays the restored current entry; "Pause" pauses and
// the item then reads "Play", which plays on; "Next track" moves on. The
// now-playing file tells what plays and whether it is paused.
TEST(Tray, ShowPlayPauseAndNextClicked) {
    TwoTones t(TestName());
    const std::string np = t.f.appData + "\\np.txt";
    e2e::Write(t.f.settings + "\\session.cfg",
               "playlistCount=1\nplaylistName0=Playlist 1\nplaylistCurIdx0=0\n"
               "nowPlayingEnabled=1\nnowPlayingPath=" +
                   np + "\n");
    Program program;
    ASSERT_TRUE(program.Start(t.f));
    HWND w = program.Window();
    auto nowPlaying = [&](const std::string& text) {
        for (int i = 0; i < 100 && Read(np) != text; ++i) Sleep(50);
        return Read(np);
    };
    ASSERT_EQ(nowPlaying(""), "") << "nothing loaded";

    // Item centres in the menu's picture (tests/e2e/golden/tray-menu-*.png).
    enum Item { kShow = 11, kPlayPause = 36, kNext = 52 };
    auto click = [&](Item item, const char* shotName = nullptr) {
        probe::PostTrayMouse(w, WM_RBUTTONUP);
        HWND menu = nullptr;
        for (int i = 0; i < 100 && !(menu = probe::OpenMenu(program.Pid())); ++i) Sleep(50);
        if (!menu) return false;
        if (shotName) {
            e2e::Image shot;
            EXPECT_TRUE(e2e::Screenshot(menu, shotName, shot));
            EXPECT_EQ(e2e::DifferentPixels(shot, shotName), 0) << shotName;
        }
        const probe::WindowState at = probe::ReadState(menu);
        if (e2e::RunUnix("xdotool mousemove " + std::to_string(at.client.left + 40) + " " +
                         std::to_string(at.client.top + item) + " click 1") != 0)
            return false;
        for (int i = 0; i < 40 && probe::OpenMenu(program.Pid()); ++i) Sleep(50);
        return probe::OpenMenu(program.Pid()) == nullptr;
    };

    probe::PostMinimise(w);
    for (int i = 0; i < 100 && probe::ReadState(w).visible; ++i) Sleep(50);
    ASSERT_FALSE(probe::ReadState(w).visible);
    ASSERT_TRUE(click(kShow));
    probe::WindowState shown;
    for (int i = 0; i < 100 && !(shown = probe::ReadState(w)).visible; ++i) Sleep(50);
    EXPECT_TRUE(shown.visible) << "Show Vornelle";
    EXPECT_FALSE(shown.minimized);
    EXPECT_EQ(Read(np), "") << "showing plays nothing";

    ASSERT_TRUE(click(kPlayPause, "tray-menu-paused"));  // "Play" while nothing plays
    EXPECT_EQ(nowPlaying("a"), "a") << "Play with nothing loaded";
    ASSERT_TRUE(click(kPlayPause, "tray-menu-playing"));
    EXPECT_EQ(nowPlaying("a (paused)"), "a (paused)") << "Pause";
    ASSERT_TRUE(click(kPlayPause, "tray-menu-paused"));
    EXPECT_EQ(nowPlaying("a"), "a") << "Play";
    ASSERT_TRUE(click(kNext));
    EXPECT_EQ(nowPlaying("b"), "b") << "Next track";

    DWORD code = 99;
    ASSERT_TRUE(program.Close(&code));
    EXPECT_EQ(code, 0u);
}

TEST(Logoff, SavesTheCommandLineEntry) {
    const Folders f = e2e::FreshFolders(TestName());
    const std::string tone = f.appData + "\\logoff tone.wav";
    e2e::WriteSineWav(tone, 1000, 0.5, 30);
    Program program;
    Program::Options options;
    options.args = {tone};
    ASSERT_TRUE(program.Start(f, options));
    EXPECT_TRUE(probe::SimulateLogoff(program.Window(), program.Process())) << "query-end-session answers TRUE";
    EXPECT_EQ(Read(f.settings + "\\session_pl0.m3u"), "#EXTM3U\n" + tone + "\n");
    EXPECT_EQ(Read(f.settings + "\\window.cfg"), "width=900\nheight=720\n");
    EXPECT_NE(Read(f.settings + "\\session.cfg").find("playlistCurIdx0=0\n"), std::string::npos);
}

// Volume steps, a mute and its undo, and the next track, as the keys of a
// keyboard send them; what they leave is in the session after the close.
TEST(MediaKeys, VolumeStepsMuteAndNext) {
    TwoTones t(TestName());
    Program program;
    Program::Options options;
    options.args = {t.first};
    ASSERT_TRUE(program.Start(t.f, options));
    for (int command : {APPCOMMAND_VOLUME_DOWN, APPCOMMAND_VOLUME_DOWN, APPCOMMAND_VOLUME_DOWN, APPCOMMAND_VOLUME_MUTE,
                        APPCOMMAND_VOLUME_MUTE, APPCOMMAND_MEDIA_NEXTTRACK})
        probe::PostAppCommand(program.Window(), command);
    Sleep(800);
    DWORD code = 99;
    ASSERT_TRUE(program.Close(&code));
    EXPECT_EQ(code, 0u);
    const std::string session = Read(t.f.settings + "\\session.cfg");
    EXPECT_EQ(session.substr(0, session.find('\n')), "volume=85");
    EXPECT_NE(session.find("playlistCurIdx0=1\n"), std::string::npos) << session;
}

// With no sound server (its ctest entry starts none) the start shows the audio
// error; after OK the window works and a close saves.
TEST(NoSoundServer, ErrorBoxThenTheWindowWorks) {
    const Folders f = e2e::FreshFolders(TestName());
    Program program;
    Program::Options options;
    options.expectWindowShown = false;
    ASSERT_TRUE(program.Start(f, options));
    const probe::MessageBoxInfo box = probe::FindMessageBox(program.Pid(), 30000);
    ASSERT_NE(box.box, nullptr) << "no message box";
    EXPECT_EQ(box.caption, L"Vornelle - audio error");
    const std::wstring head = L"Failed to start audio (WASAPI and fallback WinMM both failed):\n";
    const std::wstring tail = L"\nPlease send the text above for further diagnostics.";
    EXPECT_EQ(box.text.substr(0, head.size()), head);
    ASSERT_GE(box.text.size(), tail.size());
    EXPECT_EQ(box.text.substr(box.text.size() - tail.size()), tail);
    EXPECT_NE(box.text.find(L"\n\nDetails of all WASAPI attempts:\n"), std::wstring::npos);
    EXPECT_NE(box.text.find(L"\nWinMM error: "), std::wstring::npos);
    probe::PressOk(box);
    ASSERT_TRUE(program.WaitForWindowShown());
    probe::PostAppCommand(program.Window(), APPCOMMAND_VOLUME_MUTE);  // handled without sound too
    Sleep(300);
    DWORD code = 99;
    ASSERT_TRUE(program.Close(&code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Read(f.settings + "\\window.cfg"), "width=900\nheight=720\n");
    // Closed muted: the volume from before muting is saved.
    EXPECT_EQ(Read(f.settings + "\\session.cfg").substr(0, 11), "volume=100\n");
}

// Sound through the program: the sink's monitor is recorded while `play` runs.
// Skips when there is no recorder here.
#define REQUIRE_RECORDER()                                   \
    do {                                                     \
        const std::string why = SinkRecorder::Unavailable(); \
        if (!why.empty()) GTEST_SKIP() << why;               \
    } while (0)

// First and last sample above the noise floor, in frames (first > last when
// silent), and how much of that span was played: on a busy machine the output
// inserts blocks of exact zeros when its thread misses the decoder, which
// lengthen the span but not the music.
struct Audible {
    size_t first = 1, last = 0;
    size_t inserted = 0;  // frames in runs of 64 or more exact zeros inside the span
    double Seconds(int rate) const { return first > last ? 0.0 : double(last - first + 1) / rate; }
    double PlayedSeconds(int rate) const { return first > last ? 0.0 : double(last - first + 1 - inserted) / rate; }
};
Audible FindAudible(const Recording& r) {
    Audible a;
    for (size_t i = 0; i < r.left.size(); ++i)
        if (std::fabs(r.left[i]) > 0.003f || std::fabs(r.right[i]) > 0.003f) {
            if (a.first > a.last) a.first = i;
            a.last = i;
        }
    size_t run = 0;
    for (size_t i = a.first; i <= a.last && a.first <= a.last; ++i) {
        run = (r.left[i] == 0.0f && r.right[i] == 0.0f) ? run + 1 : 0;
        if (run == 64)
            a.inserted += 64;
        else if (run > 64)
            ++a.inserted;
    }
    return a;
}

// Starts the program with `args`, records `seconds` of its sound from the start
// (with a screenshot named `shot` halfway when one is given), and closes it
// (exit code 0).
Recording RecordRun(const Folders& f, const std::string& name, const std::vector<std::string>& args, double seconds,
                    const std::string& shot = "") {
    Recording recording;
    SinkRecorder recorder(name);
    EXPECT_TRUE(recorder.Start());
    Program program;
    Program::Options options;
    options.args = args;
    EXPECT_TRUE(program.Start(f, options));
    Sleep(static_cast<DWORD>(seconds * 500));
    e2e::Image image;
    if (!shot.empty()) {
        EXPECT_TRUE(e2e::Screenshot(program.Window(), shot, image));
    }
    Sleep(static_cast<DWORD>(seconds * 500));
    EXPECT_TRUE(recorder.Stop());
    EXPECT_TRUE(recorder.Read(recording));
    DWORD code = 99;
    EXPECT_TRUE(program.Close(&code));
    EXPECT_EQ(code, 0u);
    return recording;
}

// A tone given on the command line plays and is added once; the same path again
// adds nothing, nor does a file of a type the program does not play.
TEST(CommandLine, ToneWavPlaysAndIsAddedOnce) {
    REQUIRE_RECORDER();
    const Folders f = e2e::FreshFolders(TestName());
    const std::string tone = f.appData + "\\tone.wav";
    e2e::WriteSineWav(tone, 1000, 0.5, 2.0);
    const Recording first = RecordRun(f, "cmdline-tone", {tone}, 3.0);
    const Audible a = FindAudible(first);
    ASSERT_GT(a.Seconds(first.rate), 1.5);
    const std::vector<float> played(first.left.begin() + a.first, first.left.begin() + a.last + 1);
    const ToneReport report = AnalyseTone(played, first.rate, 1000);
    EXPECT_NEAR(report.frequency, 1000, 10) << report.Describe();
    EXPECT_NEAR(report.rms, 0.5 / std::sqrt(2.0), 0.02) << report.Describe();
    EXPECT_NEAR(a.PlayedSeconds(first.rate), 2.0, 0.1);
    const std::string m3u = f.settings + "\\session_pl0.m3u";
    EXPECT_EQ(Read(m3u), "#EXTM3U\n" + tone + "\n");

    const std::string text = f.appData + "\\notes.txt";
    e2e::Write(text, "not music\n");
    for (const std::string& again : {tone, text}) {
        SCOPED_TRACE(again);
        Program program;
        Program::Options options;
        options.args = {again};
        ASSERT_TRUE(program.Start(f, options));
        DWORD code = 99;
        ASSERT_TRUE(program.Close(&code));
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(Read(m3u), "#EXTM3U\n" + tone + "\n");
    }
}

// A module cut short fails to open: the status line shows the error in red.
TEST(CommandLine, TruncatedModuleShowsTheRedStatusLine) {
    VORNELLE_REQUIRE_TESTDATA("mod/hiscreen.mod");
    const Folders f = e2e::FreshFolders(TestName());
    const std::string module = Read(TestDataPath("mod/hiscreen.mod"));
    const std::string broken = f.appData + "\\broken.mod";
    e2e::Write(broken, module.substr(0, 600));
    Program program;
    Program::Options options;
    options.args = {broken};
    ASSERT_TRUE(program.Start(f, options));
    e2e::Image shot;
    ASSERT_TRUE(e2e::Screenshot(program.Window(), "truncated-module", shot));
    EXPECT_GE(CountColour(shot, kErrorRed, 0, shot.height), 5) << "a red status line";
    DWORD code = 99;
    ASSERT_TRUE(program.Close(&code));
    EXPECT_EQ(code, 0u);
}

// Three entries with the middle one missing: the first plays, then the third,
// then silence.
TEST(EndOfTrack, MissingMiddleEntryIsSkipped) {
    REQUIRE_RECORDER();
    const Folders f = e2e::FreshFolders(TestName());
    const std::string first = f.appData + "\\one.wav", missing = f.appData + "\\two.wav",
                      third = f.appData + "\\three.wav";
    e2e::WriteSineWav(first, 1000, 0.5, 1.0);
    e2e::WriteSineWav(third, 2000, 0.5, 1.0);
    WriteOneTab(f, {first, missing, third});
    const Recording r = RecordRun(f, "end-of-track", {first}, 4.0);
    const Audible a = FindAudible(r);
    const size_t part = static_cast<size_t>(0.8 * r.rate);
    ASSERT_GT(a.last, a.first + 2 * part) << "both tones played";
    const std::vector<float> head(r.left.begin() + a.first, r.left.begin() + a.first + part);
    const std::vector<float> tail(r.left.begin() + a.last + 1 - part, r.left.begin() + a.last + 1);
    EXPECT_NEAR(AnalyseTone(head, r.rate, 1000).frequency, 1000, 10);
    EXPECT_NEAR(AnalyseTone(tail, r.rate, 2000).frequency, 2000, 20);
    // Two seconds of tone and the switch between them; then nothing more.
    EXPECT_GT(a.PlayedSeconds(r.rate), 1.9);
    EXPECT_LT(a.PlayedSeconds(r.rate), 2.3);
    EXPECT_GT(r.left.size() - a.last, static_cast<size_t>(r.rate / 2)) << "silence after the third";
}

// One real file of each format family through the program: audible, and where
// it ends by itself, of the right length.
TEST(Formats, OneFilePerFamilyPlays) {
    REQUIRE_RECORDER();
    const struct {
        const char* file;
        double seconds;  // its length; 0 for tunes that play on until the user moves on
    } cases[] = {
        {"mod/hiscreen.mod", 7.68},          {"sid/Commando.sid", 0},
        {"vgm/test-noise.vgm", 12.8},        {"sap/timett.sap", 0},
        {"ym/2018_nq_skrju_demosong.ym", 0}, {"wav/wav_s24.wav", 1.0},
        {"flac/lena.flac", 12.27},           {"mp3/sweep.mp3", 1.0},
    };
    for (const auto& c : cases) {
        if (!TestDataPresent(c.file)) continue;
        SCOPED_TRACE(c.file);
        const Folders f = e2e::FreshFolders(TestName() + "/" + BaseNameOf(c.file));
        const double recordFor = c.seconds > 0 ? c.seconds + 3.0 : 4.0;
        // The window playing a module is the README's picture.
        const bool module = std::string(c.file) == "mod/hiscreen.mod";
        const Recording r = RecordRun(f, "format", {e2e::WinPath(TestDataPath(c.file).substr(2))}, recordFor,
                                      module ? "playing-module" : "");
        const Audible a = FindAudible(r);
        EXPECT_GT(a.PlayedSeconds(r.rate), c.seconds > 0 ? 0.5 : 1.5) << "audible";
        if (c.seconds > 0) {
            // Quiet edges and rests shorten what is heard; a wrong rate or a loop shows plainly.
            EXPECT_GT(a.PlayedSeconds(r.rate), c.seconds - 1.0);
            EXPECT_LT(a.PlayedSeconds(r.rate), c.seconds + 0.3);
        }
    }
}

// The sound device taken away while music plays, as an unplugged headset is: the server's
// sink is unloaded and later loaded again as the default.

#define REQUIRE_SINK_CONTROL()                                      \
    do {                                                            \
        const std::string why = SinkRecorder::SinkControlUnavailable(); \
        if (!why.empty()) GTEST_SKIP() << why;                      \
    } while (0)

// Pixels that differ between two screenshots of the window in its bottom `rows` rows: with the
// visualisation off, only the transport panel's counter and seek bar change there while a track plays.
long CounterPixelsChanged(const e2e::Image& a, const e2e::Image& b, int rows = 240) {
    if (a.width != b.width || a.height != b.height) return -1;
    long changed = 0;
    for (int y = std::max(0, a.height - rows); y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const e2e::Image::Pixel p = a.At(x, y), q = b.At(x, y);
            changed += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    return changed;
}

// Two screenshots a second apart, named `name`-1 and -2: the pixels of the transport panel that
// changed between them (none when the counter stands still; -1 without screenshots).
long CounterMoves(HWND window, const std::string& name) {
    e2e::Image first, second;
    if (!e2e::Screenshot(window, name + "-1", first)) return -1;
    Sleep(1000);
    if (!e2e::Screenshot(window, name + "-2", second)) return -1;
    return CounterPixelsChanged(first, second);
}

Recording Recorded(const SinkRecorder& recorder) {
    Recording r;
    EXPECT_TRUE(recorder.Read(r));
    return r;
}

std::string DescribeLevels(const char* what, const Recording& r, const Audible& a) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: %.2f s recorded, sound from %.3f s to %.3f s, %.3f s of it played\n", what,
                  static_cast<double>(r.left.size()) / r.rate, static_cast<double>(a.first) / r.rate,
                  static_cast<double>(a.last) / r.rate, a.PlayedSeconds(r.rate));
    return text;
}

// The longest the sound may take to come back once a device is there again.
constexpr double kSoundAgainSeconds = 2.0;

// A module plays; its device goes for 2.5 s and comes back. The new device gets the sound within
// two seconds, the counter moves again, and the module plays to its end with nothing skipped
// while it was silent (what was heard before and after adds up to its length); then the list
// moves on to the next entry (a silent WAV, so that only the module is heard).
TEST(DeviceLoss, SoundComesBackAndTheTrackEndsAtItsLength) {
    REQUIRE_RECORDER();
    REQUIRE_SINK_CONTROL();
    VORNELLE_REQUIRE_TESTDATA("mod/hiscreen.mod");
    constexpr double kModuleSeconds = 7.68;
    const Folders f = e2e::FreshFolders(TestName());
    const std::string module = e2e::WinPath(TestDataPath("mod/hiscreen.mod").substr(2));
    const std::string next = f.appData + "\\next.wav", np = f.appData + "\\np.txt";
    e2e::WriteSineWav(next, 1000, 0.0, 20);
    WriteOneTab(f, {module, next});
    e2e::Write(f.settings + "\\session.cfg",
               "playlistCount=1\nplaylistName0=Playlist 1\nnowPlayingEnabled=1\nnowPlayingPath=" + np + "\n");

    SinkRecorder before("device-loss-before"), after("device-loss-after");
    ASSERT_TRUE(before.Start());
    Program program;
    ASSERT_TRUE(program.StartWith(f, module));
    const HWND w = program.Window();

    ASSERT_TRUE(SinkRecorder::ChangeSink("remove"));
    EXPECT_TRUE(before.Stop()) << "the recorder of the old sink ended with it";
    Sleep(2500);
    ASSERT_TRUE(SinkRecorder::ChangeSink("add"));
    EXPECT_TRUE(after.Start()) << "a recorder of the new sink";
    Sleep(1000);
    EXPECT_GT(CounterMoves(w, "device-loss-back"), 0) << "the counter moves again";

    // The module has less than its length left to play; then the silent entry.
    std::string playing;
    for (int i = 0; i < 200 && (playing = Read(np)) != "next"; ++i) Sleep(50);
    EXPECT_EQ(playing, "next") << "the list moved on after the module";
    Sleep(300);
    EXPECT_TRUE(after.Stop());
    const Recording heardBefore = Recorded(before), heardAfter = Recorded(after);
    DWORD code = 99;
    EXPECT_TRUE(program.Close(&code));
    EXPECT_EQ(code, 0u);

    const Audible a = FindAudible(heardBefore), b = FindAudible(heardAfter);
    const std::string levels = DescribeLevels("before the loss", heardBefore, a) +
                               DescribeLevels("on the new device", heardAfter, b);
    const double soundAgain = SinkRecorder::SinkBackToPlaying();
    std::printf("%s", levels.c_str());
    std::printf("the new sink played %.3f s after its return\n", soundAgain);
    ASSERT_GT(a.PlayedSeconds(heardBefore.rate), 0.3) << "the module was heard before the loss\n" << levels;
    ASSERT_GT(b.PlayedSeconds(heardAfter.rate), 0.0) << "no sound on the new device\n" << levels;
    EXPECT_GE(soundAgain, 0) << "the new sink never played\n" << levels;
    EXPECT_LT(soundAgain, kSoundAgainSeconds) << "sound again within two seconds of the device's return\n" << levels;
    // What is lost with the device is the little the server held; quiet edges and a start-up dip on a busy
    // server shorten what is heard. A position that ran on in the 2.5 s without a device would lose them all.
    const double played = a.PlayedSeconds(heardBefore.rate) + b.PlayedSeconds(heardAfter.rate);
    EXPECT_GT(played, kModuleSeconds - 1.5) << levels;
    EXPECT_LT(played, kModuleSeconds + 0.3) << levels;
    EXPECT_GT(heardAfter.left.size() - b.last, static_cast<size_t>(heardAfter.rate / 4))
        << "the next entry is silent\n" << levels;
}

// No device for five seconds: the window says so on a red status line that begins "No audio
// output: no sound device could be opened." (its picture in tests/e2e/golden, found wherever the
// layout puts it), and when the device is back the tone is heard again and the line is gone.
TEST(DeviceLoss, StatusLineWhileNoDeviceThenSoundAgain) {
    REQUIRE_RECORDER();
    REQUIRE_SINK_CONTROL();
    const Folders f = e2e::FreshFolders(TestName());
    const std::string tone = f.appData + "\\tone.wav";
    e2e::WriteSineWav(tone, 1000, 0.5, 30);
    Program program;
    ASSERT_TRUE(program.StartWith(f, tone));
    const HWND w = program.Window();

    ASSERT_TRUE(SinkRecorder::ChangeSink("remove"));
    Sleep(3000);
    e2e::Image gone;
    ASSERT_TRUE(e2e::Screenshot(w, "no-audio-output", gone));
    POINT at{};
    EXPECT_TRUE(e2e::FindGolden(gone, "no-audio-output", 8, &at))
        << "the status line \"No audio output: no sound device could be opened. ...\"";
    EXPECT_GE(CountColour(gone, kErrorRed, at.y, at.y + 20), 20) << "in red";
    Sleep(2000);

    SinkRecorder recorder("device-back");
    ASSERT_TRUE(SinkRecorder::ChangeSink("add"));
    EXPECT_TRUE(recorder.Start()) << "a recorder of the new sink";
    Sleep(2500);
    e2e::Image back;
    ASSERT_TRUE(e2e::Screenshot(w, "audio-output-back", back));
    EXPECT_FALSE(e2e::FindGolden(back, "no-audio-output", 8)) << "the line goes when the sound is back";
    EXPECT_TRUE(recorder.Stop());
    const Recording r = Recorded(recorder);
    DWORD code = 99;
    EXPECT_TRUE(program.Close(&code));
    EXPECT_EQ(code, 0u);

    const Audible a = FindAudible(r);
    const std::string levels = DescribeLevels("on the new device", r, a);
    const double soundAgain = SinkRecorder::SinkBackToPlaying();
    std::printf("%s", levels.c_str());
    std::printf("the new sink played %.3f s after its return\n", soundAgain);
    ASSERT_GT(a.PlayedSeconds(r.rate), 0.5) << "the tone again\n" << levels;
    EXPECT_GE(soundAgain, 0) << "the new sink never played\n" << levels;
    EXPECT_LT(soundAgain, kSoundAgainSeconds) << levels;
    const std::vector<float> heard(r.left.begin() + a.first, r.left.begin() + a.last + 1);
    const ToneReport report = AnalyseTone(heard, r.rate, 1000);
    EXPECT_NEAR(report.frequency, 1000, 10) << report.Describe();
}

}  // namespace
