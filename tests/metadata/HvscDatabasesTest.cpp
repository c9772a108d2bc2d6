// Song-length and STIL databases: the line rules, the full HVSC files, and
// hostile input.
#include "SonglengthsDatabase.h"
#include "StilDatabase.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Loading lowers the keys, but Lookup does not lower its argument. kKeyUpper is therefore found
// only by kKeyUpperLowered, as the second and third cases show.
const std::string kKey(32, 'a');
const std::string kKeyUpper = "0123456789ABCDEF0123456789ABCDEF";
const std::string kKeyUpperLowered = "0123456789abcdef0123456789abcdef";

// file is the whole text written to the scratch file, lookup is the argument given to Lookup, and
// expected is the list of seconds, empty when nothing is found.
struct LengthCase {
    const char* name;
    std::string file;
    std::string lookup;
    std::vector<double> expected;
};

// Each call gets its own scratch file and a fresh database, so the cases share no state. Load's
// result is not checked here because the failing cases show up as an empty lookup instead.
std::vector<double> LoadAndLookup(const std::string& file, const std::string& key) {
    ScratchFile f(file);
    SonglengthsDatabase db;
    db.Load(f.path);
    return db.Lookup(key);
}

}  // namespace

TEST(SonglengthsDatabase, LineRules) {
    // Each token is minutes, colon, then decimal seconds, and anything after the seconds, such as
    // "(G)", is ignored. For example, "3:05.250" gives 3 × 60 + 5.25 = 185.25, "+1:+1" gives 61
    // and "-1:0" gives -60. "1.5:30" gives 90 because the minutes stop at the dot. Tokens with no
    // minutes, unreadable seconds, hex or exponent forms, or overflowing minutes are dropped, and
    // the other tokens on the line are kept.
    const std::vector<LengthCase> cases = {
        {"plain", kKey + "=3:05 3:05.250 3:05(G)\n", kKey, {185.0, 185.25, 185.0}},
        {"upper-case key found by lower-case fingerprint", kKeyUpper + "=1:00\n", kKeyUpperLowered, {60.0}},
        {"upper-case lookup is not lowered", kKeyUpper + "=1:00\n", kKeyUpper, {}},
        {"any 32 characters form a key", std::string(32, '#') + "=0:01\n", std::string(32, '#'), {1.0}},
        {"key of 31 characters", std::string(31, 'a') + "=1:00\n", std::string(31, 'a'), {}},
        {"key of 33 characters", std::string(33, 'a') + "=1:00\n", std::string(33, 'a'), {}},
        {"space before the key", " " + kKey + "=1:00\n", kKey, {}},
        {"space before the key is not trimmed", " " + kKey.substr(1) + "=1:00\n", " " + kKey.substr(1), {60.0}},
        {"empty key", "=1:00\n", "", {}},
        {"no equals sign", kKey + " 1:00\n", kKey, {}},
        {"comment", ";" + kKey.substr(1) + "=1:00\n", ";" + kKey.substr(1), {}},
        {"section header", "[" + kKey.substr(1) + "=1:00\n", "[" + kKey.substr(1), {}},
        {"junk tokens skipped", kKey + "=1:02 0:30.5 junk 2:00(M)\n", kKey, {62.0, 30.5, 120.0}},
        {"minutes not a number", kKey + "=abc:10 1:10\n", kKey, {70.0}},
        {"seconds missing or not a number", kKey + "=1: :30 1:x 1:.5\n", kKey, {60.5}},
        {"signs accepted", kKey + "=+1:+1 -1:0\n", kKey, {61.0, -60.0}},
        {"seconds are decimal only", kKey + "=1:0x10 1:inf 1:nan 1:1e1\n", kKey, {60.0, 70.0}},
        {"minutes stop at the first non-digit", kKey + "=1.5:30\n", kKey, {90.0}},
        {"huge minutes skipped", kKey + "=99999999999999999999999:00 0:01\n", kKey, {1.0}},
        {"every blank separates", kKey + "=0:01\t0:02\v0:03\f0:04\r0:05  0:06\n", kKey, {1, 2, 3, 4, 5, 6}},
        {"equals inside the value", kKey + "=1:00=2:00\n", kKey, {60.0}},
        {"no usable token keeps the earlier list", kKey + "=1:00\n" + kKey + "=junk\n", kKey, {60.0}},
        {"later list wins", kKey + "=1:00\n" + kKey + "=2:00 3:00\n", kKey, {120.0, 180.0}},
        {"CR LF line ends", "[Database]\r\n" + kKey + "=1:00\r\n", kKey, {60.0}},
        {"CR CR LF: both CRs go", kKey + "=1:00 2:00\r\r\n", kKey, {60.0, 120.0}},
        {"last line without line end", "; c\n" + kKey + "=0:07", kKey, {7.0}},
        {"0x1A ends the data", kKey + "=1:00\n\x1A" + kKeyUpper + "=1:00\n", kKeyUpperLowered, {}},
        {"0x1A in mid line ends it", kKey + "=1:00 2:00\x1A 3:00\n", kKey, {60.0, 120.0}},
    };
    // The case name goes into the message, so a failure points at its row.
    for (const LengthCase& c : cases) EXPECT_EQ(LoadAndLookup(c.file, c.lookup), c.expected) << c.name;
}

