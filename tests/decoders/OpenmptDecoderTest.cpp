/*
 * Checks the tracker-module decoder against libopenmpt driven directly and against the test corpus
 * manifest. Every tracker row must open, report the library's own metadata, make sound from the
 * start, and stop near its duration. Further tests cover subsongs, seeking, render settings,
 * channel muting, pattern queries, answers when nothing is loaded, files that are not modules,
 * non-ASCII paths, and truncated or bit-flipped copies. All rendering goes through RenderAll in
 * blocks of kBlock frames. ReferenceRender repeats the same calls on the library at 48000 Hz with
 * the same block size, so the two outputs can be compared float for float.
 */
#include "DamagedCopies.h"
#include "OpenmptDecoder.h"
#include "TestData.h"

#include <libopenmpt/libopenmpt.hpp>

#include <filesystem>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>

namespace {

// Frames asked for per render call; buffers hold twice as many floats for interleaved stereo.
// RenderAll and ReferenceRender must share this size, or the exact comparisons of their outputs
// fail.
constexpr size_t kBlock = 4096;

// One manifest row: a path relative to the test data, the counts read from the details column, and
// the duration in seconds, which covers all subsongs together.
struct ManifestModule {
    std::string path;
    int channels = 0;
    int subsongs = 0;
    double duration = 0;
};

// The tracker rows of the test corpus manifest, whose channel and subsong counts
// and durations were measured with the library's own command-line player (an
// older version; the current one gives the same figures).
std::vector<ManifestModule> TrackerModulesFromManifest() {
    std::vector<ManifestModule> rows;
    std::ifstream in(std::filesystem::u8path(TestDataPath("MANIFEST.tsv")));
    // Groups 2 to 5 give channels, subsongs, minutes and seconds; group 1, the title, is not used.
    // For example "4 ch; 1 subsong(s); ... duration 2:05.500" gives 4, 1 and 2*60+5.5 = 125.5
    // seconds.
    static const std::regex kDetails(R"re(title: "(.*)"; (\d+) ch; (\d+) subsong\(s\);.*duration (\d+):(\d+\.\d+))re");
    // Rows whose format column is not one of these are skipped, so sampled or recorded formats in
    // the manifest never reach the tracker test.
    const std::set<std::string> kTracker = {"MOD", "XM", "S3M", "IT", "STM", "MTM", "MED", "OKT", "PTM", "DBM"};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string path, format, details;
        // Columns are tab-separated as path, format, details. A short line leaves the later
        // strings empty, and the set lookup or the regex then drops the row.
        std::getline(fields, path, '\t');
        std::getline(fields, format, '\t');
        std::getline(fields, details, '\t');
        std::smatch m;
        // Unmatched rows are dropped silently; the first test's minimum row count is what notices
        // a manifest the regex no longer understands.
        if (!kTracker.count(format) || !std::regex_search(details, m, kDetails)) continue;
        rows.push_back({path, std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]) * 60 + std::stod(m[5])});
    }
    return rows;
}

// Gives null when Open fails, so callers can ASSERT_TRUE on the pointer before using it.
std::unique_ptr<OpenmptDecoder> OpenDecoder(const std::string& path) {
    auto d = std::make_unique<OpenmptDecoder>();
    if (!d->Open(path)) return nullptr;
    return d;
}

// Renders up to maxFrames frames (and at most wallSeconds of wall time); returns
// the frames produced and stops at the first 0.
size_t RenderAll(IDecoder& d, size_t maxFrames, std::vector<float>* keep = nullptr, double wallSeconds = 120) {
    std::vector<float> buf(kBlock * 2);
    size_t total = 0;
    auto start = std::chrono::steady_clock::now();
    // Each call asks for at most kBlock frames and never more than remain. For example, maxFrames
    // 10000 asks for 4096, 4096 and then 1808, so the total never passes maxFrames.
    while (total < maxFrames) {
        size_t n = d.Render(buf.data(), std::min(kBlock, maxFrames - total));
        if (n == 0) break;
        // Only the 2*n floats actually written are kept; the rest of buf may hold an earlier
        // block.
        if (keep) keep->insert(keep->end(), buf.begin(), buf.begin() + n * 2);
        total += n;
        // Checked after every block so that a module that keeps producing cannot hold the test
        // much past wallSeconds.
        if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(wallSeconds)) break;
    }
    return total;
}

