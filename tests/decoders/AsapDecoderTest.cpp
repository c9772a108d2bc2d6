// The Atari decoder over ASAP: the real SAP and RMT files of the corpus
// (metadata, subsongs, seek, endless play), its own rules (extensions, size
// limit, format texts, default song, durations) and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "AsapDecoder.h"
#include "DamagedCopies.h"
#include "SapFixtures.h"
#include "TestData.h"
#include <asap.h>

using namespace sapfix;

namespace {

std::vector<float> RenderFrames(IDecoder& d, size_t frames) {
    std::vector<float> out;
    std::vector<float> buf(2 * 1024);
    while (out.size() < 2 * frames) {
        const size_t want = std::min<size_t>(1024, frames - out.size() / 2);
        const size_t got = d.Render(buf.data(), want);
        if (got == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + 2 * got);
    }
    return out;
}

// Where `part` (left channel) fits best in `whole`, searched within `range`
// frames of `at`, and how well (normalised correlation).
struct Fit {
    long offset = 0;
    double correlation = -1;
};
Fit BestFit(const std::vector<float>& whole, size_t at, const std::vector<float>& part, long range) {
    Fit best;
    const long frames = static_cast<long>(part.size() / 2);
    for (long lag = -range; lag <= range; ++lag) {
        const long start = static_cast<long>(at) + lag;
        if (start < 0 || static_cast<size_t>(start + frames) * 2 > whole.size()) continue;
        double xy = 0, xx = 0, yy = 0;
        for (long i = 0; i < frames; ++i) {
            const double x = part[2 * i], y = whole[2 * (start + i)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double c = xy / std::sqrt(xx * yy + 1e-20);
        if (c > best.correlation) best = {lag, c};
    }
    return best;
}

struct CorpusTune {
    const char* file;
    const char* title;
    const char* author;
    int songs;
    bool stereo;
    double seconds;  // the library's duration of the default song; 0: none
    double rms;      // of the first 10 s, both sides
};

// None of the SAP files has TIME tags; the library works out how long each
// RMT module's song lasts. The levels are the library's (a build of it that
// plays differently shows here).
const CorpusTune kCorpus[] = {
    {"sap/basix.sap", "Basix", "Radek Sterba (Raster)", 9, false, 0, 0.0953},
    {"sap/hexxagon.sap", "Hexxagon music & sfx", "Radek Sterba (Raster)", 6, false, 0, 0.1144},
    {"sap/timett.sap", "Time to turn", "Radek Sterba (Raster)", 1, true, 0, 0.1440},
    {"sap/aurora_s.sap", "hymn to aurora, Atari version by raster/c.p.u. 2003, stereo 4CH", "Radek Sterba (Raster)", 1,
     true, 0, 0.1240},
    {"sap/delta.sap", "Delta - by Raster/C.P.U. (original C64 version by Rob Hubbard)", "Radek Sterba (Raster)", 1,
     false, 0, 0.2250},
    {"rmt/7_gates_of_jambala.rmt", "7 gates of jambala", "", 1, false, 246.085, 0.2106},
    {"rmt/deflektor.rmt", "Deflektor", "", 1, false, 169.772, 0.1365},
    {"rmt/funny.rmt", "\"I presume it's funny.\" - LiSU", "", 1, true, 126.010, 0.0881},
    {"rmt/nopromis.rmt", "No promises, raster/c.p.u. 2003, for Grayscale music compo", "", 1, true, 130.262, 0.1625},
    {"rmt/tempest2000_blue_level.rmt", "tune4      -SMILE!-", "", 1, true, 160.446, 0.2357},
};

}  // namespace

TEST(AsapDecoderCorpus, EveryTuneOpensPlaysSeeksAndNeverEnds) {
    for (const CorpusTune& t : kCorpus) {
        SCOPED_TRACE(t.file);
        if (!FileExists(TestDataPath(t.file))) {
            std::printf("skipped, test data not found: %s\n", TestDataPath(t.file).c_str());
            continue;
        }
        AsapDecoder d;
        ASSERT_TRUE(d.Open(TestDataPath(t.file)));
        TrackMetadata m = d.Metadata();
        EXPECT_EQ(t.title, m.title);
        EXPECT_EQ(t.author, m.author);
        EXPECT_EQ(t.stereo ? "SAP (stereo POKEY)" : "SAP (POKEY)", m.format);
        EXPECT_EQ(0, m.channels);
        EXPECT_EQ(t.songs, m.subsongCount);
        EXPECT_EQ(0, m.currentSubsong);
        EXPECT_DOUBLE_EQ(t.seconds, m.durationSeconds);

        // Music from the start, with the sides equal exactly when mono.
        const std::vector<float> start = RenderFrames(d, 48000 * 10);
        ASSERT_EQ(2u * 48000 * 10, start.size());
        double energy = 0;
        bool sidesDiffer = false;
        for (size_t i = 0; i < start.size(); i += 2) {
            energy += start[i] * start[i] + start[i + 1] * start[i + 1];
            sidesDiffer |= start[i] != start[i + 1];
        }
        EXPECT_NEAR(t.rms, std::sqrt(energy / start.size()), t.rms * 0.02);
        EXPECT_EQ(t.stereo, sidesDiffer);

        // A seek lands on the very frame where straight play was at that
        // time. The waveform is not the same bit for bit: the chip's noise
        // generators run on from where the seek left them.
        for (double at : {7.0, 5.5, 2.0}) {
            ASSERT_TRUE(d.SeekSeconds(at));
            const std::vector<float> after = RenderFrames(d, 9600);
            const Fit fit = BestFit(start, static_cast<size_t>(at * 48000), after, 2400);
            EXPECT_EQ(0, fit.offset) << at;
            EXPECT_GT(fit.correlation, 0.9) << at;
        }

        // Every subsong starts; an index out of range changes nothing.
        for (int s = t.songs - 1; s >= 0; --s) {
            ASSERT_TRUE(d.SelectSubsong(s));
            EXPECT_EQ(s, d.Metadata().currentSubsong);
            EXPECT_EQ(4800u * 2, RenderFrames(d, 4800).size());
        }
        EXPECT_FALSE(d.SelectSubsong(t.songs));
        EXPECT_FALSE(d.SelectSubsong(-1));
        EXPECT_EQ(0, d.Metadata().currentSubsong);

        // Past the song's end, stated or not, the tune still plays.
        ASSERT_TRUE(d.SeekSeconds(std::max(t.seconds, 300.0) + 10.0));
        EXPECT_EQ(2u * 48000, RenderFrames(d, 48000).size());
    }
}

TEST(AsapDecoder, SizeLimitIs65000Bytes) {
    // A tune padded to exactly the wanted size with blocks that all land
    // on the same memory (later blocks overwrite earlier ones).
    const auto sized = [](size_t total) {
        Bytes file = MakeTypeB(ToneInit(0, {{0, 49}, {1, 0xAF}}));
        const auto addBlock = [&file](size_t size) {
            const uint16_t end = static_cast<uint16_t>(0x3000 + size - 1);
            Append(file, {0x00, 0x30, static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8)});
            file.insert(file.end(), size, 0xEA);
        };
        while (total - file.size() > 0x4004 + 5) addBlock(0x4000);
        addBlock(total - file.size() - 4);
        return file;
    };
    AsapDecoder d;
    EXPECT_TRUE(d.Open(WriteScratch("exact.sap", sized(65000))));
    EXPECT_EQ(1024u, d.Render(std::vector<float>(2048).data(), 1024));
    // The longer file is just as playable: only the limit refuses it.
    const Bytes over = sized(65001);
    ASSERT_EQ(65001u, over.size());
    ASAP* library = ASAP_New();
    EXPECT_TRUE(ASAP_Load(library, "over.sap", over.data(), static_cast<int>(over.size())));
    ASAP_Delete(library);
    AsapDecoder big;
    EXPECT_FALSE(big.Open(WriteScratch("over.sap", over)));
}

TEST(AsapDecoder, FormatTextAndChannelsFollowStereoTag) {
    const std::vector<std::pair<int, uint8_t>> regs = {{0, 49}, {1, 0xAF}, {0x10, 99}, {0x11, 0xAF}};
    for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo);
        std::vector<std::string> extra;
        if (stereo) extra.push_back("STEREO");
        AsapDecoder d;
        ASSERT_TRUE(d.Open(WriteScratch("tone.sap", MakeTypeB(ToneInit(0, regs), {}, extra))));
        EXPECT_EQ(stereo ? "SAP (stereo POKEY)" : "SAP (POKEY)", d.Metadata().format);
        const std::vector<float> pcm = RenderFrames(d, 9600);
        ASSERT_EQ(2u * 9600, pcm.size());
        size_t differing = 0;
        float peak = 0;
        for (size_t i = 0; i < pcm.size(); i += 2) {
            differing += pcm[i] != pcm[i + 1];
            peak = std::max(peak, std::abs(pcm[i]));
        }
        if (stereo)
            EXPECT_GT(differing, 4800u);
        else
            EXPECT_EQ(0u, differing);
        EXPECT_GT(peak, 0.1f);
        EXPECT_LE(peak, 32767.0f / 32768.0f);
    }
}

