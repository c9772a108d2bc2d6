// Playlist model: next/previous, editing and sorting that keep the current
// entry, the folder walk, and M3U reading and writing.
#include "Playlist.h"

#include "DecoderFactory.h"
#include "ScratchFiles.h"
#include "TestData.h"
#include "TextUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "WineUnix.h"
#endif

namespace {

Playlist Numbered(int size, int current = -1) {
    Playlist list;
    for (int i = 0; i < size; ++i) list.items.push_back(std::to_string(i) + ".mod");
    list.current = current;
    return list;
}

// The items as the digits of their names ("0.mod", "1.mod" ... give "01...").
std::string Order(const Playlist& list) {
    std::string order;
    for (const std::string& item : list.items) order += item[0];
    return order;
}

constexpr int kOther = 100;  // shuffled: any index but the current one

TEST(PlaylistTest, NextAndPrevious) {
    const int off = RepeatMode::Off, one = RepeatMode::One, all = RepeatMode::All;
    const struct {
        int size, current, repeat;
        bool shuffle;
        int next, prev;
    } cases[] = {
        {0, -1, off, false, -1, -1},
        {0, -1, one, false, -1, -1},
        {0, -1, all, true, -1, -1},
        {1, -1, off, false, 0, 0},
        {1, -1, one, false, -1, -1},
        {1, -1, all, false, 0, 0},
        {1, 0, off, false, -1, 0},
        {1, 0, one, false, 0, 0},
        {1, 0, all, false, 0, 0},
        {3, -1, off, false, 0, 0},
        {3, -1, one, false, -1, -1},
        {3, -1, all, false, 0, 2},
        {3, 0, off, false, 1, 0},
        {3, 0, one, false, 0, 0},
        {3, 0, all, false, 1, 2},
        {3, 2, off, false, -1, 1},
        {3, 2, one, false, 2, 2},
        {3, 2, all, false, 0, 1},
        // Shuffle: one entry ends unless repeating; more never end and never
        // repeat the current entry, whatever the repeat mode. Previous ignores it.
        {1, -1, off, true, -1, 0},
        {1, 0, off, true, -1, 0},
        {1, 0, one, true, 0, 0},
        {1, 0, all, true, 0, 0},
        {3, -1, off, true, kOther, 0},
        {3, 0, one, true, kOther, 0},
        {3, 2, off, true, kOther, 1},
        {3, 2, one, true, kOther, 2},
        {3, 2, all, true, kOther, 1},
    };
    for (const auto& c : cases) {
        Playlist list = Numbered(c.size, c.current);
        list.repeat = c.repeat;
        list.shuffle = c.shuffle;
        const std::string where = "size " + std::to_string(c.size) + " current " + std::to_string(c.current) +
                                  " repeat " + std::to_string(c.repeat) + (c.shuffle ? " shuffled" : "");
        EXPECT_EQ(list.PrevIndex(), c.prev) << where;
        if (c.next != kOther) {
            EXPECT_EQ(list.NextIndex(), c.next) << where;
            continue;
        }
        std::set<int> seen;
        for (int draw = 0; draw < 200; ++draw) seen.insert(list.NextIndex());
        std::set<int> expected;
        for (int i = 0; i < c.size; ++i) {
            if (i != c.current) expected.insert(i);
        }
        EXPECT_EQ(seen, expected) << where;
    }
}

TEST(PlaylistTest, ShuffleOfTwoAlwaysGivesTheOther) {
    for (int repeat : {RepeatMode::Off, RepeatMode::One, RepeatMode::All}) {
        for (int current : {0, 1}) {
            Playlist list = Numbered(2, current);
            list.shuffle = true;
            list.repeat = repeat;
            for (int draw = 0; draw < 1000; ++draw) ASSERT_EQ(list.NextIndex(), 1 - current) << repeat;
        }
    }
}

TEST(PlaylistTest, CycleRepeatAndClear) {
    Playlist list = Numbered(3, 1);
    const int cycle[] = {RepeatMode::All, RepeatMode::One, RepeatMode::Off, RepeatMode::All};
    for (int expected : cycle) {
        list.CycleRepeat();
        EXPECT_EQ(list.repeat, expected);
    }
    list.repeat = 7;
    list.CycleRepeat();
    EXPECT_EQ(list.repeat, 7);
    list.shuffle = true;
    list.Clear();
    EXPECT_TRUE(list.items.empty());
    EXPECT_EQ(list.current, -1);
    EXPECT_EQ(list.repeat, 7);
    EXPECT_TRUE(list.shuffle);
}

TEST(PlaylistTest, RemoveKeepsCurrentOnItsEntry) {
    const struct {
        int current, index;
        const char* order;
        int after;
    } cases[] = {
        {2, 2, "0134", -1},  {2, 0, "1234", 1},   {2, 1, "0234", 1},  {2, 3, "0124", 2},  {2, 4, "0123", 2},
        {-1, 0, "1234", -1}, {2, -1, "01234", 2}, {2, 5, "01234", 2}, {0, 0, "1234", -1},
    };
    for (const auto& c : cases) {
        Playlist list = Numbered(5, c.current);
        list.RemoveAt(c.index);
        EXPECT_EQ(Order(list), c.order) << c.current << " " << c.index;
        EXPECT_EQ(list.current, c.after) << c.current << " " << c.index;
    }
}

TEST(PlaylistTest, MoveKeepsCurrentOnItsEntry) {
    const struct {
        int from, to, current;
        const char* order;
        int after;
    } cases[] = {
        {0, 3, 2, "12304", 1},  // the current entry "2" ends at index 1
        {2, 0, 2, "20134", 0},
        {2, 4, 2, "01342", 4},
        {0, 4, 4, "12340", 3},
        {4, 0, 0, "40123", 1},
        {4, 1, 2, "04123", 3},
        {4, 2, 2, "01423", 3},
        {1, 3, 0, "02314", 0},
        {3, 4, 1, "01243", 1},
        {0, 2, 2, "12034", 1},
        {1, 0, -1, "10234", -1},
        // Invalid moves change nothing.
        {5, 0, 2, "01234", 2},
        {-1, 2, 2, "01234", 2},
        {2, 2, 2, "01234", 2},
        {0, 5, 2, "01234", 2},
    };
    for (const auto& c : cases) {
        Playlist list = Numbered(5, c.current);
        list.MoveItem(c.from, c.to);
        EXPECT_EQ(Order(list), c.order) << c.from << "->" << c.to;
        EXPECT_EQ(list.current, c.after) << c.from << "->" << c.to;
    }
}

TEST(PlaylistTest, SortKeys) {
    const std::string upperA = "\xC3\x84";  // Ä: non-ASCII bytes stay unfolded
    const struct {
        bool byType, ascending;
        std::vector<std::string> items;
        std::vector<std::string> sorted;
    } cases[] = {
        {false, true, {"C:\\x\\b.mod", "music/A.xm", "c.sid"}, {"music/A.xm", "C:\\x\\b.mod", "c.sid"}},
        {false, false, {"C:\\x\\b.mod", "music/A.xm", "c.sid"}, {"c.sid", "C:\\x\\b.mod", "music/A.xm"}},
        // Byte order of the folded name: '.' < '2' < 'z' < 0xC3, a prefix first.
        {false,
         true,
         {"z.mod", upperA + ".mod", "a.mod", "Z2.mod", "z.mod.xm"},
         {"a.mod", "z.mod", "z.mod.xm", "Z2.mod", upperA + ".mod"}},
        {false, true, {"a\\z.mod", "z\\a.mod"}, {"z\\a.mod", "a\\z.mod"}},
        // By type: the extension first in either direction, then the name ascending.
        {true, true, {"x.MOD", "b.xm", "a.mod", "README", "c.it"}, {"README", "c.it", "a.mod", "x.MOD", "b.xm"}},
        {true, false, {"x.MOD", "b.xm", "a.mod", "README", "c.it"}, {"b.xm", "a.mod", "x.MOD", "c.it", "README"}},
        {true, true, {"C:\\old.dir\\README", "a.xm"}, {"C:\\old.dir\\README", "a.xm"}},  // "dir\readme" < "xm"
    };
    for (const auto& c : cases) {
        Playlist list;
        list.items = c.items;
        if (c.byType)
            list.SortByType(c.ascending);
        else
            list.SortByName(c.ascending);
        EXPECT_EQ(list.items, c.sorted) << (c.byType ? "type " : "name ") << c.ascending << " " << c.items[0];
        EXPECT_EQ(list.current, -1);
    }
}

TEST(PlaylistTest, SortsKeepCurrentOnItsPath) {
    Playlist list;
    list.items = {"d.xm", "b.mod", "a.it", "b.mod", "c.s3m"};
    list.current = 3;  // the second "b.mod": after a sort, the first one with that path
    list.SortByName(true);
    EXPECT_EQ(list.current, 1);
    list.SortByName(false);
    EXPECT_EQ(list.items[static_cast<size_t>(list.current)], "b.mod");
    EXPECT_EQ(list.current, 2);
    list.SortByType(true);  // it, mod, mod, s3m, xm
    EXPECT_EQ(list.current, 1);
    list.current = 9;  // not an entry: stays as it was
    list.SortByType(false);
    EXPECT_EQ(list.current, 9);
}

// Every change of the entries or their order moves the revision on, even one
// that keeps the count and both ends; a new list never shares one.
TEST(PlaylistTest, RevisionMovesOnWithEveryChange) {
    const std::string emptyFolder = FreshDir("revision empty");
    const struct {
        const char* name;
        std::function<void(Playlist&)> change;
    } cases[] = {
        {"add", [](Playlist& l) { l.AddFile("x.xm"); }},
        {"add several", [](Playlist& l) { l.AddFiles({"x.xm"}); }},
        {"folder adding nothing", [&](Playlist& l) { l.AddFolderRecursive(emptyFolder); }},
        {"remove", [](Playlist& l) { l.RemoveAt(1); }},
        {"move", [](Playlist& l) { l.MoveItem(1, 2); }},
        {"clear", [](Playlist& l) { l.Clear(); }},
        {"sort by name", [](Playlist& l) { l.SortByName(false); }},
        {"sort by type", [](Playlist& l) { l.SortByType(true); }},
    };
    std::set<uint64_t> seen;
    for (const auto& k : cases) {
        Playlist list = Numbered(4);
        const uint64_t before = list.revision;
        k.change(list);
        EXPECT_NE(list.revision, before) << k.name;
        EXPECT_TRUE(seen.insert(before).second) << "a new list shares a revision: " << k.name;
    }
}

TEST(PlaylistTest, AddsOnlySupportedTypes) {
    Playlist list;
    list.AddFiles({"a.MOD", "b.txt", "noext", "c.xm", "d.mod.bak", "a.MOD", "dir.mod\\readme"});
    list.AddFile("e.wav");
    EXPECT_EQ(list.items, (std::vector<std::string>{"a.MOD", "c.xm", "a.MOD", "e.wav"}));
}

TEST(PlaylistTest, FolderWalkWithNonAsciiNames) {
    const std::string root = FreshDir("walk");
    const std::string lodz = root + kSep +
                             "\xC5\x81\xC3\xB3"
                             "d\xC5\xBA";  // Łódź
    const std::string deep = root + kSep + "sub" + kSep + "deeper";
    std::filesystem::create_directories(std::filesystem::u8path(lodz));
    std::filesystem::create_directories(std::filesystem::u8path(deep));
    const std::vector<std::string> music = {
        lodz + kSep + "\xCE\xB1.mod",  // α.mod
        root + kSep + "b.XM",
        deep + kSep +
            "\xC3\xB1"
            "and\xC3\xBA.it",              // ñandú.it
        root + kSep + "\xE6\x9B\xB2.wav",  // 曲.wav
    };
    for (const std::string& path : music) WriteText(path, "x");
    WriteText(lodz + kSep + "notes.txt", "x");
    WriteText(root + kSep + "README", "x");
#ifndef _WIN32
    // A link back to the top is not followed (no endless walk).
    std::filesystem::create_directory_symlink(std::filesystem::u8path(root), std::filesystem::u8path(root + "/loop"));
#endif

    Playlist list;
    list.items = {"zz.mod", "/early.xm"};
    list.current = 0;
    list.AddFolderRecursive(root);
    std::vector<std::string> expected = music;
    expected.push_back("zz.mod");
    expected.push_back("/early.xm");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list.items, expected);
    ASSERT_GE(list.current, 0);
    EXPECT_EQ(list.items[static_cast<size_t>(list.current)], "zz.mod");

