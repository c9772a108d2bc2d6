// The main window of vornelle.exe end to end: the shortcut keys typed on the
// real window and heard in the sink's recording, compact mode's window sizes,
// and the pattern view's effect on the sound. Widgets are found by drawing the
// same interface headless with the program's font at the window's client size.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "App.h"
#include "MainWindow.h"
#include "Program.h"
#include "SinkRecorder.h"
#include "TestData.h"
#include "ToneCheck.h"
#include "UiHarness.h"
#include "WindowProbe.h"
#include "theme.h"

namespace {

using e2e::Folders;
using e2e::Program;

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

std::string CaseName() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Rectangle of a widget of the main window in client pixels, from headless
// frames (`frames` of them) of the same interface over an App that `setup`
// prepares: the program's font and style at 96 DPI. `id` is an icon button's
// id or another widget's label, or a playlist row found by its label's end;
// a widget clipped away is not found.
bool WidgetRect(const char* id, int clientW, int clientH, const std::function<void(App&)>& setup, ImRect& out,
                int frames = 3) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    bool found = false;
    {
        ui_test::UiHarness h(ImVec2(static_cast<float>(clientW), static_cast<float>(clientH)));
        ImGui::StyleColorsDark();
        theme::Apply();
        LoadFontsWithPolishSupport(h.Io(), 1.0f);
        App app;
        setup(app);
        h.rawFrames = true;
        h.draw = [&] { DrawUI(app, nullptr); };
        h.Frame(frames);
        const ui_test::Item* item = h.FindId(h.IdIn("Vornelle", {id, "##btn"}));
        // Icon buttons of the panels sit in child windows of their own.
        for (size_t i = 0; !item && i < h.Items().size(); ++i)
            item = h.FindId(h.IdIn(h.Items()[i].window.c_str(), {id, "##btn"}));
        if (!item) item = h.Find(id);
        const std::string rowEnd = std::string("   ") + id;
        for (size_t i = 0; !item && i < h.Items().size(); ++i) {
            const std::string& label = h.Items()[i].label;
            if (label.size() > rowEnd.size() && label.compare(label.size() - rowEnd.size(), rowEnd.size(), rowEnd) == 0)
                item = &h.Items()[i];
        }
        if (item) {
            out = item->rect;
            found = true;
        }
    }
    ImGui::SetCurrentContext(previous);
    return found;
}

// Centre of a widget of the default App's interface (see WidgetRect), with
// `rows` as the selected tab's entries.
bool WidgetCentre(const char* id, int clientW, int clientH, bool mini, POINT& out,
                  const std::vector<std::string>& rows = {}) {
    const auto setup = [mini, &rows](App& app) {
        app.miniMode = mini;
        app.CurrentPlaylist().items = rows;
    };
    ImRect rect;
    if (!WidgetRect(id, clientW, clientH, setup, rect)) return false;
    out = POINT{static_cast<LONG>(rect.GetCenter().x), static_cast<LONG>(rect.GetCenter().y)};
    return true;
}

// The X window behind a Wine window, for xdotool.
std::string XWindow(HWND window) {
    return std::to_string(reinterpret_cast<uintptr_t>(GetPropA(window, "__wine_x11_whole_window")));
}

// xdotool commands on the window, focused first: what a user types or clicks.
bool Xdo(HWND window, const std::string& commands) {
    return e2e::RunUnix("xdotool windowfocus --sync " + XWindow(window) + " " + commands) == 0;
}

// The system's file or folder dialog the program opened: `path` typed into
// its name field in place of what it proposes, then Return. The dialog, or
// null when none opened.
HWND AnswerDialog(DWORD pid, const std::string& path) {
    const probe::MessageBoxInfo dialog = probe::FindMessageBox(pid, 20000);
    if (!dialog.box) return nullptr;
    Pause(500);
    if (!Xdo(dialog.box, "key End shift+Home BackSpace type --delay 30 '" + path + "'") ||
        !Xdo(dialog.box, "key Return"))
        return nullptr;
    return dialog.box;
}

// Keys (xdotool key names) pressed one after the other.
bool TypeKeys(HWND window, const std::string& keys) { return Xdo(window, "key --delay 60 " + keys); }

// A key with Ctrl held down around it, as slowly as a person.
bool CtrlKey(HWND window, const std::string& key) {
    return Xdo(window, "keydown ctrl sleep 0.15 key " + key + " sleep 0.15 keyup ctrl");
}

bool ClickClient(HWND window, POINT at, int clicks = 1) {
    const probe::WindowState s = probe::ReadState(window);
    return Xdo(window, "mousemove --sync " + std::to_string(s.client.left + at.x) + " " +
                           std::to_string(s.client.top + at.y) + " sleep 0.1 click --repeat " + std::to_string(clicks) +
                           " --delay 80 1");
}

// A click on the toolbar button `id`, then `folder` typed into the name field
// of the system's folder dialog it opens; empty when done, else what failed.
std::string ChooseFolder(const Program& program, const char* id, const std::string& folder) {
    const HWND w = program.Window();
    const probe::WindowState state = probe::ReadState(w);
    POINT button{};
    if (!WidgetCentre(id, state.Width(), state.Height(), false, button)) return std::string("no button ") + id;
    if (!ClickClient(w, button)) return "the click failed";
    const HWND dialog = AnswerDialog(program.Pid(), folder);
    if (!dialog) return "no folder dialog, or typing into it failed";
    // Wine's dialog takes a second or two to go; the window runs its loop meanwhile.
    for (int i = 0; i < 400 && IsWindow(dialog); ++i) Pause(50);
    return IsWindow(dialog) ? "the dialog stayed open" : "";
}

// A 16-bit stereo WAV whose left and right sample at time t is amp * sin(phase(t)).
void WriteWav(const std::string& path, double seconds, double amp, const std::function<double(double)>& phase) {
    const uint32_t frames = static_cast<uint32_t>(seconds * kRate);
    std::string b;
    auto put = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    b += "RIFF";
    put(36 + frames * 4, 4);
    b += "WAVEfmt ";
    put(16, 4), put(1, 2), put(2, 2), put(kRate, 4), put(kRate * 4, 4), put(4, 2), put(16, 2);
    b += "data";
    put(frames * 4, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(32767.0 * amp * std::sin(phase(i / double(kRate)))));
        put(static_cast<uint16_t>(v), 2), put(static_cast<uint16_t>(v), 2);
    }
    e2e::Write(path, b);
}

