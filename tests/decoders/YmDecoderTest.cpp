// YmDecoder over the YM player library: every real YM file of the corpus,
// the neutral answers without a file, and hostile files.
#include "YmDecoder.h"

#include "TestData.h"
#include "YmFileCheck.h"
#include "YmFixtures.h"

#include <StSound/StSoundLibrary.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace ymtest;

struct YmFileCase {
    const char* rel;
    const char* title;
    const char* author;
    uint32_t frames;  // 50 per second
    double rms;       // of the whole song
};

// The register-dump layouts YM2!, YM3! and YM3b carry no texts: the library
// names them "Unknown". Its player text is the same for all of them. The
// levels tell a library built with -fno-strict-aliasing from one without
// (which plays the first file at a third of its level).
const char* const kYmFormat = "YM (Atari ST, YM-Chip driver)";
const YmFileCase kFiles[] = {
    {"ym/2018_nq_skrju_demosong.ym", "name", "author", 2334, 0.1832},
    {"ym/enchant2_YM2.ym", "Unknown", "Unknown", 14600, 0.1337},
    {"ym/enchanted land - level 6.ym", "Enchanted Lands: Leveltune 6", "Jochen Hippel", 2550, 0.0460},
    {"ym/enchanted_land_level6_YM6.ym", "Enchanted Lands: Leveltune 6", "Jochen Hippel", 2550, 0.0460},
    {"ym/lm_YM3.ym", "Unknown", "Unknown", 10500, 0.1170},
    {"ym/seven gates of jambala 1 - level 11.ym", "7 gates of Jambala Level 11", "Jochen Hippel", 12096, 0.0868},
    {"ym/testym2 - enchanted land - level 1.ym", "Unknown", "Unknown", 14600, 0.1337},
    {"ym/testym3 - lm.ym", "Unknown", "Unknown", 10500, 0.1170},
    {"ym/testym5 - seven gates of jambala - level 11 digidrums.ym", "Seven Gates of Jambala", "Jochen Hippel", 12096,
     0.0596},
    {"ym/testym6 - warp title.ym", "Warp Title", "Jochen Hippel", 10950, 0.1928},
    {"ym/wdreams_YM3b.ym", "Unknown", "Unknown", 10016, 0.1273},
    {"ym/weird dreams - 1.ym", "Unknown", "Unknown", 10016, 0.1273},
};

class YmCorpus : public testing::TestWithParam<YmFileCase> {};

// Renders in blocks until Render returns 0 (or `limit` frames are done);
// returns the frames it gave.
size_t RenderToEnd(YmDecoder& d, size_t block, size_t limit = 48000u * 3600, double* rms = nullptr,
                   bool* mono = nullptr) {
    std::vector<float> buf(block * 2);
    size_t total = 0;
    double sum = 0;
    bool same = true;
    for (;;) {
        const size_t n = d.Render(buf.data(), block);
        if (n == 0) break;
        EXPECT_EQ(n, block) << "the decoder never gives short blocks";
        for (size_t i = 0; i < n; ++i) {
            same &= buf[2 * i] == buf[2 * i + 1];
            sum += double(buf[2 * i]) * buf[2 * i];
            EXPECT_LE(std::fabs(buf[2 * i]), 1.0f);
        }
        total += n;
        if (total >= limit) break;
    }
    if (rms) *rms = total ? std::sqrt(sum / double(total)) : 0.0;
    if (mono) *mono = same;
    return total;
}