    // A folder that cannot be walked adds nothing, but the list is still sorted.
    Playlist other;
    other.items = {"b.mod", "a.mod"};
    other.current = 1;
    other.AddFolderRecursive(root + kSep + "missing");
    other.AddFolderRecursive(music[1]);  // a file, not a folder
    other.AddFolderRecursive("");
    EXPECT_EQ(other.items, (std::vector<std::string>{"a.mod", "b.mod"}));
    EXPECT_EQ(other.current, 0);
}

// The walk on its own, as a job runs it: the supported files sorted by path,
// each counted once; a cancel ends it before it adds anything more.
TEST(PlaylistTest, FindSupportedFilesCountsAndStopsOnCancel) {
    const std::string root = FreshDir("find");
    const std::string sub = root + kSep + "sub";
    std::filesystem::create_directories(std::filesystem::u8path(sub));
    for (const char* name : {"c.mod", "a.sid", "notes.txt"}) WriteText(root + kSep + name, "x");
    for (const char* name : {"b.XM", "README"}) WriteText(sub + kSep + name, "x");

    std::atomic<int> found{0};
    EXPECT_EQ(FindSupportedFiles(root, nullptr, &found),
              (std::vector<std::string>{root + kSep + "a.sid", root + kSep + "c.mod", sub + kSep + "b.XM"}));
    EXPECT_EQ(found.load(), 3);

    const std::atomic<bool> cancel{true};
    found = 0;
    EXPECT_EQ(FindSupportedFiles(root, &cancel, &found), std::vector<std::string>());
    EXPECT_EQ(found.load(), 0);
}

