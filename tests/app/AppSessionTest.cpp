// The session files of a real App in a scratch settings folder: what a fresh
// App writes, a rich session written, read and written again, the rules that
// need the engine or the tab files, files that could not be read, the
// now-playing file and the saving at exit.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "App.h"
#include "Playlist.h"
#include "SessionText.h"
#include "AppFixtures.h"
#include "FileIO.h"
#include "SessionFiles.h"
#include "TextUtil.h"
#include "WindowActions.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultText =
    "volume=100\nplaylistCount=1\ncurrentPlaylistIndex=0\nplaylistName0=Playlist 1\nplaylistCurIdx0=-1\n"
    "stereoSep=50\ninterpFilter=8\nsidModel=0\nnormEnabled=0\nalwaysOnTop=0\nvisMode=0\n"
    "visPanelHeight=190\nmaxLoopSec=180\nnowPlayingEnabled=0\n"
    "eq0=0\neq1=0\neq2=0\neq3=0\neq4=0\neq5=0\neq6=0\neq7=0\n";

std::string M3U(const std::vector<std::string>& paths) {
    std::string text = "#EXTM3U\n";
    for (const std::string& p : paths) text += p + "\n";
    return text;
}

// Holds a file open without sharing, as another program locking it would.
struct Lock {
    HANDLE h;
    explicit Lock(const std::string& path)
        : h(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
    }
    ~Lock() { Release(); }
    void Release() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
};

TEST(SessionFiles, FreshAppWritesTheDefaultSession) {
    const std::string dir = FreshDir("fresh");
    App app;
    SaveSessionTo(app, dir);
    EXPECT_EQ(ReadText(PathIn(dir, "session.cfg")), kDefaultText);
    EXPECT_EQ(ReadText(PathIn(dir, "session_pl0.m3u")), "#EXTM3U\n");
    EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"session.cfg", "session_pl0.m3u"}));
}

TEST(SessionFiles, RichSessionRoundTripsByteForByte) {
    const std::string music = FreshDir("music \xC5\x81\xC3\xB3\x64\xC5\xBA");
    const std::string a = ToneWav(PathIn(music, "a.wav"), 0.1);
    const std::string b = ToneWav(PathIn(music, "\xC5\xBC\xC3\xB3\xC5\x82w.wav"), 0.1);
    const std::string c = ToneWav(PathIn(music, "c.wav"), 0.1);
    const std::string first = FreshDir("rich 1");
    const std::string second = FreshDir("rich 2");
    const std::string hvsc = FreshDir("empty hvsc");
    const std::string nowPlaying = PathIn(FreshDir("stream"), "now playing.txt");
    {
        App app;
        app.playlists = {{"Chip", Playlist()}, {"\xC5\x81\xC3\xB3\x64\xC5\xBA", Playlist()}, {"Mix = 3", Playlist()}};
        app.playlists[0].playlist.items = {a, b, c};
        app.playlists[0].playlist.current = 2;
        app.playlists[1].playlist.items = {b};
        app.playlists[2].playlist.items = {c, a};
        app.playlists[2].playlist.current = 0;
        app.currentPlaylist = 1;
        app.volume = 0.75f;
        app.engine.SetStereoSeparation(80);
        app.engine.SetInterpolationFilter(4);
        app.engine.SetSidModel(1);
        app.normEnabled = true;
        app.alwaysOnTop = true;
        app.visMode = VisMode::SidInfo;
        app.visPanelHeight = 187.25f;
        app.engine.maxLoopSec = 600.0;
        app.nowPlayingEnabled = true;
        app.nowPlayingPath = nowPlaying;
        app.hvscRoot = hvsc;
        const float eq[kEqBands] = {-12.0f, -3.5f, 0.0f, 1.0f, 2.5f, 6.0f, 11.9f, 12.0f};
        for (int band = 0; band < kEqBands; ++band) app.engine.equalizer.SetBandDb(band, eq[band]);
        SaveSessionTo(app, first);
    }
    const std::string text = ReadText(PathIn(first, "session.cfg"));
    EXPECT_NE(text.find("playlistName1=\xC5\x81\xC3\xB3\x64\xC5\xBA\nplaylistCurIdx1=-1\n"), std::string::npos);
    EXPECT_NE(text.find("\nhvscRoot=" + hvsc + "\nnowPlayingPath=" + nowPlaying + "\neq0=-120\n"), std::string::npos);
    EXPECT_EQ(ReadText(PathIn(first, "session_pl0.m3u")), M3U({a, b, c}));

    App app;
    LoadSessionFrom(app, first);
    ASSERT_EQ(app.playlists.size(), 3u);
    EXPECT_EQ(app.playlists[1].name, "\xC5\x81\xC3\xB3\x64\xC5\xBA");
    EXPECT_EQ(app.playlists[0].playlist.current, 2);
    EXPECT_EQ(app.playlists[2].playlist.items, (std::vector<std::string>{c, a}));
    EXPECT_EQ(app.currentPlaylist, 1);
    EXPECT_EQ(app.engine.stereoSeparation, 80);
    EXPECT_EQ(app.engine.equalizer.BandDb(1), -3.5f);
    EXPECT_TRUE(app.hvscThread.joinable()) << "a saved HVSC root starts its load";
    EXPECT_TRUE(FileExists(nowPlaying)) << "the load empties the now-playing file";
    EXPECT_EQ(ReadText(nowPlaying), "");
    Finish(app.hvscThread);

    SaveSessionTo(app, second);
    for (const char* name : {"session.cfg", "session_pl0.m3u", "session_pl1.m3u", "session_pl2.m3u"})
        EXPECT_EQ(ReadText(PathIn(second, name)), ReadText(PathIn(first, name))) << name;
    EXPECT_EQ(ListDir(second), ListDir(first));
}

