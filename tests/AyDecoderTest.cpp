// Game-music decoder over real console and computer tunes.
#include "AyDecoder.h"
#include "DecoderChecks.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Expected values for one file as the decoder should report them after Open, with track 0
// selected.
struct TuneCase {
    const char* rel;
    int tracks;
    const char* title;   // of track 0
    const char* author;
    const char* format;  // the file's own system text wins over the emulator's
    double seconds;      // play length the library gives for track 0
};

const TuneCase kTunes[] = {
    {"ay/BeverlyHillsCop.ay", 2, "Beverly Hills Cop (128k Title)", "David Whittaker", "ZX Spectrum", 655.36},
    {"ay/MissileGroundZero.AY", 1, "Missile: Ground Zero - Title (Beeper)", "Tim Follin", "ZX Spectrum", 63.0},
    {"nsf/Mario Bros.nsf", 25, "", "Hirokazu Tanaka", "Nintendo NES", 150.0},
    {"gbs/nightmode.gbs", 1, "", "Laxity", "Game Boy", 150.0},
    // gzip data under a .vgm name
    {"vgm/Sonic The Hedgehog - 03 - Green Hill Zone.vgm", 1, "Green Hill Zone",
     "Masato Nakamura; Yuzo Koshiro", "Sega Master System / Game Gear", 91.2},
    {"vgm/H.E.R.O. (SG) - 02 - Main Theme.vgm", 1, "Main Theme", "", "Sega Game 1000", 76.8},
    {"vgz/TubularBells.vgz", 1, "Tubular Bells (demo)", "Nigel Scott", "BBC Model B", 96.387},
    {"vgz/Sonic Gameworld.vgz", 1, "Options Screen", "Kojiro Mikusa", "Sega Pico", 65.782},
};

// Sum of squares over both sides with no division by length, so thresholds on it depend on how
// much audio was rendered.
double Energy(const std::vector<float>& buf) {
    double e = 0;
    for (float s : buf) e += double(s) * s;
    return e;
}

}  // namespace

TEST(AyDecoder, RealTunesGiveLibraryMetadataAndSound) {
    for (const TuneCase& c : kTunes) {
        SCOPED_TRACE(c.rel);
        // Missing test data prints a note and skips that file instead of failing the test.
        if (!FileExists(TestDataPath(c.rel))) {
            std::printf("skipping %s: test data missing\n", c.rel);
            continue;
        }
        AyDecoder dec;
        ASSERT_TRUE(dec.Open(TestDataPath(c.rel)));
        const TrackMetadata md = dec.Metadata();
        EXPECT_EQ(md.subsongCount, c.tracks);
        EXPECT_EQ(md.currentSubsong, 0);
        EXPECT_EQ(md.title, c.title);
        EXPECT_EQ(md.author, c.author);
        EXPECT_EQ(md.format, c.format);
        EXPECT_EQ(md.channels, 0);
        // Durations are compared to within 1e-9 s, so the decoder must pass the library's length
        // through without rounding it.
        EXPECT_NEAR(md.durationSeconds, c.seconds, 1e-9);

        // One second in odd-sized blocks: always the full count, in range, audible.
        std::vector<float> all;
        // The block is prefilled with 7.0, which lies outside the allowed range. Any sample Render
        // leaves unwritten therefore fails the range checks below.
        std::vector<float> block(2 * 4999, 7.0f);
        // Blocks of 4999 frames: nine give 44991 frames, short of 48000, so ten blocks (99980
        // samples) are rendered.
        while (all.size() < 2 * 48000) {
            ASSERT_EQ(dec.Render(block.data(), 4999), 4999u);
            all.insert(all.end(), block.begin(), block.end());
        }
        for (float s : all) {
            ASSERT_GE(s, -1.0f);
            // Every sample must lie in [-1, 32767/32768], the range of 16-bit samples divided by
            // 32768.
            ASSERT_LE(s, 32767.0f / 32768.0f);
        }
        // Over about 100000 samples, an energy above 1.0 means a mean square above roughly 1e-5.
        EXPECT_GT(Energy(all), 1.0);
    }
}

