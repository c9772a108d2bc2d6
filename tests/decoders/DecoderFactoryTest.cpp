// Every decoder of the build: its extensions and its answers before a load;
// decoder choice by extension, and corrupt files through the factory.
#include "DamagedCopies.h"
#include "DecoderFactory.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SidDecoder.h"
#include "AsapDecoder.h"
#include "AyDecoder.h"
#include "YmDecoder.h"
#include "WavDecoder.h"
#include "FlacDecoder.h"
#include "Mp3Decoder.h"
#include "OpenmptDecoder.h"

namespace {

enum class Kind { None, Sid, Asap, Ay, Ym, Wav, Flac, Mp3, Openmpt };

const char* Name(Kind k) {
    // Indexed by the enum's underlying value, so this list must follow the enum's order exactly;
    // Kind::None gives "none".
    const char* names[] = {"none", "Sid", "Asap", "Ay", "Ym", "Wav", "Flac", "Mp3", "Openmpt"};
    return names[static_cast<int>(k)];
}

// Tests the pointer with dynamic_cast against each decoder class in turn. A null pointer, or an
// object of any other class, gives Kind::None, so callers may pass the factory's result without
// checking it first.
Kind KindOf(const IDecoder* d) {
    if (dynamic_cast<const SidDecoder*>(d)) return Kind::Sid;
    if (dynamic_cast<const AsapDecoder*>(d)) return Kind::Asap;
    if (dynamic_cast<const AyDecoder*>(d)) return Kind::Ay;
    if (dynamic_cast<const YmDecoder*>(d)) return Kind::Ym;
    if (dynamic_cast<const WavDecoder*>(d)) return Kind::Wav;
    if (dynamic_cast<const FlacDecoder*>(d)) return Kind::Flac;
    if (dynamic_cast<const Mp3Decoder*>(d)) return Kind::Mp3;
    if (dynamic_cast<const OpenmptDecoder*>(d)) return Kind::Openmpt;
    return Kind::None;
}

// All 40 extensions in try order.
struct ExtCase {
    const char* ext;
    Kind kind;
};
// Exactly one decoder's CanHandleExtension must match each entry.
// TakesExactlyItsOwnExtensionsInLowerCase checks both that the owner accepts it and that every
// other decoder refuses it.
const ExtCase kExtensions[] = {
    {"sid", Kind::Sid},     {"psid", Kind::Sid},    {"rsid", Kind::Sid},    {"sap", Kind::Asap},
    {"cmc", Kind::Asap},    {"cm3", Kind::Asap},    {"cmr", Kind::Asap},    {"cms", Kind::Asap},
    {"dmc", Kind::Asap},    {"dlt", Kind::Asap},    {"mpt", Kind::Asap},    {"mpd", Kind::Asap},
    {"rmt", Kind::Asap},    {"tmc", Kind::Asap},    {"tm8", Kind::Asap},    {"tm2", Kind::Asap},
    {"fc", Kind::Asap},     {"ay", Kind::Ay},       {"nsf", Kind::Ay},      {"gbs", Kind::Ay},
    {"hes", Kind::Ay},      {"kss", Kind::Ay},      {"vgm", Kind::Ay},      {"vgz", Kind::Ay},
    {"spc", Kind::Ay},      {"gym", Kind::Ay},      {"ym", Kind::Ym},       {"wav", Kind::Wav},
    {"flac", Kind::Flac},   {"mp3", Kind::Mp3},     {"mod", Kind::Openmpt}, {"xm", Kind::Openmpt},
    {"s3m", Kind::Openmpt}, {"dbm", Kind::Openmpt}, {"med", Kind::Openmpt}, {"it", Kind::Openmpt},
    {"mtm", Kind::Openmpt}, {"okt", Kind::Openmpt}, {"ptm", Kind::Openmpt}, {"stm", Kind::Openmpt},
};
// Keeps the table at the count stated above, so adding or dropping an extension here fails the
// build until the count is updated.
static_assert(sizeof kExtensions / sizeof kExtensions[0] == 40, "every extension of every decoder");

// Only ASCII a to z change; every other byte, including the bytes of multi-byte UTF-8 characters,
// is copied unchanged, as the non-ASCII edge case expects of the factory.
std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// One real file per decodable extension. `flipSpan` bounds where the corrupt
// test flips bits: the game-music library can crash, or emulate far slower than
// real time, when the emulated program itself is corrupt, which no check short
// of emulation can foresee, so for its formats only the headers that the
// decoder checks are flipped (and truncation goes anywhere).
constexpr size_t kWhole = SIZE_MAX;
struct RealCase {
    const char* rel;
    Kind kind;
    // kWhole allows flips anywhere, because the corrupt test clamps it to the file size. A value
    // of 0 turns flipping off for that file, so only its truncations are tried.
    size_t flipSpan = kWhole;
};
// Each entry's extension comes from the end of its path, and its kind is the decoder the factory
// must pick for that path.
const RealCase kRealFiles[] = {
    {"sid/Gyruss.sid", Kind::Sid},
    {"sap/delta.sap", Kind::Asap},
    {"rmt/deflektor.rmt", Kind::Asap},
    {"ay/BeverlyHillsCop.ay", Kind::Ay, 20},
    {"nsf/Mario Bros.nsf", Kind::Ay, 0x80},
    {"gbs/nightmode.gbs", Kind::Ay, 0x70},
    {"vgm/test-noise.vgm", Kind::Ay, 0x40},
    {"vgm/H.E.R.O. (SG) - 02 - Main Theme.vgm", Kind::Ay, 0},  // gzip
    {"vgz/TubularBells.vgz", Kind::Ay, 0},
    {"ym/enchanted land - level 6.ym", Kind::Ym},
    {"wav/sound_guardian_fire_2.wav", Kind::Wav},
    {"flac/multiple-vc.flac", Kind::Flac},
    {"mp3/id3v22-tda.mp3", Kind::Mp3},
    {"mod/hiscreen.mod", Kind::Openmpt},
    {"xm/villgust.xm", Kind::Openmpt},
    {"s3m/ritam.s3m", Kind::Openmpt},
    {"dbm/little 01.dbm", Kind::Openmpt},
    {"med/wizardry.med", Kind::Openmpt},
    {"it/gd-matth.it", Kind::Openmpt},
    {"mtm/something's amiss.mtm", Kind::Openmpt},
    {"okt/black_box.okt", Kind::Openmpt},
    {"ptm/rew_vibr.ptm", Kind::Openmpt},
    {"stm/jimmy.stm", Kind::Openmpt},
};

// Every decoder the build has, with the near misses of its extensions that it
// must refuse (besides upper case, a leading dot, the empty text and the other
// decoders' extensions). The recorded-audio decoders fill their format text from
// the file's fields even before a load (no caller asks them then), so only the
// others promise the empty one.
struct DecoderRow {
    Kind kind;
    // Builds a fresh decoder with nothing loaded, while canHandle is a static function checked
    // without any instance.
    std::function<std::unique_ptr<IDecoder>()> make;
    bool (*canHandle)(const std::string&);
    std::vector<const char*> nearMisses;
    // When false, ExpectNothingLoaded skips only the format check; every other neutral answer is
    // still required.
    bool emptyFormatBeforeLoad = true;
};
template <class D>
std::unique_ptr<IDecoder> Make() {
    return std::make_unique<D>();
}
// Shared by the three recorded-audio rows: each of them must refuse all of these, including the
// near spellings of the other two formats.
const std::vector<const char*> kRecordedMisses = {"WAV", ".wav", "wave", "fla", "Mp3", "mp2", "ogg"};
const DecoderRow kDecoders[] = {
    {Kind::Sid, Make<SidDecoder>, SidDecoder::CanHandleExtension, {"mus"}},
    {Kind::Asap, Make<AsapDecoder>, AsapDecoder::CanHandleExtension, {"sapx", "tm", "xex"}},
    {Kind::Ay, Make<AyDecoder>, AyDecoder::CanHandleExtension, {"nsfe", "vg", "gz"}},
    {Kind::Ym, Make<YmDecoder>, YmDecoder::CanHandleExtension, {"ymx", "y"}},
    {Kind::Wav, Make<WavDecoder>, WavDecoder::CanHandleExtension, kRecordedMisses, false},
    {Kind::Flac, Make<FlacDecoder>, FlacDecoder::CanHandleExtension, kRecordedMisses, false},
    {Kind::Mp3, Make<Mp3Decoder>, Mp3Decoder::CanHandleExtension, kRecordedMisses, false},
    {Kind::Openmpt, Make<OpenmptDecoder>, OpenmptDecoder::CanHandleExtension, {"mo3", "xmz", "s3"}},
};
// Kind::None is the first value and Kind::Openmpt the last, so Openmpt's value equals the number
// of real decoders: one row per decoder, eight in all.
static_assert(sizeof kDecoders / sizeof kDecoders[0] == static_cast<size_t>(Kind::Openmpt), "a row for every decoder");

// What a decoder with no file loaded answers: the default metadata, no frames,
// no subsong change and no seek.
void ExpectNothingLoaded(IDecoder& d, bool emptyFormat) {
    const TrackMetadata m = d.Metadata();
    EXPECT_EQ(m.title, "");
    EXPECT_EQ(m.author, "");
    if (emptyFormat) EXPECT_EQ(m.format, "");
    EXPECT_EQ(m.channels, 0);
    EXPECT_EQ(m.subsongCount, 1);
    EXPECT_EQ(m.currentSubsong, 0);
    EXPECT_EQ(m.durationSeconds, 0.0);
    // Sixteen floats hold the eight frames asked for at two floats per frame, the same 2 × frames
    // sizing the other tests use.
    float buf[16] = {};
    EXPECT_EQ(d.Render(buf, 8), 0u);
    EXPECT_FALSE(d.SelectSubsong(0));
    EXPECT_FALSE(d.SeekSeconds(1.0));
}

}  // namespace

