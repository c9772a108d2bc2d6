// The YM player library: file layouts, hostile files, the YM2149 model and
// the playback calls.
#include "Ym2149.h"
#include "YmFile.h"
#include "ymplay.h"

#include "TestData.h"
#include "YmFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace ymplay;
using namespace ymtest;

namespace {

// Three frames whose registers are all different and recognisable.
std::vector<Regs> NumberedFrames(int regCount) {
    // Value f*16 + r + 1 is never 0 and differs for every frame and register (frame 2, register 13
    // holds 46), so a 0 in the parsed song means the register was not stored.
    std::vector<Regs> frames(3);
    for (int f = 0; f < 3; ++f)
        for (int r = 0; r < regCount; ++r) frames[f][r] = uint8_t(f * 16 + r + 1);
    return frames;
}

// regCount is the number of registers the layout stores per frame; clock and rate are the values
// the parse must report.
struct LayoutCase {
    const char* label;
    std::vector<uint8_t> bytes;
    YmFormat format;
    int regCount;
    uint32_t clock, rate;
};

TEST(YmFile, ReadsEveryLayout) {
    NewLayout ym5;
    ym5.tag = "YM5!";
    ym5.frames = NumberedFrames(16);
    ym5.clock = 1773400;
    ym5.rate = 60;
    // Each variant copies the one before it, so ym6Flat inherits both the YM6! tag and the
    // numbered frames.
    NewLayout ym5Flat = ym5;
    ym5Flat.interleaved = false;
    NewLayout ym6 = ym5;
    ym6.tag = "YM6!";
    NewLayout ym6Flat = ym6;
    ym6Flat.interleaved = false;
    const LayoutCase cases[] = {
        {"YM2!", BuildOld("YM2!", NumberedFrames(14)), YmFormat::Ym2, 14, 2000000, 50},
        {"YM3!", BuildOld("YM3!", NumberedFrames(14)), YmFormat::Ym3, 14, 2000000, 50},
        {"YM3b", BuildOld("YM3b", NumberedFrames(14), {1, 0, 0, 0}), YmFormat::Ym3b, 14, 2000000, 50},
        {"YM5! interleaved", BuildNew(ym5), YmFormat::Ym5, 16, 1773400, 60},
        {"YM5! frame by frame", BuildNew(ym5Flat), YmFormat::Ym5, 16, 1773400, 60},
        {"YM6! interleaved", BuildNew(ym6), YmFormat::Ym6, 16, 1773400, 60},
        {"YM6! frame by frame", BuildNew(ym6Flat), YmFormat::Ym6, 16, 1773400, 60},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.label);
        YmSong song;
        ASSERT_TRUE(ParseYmFile(c.bytes.data(), c.bytes.size(), song));
        EXPECT_EQ(song.format, c.format);
        EXPECT_FALSE(song.packed);
        EXPECT_EQ(song.frameCount, 3u);
        EXPECT_EQ(song.clockHz, c.clock);
        EXPECT_EQ(song.frameRate, c.rate);
        // Parsed frames always hold 16 registers; the 14-register layouts must leave registers 14
        // and 15 at 0.
        ASSERT_EQ(song.frames.size(), 3u * 16);
        for (int f = 0; f < 3; ++f)
            for (int r = 0; r < 16; ++r)
                EXPECT_EQ(song.frames[f * 16 + r], r < c.regCount ? f * 16 + r + 1 : 0)
                    << "frame " << f << " register " << r;
        // Only the new layouts carry texts; ym5 sets none, so these are the texts the builder
        // writes by default.
        if (c.regCount == 16) {
            EXPECT_EQ(song.name, "Song");
            EXPECT_EQ(song.author, "Author");
            EXPECT_EQ(song.comment, "Comment");
        } else {
            EXPECT_TRUE(song.name.empty() && song.author.empty() && song.comment.empty());
        }
    }
}

