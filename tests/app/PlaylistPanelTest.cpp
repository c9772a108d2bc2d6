// The playlist tabs, toolbar and rows, drawn headless over a real App, with
// the dialogs answered by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "App.h"
#include "FormatPeek.h"
#include "DecoderFactory.h"
#include "MainWindow.h"
#include "PlaylistPanel.h"
#include "ScratchFiles.h"
#include "SessionText.h"
#include "StatusBanners.h"
#include "TextUtil.h"
#include "TestData.h"
#include "UiHarness.h"
#include "WindowActions.h"
#include "theme.h"

namespace {

using ui_test::Item;
using ui_test::UiHarness;

// A point near the bottom-right corner of the 1000x800 display where nothing the panel draws lies.
// Tests park the mouse here so hover effects end, and click here to close an open menu without
// hitting anything else.
constexpr ImVec2 kNowhere(995, 795);

// One headless harness with a real App, drawing the tabs, the toolbar and the rows every frame.
// Each global playlist dialog is swapped for a recorder that reports a cancel, and the originals
// come back when the fixture is destroyed.
struct PanelFixture {
    UiHarness h{ImVec2(1000, 800)};
    App app;
    // Members are initialised before the constructor body runs, so this copy holds the dialogs as
    // they were before the recorders replace them. The destructor writes it back, and each fixture
    // leaves the globals as it found them.
    PlaylistDialogs saved = g_PlaylistDialogs;
    // Names of the dialogs asked for, in order, such as "files" or "save playlist.m3u".
    std::vector<std::string> dialogsOpened;

    PanelFixture() {
        theme::Apply();
        // Every frame advances the clock by this fixed step, so delays such as a tooltip's appear
        // after a known number of frames. The default 8 frames of Hover come to 0.4 s.
        h.deltaTime = 0.05f;
        // Any dialog the test did not answer is a cancelled one.
        g_PlaylistDialogs.openFiles = [this](HWND) { return Opened("files"), std::vector<std::string>(); };
        // Each lambda uses the comma operator. Opened records the request and its 0 is discarded,
        // so the lambda returns the empty value after the comma.
        g_PlaylistDialogs.openFolder = [this](HWND) { return Opened("folder"), std::string(); };
        g_PlaylistDialogs.openPlaylist = [this](HWND) { return Opened("playlist"), std::string(); };
        // The request is recorded with the suggested name and extension joined. A name "playlist"
        // with extension "m3u" gives "save playlist.m3u", which the toolbar test expects.
        g_PlaylistDialogs.saveFile = [this](HWND, const std::string& name, const std::string& ext) {
            return Opened("save " + name + "." + ext), std::string();
        };
        h.draw = [this] {
            DrawPlaylistTabs(app, nullptr, 1.0f);
            DrawPlaylistToolbar(app, nullptr, 1.0f);
            DrawPlaylistPanel(app, nullptr, 1.0f);
        };
        // Parking the mouse and drawing one frame gives Items() and Text() a first layout, so a
        // test can look up a button or a row before drawing anything itself.
        h.MoveMouse(kNowhere);
        h.Frame();
    }
    ~PanelFixture() { g_PlaylistDialogs = saved; }
    // Returns an int only so it can stand left of the comma in the dialog lambdas.
    int Opened(const std::string& what) {
        dialogsOpened.push_back(what);
        return 0;
    }

    // A negative tab means the selected one. Any other index is used as given.
    Playlist& List(int tab = -1) {
        return app.playlists[static_cast<size_t>(tab < 0 ? app.currentPlaylist : tab)].playlist;
    }
    // Replaces the selected tab's entries and its playing index (-1 for none). It then draws a
    // frame so the new rows can be looked up.
    void SetItems(std::vector<std::string> items, int current = -1) {
        List().items = std::move(items);
        List().current = current;
        h.Frame();
    }
    // Writes under the mutex that guards the durations map, as a finished measurement would. A
    // negative value such as -1 is stored as given, and the count line then treats that track as
    // having an unknown duration.
    void SetDuration(const std::string& path, double seconds) {
        std::lock_guard<std::mutex> lock(app.durationsMutex);
        app.durations[path] = seconds;
    }
    // New tabs go after the existing ones, so the fixture's first tab stays at index 0.
    void AddTabs(std::initializer_list<const char*> names) {
        for (const char* name : names) app.playlists.push_back(NamedPlaylist{name, Playlist()});
        h.Frame();
    }