TEST(SessionFiles, ReadingAppliesToTabsAndEngine) {
    const std::string music = FreshDir("five");
    std::vector<std::string> five;
    for (int i = 0; i < 5; ++i) five.push_back(ToneWav(PathIn(music, std::to_string(i) + ".wav"), 0.05));

    const std::string dir = FreshDir("reading");
    WriteText(PathIn(dir, "session_pl0.m3u"), M3U(five));
    WriteText(PathIn(dir, "session_pl1.m3u"), M3U(five) + "C:\\skipped.txt\n");
    WriteText(PathIn(dir, "session.cfg"),
              "playlistCount=3\r\ncurrentPlaylistIndex=7\r\nplaylistName0=\r\nplaylistCurIdx0=12\r\n"
              "playlistName1=B\r\nplaylistCurIdx1=3\r\nplaylistCurIdx2=0\r\nstereoSep=200\r\nsidModel=5\r\n"
              "maxLoopSec=5\r\neq3=-35\r\neq5=999\r\nvolume=200\r\nvisPanelHeight=nan\r\nalwaysOnTop=7");
    App app;
    LoadSessionFrom(app, dir);
    ASSERT_EQ(app.playlists.size(), 3u);
    EXPECT_EQ(app.playlists[0].name, "Playlist 1");
    EXPECT_EQ(app.playlists[0].playlist.current, -1);  // 12 is past its 5 entries
    EXPECT_EQ(app.playlists[1].name, "B");
    EXPECT_EQ(app.playlists[1].playlist.items.size(), 5u);
    EXPECT_EQ(app.playlists[1].playlist.current, 3);
    EXPECT_EQ(app.playlists[2].name, "Playlist 3");  // its file is missing: empty
    EXPECT_TRUE(app.playlists[2].playlist.items.empty());
    EXPECT_EQ(app.playlists[2].playlist.current, -1);
    EXPECT_EQ(app.currentPlaylist, 2);
    EXPECT_EQ(app.volume, 1.5f);
    EXPECT_EQ(app.engine.stereoSeparation, 100);
    EXPECT_EQ(app.engine.sidModel, 0);
    EXPECT_EQ(app.engine.maxLoopSec.load(), 180.0);
    EXPECT_EQ(app.engine.equalizer.BandDb(3), -3.5f);
    EXPECT_EQ(app.engine.equalizer.BandDb(5), 12.0f);
    EXPECT_EQ(app.visPanelHeight, 50.0f);
    EXPECT_TRUE(app.alwaysOnTop);
    for (const NamedPlaylist& tab : app.playlists) EXPECT_FALSE(tab.unread) << tab.name;

    const struct {
        const char* text;
        size_t tabs;
        int current;
        float volume;
    } cases[] = {
        {"playlistCount=2\ncurrentPlaylistIndex=-1", 2, 0, 1.0f},
        {"currentPlaylistIndex=2\nvolume=50", 1, 0, 0.5f},  // no count: the tabs stay
        {"playlistCount=2000000000\nvolume=30", 1, 0, 0.3f},
        {"", 1, 0, 1.0f},
    };
    for (const auto& c : cases) {
        WriteText(PathIn(dir, "session.cfg"), c.text);
        App other;
        LoadSessionFrom(other, dir);
        EXPECT_EQ(other.playlists.size(), c.tabs) << c.text;
        EXPECT_EQ(other.currentPlaylist, c.current) << c.text;
        EXPECT_EQ(other.volume, c.volume) << c.text;
    }
}

// Keys at the end of a long session file count; a damaged huge one is not read.
TEST(SessionFiles, LongFilesAreReadWhole) {
    const std::string dir = FreshDir("long");
    std::string text = "playlistCount=300\n";
    for (int i = 0; i < 300; ++i)
        text += "playlistName" + std::to_string(i) + "=Tab number " + std::to_string(i) + " of a long session\n";
    text += "eq7=-60\nnowPlayingPath=D:\\np.txt\n";
    ASSERT_GT(text.size(), 8191u);
    WriteText(PathIn(dir, "session.cfg"), text);
    {
        App app;
        LoadSessionFrom(app, dir);
        EXPECT_EQ(app.playlists.size(), 300u);
        EXPECT_EQ(app.playlists[299].name, "Tab number 299 of a long session");
        EXPECT_EQ(app.engine.equalizer.BandDb(7), -6.0f);
        EXPECT_EQ(app.nowPlayingPath, "D:\\np.txt");
        EXPECT_FALSE(app.sessionLoad.sessionUnreadable);
    }
    const std::string huge = text + std::string(kMaxSessionFileBytes, '#');
    WriteText(PathIn(dir, "session.cfg"), huge);
    App app;
    LoadSessionFrom(app, dir);
    EXPECT_EQ(app.playlists.size(), 1u);
    EXPECT_EQ(app.engine.equalizer.BandDb(7), 0.0f);
    EXPECT_TRUE(app.sessionLoad.sessionUnreadable);
    SaveSessionTo(app, dir);
    EXPECT_TRUE(ReadText(PathIn(dir, "session.cfg")) == huge) << "an unread session file was replaced";
}