TEST(EveryDecoder, TakesExactlyItsOwnExtensionsInLowerCase) {
    for (const DecoderRow& row : kDecoders) {
        SCOPED_TRACE(Name(row.kind));
        int own = 0;
        for (const ExtCase& c : kExtensions) {
            // One check covers both directions: the row's decoder must accept its own extensions
            // and refuse every extension owned by another kind.
            EXPECT_EQ(row.canHandle(c.ext), c.kind == row.kind) << c.ext;
            if (c.kind != row.kind) continue;
            ++own;
            // Only its own extensions need the upper-case and dotted checks, since extensions of
            // other kinds are already refused above.
            EXPECT_FALSE(row.canHandle(Upper(c.ext))) << Upper(c.ext);
            EXPECT_FALSE(row.canHandle(std::string(".") + c.ext)) << "." << c.ext;
        }
        // Catches a row whose kind has no entry in kExtensions, which would otherwise pass every
        // check vacuously.
        EXPECT_GT(own, 0) << "a decoder without an extension";
        EXPECT_FALSE(row.canHandle(""));
        for (const char* miss : row.nearMisses) EXPECT_FALSE(row.canHandle(miss)) << miss;
    }
}

TEST(EveryDecoder, NothingLoadedGivesNeutralAnswers) {
    for (const DecoderRow& row : kDecoders) {
        SCOPED_TRACE(Name(row.kind));
        const std::unique_ptr<IDecoder> d = row.make();
        // Confirms that the row's make function builds the class its kind names, so a miswired row
        // cannot pass as another decoder.
        ASSERT_EQ(KindOf(d.get()), row.kind);
        ExpectNothingLoaded(*d, row.emptyFormatBeforeLoad);
    }
}

