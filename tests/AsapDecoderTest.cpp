// The SAP decoder: the real tunes of the corpus (metadata, subsongs, seek,
// endless play), its own rules (size limit, format texts, default song,
// durations) and damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "AsapDecoder.h"
#include "SapFixtures.h"
#include "TestData.h"
#include "sapplay.h"

using namespace sapfix;

namespace {

// Writes a hand-made file into this executable's scratch folder.
std::string Write(const std::string& name, const Bytes& bytes) {
    // The bytes are copied into a char vector because WriteFileBytes takes chars; tests pass the
    // returned path straight to Open.
    const std::string path = ScratchDir() + "/" + name;
    WriteFileBytes(path, std::vector<char>(bytes.begin(), bytes.end()));
    return path;
}

// Renders up to `frames` stereo frames in chunks of at most 1024, stopping early when Render
// returns 0. The result is interleaved left/right, so a full result holds 2 * frames samples and a
// shorter one means the decoder stopped.
std::vector<float> RenderFrames(IDecoder& d, size_t frames) {
    std::vector<float> out;
    std::vector<float> buf(2 * 1024);
    while (out.size() < 2 * frames) {
        // Frames already rendered are out.size() / 2. For example, 4800 frames come as four chunks
        // of 1024 and then one of 704.
        const size_t want = std::min<size_t>(1024, frames - out.size() / 2);
        const size_t got = d.Render(buf.data(), want);
        if (got == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + 2 * got);
    }
    return out;
}

// Expected metadata for one corpus file: its title, subsong count, and whether its two sides
// should differ.
struct CorpusTune {
    const char* file;
    const char* title;
    int songs;
    bool stereo;
};

const CorpusTune kCorpus[] = {
    {"sap/basix.sap", "Basix", 9, false},
    {"sap/hexxagon.sap", "Hexxagon music & sfx", 6, false},
    {"sap/timett.sap", "Time to turn", 1, true},
    {"sap/aurora_s.sap", "hymn to aurora, Atari version by raster/c.p.u. 2003, stereo 4CH", 1, true},
    {"sap/delta.sap", "Delta - by Raster/C.P.U. (original C64 version by Rob Hubbard)", 1, false},
};

}  // namespace

// Extensions are matched exactly, without a leading dot and case-sensitively, so "SAP", ".sap" and
// "sapx" are all refused.
TEST(AsapDecoderExtensions, OnlySap) {
    const struct {
        const char* ext;
        bool ok;
    } cases[] = {{"sap", true}, {"SAP", false}, {".sap", false}, {"rmt", false}, {"cmc", false},
                 {"tmc", false}, {"", false}, {"sapx", false}};
    for (const auto& c : cases) EXPECT_EQ(c.ok, AsapDecoder::CanHandleExtension(c.ext)) << c.ext;
}