TEST(YmFile, LoopFrameOfYm3bInEitherByteOrder) {
    struct Case {
        std::vector<uint8_t> trailer;
        uint32_t loop;
    } cases[] = {
        {{2, 0, 0, 0}, 2},   // little-endian, as rippers usually wrote it
        {{0, 0, 0, 1}, 1},   // big-endian
        {{9, 9, 9, 9}, 0},   // fits neither: start of the song
    };
    for (const Case& c : cases) {
        const auto bytes = BuildOld("YM3b", NumberedFrames(14), c.trailer);
        YmSong song;
        ASSERT_TRUE(ParseYmFile(bytes.data(), bytes.size(), song));
        EXPECT_EQ(song.frameCount, 3u);
        EXPECT_EQ(song.loopFrame, c.loop);
    }
}

TEST(YmFile, DigidrumSampleEncodings) {
    NewLayout s;
    s.frames = {SilentFrame()};
    // Bytes at both edges of the signed and unsigned ranges.
    s.drums = {{0x00, 0x7F, 0x80, 0xFF}};
    struct Case {
        uint32_t attributes;
        std::vector<uint8_t> expected;
    } cases[] = {
        {0, {0x00, 0x7F, 0x80, 0xFF}},  // unsigned 8-bit as stored
        {2, {0x80, 0xFF, 0x00, 0x7F}},  // signed 8-bit
    };
    for (const Case& c : cases) {
        // The same layout is reused; only the attribute word changes.
        s.attributes = c.attributes;
        const auto bytes = BuildNew(s);
        YmSong song;
        ASSERT_TRUE(ParseYmFile(bytes.data(), bytes.size(), song));
        ASSERT_EQ(song.drums.size(), 1u);
        EXPECT_EQ(song.drums[0], c.expected);
    }
    // 4-bit samples are volume levels: 15 is full scale, 0 silent, and each
    // step down is 3 dB quieter.
    s.attributes = 4;
    s.drums = {{15, 14, 0}};
    const auto bytes = BuildNew(s);
    YmSong song;
    ASSERT_TRUE(ParseYmFile(bytes.data(), bytes.size(), song));
    ASSERT_EQ(song.drums[0].size(), 3u);
    EXPECT_EQ(song.drums[0][0], 255);
    // One step below 15 is 3 dB down: 255 × 10^(-3/20) ≈ 180.5, and 255/√2 ≈ 180.3, within 1.
    EXPECT_NEAR(song.drums[0][1], 255 / std::sqrt(2.0), 1.0);
    EXPECT_EQ(song.drums[0][2], 0);
}

TEST(YmFile, RejectsBrokenAndLyingFiles) {
    NewLayout good;
    good.frames = {SilentFrame(), SilentFrame()};
    good.drums = {{1, 2, 3}};
    // Every variant is the accepted file with one field changed, so each rejection comes from that
    // change alone.
    auto variant = [&](auto change) {
        NewLayout s = good;
        change(s);
        return BuildNew(s);
    };
    auto goodBytes = BuildNew(good);
    auto noTerminator = goodBytes;
    noTerminator.resize(34 + 4 + 3 + 2);  // cut inside the texts
    auto cutHeader = goodBytes;
    // 20 bytes end before the header does.
    cutHeader.resize(20);
    auto noMagic = goodBytes;
    // Byte 6 lies in the magic word that follows the four-byte tag.
    noMagic[6] = 'x';
    auto hugeExtra = goodBytes;
    hugeExtra[32] = 0xFF;  // size of skipped header data
    hugeExtra[33] = 0xFF;
    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"only a tag", {'Y', 'M', '6', '!'}},
        {"unknown tag", {'Y', 'M', '7', '!', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"YM3! without a whole frame", BuildOld("YM3!", {}, std::vector<uint8_t>(13, 1))},
        {"YM3b without its loop word", {'Y', 'M', '3', 'b', 0, 0}},
        {"header cut short", cutHeader},
        {"magic word wrong", noMagic},
        {"texts not terminated", noTerminator},
        {"skipped header data past the end", hugeExtra},
        {"frame count past the end", variant([](NewLayout& s) { s.frameCountOverride = 3; })},
        {"frame count far past the end",
         variant([](NewLayout& s) { s.frameCountOverride = 0xFFFFFFFF; })},
        {"no frames", variant([](NewLayout& s) { s.frames.clear(); })},
        {"digidrum size past the end",
         variant([](NewLayout& s) { s.drumSizeOverride = 0x7FFFFFFF; })},
        {"clock of 0 Hz", variant([](NewLayout& s) { s.clock = 0; })},
        {"clock of 4 GHz", variant([](NewLayout& s) { s.clock = 4000000000u; })},
        {"frame rate 0", variant([](NewLayout& s) { s.rate = 0; })},
        {"frame rate 60000", variant([](NewLayout& s) { s.rate = 60000; })},
    };
    YmSong song;
    // Parsing the unchanged file first shows the base is valid; it also leaves song filled before
    // the failures.
    ASSERT_TRUE(ParseYmFile(goodBytes.data(), goodBytes.size(), song));
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseYmFile(c.bytes.data(), c.bytes.size(), song)) << c.label;
    }
}

