// SidDecoder over the real emulation: tunes from the test data and small
// tunes assembled here to show one behaviour each.
#include "SidDecoder.h"
#include "SidFixtures.h"
#include "SonglengthsDatabase.h"
#include "TestData.h"

#include <gtest/gtest.h>
#include <sidplayfp/SidTune.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sidtest;

// Publishes a database for one test and withdraws it afterwards.
class PublishedDb {
public:
    // Stores a raw pointer in the global g_SonglengthsDb while keeping ownership here; the
    // destructor clears the global before the member is destroyed, so it never points at freed
    // memory, but it clears rather than restores, so when an inner PublishedDb ends no database is
    // published at all.
    explicit PublishedDb(std::unique_ptr<SonglengthsDatabase> db) : owned(std::move(db)) {
        g_SonglengthsDb.store(owned.get());
    }
    ~PublishedDb() { g_SonglengthsDb.store(nullptr); }

private:
    std::unique_ptr<SonglengthsDatabase> owned;
};

// Returns the database whatever Load made of the file; its outcome is not checked here.
std::unique_ptr<SonglengthsDatabase> LoadDb(const std::string& path) {
    auto db = std::make_unique<SonglengthsDatabase>();
    db->Load(path);
    return db;
}

std::string NewMd5Of(const std::string& path) {
    SidTune tune(path.c_str());
    // Zero-filled and one longer than MD5_LENGTH so the hex text is terminated; a null return
    // becomes an empty string, which the 32-character checks below would catch.
    char md5[SidTune::MD5_LENGTH + 1] = {};
    const char* r = tune.createMD5New(md5);
    return r ? r : "";
}

// Same as NewMd5Of but with createMD5, the older fingerprint style, which the database cases below
// use as a fallback key.
std::string OldMd5Of(const std::string& path) {
    SidTune tune(path.c_str());
    char md5[SidTune::MD5_LENGTH + 1] = {};
    const char* r = tune.createMD5(md5);
    return r ? r : "";
}

// Loudness of the next `frames` frames, without the DC offset the chip
// leaves in its output when it is silent.
double Rms(SidDecoder& dec, size_t frames) {
    std::vector<float> buf(2 * frames);
    const size_t got = dec.Render(buf.data(), frames);
    EXPECT_EQ(got, frames);
    // Returns at once when nothing was rendered, keeping the divisions below away from zero.
    if (got == 0) return 0.0;
    // The mean of both channels together is subtracted, so a steady offset counts as silence: a
    // buffer holding 0.2 everywhere has mean 0.2 and gives 0.
    double mean = 0;
    for (size_t i = 0; i < 2 * got; ++i) mean += buf[i];
    mean /= 2.0 * got;
    double sum = 0;
    for (size_t i = 0; i < 2 * got; ++i) sum += (buf[i] - mean) * (buf[i] - mean);
    return std::sqrt(sum / (2.0 * got));
}

std::string SidPath(const std::string& name) { return TestDataPath("sid/" + name); }

}  // namespace

TEST(SidDecoder, ChipModelBeforeALoad) {
    SidDecoder dec;
    EXPECT_TRUE(dec.SupportsSidModel());

    const struct {
        int set;
        int stored;
    } models[] = {{1, 1}, {7, 0}, {1, 1}, {-1, 0}, {0, 0}};
    // Only 1 is stored as given: 7, -1 and 0 all read back as 0, and the second 1 followed by -1
    // shows an earlier 1 is replaced, not kept.
    for (const auto& m2 : models) {
        dec.SetSidModel(m2.set);
        EXPECT_EQ(dec.GetSidModel(), m2.stored) << m2.set;
    }
}

