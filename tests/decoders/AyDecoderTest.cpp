// Game-music decoder over real console and computer tunes.
#include "AyDecoder.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TuneCase {
    const char* rel;
    int tracks;
    const char* title;  // of track 0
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
    {"vgm/Sonic The Hedgehog - 03 - Green Hill Zone.vgm", 1, "Green Hill Zone", "Masato Nakamura; Yuzo Koshiro",
     "Sega Master System / Game Gear", 91.2},
    {"vgm/H.E.R.O. (SG) - 02 - Main Theme.vgm", 1, "Main Theme", "", "Sega Game 1000", 76.8},
    {"vgz/TubularBells.vgz", 1, "Tubular Bells (demo)", "Nigel Scott", "BBC Model B", 96.387},
    {"vgz/Sonic Gameworld.vgz", 1, "Options Screen", "Kojiro Mikusa", "Sega Pico", 65.782},
};

struct Patch {
    long at;  // from the end when negative
    std::vector<uint8_t> bytes;
};

// The test file `rel`, cut to `keep` bytes first (0: whole), with the patches
// written over it.
std::vector<char> PatchedCopy(const char* rel, size_t keep, const std::vector<Patch>& patches) {
    std::vector<char> bytes = ReadFileBytes(TestDataPath(rel));
    if (keep) bytes.resize(keep);
    for (const Patch& p : patches) {
        const size_t at = p.at < 0 ? bytes.size() - size_t(-p.at) : size_t(p.at);
        EXPECT_LE(at + p.bytes.size(), bytes.size());
        if (at + p.bytes.size() <= bytes.size()) std::copy(p.bytes.begin(), p.bytes.end(), bytes.begin() + long(at));
    }
    return bytes;
}

// The text's bytes, with its terminating NUL.
std::vector<uint8_t> Chars(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text) + 1); }

// One UTF-16LE unit, as a VGM's GD3 tag writes a character.
std::vector<uint8_t> Utf16Unit(uint16_t u) { return {uint8_t(u & 0xFF), uint8_t(u >> 8)}; }