TEST(YmFile, UnpacksLhaMembersExactly) {
    const struct {
        const char* packed;
        const char* plain;
    } pairs[] = {
        {"ym/testym2 - enchanted land - level 1.ym", "ym/enchant2_YM2.ym"},
        {"ym/testym3 - lm.ym", "ym/lm_YM3.ym"},
        {"ym/weird dreams - 1.ym", "ym/wdreams_YM3b.ym"},
        {"ym/enchanted land - level 6.ym", "ym/enchanted_land_level6_YM6.ym"},
    };
    for (const auto& p : pairs) {
        VORNELLE_REQUIRE_TESTDATA(p.packed);
        VORNELLE_REQUIRE_TESTDATA(p.plain);
        const auto packed = ReadBytes(TestDataPath(p.packed));
        const auto plain = ReadBytes(TestDataPath(p.plain));
        std::vector<uint8_t> unpacked;
        ASSERT_TRUE(UnpackLha(packed.data(), packed.size(), unpacked)) << p.packed;
        // The unpacked member must equal the plain file byte for byte.
        EXPECT_TRUE(unpacked == plain) << p.packed;
    }
}

TEST(YmFile, DamagedLhaArchivesFailCleanly) {
    const char* rel = "ym/testym6 - warp title.ym";
    VORNELLE_REQUIRE_TESTDATA(rel);
    const auto packed = ReadBytes(TestDataPath(rel));
    YmSong original;
    ASSERT_TRUE(ParseYmFile(packed.data(), packed.size(), original));
    // Cuts, and a flipped bit in every fifth byte of the compressed data:
    // the CRC or the parser refuses them, unless the damage left the
    // unpacked song as it was (the archive's last byte, unused code bits).
    auto sameSong = [&](const YmSong& s) {
        // The fields compared to decide that damage left the song unchanged.
        return s.frames == original.frames && s.name == original.name &&
               s.frameCount == original.frameCount;
    };
    int accepted = 0;
    YmSong song;
    // Cut lengths 0, 7, 14 and so on across the file, including the empty input.
    for (size_t cut = 0; cut < packed.size(); cut += 7) {
        if (ParseYmFile(packed.data(), cut, song)) {
            ++accepted;
            EXPECT_TRUE(sameSong(song)) << "cut at " << cut;
        }
    }
    EXPECT_LE(accepted, 1) << "only the archive's end marker may go";
    // The LHA header's first byte counts the header bytes after its first two, so the flips start
    // in the compressed data.
    const size_t headerSize = size_t(packed[0]) + 2;
    accepted = 0;
    for (size_t i = headerSize; i < packed.size(); i += 5) {
        auto damaged = packed;
        // The bit flipped moves with the index: byte 37 gets bit 5.
        damaged[i] ^= uint8_t(1u << (i % 8));
        if (ParseYmFile(damaged.data(), damaged.size(), song)) {
            ++accepted;
            EXPECT_TRUE(sameSong(song)) << "bit flipped in byte " << i;
        }
    }
    // A few flips may fall on bits the unpacked song does not use, but no more than nine are
    // accepted.
    EXPECT_LT(accepted, 10);
}