// Load returns false and leaves loaded false when a file holds no data line. The size of 2 after
// two successful loads shows that a second Load adds to the table instead of replacing it.
TEST(SonglengthsDatabase, LoadedFlagAndAccumulation) {
    ScratchFile onlyComments("[Database]\n; /A.sid\n\n");
    ScratchFile first(kKey + "=1:00\n");
    ScratchFile second(kKeyUpper + "=2:00\n");

    SonglengthsDatabase db;
    EXPECT_FALSE(db.Load(onlyComments.path));
    EXPECT_FALSE(db.loaded);

    EXPECT_TRUE(db.Load(first.path));
    EXPECT_TRUE(db.Load(second.path));
    EXPECT_EQ(db.lengths.size(), 2u);

    // A missing file fails and leaves the table as it was.
    EXPECT_FALSE(db.Load(first.path + ".missing"));
    // The failed load of a missing file keeps both the flag and the entries from the earlier
    // loads.
    EXPECT_TRUE(db.loaded);
    EXPECT_EQ(db.Lookup(kKey), std::vector<double>{60.0});
}

// The seconds must be parsed the same way whatever the C locale is. The first locale from the list
// that can be set is used, and the test is skipped if none can be set.
TEST(SonglengthsDatabase, DecimalCommaLocaleDoesNotChangeSeconds) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German_Germany.1252"};
    // The name is copied into a std::string because the pointer that setlocale returns may be
    // overwritten by the next setlocale call.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    bool switched = false;
    for (const char* name : names) {
        if (std::setlocale(LC_ALL, name)) {
            switched = true;
            break;
        }
    }
    if (!switched) GTEST_SKIP() << "no decimal-comma locale installed";
    const std::vector<double> got = LoadAndLookup(kKey + "=3:05.250 0:00,5\n", kKey);
    // The previous locale is restored before the assertion, so a failure cannot leave the process
    // in the other locale.
    std::setlocale(LC_ALL, previous.c_str());
    // "0:00,5" giving 0.0 shows that the comma is never taken as a decimal point, even under a
    // locale that uses one.
    EXPECT_EQ(got, (std::vector<double>{185.25, 0.0}));
}

namespace {

// expected is the whole entry table: key path to stored text.
struct StilCase {
    const char* name;
    std::string file;
    std::map<std::string, std::string> expected;
};

// Reads the raw entries instead of going through Lookup, so the texts are compared as stored,
// before any UTF-8 conversion. Copying them into a std::map makes the comparison independent of
// the order in which entries iterates.
std::map<std::string, std::string> LoadStil(const std::string& file) {
    ScratchFile f(file);
    StilDatabase db;
    db.Load(f.path);
    return std::map<std::string, std::string>(db.entries.begin(), db.entries.end());
}

}  // namespace