TEST(AsapDecoderCorpus, EveryTuneOpensPlaysSeeksAndNeverEnds) {
    for (const CorpusTune& t : kCorpus) {
        SCOPED_TRACE(t.file);
        VORNELLE_REQUIRE_TESTDATA(t.file);
        AsapDecoder d;
        ASSERT_TRUE(d.Open(TestDataPath(t.file)));
        TrackMetadata m = d.Metadata();
        EXPECT_EQ(t.title, m.title);
        EXPECT_EQ("Radek Sterba (Raster)", m.author);
        EXPECT_EQ(t.stereo ? "SAP (stereo POKEY)" : "SAP (POKEY)", m.format);
        EXPECT_EQ(0, m.channels);
        EXPECT_EQ(t.songs, m.subsongCount);
        EXPECT_EQ(0, m.currentSubsong);
        EXPECT_EQ(0.0, m.durationSeconds);  // none of them has TIME tags

        // Music from the start, with the sides equal exactly when mono.
        const std::vector<float> start = RenderFrames(d, 48000 * 5);
        // All 5 s (480000 samples) must arrive, so none of the tunes stops inside its first
        // seconds.
        ASSERT_EQ(2u * 48000 * 5, start.size());
        double energy = 0;
        bool sidesDiffer = false;
        for (size_t i = 0; i < start.size(); i += 2) {
            energy += start[i] * start[i];
            sidesDiffer |= start[i] != start[i + 1];
        }
        // The mean square of the left side per frame must exceed 1e-4, that is an RMS above 0.01.
        EXPECT_GT(energy / (48000 * 5), 1e-4);
        // One differing frame anywhere in 5 s counts as stereo, so mono tunes must give
        // bit-identical sides.
        EXPECT_EQ(t.stereo, sidesDiffer);

        // Seeking back and forward lands where straight play would be.
        const std::vector<float> straight = RenderFrames(d, 48000 * 3);  // 5 s .. 8 s
        for (double at : {7.0, 5.5}) {
            ASSERT_TRUE(d.SeekSeconds(at));
            const std::vector<float> after = RenderFrames(d, 4800);
            // The offset into `straight` in samples: at 7.0 it is (7.0 - 5.0) * 48000 * 2 =
            // 192000, at 5.5 it is 48000. The first seek goes forward and the second goes back,
            // and both must match straight play sample for sample.
            const size_t from = static_cast<size_t>((at - 5.0) * 48000) * 2;
            EXPECT_TRUE(std::equal(after.begin(), after.end(), straight.begin() + from)) << at;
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

        // Far past any song's natural length the tune still plays.
        ASSERT_TRUE(d.SeekSeconds(600.0));
        EXPECT_EQ(2u * 48000, RenderFrames(d, 48000).size());
    }
}

TEST(AsapDecoder, SizeLimitIs65000Bytes) {
    // A tune padded to exactly the wanted size with blocks that all land
    // on the same memory (later blocks overwrite earlier ones).
    const auto sized = [](size_t total) {
        Bytes file = MakeTypeB(ToneInit(0, {{0, 49}, {1, 0xAF}}));
        const auto addBlock = [&file](size_t size) {
            // Each block header is the start address 0x3000 and the end address, both
            // little-endian. A 0x4000-byte block ends at 0x6FFF, giving the header bytes 00 30 FF
            // 6F, followed by `size` filler bytes.
            const uint16_t end = static_cast<uint16_t>(0x3000 + size - 1);
            Append(file, {0x00, 0x30, static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8)});
            file.insert(file.end(), size, 0xEA);
        };
        while (total - file.size() > 0x4004 + 5) addBlock(0x4000);
        addBlock(total - file.size() - 4);
        return file;
    };
    AsapDecoder d;
    EXPECT_TRUE(d.Open(Write("exact.sap", sized(65000))));
    // A full 1024-frame render shows that the file at exactly the limit plays.
    EXPECT_EQ(1024u, d.Render(std::vector<float>(2048).data(), 1024));
    // The longer file is just as playable: only the limit refuses it.
    const Bytes over = sized(65001);
    ASSERT_EQ(65001u, over.size());
    ASAP* library = ASAP_New();
    // The library itself loads the 65001-byte file, so refusing it is the decoder's own rule.
    EXPECT_TRUE(ASAP_Load(library, "over.sap", over.data(), static_cast<int>(over.size())));
    ASAP_Delete(library);
    AsapDecoder big;
    EXPECT_FALSE(big.Open(Write("over.sap", over)));
}

TEST(AsapDecoder, FormatTextAndChannelsFollowStereoTag) {
    // Register/value pairs for the tone. The 0x10/0x11 pair carries a different value from the 0/1
    // pair, which is what lets the stereo case give unequal sides.
    const std::vector<std::pair<int, uint8_t>> regs = {{0, 49}, {1, 0xAF}, {0x10, 99}, {0x11, 0xAF}};
    for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo);
        std::vector<std::string> extra;
        if (stereo) extra.push_back("STEREO");
        AsapDecoder d;
        ASSERT_TRUE(d.Open(Write("tone.sap", MakeTypeB(ToneInit(0, regs), {}, extra))));
        EXPECT_EQ(stereo ? "SAP (stereo POKEY)" : "SAP (POKEY)", d.Metadata().format);
        const std::vector<float> pcm = RenderFrames(d, 9600);
        ASSERT_EQ(2u * 9600, pcm.size());
        size_t differing = 0;
        float peak = 0;
        for (size_t i = 0; i < pcm.size(); i += 2) {
            differing += pcm[i] != pcm[i + 1];
            peak = std::max(peak, std::abs(pcm[i]));
        }
        // In stereo, more than half of the 9600 frames must differ between the sides; in mono,
        // none may.
        if (stereo) EXPECT_GT(differing, 4800u);
        else EXPECT_EQ(0u, differing);
        EXPECT_GT(peak, 0.1f);
        // 32767/32768 is the largest value a signed 16-bit sample reaches when divided by 32768.
        EXPECT_LE(peak, 32767.0f / 32768.0f);
    }
}