TEST_P(YmCorpus, OpensDescribesRendersToItsEndAndSeeks) {
    const YmFileCase& c = GetParam();
    VORNELLE_REQUIRE_TESTDATA(c.rel);
    YmDecoder d;
    ASSERT_TRUE(d.Open(TestDataPath(c.rel)));
    const TrackMetadata m = d.Metadata();
    EXPECT_EQ(m.title, c.title);
    EXPECT_EQ(m.author, c.author);
    EXPECT_EQ(m.format, kYmFormat);
    EXPECT_EQ(m.channels, 0);
    EXPECT_EQ(m.subsongCount, 1);
    EXPECT_EQ(m.currentSubsong, 0);
    EXPECT_DOUBLE_EQ(m.durationSeconds, c.frames / 50.0);

    // Seeking to the middle leaves half the song.
    const size_t songFrames = size_t(c.frames) * 960;
    ASSERT_TRUE(d.SeekSeconds(m.durationSeconds / 2));
    EXPECT_NEAR(double(RenderToEnd(d, 480)), songFrames / 2.0, 960 + 480);

    // From the start: the song's frames (960 samples each), ended within the
    // block in which the library passes the last frame (it ends a frame after
    // the next one has begun); then 0, and 0 again.
    YmDecoder whole;
    ASSERT_TRUE(whole.Open(TestDataPath(c.rel)));
    const size_t block = 4096;
    double rms = 0;
    bool mono = false;
    const size_t total = RenderToEnd(whole, block, 48000u * 600, &rms, &mono);
    EXPECT_GT(total, songFrames);
    EXPECT_LE(total, songFrames + 960 + block);
    EXPECT_TRUE(mono) << "one channel goes to both sides";
    EXPECT_NEAR(rms, c.rms, c.rms * 0.03);
    std::vector<float> buf(2 * 64);
    EXPECT_EQ(whole.Render(buf.data(), 64), 0u);
    EXPECT_EQ(whole.Render(buf.data(), 64), 0u);
    // A seek brings an ended song back.
    ASSERT_TRUE(whole.SeekSeconds(m.durationSeconds / 2));
    EXPECT_NEAR(double(RenderToEnd(whole, 480)), songFrames / 2.0, 960 + 480);
}