TEST(AyDecoder, SelectSubsongBounds) {
    struct Case { const char* rel; int tracks; };
    const Case cases[] = {{"nsf/Mario Bros.nsf", 25}, {"ay/BeverlyHillsCop.ay", 2}, {"ay/MissileGroundZero.AY", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        if (!FileExists(TestDataPath(c.rel))) {
            std::printf("skipping %s: test data missing\n", c.rel);
            continue;
        }
        AyDecoder dec;
        ASSERT_TRUE(dec.Open(TestDataPath(c.rel)));
        // The highest valid index, tracks - 1, must be accepted.
        EXPECT_TRUE(dec.SelectSubsong(c.tracks - 1));
        EXPECT_EQ(dec.Metadata().currentSubsong, c.tracks - 1);
        // Refused indices leave the playing track alone.
        EXPECT_FALSE(dec.SelectSubsong(-1));
        EXPECT_FALSE(dec.SelectSubsong(c.tracks));
        // 1 << 30 checks that a huge index is refused like any other out-of-range one.
        EXPECT_FALSE(dec.SelectSubsong(1 << 30));
        EXPECT_EQ(dec.Metadata().currentSubsong, c.tracks - 1);
        // Seeking is expected to be refused for these files, and rendering still delivers a full
        // block afterwards.
        EXPECT_FALSE(dec.SeekSeconds(1.0));
        std::vector<float> block(2 * 1024);
        EXPECT_EQ(dec.Render(block.data(), 1024), 1024u);
    }
}

TEST(AyDecoder, SecondSubsongHasItsOwnInfo) {
    VORNELLE_REQUIRE_TESTDATA("ay/BeverlyHillsCop.ay");
    AyDecoder dec;
    ASSERT_TRUE(dec.Open(TestDataPath("ay/BeverlyHillsCop.ay")));
    ASSERT_TRUE(dec.SelectSubsong(1));
    const TrackMetadata md = dec.Metadata();
    EXPECT_EQ(md.title, "Beverly Hills Cop (48k Title)");
    EXPECT_NEAR(md.durationSeconds, 122.9, 1e-9);
    EXPECT_EQ(md.currentSubsong, 1);
}

TEST(AyDecoder, RenderStopsWhenLibraryReportsTheEnd) {
    // 12.8 s without a loop: the library ends it.
    const char* rel = "vgm/test-noise.vgm";
    VORNELLE_REQUIRE_TESTDATA(rel);
    AyDecoder dec;
    ASSERT_TRUE(dec.Open(TestDataPath(rel)));
    std::vector<float> block(2 * 4800);
    size_t total = 0;
    // 120 s is 5760000 frames; hitting this bound fails the test instead of looping forever.
    const size_t cap = 48000 * 120;  // never trust the file to end
    for (;;) {
        const size_t n = dec.Render(block.data(), 4800);
        if (n == 0) break;
        // Every nonzero result must be the full 4800 frames; the end shows only as a 0.
        ASSERT_EQ(n, 4800u);  // never a short block
        total += n;
        ASSERT_LT(total, cap);
    }
    // 12.8 s is 614400 frames. The upper bound of 13.8 s (662400 frames) allows up to a second
    // more before the library reports the end.
    EXPECT_GE(total, size_t(48000 * 12.8));
    EXPECT_LE(total, size_t(48000 * 13.8));
    // Once ended, Render keeps returning 0.
    EXPECT_EQ(dec.Render(block.data(), 4800), 0u);
}

TEST(AyDecoder, NothingLoadedGivesNeutralAnswers) {
    AyDecoder dec;
    ExpectNothingLoaded(dec);
}

TEST(AyDecoder, OpenRejectsWhatTheLibraryCannotRead) {
    const std::string dir = ScratchDir() + "/";
    const std::string empty = dir + "ay_empty.nsf";
    const std::string junk = dir + "ay_junk.vgm";
    WriteFileBytes(empty, {});
    const std::string text = "this is not a tune at all, just some text bytes";
    WriteFileBytes(junk, std::vector<char>(text.begin(), text.end()));
    // The paths are a file that does not exist, an empty file, plain text under a tune extension,
    // and the scratch folder itself.
    const std::string paths[] = {dir + "ay_missing.ay", empty, junk, dir};
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        AyDecoder dec;
        EXPECT_FALSE(dec.Open(p));
    }
    // The scratch files are removed so later runs start without them.
    std::remove(empty.c_str());
    std::remove(junk.c_str());
}

// Real files with one field damaged in a way that makes the library crash,
// stop on an assertion, spin or allocate gigabytes: each must be refused.
TEST(AyDecoder, DamagedHeadersAreRefusedBeforeTheLibrarySeesThem) {
    struct Case {
        const char* what;
        const char* rel;
        const char* ext;
        // Only nonzero values truncate, so 0 keeps the whole file.
        size_t keep;                 // truncate to this many bytes (0: whole file)
        size_t at;                   // where `bytes` are written
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"AY block list runs into data", "ay/BeverlyHillsCop.ay", "ay", 0, 0x4A, {0x80}},
        {"AY block data before the file", "ay/BeverlyHillsCop.ay", "ay", 0, 0x48, {0xFF, 0x00}},
        {"AY song table past the end", "ay/BeverlyHillsCop.ay", "ay", 0, 0x12, {0x7F, 0xFF}},
        {"AY cut inside its structures", "ay/BeverlyHillsCop.ay", "ay", 0x48, 0, {}},
        {"GBS stack in echo RAM", "gbs/nightmode.gbs", "gbs", 0, 0x0D, {0xFB}},
        {"GBS stack in I/O registers", "gbs/nightmode.gbs", "gbs", 0, 0x0C, {0x00, 0xFF}},
        {"GBS play routine in I/O", "gbs/nightmode.gbs", "gbs", 0, 0x0B, {0xFF}},
        {"VGM PSG clock of 1 Hz", "vgm/test-noise.vgm", "vgm", 0, 0x0C, {1, 0, 0, 0}},
        {"VGM PSG clock of 16 MHz", "vgm/test-noise.vgm", "vgm", 0, 0x0C, {0x00, 0x24, 0xF4, 0x00}},
        {"VGM FM clock of 4 GHz", "vgm/Sonic The Hedgehog - 03 - Green Hill Zone (uncompressed).vgm", "vgm", 0,
         0x2C, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"VGZ cut in half", "vgz/TubularBells.vgz", "vgz", 2974, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!FileExists(TestDataPath(c.rel))) {
            std::printf("skipping %s: test data missing\n", c.rel);
            continue;
        }
        std::vector<char> bytes = ReadFileBytes(TestDataPath(c.rel));
        // The patch must lie inside the file as read; for the truncation cases `bytes` is empty
        // and `at` is 0.
        ASSERT_GE(bytes.size(), c.at + c.bytes.size());
        // Bytes are patched before truncating, so a patch and a cut could be combined in one case.
        for (size_t i = 0; i < c.bytes.size(); ++i) bytes[c.at + i] = static_cast<char>(c.bytes[i]);
        if (c.keep) bytes.resize(c.keep);
        // Each case is written under its own format's extension, so the file can only be refused
        // for its content.
        const std::string path = ScratchDir() + "/damaged." + c.ext;
        WriteFileBytes(path, bytes);
        AyDecoder dec;
        EXPECT_FALSE(dec.Open(path));
        std::remove(path.c_str());
    }
}