TEST(SidDecoder, RealTunesWithDatabase) {
    VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths.md5");
    VORNELLE_REQUIRE_TESTDATA("sid/Commando.sid");
    PublishedDb published(LoadDb(TestDataPath("hvsc/Songlengths.md5")));

    // The expected format text is the library's format name with the clock appended in
    // parentheses.
    const char* psid = "PlaySID one-file format (PSID)";
    const char* rsid = "Real C64 one-file format (RSID)";
    const struct {
        const char* file;
        const char* title;
        const char* author;
        std::string format;
        int songs;
        int startIndex;
        double duration;
    } cases[] = {
        {"Commando.sid", "Commando", "Rob Hubbard", std::string(psid) + " (PAL)", 11, 0, 236},
        {"Wizball.sid", "Wizball", "Martin Galway", std::string(psid) + " (PAL)", 9, 3, 215},
        {"Gyruss.sid", "Gyruss", "<?>", std::string(psid) + " (NTSC)", 8, 0, 49},
        {"Sweet_Dream.sid", "Sweet Dream", "Paul H. (Golem)", std::string(rsid) + " (PAL)", 1, 0, 105},
        {"Q_Bert_version_2.sid", "Q*Bert (version 2)", "Anthony Garcia & Phill Brown <?>",
         std::string(rsid) + " (NTSC)", 1, 0, 9},
        {"Simple_2SID.sid", "Simple", "Lasse \xC3\x96\xC3\xB6rni (Cadaver)", std::string(psid) + " (PAL)", 1, 0, 83},
        {"3SID_Tracker_Demo_1_3SID.sid", "3SID Tracker Demo 1", "Mih\xC3\xA1ly Horv\xC3\xA1th (Hermit)",
         std::string(psid) + " (PAL)", 1, 0, 18},
        {"35_Years.sid", "35 Years", "Polynomy", std::string(psid) + " (PAL)", 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SidDecoder dec;
        ASSERT_TRUE(dec.Open(SidPath(c.file)));
        const TrackMetadata m = dec.Metadata();
        EXPECT_EQ(m.title, c.title);
        EXPECT_EQ(m.author, c.author);
        EXPECT_EQ(m.format, c.format);
        EXPECT_EQ(m.subsongCount, c.songs);
        // Subsongs are counted from zero here, so a header start song of 4 shows as 3.
        EXPECT_EQ(m.currentSubsong, c.startIndex);
        // Durations are whole seconds from the published database, so exact equality holds; the
        // last case expects 0.
        EXPECT_EQ(m.durationSeconds, c.duration);
        EXPECT_EQ(m.channels, 0);
        // Tunes are audible within their first three seconds.
        double loudest = 0;
        // Thirty blocks of 4800 frames make three seconds at 48000 frames per second; only the
        // loudest block counts, so a quiet opening is allowed.
        for (int i = 0; i < 30; ++i) loudest = std::max(loudest, Rms(dec, 4800));
        EXPECT_GT(loudest, 0.003);
    }
}

TEST(SidDecoder, HeaderTextsArriveAsUtf8) {
    // HVSC writes Latin-1 (the real tunes above), other tools Windows-1252; a
    // header already in UTF-8 keeps its bytes.
    const struct {
        const char* header;
        const char* author;
    } cases[] = {
        {"J\xF6rg H\xFC"
         "bner",
         "J\xC3\xB6rg H\xC3\xBC"
         "bner"},
        {"J\xC3\xB6rg H\xC3\xBC"
         "bner",
         "J\xC3\xB6rg H\xC3\xBC"
         "bner"},
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA"},  // not Latin-1 at all
        {"Plain ASCII", "Plain ASCII"},
        {"\x91Step On\x92 \x96 \x80", "\xE2\x80\x98Step On\xE2\x80\x99 \xE2\x80\x93 \xE2\x82\xAC"},
    };
    // Each author text goes into a freshly built PSID header and must come back as the second
    // column: Latin-1 bytes are converted, valid UTF-8 is kept, and the Windows-1252 bytes 0x91,
    // 0x92, 0x96 and 0x80 become quotation marks, an en dash and the euro sign.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        ToneTune tune;
        tune.author = c.header;
        const ScratchFile file(BuildPsid(tune), ".sid");
        SidDecoder dec;
        ASSERT_TRUE(dec.Open(file.path));
        EXPECT_EQ(dec.Metadata().author, c.author);
        EXPECT_EQ(dec.Metadata().title, "Tone");
    }
}