// Symbolic links made by a test, removed again when it goes: the scratch
// folder's removal would follow them. Wine makes no Windows links (its
// CreateSymbolicLinkW makes nothing) but shows a Unix link to a folder as a
// reparse point, so under Wine the links are made and removed on the Unix side.
class Links {
public:
    Links() = default;
    Links(const Links&) = delete;
    Links& operator=(const Links&) = delete;
    ~Links() {
        for (const auto& made : made_) {
#ifdef _WIN32
            const std::wstring link = Utf8ToWide(made.first);
            if (UnderWine())
                RunUnix("/bin/rm", {made.first}, [&] { return !Exists(link); });
            else if (made.second)
                RemoveDirectoryW(link.c_str());
            else
                DeleteFileW(link.c_str());
#else
            std::error_code ec;
            std::filesystem::remove(std::filesystem::u8path(made.first), ec);
#endif
        }
    }

    // A link at `link` to `target` (a folder or a file); empty when it was made, else why not.
    std::string Make(const std::string& target, const std::string& link, bool folder) {
#ifdef _WIN32
        const std::wstring wideLink = Utf8ToWide(link);
        if (UnderWine()) {
            if (!RunUnix("/bin/ln -s", {target, link}, [&] { return Exists(wideLink); }))
                return "/bin/ln did not make " + link;
        } else {
            const DWORD flags =
                (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
            if (!CreateSymbolicLinkW(wideLink.c_str(), Utf8ToWide(target).c_str(), flags))
                return "symbolic links need developer mode or the privilege to make them";
        }
#else
        namespace fs = std::filesystem;
        if (folder)
            fs::create_directory_symlink(fs::u8path(target), fs::u8path(link));
        else
            fs::create_symlink(fs::u8path(target), fs::u8path(link));
#endif
        made_.emplace_back(link, folder);
        return "";
    }

private:
#ifdef _WIN32
    static bool UnderWine() { return !WineUnixName("C:\\").empty(); }
    static bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
    // Runs a Unix program on the Unix names of `paths`, then waits until `done` says so (up to 5 s).
    template <typename Done>
    static bool RunUnix(const std::string& program, const std::vector<std::string>& paths, Done done) {
        std::string line = program;
        for (const std::string& path : paths) line += " \"" + WineUnixName(path) + "\"";
        if (!StartUnixProgram(line)) return false;
        for (int i = 0; i < 250 && !done(); ++i) Sleep(20);
        return done();
    }
#endif
    std::vector<std::pair<std::string, bool>> made_;  // link, whether to a folder
};

// A dropped folder's links to folders are not entered: not a link back up (a
// loop), not one to a folder elsewhere. A link to a file counts as that file.
TEST(PlaylistTest, FolderWalkFollowsNoFolderLinks) {
    const std::string root = FreshDir("linked"), elsewhere = FreshDir("elsewhere");
    const std::string sub = root + kSep + "sub";
    std::filesystem::create_directories(std::filesystem::u8path(sub));
    WriteText(root + kSep + "a.mod", "x");
    WriteText(sub + kSep + "b.xm", "x");
    WriteText(elsewhere + kSep + "far.it", "x");
    const struct {
        std::string target, link;
        bool folder;
    } links[] = {
        {root, sub + kSep + "loop", true},
        {elsewhere, root + kSep + "away", true},
        {elsewhere + kSep + "far.it", sub + kSep + "near.it", false},
    };
    Links made;
    for (const auto& l : links) {
        const std::string why = made.Make(l.target, l.link, l.folder);
        if (!why.empty()) GTEST_SKIP() << why;
    }

    Playlist list;
    list.AddFolderRecursive(root);
    EXPECT_EQ(list.items,
              (std::vector<std::string>{root + kSep + "a.mod", sub + kSep + "b.xm", sub + kSep + "near.it"}));
}

// One playlist file with every kind of line.
const char kFixture[] =
    "#EXTM3U\n"
    "#EXTINF:123,Artist - Title\n"
    "  C:\\Music\\a.mod \r\n"  // spaces and CR around an absolute path
    "\n"                       // empty
    " \t \r\n"                 // blank
    "  # indented comment\n"
    "rel.xm\n"                      // relative
    "sub/deep.it\n"                 // relative with a forward slash
    "..\\up.s3m\n"                  // relative upwards, joined as text
    "\\\\server\\share\\unc.mod\n"  // UNC
    "/abs/unix.mod\n"
    "D:tune.mod\n"  // drive letter
    "notes.txt\n"   // unsupported type
    "\xC5\x81\xC3\xB3"
    "d\xC5\xBA.xm\t\n"  // non-ASCII, trailing tab
    "\tlast.wav";       // no final line feed

TEST(PlaylistTest, ParseM3UEveryLineKind) {
    const std::vector<std::string> inFolder = {
        "C:\\Music\\a.mod",
        "D:\\lists\\rel.xm",
        "D:\\lists\\sub/deep.it",
        "D:\\lists\\..\\up.s3m",
        "\\\\server\\share\\unc.mod",
        "/abs/unix.mod",
        "D:tune.mod",
        "D:\\lists\\notes.txt",
        "D:\\lists\\\xC5\x81\xC3\xB3"
        "d\xC5\xBA.xm",
        "D:\\lists\\last.wav",
    };
    EXPECT_EQ(ParseM3U(kFixture, "D:\\lists"), inFolder);
    const std::vector<std::string> noFolder = {
        "C:\\Music\\a.mod",
        "rel.xm",
        "sub/deep.it",
        "..\\up.s3m",
        "\\\\server\\share\\unc.mod",
        "/abs/unix.mod",
        "D:tune.mod",
        "notes.txt",
        "\xC5\x81\xC3\xB3"
        "d\xC5\xBA.xm",
        "last.wav",
    };
    EXPECT_EQ(ParseM3U(kFixture, ""), noFolder);
    EXPECT_TRUE(ParseM3U("", "D:\\x").empty());
    EXPECT_TRUE(ParseM3U("\n\r\n#\n", "D:\\x").empty());
    EXPECT_EQ(ParseM3U("\xEF\xBB\xBF"
                       "a.mod",
                       ""),
              std::vector<std::string>{"\xEF\xBB\xBF"
                                       "a.mod"});

    const struct {
        const char* path;
        const char* folder;
    } folders[] = {{"D:\\lists\\x.m3u", "D:\\lists"}, {"a/b\\c.m3u", "a/b"}, {"x.m3u", ""}, {"\\x.m3u", ""}};
    for (const auto& f : folders) EXPECT_EQ(PlaylistFolder(f.path), f.folder) << f.path;
}

TEST(PlaylistTest, LoadM3UAppendsSupportedEntries) {
    const std::string dir = FreshDir("load");
    const std::string m3u = dir + kSep + "list.m3u";
    WriteText(m3u, kFixture);
    Playlist list;
    list.items = {"first.mod"};
    list.current = 0;
    ReadStatus status = ReadStatus::Failed;
    EXPECT_EQ(list.LoadM3U(m3u, &status), 9);
    EXPECT_EQ(status, ReadStatus::Ok);
    const std::string folder = dir + "\\";
    EXPECT_EQ(list.items, (std::vector<std::string>{"first.mod", "C:\\Music\\a.mod", folder + "rel.xm",
                                                    folder + "sub/deep.it", folder + "..\\up.s3m",
                                                    "\\\\server\\share\\unc.mod", "/abs/unix.mod", "D:tune.mod",
                                                    folder + "\xC5\x81\xC3\xB3"
                                                             "d\xC5\xBA.xm",
                                                    folder + "last.wav"}));
    EXPECT_EQ(list.current, 0);

    EXPECT_EQ(list.LoadM3U(dir + kSep + "missing.m3u", &status), 0);
    EXPECT_EQ(status, ReadStatus::Missing);
    EXPECT_EQ(list.LoadM3U(dir, &status), 0);  // a folder
    EXPECT_EQ(status, ReadStatus::Failed);
    EXPECT_EQ(list.items.size(), 10u);
}

TEST(PlaylistTest, LoadM3USizeBound) {
    const std::string dir = FreshDir("bound");
    const std::string m3u = dir + kSep + "big.m3u";
    std::string text = "C:\\a.mod\n#";
    text.resize(kMaxM3UBytes, ' ');
    ASSERT_EQ(kMaxM3UBytes, 16777216u);
    WriteText(m3u, text);
    Playlist list;
    EXPECT_EQ(list.LoadM3U(m3u), 1);
    EXPECT_EQ(list.items, std::vector<std::string>{"C:\\a.mod"});

    WriteText(m3u, text + " ");
    ReadStatus status = ReadStatus::Ok;
    EXPECT_EQ(list.LoadM3U(m3u, &status), 0);
    EXPECT_EQ(status, ReadStatus::Failed);
    EXPECT_EQ(list.items.size(), 1u);
}

TEST(PlaylistTest, SaveM3UExactBytesAndRoundTrip) {
    const std::string dir = FreshDir(
        "\xC5\x81\xC3\xB3"
        "d\xC5\xBA");
    const std::string m3u = dir + kSep + "\xE6\x9B\xB2.m3u";
    Playlist empty;
    ASSERT_TRUE(empty.SaveM3U(m3u));
    EXPECT_EQ(ReadText(m3u), "#EXTM3U\n");

    Playlist list;
    list.items = {"C:\\Music\\a.mod",
                  "D:\\\xC5\x81\xC3\xB3"
                  "d\xC5\xBA\\\xCE\xB1.xm",
                  "\\\\srv\\s\\b c.it", "C:\\a.mod"};
    ASSERT_TRUE(list.SaveM3U(m3u));  // replaces the file, shorter text gone
    EXPECT_EQ(ReadText(m3u),
              "#EXTM3U\nC:\\Music\\a.mod\nD:\\\xC5\x81\xC3\xB3"
              "d\xC5\xBA\\\xCE\xB1.xm\n"
              "\\\\srv\\s\\b c.it\nC:\\a.mod\n");
    EXPECT_EQ(FormatM3U(list.items), ReadText(m3u));

    Playlist back;
    EXPECT_EQ(back.LoadM3U(m3u), 4);
    EXPECT_EQ(back.items, list.items);
    EXPECT_EQ(ListDir(dir), std::vector<std::string>{"\xE6\x9B\xB2.m3u"});

    EXPECT_FALSE(list.SaveM3U(dir + kSep + "no such folder" + kSep + "x.m3u"));
    EXPECT_EQ(ListDir(dir), std::vector<std::string>{"\xE6\x9B\xB2.m3u"});
}

// Playlists as other programs write them (tests/app/m3u), read beside the
// files they name: Notepad's UTF-8 with a byte-order mark before the first
// path; an older player's ANSI code page (the harness's system locale uses
// code page 1252, as does a Western European Windows; the native build reads
// Windows-1252 too), with a name whose apostrophe, dash and euro sign Latin-1
// would turn into invisible control codes; UTF-16 in both byte orders, as
// Notepad's "Unicode" writes it, with names in other scripts; and plain UTF-8,
// which stays as it is.
TEST(PlaylistTest, LoadM3UWrittenByOtherPrograms) {
    const char* const module = "mod/hiscreen.mod";
    VORNELLE_REQUIRE_TESTDATA(module);
    const std::string cafe = "Caf\xC3\xA9.mod";
    const std::string lodz =
        "\xC5\x81\xC3\xB3"
        "d\xC5\xBA.mod";
    const std::string dont = "Don\xE2\x80\x99t \xE2\x80\x93 \xE2\x82\xAC"
                             "5.mod";
    const std::string melody = "\xD0\x9C\xD0\xB5\xD0\xBB\xD0\xBE\xD0\xB4\xD0\xB8\xD1\x8F.mod";
    const struct {
        const char* fixture;
        std::vector<std::string> names;
    } cases[] = {
        {"utf8-bom.m3u", {"tune.mod", cafe}},
        {"cp1252.m3u", {cafe, dont, "tune.mod"}},
        {"utf8.m3u", {cafe, lodz, "tune.mod"}},
        {"utf16le.m3u", {lodz, melody, cafe, "tune.mod"}},
        {"utf16be.m3u", {lodz, melody, cafe, "tune.mod"}},
    };
    namespace fs = std::filesystem;
    const std::string dir = FreshDir("other programs");
    for (const std::string& name : {std::string("tune.mod"), cafe, lodz, dont, melody})
        fs::copy_file(fs::u8path(TestDataPath(module)), fs::u8path(PathIn(dir, name)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string m3u = PathIn(dir, c.fixture);
        fs::copy_file(fs::u8path(std::string(VORNELLE_M3U_FIXTURES) + "/" + c.fixture), fs::u8path(m3u));
        Playlist list;
        EXPECT_EQ(list.LoadM3U(m3u), static_cast<int>(c.names.size()));
        std::vector<std::string> expected;
        for (const std::string& name : c.names) expected.push_back(dir + "\\" + name);
        EXPECT_EQ(list.items, expected);
#ifdef _WIN32
        // Each entry finds its file and plays.
        for (const std::string& item : list.items) EXPECT_NE(CreateDecoderForFile(item), nullptr) << item;
#endif
    }
}

}  // namespace