TEST(StilDatabase, EntryRules) {
    // An entry starts at a line beginning with '/' and collects the lines up to an empty line or
    // the next key. A key followed at once by an empty line is dropped, and so is any key with no
    // text. Each line loses one trailing CR, so "a\r\r\n" keeps one. The key line is kept with its
    // trailing spaces, and 0x1A is ordinary data.
    const std::vector<StilCase> cases = {
        {"header lines outside entries ignored",
         "### STIL header\nsome text\n\n/A.sid\nTITLE: A\n  ARTIST: B\n\n",
         {{"/A.sid", "TITLE: A\n  ARTIST: B\n"}}},
        {"entry followed directly by another",
         "/A.sid\nCOMMENT: a\n/B.sid\nCOMMENT: b\n",
         {{"/A.sid", "COMMENT: a\n"}, {"/B.sid", "COMMENT: b\n"}}},
        {"key then empty line drops key and text",
         "/A.sid\n\nCOMMENT: lost\n/B.sid\nCOMMENT: b\n",
         {{"/B.sid", "COMMENT: b\n"}}},
        {"last entry without final empty line", "/A.sid\n(#1)\nTITLE: x", {{"/A.sid", "(#1)\nTITLE: x\n"}}},
        {"CR LF: one CR removed",
         "/A.sid\r\nCOMMENT: a\r\r\n\r\n/B.sid\r\nb\r\n",
         {{"/A.sid", "COMMENT: a\r\n"}, {"/B.sid", "b\n"}}},
        {"later duplicate wins", "/A.sid\nold\n\n/A.sid\nnew\n", {{"/A.sid", "new\n"}}},
        {"key line kept whole", "/DIR/ trailing  \ntext\n", {{"/DIR/ trailing  ", "text\n"}}},
        {"0x1A is data here",
         "/A.sid\na\x1A"
         "b\n",
         {{"/A.sid",
           "a\x1A"
           "b\n"}}},
        {"Latin-1 bytes unchanged", "/A.sid\nCOMMENT: \xF6\xF6rni\n", {{"/A.sid", "COMMENT: \xF6\xF6rni\n"}}},
        {"nothing but keys", "/A.sid\n/B.sid\n", {}},
    };
    for (const StilCase& c : cases) EXPECT_EQ(LoadStil(c.file), c.expected) << c.name;
}

// Unlike the song-length table, each successful STIL Load replaces the table, so /A.sid is gone
// after b is loaded. Lookup is case-sensitive. Both an empty file and a missing one make Load
// return false, clear loaded and empty the entries.
TEST(StilDatabase, LoadReplacesAndFailsCleanly) {
    ScratchFile a("/A.sid\na\n");
    ScratchFile b("/B.sid\nb\n");
    ScratchFile empty("");
    StilDatabase db;
    EXPECT_TRUE(db.Load(a.path));
    EXPECT_TRUE(db.Load(b.path));
    EXPECT_EQ(db.Lookup("/A.sid"), "");
    EXPECT_EQ(db.Lookup("/B.sid"), "b\n");
    EXPECT_EQ(db.Lookup("/b.sid"), "");
    EXPECT_FALSE(db.Load(empty.path));
    EXPECT_FALSE(db.loaded);
    EXPECT_TRUE(db.Load(a.path));
    EXPECT_FALSE(db.Load(a.path + ".missing"));
    EXPECT_FALSE(db.loaded);
    EXPECT_TRUE(db.entries.empty());
}

// The stored Latin-1 text and the stored UTF-8 text both come back from Lookup as the same UTF-8
// bytes. Text that is already valid UTF-8 passes through unchanged, and ASCII stays as it is.
TEST(StilDatabase, LookupGivesUtf8) {
    ScratchFile f(
        "/Latin1.sid\nTITLE: \xC4nglahund\n\n"
        "/Utf8.sid\nTITLE: \xC3\x84nglahund\n\n"
        "/Ascii.sid\nTITLE: Anglahund\n");
    StilDatabase db;
    ASSERT_TRUE(db.Load(f.path));
    EXPECT_EQ(db.Lookup("/Latin1.sid"), "TITLE: \xC3\x84nglahund\n");
    EXPECT_EQ(db.Lookup("/Utf8.sid"), "TITLE: \xC3\x84nglahund\n");
    EXPECT_EQ(db.Lookup("/Ascii.sid"), "TITLE: Anglahund\n");
}