INSTANTIATE_TEST_SUITE_P(Files, YmCorpus, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<YmFileCase>& info) {
                             std::string name;
                             for (const char* p = info.param.rel + 3; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

std::vector<uint8_t> ToneSong(const std::string& name, size_t frames) {
    NewLayout s;
    s.name = name;
    s.frames.assign(frames, SilentFrame());
    for (Regs& r : s.frames) {
        r[7] = 0x3E;
        r[0] = 200;
        r[8] = 12;
    }
    return BuildNew(s);
}

// The library hands the file's 8-bit texts on as they stand.
TEST(YmDecoder, SongTextsArriveAsUtf8) {
    const struct {
        const char* file;
        const char* meta;
    } cases[] = {
        {"J\xF6rg's Caf\xE9", "J\xC3\xB6rg's Caf\xC3\xA9"},
        {"J\xC3\xB6rg's Caf\xC3\xA9", "J\xC3\xB6rg's Caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        NewLayout s;
        s.name = c.file;
        s.author = c.file;
        s.frames.assign(50, SilentFrame());
        YmDecoder d;
        ASSERT_TRUE(d.Open(WriteScratch("texts.ym", BuildNew(s))));
        EXPECT_EQ(d.Metadata().title, c.meta);
        EXPECT_EQ(d.Metadata().author, c.meta);
    }
}

TEST(YmDecoder, OpenAgainReplacesTheSong) {
    const std::string first = WriteScratch("first.ym", ToneSong("First", 50));
    const std::string second = WriteScratch("second.ym", ToneSong("Second", 100));
    YmDecoder d;
    ASSERT_TRUE(d.Open(first));
    ASSERT_TRUE(d.Open(second));
    EXPECT_EQ(d.Metadata().title, "Second");
    EXPECT_DOUBLE_EQ(d.Metadata().durationSeconds, 2.0);
    EXPECT_NEAR(double(RenderToEnd(d, 960)), 96000.0, 960);
    // A failed Open keeps what was loaded.
    ASSERT_TRUE(d.SeekSeconds(0));
    EXPECT_FALSE(d.Open(ScratchDir() + "/does-not-exist.ym"));
    EXPECT_EQ(d.Metadata().title, "Second");
}

TEST(YmDecoder, OpensUtf8Paths) {
    const std::string path = WriteScratch("s\xC3\xA5ng \xE2\x99\xAA \xE6\x9B\xB2.ym", ToneSong("Utf8", 10));
    YmDecoder d;
    ASSERT_TRUE(d.Open(path));
    EXPECT_EQ(d.Metadata().title, "Utf8");
}

TEST(YmDecoder, SeekTakesAnyTime) {
    const std::string path = WriteScratch("seek.ym", ToneSong("Seek", 100));
    // Negative and not-a-number times go to the start, and so does any time
    // at or past the song's length (the library's rule): the whole song
    // plays again.
    for (double t : {-5.0, std::nan(""), 2.0, 7.0, 1e300}) {
        YmDecoder d;
        ASSERT_TRUE(d.Open(path));
        ASSERT_NEAR(double(RenderToEnd(d, 960, 48000)), 48000.0, 960);
        ASSERT_TRUE(d.SeekSeconds(t));
        EXPECT_NEAR(double(RenderToEnd(d, 960)), 96000.0, 960) << t;
    }
    // A time inside the song leaves the rest of it.
    YmDecoder d;
    ASSERT_TRUE(d.Open(path));
    ASSERT_TRUE(d.SeekSeconds(1.5));
    EXPECT_NEAR(double(RenderToEnd(d, 960)), 24000.0, 960);
}

// MIX1: a square wave in two blocks, 10 x 100 ms at 10 kHz and 5 x 200 ms at
// 5 kHz.
MixLayout SmallMix() {
    MixLayout m;
    for (int i = 0; i < 2000; ++i) m.samples.push_back(i % 20 < 10 ? 0x40 : 0xC0);
    m.blocks = {{0, 1000, 10, 10000}, {1000, 1000, 5, 5000}};
    return m;
}

// MIX1 blocks at the slowest rate the library steps through (12 Hz: one
// 4096th of a sample per output sample) and the fastest; a block repeated
// more than 32 times plays 32 times; a block of 0 repeats plays once, between
// the seek table's times. Unsigned samples, at the end of the buffer.
MixLayout EdgeRateMix() {
    MixLayout m;
    m.signedSamples = false;
    m.samples = {0x80, 0xC0, 0x40, 0xFF, 0x00, 0xC0};
    m.blocks = {{0, 6, 1, 12}, {3, 3, 40, 65535}, {5, 1, 0, 10000}};
    return m;
}

// YM-Tracker: 100 frames at 50 Hz. Voice 0 starts a looping saw at frame 0
// and keeps it; voice 1 starts a one-shot sample every 10 frames and
// changes its pitch in between.
TrackerLayout SmallTracker(const char* tag, bool fieldByField) {
    TrackerLayout t;
    t.tag = tag;
    t.voices = 2;
    t.fieldByField = fieldByField;
    t.frequencyShift = t.tag == "YMT2" ? 1 : 0;
    TrackerSample saw, hit;
    for (int i = 0; i < 256; ++i) saw.bytes.push_back(uint8_t(i));
    saw.loop = 128;
    for (int i = 0; i < 400; ++i) hit.bytes.push_back(i % 8 < 4 ? 0x20 : 0xE0);
    hit.loop = 0;
    t.samples = {saw, hit};
    for (int f = 0; f < 100; ++f) {
        TrackerLine v0{0xFF, 0x40 | 40, 4000}, v1{0xFF, 50, uint16_t(6000 + 100 * (f % 10))};
        if (f == 0) v0.start = 0;
        if (f % 10 == 0) v1.start = 1;
        t.frames.push_back({v0, v1});
    }
    return t;
}

// Every layout the library may see plays, at the edges of what the checks
// in front of it allow.
TEST(YmDecoder, EveryCheckedLayoutPlays) {
    std::vector<Regs> tone(50, SilentFrame());
    for (Regs& r : tone) {
        r[7] = 0x3E;
        r[0] = 200;
        r[8] = 12;
    }
    std::vector<Regs> madmaxDrum = tone;
    madmaxDrum[0][10] = 0x80 | 39;  // the library's last built-in drum
    madmaxDrum[0][12] = 20;
    NewLayout ym5;
    ym5.tag = "YM5!";
    ym5.frames = tone;
    ym5.drums = {{}, {1, 2, 3}};
    ym5.rate = 48000;  // one sample per frame: the fastest the player takes
    NewLayout ym6Flat = ym5;
    ym6Flat.tag = "YM6!";
    ym6Flat.interleaved = false;
    ym6Flat.rate = 1;
    ym6Flat.frames.resize(2);
    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
        double seconds;
        const char* player;
        double frame;  // the library's time step: a seek lands within one
    } cases[] = {
        {"YM2! with a built-in drum", BuildOld("YM2!", madmaxDrum), 1.0, "YM-Chip driver", 0.02},
        {"YM3!", BuildOld("YM3!", tone), 1.0, "YM-Chip driver", 0.02},
        {"YM3b", BuildOld("YM3b", tone, {0, 0, 0, 0}), 1.0, "YM-Chip driver", 0.02},
        {"YM3! with a stray byte", BuildOld("YM3!", tone, {7}), 1.0, "YM-Chip driver", 0.02},
        {"YM5! interleaved, 48000 frames a second", BuildNew(ym5), 50.0 / 48000, "YM-Chip driver", 1.0 / 48000},
        {"YM6! frame by frame, 1 frame a second", BuildNew(ym6Flat), 2.0, "YM-Chip driver", 1.0},
        {"MIX1", BuildMix(SmallMix()), 2.0, "Digi-Mix driver", 0.001},
        {"MIX1 at the slowest and fastest replay rates", BuildMix(EdgeRateMix()), 0.5, "Digi-Mix driver", 0.5},
        {"YMT1 field by field", BuildTracker(SmallTracker("YMT1", true)), 2.0, "Universal Tracker", 0.02},
        {"YMT2 line by line", BuildTracker(SmallTracker("YMT2", false)), 2.0, "Universal Tracker", 0.02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = WriteScratch("layout.ym", c.bytes);
        YmDecoder d;
        ASSERT_TRUE(d.Open(path));
        EXPECT_NEAR(d.Metadata().durationSeconds, c.seconds, 0.001);
        EXPECT_EQ(d.Metadata().format, std::string("YM (Atari ST, ") + c.player + ")");
        double rms = 0;
        const size_t frames = RenderToEnd(d, 960, 48000u * 10, &rms);
        EXPECT_NEAR(double(frames), c.seconds * 48000, 48000 + 960);
        EXPECT_GT(rms, 0.0);
        if (c.seconds < 1) continue;
        // A seek to the middle, during play and after the end, leaves half.
        const double slack = c.frame * 48000 + 960;
        YmDecoder seeking;
        ASSERT_TRUE(seeking.Open(path));
        ASSERT_EQ(RenderToEnd(seeking, 960, 4800), 4800u);
        ASSERT_TRUE(seeking.SeekSeconds(c.seconds / 2));
        EXPECT_NEAR(double(RenderToEnd(seeking, 960)), c.seconds * 24000, slack);
        ASSERT_TRUE(d.SeekSeconds(c.seconds / 2));
        EXPECT_NEAR(double(RenderToEnd(d, 960)), c.seconds * 24000, slack);
    }
}

// Files the library would read past its buffers, divide by zero on or never
// finish a frame of: refused before it sees them.
TEST(YmDecoder, HostileFilesFailToOpen) {
    NewLayout good;
    good.frames = {SilentFrame(), SilentFrame()};
    good.drums = {{1, 2, 3}};
    const auto variant = [&](auto change) {
        NewLayout s = good;
        change(s);
        return BuildNew(s);
    };
    const std::vector<uint8_t> goodBytes = BuildNew(good);
    std::vector<uint8_t> textsCut = goodBytes;
    textsCut.resize(34 + 4 + 3 + 2);
    std::vector<uint8_t> headerCut = goodBytes;
    headerCut.resize(20);
    std::vector<uint8_t> noMagic = goodBytes;
    noMagic[6] = 'x';
    std::vector<uint8_t> hugeExtra = goodBytes;
    hugeExtra[32] = hugeExtra[33] = 0xFF;  // header bytes to skip
    std::vector<Regs> madmax(3, SilentFrame());
    madmax[1][10] = 0x80 | 40;  // one past the library's built-in drums
    const auto withTag = [](const char* tag, std::vector<uint8_t> rest) {
        rest.insert(rest.begin(), tag, tag + 4);
        return rest;
    };
    const std::vector<uint8_t> leonard = {'L', 'e', 'O', 'n', 'A', 'r', 'D', '!', 0, 0, 0, 1, 0, 0, 0, 1,
                                          0,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0};
    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"only a tag", {'Y', 'M', '6', '!'}},
        {"unknown tag", withTag("YM7!", std::vector<uint8_t>(40, 0))},
        {"YM4! (the library has dropped it)", withTag("YM4!", leonard)},
        {"MIX1 without blocks", withTag("MIX1", leonard)},
        {"YMT1 without voices", withTag("YMT1", leonard)},
        {"YMT2 without voices", withTag("YMT2", leonard)},
        {"YM3! without a whole frame", BuildOld("YM3!", {}, std::vector<uint8_t>(13, 1))},
        {"YM3b without a whole frame", BuildOld("YM3b", {}, {0, 0, 0, 0})},
        {"YM2! drum past the built-in ones", BuildOld("YM2!", madmax)},
        {"header cut short", headerCut},
        {"magic word wrong", noMagic},
        {"texts not terminated", textsCut},
        {"skipped header bytes past the end", hugeExtra},
        {"frame count past the end", variant([](NewLayout& s) { s.frameCountOverride = 3; })},
        {"frame count far past the end", variant([](NewLayout& s) { s.frameCountOverride = 0xFFFFFFFF; })},
        {"no frames", variant([](NewLayout& s) { s.frames.clear(); })},
        {"digidrum size past the end", variant([](NewLayout& s) { s.drumSizeOverride = 0x7FFFFFFF; })},
        {"frame rate 0", variant([](NewLayout& s) { s.rate = 0; })},
        {"frame rate above the output rate", variant([](NewLayout& s) { s.rate = 48001; })},
    };
    ASSERT_TRUE(YmDecoder().Open(WriteScratch("good.ym", goodBytes)));
    for (const auto& c : cases) {
        YmDecoder d;
        EXPECT_FALSE(d.Open(WriteScratch("hostile.ym", c.bytes))) << c.label;
        float buf[8];
        EXPECT_EQ(d.Render(buf, 4), 0u);
    }
    YmDecoder d;
    EXPECT_FALSE(d.Open(ScratchDir())) << "a folder";
    EXPECT_FALSE(d.Open(ScratchDir() + "/missing.ym"));
}

// Sample-mixing and tracker files whose numbers would make the library read
// past its buffers, divide by zero, never leave a block, or seek outside a
// block: refused before it sees them.
TEST(YmDecoder, HostileSampleLayoutsFailToOpen) {
    const auto mix = [](auto change) {
        MixLayout m = SmallMix();
        change(m);
        return BuildMix(m);
    };
    const auto tracker = [](auto change) {
        TrackerLayout t = SmallTracker("YMT2", false);
        change(t);
        return BuildTracker(t);
    };
    std::vector<uint8_t> mixCut = BuildMix(SmallMix());
    mixCut.resize(24 + 2 * 12 + 3);  // inside the texts
    std::vector<uint8_t> trackerCut = BuildTracker(SmallTracker("YMT1", false));
    trackerCut.resize(trackerCut.size() - 1);
    std::vector<uint8_t> sampleCut = BuildTracker(SmallTracker("YMT2", false));
    sampleCut.resize(30 + 23 + 6 + 100);  // header, texts, the first sample's fields, part of its bytes
    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"MIX1 texts cut", mixCut},
        {"MIX1 samples past the end", mix([](MixLayout& m) { m.sampleBytesOverride = 2001; })},
        {"MIX1 block past the samples", mix([](MixLayout& m) { m.blocks[1].start = 1001; })},
        {"MIX1 block longer than the samples", mix([](MixLayout& m) { m.blocks[0].length = 2001; })},
        {"MIX1 block of no samples", mix([](MixLayout& m) { m.blocks[1].length = 0; })},
        {"MIX1 replay rate 0", mix([](MixLayout& m) { m.blocks[0].rate = 0; })},
        {"MIX1 replay rate too slow to step", mix([](MixLayout& m) { m.blocks[0].rate = 11; })},
        {"MIX1 blocks of no repeats only", mix([](MixLayout& m) { m.blocks[0].repeats = m.blocks[1].repeats = 0; })},
        {"MIX1 block whose seek times wrap", mix([](MixLayout& m) {
             m.samples.resize(70000);
             m.blocks[1] = {0, 70000, 1, 1000};
         })},
        {"MIX1 song of 2^32 ms", mix([](MixLayout& m) {
             m.blocks.assign(1611, {0, 1000, 32, 12});
         })},
        {"MIX1 block numbers past 16 bits", mix([](MixLayout& m) {
             m.blocks.assign(0x10001, {0, 1000, 1, 10000});
         })},
        {"YMT lines cut", trackerCut},
        {"YMT frame count past the end", tracker([](TrackerLayout& t) { t.frameCountOverride = 101; })},
        {"YMT no frames", tracker([](TrackerLayout& t) { t.frames.clear(); })},
        {"YMT nine voices", tracker([](TrackerLayout& t) {
             t.voices = 9;
             for (auto& f : t.frames) f.resize(9);
         })},
        {"YMT player rate 0", tracker([](TrackerLayout& t) { t.rate = 0; })},
        {"YMT player rate above the output rate", tracker([](TrackerLayout& t) { t.rate = 48001; })},
        {"YMT sample cut", sampleCut},
        {"YMT note of a sample it has not", tracker([](TrackerLayout& t) { t.frames[5][1].start = 2; })},
        {"YMT note of an empty sample", tracker([](TrackerLayout& t) { t.samples[1].bytes.clear(); })},
        {"YMT loop of length 0", tracker([](TrackerLayout& t) { t.samples[0].loop = 0; })},
        {"YMT step longer than the loop", tracker([](TrackerLayout& t) {
             t.samples[0].loop = 1;
             t.frames[0][0].frequency = 25000;  // 25000 << 1 per second: 1.04 samples a step
         })},
        // Played in order the voice loops the long loop; after a seek from
        // the first frames it loops the short one.
        {"YMT loop of a sample started earlier on the voice, reached by a seek", tracker([](TrackerLayout& t) {
             t.samples[1].loop = 1;
             t.frames[0][0].start = 1;
             t.frames[0][0].volume = 40;
             t.frames[1][0].start = 0;
             t.frames[2][0].frequency = 25000;
         })},
    };
    for (const auto& c : cases) {
        YmDecoder d;
        EXPECT_FALSE(d.Open(WriteScratch("hostile.ym", c.bytes))) << c.label;
    }
    // The step through a sample is a 32-bit number: at a low output rate a
    // high frequency shifted up does not fit.
    for (const uint32_t shift : {1u, 15u}) {
        TrackerLayout t = SmallTracker("YMT2", false);
        t.frequencyShift = shift;
        for (auto& f : t.frames) f[0].volume = 40;  // no loops
        t.frames[0][1].frequency = 20000;
        const std::vector<uint8_t> bytes = BuildTracker(t);
        EXPECT_EQ(CheckYmFile(bytes.data(), bytes.size(), 8000), shift == 1) << shift;
    }
}

