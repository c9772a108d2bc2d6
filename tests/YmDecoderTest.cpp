// YmDecoder over the YM player library: every real YM file of the corpus,
// the neutral answers without a file, and hostile files.
#include "YmDecoder.h"
#include "DecoderChecks.h"

#include "TestData.h"
#include "YmFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace ymtest;

// Expected values for one corpus file; frames are counted at 50 per second, so the expected
// duration is frames / 50 (2334 frames give 46.68 s).
struct YmFileCase {
    const char* rel;
    const char* title;
    const char* author;
    const char* format;
    uint32_t frames;  // 50 per second
};

// Files that hold the same song in two layouts (one of them LHA-packed) share the same title,
// author and frame count.
const YmFileCase kFiles[] = {
    {"ym/2018_nq_skrju_demosong.ym", "name", "author", "YM (Atari ST, YM6)", 2334},
    {"ym/enchant2_YM2.ym", "", "", "YM (Atari ST, YM2)", 14600},
    {"ym/enchanted land - level 6.ym", "Enchanted Lands: Leveltune 6", "Jochen Hippel",
     "YM (Atari ST, YM6)", 2550},
    {"ym/enchanted_land_level6_YM6.ym", "Enchanted Lands: Leveltune 6", "Jochen Hippel",
     "YM (Atari ST, YM6)", 2550},
    {"ym/lm_YM3.ym", "", "", "YM (Atari ST, YM3)", 10500},
    {"ym/seven gates of jambala 1 - level 11.ym", "7 gates of Jambala Level 11", "Jochen Hippel",
     "YM (Atari ST, YM5)", 12096},
    {"ym/testym2 - enchanted land - level 1.ym", "", "", "YM (Atari ST, YM2)", 14600},
    {"ym/testym3 - lm.ym", "", "", "YM (Atari ST, YM3)", 10500},
    {"ym/testym5 - seven gates of jambala - level 11 digidrums.ym", "Seven Gates of Jambala",
     "Jochen Hippel", "YM (Atari ST, YM5)", 12096},
    {"ym/testym6 - warp title.ym", "Warp Title", "Jochen Hippel", "YM (Atari ST, YM6)", 10950},
    {"ym/wdreams_YM3b.ym", "", "", "YM (Atari ST, YM3b)", 10016},
    {"ym/weird dreams - 1.ym", "", "", "YM (Atari ST, YM3b)", 10016},
};

class YmCorpus : public testing::TestWithParam<YmFileCase> {};