// --- The chip ---------------------------------------------------------------

constexpr uint32_t kRate = 48000;

// Computes `samples` mono samples from the chip's current registers.
std::vector<int32_t> Render(Ym2149& chip, size_t samples) {
    std::vector<int32_t> out(samples);
    chip.Compute(out.data(), samples);
    return out;
}

// Rising crossings of the midpoint between the signal's extremes.
int RisingEdges(const std::vector<int32_t>& s) {
    // The midpoint adapts to the signal, so any volume works; one rising crossing counts per cycle
    // of a square wave.
    int32_t lo = s[0], hi = s[0];
    for (int32_t v : s) lo = std::min(lo, v), hi = std::max(hi, v);
    const int32_t mid = (lo + hi) / 2;
    int edges = 0;
    for (size_t i = 1; i < s.size(); ++i) edges += s[i - 1] <= mid && s[i] > mid;
    return edges;
}

// The 5-bit level an output value stands for.
int LevelOf(int32_t value) {
    // The nearest of the 32 levels scaled by kVoiceMax; on a tie the lower level wins, because the
    // comparison is strict.
    int best = 0;
    for (int i = 1; i < 32; ++i)
        if (std::abs(YmLevel(i) * Ym2149::kVoiceMax - value) <
            std::abs(YmLevel(best) * Ym2149::kVoiceMax - value))
            best = i;
    return best;
}

TEST(Ym2149Chip, ToneFrequencyFollowsClockAndPeriod) {
    const struct {
        uint32_t clock, period;
    } cases[] = {{2000000, 284}, {2000000, 4095}, {1773400, 100}, {1000000, 35}};
    for (const auto& c : cases) {
        Ym2149 chip(c.clock, kRate);
        chip.WriteRegister(7, 0x3E);  // tone A only
        chip.WriteRegister(8, 15);
        // The 12-bit period is split: the low 8 bits go to register 0 and the rest to register 1
        // (4095 gives 0xFF and 0x0F).
        chip.WriteRegister(0, uint8_t(c.period));
        chip.WriteRegister(1, uint8_t(c.period >> 8));
        const double expected = c.clock / (16.0 * c.period);
        // One second of output; the 1% tolerance plus one edge allows for a partial cycle at
        // either end.
        EXPECT_NEAR(RisingEdges(Render(chip, kRate)), expected, expected * 0.01 + 1)
            << "clock " << c.clock << " period " << c.period;
    }
}

TEST(Ym2149Chip, FixedVolumeIsLogarithmic) {
    // Tone and noise off leave the voice high: its output is its level.
    Ym2149 chip(2000000, kRate);
    // 0x3F disables every tone and noise.
    chip.WriteRegister(7, 0x3F);
    chip.WriteRegister(8, 15);
    const double full = Render(chip, 100).back();
    ASSERT_GT(full, 0);
    for (int v = 0; v <= 15; ++v) {
        chip.WriteRegister(8, uint8_t(v));
        const double level = Render(chip, 100).back();
        // Each step below 15 is 3 dB down: v = 13 gives 10^(-0.3) ≈ 0.501 of full, and 0 is
        // silence.
        const double expected = v == 0 ? 0.0 : std::pow(10.0, -3.0 * (15 - v) / 20.0);
        EXPECT_NEAR(level / full, expected, 0.002) << "volume " << v;
    }
    // The three voices add up.
    chip.WriteRegister(8, 15);
    chip.WriteRegister(9, 15);
    chip.WriteRegister(10, 15);
    // The tolerance of 2 allows for each voice's rounding.
    EXPECT_NEAR(Render(chip, 100).back(), 3 * full, 2);
}