TEST(DecoderFactory, EveryExtensionInEitherCase) {
    for (const ExtCase& c : kExtensions) {
        // Unlike the decoders' own checks, the factory must also take upper-case extensions, e.g.
        // both "tune.mod" and "tune.MOD".
        for (const std::string& ext : {std::string(c.ext), Upper(c.ext)}) {
            EXPECT_TRUE(IsSupportedFile("music/tune." + ext)) << ext << " (" << Name(c.kind) << ")";
            // IsSidFile must hold for sid, psid and rsid alone.
            EXPECT_EQ(IsSidFile("music/tune." + ext), c.kind == Kind::Sid) << ext;
        }
    }
}

TEST(DecoderFactory, ExtensionRuleEdgeCases) {
    struct Case {
        const char* path;
        Kind kind;  // None: no decoder takes it
    };
    // Only the text after the last dot of the final path segment counts, with either slash as a
    // separator. A leading dot still counts ("dir/.ym" is YM), a dot in a directory name does not
    // ("old.tunes/README" has none), and trailing spaces or an empty extension are refused.
    const Case cases[] = {
        {"Song.MOD", Kind::Openmpt},
        {"Tune.SID", Kind::Sid},
        {"C:\\Music\\Game.NsF", Kind::Ay},
        {"a.b.vgz", Kind::Ay},
        {".sid", Kind::Sid},
        {"dir/.ym", Kind::Ym},
        {"song.", Kind::None},
        {"README", Kind::None},
        {"", Kind::None},
        {".", Kind::None},
        {"C:\\old.tunes\\README", Kind::None},
        {"/home/u/old.tunes/README", Kind::None},
        {"x.mod ", Kind::None},
        {"x.nsfe", Kind::None},
        {"x.tar.gz", Kind::None},
        {"x.m3u", Kind::None},
        {"x.\xCE\x9C\xCE\x9F\xCE\x94", Kind::None},  // non-ASCII capitals stay as they are
    };
    for (const Case& c : cases) {
        const bool expected = c.kind != Kind::None;
        EXPECT_EQ(IsSupportedFile(c.path), expected) << '"' << c.path << "\" (" << Name(c.kind) << ")";
        EXPECT_EQ(IsSidFile(c.path), c.kind == Kind::Sid) << '"' << c.path << '"';
    }
}