// The library driven directly, as the decoder should drive it.
std::vector<float> ReferenceRender(const std::string& path, int filter, int separation, size_t frames) {
    std::vector<char> data = ReadFileBytes(path);
    openmpt::module m(data);
    m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, filter);
    m.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, separation);
    // The decoder's output only equals this one if it uses the same ramping strength, filter and
    // separation.
    m.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 5);
    // Same block size as RenderAll: the library's output depends on how it is asked.
    std::vector<float> out(frames * 2);
    size_t done = 0;
    while (done < frames) {
        // Writes interleaved stereo at offset done*2, matching the layout RenderAll collects.
        size_t n = m.read_interleaved_stereo(48000, std::min(kBlock, frames - done), out.data() + done * 2);
        if (n == 0) break;
        done += n;
    }
    // Trimmed to what the library produced when the song ends before the frames asked for.
    out.resize(done * 2);
    return out;
}

// Root mean square over both channels' samples; an empty vector gives 0 instead of dividing by
// zero.
double Rms(const std::vector<float>& v) {
    double s = 0;
    for (float x : v) s += double(x) * x;
    return v.empty() ? 0 : std::sqrt(s / v.size());
}

const char* const kCvBoss = "mod/CV_BOSS.MOD";  // three subsongs
// Later tests rely on this module having four pattern channels, one subsong and more than 20
// seconds of duration.
const char* const kXm = "xm/bit_loader.xm";

}  // namespace

TEST(OpenmptDecoder, EveryTrackerFileOpensDescribesItselfAndPlaysToTheEnd) {
    VORNELLE_REQUIRE_TESTDATA("MANIFEST.tsv");
    auto rows = TrackerModulesFromManifest();
    // A minimum row count guards against a manifest whose details text no longer matches the
    // regex, which would otherwise leave the loop with nothing to check.
    ASSERT_GE(rows.size(), 25u) << "manifest rows not understood";
    std::set<std::string> extensions;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        std::string path = TestDataPath(row.path);
        auto d = OpenDecoder(path);
        ASSERT_TRUE(d);
        // Extensions are kept with their case, so ".mod" and ".MOD" count separately in the final
        // check.
        extensions.insert(std::filesystem::u8path(path).extension().u8string());

        TrackMetadata meta = d->Metadata();
        // A separate library instance over the same bytes supplies the expected metadata.
        openmpt::module lib(ReadFileBytes(path));
        EXPECT_EQ(meta.title, lib.get_metadata("title"));
        EXPECT_EQ(meta.author, lib.get_metadata("artist"));
        EXPECT_EQ(meta.format, lib.get_metadata("type_long"));
        EXPECT_FALSE(meta.format.empty());
        EXPECT_EQ(meta.channels, row.channels);
        EXPECT_EQ(meta.subsongCount, row.subsongs);
        EXPECT_EQ(meta.currentSubsong, 0);
        EXPECT_EQ(meta.durationSeconds, lib.get_duration_seconds());
        // The manifest's duration is of all subsongs together.
        if (row.subsongs == 1) {
            // The manifest figure sums all subsongs, so it is only comparable when there is one.
            EXPECT_NEAR(meta.durationSeconds, row.duration, 0.002);
        }

        // Sound from the start: a library without a format's instruments (MED
        // synth and hybrid ones, say) loads the file and plays silence.
        std::vector<float> opening;
        // The first ten seconds are kept. An RMS above 1e-3 fails a file that loads but renders
        // silence.
        size_t frames = RenderAll(*d, 48000 * 10, &opening);
        EXPECT_GT(Rms(opening), 1e-3);
        // The library renders a short tail past the song's nominal end.
        frames += RenderAll(*d, size_t((meta.durationSeconds + 30) * 48000) - frames);
        EXPECT_GE(double(frames) / 48000.0, meta.durationSeconds - 0.01);
        // The window runs from 10 ms short of the nominal duration to 150 ms past it, leaving room
        // for the tail the library renders.
        EXPECT_LE(double(frames) / 48000.0, meta.durationSeconds + 0.15);
        float buf[64];
        // Once Render has returned 0, later calls must keep returning 0.
        EXPECT_EQ(d->Render(buf, 32), 0u) << "a finished song keeps producing";
    }
    // Every tracker extension of the corpus was among them.
    for (const char* ext : {".mod", ".MOD", ".xm", ".s3m", ".it", ".stm", ".mtm", ".med", ".okt", ".ptm", ".dbm"})
        EXPECT_TRUE(extensions.count(ext)) << ext;
}