TEST(SidDecoder, SubsongNumberingAndDurations) {
    VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths.md5");
    VORNELLE_REQUIRE_TESTDATA("sid/Wizball.sid");
    PublishedDb published(LoadDb(TestDataPath("hvsc/Songlengths.md5")));
    SidDecoder dec;
    ASSERT_TRUE(dec.Open(SidPath("Wizball.sid")));
    const struct {
        int select;
        int current;
        double duration;
    } steps[] = {
        {0, 0, 6},
        {8, 8, 67},
        {4, 4, 181},
        // Out of range: the library falls back to the start song (4).
        {9, 3, 215},
        {-1, 3, 215},
        {1000000, 3, 215},
        {2147483647, 3, 215},
    };
    std::vector<float> buf(2 * 1024);
    // Each step selects, checks index, duration and song count, then renders 1024 frames so
    // playback works after every switch; SelectSubsong returns true even for -1 and INT_MAX, which
    // land on the start song.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.select);
        EXPECT_TRUE(dec.SelectSubsong(s.select));
        const TrackMetadata m = dec.Metadata();
        EXPECT_EQ(m.currentSubsong, s.current);
        EXPECT_EQ(m.durationSeconds, s.duration);
        EXPECT_EQ(m.subsongCount, 9);
        EXPECT_EQ(dec.Render(buf.data(), 1024), 1024u);
    }
}

TEST(SidDecoder, LengthsFollowTheDatabaseOfOpenTime) {
    VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths_excerpt.md5");
    VORNELLE_REQUIRE_TESTDATA("sid/Commando.sid");
    // Clears any database left published, so `before` opens with none and its duration is 0.
    g_SonglengthsDb.store(nullptr);
    SidDecoder before;
    ASSERT_TRUE(before.Open(SidPath("Commando.sid")));
    EXPECT_EQ(before.Metadata().durationSeconds, 0.0);

    PublishedDb published(LoadDb(TestDataPath("hvsc/Songlengths_excerpt.md5")));
    // Published while open: the tune keeps what it had, even on another subsong.
    EXPECT_EQ(before.Metadata().durationSeconds, 0.0);
    ASSERT_TRUE(before.SelectSubsong(1));
    EXPECT_EQ(before.Metadata().durationSeconds, 0.0);

    SidDecoder after;
    ASSERT_TRUE(after.Open(SidPath("Commando.sid")));
    // Opened after publishing, the same file gets its length, and subsong 10, the eleventh, gets
    // its own 3 seconds.
    EXPECT_EQ(after.Metadata().durationSeconds, 236.0);
    ASSERT_TRUE(after.SelectSubsong(10));
    EXPECT_EQ(after.Metadata().durationSeconds, 3.0);

    // An unloaded database is not consulted.
    auto empty = std::make_unique<SonglengthsDatabase>();
    // Filled directly instead of through Load; the decoder opened next still reads 0, so a
    // database that was never loaded is ignored.
    empty->lengths["c4c5ff8cfefdf683c50e66775cfac1ee"] = {1.0};
    PublishedDb unloaded(std::move(empty));
    SidDecoder third;
    ASSERT_TRUE(third.Open(SidPath("Commando.sid")));
    EXPECT_EQ(third.Metadata().durationSeconds, 0.0);
}