// The VGM file `rel` with its GD3 tag (which must end the file) replaced by
// one holding `fields`: English and Japanese title, game, system and author,
// then date, ripper and notes.
std::vector<char> WithGd3(const char* rel, const std::vector<std::u16string>& fields) {
    std::vector<char> bytes = ReadFileBytes(TestDataPath(rel));
    auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    auto put32 = [](std::vector<char>& out, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = char(v >> (8 * i));
    };
    bytes.resize(0x14 + le32(0x14));
    std::vector<char> text;
    for (const std::u16string& field : fields) {
        for (char16_t u : field + u'\0') {
            text.push_back(char(u & 0xFF));
            text.push_back(char(u >> 8));
        }
    }
    const char head[] = {'G', 'd', '3', ' ', 0, 1, 0, 0, 0, 0, 0, 0};
    const size_t at = bytes.size();
    bytes.insert(bytes.end(), head, head + sizeof head);
    put32(bytes, at + 8, uint32_t(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    put32(bytes, 4, uint32_t(bytes.size() - 4));
    return bytes;
}

double Energy(const std::vector<float>& buf) {
    double e = 0;
    for (float s : buf) e += double(s) * s;
    return e;
}

}  // namespace

TEST(AyDecoder, RealTunesGiveLibraryMetadataAndSound) {
    for (const TuneCase& c : kTunes) {
        SCOPED_TRACE(c.rel);
        if (!TestDataPresent(c.rel)) continue;
        AyDecoder dec;
        ASSERT_TRUE(dec.Open(TestDataPath(c.rel)));
        const TrackMetadata md = dec.Metadata();
        EXPECT_EQ(md.subsongCount, c.tracks);
        EXPECT_EQ(md.currentSubsong, 0);
        EXPECT_EQ(md.title, c.title);
        EXPECT_EQ(md.author, c.author);
        EXPECT_EQ(md.format, c.format);
        EXPECT_EQ(md.channels, 0);
        EXPECT_NEAR(md.durationSeconds, c.seconds, 1e-9);

        // One second in odd-sized blocks: always the full count, in range, audible.
        std::vector<float> all;
        std::vector<float> block(2 * 4999, 7.0f);
        while (all.size() < 2 * 48000) {
            ASSERT_EQ(dec.Render(block.data(), 4999), 4999u);
            all.insert(all.end(), block.begin(), block.end());
        }
        for (float s : all) {
            ASSERT_GE(s, -1.0f);
            ASSERT_LE(s, 32767.0f / 32768.0f);
        }
        EXPECT_GT(Energy(all), 1.0);
    }
}

TEST(AyDecoder, SelectSubsongBounds) {
    struct Case {
        const char* rel;
        int tracks;
    };
    const Case cases[] = {{"nsf/Mario Bros.nsf", 25}, {"ay/BeverlyHillsCop.ay", 2}, {"ay/MissileGroundZero.AY", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        if (!TestDataPresent(c.rel)) continue;
        AyDecoder dec;
        ASSERT_TRUE(dec.Open(TestDataPath(c.rel)));
        EXPECT_TRUE(dec.SelectSubsong(c.tracks - 1));
        EXPECT_EQ(dec.Metadata().currentSubsong, c.tracks - 1);
        // Refused indices leave the playing track alone.
        EXPECT_FALSE(dec.SelectSubsong(-1));
        EXPECT_FALSE(dec.SelectSubsong(c.tracks));
        EXPECT_FALSE(dec.SelectSubsong(1 << 30));
        EXPECT_EQ(dec.Metadata().currentSubsong, c.tracks - 1);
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

// Renders in blocks until Render returns 0; every block before that is full.
size_t FramesUntilTheEnd(AyDecoder& dec, double capSeconds) {
    std::vector<float> block(2 * 4800);
    size_t total = 0;
    for (;;) {
        const size_t n = dec.Render(block.data(), 4800);
        if (n == 0) break;
        EXPECT_EQ(n, 4800u);  // never a short block
        total += n;
        if (total > capSeconds * 48000) break;  // never trust the file to end
    }
    EXPECT_EQ(dec.Render(block.data(), 4800), 0u);
    return total;
}

// A track ends where its length says: by its own end, or by the library's
// fade of one second from the length (a looping VGM; GBS and NSF tracks on
// the library's default of 150 s, one of them after a subsong change).
TEST(AyDecoder, EveryTrackEndsAtItsLength) {
    struct Case {
        const char* rel;
        int track;
        double seconds;  // the length Metadata reports
    };
    const Case cases[] = {
        {"vgm/test-noise.vgm", 0, 12.8},  // no loop: the data ends
        {"vgm/Sonic The Hedgehog - 03 - Green Hill Zone.vgm", 0, 91.2},
        {"gbs/nightmode.gbs", 0, 150.0},
        {"nsf/Mario Bros.nsf", 4, 150.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        if (!TestDataPresent(c.rel)) continue;
        AyDecoder dec;
        ASSERT_TRUE(dec.Open(TestDataPath(c.rel)));
        if (c.track != 0) {
            ASSERT_TRUE(dec.SelectSubsong(c.track));
        }
        EXPECT_NEAR(dec.Metadata().durationSeconds, c.seconds, 1e-9);
        const double played = FramesUntilTheEnd(dec, c.seconds + 30) / 48000.0;
        EXPECT_GE(played, c.seconds);
        EXPECT_LE(played, c.seconds + 1.1);
    }
}

TEST(AyDecoder, OpenRejectsWhatTheLibraryCannotRead) {
    const std::string dir = ScratchDir() + "/";
    const std::string empty = dir + "ay_empty.nsf";
    const std::string junk = dir + "ay_junk.vgm";
    WriteText(empty, "");
    const std::string text = "this is not a tune at all, just some text bytes";
    WriteFileBytes(junk, std::vector<char>(text.begin(), text.end()));
    const std::string paths[] = {dir + "ay_missing.ay", empty, junk, dir};
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        AyDecoder dec;
        EXPECT_FALSE(dec.Open(p));
    }
    std::remove(empty.c_str());
    std::remove(junk.c_str());
}

// Real files with header fields damaged. Those that would make the library
// crash, spin or allocate gigabytes are refused, by the decoder's checks or
// by the library itself; those the library copes with play.
TEST(AyDecoder, DamagedHeaders) {
    struct Case {
        const char* what;
        const char* rel;
        const char* ext;
        size_t keep;  // truncate to this many bytes first (0: whole file)
        std::vector<Patch> patches;
        bool opens;
    };
    const char* const greenHill = "vgm/Sonic The Hedgehog - 03 - Green Hill Zone (uncompressed).vgm";
    const Case cases[] = {
        {"AY block list runs into data", "ay/BeverlyHillsCop.ay", "ay", 0, {{0x4A, {0x80}}}, false},
        {"AY block data before the file", "ay/BeverlyHillsCop.ay", "ay", 0, {{0x48, {0xFF, 0x00}}}, false},
        {"AY song table longer than the file", "ay/BeverlyHillsCop.ay", "ay", 600, {{0x10, {0xFF}}}, false},
        {"AY song table past the end", "ay/BeverlyHillsCop.ay", "ay", 0, {{0x12, {0x7F, 0xFF}}}, false},
        {"AY cut inside its structures", "ay/BeverlyHillsCop.ay", "ay", 0x48, {}, false},
        {"NSF with every expansion chip", "nsf/Mario Bros.nsf", "nsf", 0, {{0x7B, {0x3F}}}, false},
        {"NSF with VRC6 and Namco 163", "nsf/Mario Bros.nsf", "nsf", 0, {{0x7B, {0x11}}}, true},
        {"GBS stack in echo RAM", "gbs/nightmode.gbs", "gbs", 0, {{0x0D, {0xFB}}}, false},
        {"GBS stack in I/O registers", "gbs/nightmode.gbs", "gbs", 0, {{0x0C, {0x00, 0xFF}}}, false},
        {"GBS play routine in I/O", "gbs/nightmode.gbs", "gbs", 0, {{0x0B, {0xFF}}}, false},
        {"VGM PSG clock of 1 Hz", "vgm/test-noise.vgm", "vgm", 0, {{0x0C, {1, 0, 0, 0}}}, false},
        {"VGM PSG clock of 16 MHz", "vgm/test-noise.vgm", "vgm", 0, {{0x0C, {0x00, 0x24, 0xF4, 0x00}}}, true},
        {"VGM FM clock of 4 GHz", greenHill, "vgm", 0, {{0x2C, {0xFF, 0xFF, 0xFF, 0xFF}}}, false},
        // Version 1.01, its YM2413 clock field at 1 GHz, and a YM2612 write
        // first, by which the library takes that clock for a YM2612's.
        {"VGM 1.01 FM clock of 1 GHz",
         greenHill,
         "vgm",
         0,
         {{0x08, {0x01, 0x01}}, {0x10, {0x00, 0xCA, 0x9A, 0x3B}}, {0x40, {0x52, 0x28, 0x00, 0x62}}},
         false},
        {"VGZ length field of 4 GB", "vgz/TubularBells.vgz", "vgz", 0, {{-4, {0xF0, 0xFF, 0xFF, 0xFF}}}, false},
        {"VGZ cut in half", "vgz/TubularBells.vgz", "vgz", 2974, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!TestDataPresent(c.rel)) continue;
        const std::vector<char> bytes = PatchedCopy(c.rel, c.keep, c.patches);
        const std::string path = ScratchDir() + "/damaged." + c.ext;
        WriteFileBytes(path, bytes);
        AyDecoder dec;
        ASSERT_EQ(dec.Open(path), c.opens);
        if (c.opens) {
            std::vector<float> block(2 * 48000);
            ASSERT_EQ(dec.Render(block.data(), 48000), 48000u);
            EXPECT_GT(Energy(block), 1.0);
        }
        std::remove(path.c_str());
    }
}

// The library plays a VGM whose chips it cannot emulate as silence: such a
// file is refused rather than shown as playing.
// The library hands most tags on as the file's 8-bit bytes (a VGM's UTF-16
// tag as UTF-8, Gd3TagsKeepEveryLetter): they arrive as UTF-8, and tags
// already in UTF-8 keep their bytes.
TEST(AyDecoder, TagTextsArriveAsUtf8) {
    const char* const greenHill = "vgm/Sonic The Hedgehog - 03 - Green Hill Zone (uncompressed).vgm";
    const struct {
        const char* what;
        const char* rel;
        const char* ext;
        std::vector<Patch> patches;
        const char* title;
        const char* author;
        const char* format;
    } cases[] = {
        {"NSF artist in Latin-1",
         "nsf/Mario Bros.nsf",
         "nsf",
         {{0x2E, Chars("J\xF6rg H\xFC"
                       "bner")}},
         "",
         "J\xC3\xB6rg H\xC3\xBC"
         "bner",
         "Nintendo NES"},
        {"NSF artist in UTF-8",
         "nsf/Mario Bros.nsf",
         "nsf",
         {{0x2E, Chars("J\xC3\xB6rg H\xC3\xBC"
                       "bner")}},
         "",
         "J\xC3\xB6rg H\xC3\xBC"
         "bner",
         "Nintendo NES"},
        {"GBS author in Latin-1",
         "gbs/nightmode.gbs",
         "gbs",
         {{0x30, Chars("Laxit\xE9")}},
         "",
         "Laxit\xC3\xA9",
         "Game Boy"},
        // "Green Hill Z\u00F6ne" and "S\u00E9ga Master System / Game Gear" in the GD3 tag.
        {"VGM title and system",
         greenHill,
         "vgm",
         {{0x524A + 2 * 12, Utf16Unit(0xF6)}, {0x52C0 + 2, Utf16Unit(0xE9)}},
         "Green Hill Z\xC3\xB6ne",
         "Masato Nakamura; Yuzo Koshiro",
         "S\xC3\xA9ga Master System / Game Gear"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!TestDataPresent(c.rel)) continue;
        const std::string path = ScratchDir() + "/tagged." + c.ext;
        WriteFileBytes(path, PatchedCopy(c.rel, 0, c.patches));
        AyDecoder dec;
        ASSERT_TRUE(dec.Open(path));
        const TrackMetadata md = dec.Metadata();
        EXPECT_EQ(md.title, c.title);
        EXPECT_EQ(md.author, c.author);
        EXPECT_EQ(md.format, c.format);
        std::remove(path.c_str());
    }
}

// A VGM's GD3 tag is UTF-16: every letter arrives, also past Latin-1 and
// outside the Basic Multilingual Plane, and a text too long for the
// library's 255-byte field is cut before the character that would not fit
// whole. Only the English fields are read.
TEST(AyDecoder, Gd3TagsKeepEveryLetter) {
    const char* const greenHill = "vgm/Sonic The Hedgehog - 03 - Green Hill Zone (uncompressed).vgm";
    VORNELLE_REQUIRE_TESTDATA(greenHill);
    const std::string x253(253, 'x');
    const std::u16string u253(253, u'x');
    const struct {
        const char* what;
        std::u16string title, titleJapanese, author;
        std::string wantTitle, wantAuthor;
    } cases[] = {
        {"Central European letters", u"\u0141\u00F3d\u017A B\u0142ast", u"", u"Dvo\u0159\u00E1k",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA B\xC5\x82"
         "ast",
         "Dvo\xC5\x99\xC3\xA1k"},
        {"macrons, and Latin-1 as before", u"Caf\u00E9", u"", u"Y\u016Bz\u014D Koshiro", "Caf\xC3\xA9",
         "Y\xC5\xAB"
         "z\xC5\x8D Koshiro"},
        {"a surrogate pair, a lone surrogate", u"\U0001F3B5 Theme", u"", u"A\xD800"
                                                                      u"B",
         "\xF0\x9F\x8E\xB5 Theme", "A\xEF\xBF\xBD"
                                   "B"},
        {"a Japanese title only", u"", u"\u30B0\u30EA\u30FC\u30F3", u"Masato Nakamura", "", "Masato Nakamura"},
        // 253 + 2 bytes fill the field; 253 + 3 would not, nor 253 + 4.
        {"a long text filling the field", u253 + u"\u014D", u"", u253 + u"\u20AC", x253 + "\xC5\x8D", x253},
        {"a long text cut before a pair", u253 + u"\U0001F3B5", u"", u253 + u"xx\u0142", x253, x253 + "xx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = ScratchDir() + "/gd3.vgm";
        WriteFileBytes(path, WithGd3(greenHill, {c.title, c.titleJapanese, u"Game", u"", u"Sega Mega Drive", u"",
                                                 c.author, u"", u"1991", u"", u""}));
        AyDecoder dec;
        ASSERT_TRUE(dec.Open(path));
        const TrackMetadata md = dec.Metadata();
        EXPECT_EQ(md.title, c.wantTitle);
        EXPECT_EQ(md.author, c.wantAuthor);
        EXPECT_EQ(md.format, "Sega Mega Drive");
        std::remove(path.c_str());
    }
}

TEST(AyDecoder, VgmWithoutAnEmulatedChipIsRefused) {
    struct Case {
        const char* rel;
        bool opens;
    };
    const Case cases[] = {
        {"vgz/Final Fantasy Adventure - Rising Sun.vgz", false},  // Game Boy
        {"vgz/Dragon Slayer IV - 07 Theme of Shop.vgz", false},   // AY-3-8910
        {"vgz/Sonic Gameworld.vgz", true},                        // SN76489
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        if (!TestDataPresent(c.rel)) continue;
        AyDecoder dec;
        EXPECT_EQ(dec.Open(TestDataPath(c.rel)), c.opens);
    }
    // The same file without its one chip, and with a YM2612 instead.
    const char* rel = "vgm/test-noise.vgm";
    VORNELLE_REQUIRE_TESTDATA(rel);
    std::vector<char> noChip = ReadFileBytes(TestDataPath(rel));
    std::fill(noChip.begin() + 0x0C, noChip.begin() + 0x10, 0);
    std::vector<char> fmOnly = noChip;
    const char fmClock[] = {char(0xB5), char(0x0A), char(0x75), char(0x00)};  // 7670453 Hz
    std::copy(fmClock, fmClock + 4, fmOnly.begin() + 0x2C);
    const std::string path = ScratchDir() + "/chips.vgm";
    WriteFileBytes(path, noChip);
    AyDecoder dec;
    EXPECT_FALSE(dec.Open(path));
    WriteFileBytes(path, fmOnly);
    EXPECT_TRUE(dec.Open(path));
    std::remove(path.c_str());
}

// Hand-made tunes whose emulated programs misbehave in ways only the library
// can see: they must play (silence is fine), never read or write outside the
// emulated machine. Each crashed the library until scripts/setup mended it.
TEST(AyDecoder, MisbehavingProgramsPlay) {
    auto be16 = [](uint16_t v) { return std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v & 0xFF)}; };
    // A Spectrum tune whose init writes the AY data port (0xBFFD) before it
    // has selected any register through 0xFFFD.
    std::vector<uint8_t> ay = {'Z', 'X', 'A', 'Y', 'E', 'M', 'U', 'L', 0, 0, 0, 0};
    auto rel = [&](size_t target) {  // offset field at the current end pointing at `target`
        const auto v = be16(uint16_t(target - ay.size()));
        ay.insert(ay.end(), v.begin(), v.end());
    };
    rel(0x40);        // author: an empty text
    rel(0x40);        // comment
    ay.push_back(0);  // one song
    ay.push_back(0);
    rel(0x14);                                             // song table
    rel(0x40);                                             // 0x14: song name
    rel(0x18);                                             //       song data
    ay.insert(ay.end(), {0, 1, 2, 3, 0, 50, 0, 0, 0, 0});  // 0x18: channels, 50 frames
    rel(0x26);                                             // 0x22: stack, init and play addresses
    rel(0x2C);                                             //       memory blocks
    for (uint16_t v : {0xF000, 0x8000, 0x8008}) {
        const auto b = be16(v);
        ay.insert(ay.end(), b.begin(), b.end());
    }
    for (uint16_t v : {0x8000, 9}) {
        const auto b = be16(v);
        ay.insert(ay.end(), b.begin(), b.end());
    }
    rel(0x34);                    // 0x30: the block's bytes
    ay.insert(ay.end(), {0, 0});  // 0x32: end of the block list
    // 0x34, loaded at 0x8000: LD BC,0xBFFD; LD A,15; OUT (C),A; RET; (0x8008) RET
    ay.insert(ay.end(), {0x01, 0xFD, 0xBF, 0x3E, 0x0F, 0xED, 0x79, 0xC9, 0xC9});
    ay.resize(0x41, 0);  // 0x40: the empty text

    // A Game Boy tune whose init jumps into high RAM, which is all NOPs, so
    // the program counter runs on past 0xFFFF.
    std::vector<uint8_t> gbs(0x70, 0);
    const uint8_t gbsHeader[] = {'G', 'B', 'S', 1, 1, 1, 0x00, 0x04, 0x00, 0x04, 0x03, 0x04, 0x00, 0xD0};
    std::copy(std::begin(gbsHeader), std::end(gbsHeader), gbs.begin());
    gbs.insert(gbs.end(), {0xC3, 0x80, 0xFF, 0xC9});  // 0x400: JP 0xFF80; 0x403: RET

    const struct {
        const char* ext;
        const std::vector<uint8_t>& bytes;
    } cases[] = {{"ay", ay}, {"gbs", gbs}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        const std::string path = ScratchDir() + "/misbehaving." + c.ext;
        WriteFileBytes(path, std::vector<char>(c.bytes.begin(), c.bytes.end()));
        AyDecoder dec;
        ASSERT_TRUE(dec.Open(path));
        std::vector<float> block(2 * 48000);
        EXPECT_EQ(dec.Render(block.data(), 48000), 48000u);
        std::remove(path.c_str());
    }
}

// The library reads a GYM frame's commands up to its closing 0 without
// looking for the end of the data: a stream whose last command or frame is
// cut is refused.
TEST(AyDecoder, GymStreamsCutInsideAFrameAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool opens;
    };
    const Case cases[] = {
        {"two frames of PSG writes", {0x03, 0x9F, 0x00, 0x03, 0x90, 0x00}, true},
        {"an unknown command inside a frame", {0x03, 0x9F, 0x07, 0x00, 0x00}, true},
        {"last frame not closed", {0x03, 0x9F, 0x00, 0x03, 0x90}, false},
        {"YM2612 write cut after its register", {0x00, 0x00, 0x00, 0x01, 0x2A}, false},
        {"unknown command as the last byte", {0x00, 0xCA, 0x00, 0x00, 0x00, 0x20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = ScratchDir() + "/stream.gym";
        WriteFileBytes(path, std::vector<char>(c.bytes.begin(), c.bytes.end()));
        AyDecoder dec;
        ASSERT_EQ(dec.Open(path), c.opens);
        if (c.opens) {
            std::vector<float> block(2 * 4800);
            EXPECT_EQ(dec.Render(block.data(), 4800), 4800u);
        }
        std::remove(path.c_str());
    }
}
