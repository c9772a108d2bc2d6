// The session.cfg text: how every key reads (clamps, ignore rules, damage),
// the exact text written, and the now-playing line.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

#include "SessionText.h"

namespace {

// The values a text sets, one "key=value" per set value, in a fixed order.
std::string Describe(const SessionSettings& s) {
    std::ostringstream os;
    // The classic locale keeps decimal points in printed floats whatever the global locale is; a
    // default-constructed stream takes the global one.
    os.imbue(std::locale::classic());
    auto put = [&](const char* key, const auto& value) { os << key << '=' << value << ' '; };
    if (s.volume) put("volume", *s.volume);
    if (s.playlists) {
        os << "tabs=" << s.playlists->size();
        for (const SessionPlaylistEntry& e : *s.playlists)
            if (!e.name.empty() || e.curIdx != -1) os << '[' << e.name << ',' << e.curIdx << ']';
        os << ' ';
    }
    // The current index is not optional, so it is printed only when it is not 0.
    if (s.currentPlaylistIndex != 0) put("current", s.currentPlaylistIndex);
    if (s.stereoSep) put("stereoSep", *s.stereoSep);
    if (s.interpFilter) put("interpFilter", *s.interpFilter);
    if (s.sidModel) put("sidModel", *s.sidModel);
    if (s.normEnabled) put("norm", *s.normEnabled);
    if (s.alwaysOnTop) put("top", *s.alwaysOnTop);
    if (s.visMode) put("visMode", *s.visMode);
    if (s.visPanelHeight) put("visHeight", *s.visPanelHeight);
    if (s.maxLoopSec) put("maxLoop", *s.maxLoopSec);
    if (s.nowPlayingEnabled) put("np", *s.nowPlayingEnabled);
    // hvscRoot is a plain string, so empty means unset. nowPlayingPath is optional, so an empty
    // path set by the text is still printed.
    if (!s.hvscRoot.empty()) put("hvsc", s.hvscRoot);
    if (s.nowPlayingPath) put("npPath", *s.nowPlayingPath);
    for (int b = 0; b < kEqBands; ++b)
        if (s.eqDb[b]) os << "eq" << b << '=' << *s.eqDb[b] << ' ';
    std::string out = os.str();
    // Drops the space after the last value; an empty description stays empty.
    if (!out.empty()) out.pop_back();
    return out;
}

// Keys match exactly, including case, with no spaces. playlistCount is raised to at least 1, and a
// count above 1024 is ignored while the earlier count is kept. A later count resizes the tabs: in
// the case with counts 3 and then 2, tab 2's name is dropped while tab 0 keeps A.
TEST(SessionText, ReadingRules) {
    // Volume is read as a percent, clamped to 0..150 and stored divided by 100. The value is the
    // rest of the line after the first '=', read as a number prefix that allows leading spaces and
    // a sign. A later line for the same key wins.
    const struct {
        // visMode clamps to 0..5 and visPanelHeight to 50..420, with NaN reading as 50 and hex
        // accepted (0x100 is 256). maxLoopSec keeps 0, negatives and 10, but ignores 5 and 9.
        // stereoSep, interpFilter and sidModel pass unchanged, and any nonzero flag reads as 1.
        const char* text;
        const char* expected;
    } cases[] = {
        {"volume=50", "volume=0.5"},
        {"volume=200", "volume=1.5"},
        {"volume=-5", "volume=0"},
        {"volume=abc", "volume=0"},
        {"volume=  +70x", "volume=0.7"},
        {"volume=5=6", "volume=0.05"},                  // the value runs to the line end
        {"volume=99999999999999999999", "volume=1.5"},  // saturates instead of overflowing
        {"volume=-99999999999999999999", "volume=0"},
        {"volume = 50", ""},  // a key with spaces is another key
        {"Volume=50", ""},
        {"volume", ""},
        {"=50", ""},
        {"", ""},
        {"volume=50\r\nvisMode=2\r\n", "volume=0.5 visMode=2"},
        {"volume=50\nvolume=20", "volume=0.2"},
        {"playlistCount=0", "tabs=1"},
        {"playlistCount=-3", "tabs=1"},
        {"playlistCount=1024", "tabs=1024"},
        {"playlistCount=1025", ""},
        {"playlistCount=2000000000", ""},
        {"playlistCount=99999999999999999999", ""},
        {"playlistCount=2\nplaylistCount=2000000000", "tabs=2"},
        {"playlistName3=X\nplaylistCount=5", "tabs=5"},  // names before the count are lost
        {"playlistCount=2\nplaylistName1=B=C\nplaylistCurIdx1=4\nplaylistName2=D\nplaylistCurIdx-1=3", "tabs=2[B=C,4]"},
        {"playlistCount=3\nplaylistName2=Z\nplaylistName0=A\nplaylistCount=2", "tabs=2[A,-1]"},
        {"playlistCount=2\r\nplaylistName0=\xC5\x81\xC3\xB3\x64\xC5\xBA\r\nplaylistCurIdx0=12\r\n",
         "tabs=2[\xC5\x81\xC3\xB3\x64\xC5\xBA,12]"},
        {"playlistCount=1\nplaylistName=N", "tabs=1[N,-1]"},  // no number reads as tab 0
        {"currentPlaylistIndex=7", "current=7"},
        {"currentPlaylistIndex=-1", "current=-1"},
        {"stereoSep=200\ninterpFilter=3\nsidModel=7", "stereoSep=200 interpFilter=3 sidModel=7"},
        {"normEnabled=2\nalwaysOnTop=0\nnowPlayingEnabled=x", "norm=1 top=0 np=0"},
        {"visMode=9", "visMode=5"},
        {"visMode=-1", "visMode=0"},
        {"visPanelHeight=187.25", "visHeight=187.25"},
        {"visPanelHeight= +300.5x", "visHeight=300.5"},
        {"visPanelHeight=10", "visHeight=50"},
        {"visPanelHeight=abc", "visHeight=50"},
        {"visPanelHeight=nan", "visHeight=50"},
        {"visPanelHeight=-nan", "visHeight=50"},
        {"visPanelHeight=inf", "visHeight=420"},
        {"visPanelHeight=-infinity", "visHeight=50"},
        {"visPanelHeight=1e999", "visHeight=420"},
        {"visPanelHeight=1e-999", "visHeight=50"},
        {"visPanelHeight=0x100", "visHeight=256"},
        {"visPanelHeight=1,5e2", "visHeight=50"},  // a decimal comma is no decimal point
        {"maxLoopSec=0", "maxLoop=0"},             // "never fade"
        {"maxLoopSec=-60", "maxLoop=-60"},
        {"maxLoopSec=5", ""},
        {"maxLoopSec=9", ""},
        {"maxLoopSec=10", "maxLoop=10"},
        {"maxLoopSec=600", "maxLoop=600"},
        {"maxLoopSec=99999999999", "maxLoop=2147483647"},
        {"hvscRoot=", ""},
        {"hvscRoot=C:\\HVSC\\\nhvscRoot=", "hvsc=C:\\HVSC\\"},
        {"nowPlayingPath=", "npPath="},
        {"nowPlayingPath=D:\\np.txt", "npPath=D:\\np.txt"},
        {"eq3=-35", "eq3=-3.5"},
        {"eq0=999", "eq0=99.9"},  // the equalizer clamps
        {"eq8=10", ""},
        {"eq-1=10", ""},
        {"eq=10", ""},
        {"eqx=10", "eq0=1"},  // the band is atoi of the rest: 0
    };
    // Each eq value is in tenths of a dB, so -35 is -3.5. Band numbers outside 0..7 are dropped,
    // as is eq with nothing after it, while a non-numeric band such as x reads as band 0.
    for (const auto& c : cases) EXPECT_EQ(Describe(ParseSessionText(c.text)), c.expected) << c.text;
}

TEST(SessionText, LongTextIsReadToTheEnd) {
    // 400 named tabs push the text past 8191 bytes. The last tab's name, and the eq line after all
    // of them, must still be read.
    std::string text = "playlistCount=400\n";
    for (int i = 0; i < 400; ++i)
        text += "playlistName" + std::to_string(i) + "=A long name for tab " + std::to_string(i) + "\n";
    text += "eq7=-60";
    ASSERT_GT(text.size(), 8191u);
    const SessionSettings s = ParseSessionText(text);
    ASSERT_TRUE(s.playlists);
    EXPECT_EQ((*s.playlists)[399].name, "A long name for tab 399");
    ASSERT_TRUE(s.eqDb[7]);
    // -60 tenths is -6 dB.
    EXPECT_EQ(*s.eqDb[7], -6.0f);
}

// Default values write no hvscRoot or nowPlayingPath line.
constexpr const char* kDefaultText =
    "volume=100\nplaylistCount=1\ncurrentPlaylistIndex=0\nplaylistName0=Playlist 1\nplaylistCurIdx0=-1\n"
    "stereoSep=50\ninterpFilter=8\nsidModel=0\nnormEnabled=0\nalwaysOnTop=0\nvisMode=0\n"
    "visPanelHeight=190\nmaxLoopSec=180\nnowPlayingEnabled=0\n"
    "eq0=0\neq1=0\neq2=0\neq3=0\neq4=0\neq5=0\neq6=0\neq7=0\n";

TEST(SessionText, DefaultValuesWriteTheDefaultText) { EXPECT_EQ(FormatSessionText(SessionValues()), kDefaultText); }

SessionValues RichValues() {
    // Every field is set away from its default, including an empty tab name, a tab index of 0, and
    // equalizer values at both -12 and 12.
    SessionValues v;
    v.volume = 0.75f;
    v.playlists = {{"Chip", 3}, {"\xC5\x81\xC3\xB3\x64\xC5\xBA", -1}, {"", 0}};
    v.currentPlaylist = 2;
    v.stereoSep = 80;
    v.interpFilter = 4;
    v.sidModel = 1;
    v.normEnabled = true;
    v.alwaysOnTop = true;
    v.visMode = 5;
    v.visPanelHeight = 187.25f;
    v.maxLoopSec = 600.0;
    v.nowPlayingEnabled = true;
    v.hvscRoot = "C:\\C64Music";
    v.nowPlayingPath = "D:\\Stream\\now playing.txt";
    const float eq[kEqBands] = {-12.0f, -3.5f, 0.0f, 1.0f, 2.5f, 6.0f, 11.9f, 12.0f};
    for (int b = 0; b < kEqBands; ++b) v.eqDb[b] = eq[b];
    return v;
}

TEST(SessionText, RichSessionWritesEveryKeyAndReadsBack) {
    // Volume is written as a percent and each eq value in tenths (11.9 becomes 119). The tab lines
    // follow the count and current index, and reading the text back gives the same values.
    const std::string text = FormatSessionText(RichValues());
    EXPECT_EQ(text,
              "volume=75\nplaylistCount=3\ncurrentPlaylistIndex=2\n"
              "playlistName0=Chip\nplaylistCurIdx0=3\n"
              "playlistName1=\xC5\x81\xC3\xB3\x64\xC5\xBA\nplaylistCurIdx1=-1\n"
              "playlistName2=\nplaylistCurIdx2=0\n"
              "stereoSep=80\ninterpFilter=4\nsidModel=1\nnormEnabled=1\nalwaysOnTop=1\nvisMode=5\n"
              "visPanelHeight=187.25\nmaxLoopSec=600\nnowPlayingEnabled=1\n"
              "hvscRoot=C:\\C64Music\nnowPlayingPath=D:\\Stream\\now playing.txt\n"
              "eq0=-120\neq1=-35\neq2=0\neq3=10\neq4=25\neq5=60\neq6=119\neq7=120\n");
    EXPECT_EQ(Describe(ParseSessionText(text)),
              "volume=0.75 tabs=3[Chip,3][\xC5\x81\xC3\xB3\x64\xC5\xBA,-1][,0] current=2 stereoSep=80 "
              "interpFilter=4 sidModel=1 norm=1 top=1 visMode=5 visHeight=187.25 maxLoop=600 np=1 "
              "hvsc=C:\\C64Music npPath=D:\\Stream\\now playing.txt "
              "eq0=-12 eq1=-3.5 eq2=0 eq3=1 eq4=2.5 eq5=6 eq6=11.9 eq7=12");
}

TEST(SessionText, WrittenNumbers) {
    // Volume is rounded to the nearest percent, so 0.806 gives 81 and 0.804 gives 80.
    // visPanelHeight keeps six significant digits. eq is rounded to tenths, and -2.55f is slightly
    // above -2.55, so it gives -25. maxLoopSec is truncated (599.9 gives 599), clamped to int, and
    // NaN gives 0.
    const struct {
        float volume, visHeight, eq0;
        double maxLoop;
        const char* expected;  // the lines that differ from the default text
    } cases[] = {
        // The percentage the sliders show: a hair under a step is that step.
        {0.79999995f, 190.0f, 0.0f, 180.0, "volume=80"},
        {0.8f, 190.0f, 0.0f, 180.0, "volume=80"},
        {0.8999999f, 190.0f, 0.0f, 180.0, "volume=90"},
        {0.804f, 190.0f, 0.0f, 180.0, "volume=80"},
        {0.806f, 190.0f, 0.0f, 180.0, "volume=81"},
        {1.0f, 190.0f, 0.0f, 0.0, "maxLoopSec=0"},
        {1.0f, 123.456789f, 0.0f, 180.0, "visPanelHeight=123.457"},
        {1.0f, 190.0f, -2.55f, 180.0, "eq0=-25"},
        {1.0f, 190.0f, 0.0f, 599.9, "maxLoopSec=599"},
        {1.0f, 190.0f, 0.0f, 1e12, "maxLoopSec=2147483647"},
        {1.0f, 190.0f, 0.0f, -1e12, "maxLoopSec=-2147483648"},
        {1.0f, 190.0f, 0.0f, std::nan(""), "maxLoopSec=0"},
        {std::numeric_limits<float>::infinity(), 190.0f, 0.0f, 180.0, "volume=2147483647"},
    };
    for (const auto& c : cases) {
        SessionValues v;
        v.volume = c.volume;
        v.visPanelHeight = c.visHeight;
        v.eqDb[0] = c.eq0;
        v.maxLoopSec = c.maxLoop;
        const std::string text = FormatSessionText(v);
        const std::string line = std::string(c.expected) + "\n";
        // Each expected line is searched with its newline, so a longer number starting with the
        // same digits cannot match.
        EXPECT_NE(text.find(line), std::string::npos) << c.expected << " in\n" << text;
    }
}

// A value the App can hold must come back unchanged, so settings never drift
// from run to run.
TEST(SessionText, VolumeAndEqualizerStepsSurviveEverySaveAndLoad) {
    // Each whole percent from 0 to 150 is read, stored as a float fraction and written again, and
    // must come back as the same percent with no slip of a step.
    for (int percent = 0; percent <= 150; ++percent) {
        const SessionSettings s = ParseSessionText("volume=" + std::to_string(percent));
        SessionValues v;
        v.volume = *s.volume;
        EXPECT_NE(FormatSessionText(v).find("volume=" + std::to_string(percent) + "\n"), std::string::npos) << percent;
    }
    // Likewise for each tenth of a dB from -12 to 12 on band 4.
    for (int tenths = -120; tenths <= 120; ++tenths) {
        const SessionSettings s = ParseSessionText("eq4=" + std::to_string(tenths));
        SessionValues v;
        v.eqDb[4] = *s.eqDb[4];
        EXPECT_NE(FormatSessionText(v).find("eq4=" + std::to_string(tenths) + "\n"), std::string::npos) << tenths;
    }
}

TEST(SessionText, ValuesStayOnTheirLine) {
    SessionValues v;
    // Line breaks inside a value are written as spaces. The name reads back as a volume=0 and the
    // folder with two spaces, so no extra key is read, and volume and alwaysOnTop keep their
    // defaults.
    v.playlists = {{"a\nvolume=0", -1}};
    v.hvscRoot = "C:\\x\r\nalwaysOnTop=1";
    const SessionSettings s = ParseSessionText(FormatSessionText(v));
    EXPECT_EQ(Describe(s),
              "volume=1 tabs=1[a volume=0,-1] stereoSep=50 interpFilter=8 sidModel=0 norm=0 top=0 "
              "visMode=0 visHeight=190 maxLoop=180 np=0 hvsc=C:\\x  alwaysOnTop=1 "
              "eq0=0 eq1=0 eq2=0 eq3=0 eq4=0 eq5=0 eq6=0 eq7=0");
}

// The process locale must change neither reading nor writing.
TEST(SessionText, DecimalCommaLocaleChangesNothing) {
    // Names for a decimal-comma locale differ by platform, so each is tried until setlocale
    // accepts one.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"};
    const char* set = nullptr;
    for (const char* name : names)
        if ((set = std::setlocale(LC_ALL, name))) break;
    if (!set) GTEST_SKIP() << "no locale with a decimal comma on this system";
    std::locale previous;
    // The C++ global locale is changed as well. If the std::locale constructor rejects the name,
    // the C locale already set stays in force and the test goes on.
    try {
        std::locale::global(std::locale(set));
    } catch (...) {}
    SessionValues v;
    v.visPanelHeight = 187.25f;
    const std::string text = FormatSessionText(v);
    const SessionSettings s = ParseSessionText("visPanelHeight=187.25");
    // Both locales are restored before any assertion, because a failing ASSERT returns at once and
    // would leave later tests running under the changed locale.
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
    EXPECT_NE(text.find("visPanelHeight=187.25\n"), std::string::npos) << text;
    ASSERT_TRUE(s.visPanelHeight);
    EXPECT_EQ(*s.visPanelHeight, 187.25f);
}

TEST(SessionText, NumberPrefixes) {
    // ParseIntPrefix saturates at the int limits and stops at the first character that cannot
    // continue a decimal integer, so 0x1p3 gives 0 and -7.9 gives -7. ParseDoublePrefix takes hex
    // floats, overflows to HUGE_VAL, underflows to 0, and stops before an incomplete exponent such
    // as 1e+. Both skip leading whitespace but reject a space between the sign and the digits.
    const struct {
        const char* text;
        int asInt;
        double asDouble;
    } cases[] = {
        {"", 0, 0.0},
        {"  \t\v\f\r\n42", 42, 42.0},
        {"+7", 7, 7.0},
        {"-7.9", -7, -7.9},
        {"- 7", 0, 0.0},
        {"12abc", 12, 12.0},
        {"2147483647", 2147483647, 2147483647.0},
        {"2147483648", 2147483647, 2147483648.0},
        {"-2147483648", -2147483647 - 1, -2147483648.0},
        {"-2147483649", -2147483647 - 1, -2147483649.0},
        {"000000000000000000000000000000012", 12, 12.0},
        {"0x1p3", 0, 8.0},
        {"0x", 0, 0.0},
        {".5", 0, 0.5},
        {"5.", 5, 5.0},
        {"1e", 1, 1.0},
        {"1e+", 1, 1.0},
        {"1e400", 1, HUGE_VAL},
        {"-1e400", -1, -HUGE_VAL},
        {"1e-400", 1, 0.0},
        {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000001",
         0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseIntPrefix(c.text), c.asInt) << c.text;
        EXPECT_EQ(ParseDoublePrefix(c.text), c.asDouble) << c.text;
    }
    // NaN with a payload and upper-case INF are read, and 400 nines overflow to HUGE_VAL.
    EXPECT_TRUE(std::isnan(ParseDoublePrefix("nan(123)")));
    EXPECT_EQ(ParseDoublePrefix("INF"), HUGE_VAL);
    EXPECT_EQ(ParseDoublePrefix(std::string(400, '9')), HUGE_VAL);
}

TEST(SessionText, SaturatingConversion) {
    // Truncates toward zero, clamps to the int range, and maps NaN to 0. 2147483648.0 is one past
    // INT_MAX and clamps to it.
    const struct {
        double in;
        int out;
    } cases[] = {{0.0, 0},
                 {2.9, 2},
                 {-2.9, -2},
                 {2147483646.5, 2147483646},
                 {2147483648.0, 2147483647},
                 {1e300, 2147483647},
                 {-1e300, -2147483647 - 1},
                 {HUGE_VAL, 2147483647},
                 {-HUGE_VAL, -2147483647 - 1},
                 {std::nan(""), 0}};
    for (const auto& c : cases) EXPECT_EQ(SaturatingInt(c.in), c.out) << c.in;
}

TEST(NowPlaying, Text) {
    // Title and author are joined with ' - ', and ' (paused)' is appended when paused. With no
    // title, the file name is used with its last extension removed, so My.Song.wav gives My.Song,
    // and a dot in a folder name is not taken for an extension. Both slash kinds separate folders,
    // and an empty path gives empty text.
    const struct {
        const char *title, *author, *path;
        bool paused;
        const char* expected;
    } cases[] = {
        {"Fanfare", "J. Doe", "C:\\Music\\f.mod", true, "Fanfare - J. Doe (paused)"},
        {"Fanfare", "J. Doe", "C:\\Music\\f.mod", false, "Fanfare - J. Doe"},
        {"Fanfare", "", "C:\\Music\\f.mod", false, "Fanfare"},
        {"", "", "C:\\Music\\My.Song.wav", false, "My.Song"},
        {"", "Someone", "music/README", true, "README - Someone (paused)"},
        {"", "", "C:\\old.dir\\README", false, "README"},
        {"", "", "C:\\Music\\\xC5\x81\xC3\xB3\x64\xC5\xBA.xm", false, "\xC5\x81\xC3\xB3\x64\xC5\xBA"},
        {"", "", "", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NowPlayingText(c.title, c.author, c.path, c.paused), c.expected) << c.path;
}

}  // namespace