TEST(SidDecoder, FingerprintsAndSubsongsOfAnAssembledTune) {
    ToneTune tone;
    tone.songs = 5;
    tone.startSong = 3;
    ScratchFile tune(BuildPsid(tone), ".sid");
    const std::string newMd5 = NewMd5Of(tune.path);
    const std::string oldMd5 = OldMd5Of(tune.path);
    ASSERT_EQ(newMd5.size(), 32u);
    ASSERT_EQ(oldMd5.size(), 32u);
    // The two fingerprints must differ, or the fallback and precedence cases below could not tell
    // which key matched.
    ASSERT_NE(newMd5, oldMd5);
    auto upper = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };

    const struct {
        const char* name;
        std::string db;
        double startDuration;
    } cases[] = {
        {"new-style fingerprint", newMd5 + "=0:10 0:20 0:30\n", 30},
        {"upper-case in the file", upper(newMd5) + "=0:10 0:20 0:31\n", 31},
        {"old-style fingerprint only", oldMd5 + "=0:10 0:20 0:32\n", 32},
        {"new-style wins over old-style", oldMd5 + "=0:10 0:20 0:01\n" + newMd5 + "=0:10 0:20 0:33\n", 33},
        {"not listed", std::string(32, '0') + "=0:10 0:20 0:34\n", 0},
    };
    // Each database line lists the lengths of songs 1, 2 and 3; the tune starts on song 3 (index
    // 2), so its duration is the third length, which differs per case to show which line matched,
    // and an old-style line listed first still loses to the new-style one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFile dbFile(c.db);
        PublishedDb published(LoadDb(dbFile.path));
        SidDecoder dec;
        ASSERT_TRUE(dec.Open(tune.path));
        TrackMetadata m = dec.Metadata();
        EXPECT_EQ(m.subsongCount, 5);
        EXPECT_EQ(m.currentSubsong, 2);
        EXPECT_EQ(m.durationSeconds, c.startDuration);
        // The static peek must agree with the opened decoder in every case, including 0 when the
        // tune is not listed.
        EXPECT_EQ(SidDecoder::PeekStartSongLength(tune.path), c.startDuration);
        ASSERT_TRUE(dec.SelectSubsong(4));
        m = dec.Metadata();
        EXPECT_EQ(m.currentSubsong, 4);
        EXPECT_EQ(m.durationSeconds, 0.0);  // only three lengths listed
        ASSERT_TRUE(dec.SelectSubsong(0));
        m = dec.Metadata();
        EXPECT_EQ(m.currentSubsong, 0);
        // Index 0 takes the first listed length, 10, whenever the tune was found at all.
        EXPECT_EQ(m.durationSeconds, c.startDuration == 0 ? 0.0 : 10.0);
    }
}

// The duration scan reads a tune's length without the emulation: it must be
// what the opened decoder gives, for every tune of the test data and with
// each database (none, the full one, an excerpt that lacks some tunes).
TEST(SidDecoder, PeekedLengthIsTheOpenedDecoders) {
    VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths.md5");
    VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths_excerpt.md5");
    std::error_code ec;
    if (!fs::is_directory(fs::u8path(TestDataPath("sid")), ec))
        GTEST_SKIP() << "test data not found, skipped: " << TestDataPath("sid");
    std::vector<std::string> tunes;
    // Every regular file in the directory, sorted so runs and failure messages come in a stable
    // order.
    for (const auto& entry : fs::directory_iterator(fs::u8path(TestDataPath("sid"))))
        if (entry.is_regular_file()) tunes.push_back(entry.path().u8string());
    std::sort(tunes.begin(), tunes.end());
    ASSERT_GE(tunes.size(), 2u);

    const struct {
        const char* name;
        std::string file;
    } databases[] = {
        {"no database", ""},
        {"full database", TestDataPath("hvsc/Songlengths.md5")},
        {"excerpt", TestDataPath("hvsc/Songlengths_excerpt.md5")},
    };
    int withLength = 0;
    for (const auto& db : databases) {
        std::unique_ptr<PublishedDb> published;
        // No PublishedDb is made for the empty path; each iteration's PublishedDb is destroyed at
        // the end of that iteration, so each run sees only its own database.
        if (!db.file.empty()) published = std::make_unique<PublishedDb>(LoadDb(db.file));
        for (const std::string& tune : tunes) {
            SCOPED_TRACE(std::string(db.name) + ": " + tune);
            SidDecoder dec;
            // A tune that cannot be opened counts as length 0, which the peek must then give too.
            const double opened = dec.Open(tune) ? dec.Metadata().durationSeconds : 0.0;
            EXPECT_EQ(SidDecoder::PeekStartSongLength(tune), opened);
            if (opened > 0) ++withLength;
        }
    }
    // Guards against every comparison being 0 against 0, which would pass without exercising the
    // lookups.
    EXPECT_GT(withLength, 0) << "some tune has a length in a database";
}