// A file that exists but could not be read stays as it was at exit, unless the
// user has put something of their own in its place.
TEST(SessionFiles, UnreadFilesAreKeptAtExit) {
    const std::string music = FreshDir("kept music");
    const std::string x = ToneWav(PathIn(music, "x.wav"), 0.05);
    const std::string y = ToneWav(PathIn(music, "y.wav"), 0.05);
    const std::string z = ToneWav(PathIn(music, "z.wav"), 0.05);
    const std::string savedCfg =
        "volume=80\nplaylistCount=2\ncurrentPlaylistIndex=1\nplaylistName0=First\nplaylistCurIdx0=0\n"
        "playlistName1=Second\nplaylistCurIdx1=1\n";
    const std::string savedPl0 = M3U({x}), savedPl1 = M3U({x, y});

    enum class Locked { Session, Tab1 };
    enum class Change { None, Volume, Tab0, Tab1 };
    const struct {
        Locked locked;
        Change change;
        bool cfgKept, pl0Kept, pl1Kept;
    } cases[] = {
        {Locked::Session, Change::None, true, true, true},  {Locked::Session, Change::Volume, false, true, true},
        {Locked::Session, Change::Tab0, true, false, true}, {Locked::Tab1, Change::None, false, true, true},
        {Locked::Tab1, Change::Tab1, false, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const std::string dir = FreshDir("kept " + std::to_string(n++));
        WriteText(PathIn(dir, "session.cfg"), savedCfg);
        WriteText(PathIn(dir, "session_pl0.m3u"), savedPl0);
        WriteText(PathIn(dir, "session_pl1.m3u"), savedPl1);
        App app;
        {
            Lock lock(PathIn(dir, c.locked == Locked::Session ? "session.cfg" : "session_pl1.m3u"));
            LoadSessionFrom(app, dir);
        }
        if (c.locked == Locked::Session) {
            EXPECT_EQ(app.playlists.size(), 1u);
        } else {
            ASSERT_EQ(app.playlists.size(), 2u);
            EXPECT_EQ(app.playlists[1].name, "Second");
            EXPECT_TRUE(app.playlists[1].playlist.items.empty());
        }
        if (c.change == Change::Volume) app.volume = 0.5f;
        if (c.change == Change::Tab0) app.playlists[0].playlist.items = {z};
        if (c.change == Change::Tab1) app.playlists[1].playlist.items = {z};
        SaveSessionTo(app, dir);
        EXPECT_EQ(ReadText(PathIn(dir, "session.cfg")) == savedCfg, c.cfgKept);
        EXPECT_EQ(ReadText(PathIn(dir, "session_pl0.m3u")) == savedPl0, c.pl0Kept);
        EXPECT_EQ(ReadText(PathIn(dir, "session_pl1.m3u")) == savedPl1, c.pl1Kept);
        if (c.locked == Locked::Tab1 && c.change == Change::None) {
            // The session still names the tab and its current entry for the next run.
            EXPECT_NE(ReadText(PathIn(dir, "session.cfg")).find("playlistName1=Second\nplaylistCurIdx1=1\n"),
                      std::string::npos);
        }
        EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"session.cfg", "session_pl0.m3u", "session_pl1.m3u"}));
    }
}

// A tab file of more than the M3U bound (about 150,000 entries) comes back at
// the next start; the same file imported as a playlist is still refused.
TEST(SessionFiles, TabOfMoreThanSixteenMebibytesComesBack) {
    const std::string dir = FreshDir("big tab");
    App app;
    std::vector<std::string>& items = app.playlists[0].playlist.items;
    size_t bytes = FormatM3U({}).size();
    for (int i = 0; bytes <= kMaxM3UBytes; ++i) {
        items.push_back("C:\\Music\\A large collection\\Artist " + std::to_string(i % 997) + "\\Track number " +
                        std::to_string(i) + ".mod");
        bytes += items.back().size() + 1;
    }
    app.playlists[0].playlist.current = static_cast<int>(items.size()) - 1;
    SaveSessionTo(app, dir);
    const std::string tabFile = PathIn(dir, "session_pl0.m3u");
    ASSERT_GT(fs::file_size(fs::u8path(tabFile)), kMaxM3UBytes);
    ASSERT_LT(fs::file_size(fs::u8path(tabFile)), kMaxM3UBytes + 1024);

    App next;
    LoadSessionFrom(next, dir);
    EXPECT_TRUE(next.playlists[0].playlist.items == items) << next.playlists[0].playlist.items.size() << " entries";
    EXPECT_EQ(next.playlists[0].playlist.current, static_cast<int>(items.size()) - 1);
    Playlist imported;
    EXPECT_EQ(imported.LoadM3U(tabFile), 0);
}