TEST(DecoderFactory, MissingFileIsSupportedButDoesNotOpen) {
    for (const ExtCase& c : kExtensions) {
        // Every extension passes IsSupportedFile, yet a path that does not exist must give null
        // from the factory.
        const std::string path = ScratchDir() + "/" + "vornelle no such file." + c.ext;
        EXPECT_EQ(CreateDecoderForFile(path), nullptr) << c.ext;
    }
}

TEST(DecoderFactory, RealFilesGoToTheirDecoder) {
    for (const RealCase& c : kRealFiles) {
        SCOPED_TRACE(c.rel);
        // Absent test data skips that file instead of failing, so a partial data set still runs
        // the rest.
        if (!TestDataPresent(c.rel)) continue;
        std::unique_ptr<IDecoder> dec = CreateDecoderForFile(TestDataPath(c.rel));
        ASSERT_NE(dec, nullptr);
        // Names are compared as strings so that a mismatch prints both decoder names rather than
        // enum numbers.
        EXPECT_EQ(Name(KindOf(dec.get())), std::string(Name(c.kind)));
        // Room for 512 stereo frames; a positive count shows the file actually plays, not only
        // opens.
        std::vector<float> buf(2 * 512);
        EXPECT_GT(dec->Render(buf.data(), 512), 0u);
    }
}