// A packed file: the LHA header is read as the library reads it, and the
// data must unpack to its stated size and CRC.
TEST(YmDecoder, PackedFilesAreCheckedAsTheLibraryReadsThem) {
    const char* rel = "ym/enchanted land - level 6.ym";
    VORNELLE_REQUIRE_TESTDATA(rel);
    const std::vector<uint8_t> packed = ReadBytes(TestDataPath(rel));
    ASSERT_EQ(packed[0], 33);   // header size: data at 35
    ASSERT_EQ(packed[21], 11);  // name length: CRC at 33
    const auto changed = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = packed;
        std::copy(bytes.begin(), bytes.end(), b.begin() + at);
        return b;
    };
    std::vector<uint8_t> cut = packed;
    cut.resize(30);
    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
        bool plays;
    } cases[] = {
        {"as it is", packed, true},
        {"packed size past the end (the library stops at the end)", changed(7, {0xFF, 0xFF, 0xFF, 0xFF}), true},
        {"cut inside the header", cut, false},
        {"header level 1", changed(20, {1}), false},
        {"header size too small for the name", changed(0, {30}), false},
        {"header size past the end", changed(0, {0xFF}), false},
        {"unpacked size 0", changed(11, {0, 0, 0, 0}), false},
        {"unpacked size over 16 MiB", changed(11, {1, 0, 0, 1}), false},
        {"unpacked size one too large", changed(11, {0xC7, 0x9F, 0, 0}), false},
        {"CRC wrong", changed(33, {0x00, 0x00}), false},
        {"packed data cut", std::vector<uint8_t>(packed.begin(), packed.end() - 40), false},
    };
    for (const auto& c : cases) {
        YmDecoder d;
        EXPECT_EQ(d.Open(WriteScratch("packed.ym", c.bytes)), c.plays) << c.label;
    }

    // Flipped bits anywhere in the packed data: the CRC or the checks refuse
    // nearly all. The few that open left the unpacked song as it was (a bit
    // the unpacking never uses), and play exactly like the original.
    const auto firstSeconds = [](YmDecoder& d) {
        std::vector<float> pcm(2 * 48000 * 2);
        for (size_t done = 0; done < 48000 * 2; done += 960) d.Render(pcm.data() + 2 * done, 960);
        return pcm;
    };
    YmDecoder original;
    ASSERT_TRUE(original.Open(TestDataPath(rel)));
    const std::vector<float> expected = firstSeconds(original);
    int opened = 0;
    for (size_t i = 35; i < packed.size(); i += 3) {
        std::vector<uint8_t> b = packed;
        b[i] ^= uint8_t(1u << (i % 8));
        YmDecoder d;
        if (!d.Open(WriteScratch("flipped.ym", b))) continue;
        ++opened;
        EXPECT_TRUE(firstSeconds(d) == expected) << "byte " << i;
        EXPECT_NEAR(double(RenderToEnd(d, 4096)), 2550.0 * 960 - 2 * 48000, 960 + 4096) << "byte " << i;
    }
    EXPECT_LT(opened, 10);
}