TEST(OpenmptDecoder, SubsongsOfAThreeSongModule) {
    VORNELLE_REQUIRE_TESTDATA(kCvBoss);
    auto d = OpenDecoder(TestDataPath(kCvBoss));
    ASSERT_TRUE(d);
    TrackMetadata first = d->Metadata();
    EXPECT_EQ(first.subsongCount, 3);

    // Subsong indices start at 0, so 2 is the last of three.
    ASSERT_TRUE(d->SelectSubsong(2));
    TrackMetadata third = d->Metadata();
    EXPECT_EQ(third.currentSubsong, 2);
    EXPECT_GT(third.durationSeconds, 0);
    EXPECT_NE(third.durationSeconds, first.durationSeconds);
    // Playback of a selected subsong ends near that subsong's own duration, not the module's
    // total.
    size_t frames = RenderAll(*d, size_t((third.durationSeconds + 30) * 48000));
    EXPECT_GE(frames / 48000.0, third.durationSeconds - 0.01);
    EXPECT_LE(frames / 48000.0, third.durationSeconds + 0.15);

    // Index 3, one past the last, and negative indices are both refused.
    EXPECT_FALSE(d->SelectSubsong(3));
    EXPECT_FALSE(d->SelectSubsong(-2));
    // Selecting subsong 0 still works after the third subsong has played to its end.
    EXPECT_TRUE(d->SelectSubsong(0));
    EXPECT_EQ(d->Metadata().currentSubsong, 0);
}

TEST(OpenmptDecoder, SeekMovesThePosition) {
    VORNELLE_REQUIRE_TESTDATA(kXm);
    auto d = OpenDecoder(TestDataPath(kXm));
    ASSERT_TRUE(d);
    double duration = d->Metadata().durationSeconds;
    ASSERT_GT(duration, 20);
    ASSERT_TRUE(d->SeekSeconds(duration - 10));
    size_t rest = RenderAll(*d, 48000 * 60);
    // Seeking to 10 s before the end leaves about 10.05 s, the extra being the library's tail; the
    // tolerance is 0.1 s.
    EXPECT_NEAR(rest / 48000.0, 10.05, 0.1);
    // Seeking back plays again.
    ASSERT_TRUE(d->SeekSeconds(0));
    // After playback has finished, seeking to 0 makes Render produce frames again.
    EXPECT_GT(RenderAll(*d, 48000 * 2), 0u);
}

TEST(OpenmptDecoder, SettingsReachTheLibraryBeforeAndAfterOpen) {
    VORNELLE_REQUIRE_TESTDATA(kXm);
    const std::string path = TestDataPath(kXm);
    const size_t kFrames = 48000 * 3;
    struct Case {
        int filterBefore, separationBefore;  // set before Open
        int expectFilter, expectSeparation;  // stored, and what the library must get
    } cases[] = {
        {8, 50, 8, 50},    // the defaults
        {1, 50, 1, 50},    // filter set before Open is applied by Open
        {2, 150, 2, 100},  // separation clamped high
        {4, -20, 4, 0},    // and low
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.filterBefore << " sep " << c.separationBefore);
        // A fresh decoder per case, so both settings are made before any module is loaded and Open
        // has to apply them.
        OpenmptDecoder d;
        d.SetInterpolationFilter(c.filterBefore);
        d.SetStereoSeparation(c.separationBefore);
        EXPECT_EQ(d.GetInterpolationFilter(), c.expectFilter);
        EXPECT_EQ(d.GetStereoSeparation(), c.expectSeparation);
        ASSERT_TRUE(d.Open(path));
        std::vector<float> got;
        RenderAll(d, kFrames, &got);
        // Three seconds must equal the reference render bit for bit, which holds only if the
        // library got exactly the expected filter and separation.
        EXPECT_EQ(got, ReferenceRender(path, c.expectFilter, c.expectSeparation, kFrames));
    }

    // Changed while loaded: applied at once.
    OpenmptDecoder d;
    ASSERT_TRUE(d.Open(path));
    // Settings changed after Open must reach the already loaded module, since the whole render
    // comes after them.
    d.SetStereoSeparation(0);
    d.SetInterpolationFilter(1);
    std::vector<float> got;
    RenderAll(d, kFrames, &got);
    EXPECT_EQ(got, ReferenceRender(path, 1, 0, kFrames));

    // A length the library refuses is stored; the library keeps its filter.
    d.SetInterpolationFilter(-3);
    EXPECT_EQ(d.GetInterpolationFilter(), -3);
    float buf[64];
    // The refused length leaves the module playing: a full 32 frames still come back.
    EXPECT_EQ(d.Render(buf, 32), 32u);
}