// The chosen decoder alone decides: a file it rejects is not offered to any
// other library, even one that could read it.
TEST(DecoderFactory, ContentUnderAnotherExtensionIsNotRescued) {
    struct Case {
        const char* rel;
        const char* asName;
    };
    const Case cases[] = {
        {"mod/hiscreen.mod", "tracker.sid"}, {"mod/hiscreen.mod", "tracker.vgm"},
        {"vgm/test-noise.vgm", "chip.mod"},  {"nsf/Mario Bros.nsf", "console.ay"},
        {"sid/Gyruss.sid", "c64.wav"},       {"rmt/deflektor.rmt", "atari.sap"},
        {"sap/delta.sap", "atari.rmt"},      {"ym/enchanted_land_level6_YM6.ym", "atari.tmc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rel) + " as " + c.asName);
        if (!TestDataPresent(c.rel)) continue;
        // The copy keeps its bytes and lives in the scratch directory, so only the foreign
        // extension changes what the factory tries.
        const std::string path = ScratchDir() + "/" + c.asName;
        WriteFileBytes(path, ReadFileBytes(TestDataPath(c.rel)));
        EXPECT_EQ(CreateDecoderForFile(path), nullptr);
        std::remove(path.c_str());
    }
}

TEST(DecoderFactory, FileNamedOnlyByItsExtension) {
    const char* rel = "sid/Gyruss.sid";
    VORNELLE_REQUIRE_TESTDATA(rel);
    // A name that is nothing but ".sid" still has the extension "sid", as ExtensionRuleEdgeCases
    // expects of IsSupportedFile. Here the factory must also open it with the SID decoder.
    const std::string path = ScratchDir() + "/" + ".sid";
    WriteFileBytes(path, ReadFileBytes(TestDataPath(rel)));
    std::unique_ptr<IDecoder> dec = CreateDecoderForFile(path);
    EXPECT_EQ(KindOf(dec.get()), Kind::Sid);
    std::remove(path.c_str());
}

// Truncated and bit-flipped copies of real files: each either fails to open
// or plays normally. Rendering is bounded by wall time, never by the file.
TEST(DecoderFactory, CorruptFilesFailCleanlyOrPlay) {
    uint32_t seed = 0x2545F491u;
    // A xorshift step on 32-bit state, so the flip positions repeat on every run. The state
    // carries across files, so the bytes flipped in one file depend on which earlier files were
    // present.
    auto next = [&seed]() {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    int opened = 0, refused = 0;
    for (const RealCase& c : kRealFiles) {
        if (!TestDataPresent(c.rel)) continue;
        const std::vector<char> original = ReadFileBytes(TestDataPath(c.rel));
        // An empty file would make original.size() - 1 wrap around to SIZE_MAX in the length list
        // below.
        ASSERT_FALSE(original.empty()) << c.rel;
        const std::string rel(c.rel);
        // Keeps the original extension so the factory picks the same decoder as for the intact
        // file. Every variant of this file is written to this one scratch path in turn.
        const std::string path = ScratchDir() + "/" + "vornelle corrupt" + rel.substr(rel.rfind('.'));

        // For a 1000-byte file the lengths are 0, 1, 4, 16, 64, 128, 250, 500 and 999.
        std::vector<std::vector<char>> variants = Truncations(
            original, {0, 1, 4, 16, 64, 128, original.size() / 4, original.size() / 2, original.size() - 1});
        // Clamps kWhole to the file size; with a span of 0 the loop below adds no flipped
        // variants.
        const size_t flipSpan = std::min(c.flipSpan, original.size());
        for (int v = 0; flipSpan > 0 && v < 10; ++v) {
            // Each variant starts from a fresh copy of the original, so flips never pile up across
            // variants, while the shared generator keeps them different.
            std::vector<char> bytes = original;
            FlipBits(bytes, 1 + v * 3, next, flipSpan, std::min<size_t>(flipSpan, 256));
            variants.push_back(bytes);
        }

        for (size_t v = 0; v < variants.size(); ++v) {
            SCOPED_TRACE(rel + " variant " + std::to_string(v));
            WriteFileBytes(path, variants[v]);
            std::unique_ptr<IDecoder> dec = CreateDecoderForFile(path);
            if (!dec) {
                ++refused;
                continue;
            }
            ++opened;
            const TrackMetadata md = dec->Metadata();
            EXPECT_GE(md.subsongCount, 1);
            EXPECT_GE(md.durationSeconds, 0.0);
            EXPECT_TRUE(std::isfinite(md.durationSeconds));

            const size_t block = 1024;
            std::vector<float> buf(2 * block);
            const auto start = std::chrono::steady_clock::now();
            size_t total = 0;
            // Stops after 24000 frames, after two seconds of wall time, or at the end of the
            // track. A corrupt file that renders slowly or never ends therefore cannot stall the
            // test.
            while (total < 48000 / 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
                const size_t n = dec->Render(buf.data(), block);
                // Must hold before the check below reads 2 × n floats, which would otherwise run
                // past the buffer.
                ASSERT_LE(n, block);
                if (n == 0) break;
                // Corrupt input may decode to noise but never to NaN or infinity.
                for (size_t i = 0; i < 2 * n; ++i) ASSERT_TRUE(std::isfinite(buf[i]));
                total += n;
            }
        }
        std::remove(path.c_str());
    }
    // Information only: nothing asserts how many variants open, since either outcome is accepted.
    std::printf("corrupt files: %d opened and rendered, %d refused\n", opened, refused);
}