// Renders in blocks until Render returns 0; returns the frames it gave.
size_t RenderToEnd(YmDecoder& d, size_t block, double* rms = nullptr, bool* mono = nullptr) {
    // Interleaved stereo, so each frame takes two floats.
    std::vector<float> buf(block * 2);
    size_t total = 0;
    double sum = 0;
    bool same = true;
    for (;;) {
        const size_t n = d.Render(buf.data(), block);
        if (n == 0) break;
        // Every nonzero return must be a full block, so the song ends with a whole block followed
        // by a 0.
        EXPECT_EQ(n, block) << "the decoder never gives short blocks";
        for (size_t i = 0; i < n; ++i) {
            // Only the left sample goes into the RMS; the mono check compares it with the right
            // one.
            same &= buf[2 * i] == buf[2 * i + 1];
            sum += double(buf[2 * i]) * buf[2 * i];
            EXPECT_LE(std::fabs(buf[2 * i]), 1.0f);
        }
        total += n;
        // 48000 frames a second for an hour, which is 172,800,000 frames; a decoder that never
        // reports its end fails here instead of hanging.
        if (total > 48000u * 3600) {
            ADD_FAILURE() << "no end after an hour";
            break;
        }
    }
    // With no frames rendered the RMS is 0, which avoids dividing by zero.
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
    EXPECT_EQ(m.format, c.format);
    EXPECT_EQ(m.channels, 0);
    EXPECT_EQ(m.subsongCount, 1);
    EXPECT_EQ(m.currentSubsong, 0);
    EXPECT_DOUBLE_EQ(m.durationSeconds, c.frames / 50.0);

    // Exactly the song's frames (960 samples each), rounded up to whole
    // blocks; then 0, and 0 again.
    const size_t block = 4096;
    // 960 samples per frame at 50 frames a second, so 14600 frames give 14,016,000 samples.
    const size_t songFrames = size_t(c.frames) * 960;
    double rms = 0;
    bool mono = false;
    const size_t total = RenderToEnd(d, block, &rms, &mono);
    // The count is strictly greater because rendering ends only one sample past the last frame;
    // with 4096-frame blocks it is then rounded up to a whole block.
    EXPECT_GT(total, songFrames);
    EXPECT_LE(total, songFrames + block);
    EXPECT_TRUE(mono) << "one channel goes to both sides";
    EXPECT_GT(rms, 0.01) << "music, not silence";
    std::vector<float> buf(2 * 64);
    // Once the end is reached, repeated calls keep returning 0.
    EXPECT_EQ(d.Render(buf.data(), 64), 0u);
    EXPECT_EQ(d.Render(buf.data(), 64), 0u);

    // Seeking to the middle leaves half the song.
    ASSERT_TRUE(d.SeekSeconds(m.durationSeconds / 2));
    const size_t rest = RenderToEnd(d, 480);
    // The tolerance is one song frame of seek rounding plus one 480-frame block of rounding up.
    EXPECT_NEAR(double(rest), songFrames / 2.0, 960 + 480);
    // Past the end: nothing more.
    ASSERT_TRUE(d.SeekSeconds(m.durationSeconds + 5));
    // A seek past the end still succeeds; it only leaves nothing to render.
    EXPECT_EQ(d.Render(buf.data(), 64), 0u);
    // Back to the start: the whole song again.
    ASSERT_TRUE(d.SeekSeconds(0));
    EXPECT_GT(d.Render(buf.data(), 64), 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, YmCorpus, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<YmFileCase>& info) {
                             std::string name;
                             // The +3 skips the leading "ym/"; every character that is not
                             // alphanumeric becomes '_', so "ym/lm_YM3.ym" gives "lm_YM3_ym".
                             for (const char* p = info.param.rel + 3; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(YmDecoder, HandlesOnlyTheYmExtension) {
    const struct {
        const char* ext;
        bool handled;
    } cases[] = {{"ym", true}, {"YM", false}, {".ym", false}, {"ymx", false}, {"y", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(YmDecoder::CanHandleExtension(c.ext), c.handled) << c.ext;
}

TEST(YmDecoder, NeutralWithoutAFile) {
    YmDecoder d;
    ExpectNothingLoaded(d);
}

// A song whose frames all sound voice A: period 200 at volume 12. At the default frame rate, 100
// frames last 2.0 s.
std::vector<uint8_t> ToneSong(const std::string& name, size_t frames) {
    NewLayout s;
    s.name = name;
    s.frames.assign(frames, SilentFrame());
    for (Regs& r : s.frames) {
        // 0x3E clears only bit 0 of the mixer, which enables tone A alone.
        r[7] = 0x3E;
        r[0] = 200;
        r[8] = 12;
    }
    return BuildNew(s);
}

TEST(YmDecoder, OpenAgainReplacesTheSong) {
    const std::string first = WriteScratch("first.ym", ToneSong("First", 50));
    const std::string second = WriteScratch("second.ym", ToneSong("Second", 100));
    YmDecoder d;
    ASSERT_TRUE(d.Open(first));
    ASSERT_TRUE(d.Open(second));
    EXPECT_EQ(d.Metadata().title, "Second");
    EXPECT_DOUBLE_EQ(d.Metadata().durationSeconds, 2.0);
    // 100 frames of 960 samples each give 96000, within one 960-frame block.
    EXPECT_NEAR(double(RenderToEnd(d, 960)), 96000.0, 960);
    // A failed Open keeps what was loaded.
    ASSERT_TRUE(d.SeekSeconds(0));
    EXPECT_FALSE(d.Open(ScratchDir() + "/does-not-exist.ym"));
    EXPECT_EQ(d.Metadata().title, "Second");
}

TEST(YmDecoder, OpensUtf8Paths) {
    // A name with multi-byte UTF-8 sequences and spaces, which Open must pass through unchanged.
    const std::string path = WriteScratch("s\xC3\xA5ng \xE2\x99\xAA \xE6\x9B\xB2.ym", ToneSong("Utf8", 10));
    YmDecoder d;
    ASSERT_TRUE(d.Open(path));
    EXPECT_EQ(d.Metadata().title, "Utf8");
}

TEST(YmDecoder, SeekTakesAnyTime) {
    const std::string path = WriteScratch("seek.ym", ToneSong("Seek", 100));
    YmDecoder d;
    ASSERT_TRUE(d.Open(path));
    // Negative and not-a-number times start at the beginning; the song then
    // plays whole.
    for (double t : {-5.0, std::nan("")}) {
        // Each pass ends at the song's end, so the second seek must also rewind from the end.
        ASSERT_TRUE(d.SeekSeconds(t));
        EXPECT_NEAR(double(RenderToEnd(d, 960)), 96000.0, 960) << t;
    }
    // A time far beyond any frame count must not overflow into a valid position.
    ASSERT_TRUE(d.SeekSeconds(1e300));
    float buf[8];
    EXPECT_EQ(d.Render(buf, 4), 0u);
}

TEST(YmDecoder, HostileFilesFailToOpen) {
    NewLayout lying;
    lying.frames = {SilentFrame(), SilentFrame()};
    // The header claims 100000 frames, but only two are stored.
    lying.frameCountOverride = 100000;
    NewLayout drum;
    drum.frames = {SilentFrame()};
    drum.drums = {{1, 2, 3}};
    // The header declares 1000 bytes for a drum that holds three.
    drum.drumSizeOverride = 1000;
    std::vector<uint8_t> truncated = ToneSong("Cut", 50);
    truncated.resize(truncated.size() / 2);
    std::vector<uint8_t> packed;
    const char* packedRel = "ym/enchanted land - level 6.ym";
    // The packed file is used only when the corpus has it; otherwise its bytes stay empty.
    if (FileExists(TestDataPath(packedRel))) {
        packed = ReadBytes(TestDataPath(packedRel));
        // Flips bit 4 of the middle byte of the archive.
        packed[packed.size() / 2] ^= 0x10;
    }
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty.ym", {}},
        {"text.ym", {'h', 'e', 'l', 'l', 'o'}},
        {"frames-past-end.ym", BuildNew(lying)},
        {"drum-past-end.ym", BuildNew(drum)},
        {"truncated.ym", truncated},
        {"corrupt-lha.ym", packed},
    };
    for (const auto& c : cases) {
        // An empty corrupt-lha case means the corpus file was absent, so it would only repeat the
        // empty-file case.
        if (c.bytes.empty() && std::string(c.name) == "corrupt-lha.ym") continue;
        YmDecoder d;
        EXPECT_FALSE(d.Open(WriteScratch(c.name, c.bytes))) << c.name;
        float buf[8];
        // After a failed Open, Render yields no frames.
        EXPECT_EQ(d.Render(buf, 4), 0u);
    }
    YmDecoder d;
    // A directory path must fail, not be read as a file.
    EXPECT_FALSE(d.Open(ScratchDir()));  // a folder
}

}  // namespace