TEST(OpenmptDecoder, MutingChannels) {
    VORNELLE_REQUIRE_TESTDATA(kXm);
    const std::string path = TestDataPath(kXm);
    auto plain = OpenDecoder(path);
    auto muted = OpenDecoder(path);
    ASSERT_TRUE(plain && muted);
    ASSERT_TRUE(muted->SupportsChannelMute());
    // Only channel 0 is muted; channel 1 must still report unmuted.
    muted->SetChannelMute(0, true);
    EXPECT_TRUE(muted->GetChannelMute(0));
    EXPECT_FALSE(muted->GetChannelMute(1));
    std::vector<float> a, b;
    RenderAll(*plain, 48000 * 5, &a);
    RenderAll(*muted, 48000 * 5, &b);
    ASSERT_EQ(a.size(), b.size());
    // Same length but different samples shows that muting one channel changed the output.
    EXPECT_NE(a, b);

    auto silent = OpenDecoder(path);
    // Muting every pattern channel must bring the output to near silence (RMS under 1e-4) while
    // the unmuted render stays above 0.01.
    for (int ch = 0; ch < silent->NumPatternChannels(); ++ch) silent->SetChannelMute(ch, true);
    std::vector<float> c;
    RenderAll(*silent, 48000 * 5, &c);
    EXPECT_GT(Rms(a), 0.01);
    EXPECT_LT(Rms(c), 1e-4);
}

TEST(OpenmptDecoder, PatternQueries) {
    VORNELLE_REQUIRE_TESTDATA(kXm);
    auto d = OpenDecoder(TestDataPath(kXm));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->NumPatternChannels(), 4);
    int pattern = d->CurrentPattern();
    EXPECT_GE(pattern, 0);
    // Right after Open the position is row 0 of some pattern.
    EXPECT_EQ(d->CurrentRow(), 0);
    EXPECT_GT(d->PatternNumRows(pattern), 0);
    EXPECT_FALSE(d->FormatPatternCell(pattern, 0, 0).empty());
    EXPECT_FALSE(d->InstrumentNames().empty());
    EXPECT_FALSE(d->SampleNames().empty());
    // Negative arguments never reach the library.
    EXPECT_EQ(d->PatternNumRows(-1), 0);
    EXPECT_EQ(d->FormatPatternCell(pattern, -1, 0), "");
    EXPECT_EQ(d->FormatPatternCell(-1, 0, 0), "");
    EXPECT_EQ(d->FormatPatternCell(pattern, 0, -1), "");
    // Out of range is the library's exception, caught.
    EXPECT_EQ(d->FormatPatternCell(pattern, 0, 99), "");
    EXPECT_EQ(d->PatternNumRows(100000), 0);
}

// The common answers before a load are in DecoderFactoryTest; these are the pattern view's.
TEST(OpenmptDecoder, NothingLoadedAnswersNeutrally) {
    OpenmptDecoder d;
    EXPECT_EQ(d.CurrentPattern(), -1);
    EXPECT_EQ(d.CurrentRow(), -1);
    EXPECT_EQ(d.NumPatternChannels(), 0);
    EXPECT_FALSE(d.SupportsChannelMute());
    EXPECT_TRUE(d.InstrumentNames().empty());
}