TEST(SidDecoder, ClockAndAuthorTexts) {
    const struct {
        uint16_t flags;
        std::string author;
        const char* suffix;
    } cases[] = {
        {0x0000, "A", " (PAL)"},                                                     // unknown clock
        {0x0004, "A", " (PAL)"}, {0x0008, "A", " (NTSC)"}, {0x000C, "A", " (PAL)"},  // PAL and NTSC
        {0x0004, "", " (PAL)"},
    };
    // Flag bits 0x0004 and 0x0008 mark PAL and NTSC; neither or both read as PAL, and an empty
    // author stays empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        ToneTune tone;
        tone.flags = c.flags;
        tone.author = c.author;
        ScratchFile tune(BuildPsid(tone), ".sid");
        SidDecoder dec;
        ASSERT_TRUE(dec.Open(tune.path));
        const TrackMetadata m = dec.Metadata();
        EXPECT_EQ(m.format, std::string("PlaySID one-file format (PSID)") + c.suffix);
        EXPECT_EQ(m.author, c.author);
        EXPECT_EQ(m.title, "Tone");
    }
}

TEST(SidDecoder, SidModelAppliesToTunesWithoutOwnModel) {
    // The filter sounds differently on the two chips.
    auto filteredRms = [](int chipModelBits, int setting) {
        ToneTune tone;
        tone.filtered = true;
        tone.chipModelBits = chipModelBits;
        ScratchFile tune(BuildPsid(tone), ".sid");
        SidDecoder dec;
        dec.SetSidModel(setting);
        EXPECT_TRUE(dec.Open(tune.path));
        Rms(dec, 9600);
        return Rms(dec, 48000);
    };
    const double unknown6581 = filteredRms(0, 0);
    const double unknown8580 = filteredRms(0, 1);
    // With no model in the header the setting decides, and setting 0 is over three times as loud
    // as setting 1; header bits 1 sound like setting 0 and bits 2 like setting 1, whatever the
    // setting.
    EXPECT_GT(unknown6581, 3 * unknown8580);
    // A tune stating its chip keeps it whatever the setting says.
    EXPECT_NEAR(filteredRms(1, 1), unknown6581, 0.1 * unknown6581);
    EXPECT_NEAR(filteredRms(2, 0), unknown8580, 0.1 * unknown8580);
}

TEST(SidDecoder, ChangingTheModelRestartsTheSong) {
    // Half a second of tone, then silence: a restart brings the tone back.
    ToneTune tone;
    tone.gateOffFrame = 25;
    tone.chipModelBits = 0;
    ScratchFile tune(BuildPsid(tone), ".sid");
    SidDecoder dec;
    ASSERT_TRUE(dec.Open(tune.path));
    // SetSidModel returns whether the value changed; only a change restarts the song, as the tone
    // coming back after it shows.
    EXPECT_FALSE(dec.SetSidModel(0));  // unchanged: no restart
    EXPECT_GT(Rms(dec, 9600), 0.01);
    // Skips a second, well past the gate-off half a second in, before checking for silence.
    Rms(dec, 48000);
    EXPECT_LT(Rms(dec, 9600), 0.001);

    EXPECT_TRUE(dec.SetSidModel(1));
    EXPECT_EQ(dec.GetSidModel(), 1);
    EXPECT_GT(Rms(dec, 9600), 0.01);
    Rms(dec, 48000);
    EXPECT_LT(Rms(dec, 9600), 0.001);

    EXPECT_FALSE(dec.SetSidModel(1));
    EXPECT_LT(Rms(dec, 9600), 0.001);

    // SelectSubsong restarts too, and a later Open keeps the setting.
    ASSERT_TRUE(dec.SelectSubsong(0));
    EXPECT_GT(Rms(dec, 9600), 0.01);
    // Reopening keeps the model set on the decoder.
    ASSERT_TRUE(dec.Open(tune.path));
    EXPECT_EQ(dec.GetSidModel(), 1);
}