    // The row showing this file name (its label ends with it).
    const Item* Row(const std::string& name) const {
        // The length check (more than name.size() + 2 characters) keeps the start offset of the
        // suffix compare at zero or more. The three spaces before the name stop "t1.sid" from
        // matching a row ending "t601.sid", because there "60" precedes "t1". With duplicate names
        // the first row drawn is returned.
        for (const Item& item : h.Items())
            if (item.label.size() > name.size() + 2 && item.label.compare(0, 2, "##") == 0 &&
                item.label.compare(item.label.size() - name.size() - 3, name.size() + 3, "   " + name) == 0)
                return &item;
        return nullptr;
    }
    const Item* Tab(const std::string& name) const { return h.Find("##" + name); }
    // Toolbar buttons are found by id rather than label: the id path is the button's id followed
    // by "##btn" inside the harness window.
    const Item* Button(const char* id) const { return h.FindId(h.IdIn("##harness", {id, "##btn"})); }
    const Item* Panel() const {
        for (const Item& item : h.Items())
            if (item.label.rfind("##harness/PlaylistPanel_", 0) == 0) return &item;
        return nullptr;
    }
    // Items of this label in open menus.
    std::vector<const Item*> MenuEntries(const std::string& label) const {
        std::vector<const Item*> out;
        // The window-name test keeps only items drawn in popup menus. A tab button carries the
        // same "##name" label and would otherwise be counted.
        for (const Item* item : h.FindAll(label))
            if (item->window.find("###Menu_") != std::string::npos) out.push_back(item);
        return out;
    }
    void Hover(ImVec2 at, int frames = 8) {
        h.MoveMouse(at);
        h.Frame(frames);
    }
    // A right-click (mouse button 1) opens the item's context menu, and the entry is then clicked
    // by its label. On failure the message dumps the label map, and the ASSERTs leave only this
    // helper, not the calling test.
    void Menu(const Item* on, const char* entry) {
        ASSERT_NE(on, nullptr);
        h.ClickAt(on->Center(), 1);
        ASSERT_TRUE(h.Click(entry)) << entry << " in\n" << h.LabelMap();
    }
};

// A -2 duration puts no entry in the map, while -1 stores an unknown duration; either adds "+" to
// the total. Seconds are cut, not rounded. 60 + 125.5 + 10 = 195.5 shows as 3:15, and 36000 +
// 3599.9 = 39599.9 shows as 10:59:59, not 11:00:00. The 60 + 10 = 70 case shows "1:10+".
TEST(PlaylistToolbar, CountLineWithTheTotalTime) {
    const struct {
        std::vector<double> seconds;  // -2: not measured yet
        const char* line;
        bool plus;
    } cases[] = {
        {{}, "0 tracks", false},
        {{60.0, 125.5, 10.0}, "3 tracks, 3:15 total", false},
        {{60.0, 125.5, -2}, "3 tracks, 3:05+ total", true},
        {{60.0, -1, 10.0}, "3 tracks, 1:10+ total", true},
        {{3600.0}, "1 track, 1:00:00 total", false},
        {{3599.0}, "1 track, 59:59 total", false},
        {{36000.0, 3599.9}, "2 tracks, 10:59:59 total", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        PanelFixture f;
        std::vector<std::string> items;
        for (size_t i = 0; i < k.seconds.size(); ++i) {
            items.push_back("C:\\music\\t" + std::to_string(i) + ".mod");
            // Only -2 is skipped, so a -1 entry is written and that file counts as measured.
            if (k.seconds[i] > -2) f.SetDuration(items.back(), k.seconds[i]);
        }
        f.SetItems(items);
        EXPECT_TRUE(f.h.HasText(k.line)) << f.h.Text();
        // "..." marks a row with no entry at all. The case whose only odd value is -1 therefore
        // has the "+" but no "...".
        const bool unmeasured = std::find(k.seconds.begin(), k.seconds.end(), -2) != k.seconds.end();
        EXPECT_EQ(f.h.HasText(" ... "), unmeasured) << "an unmeasured row shows \"...\"";
        const Item* exportAll = f.Button("exportwav");
        // Hovering 40 px right of the export-all button, near its top, puts the mouse on the count
        // line. Its tooltip explaining "+" appears exactly in the cases whose total has the plus.
        f.Hover(ImVec2(exportAll->rect.Max.x + 40, exportAll->rect.Min.y + 5));  // the line's text
        EXPECT_EQ(f.h.HasText("\"+\" = still calculating, or one or more tracks have an unknown duration"), k.plus);
    }
}

// A playlist file that cannot be saved or read, or that holds nothing
// playable, says so in the status line until dismissed, whichever way it was
// asked for; the tab keeps its entries and a failed save the old file whole.
TEST(PlaylistToolbar, PlaylistFilesThatFailSaySo) {
    // Each file fails in its own way. One is read-only. One is opened below with no sharing. One
    // is padded past the size limit. One lists only non-audio names. The last path lies in a
    // folder that does not exist.
    const std::string dir = FreshDir("playlist files");
    const std::string old = "#EXTM3U\nC:\\Music\\old.mod\n";
    const std::string readOnly = PathIn(dir, "read-only.m3u");
    const std::string held = PathIn(dir, "held.m3u");
    const std::string big = PathIn(dir, "big.m3u");
    const std::string notes = PathIn(dir, "notes.m3u8");
    const std::string lost = PathIn(PathIn(dir, "gone"), "list.m3u");
    WriteText(readOnly, old);
    WriteText(held, old);
    // The header and one entry, followed by kMaxM3UBytes '#' characters, push the file past the
    // limit by at least the header's length.
    WriteText(big, "#EXTM3U\nC:\\Music\\a.mod\n" + std::string(kMaxM3UBytes, '#'));
    WriteText(notes, "#EXTM3U\nreadme.txt\ncover.jpg\n");
    ASSERT_TRUE(SetFileAttributesW(Utf8ToWide(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
    // Share mode 0 makes every other open of held.m3u fail while this handle stays open. The
    // handle is closed only after all cases have run.
    HANDLE holder =
        CreateFileW(Utf8ToWide(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    // The four routes by which a playlist file reaches the app.
    enum class How { Save, Load, AddFiles, Drop };
    const struct {
        How how;
        std::string path;
        std::string line;
    } cases[] = {
        {How::Save, readOnly, "Could not save playlist: read-only.m3u: read-only"},
        {How::Save, lost, "Could not save playlist: list.m3u: folder not found"},
        {How::Save, held, "Could not save playlist: held.m3u: in use by another program"},
        {How::Load, lost, "Could not read playlist: list.m3u: folder not found"},
        {How::Load, held, "Could not read playlist: held.m3u: in use by another program"},
        {How::Load, big, "Could not read playlist: big.m3u: larger than 16 MiB"},
        {How::Load, notes, "No playable entries found in notes.m3u8."},
        {How::AddFiles, big, "Could not read playlist: big.m3u: larger than 16 MiB"},
        {How::AddFiles, notes, "No playable entries found in notes.m3u8."},
        {How::Drop, held, "Could not read playlist: held.m3u: in use by another program"},
        {How::Drop, notes, "No playable entries found in notes.m3u8."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        PanelFixture f;
        // Only the toolbar and the status banners are drawn, which is enough to press the buttons
        // and read the message line.
        f.h.draw = [&f] {
            DrawPlaylistToolbar(f.app, nullptr, 1.0f);
            DrawStatusBanners(f.app, 1.0f);
        };
        // Every dialog answers with this case's path, so whichever button is pressed reaches the
        // same file.
        g_PlaylistDialogs.saveFile = [&](HWND, const std::string&, const std::string&) { return c.path; };
        g_PlaylistDialogs.openPlaylist = [&](HWND) { return c.path; };
        g_PlaylistDialogs.openFiles = [&](HWND) { return std::vector<std::string>{c.path}; };
        // The single entry placed here must survive every failure, as the check after the action
        // shows.
        f.SetItems({"C:\\Music\\a.mod"});
        switch (c.how) {
            case How::Save:
                f.h.ClickAt(f.Button("saveplaylist")->Center());
                break;
            case How::Load:
                f.h.ClickAt(f.Button("loadplaylist")->Center());
                break;
            case How::AddFiles:
                f.h.ClickAt(f.Button("addfiles")->Center());
                break;
            case How::Drop:
                // A drop needs no click: the path goes straight in, widened to UTF-16 as a window
                // drop delivers it.
                AddDroppedPaths(f.app, {Utf8ToWide(c.path)});
                break;
        }
        f.h.Frame();
        EXPECT_TRUE(f.h.HasText(c.line)) << f.h.Text();
        EXPECT_EQ(f.List().items, std::vector<std::string>{"C:\\Music\\a.mod"});
        // The message stays until its own dismiss button is clicked. Only then must it be gone.
        EXPECT_TRUE(f.h.Click("X##dismissplaylistfile"));
        f.h.Frame();
        EXPECT_FALSE(f.h.HasText(c.line)) << f.h.Text();
    }
    CloseHandle(holder);
    // The read-only flag is cleared so the file can be read and the folder cleaned. The listing
    // then shows that the failed saves left both old files whole and created neither a temporary
    // file nor the "gone" folder.
    SetFileAttributesW(Utf8ToWide(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadText(readOnly), old);
    EXPECT_EQ(ReadText(held), old);
    EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"big.m3u", "held.m3u", "notes.m3u8", "read-only.m3u"}));
}

// The line tells of the last playlist file of an action that failed, and goes
// when a later playlist file works.
TEST(PlaylistToolbar, APlaylistThatWorksClearsTheLine) {
    const std::string dir = FreshDir("playlist line");
    const std::string good = PathIn(dir, "good.m3u");
    const std::string notes = PathIn(dir, "notes.m3u");
    WriteText(good, "#EXTM3U\nC:\\Music\\b.mod\n");
    WriteText(notes, "#EXTM3U\nreadme.txt\n");
    const std::string saved = PathIn(dir, "saved.m3u");
    const std::string lost = PathIn(PathIn(dir, "gone"), "x.m3u");
    // A bare App with no harness: the playlist functions are called directly and the message is
    // read from the field.
    App app;
    // notes.m3u fails even though good.m3u, later in the same call, works. The message keeps the
    // failure, while the playable entries from good.m3u and the plain module are still added.
    AddFilesToPlaylist(app, {notes, good, "C:\\Music\\c.mod"});
    EXPECT_EQ(app.playlistMessage, "No playable entries found in notes.m3u.");
    EXPECT_EQ(app.CurrentPlaylist().items, (std::vector<std::string>{"C:\\Music\\b.mod", "C:\\Music\\c.mod"}));
    // A call with no playlist file among its paths leaves the message untouched.
    AddFilesToPlaylist(app, {"C:\\Music\\d.mod"});
    EXPECT_EQ(app.playlistMessage, "No playable entries found in notes.m3u.") << "no playlist file: nothing to say";
    // A playlist file that loads clears the message, and so does a later save that succeeds.
    LoadPlaylistFile(app, good);
    EXPECT_EQ(app.playlistMessage, "");
    SavePlaylistFile(app, lost);
    EXPECT_EQ(app.playlistMessage, "Could not save playlist: x.m3u: folder not found");
    SavePlaylistFile(app, saved);
    EXPECT_EQ(app.playlistMessage, "");
    // A successful save writes exactly what FormatM3U makes of the selected tab's entries.
    EXPECT_EQ(ReadText(saved), FormatM3U(app.CurrentPlaylist().items));
}

TEST(PlaylistToolbar, TotalFollowsTheScanAndTheList) {
    PanelFixture f;
    f.SetItems({"C:\\a.mod", "C:\\b.mod"});
    // With only a.mod measured, the total is 1:01 with "+". Frame(6) gives the total the few
    // frames it is summed over.
    f.SetDuration("C:\\a.mod", 61);
    f.h.Frame(6);
    EXPECT_TRUE(f.h.HasText("2 tracks, 1:01+ total")) << f.h.Text();
    f.SetDuration("C:\\b.mod", 60);
    f.h.Frame();
    EXPECT_TRUE(f.h.HasText("2 tracks, 2:01 total")) << f.h.Text();
    // Removing a.mod leaves b.mod's 60 s. The new total must show in the very next frame, with no
    // wait for a re-summing pass.
    f.List().RemoveAt(0);
    f.h.Frame();
    EXPECT_TRUE(f.h.HasText("1 track, 1:00 total")) << "a list change counts at once\n" << f.h.Text();
}

TEST(PlaylistPanel, ACollectionDrawsOnlyTheRowsInView) {
    PanelFixture f;
    f.h.captureText = false;  // logging would make the clipper submit every row
    std::vector<std::string> items;
    // Every entry gets a 1 s duration, so the final total is known: 10000 s.
    for (int i = 0; i < 10000; ++i) {
        items.push_back("C:\\hvsc\\t" + std::to_string(i) + ".sid");
        f.SetDuration(items.back(), 1.0);
    }
    f.SetItems(items);
    auto rowsDrawn = [&] {
        int n = 0;
        // Row labels start with "##" and two spaces, so counting that prefix counts the rows
        // actually submitted this frame.
        for (const Item& item : f.h.Items()) n += item.label.rfind("##  ", 0) == 0;
        return n;
    };
    EXPECT_GT(rowsDrawn(), 5);
    EXPECT_LT(rowsDrawn(), 20);

    // The keys reach rows far below, and the list scrolls to them.
    f.h.ClickAt(f.Row("t3.sid")->Center());
    f.app.selectedRow = 9000;
    f.h.PressKey(ImGuiKey_DownArrow);
    f.h.Frame();
    EXPECT_EQ(f.app.selectedRow, 9001);
    ASSERT_NE(f.Row("t9001.sid"), nullptr);
    // The row below the old selection is now drawn inside the panel's rect, so the list scrolled
    // to it, while the drawn rows stay few.
    EXPECT_TRUE(f.Panel()->rect.Contains(f.Row("t9001.sid")->Center()));
    EXPECT_LT(rowsDrawn(), 20);

    // The total of a list this long is summed over a few frames.
    f.h.captureText = true;
    f.h.Frame(3);
    // 10000 s make 2 h 46 min 40 s.
    EXPECT_TRUE(f.h.HasText("10000 tracks, 2:46:40 total")) << f.h.Text();
}

// The duration scan is told the rows in view that still show "...", top
// first: after a scroll far down, those rows and no others.
TEST(PlaylistPanel, TellsTheScanTheUnmeasuredRowsInView) {
    PanelFixture f;
    std::vector<std::string> items;
    for (int i = 0; i < 1000; ++i) items.push_back("C:\\hvsc\\t" + std::to_string(i) + ".sid");
    f.SetItems(items);
    // Copies the list the panel hands to the scan, under the same lock that guards the durations.
    auto told = [&] {
        std::lock_guard<std::mutex> lock(f.app.durationsMutex);
        return f.app.durationsShown;
    };
    f.h.ClickAt(f.Row("t3.sid")->Center());
    // Down from 600 selects 601 and scrolls the list far from the top.
    f.app.selectedRow = 600;
    f.h.PressKey(ImGuiKey_DownArrow);
    f.h.Frame();
    ASSERT_TRUE(f.Panel()->rect.Contains(f.Row("t601.sid")->Center()));
    // Measuring row 601 must drop it from the list the panel reports in the next frame.
    f.SetDuration(items[601], 2.0);
    f.h.Frame();

    std::vector<std::string> expected;
    // The expected list is built from what is actually on screen: every drawn row overlapping the
    // panel except 601, in index order, so top first.
    for (int i = 0; i < 1000; ++i) {
        const Item* row = f.Row("t" + std::to_string(i) + ".sid");
        if (i != 601 && row && f.Panel()->rect.Overlaps(row->rect)) expected.push_back(items[static_cast<size_t>(i)]);
    }
    ASSERT_GT(expected.size(), 5u);
    EXPECT_EQ(told(), expected);
}

TEST(PlaylistPanel, RowsWithPrefixNumberBadgeAndDuration) {
    PanelFixture f;
    // 75.9 s shows as 1:15, cut to whole seconds. -1 marks tune.PSID as unmeasurable, so it shows
    // no time and no "...".
    f.SetDuration("C:\\m\\b.xm", 75.9);
    f.SetDuration("C:\\m\\tune.PSID", -1);
    f.SetItems({"C:\\m\\a.mod", "C:\\m\\b.xm", "C:\\m\\tune.PSID", "D:\\x.flac", "E:\\a.fc", "C:\\old.dir\\README",
                "C:\\noext"},
               1);
    // Each line shows the marker column, the 1-based number, the file name, the time or "...", and
    // a badge. The two names without an extension differ only in the folder: README in "old.dir"
    // shows DIR, while C:\noext shows no badge.
    const struct {
        const char* line;
    } shown[] = {{"     1   a.mod ... MOD"},  {" >   2   b.xm 1:15 XM"}, {"     3   tune.PSID SID"},
                 {"     4   x.flac ... FLC"}, {"     5   a.fc ... FC"},  {"     6   README ... DIR"},
                 {"     7   noext ..."}};
    for (const auto& k : shown) EXPECT_TRUE(f.h.HasText(k.line)) << k.line << "\n" << f.h.Text();

    f.app.engine.paused = true;
    f.h.Frame();
    // While paused, the playing row's marker changes from ">" to "||".
    EXPECT_TRUE(f.h.HasText("||   2   b.xm")) << f.h.Text();
    // The playing row's text and bar are in the accent; a selected row is outlined.
    const ImRect playing = f.Row("b.xm")->rect;
    EXPECT_FALSE(f.h.VerticesOfColour(playing, kAccentU32).empty());
    EXPECT_TRUE(f.h.VerticesOfColour(f.Row("a.mod")->rect, kAccentU32).empty());
    f.h.ClickAt(f.Row("a.mod")->Center());
    // The mouse moves away so hover shading does not hide the selected row's outline.
    f.h.MoveMouse(kNowhere);
    f.h.Frame();
    EXPECT_EQ(f.app.selectedRow, 0);
    EXPECT_FALSE(f.h.VerticesOfColour(f.Row("a.mod")->rect, IM_COL32(255, 158, 66, 110)).empty());
}

TEST(PlaylistPanel, OutsideTextShowsInFullAndIsNeverAFormat) {
    PanelFixture f;
    // "##" and printf directives appear in both tab names and a file name. Each must be drawn
    // literally: in full, not cut at "##", and never read as a format string.
    f.app.playlists[0].name = "Mix##2 %s%n";
    f.AddTabs({"%d%d##x"});
    f.SetItems({"C:\\m\\a##b %s%n.mod"});
    EXPECT_TRUE(f.h.HasText("Mix##2 %s%n")) << f.h.Text();
    EXPECT_TRUE(f.h.HasText("%d%d##x")) << f.h.Text();
    EXPECT_TRUE(f.h.HasText("1   a##b %s%n.mod")) << f.h.Text();
    f.Menu(f.Row("a##b %s%n.mod"), "Copy to playlist");
    f.h.Frame();
    // The copy menu lists the tab under its label "##%d%d##x", with its text shown in full.
    EXPECT_NE(f.h.Find("##%d%d##x"), nullptr) << f.h.LabelMap();
    EXPECT_TRUE(f.h.HasText("%d%d##x")) << f.h.Text();
    f.h.ClickAt(kNowhere);  // a click outside the open menu only closes it
    f.h.ClickAt(f.Button("clearplaylist")->Center());
    f.h.Frame();
    // The clear confirmation quotes the tab's name literally as well.
    EXPECT_TRUE(f.h.HasText("Clear \"Mix##2 %s%n\"?")) << f.h.Text();
}

TEST(PlaylistPanel, TabsOfOneNameAreTwoMenuItems) {
    PanelFixture f;
    // Three tabs now exist: "Playlist 1" and two tabs both named "Dup", at indices 1 and 2.
    f.AddTabs({"Dup", "Dup"});
    f.SetItems({"C:\\m\\one.mod"});
    f.Menu(f.Row("one.mod"), "Copy to playlist");
    f.h.Frame();
    const std::vector<const Item*> entries = f.MenuEntries("##Dup");
    ASSERT_EQ(entries.size(), 2u) << f.h.LabelMap();
    // Distinct ids keep the two entries apart. Clicking the second must fill tab 2, not tab 1, and
    // copying leaves the source tab's entry where it was.
    EXPECT_NE(entries[0]->id, entries[1]->id);
    f.h.ClickAt(entries[1]->Center());
    EXPECT_EQ(f.List(2).items, std::vector<std::string>{"C:\\m\\one.mod"});
    EXPECT_TRUE(f.List(1).items.empty());
    EXPECT_EQ(f.List(0).items.size(), 1u);

    // The mouse is parked and a frame drawn before the row's menu is opened again.
    f.h.MoveMouse(kNowhere);
    f.h.Frame();
    f.Menu(f.Row("one.mod"), "Move to playlist");
    f.h.Frame();
    // Moving to the first "Dup" fills tab 1 and empties the first tab.
    f.h.ClickAt(f.MenuEntries("##Dup").at(0)->Center());
    EXPECT_EQ(f.List(1).items, std::vector<std::string>{"C:\\m\\one.mod"});
    EXPECT_TRUE(f.List(0).items.empty());
}

TEST(PlaylistPanel, SortButtonsAlternateAndSayWhatTheyDoNext) {
    PanelFixture f;
    // Entry 0, b.mod, is the playing one. Every order below keeps it in the middle, so the current
    // index must follow it to 1.
    f.SetItems({"C:\\s\\b.mod", "C:\\s\\a.xm", "C:\\s\\c.it"}, 0);
    const struct {
        const char* id;
        std::vector<std::string> after;
        const char* nextTip;
    } clicks[] = {
        {"sorttoggle", {"C:\\s\\a.xm", "C:\\s\\b.mod", "C:\\s\\c.it"}, "Sort by title Z-A"},
        {"sorttoggle", {"C:\\s\\c.it", "C:\\s\\b.mod", "C:\\s\\a.xm"}, "Sort by title A-Z"},
        {"sorttoggletype",
         {"C:\\s\\c.it", "C:\\s\\b.mod", "C:\\s\\a.xm"},
         "Sort by file type Z-A (e.g. MOD/SID/MP3), then title"},
        {"sorttoggletype",
         {"C:\\s\\a.xm", "C:\\s\\b.mod", "C:\\s\\c.it"},
         "Sort by file type A-Z (e.g. MOD/SID/MP3), then title"},
    };
    for (const auto& k : clicks) {
        SCOPED_TRACE(k.nextTip);
        f.h.ClickAt(f.Button(k.id)->Center());
        // The mouse stays on the button, so the extra frames let its tooltip, naming the next
        // order, appear.
        f.h.Frame(6);
        EXPECT_EQ(f.List().items, k.after);
        EXPECT_EQ(f.List().items[static_cast<size_t>(f.List().current)], "C:\\s\\b.mod") << "current follows";
        EXPECT_TRUE(f.h.HasText(k.nextTip)) << f.h.Text();
        // The rows are drawn in the new order: the first entry's row lies above the last entry's.
        EXPECT_TRUE(f.Row(BaseName(k.after[0]))->rect.Min.y < f.Row(BaseName(k.after[2]))->rect.Min.y);
    }
}

TEST(PlaylistPanel, FilterLooksAtTheFileNameOnly) {
    const std::vector<std::string> items = {"C:\\m\\song.MOD", "C:\\m\\modern.xm", "C:\\mods\\a.xm", "C:\\x\\b.it"};
    const struct {
        const char* filter;
        std::vector<const char*> shown;
    } cases[] = {
        {"", {"song.MOD", "modern.xm", "a.xm", "b.it"}},
        {"Mod", {"song.MOD", "modern.xm"}},
        {".XM", {"modern.xm", "a.xm"}},
        {"zzz", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.filter);
        PanelFixture f;
        // The filter is written straight into the App's fixed buffer. snprintf truncates to fit
        // and always ends the string.
        std::snprintf(f.app.filterText, sizeof f.app.filterText, "%s", k.filter);
        f.SetItems(items);
        int rows = 0;
        for (const std::string& item : items) {
            const std::string name = item.substr(item.rfind('\\') + 1);
            const bool wanted =
                std::find_if(k.shown.begin(), k.shown.end(), [&](const char* s) { return name == s; }) != k.shown.end();
            EXPECT_EQ(f.Row(name) != nullptr, wanted) << name;
            rows += wanted;
        }
        EXPECT_EQ(f.h.HasText("      No tracks match the filter."), rows == 0);
        // The clear button is drawn only while the filter holds text.
        EXPECT_EQ(f.h.Find("X##clearfilter") != nullptr, k.filter[0] != 0);
    }
}

TEST(PlaylistPanel, KeysMoveOverTheFilteredRowsAndEnterPlays) {
    // Entries 0 and 2 pass the filter.
    const std::vector<std::string> items = {"C:\\n\\a1.mod", "C:\\n\\b2.mod", "C:\\n\\a3.mod", "C:\\n\\b4.mod",
                                            "C:\\n\\b5.mod"};
    const struct {
        int selected;
        ImGuiKey key;
        int after;
    } cases[] = {
        {2, ImGuiKey_DownArrow, 2}, {2, ImGuiKey_UpArrow, 0},    {1, ImGuiKey_DownArrow, 0},
        {1, ImGuiKey_UpArrow, 0},   {-1, ImGuiKey_DownArrow, 0}, {0, ImGuiKey_DownArrow, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "from " << k.selected << " key " << ImGui::GetKeyName(k.key));
        PanelFixture f;
        std::snprintf(f.app.filterText, sizeof f.app.filterText, "a");
        f.SetItems(items);
        // Focus the rows' panel by clicking below the rows.
        f.h.ClickAt(ImVec2(f.Panel()->Center().x, f.Panel()->rect.Max.y - 20));
        f.app.selectedRow = k.selected;
        f.h.PressKey(k.key);
        EXPECT_EQ(f.app.selectedRow, k.after);
    }

    PanelFixture f;
    f.SetItems(items);
    f.h.ClickAt(f.Row("b2.mod")->Center());
    // The path does not exist, so playing fails. The status message naming the file is the proof
    // that Enter, and then keypad Enter, tried to play it.
    f.h.PressKey(ImGuiKey_Enter);
    EXPECT_NE(f.app.statusMessage.find("b2.mod"), std::string::npos) << "Enter plays (here: fails on) the row";
    f.app.statusMessage.clear();
    f.h.PressKey(ImGuiKey_KeypadEnter);
    EXPECT_NE(f.app.statusMessage.find("b2.mod"), std::string::npos);

    // With the filter field focused the keys edit the text instead.
    f.app.statusMessage.clear();
    // Clicking the filter field moves keyboard focus off the rows, so the arrows and Enter edit
    // the field, the selection stays at row 1 and nothing plays.
    ASSERT_TRUE(f.h.Click("##playlistfilter"));
    f.h.PressKey(ImGuiKey_DownArrow);
    f.h.PressKey(ImGuiKey_Enter);
    EXPECT_EQ(f.app.selectedRow, 1);
    EXPECT_EQ(f.app.statusMessage, "");
}

// Enter plays the selected entry only while its row is shown: not when the
// filter hides it (as when a row above it was removed), nor past the end.
TEST(PlaylistPanel, EnterPlaysOnlyAShownSelection) {
    const struct {
        const char* name;
        int selected;
        bool removeFirst;
        const char* played;  // the file named by the play failure, or "" for none
    } cases[] = {
        {"shown", 2, false, "a3.mod"},
        {"hidden by the filter", 1, false, ""},
        {"hidden after a removal above it", 2, true, ""},
        {"past the end", 9, false, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PanelFixture f;
        std::snprintf(f.app.filterText, sizeof f.app.filterText, "a");
        f.SetItems({"C:\\n\\a1.mod", "C:\\n\\b2.mod", "C:\\n\\a3.mod", "C:\\n\\b4.mod"});
        f.h.ClickAt(ImVec2(f.Panel()->Center().x, f.Panel()->rect.Max.y - 20));
        f.app.selectedRow = k.selected;
        if (k.removeFirst) f.List().RemoveAt(0);
        f.h.Frame();
        // The click below the rows must have given the panel focus, or the keys would test
        // nothing.
        ASSERT_TRUE(f.app.playlistFocused);
        f.h.PressKey(ImGuiKey_Enter);
        f.h.PressKey(ImGuiKey_KeypadEnter);
        if (*k.played)
            EXPECT_NE(f.app.statusMessage.find(k.played), std::string::npos) << f.app.statusMessage;
        else
            EXPECT_EQ(f.app.statusMessage, "");
        EXPECT_EQ(f.app.selectedRow, k.selected) << "the index stays as it is";
    }
}

// Changes made outside the panel that keep the count and both ends (a folder
// dropped on the window re-sorts the tab even when it adds nothing): the
// filtered rows follow, and Enter plays the file shown.
TEST(PlaylistPanel, FilteredRowsFollowChangesMadeElsewhere) {
    const std::string emptyFolder = ScratchDir() + "\\nothing to add";
    std::filesystem::create_directories(std::filesystem::u8path(emptyFolder));
    const struct {
        const char* name;
        std::function<void(Playlist&)> change;
    } cases[] = {
        {"folder drop adding nothing", [&](Playlist& l) { l.AddFolderRecursive(emptyFolder); }},
        {"entry moved", [](Playlist& l) { l.MoveItem(2, 1); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PanelFixture f;
        std::snprintf(f.app.filterText, sizeof f.app.filterText, "b");
        f.SetItems({"C:\\f\\a1.mod", "C:\\f\\c2.mod", "C:\\f\\b3.mod", "C:\\f\\z4.mod"});
        ASSERT_TRUE(f.h.HasText("3   b3.mod")) << f.h.Text();
        k.change(f.List());
        f.h.Frame();
        EXPECT_TRUE(f.h.HasText("2   b3.mod")) << f.h.Text();
        EXPECT_EQ(f.Row("c2.mod"), nullptr) << f.h.Text();
        ASSERT_NE(f.Row("b3.mod"), nullptr);
        f.h.ClickAt(f.Row("b3.mod")->Center());
        f.h.PressKey(ImGuiKey_Enter);
        EXPECT_NE(f.app.statusMessage.find("b3.mod"), std::string::npos) << f.app.statusMessage;
    }
}

TEST(PlaylistPanel, TooltipNamesTheFormatAndIsReadOncePerHover) {
    const char* kWav = "wav/lena.wav";
    const char* kModule = "mod/tecnoballz.mod";
    VORNELLE_REQUIRE_TESTDATA(kWav);
    VORNELLE_REQUIRE_TESTDATA(kModule);
    // A copy of the wave file is made so it can be deleted later without touching the shared test
    // data.
    const std::string wav = ScratchDir() + "\\lena copy.wav";
    WriteFileBytes(wav, ReadFileBytes(TestDataPath(kWav)));
    // The expected format texts come from the same readers the app uses, not from fixed strings.
    const std::string wavFormat = PeekAudioFileInfo(wav, "wav").format;
    const std::string modFormat = CreateDecoderForFile(TestDataPath(kModule))->Metadata().format;
    ASSERT_FALSE(wavFormat.empty());
    ASSERT_FALSE(modFormat.empty());

    PanelFixture f;
    f.SetItems({wav, TestDataPath(kModule), "C:\\gone\\vanished.mod"});
    const struct {
        const char* name;
        std::string format;
    } cases[] = {
        {"lena copy.wav", wavFormat}, {"tecnoballz.mod", modFormat}, {"vanished.mod", "(could not read file)"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Two frames of hover are enough for the row's tooltip in these cases.
        f.Hover(f.Row(k.name)->Center(), 2);
        const std::vector<std::string> lines = f.h.TextLines();
        // The tooltip's first line is the file name, and the format follows on the next line.
        const auto at = std::find(lines.begin(), lines.end(), k.name);
        ASSERT_NE(at, lines.end()) << f.h.Text();
        ASSERT_NE(at + 1, lines.end());
        // The tooltip's line may share its height with the row drawn after it.
        EXPECT_EQ((at + 1)->substr(0, k.format.size()), k.format);
    }
    // While the row stays hovered its text is kept; hovered anew, the file is read again.
    f.Hover(f.Row("lena copy.wav")->Center(), 2);
    // The file is deleted while its row stays hovered. The tooltip still shows the format read
    // when the hover began.
    std::filesystem::remove(std::filesystem::u8path(wav));
    f.h.Frame(3);
    EXPECT_TRUE(f.h.HasText(wavFormat)) << f.h.Text();
    f.Hover(kNowhere, 1);
    // A single frame away ends the hover. Hovering again reads the file anew, and the file is now
    // gone.
    f.Hover(f.Row("lena copy.wav")->Center(), 2);
    EXPECT_TRUE(f.h.HasText("(could not read file)")) << f.h.Text();
}

TEST(PlaylistPanel, DraggingRowsBetweenRowsAndOntoTabs) {
    const std::vector<std::string> items = {"C:\\d\\r0.mod", "C:\\d\\r1.mod", "C:\\d\\r2.mod",
                                            "C:\\d\\r3.mod", "C:\\d\\r4.mod", "C:\\d\\r5.mod"};
    {
        PanelFixture f;
        f.SetItems(items, 4);
        // Dropping r4 onto r1 puts it before r1, giving 0, 4, 1, 2, 3, 5. Entry 4 was the playing
        // one, so current becomes 1.
        f.h.Drag(f.Row("r4.mod")->Center(), f.Row("r1.mod")->Center());
        EXPECT_EQ(f.List().items,
                  (std::vector<std::string>{items[0], items[4], items[1], items[2], items[3], items[5]}));
        EXPECT_EQ(f.List().current, 1) << "the playing entry moved with its row";
    }
    // A plain drop onto another tab moves the row (5 left here), while Ctrl copies it (6 left).
    // Either way the drop does not switch tabs.
    for (const bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl ? "with Ctrl" : "plain");
        PanelFixture f;
        f.AddTabs({"Other"});
        f.SetItems(items);
        if (ctrl)
            f.h.Drag(f.Row("r2.mod")->Center(), f.Tab("Other")->Center(), {ImGuiMod_Ctrl});
        else
            f.h.Drag(f.Row("r2.mod")->Center(), f.Tab("Other")->Center());
        EXPECT_EQ(f.List(1).items, std::vector<std::string>{items[2]});
        EXPECT_EQ(f.List(0).items.size(), ctrl ? 6u : 5u);
        EXPECT_EQ(f.app.currentPlaylist, 0) << "the selected tab stays selected";
    }
}

TEST(PlaylistTabs, RenameTakesFocusAndKeepsWholeLetters) {
    PanelFixture f;
    f.Menu(f.Tab("Playlist 1"), "Rename");
    f.h.Frame(2);  // a focus request takes effect in the frame after it
    f.h.TypeText("Chill ");
    // A multi-byte UTF-8 name must arrive whole after the plain ASCII text.
    f.h.TypeText("Łódź");
    f.h.Frame();
    f.h.PressKey(ImGuiKey_Enter);
    EXPECT_EQ(f.app.playlists[0].name, "Chill Łódź") << "the field had the keyboard and its text selected";
    EXPECT_EQ(f.app.renamingTab, -1);

    // 62 letters and a two-byte one: a 63-byte cut keeps 62 bytes.
    const std::string name = std::string(62, 'x') + "ł";
    f.app.playlists[0].name = name;
    f.h.Frame();
    f.Menu(f.Tab(name), "Rename");
    // The fixed rename buffer cannot take 64 bytes, so the name is cut before the two-byte letter
    // rather than through it.
    EXPECT_EQ(std::string(f.app.renameBuffer), std::string(62, 'x'));
    // An empty field keeps the old name.
    f.h.Frame(2);
    // Opening the field selects its whole text, so a single Delete empties it.
    f.h.PressKey(ImGuiKey_Delete);
    f.h.PressKey(ImGuiKey_Enter);
    EXPECT_EQ(f.app.playlists[0].name, name);
}

// A rename is also committed by clicking anywhere else, another tab included.
TEST(PlaylistTabs, RenameCommittedByClickingAway) {
    for (const bool onTab : {false, true}) {
        SCOPED_TRACE(onTab ? "click on another tab" : "click on empty space");
        PanelFixture f;
        f.AddTabs({"Other"});
        f.Menu(f.Tab("Playlist 1"), "Rename");
        f.h.Frame(2);
        f.h.TypeText("Chill");
        f.h.Frame();
        ASSERT_EQ(f.app.renamingTab, 0);
        // A click on the other tab commits the rename and also selects that tab. A click on empty
        // space commits it and keeps tab 0 selected.
        f.h.ClickAt(onTab ? f.Tab("Other")->Center() : kNowhere);
        f.h.Frame();
        EXPECT_EQ(f.app.playlists[0].name, "Chill");
        EXPECT_EQ(f.app.renamingTab, -1);
        EXPECT_NE(f.Tab("Chill"), nullptr) << f.h.LabelMap();
        EXPECT_EQ(f.app.currentPlaylist, onTab ? 1 : 0);
    }
}

// The tab an Add folder fills moves with it too; deleted, it gets nothing.
TEST(PlaylistTabs, DeleteSelectsTheTabInItsPlaceAndKeepsARenameOnItsTab) {
    const struct {
        const char* name;
        int selected, deleted, selectedAfter;
        int renaming, renamingAfter;
        int adding, addingAfter;
    } cases[] = {
        {"delete first while third selected", 2, 0, 0, -1, -1, 2, 1},
        {"delete last while selected", 2, 2, 1, -1, -1, 2, -1},
        {"rename above moves down", 0, 0, 0, 2, 1, 1, 0},
        {"rename below stays", 2, 2, 1, 0, 0, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PanelFixture f;
        f.AddTabs({"B", "C"});
        f.app.playlists[0].name = "A";
        f.app.currentPlaylist = k.selected;
        f.h.Frame();
        const std::string doomed = f.app.playlists[static_cast<size_t>(k.deleted)].name;
        const std::string renamed = k.renaming >= 0 ? f.app.playlists[static_cast<size_t>(k.renaming)].name : "";
        // The rename is set up directly with pending text. The delete must not commit it: the
        // renaming tab keeps its old name.
        if (k.renaming >= 0) {
            f.app.renamingTab = k.renaming;
            std::snprintf(f.app.renameBuffer, sizeof f.app.renameBuffer, "%s", "Renamed");
            f.h.Frame();
        }
        f.app.addFolderTab = k.adding;
        f.Menu(f.Tab(doomed), "Delete playlist");
        EXPECT_EQ(f.app.playlists.size(), 2u);
        EXPECT_EQ(f.app.currentPlaylist, k.selectedAfter);
        EXPECT_EQ(f.app.renamingTab, k.renamingAfter);
        EXPECT_EQ(f.app.addFolderTab, k.addingAfter);
        EXPECT_EQ(f.app.addFolderCancel.load(), k.addingAfter < 0);
        if (k.renamingAfter >= 0) {
            EXPECT_EQ(f.app.playlists[static_cast<size_t>(k.renamingAfter)].name, renamed);
        }
    }
    PanelFixture f;
    f.Menu(f.Tab("Playlist 1"), "Delete playlist");
    // With a single tab the menu entry does nothing.
    EXPECT_EQ(f.app.playlists.size(), 1u) << "the only tab is never deleted";
}

TEST(PlaylistTabs, NewTabIsNumberedByTheCountAndSelected) {
    PanelFixture f;
    // With two tabs, the new one is numbered by the count after adding, 3. The result is a second
    // "Playlist 3", since numbering does not look at existing names.
    f.AddTabs({"Playlist 3"});
    ASSERT_TRUE(f.h.Click("+##newplaylist"));
    ASSERT_EQ(f.app.playlists.size(), 3u);
    EXPECT_EQ(f.app.playlists[2].name, "Playlist 3");
    EXPECT_EQ(f.app.currentPlaylist, 2);
    EXPECT_TRUE(f.List().items.empty());
    f.h.ClickAt(f.Tab("Playlist 1")->Center());
    EXPECT_EQ(f.app.currentPlaylist, 0);
}

// No more tabs than a session reads back: the new-tab button stops there and says why.
TEST(PlaylistTabs, NewTabButtonStopsAtTheTabsASessionKeeps) {
    PanelFixture f;
    // A display this wide keeps every tab button, and "+", in one visible row, so "+" can always
    // be clicked.
    f.h.SetDisplaySize(ImVec2(60000, 800));  // every tab button in view
    f.app.playlists.resize(static_cast<size_t>(kMaxSessionPlaylists) - 1, NamedPlaylist{"t", Playlist()});
    f.h.Frame();
    ASSERT_TRUE(f.h.Click("+##newplaylist"));
    ASSERT_EQ(f.app.playlists.size(), static_cast<size_t>(kMaxSessionPlaylists));
    // At the limit a click adds nothing. Hovering the button shows the reason.
    ASSERT_TRUE(f.h.Click("+##newplaylist"));
    EXPECT_EQ(f.app.playlists.size(), static_cast<size_t>(kMaxSessionPlaylists));
    f.Hover(f.h.Find("+##newplaylist")->Center());
    EXPECT_TRUE(f.h.HasText("At most 1024 playlists are kept: delete one to add another")) << f.h.Text();
    // After one tab is deleted, the next new tab is numbered by the count again, so it is named
    // "Playlist 1024".
    f.Menu(f.Tab("t"), "Delete playlist");
    f.h.Frame();  // the button has moved into the deleted tab's place
    ASSERT_TRUE(f.h.Click("+##newplaylist"));
    EXPECT_EQ(f.app.playlists.size(), static_cast<size_t>(kMaxSessionPlaylists));
    EXPECT_EQ(f.app.playlists.back().name, "Playlist 1024");
}

// n tabs named as the new-tab button names them: "Playlist 1" and on.
std::vector<NamedPlaylist> NumberedTabs(int n) {
    // Names run from "Playlist 1" to "Playlist n", all with empty lists.
    std::vector<NamedPlaylist> tabs;
    for (int i = 1; i <= n; ++i) tabs.push_back(NamedPlaylist{"Playlist " + std::to_string(i), Playlist()});
    return tabs;
}

// The window is looked up by the name the harness recorded for the item. A null item gives null.
const ImGuiWindow* WindowOf(const Item* item) { return item ? ImGui::FindWindowByName(item->window.c_str()) : nullptr; }

// Drawn (not clipped) and whole inside the part of its window on screen.
bool Shown(const Item* item, const ImGuiWindow* area) {
    // An item with no label, or with any part outside its window's visible inner area, does not
    // count as shown.
    return item && !item->label.empty() && area && area->InnerClipRect.Contains(item->rect);
}
bool Shown(const Item* item) { return Shown(item, WindowOf(item)); }

// At any width, with any number of tabs, every tab and "+" can be brought into
// view with the mouse wheel over the tabs, while the window itself never
// scrolls sideways: the row wraps, and past three lines the tab area scrolls.
TEST(PlaylistTabs, EveryTabAndNewTabReachableAtEveryWidth) {
    const struct {
        float width;
        int tabs;
        std::string longName;  // given to the first tab when set
    } cases[] = {{520, 1, ""},    {520, 12, ""},  {520, 30, ""},
                 {520, 1024, ""}, {900, 9, ""},   {900, 30, ""},
                 {900, 1024, ""}, {1600, 30, ""}, {520, 3, std::string(100, 'W')}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.tabs << " tabs at width " << k.width
                                        << (k.longName.empty() ? "" : ", long name"));
        UiHarness h(ImVec2(k.width, 720));
        theme::Apply();
        App app;
        app.playlists = NumberedTabs(k.tabs);
        if (!k.longName.empty()) app.playlists[0].name = k.longName;
        // Here the whole main window is drawn through DrawUI, in raw frames, instead of the
        // fixture's three panels, so the real layout is tested.
        h.rawFrames = true;
        h.draw = [&app] { DrawUI(app, nullptr); };
        // The mouse starts in the bottom-right corner, away from the tabs.
        h.MoveMouse(ImVec2(k.width - 5, 715));
        h.Frame(2);
        const ImGuiWindow* window = ImGui::FindWindowByName("Vornelle");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->ScrollMax.x, 0.0f) << "the window does not scroll sideways";
        const std::string firstLabel = "##" + app.playlists[0].name;
        const Item* first = h.Find(firstLabel);
        ASSERT_NE(first, nullptr);
        const ImGuiWindow* area = ImGui::FindWindowByName(first->window.c_str());
        ASSERT_NE(area, nullptr);
        // When the tabs have a scrolling area of their own, it is at most three font lines and two
        // spacings high and ends within the display's width, and the toolbar starts below it.
        if (area != window) {
            // An area of their own: inside the window, a few lines high, the toolbar below it.
            const ImGuiStyle& style = ImGui::GetStyle();
            EXPECT_LE(area->Size.y, 3 * ImGui::GetFontSize() + 2 * style.ItemSpacing.y + 0.01f);
            EXPECT_LE(area->Pos.x + area->Size.x, k.width);
            const Item* toolbar = h.FindId(h.IdIn("Vornelle", {"addfiles", "##btn"}));
            ASSERT_NE(toolbar, nullptr);
            EXPECT_GE(toolbar->rect.Min.y, area->Pos.y + area->Size.y);
        }

        std::set<std::string> seen;
        std::string rightOfWindow;
        // The mouse goes over the tab area so that wheel events scroll it.
        h.MoveMouse(area->InnerClipRect.GetCenter());
        h.Frame();
        for (int wheel = 0;; ++wheel) {
            for (const Item& item : h.Items()) {
                if (item.window == area->Name && Shown(&item, area) &&
                    (item.label.rfind("##Playlist ", 0) == 0 || item.label == firstLabel ||
                     item.label == "+##newplaylist"))
                    seen.insert(item.label);
                // Records the first item anywhere that reaches past the display's right edge.
                if (item.rect.Max.x > k.width && rightOfWindow.empty())
                    rightOfWindow = item.label + " of " + item.window;
            }
            // Each step scrolls down by one wheel notch. The loop stops at the bottom, or after
            // 500 steps so a scroll that never ends cannot hang the test.
            if (area->Scroll.y >= area->ScrollMax.y || wheel == 500) break;
            h.Io().AddMouseWheelEvent(0.0f, -1.0f);
            h.Frame();
        }
        EXPECT_EQ(rightOfWindow, "") << "lies right of the window";
        // Every tab and the "+" button must have been seen whole at some scroll position: for 1024
        // tabs, 1025 labels.
        EXPECT_EQ(seen.size(), static_cast<size_t>(k.tabs) + 1) << "tabs and \"+\" brought into view";
        EXPECT_EQ(seen.count("+##newplaylist"), 1u);
        EXPECT_EQ(window->ScrollMax.x, 0.0f);
    }
}

// After a start with the selected tab far down the list, it is in view in the
// very first frame; so is a tab selected from elsewhere later.
TEST(PlaylistTabs, SelectedTabInViewFromTheFirstFrame) {
    const struct {
        float width;
        int tabs, selected, selectedLater;
    } cases[] = {{900, 1024, 1000, 3}, {520, 30, 29, 0}, {900, 30, 12, 27}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.tabs << " tabs at width " << k.width << ", tab " << k.selected);
        UiHarness h(ImVec2(k.width, 720));
        theme::Apply();
        App app;
        app.playlists = NumberedTabs(k.tabs);
        app.currentPlaylist = k.selected;
        h.draw = [&app] {
            DrawPlaylistTabs(app, nullptr, 1.0f);
            DrawPlaylistToolbar(app, nullptr, 1.0f);
        };
        h.MoveMouse(ImVec2(k.width - 5, 715));
        // A single frame is drawn before the check, so the first frame itself must scroll the
        // selected tab into view.
        h.Frame();
        const std::string label = "##Playlist " + std::to_string(k.selected + 1);
        EXPECT_TRUE(Shown(h.Find(label))) << "in the first frame";
        app.currentPlaylist = k.selectedLater;
        h.Frame();
        EXPECT_TRUE(Shown(h.Find("##Playlist " + std::to_string(k.selectedLater + 1)))) << "selected from elsewhere";
    }
}

// A few tabs keep the one row they always had: the same places, on the
// window's own background, and the toolbar where it was.
TEST(PlaylistTabs, FewTabsKeepTheirRow) {
    // With three tabs and "+" on one line, the tabs sit in the window itself, laid out like plain
    // buttons.
    PanelFixture f;
    f.AddTabs({"Chill", "Work"});
    const Item* row[] = {f.Tab("Playlist 1"), f.Tab("Chill"), f.Tab("Work"), f.h.Find("+##newplaylist")};
    const ImGuiStyle& style = ImGui::GetStyle();
    const float top = style.WindowPadding.y;
    float x = style.WindowPadding.x;
    // Each tab starts at the window padding or one item spacing after the previous tab, sits at
    // the top padding, and is one font line high.
    for (const Item* item : row) {
        ASSERT_NE(item, nullptr) << f.h.LabelMap();
        SCOPED_TRACE(item->label);
        EXPECT_FLOAT_EQ(item->rect.Min.x, x);
        EXPECT_FLOAT_EQ(item->rect.Min.y, top);
        EXPECT_FLOAT_EQ(item->rect.GetHeight(), ImGui::GetFontSize());
        x = item->rect.Max.x + style.ItemSpacing.x;
    }
    // The toolbar's top is one tab line, two spacings and 4 px below the top padding.
    EXPECT_FLOAT_EQ(f.Button("addfiles")->rect.Min.y, top + ImGui::GetFontSize() + 2 * style.ItemSpacing.y + 4.0f);
    const ImVec2 gap(row[0]->rect.Max.x + style.ItemSpacing.x / 2, row[0]->rect.GetCenter().y);
    // The gap between the first two tabs shows the window's own background colour, so no separate
    // area is drawn behind them.
    EXPECT_EQ(f.h.ColourAt(gap), IM_COL32(18, 18, 23, 255)) << "the window's background between the tabs";
}

// The id the button of tab i gets in the tab area.
ImGuiID TabId(const ImGuiWindow* area, int i, const std::string& name) {
    // An integer id of i + 1000 is hashed as bytes, seeded with the area's id, and the "##name"
    // label is hashed with that result. This lets the test find tab i by id.
    const int key = i + 1000;
    return ImHashStr(("##" + name).c_str(), 0, ImHashData(&key, sizeof key, area->ID));
}

// In the wrapped, scrolled area a row dropped onto a tab in view lands there,
// while a tab scrolled out of view takes no drop where it would lie; its menu
// and renaming work once it is scrolled to.
TEST(PlaylistTabs, RowsDropOntoTabsOfTheScrolledArea) {
    PanelFixture f;
    f.h.SetDisplaySize(ImVec2(520, 800));
    // Thirty tabs at 520 px wrap to more lines than the area shows, so it scrolls.
    f.app.playlists = NumberedTabs(30);
    f.SetItems({"C:\\d\\r0.mod", "C:\\d\\r1.mod"});
    const ImGuiWindow* area = WindowOf(f.Tab("Playlist 1"));
    ASSERT_NE(area, nullptr);
    ASSERT_GT(area->ScrollMax.y, 0.0f) << "the area scrolls";
    // The first tab below the lines in view.
    int hidden = -1;
    const Item* under = nullptr;
    for (int i = 1; i < 30 && !under; ++i) {
        const Item* item = f.h.FindId(TabId(area, i, f.app.playlists[static_cast<size_t>(i)].name));
        ASSERT_NE(item, nullptr) << i;
        // The comma expression records both the index and the item of the first tab whose top lies
        // below the visible area.
        if (item->rect.Min.y > area->InnerClipRect.Max.y) hidden = i, under = item;
    }
    ASSERT_NE(under, nullptr);
    // The drop point lies where the hidden tab would be, which is outside the area's clip, so
    // nothing may land in that tab.
    f.h.Drag(f.Row("r0.mod")->Center(), under->Center());
    f.h.Frame();
    EXPECT_TRUE(f.List(hidden).items.empty()) << "a tab out of view takes no drop";
    ASSERT_EQ(f.List(0).items.size(), 2u);

    const std::string name = f.app.playlists[static_cast<size_t>(hidden)].name;
    f.h.MoveMouse(area->InnerClipRect.GetCenter());
    f.h.Frame();
    // Scrolls down one notch at a time, at most 20, until the tab is wholly visible.
    for (int wheel = 0; wheel < 20 && !Shown(f.Tab(name), area); ++wheel) {
        f.h.Io().AddMouseWheelEvent(0.0f, -1.0f);
        f.h.Frame();
    }
    ASSERT_TRUE(Shown(f.Tab(name), area)) << "scrolled into view";
    // A plain drop onto the now visible tab moves r0 there and leaves tab 0 selected.
    f.h.Drag(f.Row("r0.mod")->Center(), f.Tab(name)->Center());
    EXPECT_EQ(f.List(hidden).items, std::vector<std::string>{"C:\\d\\r0.mod"});
    EXPECT_EQ(f.List(0).items, std::vector<std::string>{"C:\\d\\r1.mod"});
    EXPECT_EQ(f.app.currentPlaylist, 0);

    // The tab's menu and rename work after scrolling, as they do for a tab in the first line.
    f.Menu(f.Tab(name), "Rename");
    f.h.Frame(2);
    f.h.TypeText("Far");
    f.h.Frame();
    f.h.PressKey(ImGuiKey_Enter);
    EXPECT_EQ(f.app.playlists[static_cast<size_t>(hidden)].name, "Far");
}

TEST(PlaylistToolbar, ClearAsksFirst) {
    PanelFixture f;
    f.SetItems({"C:\\c\\1.mod", "C:\\c\\2.mod", "C:\\c\\3.mod"});
    f.h.ClickAt(f.Button("clearplaylist")->Center());
    f.h.Frame();
    EXPECT_TRUE(f.h.HasText("Clear \"Playlist 1\"?")) << f.h.Text();
    // The question names the tab and counts its tracks, here 3.
    EXPECT_TRUE(f.h.HasText("This removes all 3 tracks from this playlist. It cannot be undone.")) << f.h.Text();
    ASSERT_TRUE(f.h.Click("Cancel"));
    f.h.Frame();
    EXPECT_EQ(f.List().items.size(), 3u);
    EXPECT_FALSE(f.h.HasText("It cannot be undone."));

    f.h.ClickAt(f.Button("clearplaylist")->Center());
    f.h.Frame();
    const Item* clear = f.h.Find("Clear playlist");
    ASSERT_NE(clear, nullptr);
    // Hovering the confirm button for two frames should give it its hover colour. Cancel must
    // never show the destructive colour.
    f.h.MoveMouse(clear->Center());
    f.h.Frame(2);
    EXPECT_FALSE(f.h.VerticesOfColour(f.h.Find("Clear playlist")->rect, IM_COL32(210, 70, 55, 255)).empty());
    EXPECT_TRUE(f.h.VerticesOfColour(f.h.Find("Cancel")->rect, IM_COL32(180, 60, 50, 255)).empty());
    f.h.ClickAt(clear->Center());
    f.h.Frame();
    EXPECT_TRUE(f.List().items.empty());

    // An empty tab asks nothing.
    f.h.ClickAt(f.Button("clearplaylist")->Center());
    f.h.Frame();
    EXPECT_FALSE(f.h.HasText("Clear \"Playlist 1\"?"));
}

TEST(PlaylistToolbar, ButtonsOpenTheirDialogsAndExportAllIsDisabledWhenItCannotRun) {
    const struct {
        const char* name;
        std::vector<std::string> items;
        bool batchRunning;
        bool exportEnabled;
    } cases[] = {{"empty tab", {}, false, false},
                 {"batch running", {"C:\\e\\1.mod"}, true, false},
                 {"ready", {"C:\\e\\1.mod"}, false, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PanelFixture f;
        f.app.batchRunning = k.batchRunning;
        f.SetItems(k.items);
        const Item* button = f.Button("exportwav");
        f.Hover(button->Center(), 10);
        EXPECT_EQ(f.h.HasText("Export all to WAV... (every track in this playlist, as individual .wav files)"),
                  k.exportEnabled);
        f.h.ClickAt(button->Center());
        EXPECT_EQ(f.dialogsOpened, k.exportEnabled ? std::vector<std::string>{"folder"} : std::vector<std::string>{});
        // The flag is reset before the fixture goes out of scope at the end of the iteration.
        f.app.batchRunning = false;
    }
    PanelFixture f;
    for (const char* id : {"addfiles", "addfolder", "loadplaylist", "saveplaylist"})
        f.h.ClickAt(f.Button(id)->Center());
    // Each button opens its own dialog, in order. The save dialog is offered the name "playlist"
    // with extension "m3u".
    EXPECT_EQ(f.dialogsOpened, (std::vector<std::string>{"files", "folder", "playlist", "save playlist.m3u"}));
}

TEST(PlaylistToolbar, ChosenFilesLandInTheSelectedTabEvenWhenTabsMoveMeanwhile) {
    const std::string dir = ScratchDir() + "\\adds";
    std::filesystem::create_directories(std::filesystem::u8path(dir + "\\sub"));
    WriteFileBytes(dir + "\\sub\\x.mod", {'x'});
    const std::string m3u = dir + "\\list.M3U8";
    // The playlist file holds the bare name y.xm, which resolves against the playlist's own folder
    // to dir\y.xm.
    WriteFileBytes(m3u, {'y', '.', 'x', 'm', '\n'});
    PanelFixture f;
    f.AddTabs({"Second"});
    // The second tab is selected, so every add below must go there.
    f.app.currentPlaylist = 1;
    f.h.Frame();
    // The dialog runs the message loop: meanwhile tabs are added, moving every tab in memory.
    g_PlaylistDialogs.openFiles = [&](HWND) {
        // Twenty pushes can reallocate the tabs vector. A pointer or reference to the selected tab
        // taken before the dialog could then be left dangling.
        for (int i = 0; i < 20; ++i) f.app.playlists.push_back(NamedPlaylist{"x", Playlist()});
        return std::vector<std::string>{dir + "\\sub\\x.mod", m3u, dir + "\\notes.txt"};
    };
    f.h.ClickAt(f.Button("addfiles")->Center());
    // The module and the playlist's entry land in tab 1. notes.txt does not exist and adds
    // nothing.
    EXPECT_EQ(f.List(1).items, (std::vector<std::string>{dir + "\\sub\\x.mod", dir + "\\y.xm"}));
    EXPECT_TRUE(f.List(0).items.empty());

    g_PlaylistDialogs.openPlaylist = [&](HWND) { return m3u; };
    g_PlaylistDialogs.openFolder = [&](HWND) { return dir; };
    f.h.ClickAt(f.Button("loadplaylist")->Center());
    // The load and the folder add both target tab 1. The folder walk runs on another thread.
    f.h.ClickAt(f.Button("addfolder")->Center());
    // The walk runs on; a pass of the program's loop adds what it found.
    while (f.app.addFolderRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    f.app.FinishAddFolders();
    EXPECT_EQ(f.List(1).items,
              (std::vector<std::string>{dir + "\\sub\\x.mod", dir + "\\sub\\x.mod", dir + "\\y.xm", dir + "\\y.xm"}))
        << "appended, then the whole list sorted by path";

    const std::string saved = dir + "\\saved.m3u";
    g_PlaylistDialogs.saveFile = [&](HWND, const std::string&, const std::string&) { return saved; };
    f.h.ClickAt(f.Button("saveplaylist")->Center());
    const std::vector<char> bytes = ReadFileBytes(saved);
    // The save writes the selected tab, tab 1, in the same form FormatM3U gives.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), FormatM3U(f.List(1).items));
}

TEST(PlaylistPanel, RowMenuActions) {
    const char* kModule = "mod/tecnoballz.mod";
    VORNELLE_REQUIRE_TESTDATA(kModule);
    const std::string module = TestDataPath(kModule);
    PanelFixture f;
    f.AddTabs({"Other"});
    // The middle entry is a real module, so it can be played and its length read.
    f.SetItems({"C:\\r\\first.mod", module, "C:\\r\\last.xm"});

    f.Menu(f.Row("tecnoballz.mod"), "Play");
    EXPECT_EQ(f.List().current, 1);
    // Playing from the menu makes entry 1 the current one and loads the track into the engine.
    EXPECT_TRUE(f.app.engine.trackLoaded);

    // Export: the row's own path reaches the job, whatever lands in the tab while the dialog is open.
    std::string exportedFrom, exportedTo;
    // The export job is replaced by a recorder that keeps both paths and reports success.
    f.app.work.exportToWav = [&](const std::string& from, const std::string& to, std::atomic<uint64_t>*,
                                 std::atomic<bool>*) {
        exportedFrom = from;
        exportedTo = to;
        return true;
    };
    const std::string chosen = ScratchDir() + "\\out.wav";
    g_PlaylistDialogs.saveFile = [&](HWND, const std::string& name, const std::string& ext) {
        f.dialogsOpened.push_back("save " + name + "." + ext);
        // While the dialog is open, 300 entries are added to the tab, so the row's own path must
        // not be looked up again afterwards.
        for (int i = 0; i < 300; ++i) f.List().AddFile("C:\\dropped\\" + std::to_string(i) + ".mod");
        return chosen;
    };
    f.Menu(f.Row("tecnoballz.mod"), "Export to WAV...");
    while (f.app.exportRunning) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(f.dialogsOpened, std::vector<std::string>{"save tecnoballz.wav"});
    EXPECT_EQ(exportedFrom, module);
    EXPECT_EQ(exportedTo, chosen);
    // The export is given the module's length as its decoder reports it.
    EXPECT_DOUBLE_EQ(f.app.exportDuration, CreateDecoderForFile(module)->Metadata().durationSeconds);
    // The 300 extra entries are dropped so the rows below are the original three.
    f.List().items.resize(3);
    f.h.Frame();

    // Not while a single export runs.
    f.app.exportRunning = true;
    f.Menu(f.Row("tecnoballz.mod"), "Export to WAV...");
    f.app.exportRunning = false;
    // While a single export runs, the menu entry opens no dialog: the count stays at the one save
    // from before.
    EXPECT_EQ(f.dialogsOpened.size(), 1u);

    f.h.MoveMouse(kNowhere);
    f.h.Frame();
    f.Menu(f.Row("first.mod"), "Remove from playlist");
    EXPECT_EQ(f.List().items, (std::vector<std::string>{module, "C:\\r\\last.xm"}));
    // Removing the entry above the playing one shifts the current index from 1 to 0, so the same
    // track stays current.
    EXPECT_EQ(f.List().current, 0) << "the playing entry keeps playing";
}

}  // namespace