// The chirp's frequency rises by this much each second: its pitch tells the position.
constexpr double kChirpBase = 300, kChirpRise = 40;
double ChirpPosition(double frequency) { return (frequency - kChirpBase) / kChirpRise; }

// Spans of sound between runs of exact zeros at least `minGap` frames long.
struct Span {
    size_t begin, end;
};
std::vector<Span> SoundSpans(const std::vector<float>& x, size_t minGap) {
    std::vector<Span> spans;
    size_t i = 0;
    while (i < x.size()) {
        while (i < x.size() && x[i] == 0.0f) ++i;
        if (i == x.size()) break;
        Span s{i, i};
        size_t zeros = 0;
        for (; i < x.size() && zeros < minGap; ++i) {
            zeros = x[i] == 0.0f ? zeros + 1 : 0;
            if (x[i] != 0.0f) s.end = i + 1;
        }
        spans.push_back(s);
    }
    return spans;
}

// Frequency in [from, to): the median period between rising zero crossings
// (interpolated between samples), so that a block the sound server dropped
// under load does not move it.
double FrequencyIn(const std::vector<float>& x, size_t from, size_t to) {
    std::vector<double> periods;
    double previous = -1;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = double(i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
            if (previous >= 0) periods.push_back(at - previous);
            previous = at;
        }
    if (periods.size() < 3) return 0.0;
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return kRate / periods[periods.size() / 2];
}