TEST(SidDecoder, RenderNeverEndsByItself) {
    VORNELLE_REQUIRE_TESTDATA("sid/Commando.sid");
    VORNELLE_REQUIRE_TESTDATA("sid/Q_Bert_version_2.sid");
    const struct {
        const char* file;
        int seconds;
    } cases[] = {{"Commando.sid", 60}, {"Q_Bert_version_2.sid", 10}, {"Sweet_Dream.sid", 10}};
    // Odd request sizes, so the queue carries frames over between calls.
    const size_t sizes[] = {1, 441, 4800, 333, 8192};
    // Room for the largest request, 8192 stereo frames.
    std::vector<float> buf(2 * 8192);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SidDecoder dec;
        ASSERT_TRUE(dec.Open(SidPath(c.file)));
        size_t total = 0;
        size_t k = 0;
        // Requests cycle through the sizes until the tune's seconds are covered at 48000 frames
        // per second; each call must return exactly what was asked, so the decoder never ends on
        // its own.
        while (total < size_t(c.seconds) * 48000) {
            const size_t want = sizes[k++ % 5];
            const size_t got = dec.Render(buf.data(), want);
            ASSERT_EQ(got, want) << "after " << total << " frames";
            total += got;
        }
    }
}

TEST(SidDecoder, HaltedEmulationEndsTheTrackForGood) {
    // The library cannot go on after its processor halted: asked again, it
    // runs on without the processor and overruns its own sample buffers.
    // The track ends instead, until a subsong or model change restarts it.
    ToneTune tone;
    tone.haltFrame = 10;
    ScratchFile tune(BuildPsid(tone), ".sid");
    SidDecoder dec;
    ASSERT_TRUE(dec.Open(tune.path));
    std::vector<float> buf(2 * 4800);
    size_t total = 0;
    // Renders until a call returns 0; the cap of 48000 frames makes a decoder that never stops
    // fail instead of looping forever.
    for (size_t n; (n = dec.Render(buf.data(), 4800)) != 0;) {
        total += n;
        ASSERT_LT(total, 48000u);
    }
    EXPECT_GT(total, 4800u);  // ten calls of the play routine, 0.2 s
    // Once ended, further calls keep returning 0 rather than running the halted emulation.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dec.Render(buf.data(), 4800), 0u);

    ASSERT_TRUE(dec.SelectSubsong(0));
    EXPECT_EQ(dec.Render(buf.data(), 4800), 4800u);
    while (dec.Render(buf.data(), 4800) != 0) {}
    dec.SetSidModel(0);  // unchanged: nothing restarts
    EXPECT_EQ(dec.Render(buf.data(), 4800), 0u);
    // A real model change restarts the tune, so frames flow again.
    dec.SetSidModel(1);
    EXPECT_EQ(dec.Render(buf.data(), 4800), 4800u);
}

TEST(SidDecoder, RenderWritesOnlyTheFramesItReturns) {
    ToneTune tone;
    ScratchFile tune(BuildPsid(tone), ".sid");
    SidDecoder dec;
    ASSERT_TRUE(dec.Open(tune.path));
    std::vector<float> buf(2 * 1000, 7.0f);
    ASSERT_EQ(dec.Render(buf.data(), 900), 900u);
    // Floats past the 1800 written for 900 frames must still hold the 7.0 fill, and the written
    // ones must lie within [-1, 1].
    for (size_t i = 1800; i < buf.size(); ++i) ASSERT_EQ(buf[i], 7.0f) << i;
    for (size_t i = 0; i < 1800; ++i) ASSERT_LE(std::abs(buf[i]), 1.0f);
}

TEST(SidDecoder, BasicTuneWithoutRomsFailsOrIsSilent) {
    // Without a BASIC ROM the tune runs whatever the ROM area holds. Heap
    // memory left full of halt instructions shows when that is not defined:
    // the engine, allocated there, would halt at once.
    VORNELLE_REQUIRE_TESTDATA("sid/128_Byte_Blues_BASIC.sid");
    for (size_t dirty : {size_t(0), size_t(96) << 10, size_t(192) << 10, size_t(1) << 20}) {
        SCOPED_TRACE(dirty);
        {
            // Allocates and frees a block of 0x02 bytes, from none up to 1 MiB, so a later
            // allocation may reuse memory holding that pattern; the volatile read keeps the fill
            // from being optimised away.
            std::vector<uint8_t> halts(dirty, 0x02);
            volatile uint8_t keep = halts.empty() ? 0 : halts[dirty / 2];
            (void)keep;
        }
        SidDecoder dec;
        if (!dec.Open(SidPath("128_Byte_Blues_BASIC.sid"))) continue;  // a clean refusal is as good as silence
        Rms(dec, 48000);                                               // the power-on click
        // After a second that may hold the power-on click, the next two seconds must stay below
        // 0.001.
        EXPECT_LT(Rms(dec, 96000), 0.001);
    }
}