TEST(Ym2149Chip, EnvelopeShapes) {
    enum After { Hold0, Hold31, Repeat, Alternate };
    const struct {
        int shape;
        bool firstUp;
        After after;
    } shapes[] = {
        {0, false, Hold0},  {1, false, Hold0},    {2, false, Hold0},   {3, false, Hold0},
        {4, true, Hold0},   {5, true, Hold0},     {6, true, Hold0},    {7, true, Hold0},
        {8, false, Repeat}, {9, false, Hold0},    {10, false, Alternate}, {11, false, Hold31},
        {12, true, Repeat}, {13, true, Hold31},   {14, true, Alternate},  {15, true, Hold0},
    };
    // Envelope period 1000 at 2 MHz: one step every 4 ms (192 samples).
    const int stepSamples = 192;
    // The probes straddle the cycle boundaries at 31/32, 63/64 and 95/96.
    const int probes[] = {0, 5, 20, 31, 32, 40, 63, 64, 90, 95, 96, 127, 130};
    for (const auto& c : shapes) {
        Ym2149 chip(2000000, kRate);
        chip.WriteRegister(7, 0x3F);
        // 0x10 makes voice A follow the envelope instead of a fixed volume.
        chip.WriteRegister(8, 0x10);
        chip.WriteRegister(11, 1000 & 0xFF);
        chip.WriteRegister(12, 1000 >> 8);
        chip.WriteRegister(13, uint8_t(c.shape));
        // 140 steps cover the last probe at step 130.
        const auto out = Render(chip, size_t(stepSamples) * 140);
        for (int step : probes) {
            // 32 steps per envelope pass: step 40 is cycle 1, position 8.
            const int cycle = step / 32, pos = step % 32;
            bool up = c.firstUp;
            int expected;
            // The first pass goes in the shape's first direction; Repeat shapes redo that
            // direction every pass.
            if (cycle == 0 || c.after == Repeat) {
                expected = up ? pos : 31 - pos;
            } else if (c.after == Alternate) {
                // Alternate shapes reverse direction each pass: shape 10 at step 40 rises, so the
                // level expected is 8.
                up = (cycle % 2 == 0) ? c.firstUp : !c.firstUp;
                expected = up ? pos : 31 - pos;
            } else {
                expected = c.after == Hold31 ? 31 : 0;
            }
            // Sampling at the middle of a step (step × 192 + 96) keeps clear of the step
            // boundaries.
            EXPECT_EQ(LevelOf(out[size_t(step) * stepSamples + stepSamples / 2]), expected)
                << "shape " << c.shape << " step " << step;
        }
    }
}

TEST(Ym2149Chip, WritingShapeRestartsEnvelope) {
    Ym2149 chip(2000000, kRate);
    chip.WriteRegister(7, 0x3F);
    chip.WriteRegister(8, 0x10);
    // 0x03E8 is 1000, the same 4 ms step as above.
    chip.WriteRegister(11, 0xE8);
    chip.WriteRegister(12, 0x03);
    chip.WriteRegister(13, 0);  // decay, then silence
    // 40 steps are more than the 32 of one decay, so the envelope now holds at 0.
    Render(chip, 192 * 40);
    EXPECT_EQ(LevelOf(Render(chip, 1).back()), 0);
    // The value written equals the one already there; the write itself must restart the envelope.
    chip.WriteRegister(13, 0);
    // 96 samples is half a step, so the level is still at the top.
    EXPECT_EQ(LevelOf(Render(chip, 96).back()), 31);
}

TEST(Ym2149Chip, NoiseStepsAtItsRate) {
    // NP = 31 at 2 MHz: 4032 LFSR steps a second; a step changes the output
    // about half the time.
    Ym2149 chip(2000000, kRate);
    chip.WriteRegister(7, 0x37);  // noise A only
    chip.WriteRegister(8, 15);
    chip.WriteRegister(6, 31);
    const auto out = Render(chip, kRate);
    // 2000000 / (16 × 31) ≈ 4032 steps a second.
    const double steps = 2000000 / (16.0 * 31);
    const int32_t mid = Ym2149::kVoiceMax / 2;
    int changes = 0;
    for (size_t i = 1; i < out.size(); ++i) changes += (out[i] > mid) != (out[i - 1] > mid);
    // Expects between 40% and 60% of the steps to change the output.
    EXPECT_GT(changes, steps * 0.4);
    EXPECT_LT(changes, steps * 0.6);
}