// Peak level in [from, to): unlike the RMS, dropped blocks do not lower it.
double PeakIn(const std::vector<float>& x, size_t from, size_t to) {
    float peak = 0;
    for (size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

std::string Underruns(const std::vector<double>& times) {
    std::string text = "server underruns:";
    for (double t : times) {
        char time[32];
        std::snprintf(time, sizeof time, " %.3f s", t);
        text += time;
    }
    return times.empty() ? text + " none" : text;
}

// Runs of exact zeros (both channels) of at least `minFrames` between the first
// and the last sound, as [first, end) frames.
std::vector<std::pair<size_t, size_t>> InnerSilences(const Recording& r, size_t minFrames) {
    size_t first = r.left.size(), last = 0;
    for (size_t i = 0; i < r.left.size(); ++i)
        if (r.left[i] != 0.0f || r.right[i] != 0.0f) first = std::min(first, i), last = i;
    std::vector<std::pair<size_t, size_t>> runs;
    size_t run = 0;
    for (size_t i = first; i <= last && i < r.left.size(); ++i) {
        if (r.left[i] == 0.0f && r.right[i] == 0.0f) {
            ++run;
        } else {
            if (run >= minFrames) runs.emplace_back(i - run, i);
            run = 0;
        }
    }
    return runs;
}

// The chirp (60 s, amplitude 0.4) at `chirp`, first in the saved session's one
// tab (selected), `more` after it.
void WriteChirpSession(const Folders& f, const std::string& chirp, const std::vector<std::string>& more) {
    WriteWav(chirp, 60.0, 0.4, [](double t) { return 2 * kPi * (kChirpBase * t + kChirpRise * t * t / 2); });
    CreateDirectoryA(f.settings.c_str(), nullptr);
    e2e::Write(f.settings + "\\session.cfg",
               "playlistCount=1\ncurrentPlaylistIndex=0\nplaylistName0=Playlist 1\nplaylistCurIdx0=0\n");
    std::string m3u = "#EXTM3U\n" + chirp + "\n";
    for (const std::string& path : more) m3u += path + "\n";
    e2e::Write(f.settings + "\\session_pl0.m3u", m3u);
}

// The chirp's position at either end of a span, from the pitch of its first or
// last tenth of a second (so each is the position 0.05 s inside the span).
constexpr size_t kChirpWindow = kRate / 10;
double ChirpStart(const std::vector<float>& x, const Span& s) {
    return ChirpPosition(FrequencyIn(x, s.begin, s.begin + kChirpWindow));
}
double ChirpEnd(const std::vector<float>& x, const Span& s) {
    return ChirpPosition(FrequencyIn(x, s.end - kChirpWindow, s.end));
}
std::string DescribeChirpSpans(const std::vector<float>& x, const std::vector<Span>& spans) {
    std::string described;
    for (const Span& s : spans)
        described += "span " + std::to_string(s.begin / double(kRate)) + " s to " +
                     std::to_string(s.end / double(kRate)) + " s, chirp position " + std::to_string(ChirpStart(x, s)) +
                     " to " + std::to_string(ChirpEnd(x, s)) + "\n";
    return described;
}

// Ends the recording, closes the program (exit code 0) and gives what was recorded.
Recording StopAndClose(SinkRecorder& recorder, Program& program) {
    Recording rec;
    EXPECT_TRUE(recorder.Stop());
    DWORD code = 99;
    EXPECT_TRUE(program.Close(&code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(recorder.Read(rec));
    return rec;
}

#define REQUIRE_RECORDER()                                   \
    do {                                                     \
        const std::string why = SinkRecorder::Unavailable(); \
        if (!why.empty()) GTEST_SKIP() << why;               \
    } while (0)

// One run, one recording: the pause, both seeks, the next track, the volume
// keys, mute, and typing into the filter, each told apart by the silence or
// the pitch and level around it.
TEST(Keys, HeardInTheRecording) {
    REQUIRE_RECORDER();
    const Folders f = e2e::FreshFolders(CaseName());
    // A: a 60 s chirp; B: a steady 5 kHz tone. Both at amplitude 0.4.
    const std::string a = f.appData + "\\chirp.wav", b = f.appData + "\\steady.wav";
    WriteWav(b, 20.0, 0.4, [](double t) { return 2 * kPi * 5000 * t; });
    WriteChirpSession(f, a, {b});

    Program program;
    ASSERT_TRUE(program.StartWith(f, a));
    const HWND w = program.Window();
    const probe::WindowState state = probe::ReadState(w);
    POINT filter{};
    ASSERT_TRUE(WidgetCentre("##playlistfilter", state.Width(), state.Height(), false, filter));

    SinkRecorder recorder(CaseName());
    ASSERT_TRUE(recorder.Start());
    Pause(800);
    ASSERT_TRUE(TypeKeys(w, "space"));  // pause: span 1 ends
    Pause(800);
    ASSERT_TRUE(TypeKeys(w, "Right space"));  // +5 s while paused, resume: span 2
    Pause(1200);
    ASSERT_TRUE(TypeKeys(w, "space"));
    Pause(800);
    ASSERT_TRUE(TypeKeys(w, "Left space"));  // -5 s: span 3
    Pause(1200);
    ASSERT_TRUE(CtrlKey(w, "Right"));  // the steady tone follows at once
    Pause(1000);
    ASSERT_TRUE(TypeKeys(w, "Down Down Down Down Down Down Down Down Down Down"));
    Pause(1000);
    ASSERT_TRUE(TypeKeys(w, "m"));  // mute: exact zeros
    Pause(800);
    ASSERT_TRUE(TypeKeys(w, "m"));  // back at the level before: span 4 goes on
    Pause(800);
    ASSERT_TRUE(ClickClient(w, filter));
    Pause(300);
    // Into the field nothing happens; Up ends it, as it takes the navigation out of the field.
    ASSERT_TRUE(TypeKeys(w, "m space Left Right Up"));
    Pause(1000);
    const Recording rec = StopAndClose(recorder, program);
    ASSERT_EQ(rec.rate, kRate);
    const std::vector<float>& x = rec.left;
    // A pause or a mute lasts far longer than any stall of the sound server.
    const std::vector<Span> spans = SoundSpans(x, kRate / 4);
    const size_t window = kChirpWindow;
    auto endPos = [&](const Span& s) { return ChirpEnd(x, s); };
    auto startPos = [&](const Span& s) { return ChirpStart(x, s); };
    SCOPED_TRACE(DescribeChirpSpans(x, spans));
    ASSERT_EQ(spans.size(), 4u) << "three spans cut by two pauses, then the mute";
    // Each window's pitch is its middle's: 0.05 s from either end.
    EXPECT_NEAR(startPos(spans[1]) - endPos(spans[0]), 5.0 + 0.1, 0.25) << "Right: 5 s on";
    EXPECT_NEAR(startPos(spans[2]) - endPos(spans[1]), -5.0 + 0.1, 0.25) << "Left: 5 s back";

    // Span 2 turns from the chirp into the steady tone, and ten Down keys take
    // its level to half (-6 dB); span 3 (after the mute) is at that level.
    const Span& steady = spans[2];
    size_t switchAt = steady.begin;
    for (size_t at = steady.begin; at + window <= steady.end; at += window / 2)
        if (std::fabs(FrequencyIn(x, at, at + window) - 5000) < 20) {
            switchAt = at;
            break;
        }
    ASSERT_GT(switchAt, steady.begin) << "Ctrl+Right played the next entry";
    const double full = PeakIn(x, switchAt + window, switchAt + 2 * window);
    const double lowered = PeakIn(x, steady.end - window, steady.end);
    EXPECT_NEAR(full, 0.4, 0.002);
    EXPECT_NEAR(20 * std::log10(lowered / full), -6.02, 0.05);
    const Span& after = spans[3];
    EXPECT_NEAR(PeakIn(x, after.begin + window, after.begin + 2 * window), lowered, 0.002) << "M restored the level";
    EXPECT_NEAR(FrequencyIn(x, after.end - window, after.end), 5000, 20) << "typing in the filter changed nothing";
    EXPECT_NEAR(PeakIn(x, after.end - window, after.end), lowered, 0.002);
}

// A click on a row, and a double-click that plays one, leave the keys working:
// Space pauses and resumes, Right seeks on.
TEST(Keys, WorkAfterAClickOnARow) {
    REQUIRE_RECORDER();
    const Folders f = e2e::FreshFolders(CaseName());
    // Two copies of the 60 s chirp: the pitch tells the position in either.
    const std::string a = f.appData + "\\first.wav", b = f.appData + "\\second.wav";
    WriteChirpSession(f, a, {b});
    e2e::Write(b, e2e::Read(a));

    Program program;
    ASSERT_TRUE(program.StartWith(f, a));
    const HWND w = program.Window();
    const probe::WindowState state = probe::ReadState(w);
    POINT rowA{}, rowB{};
    ASSERT_TRUE(WidgetCentre("first.wav", state.Width(), state.Height(), false, rowA, {a, b}));
    ASSERT_TRUE(WidgetCentre("second.wav", state.Width(), state.Height(), false, rowB, {a, b}));

    SinkRecorder recorder(CaseName());
    ASSERT_TRUE(recorder.Start());
    Pause(1500);
    ASSERT_TRUE(ClickClient(w, rowB));  // selects the row, plays nothing
    Pause(300);
    ASSERT_TRUE(TypeKeys(w, "space"));  // span 1 ends
    Pause(800);
    ASSERT_TRUE(TypeKeys(w, "Right space"));  // +5 s while paused, resume: span 2
    Pause(1200);
    ASSERT_TRUE(ClickClient(w, rowB, 2));  // the second copy from its start
    Pause(1500);
    ASSERT_TRUE(TypeKeys(w, "space"));  // span 2 ends
    Pause(800);
    ASSERT_TRUE(TypeKeys(w, "Right space"));  // span 3
    Pause(1200);
    ASSERT_TRUE(ClickClient(w, rowA));
    Pause(300);
    ASSERT_TRUE(TypeKeys(w, "space"));  // span 3 ends
    Pause(800);
    const Recording rec = StopAndClose(recorder, program);
    ASSERT_EQ(rec.rate, kRate);
    const std::vector<float>& x = rec.left;
    const std::vector<Span> spans = SoundSpans(x, kRate / 4);
    SCOPED_TRACE(DescribeChirpSpans(x, spans));
    ASSERT_EQ(spans.size(), 3u) << "three pauses by Space, each after a click on a row";
    EXPECT_NEAR(ChirpStart(x, spans[1]) - ChirpEnd(x, spans[0]), 5.0 + 0.1, 0.25) << "Right after a click";
    EXPECT_LT(ChirpEnd(x, spans[1]), 3.0) << "the double-click played the second copy from its start";
    EXPECT_NEAR(ChirpStart(x, spans[2]) - ChirpEnd(x, spans[1]), 5.0 + 0.1, 0.25) << "Right after a double-click";
}

// The media keys' play/pause and stop both hold the track where it is: each
// pause is a run of exact zeros, and the chirp goes on from the pitch it had.
TEST(MediaKeys, PlayPauseAndStopKeepThePosition) {
    REQUIRE_RECORDER();
    const Folders f = e2e::FreshFolders(CaseName());
    const std::string chirp = f.appData + "\\chirp.wav";
    WriteChirpSession(f, chirp, {});
    Program program;
    Program::Options options;
    options.args = {chirp};
    ASSERT_TRUE(program.Start(f, options));
    const HWND w = program.Window();

    SinkRecorder recorder(CaseName());
    ASSERT_TRUE(recorder.Start());
    Pause(800);
    // Each pair ends one span of sound and starts the next.
    const int pairs[][2] = {
        {APPCOMMAND_MEDIA_PLAY_PAUSE, APPCOMMAND_MEDIA_PLAY_PAUSE},
        {APPCOMMAND_MEDIA_STOP, APPCOMMAND_MEDIA_PLAY},
        {APPCOMMAND_MEDIA_STOP, APPCOMMAND_MEDIA_PLAY_PAUSE},
        {APPCOMMAND_MEDIA_PAUSE, APPCOMMAND_MEDIA_PLAY},
    };
    for (const auto& pair : pairs) {
        probe::PostAppCommand(w, pair[0]);
        Pause(800);
        probe::PostAppCommand(w, pair[1]);
        Pause(1000);
    }
    const Recording rec = StopAndClose(recorder, program);
    ASSERT_EQ(rec.rate, kRate);
    const std::vector<Span> spans = SoundSpans(rec.left, kRate / 4);
    SCOPED_TRACE(DescribeChirpSpans(rec.left, spans));
    ASSERT_EQ(spans.size(), std::size(pairs) + 1);
    for (size_t i = 0; i + 1 < spans.size(); ++i) {
        SCOPED_TRACE("pause " + std::to_string(i + 1));
        // The two windows' middles are 0.1 s of music apart.
        EXPECT_NEAR(ChirpStart(rec.left, spans[i + 1]) - ChirpEnd(rec.left, spans[i]), 0.1, 0.25);
        EXPECT_GT(spans[i + 1].begin - spans[i].end, static_cast<size_t>(kRate / 2)) << "silent while paused";
    }
}

uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Closing the window while "Export all to WAV" runs: the program ends at
// once with 0, the file being written is a whole WAV of what it holds, and
// the later entries are never started.
TEST(BatchExport, CloseWhileExporting) {
    const char* tunes[] = {"sid/Commando.sid", "sid/Gyruss.sid", "sid/Wizball.sid"};
    for (const char* tune : tunes) VORNELLE_REQUIRE_TESTDATA(tune);
    const Folders f = e2e::FreshFolders(CaseName());
    const std::string out = f.appData + "\\out";
    ASSERT_TRUE(CreateDirectoryA(out.c_str(), nullptr));
    CreateDirectoryA(f.settings.c_str(), nullptr);
    // Tunes of no stated length: each export renders minutes of emulation.
    std::string m3u = "#EXTM3U\n";
    for (const char* tune : tunes) m3u += e2e::WinPath(TestDataPath(tune).substr(2)) + "\n";
    e2e::Write(f.settings + "\\session_pl0.m3u", m3u);
    e2e::Write(f.settings + "\\session.cfg", "playlistCount=1\nplaylistName0=Playlist 1\n");

    Program program;
    ASSERT_TRUE(program.Start(f));
    ASSERT_EQ(ChooseFolder(program, "exportwav", out), "");

    const std::string first = out + "\\Commando.wav";
    for (int i = 0; i < 200 && !e2e::Exists(first); ++i) Pause(50);
    ASSERT_TRUE(e2e::Exists(first)) << "the export did not start";
    Pause(300);
    DWORD code = 99;
    ASSERT_TRUE(program.Close(&code, 10000));
    EXPECT_EQ(code, 0u);

    // The files written so far: whole WAV files, the last one cut short; none after it.
    bool ended = false;
    int written = 0;
    for (const char* name : {"Commando", "Gyruss", "Wizball"}) {
        SCOPED_TRACE(name);
        const std::string wav = e2e::Read(out + "\\" + name + ".wav");
        if (wav == "<missing>") {
            ended = true;
            continue;
        }
        EXPECT_FALSE(ended) << "a file after one that was never started";
        ++written;
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(wav.substr(36, 4), "data");
        EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
        EXPECT_GT(wav.size(), 44u) << "the cut file holds what was rendered";
    }
    EXPECT_TRUE(ended) << "the close did not cut the batch short";
    EXPECT_GE(written, 1);
}

// Add folder of a collection-sized tree (57,000 files in 1,723 folders, made
// on the Unix side): once the folder dialog has gone, the window answers
// every message throughout, well inside the 5 s after which the system calls
// it not responding, the line "Adding files… N found" shows while the walk
// runs, and the saved tab then holds every file, sorted by path.
TEST(AddFolder, WindowAnswersWhileACollectionIsAdded) {
    const Folders f = e2e::FreshFolders(CaseName());
    const std::string tree = f.root + "/tree";
    constexpr int kFiles = 57000;
    // 26 letters with 1,696 artist folders among them, and the tree itself.
    const std::string make = "mkdir '" + tree + "' && cd '" + tree +
                             "' && awk 'BEGIN{for(d=0;d<1696;d++) printf \"%c/A_%04d\\n\", 65+d%26, d}' | "
                             "xargs mkdir -p && awk 'BEGIN{for(i=0;i<" +
                             std::to_string(kFiles) +
                             ";i++){d=i%1696; printf \"%c/A_%04d/T%05d.sid\\n\", 65+d%26, d, i}}' | xargs touch";
    ASSERT_EQ(e2e::RunUnix(make, 60000), 0);

    Program program;
    ASSERT_TRUE(program.Start(f));
    const HWND w = program.Window();
    ASSERT_EQ(ChooseFolder(program, "addfolder", e2e::WinPath(tree)), "");

    // Until the line has come and gone: a message sent to the window between
    // screenshots, each answered within a bound twenty times the goal's.
    int shots = 0, unanswered = 0, withLine = 0;
    double slowestMs = 0;
    bool lineGone = false;
    for (int i = 0; i < 400 && !lineGone; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result)) ++unanswered;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        slowestMs = std::max(slowestMs, ms);
        e2e::Image shot;
        ASSERT_TRUE(e2e::Screenshot(w, "add-folder-" + std::to_string(shots++), shot));
        if (e2e::FindGolden(shot, "adding-files", 8))
            ++withLine;
        else
            lineGone = withLine > 0;
        if (withLine == 0 && i >= 40) break;  // never shown
    }
    std::printf("%d screenshots, %d with the line; slowest answer %.0f ms\n", shots, withLine, slowestMs);
    EXPECT_EQ(unanswered, 0) << "the window left a message unanswered for 2 s";
    EXPECT_GT(withLine, 0) << "the line \"Adding files\u2026 N found\" never showed";
    ASSERT_TRUE(lineGone) << "the add did not end";

    DWORD code = 99;
    ASSERT_TRUE(program.Close(&code, 30000));
    EXPECT_EQ(code, 0u);
    const std::string m3u = e2e::Read(f.settings + "\\session_pl0.m3u");
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = m3u.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(m3u.substr(at, end - at));
    ASSERT_EQ(lines.size(), kFiles + 1u);
    EXPECT_EQ(lines[0], "#EXTM3U");
    EXPECT_TRUE(std::is_sorted(lines.begin() + 1, lines.end()));
    EXPECT_EQ(lines[1], e2e::WinPath(tree) + "\\A\\A_0000\\T00000.sid");
}

// A dialog window of the process other than `other` (the overwrite question
// the save dialog asks); null when there is none yet.
HWND OtherDialog(DWORD pid, HWND other) {
    struct Search {
        DWORD pid;
        HWND other, found;
    } search{pid, other, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            wchar_t cls[16] = {};
            GetClassNameW(w, cls, 16);
            if (owner != s->pid || w == s->other || !IsWindowVisible(w) || wcscmp(cls, L"#32770") != 0) return TRUE;
            s->found = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Files the user asked to be written that cannot be: a read-only now-playing
// file puts a red status line up from the start and a red reason in the
// settings; saving the playlist onto a read-only file (answering Yes to the
// question whether to replace it) adds a second red line and leaves the file
// as it was.
TEST(FileErrors, PlaylistSaveAndNowPlayingSaySo) {
    const Folders f = e2e::FreshFolders(CaseName());
    CreateDirectoryA(f.settings.c_str(), nullptr);
    const std::string tone = f.appData + "\\tone.wav";
    e2e::WriteSineWav(tone, 440, 0.1, 0.5);
    const std::string np = f.appData + "\\np.txt";
    const std::string m3u = f.appData + "\\mine.m3u";
    const std::string old = "#EXTM3U\nC:\\Music\\old.mod\n";
    e2e::Write(np, "");
    e2e::Write(m3u, old);
    ASSERT_TRUE(SetFileAttributesA(np.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesA(m3u.c_str(), FILE_ATTRIBUTE_READONLY));
    e2e::Write(f.settings + "\\session_pl0.m3u", "#EXTM3U\n" + tone + "\n");
    e2e::Write(f.settings + "\\session.cfg",
               "playlistCount=1\nplaylistName0=Playlist 1\nnowPlayingEnabled=1\nnowPlayingPath=" + np + "\n");

    Program program;
    ASSERT_TRUE(program.Start(f));
    const HWND w = program.Window();
    const probe::WindowState state = probe::ReadState(w);
    e2e::Image before;
    ASSERT_TRUE(e2e::Screenshot(w, "file-errors-now-playing", before));
    constexpr int kRed[3] = {255, 110, 90};
    const int redBefore = before.Count(kRed, 12, 0, 0, before.width, before.height);
    EXPECT_GE(redBefore, 5) << "the now-playing file's red status line";

    POINT button{};
    ASSERT_TRUE(WidgetCentre("saveplaylist", state.Width(), state.Height(), false, button, {tone}));
    ASSERT_TRUE(ClickClient(w, button));
    const HWND dialog = AnswerDialog(program.Pid(), m3u);
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    HWND question = nullptr;
    for (int i = 0; i < 100 && !(question = OtherDialog(program.Pid(), dialog)); ++i) Pause(50);
    ASSERT_NE(question, nullptr) << "no question whether to replace the file";
    PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
    for (int i = 0; i < 100 && IsWindow(dialog); ++i) Pause(50);
    Pause(500);

    e2e::Image saved;
    ASSERT_TRUE(e2e::Screenshot(w, "file-errors-playlist-save", saved));
    const int redAfter = saved.Count(kRed, 12, 0, 0, saved.width, saved.height);
    EXPECT_GT(redAfter, redBefore * 3 / 2) << "a second red line: " << redBefore << " then " << redAfter;
    EXPECT_EQ(e2e::Read(m3u), old) << "the read-only playlist file changed";

    POINT settings{};
    ASSERT_TRUE(WidgetCentre("settings", state.Width(), state.Height(), false, settings, {tone}));
    ASSERT_TRUE(ClickClient(w, settings));
    Pause(500);
    // The now-playing section ends the popup's scrolling column.
    const probe::WindowState now = probe::ReadState(w);
    const int popupX = settings.x, popupY = now.Height() / 2;
    ASSERT_TRUE(Xdo(w, "mousemove --sync " + std::to_string(now.client.left + popupX) + " " +
                           std::to_string(now.client.top + popupY) + " click --repeat 40 --delay 20 5"));
    Pause(500);
    e2e::Image popup;
    ASSERT_TRUE(e2e::Screenshot(w, "file-errors-settings", popup));
    // Inside the popup, below the status lines: the reason under the path.
    EXPECT_GE(popup.Count(kRed, 12, popupX - 100, popup.height / 2, popupX + 150, popup.height), 20);

    DWORD code = 99;
    ASSERT_TRUE(program.Close(&code));
    EXPECT_EQ(code, 0u);
    SetFileAttributesA(np.c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA(m3u.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Compact mode: the size, a refused resize, the way back, and the normal size
// kept for the next start when the window closes in compact mode.
TEST(Compact, SizeResizeRestoreAndClose) {
    const Folders f = e2e::FreshFolders(CaseName());
    POINT gomini{}, restore{};
    {
        Program program;
        ASSERT_TRUE(program.Start(f));
        const HWND w = program.Window();
        probe::WindowState s = probe::ReadState(w);
        ASSERT_EQ(s.Width(), 900);
        ASSERT_EQ(s.Height(), 720);
        ASSERT_TRUE(WidgetCentre("gomini", 900, 720, false, gomini));
        ASSERT_TRUE(WidgetCentre("restore", 330, 120, true, restore));
        SCOPED_TRACE("gomini at " + std::to_string(gomini.x) + "," + std::to_string(gomini.y) + " of the client at " +
                     std::to_string(s.client.left) + "," + std::to_string(s.client.top));

        ASSERT_TRUE(ClickClient(w, gomini));
        Pause(500);
        s = probe::ReadState(w);
        EXPECT_EQ(s.Width(), 330);
        EXPECT_EQ(s.Height(), 120);
        SetWindowPos(w, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Pause(300);
        s = probe::ReadState(w);
        EXPECT_EQ(s.Width(), 330) << "the compact window keeps its size";
        EXPECT_EQ(s.Height(), 120);

        ASSERT_TRUE(ClickClient(w, restore));
        Pause(500);
        s = probe::ReadState(w);
        EXPECT_EQ(s.Width(), 900);
        EXPECT_EQ(s.Height(), 720);

        ASSERT_TRUE(ClickClient(w, gomini));
        Pause(500);
        ASSERT_EQ(probe::ReadState(w).Width(), 330);
        DWORD code = 99;
        ASSERT_TRUE(program.Close(&code));
        EXPECT_EQ(code, 0u);
    }
    EXPECT_EQ(e2e::Read(f.settings + "\\window.cfg"), "width=900\nheight=720\n");
    Program again;
    ASSERT_TRUE(again.Start(f));
    const probe::WindowState s = probe::ReadState(again.Window());
    EXPECT_EQ(s.Width(), 900);
    EXPECT_EQ(s.Height(), 720);
    DWORD code = 99;
    ASSERT_TRUE(again.Close(&code));
}

// The pattern view shows the playing module while the audio thread renders it:
// the sound must not lose blocks to the engine's decoder lock. Zeros that the
// sound server made itself (it found Wine's side of the stream empty, which a
// busy machine causes) are told apart by the server's log and not counted.
TEST(PatternView, NoSilentBlocksInTheMusic) {
    REQUIRE_RECORDER();
    VORNELLE_REQUIRE_TESTDATA("mod/misimprm.mod");
    const std::string module = e2e::WinPath(TestDataPath("mod/misimprm.mod").substr(2));
    for (int visMode : {3, 0}) {
        SCOPED_TRACE(visMode == 3 ? "pattern view open" : "view off");
        std::string log;
        bool clean = false, starvedEachTime = true;
        for (int attempt = 1; attempt <= 3 && !clean; ++attempt) {
            const Folders f = e2e::FreshFolders(CaseName() + "." + std::to_string(visMode));
            CreateDirectoryA(f.settings.c_str(), nullptr);
            e2e::Write(f.settings + "\\session.cfg", "visMode=" + std::to_string(visMode) + "\n");
            SinkRecorder recorder(CaseName() + "-" + std::to_string(visMode));
            WakeLatencyProbe wake;
            ASSERT_TRUE(recorder.Start());
            Program program;
            Program::Options options;
            options.args = {module};
            ASSERT_TRUE(program.Start(f, options));
            Pause(10000);
            ASSERT_TRUE(recorder.Stop());
            const double lateMs = wake.Stop();
            DWORD code = 99;
            ASSERT_TRUE(program.Close(&code));
            Recording rec;
            ASSERT_TRUE(recorder.Read(rec));
            ASSERT_GT(PeakIn(rec.left, 0, rec.left.size()), 0.01f) << "the module was not heard";
            const std::vector<double> underruns = recorder.ServerUnderruns(rec);
            // A block lost to the lock is a whole callback's worth of zeros (several ms).
            std::string runs;
            size_t ours = 0;
            for (const auto& run : InnerSilences(rec, static_cast<size_t>(rec.rate / 200))) {
                const double from = static_cast<double>(run.first) / rec.rate;
                const double to = static_cast<double>(run.second) / rec.rate;
                const bool server = std::any_of(underruns.begin(), underruns.end(),
                                                [&](double t) { return t > from - 0.1 && t < to + 0.1; });
                if (!server) ++ours;
                char text[96];
                std::snprintf(text, sizeof text, " %zu frames at %.3f s%s;", run.second - run.first, from,
                              server ? " (server underrun)" : "");
                runs += text;
            }
            clean = ours == 0;
            if (!clean) starvedEachTime = starvedEachTime && lateMs >= kStarvedWakeMs;
            log += "attempt " + std::to_string(attempt) + ": inner runs of zeros:" + (runs.empty() ? " none;" : runs) +
                   " " + Underruns(underruns) + ", " + wake.Describe() + "\n";
        }
        std::printf("%s", log.c_str());
        if (!clean && starvedEachTime) GTEST_SKIP() << "the machine starved the audio threads:\n" << log;
        EXPECT_TRUE(clean) << log;
    }
}

// The first frame's interface over `count` tabs named "Playlist 1" and on, with
// tab `selected` selected (see WidgetRect).
std::function<void(App&)> NumberedTabs(int count, int selected) {
    return [count, selected](App& app) {
        app.playlists.clear();
        for (int i = 1; i <= count; ++i) app.playlists.push_back(NamedPlaylist{"Playlist " + std::to_string(i), {}});
        app.currentPlaylist = selected;
    };
}

// A saved session of thirty tabs whose selected tab lies beyond the lines the
// tab row shows first: at start, at the default size, the row is wrapped and
// the selected tab (filled with the accent) and the new-tab button are on
// screen; a click on "+" adds a tab, shown selected, that the saved session keeps.
TEST(Session, ThirtyTabsWrapWithTheSelectedTabInView) {
    constexpr int kTabs = 30, kSelected = 26;
    constexpr int kAccentRgb[3] = {255, 158, 66}, kButtonRgb[3] = {38, 38, 49};
    const Folders f = e2e::FreshFolders(CaseName());
    CreateDirectoryA(f.settings.c_str(), nullptr);
    std::string session =
        "playlistCount=" + std::to_string(kTabs) + "\ncurrentPlaylistIndex=" + std::to_string(kSelected) + "\n";
    for (int i = 0; i < kTabs; ++i)
        session += "playlistName" + std::to_string(i) + "=Playlist " + std::to_string(i + 1) + "\n";
    e2e::Write(f.settings + "\\session.cfg", session);

    Program program;
    ASSERT_TRUE(program.Start(f));
    const HWND w = program.Window();
    const probe::WindowState s = probe::ReadState(w);
    ASSERT_EQ(s.Width(), 900);
    ASSERT_EQ(s.Height(), 720);
    // The pointer off the tabs, so that none shows its hover colour.
    auto pointerAway = [&] {
        return Xdo(
            w, "mousemove --sync " + std::to_string(s.client.left + 890) + " " + std::to_string(s.client.top + 715));
    };
    auto filled = [](const e2e::Image& shot, const ImRect& r, const int(&rgb)[3]) {
        const int n = shot.Count(rgb, 4, static_cast<int>(r.Min.x), static_cast<int>(r.Min.y),
                                 static_cast<int>(r.Max.x), static_cast<int>(r.Max.y));
        return static_cast<double>(n) / (r.GetWidth() * r.GetHeight());
    };
    ASSERT_TRUE(pointerAway());
    Pause(300);
    e2e::Image shot;
    ASSERT_TRUE(e2e::Screenshot(w, "tabs-30-selected-27", shot));
    // Where the program's first frame puts them.
    ImRect selected, plus, first;
    ASSERT_TRUE(WidgetRect("##Playlist 27", 900, 720, NumberedTabs(kTabs, kSelected), selected, 1))
        << "the selected tab is drawn in the first frame";
    ASSERT_TRUE(WidgetRect("+##newplaylist", 900, 720, NumberedTabs(kTabs, kSelected), plus, 1));
    EXPECT_FALSE(WidgetRect("##Playlist 1", 900, 720, NumberedTabs(kTabs, kSelected), first, 1))
        << "the first line is scrolled out of view for the selected tab";
    EXPECT_GT(filled(shot, selected, kAccentRgb), 0.5) << "the selected tab is on screen";
    EXPECT_GT(filled(shot, plus, kButtonRgb), 0.5) << "the new-tab button is on screen";

    ASSERT_TRUE(ClickClient(w, POINT{static_cast<LONG>(plus.GetCenter().x), static_cast<LONG>(plus.GetCenter().y)}));
    Pause(300);
    ASSERT_TRUE(pointerAway());
    Pause(300);
    ImRect added;
    ASSERT_TRUE(WidgetRect("##Playlist 31", 900, 720, NumberedTabs(kTabs + 1, kTabs), added, 1));
    ASSERT_TRUE(e2e::Screenshot(w, "tabs-31-after-new-tab", shot));
    EXPECT_GT(filled(shot, added, kAccentRgb), 0.5) << "the new tab is on screen, selected";

    DWORD code = 99;
    ASSERT_TRUE(program.Close(&code));
    EXPECT_EQ(code, 0u);
    const std::string saved = e2e::Read(f.settings + "\\session.cfg");
    EXPECT_NE(saved.find("playlistCount=31\ncurrentPlaylistIndex=30\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("playlistName30=Playlist 31\n"), std::string::npos) << saved;
}

// One run of the SID texts: the tune's bytes and the HVSC folder's STIL.txt.
struct TextRun {
    const char* name;
    std::string tune, stil;
};

// Plays each run's tune from `hvscPath` (its place in an HVSC folder, '/'
// separated) with the SID information panel open, and expects the windows of
// the two runs to match everywhere but the seek row, whose time moves on. A
// text read as the wrong encoding draws other glyphs (a replacement mark that
// swallows letters, or nothing for a control code) and the windows differ.
void ExpectDrawnAlike(const TextRun (&runs)[2], const std::string& hvscPath, const std::string& nowPlaying) {
    constexpr int kText[3] = {232, 232, 238};
    e2e::Image shots[2];
    ImRect seek, splitter;
    std::string tunePath[2];
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(runs[r].name);
        const Folders f = e2e::FreshFolders(CaseName() + "." + runs[r].name);
        const std::string root = f.appData + "\\hvsc";
        std::string dir = root;
        for (const std::string& d : {root, root + "\\DOCUMENTS", f.settings}) CreateDirectoryA(d.c_str(), nullptr);
        for (size_t at = 1, slash; (slash = hvscPath.find('/', at)) != std::string::npos; at = slash + 1) {
            dir += "\\" + hvscPath.substr(at, slash - at);
            CreateDirectoryA(dir.c_str(), nullptr);
        }
        e2e::Write(root + "\\DOCUMENTS\\STIL.txt", runs[r].stil);
        tunePath[r] = dir + "\\" + hvscPath.substr(hvscPath.rfind('/') + 1);
        e2e::Write(tunePath[r], runs[r].tune);
        e2e::Write(f.settings + "\\session_pl0.m3u", "#EXTM3U\n" + tunePath[r] + "\n");
        e2e::Write(f.settings + "\\session.cfg", "playlistCount=1\nplaylistName0=Playlist 1\nvisMode=5\nhvscRoot=" +
                                                     root + "\nnowPlayingEnabled=1\n");
        Program program;
        ASSERT_TRUE(program.StartWith(f, tunePath[r]));
        const HWND w = program.Window();
        const probe::WindowState s = probe::ReadState(w);
        if (r == 0) {
            // Where the seek row and the panel's splitter lie with that tune loaded.
            const auto setup = [&](App& app) {
                app.visMode = VisMode::SidInfo;
                app.CurrentPlaylist().items = {tunePath[0]};
                app.engine.LoadAndPlay(tunePath[0]);
            };
            ASSERT_TRUE(WidgetRect("##seek", s.Width(), s.Height(), setup, seek));
            ASSERT_TRUE(WidgetRect("##vis_splitter", s.Width(), s.Height(), setup, splitter));
        }
        ASSERT_TRUE(
            Xdo(w, "mousemove --sync " + std::to_string(s.client.right - 5) + " " + std::to_string(s.client.top + 5)));
        Pause(2000);  // the HVSC folder loads, and the panel shows the tune's entry
        ASSERT_TRUE(e2e::Screenshot(w, CaseName() + "." + runs[r].name, shots[r]));
        EXPECT_EQ(e2e::Read(f.settings + "\\nowplaying.txt"), nowPlaying) << "the tune plays";
        DWORD code = 99;
        ASSERT_TRUE(program.Close(&code));
        EXPECT_EQ(code, 0u);
        // The entry is drawn in the text colour; the panel's messages are grey.
        const int panelTop = static_cast<int>(splitter.Min.y) - 190;
        EXPECT_GT(shots[r].Count(kText, 40, 0, panelTop, shots[r].width, static_cast<int>(splitter.Min.y)), 100)
            << "the STIL entry is shown";
    }
    ASSERT_EQ(shots[0].width, shots[1].width);
    ASSERT_EQ(shots[0].height, shots[1].height);
    const int skipFrom = static_cast<int>(seek.Min.y) - 8, skipTo = static_cast<int>(seek.Max.y) + 8;
    int differing = 0, firstRow = -1;
    for (int y = 0; y < shots[0].height; ++y) {
        if (y >= skipFrom && y < skipTo) continue;
        for (int x = 0; x < shots[0].width; ++x) {
            const e2e::Image::Pixel a = shots[0].At(x, y), b = shots[1].At(x, y);
            if (a.r != b.r || a.g != b.g || a.b != b.b) {
                if (firstRow < 0) firstRow = y;
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0) << "pixels differ from the UTF-8 reference, first in row " << firstRow << " (seek row "
                            << skipFrom << " to " << skipTo << ")";
}

// The tune's author in Latin-1 and in UTF-8.
const char* const kSimpleAuthor = "Lasse \xC3\x96\xC3\xB6rni (Cadaver)";
std::string SimpleTuneInUtf8(std::string tune) {
    const std::string author = kSimpleAuthor;
    return tune.replace(0x36, 32, author + std::string(32 - author.size(), '\0'));
}

// Latin-1 texts drawn whole: a SID header's author and the release's STIL.txt
// (both Latin-1) against a reference run whose files spell the same texts in
// UTF-8.
TEST(Texts, LatinOneSidAndStilTextsDrawnLikeTheirUtf8Spelling) {
    VORNELLE_REQUIRE_TESTDATA("sid/Simple_2SID.sid");
    VORNELLE_REQUIRE_TESTDATA("hvsc/STIL.txt");
    const std::string tune = e2e::Read(TestDataPath("sid/Simple_2SID.sid"));
    ASSERT_EQ(tune.substr(0x36, 22), std::string("Lasse \xD6\xF6rni (Cadaver)", 22));
    const std::string stilKey = "/DEMOS/A-F/Beyond_68000_tune_3.sid";
    const TextRun runs[] = {
        {"latin1", tune, e2e::Read(TestDataPath("hvsc/STIL.txt"))},
        {"utf8-reference", SimpleTuneInUtf8(tune),
         stilKey + "\n  TITLE: \xC3\x84nglahund [from \xC3\x84nglahund]\n ARTIST: Hasse Andersson\n"},
    };
    ExpectDrawnAlike(runs, stilKey, std::string("Simple - ") + kSimpleAuthor);
}

// The release's STIL.txt quotes with Windows-1252's curly quotes in a few
// notes: Step_On.sid's entry draws them like its UTF-8 spelling does.
TEST(Texts, StilQuotesOfWindows1252DrawnLikeTheirUtf8Spelling) {
    VORNELLE_REQUIRE_TESTDATA("sid/Simple_2SID.sid");
    VORNELLE_REQUIRE_TESTDATA("hvsc/STIL.txt");
    const std::string tune = SimpleTuneInUtf8(e2e::Read(TestDataPath("sid/Simple_2SID.sid")));
    const std::string stil = e2e::Read(TestDataPath("hvsc/STIL.txt"));
    const std::string stilKey = "/MUSICIANS/S/Sonic_Graffiti/Hayes_Ben/Step_On.sid";
    const size_t from = stil.find(stilKey + "\n");
    ASSERT_NE(from, std::string::npos);
    std::string entry = stil.substr(from, stil.find("\n\n", from) + 1 - from);
    ASSERT_NE(entry.find("\x91Step On\x92"), std::string::npos) << entry;
    for (size_t at; (at = entry.find_first_of("\x91\x92")) != std::string::npos;)
        entry.replace(at, 1, entry[at] == '\x91' ? "\xE2\x80\x98" : "\xE2\x80\x99");
    const TextRun runs[] = {{"windows1252", tune, stil}, {"utf8-reference", tune, entry}};
    ExpectDrawnAlike(runs, stilKey, std::string("Simple - ") + kSimpleAuthor);
}

}  // namespace