TEST(StilDatabase, ToHvscRelativePath) {
    struct Case {
        const char* path;
        const char* root;
        const char* expected;
    };
    // The root is matched ignoring case, and any mix of trailing separators on it is ignored.
    // Backslashes become slashes. The match is made character by character, not by folder name, so
    // HVSC2 under HVSC gives "/2/A.sid". A path equal to the root gives "", the root plus a
    // separator gives "/", and a path outside the root or an empty argument gives "". Non-ASCII
    // bytes pass through.
    const Case cases[] = {
        {"C:\\hvsc\\MUSICIANS\\H\\Hubbard_Rob\\Commando.sid", "C:\\HVSC\\", "/MUSICIANS/H/Hubbard_Rob/Commando.sid"},
        {"C:\\HVSC\\A.sid", "C:\\HVSC", "/A.sid"},
        {"C:\\HVSC\\A.sid", "C:\\HVSC\\/\\", "/A.sid"},
        {"/home/u/C64Music/DEMOS/x.sid", "/home/u/C64Music/", "/DEMOS/x.sid"},
        {"C:\\HVSC2\\A.sid", "C:\\HVSC", "/2/A.sid"},
        {"C:\\HVSC", "C:\\HVSC", ""},
        {"C:\\HVSC\\", "C:\\HVSC", "/"},
        {"C:\\HV", "C:\\HVSC", ""},
        {"D:\\HVSC\\A.sid", "C:\\HVSC", ""},
        {"C:\\HVSC\\A.sid", "", ""},
        {"", "C:\\HVSC", ""},
        {"C:\\HVSC\\\xC3\x84\\B.sid", "c:\\hvsc", "/\xC3\x84/B.sid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StilDatabase::ToHvscRelativePath(c.path, c.root), c.expected) << c.path << " under " << c.root;
}

namespace {

// The tunes of the test data that HVSC #69 lists, with their whole-file MD5
// (the new-style fingerprint) and the lengths that Songlengths.md5 gives.
struct ListedTune {
    // hvscPath is the key for STIL lookups and md5 is the key for song-length lookups.
    const char* hvscPath;
    const char* md5;
    // Lengths are in seconds, one per song. inStil tells whether STIL must have non-empty text for
    // the path.
    std::vector<double> lengths;
    bool inStil;
};

// Built once on the first call and shared by the full-file and excerpt tests.
const std::vector<ListedTune>& ListedTunes() {
    static const std::vector<ListedTune> tunes = {
        {"/MUSICIANS/H/Hubbard_Rob/Commando.sid",
         "c4c5ff8cfefdf683c50e66775cfac1ee",
         {236, 62, 6, 2, 1, 1, 2, 4, 3, 2, 3},
         true},
        {"/MUSICIANS/G/Galway_Martin/Wizball.sid",
         "dedd9809f1aae6c0046f15a74d5516af",
         {6, 100, 3, 215, 181, 6, 136, 6, 67},
         true},
        {"/GAMES/G-L/Gyruss.sid", "9073056c5ef8fce5ebfa47937ab622b2", {49, 7, 5, 36, 70, 55, 9, 67}, true},
        {"/MUSICIANS/G/Golem/Sweet_Dream.sid", "dabfdf8a41561c151ae8781f4eb6d999", {105}, true},
        {"/DEMOS/0-9/128_Byte_Blues_BASIC.sid", "7ea765fce6c0f92570b18adc7bf52f54", {18}, true},
        {"/GAMES/M-R/Q_Bert_version_2.sid", "e166a97aedbe735568da9367841c71bc", {9}, true},
        {"/MUSICIANS/C/Cadaver/Simple_2SID.sid", "4a2afd70a5cb65acfdd7a336653ee105", {83}, false},
        {"/MUSICIANS/H/Hermit/3SID_Tracker_Demo_1_3SID.sid", "ba683f3dc768b3548b92876156589390", {18}, false},
    };
    return tunes;
}

// Besides the table rows, it checks one fingerprint and one path that must be absent from the
// song-length and STIL databases respectively.
void CheckListedTunes(const SonglengthsDatabase& lengths, const StilDatabase& stil) {
    for (const ListedTune& t : ListedTunes()) {
        EXPECT_EQ(lengths.Lookup(t.md5), t.lengths) << t.hvscPath;
        EXPECT_EQ(!stil.Lookup(t.hvscPath).empty(), t.inStil) << t.hvscPath;
    }
    // 35_Years.sid is newer than this HVSC release.
    EXPECT_TRUE(lengths.Lookup("d4d753470d137293916176a008d92d79").empty());
    EXPECT_EQ(stil.Lookup("/DEMOS/0-9/35_Years.sid"), "");
}

}  // namespace

TEST(HvscFiles, FullFilesListEveryTestTune) {
    VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths.md5");
    VORNELLE_REQUIRE_TESTDATA("hvsc/STIL.txt");
    SonglengthsDatabase lengths;
    StilDatabase stil;
    // ASSERT stops the test here, so the later counts and lookups never run against a table that
    // failed to load.
    ASSERT_TRUE(lengths.Load(TestDataPath("hvsc/Songlengths.md5")));
    ASSERT_TRUE(stil.Load(TestDataPath("hvsc/STIL.txt")));
    // Every data line of this release has its own fingerprint.
    EXPECT_EQ(lengths.lengths.size(), 50705u);
    // 14703 tune entries plus the folder entries that carry text.
    EXPECT_GT(stil.entries.size(), 14703u);
    CheckListedTunes(lengths, stil);

    const std::string commando = stil.Lookup("/MUSICIANS/H/Hubbard_Rob/Commando.sid");
    // rfind with position 0 can match only at the start, so this checks that the tune's text
    // begins with the given comment lines.
    EXPECT_EQ(commando.rfind("COMMENT: \"There is an interesting story behind Commando. I went down to their\n"
                             "         office and started",
                             0),
              0u);
    // An empty line ends an entry, so a stored text can never contain one.
    EXPECT_EQ(commando.find("\n\n"), std::string::npos);
}

// The release's file is 8-bit: Latin-1 letters, and in a few notes the
// quotes and apostrophes of Windows-1252.
TEST(HvscFiles, FullStilTextsArriveAsUtf8) {
    // Each expected fragment is searched for as a substring of the looked-up text. Every fragment
    // must arrive as UTF-8 even though the file itself is 8-bit.
    VORNELLE_REQUIRE_TESTDATA("hvsc/STIL.txt");
    StilDatabase stil;
    ASSERT_TRUE(stil.Load(TestDataPath("hvsc/STIL.txt")));
    const struct {
        const char* tune;
        const char* text;
    } cases[] = {
        {"/DEMOS/A-F/Beyond_68000_tune_3.sid", "  TITLE: \xC3\x84nglahund [from \xC3\x84nglahund]\n"},
        {"/MUSICIANS/F/Fate/Ein_Fall_fuer_Zwei.sid", "  TITLE: Ein Fall f\xC3\xBCr Zwei [from the TV series]\n"},
        {"/GAMES/M-R/Pirates.sid", " ARTIST: Georg Friedrich H\xC3\xA4ndel\n"},
        {"/MUSICIANS/P/Page_Jason/Forth.sid", " Most SID's don\xE2\x80\x99t have those high frequencies."},
        {"/MUSICIANS/P/Page_Jason/Sanxion_Remix.sid", " I\xE2\x80\x99ve heard (and made)"},
        {"/MUSICIANS/S/Sonic_Graffiti/Hayes_Ben/Step_On.sid",
         "         \"\xE2\x80\x98Step On\xE2\x80\x99 by Happy Mondays, sampled"},
        {"/MUSICIANS/S/Sonic_Graffiti/Hayes_Ben/Step_On.sid",
         " the \xE2\x80\x98Madchester/Baggy\xE2\x80\x99 craze."},
        {"/MUSICIANS/S/Sonic_Graffiti/Hayes_Ben/Step_On.sid", " every \xE2\x80\x98indie\xE2\x80\x99 disco"},
        {"/MUSICIANS/S/Sonic_Graffiti/Hayes_Ben/Acid_Stomach.sid",
         " the one in \xE2\x80\x98Thalamusic\xE2\x80\x99.\" (BH)"},
    };
    for (const auto& c : cases) {
        const std::string text = stil.Lookup(c.tune);
        EXPECT_NE(text.find(c.text), std::string::npos) << c.tune << ":\n" << text;
    }
}

TEST(HvscFiles, ExcerptsListEveryTestTune) {
    VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths_excerpt.md5");
    VORNELLE_REQUIRE_TESTDATA("hvsc/STIL_excerpt.txt");
    SonglengthsDatabase lengths;
    StilDatabase stil;
    ASSERT_TRUE(lengths.Load(TestDataPath("hvsc/Songlengths_excerpt.md5")));
    ASSERT_TRUE(stil.Load(TestDataPath("hvsc/STIL_excerpt.txt")));
    // 109 comment lines, but 128_Byte_Blues_BASIC.sid is among the first 100.
    EXPECT_EQ(lengths.lengths.size(), 108u);
    CheckListedTunes(lengths, stil);
}

// Whatever the parsers store from random input must still keep their rules. Song-length keys are
// 32 characters with no upper-case hex and a non-empty list. STIL keys start with '/' and their
// text is non-empty and ends in '\n'. Load's result is not checked because the garbage may yield
// no entries at all.
TEST(HvscFiles, HugeGarbageFilesLoadWithoutHarm) {
    // 100 MB mixing random bytes with the characters the parsers care about,
    // in long and short lines. 0x1A is left out so the song-length reader
    // goes through all of it.
    const size_t kSize = 100u * 1024 * 1024;
    const std::string alphabet = "0123456789abcdefABCDEF:=/;[ \t\r\n.+-";
    std::string bytes(kSize, '\0');
    // The fixed seed makes every run write the same file.
    std::mt19937 rng(1234);
    for (size_t i = 0; i < kSize; ++i) {
        const uint32_t r = rng();
        // Bit 0 chooses between a character from the alphabet and an arbitrary byte taken from
        // bits 16 to 23.
        char c = (r & 1) ? alphabet[(r >> 8) % alphabet.size()] : static_cast<char>(r >> 16);
        if (c == '\x1A') c = '\n';
        // Occasional runs without a line end make megabyte-long lines.
        if (c == '\n' && (i / (8 * 1024 * 1024)) % 2 == 1) c = ' ';
        bytes[i] = c;
    }
    const std::string path = ScratchDir() + "/garbage.txt";
    {
        std::ofstream out(fs::u8path(path), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Frees the 100 MB buffer before the parsers build their tables.
    bytes.clear();
    bytes.shrink_to_fit();

    SonglengthsDatabase lengths;
    lengths.Load(path);
    for (const auto& entry : lengths.lengths) {
        ASSERT_EQ(entry.first.size(), 32u);
        ASSERT_EQ(entry.first.find_first_of("ABCDEF"), std::string::npos);
        ASSERT_FALSE(entry.second.empty());
    }
    StilDatabase stil;
    stil.Load(path);
    for (const auto& entry : stil.entries) {
        ASSERT_EQ(entry.first[0], '/');
        ASSERT_FALSE(entry.second.empty());
        ASSERT_EQ(entry.second.back(), '\n');
    }
    // The error_code overload keeps a failed removal from throwing.
    std::error_code ec;
    fs::remove(fs::u8path(path), ec);
}