TEST(Ym2149Chip, DigidrumPlaysAtTimerRateThenStops) {
    // Prescaler 4 and count 26: 23631 samples a second, so 2363 samples of
    // full level last 0.1 s (4800 output samples).
    Ym2149 chip(2000000, kRate);
    chip.WriteRegister(7, 0x3F);
    chip.WriteRegister(8, 0);
    const std::vector<uint8_t> drum(2363, 255);
    // 4 × 26 = 104 MFP clocks per drum sample.
    chip.StartDrum(0, &drum, 4 * 26);
    const auto out = Render(chip, 9600);
    // A drum byte of 255 plays at the top level, 31.
    const int32_t full = int32_t(YmLevel(31) * Ym2149::kVoiceMax);
    // Samples 100 and 4700 fall inside the 4800 samples of the drum; 4900 comes after it, where
    // volume 0 gives exactly 0.
    EXPECT_NEAR(out[100], full, 2);
    EXPECT_NEAR(out[4700], full, 2);
    EXPECT_EQ(out[4900], 0);
    EXPECT_EQ(out[9000], 0);
}

TEST(Ym2149Chip, SidVoiceGatesVolumeAtHalfTimerRate) {
    const struct {
        uint32_t period;  // MFP clocks
    } cases[] = {{10 * 123}, {4 * 200}, {50 * 30}};
    for (const auto& c : cases) {
        Ym2149 chip(2000000, kRate);
        chip.WriteRegister(7, 0x3F);
        chip.WriteRegister(8, 15);
        chip.SetEffect(0, VoiceEffect::Sid, c.period);
        // The volume toggles once per timer period, so a full cycle takes two: period 800 gives
        // kMfpClock / 1600 cycles a second.
        const double expected = Ym2149::kMfpClock / double(c.period) / 2.0;
        EXPECT_NEAR(RisingEdges(Render(chip, kRate)), expected, expected * 0.01 + 1) << c.period;
        chip.StopEffect(0);
        const auto after = Render(chip, 1000);
        // Once the effect is stopped, the output no longer gates, so it stays constant.
        EXPECT_EQ(after.front(), after.back());
    }
}

TEST(Ym2149Chip, SyncBuzzerKeepsRestartingTheEnvelope) {
    // A falling saw of 4 ms steps restarted every 0.5 ms never leaves its top.
    Ym2149 chip(2000000, kRate);
    chip.WriteRegister(7, 0x3F);
    chip.WriteRegister(8, 8);  // shape 8 in the volume register
    chip.WriteRegister(11, 0xE8);
    chip.WriteRegister(12, 0x03);
    // 4 × 307 = 1228 MFP clocks between restarts.
    chip.SetEffect(0, VoiceEffect::SyncBuzzer, 4 * 307);
    const auto out = Render(chip, 9600);
    // After 0.2 s the saw is still at its top.
    EXPECT_EQ(LevelOf(out[9599]), 31);
    chip.StopEffect(0);
    // With the restarts stopped and voice A back on the envelope, the saw must fall below its top
    // within 40 steps.
    chip.WriteRegister(8, 0x10);
    const auto decayed = Render(chip, 192 * 40);
    EXPECT_LT(LevelOf(decayed.back()), 31);
}

// --- Playback calls -----------------------------------------------------------

struct MusicDeleter {
    // Lets Music free the player through ymMusicDestroy.
    void operator()(YMMUSIC* m) const { ymMusicDestroy(m); }
};
using Music = std::unique_ptr<YMMUSIC, MusicDeleter>;

Music LoadMusic(const std::string& path, int rate = 48000) {
    // Creation can return null; invalid rates do so, as the last test shows.
    Music m(ymMusicCreateWithRate(rate));
    // A failed load yields an empty Music, so callers test only the pointer.
    if (m && !ymMusicLoad(m.get(), path.c_str())) m.reset();
    return m;
}