TEST(AsapDecoder, DefaultSongAndDurations) {
    // TIME tags apply to songs in order: song 0 gets 30 s, song 1 gets 62.5 s (the LOOP word does
    // not change the value), song 2 gets 120 s, and song 3 has none. DEFSONG counts from zero, so
    // 2 is the third song.
    const Bytes file = MakeTypeB(ToneInit(0, {{0, 49}, {1, 0xAF}}), {},
                                 {"SONGS 4", "DEFSONG 2", "TIME 00:30.000", "TIME 01:02.5 LOOP", "TIME 2:00"});
    AsapDecoder d;
    ASSERT_TRUE(d.Open(Write("songs.sap", file)));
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
    // 121 s is one second past song 2's 120 s TIME, and a full block must still come.
    ASSERT_TRUE(d.SeekSeconds(121.0));
    EXPECT_EQ(2u * 4800, RenderFrames(d, 4800).size());
}

TEST(AsapDecoder, OddSeekTimes) {
    AsapDecoder d;
    ASSERT_TRUE(d.Open(Write("tone.sap", MakeTypeB(ToneInit(0, {{0, 49}, {1, 0xAF}})))));
    // Negative times are accepted and treated as the start.
    EXPECT_TRUE(d.SeekSeconds(-5.0));  // clamps to the start
    // NaN is refused, and the next render still delivers all 480 frames.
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
        {"empty file", Write("empty.sap", {})},
        {"a folder", ScratchDir()},
        {"not SAP", Write("text.sap", Bytes{'h', 'e', 'l', 'l', 'o'})},
        {"SAP bytes under another extension", Write("tune.rmt", good)},
        {"init never returns", Write("spin.sap", MakeSap({"TYPE B", "INIT 2000", "PLAYER 2000"},
                                                          {{0x2000, {0x4C, 0x00, 0x20}}}))},
    };
    for (const Case& c : cases) {
        AsapDecoder d;
        EXPECT_FALSE(d.Open(c.path)) << c.what;
    }
    // A failed Open after a good one leaves nothing playing.
    AsapDecoder d;
    ASSERT_TRUE(d.Open(Write("good.sap", good)));
    // A file holding only the "SAP" header line is refused. That refusal also drops the tune
    // opened just before, so Render returns 0.
    ASSERT_FALSE(d.Open(Write("bad.sap", Bytes{'S', 'A', 'P', '\r', '\n'})));
    EXPECT_EQ(0u, d.Render(std::vector<float>(64).data(), 32));
}

TEST(AsapDecoder, DamagedCorpusFilesNeverCrash) {
    // A fixed seed gives the same damaged files on every run.
    std::mt19937 rng(1234);
    for (const CorpusTune& t : kCorpus) {
        SCOPED_TRACE(t.file);
        VORNELLE_REQUIRE_TESTDATA(t.file);
        const std::vector<char> raw = ReadFileBytes(TestDataPath(t.file));
        const Bytes original(raw.begin(), raw.end());
        std::vector<Bytes> damaged;
        // The step of 1 + size / 40 gives about 40 prefixes, starting with the empty file. A
        // 4000-byte file, for example, is cut to 0, 101, 202 ... 3939 bytes.
        for (size_t len = 0; len < original.size(); len += 1 + original.size() / 40) {
            damaged.emplace_back(original.begin(), original.begin() + len);  // truncated
        }
        for (int i = 0; i < 40; ++i) {
            Bytes b = original;
            // XOR with a value from 1 to 255 always changes the byte. Eight changes per copy can
            // land on the same byte more than once.
            for (int k = 0; k < 8; ++k) b[rng() % b.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            damaged.push_back(b);  // bytes flipped anywhere, code included
        }
        for (const Bytes& b : damaged) {
            AsapDecoder d;
            // Being refused is acceptable. An opened file must render a full half second and
            // answer Metadata.
            if (!d.Open(Write("damaged.sap", b))) continue;
            EXPECT_EQ(2u * 24000, RenderFrames(d, 24000).size());
            d.Metadata();
        }
    }
}