TEST(AsapDecoder, DefaultSongAndDurations) {
    const Bytes file = MakeTypeB(ToneInit(0, {{0, 49}, {1, 0xAF}}), {},
                                 {"SONGS 4", "DEFSONG 2", "TIME 00:30.000", "TIME 01:02.5 LOOP", "TIME 2:00"});
    AsapDecoder d;
    ASSERT_TRUE(d.Open(WriteScratch("songs.sap", file)));
    TrackMetadata m = d.Metadata();
    EXPECT_EQ(4, m.subsongCount);
    EXPECT_EQ(2, m.currentSubsong);
    EXPECT_DOUBLE_EQ(120.0, m.durationSeconds);
    ASSERT_TRUE(d.SelectSubsong(1));
    EXPECT_DOUBLE_EQ(62.5, d.Metadata().durationSeconds);
    ASSERT_TRUE(d.SelectSubsong(3));  // no TIME for the fourth song
    EXPECT_EQ(0.0, d.Metadata().durationSeconds);
    // The duration does not end the song: it plays on past two minutes.
    ASSERT_TRUE(d.SelectSubsong(2));
    ASSERT_TRUE(d.SeekSeconds(121.0));
    EXPECT_EQ(2u * 4800, RenderFrames(d, 4800).size());
}

TEST(AsapDecoder, OddSeekTimes) {
    AsapDecoder d;
    ASSERT_TRUE(d.Open(WriteScratch("tone.sap", MakeTypeB(ToneInit(0, {{0, 49}, {1, 0xAF}})))));
    EXPECT_TRUE(d.SeekSeconds(-5.0));  // clamps to the start
    EXPECT_FALSE(d.SeekSeconds(std::nan("")));
    EXPECT_EQ(480u, d.Render(std::vector<float>(960).data(), 480));
}