TEST(OpenmptDecoder, FilesThatAreNotModules) {
    const std::string dir = ScratchDir();
    struct Case {
        const char* name;
        std::vector<char> bytes;
    } cases[] = {
        {"empty.mod", {}},
        {"text.mod", std::vector<char>(2000, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name;
        WriteFileBytes(path, c.bytes);
        OpenmptDecoder d;
        EXPECT_FALSE(d.Open(path));
        // After a refused Open the decoder answers as if nothing was loaded: no mute support, no
        // frames, no format text.
        EXPECT_FALSE(d.SupportsChannelMute());
        float buf[8];
        EXPECT_EQ(d.Render(buf, 4), 0u);
        EXPECT_EQ(d.Metadata().format, "");
    }
    OpenmptDecoder d;
    EXPECT_FALSE(d.Open(dir + "/does-not-exist.mod"));
    // A missing file and a directory are refused as well.
    EXPECT_FALSE(d.Open(dir));  // a folder

    // A failed second Open leaves nothing loaded, not the earlier module.
    VORNELLE_REQUIRE_TESTDATA(kXm);
    ASSERT_TRUE(d.Open(TestDataPath(kXm)));
    // A refused second Open must unload the module that the earlier successful Open left in place.
    EXPECT_FALSE(d.Open(dir + "/text.mod"));
    EXPECT_EQ(d.Metadata().format, "");
}

TEST(OpenmptDecoder, ReopeningReplacesTheModuleAndKeepsTheSettings) {
    VORNELLE_REQUIRE_TESTDATA(kXm);
    VORNELLE_REQUIRE_TESTDATA(kCvBoss);
    OpenmptDecoder d;
    ASSERT_TRUE(d.Open(TestDataPath(kCvBoss)));
    d.SetInterpolationFilter(2);
    d.SetStereoSeparation(80);
    // Filter 2 and separation 80 were set while the first module was loaded; they must carry over
    // to the second.
    ASSERT_TRUE(d.Open(TestDataPath(kXm)));
    // One subsong, against three in the first module, shows that the second file really replaced
    // it.
    EXPECT_EQ(d.Metadata().subsongCount, 1);
    std::vector<float> got;
    RenderAll(d, 48000, &got);
    EXPECT_EQ(got, ReferenceRender(TestDataPath(kXm), 2, 80, 48000));
}

TEST(OpenmptDecoder, OpensAPathWithNonAsciiLetters) {
    VORNELLE_REQUIRE_TESTDATA(kXm);
    std::string dir = ScratchDir() + "/Mötörhëad ñ 日本";
    // Paths are UTF-8 strings and go through u8path, so the non-ASCII names are created as
    // intended on every platform.
    std::filesystem::create_directories(std::filesystem::u8path(dir));
    std::string path = dir + "/Ünïcødé ß.xm";
    WriteFileBytes(path, ReadFileBytes(TestDataPath(kXm)));
    ASSERT_TRUE(FileExists(path));
    OpenmptDecoder d;
    ASSERT_TRUE(d.Open(path));
    // Matching the title proves that the copied module was actually read through the non-ASCII
    // path.
    EXPECT_EQ(d.Metadata().title, "Bit Loader");
}

TEST(OpenmptDecoder, DamagedModulesFailCleanlyOrPlay) {
    const char* const kFiles[] = {"mod/tecnoballz.mod", "xm/dali.xm",        "s3m/ritam.s3m", "it/the_hero_within.it",
                                  "med/no_tears.med",   "okt/black_box.okt", "mtm/FALL2.MTM", "stm/jimmy.stm"};
    const std::string dir = ScratchDir();
    // A fixed seed makes the bit flips the same on every run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    int opened = 0, refused = 0;
    for (const char* rel : kFiles) {
        if (!FileExists(TestDataPath(rel))) continue;
        std::vector<char> original = ReadFileBytes(TestDataPath(rel));
        const size_t n = original.size();
        // Three truncated copies, at half, a tenth and a hundredth of the file, followed below by
        // three bit-flipped copies with 1, 16 and 256 flips.
        std::vector<std::vector<char>> variants = Truncations(original, {n / 2, size_t(n * 0.1), size_t(n * 0.01)});
        for (int flips : {1, 16, 256}) {
            std::vector<char> v = original;
            FlipBits(v, flips, rng, n, n);
            variants.push_back(v);
        }
        for (size_t i = 0; i < variants.size(); ++i) {
            SCOPED_TRACE(testing::Message() << rel << " variant " << i);
            // Every variant is written under a .mod name, whatever format it came from.
            std::string path = dir + "/damaged" + std::to_string(i) + ".mod";
            WriteFileBytes(path, variants[i]);
            OpenmptDecoder d;
            if (!d.Open(path)) {
                ++refused;
                continue;
            }
            ++opened;
            TrackMetadata m = d.Metadata();
            // A damaged file that opens must still report at least one subsong.
            EXPECT_GE(m.subsongCount, 1);
            // Bounded by rendered length and by wall time: a hang shows as a timeout.
            RenderAll(d, 48000 * 600, nullptr, 60);
            // An extreme seek forward, a negative seek, a subsong index one past the last, and
            // cell queries on patterns 0 to 2 all have their results ignored. The test only
            // requires that they return.
            d.SeekSeconds(1e9);
            d.SeekSeconds(-5);
            d.SelectSubsong(m.subsongCount);
            for (int p = 0; p < 3; ++p) d.FormatPatternCell(p, 0, 0);
        }
    }
    // If none of the listed files exists the test is skipped; otherwise at least one damaged
    // variant must have opened.
    if (opened + refused == 0) GTEST_SKIP() << "test data not found, skipped";
    EXPECT_GT(opened, 0);
}