// Samples rendered before the song reports its end, one at a time.
size_t SamplesUntilOver(YMMUSIC* m, size_t limit) {
    // The count includes the sample after which the song reports its end; `limit` stops a player
    // that never ends.
    size_t n = 0;
    ymsample s;
    while (!ymMusicIsOver(m) && n < limit) {
        ymMusicCompute(m, &s, 1);
        ++n;
    }
    return n;
}

TEST(YmMusic, LengthFollowsFrameCountAndRate) {
    const struct {
        int rate;
        uint16_t frameRate;
        size_t frames, samples;
    } cases[] = {{48000, 50, 100, 96000}, {44100, 50, 100, 88200}, {48000, 60, 30, 24000}};
    for (const auto& c : cases) {
        NewLayout s;
        s.frames.assign(c.frames, SilentFrame());
        s.rate = c.frameRate;
        Music m = LoadMusic(WriteScratch("len.ym", BuildNew(s)), c.rate);
        ASSERT_TRUE(m);
        ymMusicInfo_t info;
        ymMusicGetInfo(m.get(), &info);
        // Whole milliseconds: 100 × 1000 / 50 = 2000 and 30 × 1000 / 60 = 500.
        EXPECT_EQ(info.musicTimeInMs, c.frames * 1000 / c.frameRate);
        ymMusicPlay(m.get());
        // Rendering the last sample of the last frame is what ends the song.
        EXPECT_EQ(SamplesUntilOver(m.get(), c.samples * 2), c.samples + 1) << c.rate;
    }
}

TEST(YmMusic, InfoTexts) {
    NewLayout s;
    s.frames = {SilentFrame()};
    s.name = "Name \xE9";
    s.author = "Who";
    s.comment = "";
    Music m = LoadMusic(WriteScratch("info.ym", BuildNew(s)));
    ASSERT_TRUE(m);
    ymMusicInfo_t info;
    ymMusicGetInfo(m.get(), &info);
    // A byte above 0x7F must come back unchanged.
    EXPECT_STREQ(info.pSongName, "Name \xE9");
    EXPECT_STREQ(info.pSongAuthor, "Who");
    EXPECT_STREQ(info.pSongComment, "");
    EXPECT_STREQ(info.pSongPlayer, "YM6");
    EXPECT_STREQ(info.pSongType, "YM6");
    // One frame at 50 per second is 20 ms.
    EXPECT_EQ(info.musicTimeInMs, 20u);
}

// Frames 0-49 silent, 50-99 a loud square on voice A.
std::vector<uint8_t> HalfSilentSong() {
    NewLayout s;
    s.frames.assign(100, SilentFrame());
    for (size_t f = 50; f < 100; ++f) {
        // Tone A alone, period 100, volume 15.
        s.frames[f][7] = 0x3E;
        s.frames[f][0] = 100;
        s.frames[f][8] = 15;
    }
    return BuildNew(s);
}

// Loudest sample of the next `count`.
int32_t PeakOf(YMMUSIC* m, int count) {
    std::vector<ymsample> buf(static_cast<size_t>(count));
    ymMusicCompute(m, buf.data(), count);
    int32_t peak = 0;
    // Peak of the absolute values, so the sign of the wave does not matter.
    for (ymsample v : buf) peak = std::max<int32_t>(peak, std::abs(int32_t(v)));
    return peak;
}