TEST(AsapDecoder, FailsCleanly) {
    const Bytes good = MakeTypeB(ToneInit(0, {{0, 49}, {1, 0xAF}}));
    struct Case {
        const char* what;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"missing file", ScratchDir() + "/missing.sap"},
        {"empty file", WriteScratch("empty.sap", {})},
        {"a folder", ScratchDir()},
        {"not SAP", WriteScratch("text.sap", Bytes{'h', 'e', 'l', 'l', 'o'})},
        {"SAP bytes under another extension", WriteScratch("tune.rmt", good)},
        {"init never returns",
         WriteScratch("spin.sap", MakeSap({"TYPE B", "INIT 2000", "PLAYER 2000"}, {{0x2000, {0x4C, 0x00, 0x20}}}))},
    };
    for (const Case& c : cases) {
        AsapDecoder d;
        EXPECT_FALSE(d.Open(c.path)) << c.what;
    }
}

TEST(AsapDecoder, DamagedCorpusFilesNeverCrash) {
    std::mt19937 rng(1234);
    for (const CorpusTune& t : kCorpus) {
        SCOPED_TRACE(t.file);
        VORNELLE_REQUIRE_TESTDATA(t.file);
        const std::vector<char> raw = ReadFileBytes(TestDataPath(t.file));
        const Bytes original(raw.begin(), raw.end());
        std::vector<size_t> cuts;
        for (size_t len = 0; len < original.size(); len += 1 + original.size() / 40) cuts.push_back(len);
        std::vector<Bytes> damaged = Truncations(original, cuts);
        for (int i = 0; i < 40; ++i) {
            Bytes b = original;
            for (int k = 0; k < 8; ++k) b[rng() % b.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            damaged.push_back(b);  // bytes flipped anywhere, code included
        }
        const std::string name = "damaged" + std::string(std::strrchr(t.file, '.'));
        for (const Bytes& b : damaged) {
            AsapDecoder d;
            if (!d.Open(WriteScratch(name, b))) continue;
            EXPECT_EQ(2u * 24000, RenderFrames(d, 24000).size());
            d.Metadata();
        }
    }
}

// One player serves every Open: nothing of the previous tune stays behind.
TEST(AsapDecoder, OpenAgainReplacesTheTune) {
    const char* stereoRmt = "rmt/funny.rmt";
    VORNELLE_REQUIRE_TESTDATA(stereoRmt);
    const Bytes monoSap = MakeTypeB(ToneInit(0, {{0, 49}, {1, 0xAF}}), {}, {"SONGS 3", "DEFSONG 1"});
    AsapDecoder d;
    ASSERT_TRUE(d.Open(TestDataPath(stereoRmt)));
    EXPECT_EQ("SAP (stereo POKEY)", d.Metadata().format);
    ASSERT_TRUE(d.Open(WriteScratch("mono.sap", monoSap)));
    TrackMetadata m = d.Metadata();
    EXPECT_EQ("SAP (POKEY)", m.format);
    EXPECT_EQ("Tone", m.title);
    EXPECT_EQ(3, m.subsongCount);
    EXPECT_EQ(1, m.currentSubsong);
    const std::vector<float> pcm = RenderFrames(d, 4800);
    ASSERT_EQ(2u * 4800, pcm.size());
    for (size_t i = 0; i < pcm.size(); i += 2) ASSERT_EQ(pcm[i], pcm[i + 1]);
    ASSERT_TRUE(d.Open(TestDataPath(stereoRmt)));
    m = d.Metadata();
    EXPECT_EQ("SAP (stereo POKEY)", m.format);
    EXPECT_EQ(1, m.subsongCount);
    EXPECT_EQ(0, m.currentSubsong);
}

// The test data has no module of the other native formats: a minimal one of
// each (one short song) must load under each of its extensions and play.
TEST(AsapDecoder, EveryNativeModuleFormatPlays) {
    constexpr uint16_t kMusic = 0x3000;
    const auto put = [](Bytes m, const std::vector<std::pair<size_t, Bytes>>& writes) {
        for (const auto& w : writes) PutAt(m, w.first, w.second);
        return m;
    };
    const auto lo = [](int v) { return static_cast<uint8_t>(v); };
    const auto hi = [](int v) { return static_cast<uint8_t>(v >> 8); };
    const int track = kMusic + 458, pattern = kMusic + 494, tmcSong = kMusic + 464, tm2Song = kMusic + 930;
    // Four tracks of two positions, pattern 0 of one note.
    const Bytes mpt =
        put(MakeModule(kMusic, Bytes(600, 0)), {{454, {lo(track), lo(track + 4), lo(track + 8), lo(track + 12)}},
                                                {458, {hi(track), hi(track + 4), hi(track + 8), hi(track + 12)}},
                                                {70, {lo(pattern), hi(pattern)}},
                                                {462, {1, 6}}});
    const Bytes tmc = put(MakeModule(kMusic, Bytes(600, 0)), {{102, {hi(tmcSong)}}, {38, {lo(tmcSong)}}, {37, {1}}});
    const Bytes tm2 =
        put(MakeModule(kMusic, Bytes(1000, 0)), {{262, {lo(tm2Song)}}, {518, {hi(tm2Song)}}, {37, {1}}, {935, {64}}});
    Bytes fc = {38, 35, 6};  // three tracks: pattern 0 (one note), then the end
    fc.resize(899, 0);
    for (size_t n = 0; n < 3; ++n) fc[3 + 256 * n + 1] = 254;
    Append(fc, {0, 0xFF});
    fc.insert(fc.end(), 95, 0xFF);  // 63 empty patterns, 32 empty instruments
    const struct {
        const char* ext;
        Bytes module;
        bool stereo;
    } cases[] = {
        {"cmc", MakeCmc({{0, 0, 0}}), false},
        {"cm3", MakeCmc({{0, 0, 0}}), false},
        {"cmr", MakeCmc({{0, 0, 0}}), false},
        {"dmc", MakeCmc({{0, 0, 0}}), false},
        {"cms", MakeCmc({{0, 0, 0}}, true), true},
        {"dlt", MakeModule(8192, Bytes(11264, 0)), false},
        {"mpt", mpt, false},
        {"mpd", mpt, false},
        {"tmc", tmc, true},
        {"tm8", tmc, true},
        {"tm2", tm2, false},
        {"fc", fc, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        AsapDecoder d;
        ASSERT_TRUE(d.Open(WriteScratch(std::string("module.") + c.ext, c.module)));
        EXPECT_EQ(c.stereo ? "SAP (stereo POKEY)" : "SAP (POKEY)", d.Metadata().format);
        EXPECT_EQ(2u * 4800, RenderFrames(d, 4800).size());
    }
}

// The library works out song lengths while it loads a module, by walking the
// module's tables; two walks follow jumps that a module can make go round.
// Such modules are refused rather than loaded for ever.
TEST(AsapDecoder, ModulesWhoseLengthWalkNeverEndsAreRefused) {
    // CMC: a repeat command (0xDF: the next p2 + 1 positions, p3 times) whose
    // repeated part jumps back to it (0x9F: go to position p2), restarting
    // the repeat each time. Without the jump back it is an ordinary song.
    const Bytes looping = MakeCmc({{0xDF, 0, 255}, {0x9F, 0, 0}});
    const Bytes repeating = MakeCmc({{0xDF, 0, 255}, {0, 0, 0}});
    AsapDecoder d;
    EXPECT_FALSE(d.Open(WriteScratch("loop.cmc", looping)));
    EXPECT_FALSE(d.Open(WriteScratch("loop.cms", MakeCmc({{0xDF, 0, 255}, {0x9F, 0, 0}}, true))));
    EXPECT_TRUE(d.Open(WriteScratch("repeat.cmc", repeating)));

    // RMT: the first pattern a real module plays made to start with "go to
    // row 0 of this pattern" (191, 0), which the walk reads without end.
    const char* rel = "rmt/deflektor.rmt";
    VORNELLE_REQUIRE_TESTDATA(rel);
    const std::vector<char> raw = ReadFileBytes(TestDataPath(rel));
    Bytes rmt(raw.begin(), raw.end());
    const auto word = [&rmt](size_t at) { return rmt[at] | (rmt[at + 1] << 8); };
    const int addrToOffset = word(2) - 6;
    size_t entry = word(20) - addrToOffset;
    while (rmt[entry] == 255) ++entry;  // a channel without a pattern
    const int firstPattern = rmt[entry];
    const int patternOffset =
        rmt[word(16) - addrToOffset + firstPattern] + (rmt[word(18) - addrToOffset + firstPattern] << 8) - addrToOffset;
    ASSERT_TRUE(d.Open(WriteScratch("original.rmt", rmt)));
    PutAt(rmt, static_cast<size_t>(patternOffset), {191, 0});
    EXPECT_FALSE(d.Open(WriteScratch("loop.rmt", rmt)));
}

// The library's mixer starts a song from the output level its player was
// left at (in a fresh player, whatever its memory held), and takes that level
// back out at the song's first sound: a thump. A silent tune that touches the
// first channel of both chips brings the level to zero: a clean start.
ASAP* CleanPlayer() {
    ASAP* player = ASAP_New();
    ASAP_SetSampleRate(player, 48000);
    Bytes touch = Poke(0xD201, 0x10);
    Append(touch, Poke(0xD211, 0x10));
    const Bytes silence = MakeTypeB({}, touch, {"STEREO"});
    EXPECT_TRUE(ASAP_Load(player, "silence.sap", silence.data(), static_cast<int>(silence.size())));
    EXPECT_TRUE(ASAP_PlaySong(player, 0, -1));
    uint8_t frame[4];
    ASAP_Generate(player, frame, sizeof frame, ASAPSampleFormat_S16_L_E);
    return player;
}

// What the decoder plays is the library's output from a clean start, sample
// for sample, however the requests are cut: the scale (1/32768), the sides
// of a stereo tune and the one channel of a mono tune doubled.
TEST(AsapDecoder, PlaysTheLibrarysSamples) {
    for (const char* rel : {"sap/delta.sap", "rmt/funny.rmt"}) {
        SCOPED_TRACE(rel);
        VORNELLE_REQUIRE_TESTDATA(rel);
        const std::vector<char> raw = ReadFileBytes(TestDataPath(rel));
        ASAP* library = CleanPlayer();
        ASSERT_TRUE(ASAP_Load(library, TestDataPath(rel).c_str(), reinterpret_cast<const uint8_t*>(raw.data()),
                              static_cast<int>(raw.size())));
        const ASAPInfo* info = ASAP_GetInfo(library);
        const int channels = ASAPInfo_GetChannels(info);
        ASSERT_TRUE(ASAP_PlaySong(library, ASAPInfo_GetDefaultSong(info), -1));
        const size_t frames = 48000 * 2;
        std::vector<int16_t> expected(frames * channels);
        for (size_t done = 0; done < expected.size(); done += 1000 * channels) {
            const size_t n = std::min<size_t>(1000 * channels, expected.size() - done);
            ASSERT_EQ(static_cast<int>(2 * n), ASAP_Generate(library, reinterpret_cast<uint8_t*>(&expected[done]),
                                                             static_cast<int>(2 * n), ASAPSampleFormat_S16_L_E));
        }
        ASAP_Delete(library);

        AsapDecoder d;
        ASSERT_TRUE(d.Open(TestDataPath(rel)));
        std::vector<float> out(2 * frames);
        for (size_t done = 0; done < frames;) {
            const size_t n = d.Render(&out[2 * done], std::min<size_t>(10007, frames - done));
            ASSERT_GT(n, 0u);
            done += n;
        }
        for (size_t i = 0; i < frames; ++i) {
            ASSERT_EQ(expected[channels * i] / 32768.0f, out[2 * i]) << i;
            ASSERT_EQ(expected[channels * i + channels - 1] / 32768.0f, out[2 * i + 1]) << i;
        }
    }
}

// Every (re)start begins clean, after any amount of play: a new subsong, a
// seek back to the start, the same file opened again.
TEST(AsapDecoder, EveryStartIsClean) {
    for (const char* rel : {"rmt/funny.rmt", "sap/basix.sap"}) {
        SCOPED_TRACE(rel);
        VORNELLE_REQUIRE_TESTDATA(rel);
        AsapDecoder fresh;
        ASSERT_TRUE(fresh.Open(TestDataPath(rel)));
        const std::vector<float> start = RenderFrames(fresh, 4800);
        const std::vector<std::pair<const char*, bool (*)(AsapDecoder&, const std::string&)>> restarts = {
            {"subsong", [](AsapDecoder& d, const std::string&) { return d.SelectSubsong(0); }},
            {"seek to 0", [](AsapDecoder& d, const std::string&) { return d.SeekSeconds(0); }},
            {"open again", [](AsapDecoder& d, const std::string& path) { return d.Open(path); }},
        };
        for (const auto& restart : restarts) {
            AsapDecoder d;
            ASSERT_TRUE(d.Open(TestDataPath(rel)));
            RenderFrames(d, 48000 * 3);
            ASSERT_TRUE(restart.second(d, TestDataPath(rel))) << restart.first;
            EXPECT_TRUE(RenderFrames(d, 4800) == start) << restart.first;
        }
    }
}