// Volume, mute and fade time come back as the interface showed them.
TEST(SessionFiles, VolumeMuteAndFadeComeBackAsShown) {
    const struct {
        float volume;
        bool muted;
        double fadeSec;
        int percent;  // what the sliders show after the next start
    } cases[] = {
        {0.8999999f, false, 180.0, 90},  // a step a hair under 90 %
        {0.7f, true, 180.0, 70},         // closed muted
        {1.0f, false, 0.0, 100},         // "never fade"
    };
    const std::string dir = FreshDir("volume");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        App app;
        app.volume = c.volume;
        app.engine.maxLoopSec = c.fadeSec;
        if (c.muted) ToggleMute(app);
        SaveSessionTo(app, dir);
        App next;
        LoadSessionFrom(next, dir);
        EXPECT_EQ(VolumePercent(next.volume), c.percent);
        EXPECT_EQ(next.engine.maxLoopSec.load(), c.fadeSec);
    }
}

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> FilesIn(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : ListDir(dir)) files[name] = ReadText(PathIn(dir, name));
    return files;
}

// Two windows on one settings folder: a window writes its whole session, or
// none of it when the other saved anything since it read it; one that changed
// nothing changes no file.
TEST(SessionFiles, TwoWindowsKeepEachOthersFiles) {
    const std::string x = "C:\\Music\\x.mod", y = "C:\\Music\\y.xm", z = "C:\\Music\\z.s3m";
    // The session both windows start from, as the program writes it.
    const auto seed = [&](const std::string& dir) {
        App app;
        app.volume = 0.8f;
        app.playlists = {{"One", Playlist()}, {"Two", Playlist()}};
        app.playlists[0].playlist.items = {x};
        app.playlists[1].playlist.items = {y, z};
        SaveSessionTo(app, dir);
        return ReadText(PathIn(dir, "session.cfg"));
    };
    enum class Other { SavesChanges, SavesNothingNew, ChangesOnlyATabFile, NotThere };
    const struct {
        const char* name;
        Other other;
        bool staleThirdFile;  // a tab file left by an earlier run with three tabs
        bool thisWindowWrites;
    } cases[] = {
        {"the other saved its session", Other::SavesChanges, false, false},
        {"the other closed unchanged", Other::SavesNothingNew, false, true},
        {"the other changed one tab", Other::ChangesOnlyATabFile, false, false},
        {"alone, over a stale tab file", Other::NotThere, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = FreshDir(std::string("two windows ") + c.name);
        const std::string seedCfg = seed(dir);
        if (c.staleThirdFile) WriteText(PathIn(dir, "session_pl2.m3u"), M3U({z}));
        App first, second;
        LoadSessionFrom(first, dir);
        LoadSessionFrom(second, dir);

        if (c.other == Other::SavesChanges) {
            second.engine.equalizer.SetBandDb(0, -6.0f);
            second.playlists.push_back({"Three", Playlist()});
            second.playlists[2].playlist.items = {x};
        }
        if (c.other == Other::ChangesOnlyATabFile) second.playlists[1].playlist.items = {y};
        if (c.other != Other::NotThere) SaveSessionTo(second, dir);
        if (c.other == Other::SavesNothingNew) {
            EXPECT_EQ(ReadText(PathIn(dir, "session.cfg")), seedCfg) << "an unchanged window changed its session";
        }
        const std::map<std::string, std::string> others = FilesIn(dir);

        first.volume = 0.5f;
        first.playlists[0].playlist.items = {x, z};
        first.playlists[1].playlist.items = {z};
        first.playlists.push_back({"New", Playlist()});
        first.playlists[2].playlist.items = {y};
        SaveSessionTo(first, dir);
        if (!c.thisWindowWrites) {
            EXPECT_EQ(FilesIn(dir), others) << "the other window's session was changed";
            continue;
        }
        EXPECT_EQ(ReadText(PathIn(dir, "session.cfg")).rfind("volume=50\nplaylistCount=3\n", 0), 0u);
        EXPECT_EQ(ReadText(PathIn(dir, "session_pl0.m3u")), M3U({x, z}));
        EXPECT_EQ(ReadText(PathIn(dir, "session_pl1.m3u")), M3U({z}));
        EXPECT_EQ(ReadText(PathIn(dir, "session_pl2.m3u")), M3U({y}));

        // What this window wrote itself it may write again.
        first.volume = 0.25f;
        SaveSessionTo(first, dir);
        EXPECT_EQ(ReadText(PathIn(dir, "session.cfg")).rfind("volume=25\n", 0), 0u);
    }
    // A tab file that appeared after the start, while session.cfg stayed.
    const std::string dir = FreshDir("two windows new tab file");
    seed(dir);
    DeleteFileW(Utf8ToWide(PathIn(dir, "session_pl1.m3u")).c_str());
    App app;
    LoadSessionFrom(app, dir);
    WriteText(PathIn(dir, "session_pl1.m3u"), M3U({z}));
    const std::map<std::string, std::string> before = FilesIn(dir);
    app.playlists[1].playlist.items = {x};
    SaveSessionTo(app, dir);
    EXPECT_EQ(FilesIn(dir), before);
}

// Window A deletes a middle tab; window B, opened on a file, adds it to tab 4
// and leaves a session.cfg byte for byte as A read it. B closes, then A: A
// writes nothing, and B's session comes back whole.
TEST(SessionFiles, WindowClosedLaterLeavesTheOthersSessionWhole) {
    const std::string dir = FreshDir("closed one after the other");
    std::vector<std::vector<std::string>> lists;
    {
        App seed;
        seed.playlists.clear();
        for (int t = 0; t < 5; ++t) {
            seed.playlists.push_back({"Tab " + std::to_string(t + 1), Playlist()});
            seed.playlists[t].playlist.items = {"C:\\Music\\" + std::to_string(t) + ".mod"};
            lists.push_back(seed.playlists[t].playlist.items);
        }
        seed.currentPlaylist = 3;
        SaveSessionTo(seed, dir);
    }
    const std::string seedCfg = ReadText(PathIn(dir, "session.cfg"));
    App a, b;
    LoadSessionFrom(a, dir);
    LoadSessionFrom(b, dir);
    a.playlists.erase(a.playlists.begin() + 2);
    b.playlists[3].playlist.AddFile("C:\\Music\\opened.xm");
    lists[3].push_back("C:\\Music\\opened.xm");
    SaveSessionTo(b, dir);
    ASSERT_EQ(ReadText(PathIn(dir, "session.cfg")), seedCfg);
    const std::map<std::string, std::string> bs = FilesIn(dir);

    SaveSessionTo(a, dir);
    EXPECT_EQ(FilesIn(dir), bs);
    App next;
    LoadSessionFrom(next, dir);
    ASSERT_EQ(next.playlists.size(), 5u);
    for (size_t t = 0; t < 5; ++t) EXPECT_EQ(next.playlists[t].playlist.items, lists[t]) << "tab " << t + 1;
}

// Two windows closed at the same moment, on two threads through the lock the
// windows share: after every round the folder holds one window's whole
// session, never a mix of the two.
TEST(SessionFiles, WindowsClosedTogetherLeaveOneWholeSession) {
    const std::string dir = FreshDir("closed together");
    App apps[2];
    const char* const who[2] = {"A", "B"};
    int wins[2] = {0, 0};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        for (const std::string& name : ListDir(dir)) DeleteFileW(Utf8ToWide(PathIn(dir, name)).c_str());
        WriteText(PathIn(dir, "session.cfg"), "playlistCount=3\nplaylistName0=X\nplaylistName1=Y\nplaylistName2=Z\n");
        for (int t = 0; t < 3; ++t)
            WriteText(PathIn(dir, "session_pl" + std::to_string(t) + ".m3u"), M3U({"C:\\s.mod"}));
        std::map<std::string, std::string> sessions[2];
        for (int w = 0; w < 2; ++w) {
            App& app = apps[w];
            LoadSessionFrom(app, dir);
            app.volume = w ? 0.3f : 0.6f;
            // A drops a tab in one round out of two, so the sessions differ in size too.
            if (w == 0 && round % 2) app.playlists.erase(app.playlists.begin());
            for (size_t t = 0; t < app.playlists.size(); ++t) {
                app.playlists[t].playlist.items = {"C:\\" + std::string(who[w]) + std::to_string(t) + ".mod"};
                sessions[w]["session_pl" + std::to_string(t) + ".m3u"] = FormatM3U(app.playlists[t].playlist.items);
            }
            sessions[w]["session.cfg"] = FormatSessionText(CollectSessionValues(app));
        }
        std::atomic<int> ready{0};
        const auto save = [&](App& app) {
            ready.fetch_add(1);
            while (ready.load() < 2) {}
            SaveSessionTo(app, dir);
        };
        std::thread first(save, std::ref(apps[0])), second(save, std::ref(apps[1]));
        first.join();
        second.join();

        std::map<std::string, std::string> onDisk = FilesIn(dir);
        const int w = onDisk["session.cfg"] == sessions[1]["session.cfg"] ? 1 : 0;
        for (const auto& [name, text] : sessions[w]) EXPECT_EQ(onDisk[name], text) << who[w] << "'s " << name;
        if (::testing::Test::HasFailure()) break;
        ++wins[w];
    }
    std::printf("whole sessions: %d of A, %d of B\n", wins[0], wins[1]);
}