TEST(SidDecoder, BadFilesFailCleanly) {
    VORNELLE_REQUIRE_TESTDATA("sid/Commando.sid");
    const std::vector<char> raw = ReadFileBytes(SidPath("Commando.sid"));
    const std::vector<uint8_t> commando(raw.begin(), raw.end());
    ASSERT_GT(commando.size(), 0x7Eu);
    auto prefix = [&](size_t n) { return std::vector<uint8_t>(commando.begin(), commando.begin() + n); };
    std::vector<uint8_t> badOffset = commando;
    badOffset[0x06] = 0x7F;  // data offset far beyond the file
    std::vector<uint8_t> badOffsetRsid = badOffset;
    std::memcpy(badOffsetRsid.data(), "RSID", 4);
    std::vector<uint8_t> noSongs = commando;
    noSongs[0x0E] = noSongs[0x0F] = 0;
    std::vector<uint8_t> garbage(5000);
    // A fixed byte pattern rather than random data, so the garbage case is the same on every run.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"magic only", prefix(4)},
        {"half a header", prefix(0x40)},
        {"header without data", prefix(0x7C)},
        {"header and load address only", prefix(0x7E)},
        {"data offset beyond the file", badOffset},
        {"RSID data offset beyond the file", badOffsetRsid},
        {"garbage", garbage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFile f(c.bytes, ".sid");
        SidDecoder dec;
        EXPECT_FALSE(dec.Open(f.path));
        // A failed Open leaves an empty format, so nothing of the bad file is kept as metadata.
        EXPECT_EQ(dec.Metadata().format, "");
    }
    // Lenient cases: whatever the library decides, the decoder stays usable.
    {
        ScratchFile f(noSongs, ".sid");
        SidDecoder dec;
        // Opening may succeed or fail; if it succeeds, rendering must not break and at least one
        // subsong must be reported.
        if (dec.Open(f.path)) {
            std::vector<float> buf(2 * 512);
            dec.Render(buf.data(), 512);
            EXPECT_GE(dec.Metadata().subsongCount, 1);
        }
    }

    // A failed Open after a good one leaves nothing playing and nothing dangling.
    SidDecoder dec;
    ASSERT_TRUE(dec.Open(SidPath("Commando.sid")));
    EXPECT_FALSE(dec.Open(SidPath("does_not_exist.sid")));
    // Opening a directory fails like a missing file.
    EXPECT_FALSE(dec.Open(TestDataPath("sid")));
    float buf[64];
    // After the failed Opens the earlier tune is gone: Render gives nothing, SelectSubsong fails
    // and the title is empty.
    EXPECT_EQ(dec.Render(buf, 32), 0u);
    EXPECT_FALSE(dec.SelectSubsong(0));
    EXPECT_EQ(dec.Metadata().title, "");
}

TEST(SidDecoder, ReopenReplacesTheTune) {
    VORNELLE_REQUIRE_TESTDATA("sid/Commando.sid");
    VORNELLE_REQUIRE_TESTDATA("sid/Gyruss.sid");
    SidDecoder dec;
    ASSERT_TRUE(dec.Open(SidPath("Commando.sid")));
    ASSERT_TRUE(dec.SelectSubsong(5));
    std::vector<float> buf(2 * 4800);
    ASSERT_EQ(dec.Render(buf.data(), 100), 100u);
    // Opening the second tune after playing subsong 5 of the first replaces everything: title, its
    // own 8 songs, its first subsong and fresh playback.
    ASSERT_TRUE(dec.Open(SidPath("Gyruss.sid")));
    const TrackMetadata m = dec.Metadata();
    EXPECT_EQ(m.title, "Gyruss");
    EXPECT_EQ(m.subsongCount, 8);
    EXPECT_EQ(m.currentSubsong, 0);
    EXPECT_EQ(dec.Render(buf.data(), 4800), 4800u);
}