TEST(YmMusic, SeekMovesToTheFrameAtThatTime) {
    Music m = LoadMusic(WriteScratch("seek.ym", HalfSilentSong()));
    ASSERT_TRUE(m);
    ASSERT_TRUE(ymMusicIsSeekable(m.get()));
    ymMusicPlay(m.get());
    // The first 0.1 s lies in the silent half, so every sample is 0.
    EXPECT_EQ(PeakOf(m.get(), 4800), 0);
    // 1500 ms is frame 75, in the loud half.
    ymMusicSeek(m.get(), 1500);
    EXPECT_GT(PeakOf(m.get(), 4800), 1000);
    ymMusicSeek(m.get(), 0);
    PeakOf(m.get(), 9600);  // the output filters settle within 200 ms
    EXPECT_LT(PeakOf(m.get(), 4800), 50);
    EXPECT_FALSE(ymMusicIsOver(m.get()));
    ymMusicSeek(m.get(), 1990);  // inside the last frame
    // 1990 ms falls in frame 99; 961 samples, one whole frame plus one, shows that the seek lands
    // at the start of that frame.
    EXPECT_EQ(SamplesUntilOver(m.get(), 96000), 961u);
    ymMusicSeek(m.get(), 500);  // back from the end
    // Seeking back clears the end state.
    EXPECT_FALSE(ymMusicIsOver(m.get()));
    // The largest time in milliseconds takes the song to its end.
    ymMusicSeek(m.get(), 0xFFFFFFFFu);
    EXPECT_TRUE(ymMusicIsOver(m.get()));
}

TEST(YmMusic, LoopModeRestartsAtTheLoopFrame) {
    Music m = LoadMusic(WriteScratch("loop.ym", HalfSilentSong()));
    ASSERT_TRUE(m);
    ymMusicSetLoopMode(m.get(), YMTRUE);
    ymMusicPlay(m.get());
    // The whole song plus 0.3 s into its second pass.
    std::vector<ymsample> song(96000 + 14400);
    ymMusicCompute(m.get(), song.data(), int(song.size()));
    EXPECT_FALSE(ymMusicIsOver(m.get()));
    // After the loud second half comes the silent start again (once the
    // output filters have settled).
    int32_t tail = 0;
    // The first 0.2 s of the second pass are skipped so the filters can settle.
    for (size_t i = 96000 + 9600; i < song.size(); ++i) tail = std::max<int32_t>(tail, std::abs(song[i]));
    EXPECT_LT(tail, 50);
}

TEST(YmMusic, SilenceWhenStoppedOverOrEmpty) {
    YMMUSIC* empty = ymMusicCreateWithRate(48000);
    ASSERT_NE(empty, nullptr);
    // The buffer is prefilled with 123 so the test can see that it was zeroed.
    std::vector<ymsample> buf(64, 123);
    // With nothing loaded, Compute returns false and writes silence.
    EXPECT_FALSE(ymMusicCompute(empty, buf.data(), 64));
    EXPECT_EQ(buf, std::vector<ymsample>(64, 0));
    EXPECT_TRUE(ymMusicIsOver(empty));
    EXPECT_FALSE(ymMusicIsSeekable(empty));
    ymMusicInfo_t info;
    ymMusicGetInfo(empty, &info);
    EXPECT_STREQ(info.pSongName, "");
    EXPECT_EQ(info.musicTimeInMs, 0u);
    // A failed load leaves nothing loaded, even after a good one.
    ASSERT_TRUE(ymMusicLoad(empty, WriteScratch("ok.ym", HalfSilentSong()).c_str()));
    // The failed load follows a good one and must still empty the player.
    EXPECT_FALSE(ymMusicLoad(empty, (ScratchDir() + "/missing.ym").c_str()));
    EXPECT_TRUE(ymMusicIsOver(empty));
    ymMusicDestroy(empty);

    Music m = LoadMusic(WriteScratch("stopped.ym", HalfSilentSong()));
    ASSERT_TRUE(m);
    // Seeking into the loud half before ymMusicPlay must still render silence.
    ymMusicSeek(m.get(), 1500);
    EXPECT_EQ(PeakOf(m.get(), 4800), 0) << "renders before ymMusicPlay";
    ymMusicPlay(m.get());
    EXPECT_GT(PeakOf(m.get(), 4800), 1000);

    // A rate of 0 and a rate of 10 MHz both refuse to create a player.
    EXPECT_EQ(ymMusicCreateWithRate(0), nullptr);
    EXPECT_EQ(ymMusicCreateWithRate(10000000), nullptr);
}

}  // namespace