// A window that cannot take the lock within its wait, because another window
// is still saving, writes nothing at all; with the lock free it saves.
TEST(SessionFiles, SaveThatCannotTakeTheLockWritesNothing) {
    const std::string dir = FreshDir("lock held");
    App app;
    SaveSessionTo(app, dir);
    LoadSessionFrom(app, dir);
    const std::map<std::string, std::string> before = FilesIn(dir);
    app.volume = 0.5f;
    app.playlists[0].playlist.items = {"C:\\Music\\a.mod"};

    std::string upper = dir;  // the same folder, written another way
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::atomic<bool> held{false}, done{false};
    std::thread other([&] {
        NamedLock lock(SessionLockName(upper), 0);
        held = lock.Held();
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SaveSessionTo(app, dir, 50);
    EXPECT_EQ(FilesIn(dir), before);
    done = true;
    other.join();

    SaveSessionTo(app, dir, 50);
    EXPECT_EQ(ReadText(PathIn(dir, "session.cfg")).rfind("volume=50\n", 0), 0u);
    EXPECT_EQ(ReadText(PathIn(dir, "session_pl0.m3u")), M3U({"C:\\Music\\a.mod"}));
}

// A save that starts while another window is saving waits for that save to
// end, and then saves.
TEST(SessionFiles, SaveWaitsForAnotherWindowsSave) {
    const std::string dir = FreshDir("lock let go");
    App app;
    SaveSessionTo(app, dir);
    LoadSessionFrom(app, dir);
    app.volume = 0.5f;
    std::atomic<bool> held{false};
    std::thread other([&] {
        NamedLock lock(SessionLockName(dir), 0);
        held = lock.Held();
        // Lets go once the save below has tried the lock (a save that does
        // not wait has given up by then).
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SaveSessionTo(app, dir);
    other.join();
    EXPECT_EQ(ReadText(PathIn(dir, "session.cfg")).rfind("volume=50\n", 0), 0u) << "the save gave up on the lock";
}

// A tab file that cannot be replaced at exit (another program holds it open
// without letting it be deleted, or the user made it read-only) costs only
// its own tab: the save waits a moment for a holder that lets go, then saves
// everything else and leaves that file as it is. Its tab comes back with the
// list that file holds, in its place.
TEST(SessionFiles, TabFileThatCannotBeReplacedCostsOnlyItsTab) {
    const std::string a = "C:\\Music\\a.mod", b = "C:\\Music\\b.xm", c = "C:\\Music\\c.s3m", d = "C:\\Music\\d.it";
    const std::vector<std::string> before1 = {c, d}, after1 = {d, a, b};
    const auto seed = [&](const std::string& dir) {
        App app;
        app.playlists = {{"One", Playlist()}, {"Two", Playlist()}, {"Three", Playlist()}};
        app.playlists[0].playlist.items = {a};
        app.playlists[1].playlist.items = before1;
        app.playlists[1].playlist.current = 1;
        app.playlists[2].playlist.items = {b, c};
        SaveSessionTo(app, dir);
    };
    enum class Block { Held, ReleasedDuringTheSave, ReadOnly };
    const struct {
        const char* name;
        Block block;
        bool tab1Saved;
    } cases[] = {
        {"held", Block::Held, false},
        {"let go during the save", Block::ReleasedDuringTheSave, true},
        {"read-only", Block::ReadOnly, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string dir = FreshDir(std::string("blocked tab file ") + k.name);
        seed(dir);
        const std::string pl1 = PathIn(dir, "session_pl1.m3u");
        const std::wstring widePl1 = Utf8ToWide(pl1);
        App app;
        LoadSessionFrom(app, dir);
        app.playlists[0].name = "Renamed";
        app.playlists[1].name = "Two, renamed";
        app.playlists[1].playlist.items = after1;
        app.playlists[1].playlist.current = 2;
        app.playlists[2].playlist.RemoveAt(0);
        app.volume = 0.5f;
        app.engine.equalizer.SetBandDb(3, 4.0f);

        // An editor's hold: others may read and write, but not delete.
        HANDLE held = INVALID_HANDLE_VALUE;
        if (k.block == Block::ReadOnly) {
            ASSERT_TRUE(SetFileAttributesW(widePl1.c_str(), FILE_ATTRIBUTE_READONLY));
        } else {
            held = CreateFileW(widePl1.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        std::thread releaser;
        if (k.block == Block::ReleasedDuringTheSave) {
            releaser = std::thread([&] {
                // Once the save holds the session lock, and a moment later.
                WaitFor([&] { return !NamedLock(SessionLockName(dir), 0).Held(); }, 10.0);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                CloseHandle(held);
            });
        }
        SaveSessionTo(app, dir);
        if (releaser.joinable()) {
            releaser.join();
        } else if (held != INVALID_HANDLE_VALUE) {
            CloseHandle(held);
        }

        const std::string cfg = ReadText(PathIn(dir, "session.cfg"));
        EXPECT_EQ(cfg.rfind("volume=50\nplaylistCount=3\n", 0), 0u) << cfg;
        EXPECT_NE(cfg.find("playlistName0=Renamed\n"), std::string::npos) << cfg;
        EXPECT_NE(cfg.find("\neq3=40\n"), std::string::npos) << cfg;
        EXPECT_EQ(ReadText(PathIn(dir, "session_pl0.m3u")), M3U({a}));
        EXPECT_EQ(ReadText(pl1), M3U(k.tab1Saved ? after1 : before1));
        EXPECT_EQ(ReadText(PathIn(dir, "session_pl2.m3u")), M3U({c}));
        EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"session.cfg", "session_pl0.m3u", "session_pl1.m3u",
                                                          "session_pl2.m3u"}));
        if (k.block == Block::ReadOnly) {
            EXPECT_TRUE(GetFileAttributesW(widePl1.c_str()) & FILE_ATTRIBUTE_READONLY) << "left as the user made it";
        }

        App next;
        LoadSessionFrom(next, dir);
        SetFileAttributesW(widePl1.c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_EQ(next.playlists.size(), 3u);
        EXPECT_EQ(next.playlists[0].name, "Renamed");
        EXPECT_EQ(next.playlists[1].name, "Two, renamed");
        EXPECT_EQ(next.playlists[1].playlist.items, k.tab1Saved ? after1 : before1);
        EXPECT_EQ(next.playlists[1].playlist.current, k.tab1Saved ? 2 : 1) << "the current entry of that list";
        EXPECT_EQ(next.playlists[2].playlist.items, (std::vector<std::string>{c}));
        EXPECT_EQ(next.volume, 0.5f);
        EXPECT_EQ(next.engine.equalizer.BandDb(3), 4.0f);
    }

    // The held file of a deleted tab: its list comes back in an unnamed tab
    // in its place, and the tabs after it follow.
    const std::string dir = FreshDir("blocked file of a deleted tab");
    seed(dir);
    App app;
    LoadSessionFrom(app, dir);
    app.playlists.erase(app.playlists.begin());
    app.volume = 0.5f;
    {
        Lock lock(PathIn(dir, "session_pl0.m3u"));
        SaveSessionTo(app, dir);
    }
    App next;
    LoadSessionFrom(next, dir);
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> lists;
    for (const NamedPlaylist& tab : next.playlists) {
        names.push_back(tab.name);
        lists.push_back(tab.playlist.items);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Playlist 1", "Two", "Three"}));
    EXPECT_EQ(lists, (std::vector<std::vector<std::string>>{{a}, before1, {b, c}}));
    EXPECT_EQ(next.volume, 0.5f);
}

// A tab whose file could not be read keeps that file when tabs before it are
// deleted: the file moves with the tab, and no other list is written over it.
// A file still held open at exit cannot move: its tab keeps the file's place,
// behind an empty tab in the deleted one's, and the rest is saved.
TEST(SessionFiles, UnreadTabFileFollowsItsTab) {
    const std::string a = "C:\\Music\\a.mod", b = "C:\\Music\\b.mod", u = "C:\\Music\\u.mod", c = "C:\\Music\\c.mod";
    const std::map<std::string, std::vector<std::string>> lists = {
        {"A", {a}}, {"B", {b}}, {"Unread", {u, u}}, {"C", {c}}, {"Playlist 2", {}}};
    const std::string savedCfg =
        "playlistCount=4\ncurrentPlaylistIndex=0\nplaylistName0=A\nplaylistCurIdx0=-1\nplaylistName1=B\n"
        "playlistCurIdx1=-1\nplaylistName2=Unread\nplaylistCurIdx2=1\nplaylistName3=C\nplaylistCurIdx3=-1\n";
    const struct {
        const char* name;
        std::vector<int> deleted;  // tab numbers, in the order of deletion
        bool lockedAtExit;
        std::vector<std::string> tabsAfter;
    } cases[] = {
        {"the tab before it", {0}, false, {"B", "Unread", "C"}},
        {"both tabs before it", {1, 0}, false, {"Unread", "C"}},
        {"the tab after it", {3}, false, {"A", "B", "Unread"}},
        // C's unchanged file held open too: it is left as it is.
        {"still locked at exit", {0}, true, {"B", "Playlist 2", "Unread", "C"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string dir = FreshDir(std::string("unread follows ") + k.name);
        WriteText(PathIn(dir, "session.cfg"), savedCfg);
        WriteText(PathIn(dir, "session_pl0.m3u"), M3U({a}));
        WriteText(PathIn(dir, "session_pl1.m3u"), M3U({b}));
        WriteText(PathIn(dir, "session_pl2.m3u"), M3U({u, u}));
        WriteText(PathIn(dir, "session_pl3.m3u"), M3U({c}));
        App app;
        Lock lock(PathIn(dir, "session_pl2.m3u"));
        LoadSessionFrom(app, dir);
        ASSERT_EQ(app.playlists.size(), 4u);
        ASSERT_TRUE(app.playlists[2].playlist.items.empty());
        for (int d : k.deleted) app.playlists.erase(app.playlists.begin() + d);
        app.currentPlaylist = 0;
        if (!k.lockedAtExit) lock.Release();
        std::unique_ptr<Lock> lockOfC;
        if (k.lockedAtExit) lockOfC = std::make_unique<Lock>(PathIn(dir, "session_pl3.m3u"));
        SaveSessionTo(app, dir);
        lock.Release();
        lockOfC.reset();

        App next;
        LoadSessionFrom(next, dir);
        std::vector<std::string> names;
        for (const NamedPlaylist& tab : next.playlists) names.push_back(tab.name);
        EXPECT_EQ(names, k.tabsAfter);
        for (const NamedPlaylist& tab : next.playlists) {
            EXPECT_EQ(tab.playlist.items, lists.at(tab.name)) << tab.name;
            if (tab.name == "Unread") {
                EXPECT_EQ(tab.playlist.current, 1) << "its current entry came along";
            }
        }
        EXPECT_EQ(next.currentPlaylist, 0);
    }
}

// Run by app_session_out_of_space_test, whose script limits the size of every
// file this process writes, as a full disk would.
TEST(SessionFiles, SaveOutOfSpaceKeepsThePreviousFiles) {
    const char* limit = std::getenv("VORNELLE_FILE_SIZE_LIMIT_KIB");
    if (!limit) GTEST_SKIP() << "runs only under a file-size limit, as app_session_out_of_space_test";
    const size_t limitBytes = static_cast<size_t>(std::atoi(limit)) * 1024;
    const std::string dir = FreshDir("full");
    App small;
    small.playlists[0].playlist.items = {"C:\\Music\\a.mod"};
    SaveSessionTo(small, dir);
    const std::string cfg = ReadText(PathIn(dir, "session.cfg"));
    const std::string pl0 = ReadText(PathIn(dir, "session_pl0.m3u"));
    ASSERT_EQ(pl0, M3U({"C:\\Music\\a.mod"}));

    App big;
    big.playlists[0].playlist.items.assign(limitBytes / 8, "C:\\Music\\b.mod");
    big.playlists.resize(1000, NamedPlaylist{std::string(limitBytes / 500, 'n'), Playlist()});
    SaveSessionTo(big, dir);
    EXPECT_TRUE(ReadText(PathIn(dir, "session.cfg")) == cfg) << "session.cfg changed";
    EXPECT_TRUE(ReadText(PathIn(dir, "session_pl0.m3u")) == pl0) << "the tab file changed";
    // No temporary file, and no tab file of a session whose session.cfg was not written.
    EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"session.cfg", "session_pl0.m3u"}));
}

TEST(NowPlayingFile, TextOfTheTrackThatStarted) {
    VORNELLE_REQUIRE_TESTDATA("mp3/lena.mp3");
    VORNELLE_REQUIRE_TESTDATA("s3m/ritam.s3m");  // its title is empty
    const std::string dir = FreshDir("now playing");
    const std::string untitled = PathIn(dir, "My.Song.s3m");
    fs::copy_file(fs::u8path(TestDataPath("s3m/ritam.s3m")), fs::u8path(untitled));
    const std::string np = PathIn(dir, "np.txt");

    App app;
    app.nowPlayingEnabled = true;
    app.nowPlayingPath = np;
    WriteText(np, "from an earlier run");
    app.UpdateNowPlayingFile();
    EXPECT_TRUE(FileExists(np));
    EXPECT_EQ(ReadText(np), "") << "nothing loaded: an empty file";

    app.CurrentPlaylist().items = {TestDataPath("mp3/lena.mp3"), untitled};
    app.PlayIndex(0);
    EXPECT_EQ(ReadText(np), "Oh lad le  - Lena Stolze");
    app.engine.Pause();
    app.UpdateNowPlayingFile();
    EXPECT_EQ(ReadText(np), "Oh lad le  - Lena Stolze (paused)");

    app.PlayIndex(1);
    EXPECT_EQ(ReadText(np), "My.Song");
    // Another tab selected, with its own current entry: the name still comes
    // from the file that plays.
    app.playlists.push_back({"Other", Playlist()});
    app.playlists[1].playlist.items = {PathIn(dir, "Other.Name.mod")};
    app.playlists[1].playlist.current = 0;
    app.currentPlaylist = 1;
    app.engine.Pause();
    app.UpdateNowPlayingFile();
    EXPECT_EQ(ReadText(np), "My.Song (paused)");

    app.nowPlayingEnabled = false;
    WriteText(np, "left alone");
    app.UpdateNowPlayingFile();
    EXPECT_EQ(ReadText(np), "left alone");
    app.currentPlaylist = 0;
    app.PlayIndex(0);
    ASSERT_EQ(app.statusMessage, "");
    EXPECT_EQ(ReadText(np), "left alone");
}

// A SID's Latin-1 header texts reach the file as UTF-8, which overlays read.
TEST(NowPlayingFile, SidHeaderTextsAsUtf8) {
    VORNELLE_REQUIRE_TESTDATA("sid/Simple_2SID.sid");
    const std::string np = PathIn(FreshDir("now playing sid"), "np.txt");
    App app;
    app.nowPlayingEnabled = true;
    app.nowPlayingPath = np;
    app.CurrentPlaylist().items = {TestDataPath("sid/Simple_2SID.sid")};
    app.PlayIndex(0);
    ASSERT_EQ(app.statusMessage, "");
    EXPECT_EQ(ReadText(np), "Simple - Lasse \xC3\x96\xC3\xB6rni (Cadaver)");
}

TEST(NowPlayingFile, DefaultPathIsInTheSettingsFolder) {
    App app;
    const std::wstring folder = GetAppDataDir();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::is_directory(fs::path(folder)));
    EXPECT_EQ(GetConfigPath(), folder + L"\\window.cfg");
    EXPECT_EQ(app.GetNowPlayingPath(), WideToUtf8(folder) + "\\nowplaying.txt");
    app.nowPlayingPath = "D:\\x.txt";
    EXPECT_EQ(app.GetNowPlayingPath(), "D:\\x.txt");
}

TEST(SaveAtExit, WindowSizeSessionAndNowPlaying) {
    const std::string dir = FreshDir("exit");
    const std::string np = PathIn(dir, "np.txt");
    const struct {
        int width, height;
        bool nowPlaying;
        const char* windowCfg;
        const char* npAfter;
    } cases[] = {
        {640, 480, true, "width=640\nheight=480\n", ""},
        {0, 0, false, "width=640\nheight=480\n", "a track"},  // hidden in the tray: size kept
        {100, 100, false, "width=100\nheight=100\n", "a track"},
        {99, 500, true, "width=100\nheight=100\n", ""},
    };
    for (const auto& c : cases) {
        App app;
        app.volume = 0.5f;
        app.nowPlayingEnabled = c.nowPlaying;
        app.nowPlayingPath = np;
        WriteText(np, "a track");
        SaveAtExit(app, dir, c.width, c.height);
        EXPECT_EQ(ReadText(PathIn(dir, "window.cfg")), c.windowCfg) << c.width << "x" << c.height;
        EXPECT_EQ(ReadText(np), c.npAfter);
        EXPECT_EQ(ReadText(PathIn(dir, "session.cfg")).rfind("volume=50\n", 0), 0u);
    }
}

}  // namespace