// What the decoder plays is the library's output, sample for sample (scaled
// by 1/32768, the one channel on both sides), for requests of a device
// period; and a request of any size is filled to its end.
TEST(YmDecoder, PlaysTheLibrarysSamples) {
    const char* rel = "ym/testym5 - seven gates of jambala - level 11 digidrums.ym";
    VORNELLE_REQUIRE_TESTDATA(rel);
    const size_t period = 480, frames = 48000 * 5;
    YMMUSIC* library = ymMusicCreateWithRate(48000);
    ASSERT_TRUE(ymMusicLoad(library, TestDataPath(rel).c_str()));
    ymMusicSetLoopMode(library, YMFALSE);
    ymMusicPlay(library);
    std::vector<ymsample> expected(frames);
    for (size_t done = 0; done < frames; done += period) ymMusicCompute(library, &expected[done], int(period));
    ymMusicDestroy(library);

    YmDecoder d;
    ASSERT_TRUE(d.Open(TestDataPath(rel)));
    std::vector<float> out(2 * frames);
    for (size_t done = 0; done < frames; done += period) ASSERT_EQ(period, d.Render(&out[2 * done], period));
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(expected[i] / 32768.0f, out[2 * i]) << i;
        ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
    }

    const size_t big = 48000 * 3 + 7;
    std::vector<float> whole(2 * big, std::nanf(""));
    ASSERT_EQ(big, d.Render(whole.data(), big));
    for (size_t at = 0; at < big; at += 4800) {
        double sum = 0;
        for (size_t i = at; i < std::min(big, at + 4800); ++i) {
            ASSERT_TRUE(std::isfinite(whole[2 * i]) && std::isfinite(whole[2 * i + 1])) << i;
            sum += double(whole[2 * i]) * whole[2 * i];
        }
        EXPECT_GT(sum, 0.0) << "silence from " << at;
    }
}

}  // namespace
