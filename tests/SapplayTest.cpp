// The SAP player library on hand-made tunes: header parsing, the calling
// conventions of each tune type, POKEY pitch in every clock mode, seeking,
// and tunes whose code misbehaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SapFixtures.h"
#include "sapplay.h"

using namespace sapfix;

namespace {

// PAL machine clock in Hz. A pure tone on the 64 kHz base divides it by 28 per tick and by 2 per
// period, since each divider underflow flips the output. Example: AUDF 49 gives 1773447 / (2 * 28
// * 50) ≈ 633.4 Hz.
constexpr double kPal = 1773447.0;
constexpr double kNtsc = 1789772.0;
constexpr int kRate = 48000;

// Lets unique_ptr free the player with ASAP_Delete, so every ASSERT that returns early still
// releases it.
struct AsapDeleter {
    void operator()(ASAP* a) const { ASAP_Delete(a); }
};
using AsapPtr = std::unique_ptr<ASAP, AsapDeleter>;

// The sample rate is set before loading because every measurement below assumes kRate. A refused
// file returns nullptr, and the temporary is deleted on the way out.
AsapPtr LoadTune(const Bytes& file, const char* name = "tune.sap") {
    AsapPtr asap(ASAP_New());
    ASAP_SetSampleRate(asap.get(), kRate);
    if (!ASAP_Load(asap.get(), name, file.data(), static_cast<int>(file.size()))) return nullptr;
    return asap;
}

// Renders `seconds` of the playing song; one vector per channel.
std::vector<std::vector<double>> Render(ASAP* asap, double seconds) {
    // The channel count comes from the STEREO tag: 1 or 2. Samples come back interleaved, so the
    // buffer holds 4096 frames of 16-bit values per channel.
    const int channels = ASAPInfo_GetChannels(ASAP_GetInfo(asap));
    std::vector<std::vector<double>> out(channels);
    std::vector<unsigned char> buf(4096 * 2 * channels);
    // Samples wanted per channel. For example, 2.2 s gives 105600.
    const size_t want = static_cast<size_t>(seconds * kRate);
    while (out[0].size() < want) {
        // Never asks for more than what is still missing, so the output stops at exactly `want`
        // unless the tune itself ends.
        const size_t frames = std::min<size_t>(4096, want - out[0].size());
        const int bytes = ASAP_Generate(asap, buf.data(), static_cast<int>(frames * 2 * channels),
                                        ASAPSampleFormat_S16_L_E);
        // Zero or fewer bytes means the song's duration ran out or nothing is playing. Without
        // this break the loop would never end.
        if (bytes <= 0) break;
        for (int i = 0; i < bytes / 2; ++i) {
            // Rebuilds each little-endian int16. Because the frames are interleaved, i % channels
            // picks left or right.
            const int16_t v = static_cast<int16_t>(buf[2 * i] | (buf[2 * i + 1] << 8));
            out[i % channels].push_back(v);
        }
    }
    return out;
}

// Drops the start-up stretch (INIT time, filter settling). When skipSeconds is not shorter than
// the signal, the result is empty and MeasurePitch then reports 0.
std::vector<double> Tail(const std::vector<double>& s, double skipSeconds) {
    const size_t skip = static_cast<size_t>(skipSeconds * kRate);
    return skip < s.size() ? std::vector<double>(s.begin() + skip, s.end()) : std::vector<double>();
}

// Returns -1 when the tune fails to load or play, which keeps that case apart from the 0 that
// MeasurePitch gives for silence. It renders 2.2 s and measures the last 2.0 s.
double PitchOf(const Bytes& file, int channel = 0) {
    AsapPtr asap = LoadTune(file);
    if (!asap || !ASAP_PlaySong(asap.get(), 0, -1)) return -1;
    const auto pcm = Render(asap.get(), 2.2);
    return MeasurePitch(Tail(pcm[channel], 0.2), kRate);
}

}  // namespace

// Each case puts its header lines in front of a single $2000 block. Only the result of Load is
// checked; nothing is played.
TEST(SapplayHeader, AcceptsAndRefusesHeaders) {
    // A lone RTS, so INIT and PLAYER at $2000 would both return at once.
    const Bytes code = {0x60};
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"minimal type B", {"TYPE B", "INIT 2000", "PLAYER 2000"}, true},
        {"every tag", {"AUTHOR \"A\"", "NAME \"N\"", "DATE \"1/2000\"", "SONGS 3", "DEFSONG 2", "STEREO",
                       "NTSC", "TYPE B", "FASTPLAY 156", "INIT 2000", "MUSIC 3000", "PLAYER 2000",
                       "TIME 01:02.345 LOOP", "TIME 0:05", "TIME 00:07.5"}, true},
        {"blanks around values", {"TYPE B  ", "INIT  2000", "PLAYER 2000\t", "TIME 1:05  LOOP "}, true},
        {"unknown tag ignored", {"TYPE B", "COVOX D600", "FUTURE 1", "INIT 2000", "PLAYER 2000"}, true},
        {"no type", {"INIT 2000", "PLAYER 2000"}, false},
        {"unknown type", {"TYPE X", "INIT 2000", "PLAYER 2000"}, false},
        {"type B without player", {"TYPE B", "INIT 2000"}, false},
        {"type B without init", {"TYPE B", "PLAYER 2000"}, false},
        {"type C without music", {"TYPE C", "PLAYER 2000"}, false},
        {"type D without player", {"TYPE D", "INIT 2000"}, true},
        {"songs 0", {"SONGS 0", "TYPE B", "INIT 2000", "PLAYER 2000"}, false},
        {"songs 33", {"SONGS 33", "TYPE B", "INIT 2000", "PLAYER 2000"}, false},
        {"defsong beyond songs", {"SONGS 2", "DEFSONG 2", "TYPE B", "INIT 2000", "PLAYER 2000"}, false},
        {"bad hex", {"TYPE B", "INIT 20G0", "PLAYER 2000"}, false},
        {"fastplay 0", {"TYPE B", "FASTPLAY 0", "INIT 2000", "PLAYER 2000"}, false},
        {"bad time", {"TYPE B", "INIT 2000", "PLAYER 2000", "TIME 1:5"}, false},
        {"time with junk", {"TYPE B", "INIT 2000", "PLAYER 2000", "TIME 1:05 FOREVER"}, false},
    };
    // A fresh player per case, so a refused header cannot leave state behind for the next one.
    for (const Case& c : cases) {
        const Bytes file = MakeSap(c.lines, {{0x2000, code}});
        AsapPtr asap(ASAP_New());
        EXPECT_EQ(c.ok, ASAP_Load(asap.get(), "x.sap", file.data(), static_cast<int>(file.size())))
            << c.what;
    }
}

// TIME values come back in milliseconds and are indexed by song. Indices outside 0..SONGS-1,
// negative included, give -1.
TEST(SapplayHeader, ReportsTags) {
    const Bytes file = MakeSap({"AUTHOR \"Some One\"", "NAME \"A Tune\"", "SONGS 3", "DEFSONG 1", "STEREO",
                                "TYPE B", "INIT 2000", "PLAYER 2000", "TIME 01:02.345 LOOP", "TIME 0:05",
                                "TIME 00:07.5"},
                               {{0x2000, {0x60}}});
    AsapPtr asap = LoadTune(file);
    ASSERT_TRUE(asap);
    const ASAPInfo* info = ASAP_GetInfo(asap.get());
    EXPECT_STREQ("A Tune", ASAPInfo_GetTitleOrFilename(info));
    EXPECT_STREQ("Some One", ASAPInfo_GetAuthor(info));
    EXPECT_EQ(2, ASAPInfo_GetChannels(info));
    EXPECT_EQ(3, ASAPInfo_GetSongs(info));
    EXPECT_EQ(1, ASAPInfo_GetDefaultSong(info));
    // 01:02.345 is 62 s and 345 ms, so 62345. The "00:07.5" case below shows that a single
    // fractional digit counts as tenths: 7500.
    EXPECT_EQ(62345, ASAPInfo_GetDuration(info, 0));
    EXPECT_EQ(5000, ASAPInfo_GetDuration(info, 1));
    EXPECT_EQ(7500, ASAPInfo_GetDuration(info, 2));
    EXPECT_EQ(-1, ASAPInfo_GetDuration(info, 3));
    EXPECT_EQ(-1, ASAPInfo_GetDuration(info, -1));
}

// The header here ends its lines with bare LF. Without a NAME tag, the title is the file name
// without its directory or extension. Without AUTHOR, the author is empty. Without STEREO, there
// is one channel.
TEST(SapplayHeader, TitleFallsBackToFileNameAndLineEndsMayBeBare) {
    const std::string text = "SAP\nTYPE B\nINIT 2000\nPLAYER 2000\n";
    Bytes file(text.begin(), text.end());
    // Block header: start $2000, end $2000, both little-endian, then one RTS byte.
    Append(file, {0xFF, 0xFF, 0x00, 0x20, 0x00, 0x20, 0x60});
    AsapPtr asap(ASAP_New());
    ASSERT_TRUE(ASAP_Load(asap.get(), "music/Some Tune.SAP", file.data(), static_cast<int>(file.size())));
    EXPECT_STREQ("Some Tune", ASAPInfo_GetTitleOrFilename(ASAP_GetInfo(asap.get())));
    EXPECT_STREQ("", ASAPInfo_GetAuthor(ASAP_GetInfo(asap.get())));
    EXPECT_EQ(1, ASAPInfo_GetChannels(ASAP_GetInfo(asap.get())));
}

// Every refused file must also fail PlaySong and make Generate write nothing. A failed Load
// therefore leaves nothing playable.
TEST(SapplayHeader, RefusesOtherFormatsAndBrokenBinaries) {
    const Bytes good = MakeTypeB(ToneInit(0, {}));
    struct Case {
        const char* what;
        const char* name;
        Bytes file;
    };
    Bytes noFfff = good;
    // The header text is plain ASCII, so the first $FF $FF is the binary marker. Zeroing its first
    // byte breaks it.
    const size_t binary = std::string(good.begin(), good.end()).find("\xFF\xFF");
    noFfff[binary] = 0x00;
    // Drops the player's final RTS, so the last block's end address points past the data.
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes wrapping = MakeSap({"TYPE B", "INIT 2000", "PLAYER 2000"}, {});
    // Start $F000, end $0FFF.
    Append(wrapping, {0x00, 0xF0, 0xFF, 0x0F, 0x60});  // end below start
    Bytes shortHeader = MakeSap({"TYPE B", "INIT 2000", "PLAYER 2000"}, {});
    // Only the start address and one byte of the end address.
    Append(shortHeader, {0x00, 0x20, 0x00});
    const std::vector<Case> cases = {
        {"not a sap extension", "tune.rmt", good},
        {"no extension", "tune", good},
        {"no $FFFF", "x.sap", noFfff},
        {"block cut short", "x.sap", truncated},
        {"block wrapping past 64 KB", "x.sap", wrapping},
        {"block header cut short", "x.sap", shortHeader},
        {"no blocks at all", "x.sap", MakeSap({"TYPE B", "INIT 2000", "PLAYER 2000"}, {})},
        {"not SAP", "x.sap", Bytes{'S', 'A', 'X', '\r', '\n'}},
        {"type R shorter than a frame", "x.sap", MakeTypeR({1, 2, 3}, 1)},
        {"stereo type R shorter than a frame", "x.sap", MakeTypeR(Bytes(9, 0), 1, {"STEREO"})},
    };
    for (const Case& c : cases) {
        AsapPtr asap(ASAP_New());
        EXPECT_FALSE(ASAP_Load(asap.get(), c.name, c.file.data(), static_cast<int>(c.file.size()))) << c.what;
        EXPECT_FALSE(ASAP_PlaySong(asap.get(), 0, -1)) << c.what;
        unsigned char buf[64];
        EXPECT_EQ(0, ASAP_Generate(asap.get(), buf, sizeof buf, ASAPSampleFormat_S16_L_E)) << c.what;
    }
    // The extension check ignores case: ".SaP" loads.
    AsapPtr asap(ASAP_New());
    EXPECT_TRUE(ASAP_Load(asap.get(), "x.SaP", good.data(), static_cast<int>(good.size())));
}

// A third block at $200B rewrites one byte of the first block. Because blocks are copied in file
// order, the later one wins.
TEST(SapplayHeader, OverlappingBlocksLoadInFileOrder) {
    // The second block overwrites the tone's AUDF1 value (the byte after
    // the first LDA #): 99 instead of 49 halves the pitch.
    Bytes init = ToneInit(0, {{0, 49}, {1, 0xAF}});
    Append(init, Rts());
    // Each Poke is 5 bytes. After the AUDCTL and SKCTL pokes, LDA sits at offset 10 and its
    // operand at 11.
    const size_t audfOperand = 11;  // AUDCTL poke, SKCTL poke, then LDA #49
    ASSERT_EQ(49, init[audfOperand]);
    Bytes file = MakeSap({"TYPE B", "INIT 2000", "PLAYER 2100"},
                         {{0x2000, init}, {0x2100, {0x60}}, {static_cast<uint16_t>(0x2000 + audfOperand), {99}}});
    AsapPtr asap = LoadTune(file);
    ASSERT_TRUE(asap);
    ASSERT_TRUE(ASAP_PlaySong(asap.get(), 0, -1));
    // AUDF 99 at 64 kHz: 1773447 / 5600 ≈ 316.7 Hz.
    EXPECT_NEAR(kPal / (2 * 28 * 100), MeasurePitch(Tail(Render(asap.get(), 1.2)[0], 0.2), kRate), 0.5);
}

// In these AUDCTL values, 0x01 picks the 15 kHz base, 0x40 and 0x20 clock channel 1 or channel 3
// at the machine rate, and 0x10 and 0x08 join 1+2 or 3+4 into 16 bits. At the machine rate, the
// expected divisor adds 4 cycles for a single channel and 7 for a joined pair.
TEST(SapplayPokey, PitchInEveryClockMode) {
    struct Case {
        const char* what;
        uint8_t audctl;
        std::vector<std::pair<int, uint8_t>> regs;
        bool ntsc;
        double expected;
    };
    const std::vector<Case> cases = {
        {"64 kHz", 0x00, {{0, 49}, {1, 0xAF}}, false, kPal / (2 * 28 * 50)},
        {"64 kHz NTSC", 0x00, {{0, 49}, {1, 0xAF}}, true, kNtsc / (2 * 28 * 50)},
        {"15 kHz", 0x01, {{2, 9}, {3, 0xAF}}, false, kPal / (2 * 114 * 10)},
        {"1.79 MHz channel 1", 0x40, {{0, 255}, {1, 0xAF}}, false, kPal / (2 * (255 + 4))},
        {"1.79 MHz channel 3", 0x20, {{4, 200}, {5, 0xAF}}, false, kPal / (2 * (200 + 4))},
        {"joined 1+2 at 1.79 MHz", 0x50, {{0, 0x00}, {2, 0x0C}, {3, 0xAF}}, false, kPal / (2 * (0x0C00 + 7))},
        {"joined 3+4 at 64 kHz", 0x08, {{4, 0x10}, {6, 0x01}, {7, 0xAF}}, false, kPal / (2 * 28 * (0x110 + 1))},
        {"channel 4 at 64 kHz", 0x00, {{6, 20}, {7, 0xA8}}, false, kPal / (2 * 28 * 21)},
    };
    // The NTSC tag switches the clock the tune runs on, which the NTSC case checks against kNtsc.
    for (const Case& c : cases) {
        std::vector<std::string> extra;
        if (c.ntsc) extra.push_back("NTSC");
        const Bytes file = MakeTypeB(ToneInit(c.audctl, c.regs), {}, extra);
        // The tolerance is 0.2 % of the expected pitch, tight enough to tell AUDF n from n+1 at
        // these dividers.
        EXPECT_NEAR(c.expected, PitchOf(file), c.expected * 0.002) << c.what;
    }
}

// Each expected value is traced by hand. BCD $19+$28=$47. $50-$01 with the carry clear takes one
// more: $48. $F0+$30 sets the carry, so $10+$20+1=$31. $81 goes through ASL ($02, C=1), ROL ($05),
// LSR ($02, C=1), ROR ($81). For (zp),Y: $30F0+$15=$3105. For (zp,X): $90+2 → $3100. LAX then SAX
// stores $3C&$0F=$0C. DCP makes $2F and ISC makes it $30 again, so $50-$30=$20. The loop adds 7
// five times: 35.
TEST(SapplayCpu, InstructionResultsSetThePitch) {
    // Each snippet leaves a value in A; INIT stores it in AUDF1 and the
    // tone's pitch tells which value the CPU computed.
    struct Case {
        const char* what;
        Bytes code;
        int expected;
    };
    const std::vector<Case> cases = {
        {"decimal ADC", {0xF8, 0x18, 0xA9, 0x19, 0x69, 0x28, 0xD8}, 0x47},
        {"decimal SBC with borrow", {0xF8, 0x18, 0xA9, 0x50, 0xE9, 0x01, 0xD8}, 0x48},
        {"binary ADC carries", {0x18, 0xA9, 0xF0, 0x69, 0x30, 0xA9, 0x10, 0x69, 0x20}, 0x31},
        {"SBC borrows", {0x38, 0xA9, 0x10, 0xE9, 0x20, 0x49, 0xFF}, 0x0F},  // $F0 ^ $FF
        {"shifts and rotates", {0xA9, 0x81, 0x0A, 0x2A, 0x4A, 0x6A}, 0x81},
        {"(zp),Y across a page", {0xA9, 0xF0, 0x85, 0x90, 0xA9, 0x30, 0x85, 0x91, 0xA9, 0x42, 0x8D, 0x05, 0x31,
                                  0xA9, 0x00, 0xA0, 0x15, 0xB1, 0x90}, 0x42},
        {"(zp,X)", {0xA9, 0x00, 0x85, 0x92, 0xA9, 0x31, 0x85, 0x93, 0xA9, 0x37, 0x8D, 0x00, 0x31,
                    0xA2, 0x02, 0xA9, 0x00, 0xA1, 0x90}, 0x37},
        {"JMP ($xxFF) takes the high byte from the same page",
         {0xA9, 0x10, 0x8D, 0xFF, 0x30, 0xA9, 0x20, 0x8D, 0x00, 0x30, 0xA9, 0x21, 0x8D, 0x00, 0x31,
          0x6C, 0xFF, 0x30}, 0x3A},  // lands at $2010 (sets A = $3A), not $2110 (A = $50)
        // The subroutine reads the byte pushed before the call through TSX.
        {"stack and subroutine", {0xA9, 0x21, 0x48, 0xA9, 0x00, 0x20, 0x60, 0x20, 0xA8, 0x68, 0x98}, 0x24},
        {"LAX and SAX", {0xA9, 0x3C, 0x85, 0x94, 0xA7, 0x94, 0xA9, 0x0F, 0x87, 0x95, 0xA5, 0x95}, 0x0C},
        {"DCP and ISC", {0xA9, 0x30, 0x85, 0x96, 0xC7, 0x96, 0x38, 0xA9, 0x50, 0xE7, 0x96}, 0x20},
        {"compare and branch", {0xA2, 0x05, 0xA9, 0x00, 0x18, 0x69, 0x07, 0xCA, 0xD0, 0xFB}, 35},
    };
    for (const Case& c : cases) {
        // $2000: the snippet, then STA AUDF1 and the tone; $2010 and $2060
        // hold the helpers some snippets jump to.
        Bytes init = {0x4C, 0x00, 0x22};
        // The snippet runs at $2200. The STA AUDF1 right after it is where the JMP helpers return.
        Bytes main = c.code;
        Append(main, {0x8D, 0x00, 0xD2});
        Append(main, ToneInit(0, {{1, 0xAF}}));
        Append(main, Rts());
        Bytes jumpTarget = {0xA9, 0x3A, 0x4C};  // $2010: LDA #$3A : JMP back
        // The address of that STA. It depends on the snippet's length, so both JMP helpers are
        // rebuilt for every case.
        const uint16_t back = static_cast<uint16_t>(0x2200 + c.code.size());
        Append(jumpTarget, {static_cast<uint8_t>(back), static_cast<uint8_t>(back >> 8)});
        // Placed at $2110, the address a JMP ($30FF) would reach if it read the high byte from
        // $3100.
        Bytes wrongTarget = {0xA9, 0x50, 0x4C, static_cast<uint8_t>(back), static_cast<uint8_t>(back >> 8)};
        // After JSR, the stack holds the two return bytes, then the byte pushed earlier at S+3.
        // Hence $0103,X. Adding 3 to $21 gives $24.
        const Bytes subroutine = {0xBA, 0xBD, 0x03, 0x01, 0x18, 0x69, 0x03, 0x60};  // TSX, LDA $0103,X, +3
        // PLAYER at $2300 keeps the per-frame call away from every block used by the snippets.
        const Bytes file = MakeSap({"TYPE B", "INIT 2000", "PLAYER 2300"},
                                   {{0x2000, init}, {0x2010, jumpTarget}, {0x2060, subroutine},
                                    {0x2110, wrongTarget}, {0x2200, main}, {0x2300, {0x60}}});
        // A value v lands in AUDF1, so the pitch is clock / (2 * 28 * (v + 1)).
        const double expected = kPal / (2 * 28 * (c.expected + 1));
        EXPECT_NEAR(expected, PitchOf(file), expected * 0.003) << c.what;
    }
}

// AUDCTL 0x04 filters channel 1 with channel 3's clock. Offset 9 (STIMER) is written before and
// after the set-up so both dividers start together. AUDC3 0xA0 keeps channel 3 itself at volume 0.
TEST(SapplayPokey, HighPassFilterCancelsEqualFrequencies) {
    // Channel 1 filtered by a silent channel 3: at the same rate the two
    // flip-flops agree and nothing is heard; at half the rate channel 1 is.
    const auto levelWith = [](uint8_t audf3) {
        const Bytes file = MakeTypeB(ToneInit(0x04, {{9, 0}, {0, 49}, {1, 0xAF}, {4, audf3}, {5, 0xA0}, {9, 0}}));
        AsapPtr asap = LoadTune(file);
        EXPECT_TRUE(asap && ASAP_PlaySong(asap.get(), 0, -1));
        return Rms(Tail(Render(asap.get(), 1.0)[0], 0.3));
    };
    // Same divider: near silence (below 50). A channel 3 half as fast lets channel 1 through
    // (above 2000).
    EXPECT_LT(levelWith(49), 50.0);
    EXPECT_GT(levelWith(99), 2000.0);
}

TEST(SapplayPokey, VolumeOnlyAndDistortionsAreHeard) {
    struct Case {
        const char* what;
        uint8_t audc;
        bool loud;
    };
    // Channel 1 at 64 kHz / 50: pure tone, 17-bit noise, 4-bit buzz, volume
    // 0, and volume-only (a constant level: silent once the DC is gone).
    const std::vector<Case> cases = {
        {"pure tone", 0xAF, true}, {"17-bit noise", 0x8F, true}, {"4-bit poly", 0xCF, true},
        {"5-bit gated tone", 0x2F, true}, {"volume 0", 0xA0, false}, {"volume only", 0x1F, false},
    };
    // Each case changes only AUDC1, so any change in level comes from the distortion or volume
    // bits alone.
    for (const Case& c : cases) {
        const Bytes file = MakeTypeB(ToneInit(0, {{0, 49}, {1, c.audc}}));
        AsapPtr asap = LoadTune(file);
        ASSERT_TRUE(asap && ASAP_PlaySong(asap.get(), 0, -1)) << c.what;
        const double rms = Rms(Tail(Render(asap.get(), 1.0)[0], 0.3));
        // Loud and quiet cases are judged by separate thresholds, with a wide gap between them.
        if (c.loud) EXPECT_GT(rms, 1500.0) << c.what;
        else EXPECT_LT(rms, 20.0) << c.what;
    }
}

// Player: LDA $80, EOR #$0F, STA $80, ORA #$10, STA AUDC1. AUDC1 alternates between $1F and $10,
// volume-only at 15 and 0.
TEST(SapplayPokey, VolumeOnlyWritesMakeASampledWave) {
    // The player flips channel 1 between volume-only 15 and 0 at every call,
    // at FASTPLAY 78 (four calls per PAL frame): a square at 4 * 49.86 / 2 Hz.
    Bytes player = {0xA5, 0x80, 0x49, 0x0F, 0x85, 0x80, 0x09, 0x10, 0x8D, 0x01, 0xD2};
    const Bytes file = MakeTypeB(ToneInit(0, {}), player, {"FASTPLAY 78"});
    // FASTPLAY counts scanlines of 114 cycles: 1773447 / 8892 ≈ 199.4 calls per second. One on/off
    // cycle takes two calls, so the square is at ≈ 99.7 Hz.
    const double callRate = kPal / (78 * 114);
    EXPECT_NEAR(callRate / 2, PitchOf(file), 0.5);
}

// With STEREO, register offsets $10 and up reach the second chip, which feeds channel 1 (right).
TEST(SapplayTypes, StereoSendsEachChipToItsSide) {
    const Bytes file = MakeTypeB(ToneInit(0, {{0, 49}, {1, 0xAF}, {0x10, 99}, {0x11, 0xAF}}), {}, {"STEREO"});
    AsapPtr asap = LoadTune(file);
    ASSERT_TRUE(asap && ASAP_PlaySong(asap.get(), 0, -1));
    const auto pcm = Render(asap.get(), 1.2);
    ASSERT_EQ(2u, pcm.size());
    EXPECT_NEAR(kPal / (2 * 28 * 50), MeasurePitch(Tail(pcm[0], 0.2), kRate), 0.5);
    EXPECT_NEAR(kPal / (2 * 28 * 100), MeasurePitch(Tail(pcm[1], 0.2), kRate), 0.5);
    // A mono tune sees both address ranges as one chip.
    const Bytes mono = MakeTypeB(ToneInit(0, {{0x10, 49}, {0x11, 0xAF}}));
    EXPECT_NEAR(kPal / (2 * 28 * 50), PitchOf(mono), 0.5);
}

// A frame holds AUDF1, AUDC1 … AUDF4, AUDC4, AUDCTL: 9 bytes per chip, played once per frame. 200
// frames outlast the 2.2 s that PitchOf renders.
TEST(SapplayTypes, TypeRPlaysRegisterFrames) {
    Bytes frame = {49, 0xAF, 0, 0, 0, 0, 0, 0, 0x00};
    EXPECT_NEAR(kPal / (2 * 28 * 50), PitchOf(MakeTypeR(frame, 200)), 0.5);
    Bytes stereo = frame;
    // The second chip's frame sets channel 2 (AUDF2 99, AUDC2 pure tone), not channel 1.
    Append(stereo, {0, 0, 99, 0xAF, 0, 0, 0, 0, 0x00});
    const Bytes file = MakeTypeR(stereo, 200, {"STEREO"});
    EXPECT_NEAR(kPal / (2 * 28 * 50), PitchOf(file, 0), 0.5);
    EXPECT_NEAR(kPal / (2 * 28 * 100), PitchOf(file, 1), 0.5);
    // Past its last frame the tune starts over instead of ending.
    AsapPtr asap = LoadTune(MakeTypeR(frame, 3));
    ASSERT_TRUE(asap && ASAP_PlaySong(asap.get(), 0, -1));
    // With only 3 frames, 2 s still come out in full, which proves playback wraps around instead
    // of stopping.
    EXPECT_EQ(size_t(kRate * 2), Render(asap.get(), 2.0)[0].size());
}

// The song number reaches PLAYER+3 in X, which the code copies to Y to index MUSIC. Song 0 reads
// 49 and song 1 reads 99.
TEST(SapplayTypes, TypeCCallsInitTwiceWithMusicAndSong) {
    // PLAYER+3: with A=$70 keep X/Y (MUSIC) at $82; with A=0 play the AUDF
    // value found at MUSIC + song. PLAYER+6 is the per-frame call.
    const Bytes code = {0x60, 0xEA, 0xEA,        // $3000 +0
            0x4C, 0x0A, 0x30,        // $3003 +3 -> $300A
            0x4C, 0x09, 0x30,        // $3006 +6 -> $3009
            0x60,                    // $3009 play: RTS
            0xC9, 0x70,              // $300A CMP #$70
            0xD0, 0x05,              //       BNE song
            0x86, 0x82,              //       STX $82
            0x84, 0x83,              //       STY $83
            0x60,                    //       RTS
            0x8A, 0xA8,              // song: TXA, TAY
            0xB1, 0x82,              //       LDA ($82),Y
            0x8D, 0x00, 0xD2,        //       STA AUDF1
            0xA9, 0xAF, 0x8D, 0x01, 0xD2,  // AUDC1
            0xA9, 0x03, 0x8D, 0x0F, 0xD2,  // SKCTL
            0x60};
    const Bytes file = MakeSap({"SONGS 2", "TYPE C", "PLAYER 3000", "MUSIC 4000"},
                               {{0x3000, code}, {0x4000, {49, 99}}});
    for (int song = 0; song < 2; ++song) {
        AsapPtr asap = LoadTune(file);
        // A fresh load per song, so the $82 pointer is set up by that song's own first call.
        ASSERT_TRUE(asap && ASAP_PlaySong(asap.get(), song, -1));
        const double expected = kPal / (2 * 28 * (song == 0 ? 50 : 100));
        EXPECT_NEAR(expected, MeasurePitch(Tail(Render(asap.get(), 1.2)[0], 0.2), kRate), 0.5) << song;
    }
}

TEST(SapplayTypes, TypeDPlayerInterruptsAMainLoopThatGoesOn) {
    // INIT never returns: it keeps copying $80 to AUDF1. The PLAYER, called
    // like an interrupt, sets $80; the tone proves the loop resumed.
    Bytes init = ToneInit(0, {{1, 0xAF}});
    // The loop starts 5 bytes before the JMP, which is why the jump target is init.size() - 5.
    Append(init, {0xA5, 0x80, 0x8D, 0x00, 0xD2});  // loop: LDA $80 : STA AUDF1
    Append(init, Jmp(static_cast<uint16_t>(0x2000 + init.size() - 5)));
    Bytes player = {0xA9, 49, 0x85, 0x80, 0x60};
    const Bytes file = MakeSap({"TYPE D", "INIT 2000", "PLAYER 2100"}, {{0x2000, init}, {0x2100, player}});
    EXPECT_NEAR(kPal / (2 * 28 * 50), PitchOf(file), 0.5);
}

TEST(SapplayTypes, TypeSCountsFramesDownAtZeroPage45) {
    // INIT waits until $45 has gone 0 -> $FF -> $FE, then starts the tone.
    Bytes init = {0xA5, 0x45, 0xC9, 0xFE, 0xD0, 0xFA};  // wait: LDA $45 : CMP #$FE : BNE wait
    Append(init, ToneInit(0, {{0, 49}, {1, 0xAF}}));
    // JMP to itself: after starting the tone, INIT spins forever. The test only works if the
    // player keeps time around it.
    Append(init, Jmp(static_cast<uint16_t>(0x2000 + init.size())));
    const Bytes file = MakeSap({"TYPE S", "INIT 2000"}, {{0x2000, init}});
    AsapPtr asap = LoadTune(file);
    ASSERT_TRUE(asap && ASAP_PlaySong(asap.get(), 0, -1));
    const auto pcm = Render(asap.get(), 1.2);
    // One PAL frame is 312 lines of 114 cycles, so about 962 samples at 48 kHz. The tone must not
    // start within it, which shows the $45 countdown takes more than that frame.
    const size_t frame = static_cast<size_t>(kRate * 312 * 114 / kPal);
    EXPECT_LT(Rms(std::vector<double>(pcm[0].begin(), pcm[0].begin() + frame)), 20.0);
    EXPECT_NEAR(kPal / (2 * 28 * 50), MeasurePitch(Tail(pcm[0], 0.2), kRate), 0.5);
}

TEST(SapplayTypes, InitReceivesTheSongNumber) {
    // INIT: STA AUDF1 (A = song), tone on channel 1.
    Bytes init = {0x8D, 0x00, 0xD2};
    Append(init, ToneInit(0, {{1, 0xAF}}));
    // SONGS 32 allows songs 0..31. Song n stores n in AUDF1, so the pitch divides by n + 1.
    const Bytes file = MakeTypeB(init, {}, {"SONGS 32"});
    AsapPtr asap = LoadTune(file);
    ASSERT_TRUE(asap);
    for (int song : {9, 31}) {
        ASSERT_TRUE(ASAP_PlaySong(asap.get(), song, -1));
        EXPECT_NEAR(kPal / (2 * 28 * (song + 1)), MeasurePitch(Tail(Render(asap.get(), 1.2)[0], 0.2), kRate),
                    kPal / (2 * 28 * (song + 1)) * 0.002)
            << song;
    }
    // One past the last song and negative numbers are both refused.
    EXPECT_FALSE(ASAP_PlaySong(asap.get(), 32, -1));
    EXPECT_FALSE(ASAP_PlaySong(asap.get(), -1, -1));
}

TEST(SapplayPlayback, DurationLimitsOutputAndSeekMatchesStraightPlay) {
    // A tune that changes every frame (the player steps AUDF1), so any
    // misplaced seek shows.
    Bytes player = {0xE6, 0x80, 0xA5, 0x80, 0x8D, 0x00, 0xD2};  // INC $80, LDA $80, STA AUDF1
    // The player increments $80 and writes it to AUDF1 every frame, so each frame's pitch differs
    // from the last.
    const Bytes file = MakeTypeB(ToneInit(0, {{1, 0xAF}}), player);
    AsapPtr asap = LoadTune(file);
    ASSERT_TRUE(asap);

    // A 1000 ms duration gives exactly 48000 samples out of the 3 s asked for, and then nothing
    // more.
    ASSERT_TRUE(ASAP_PlaySong(asap.get(), 0, 1000));
    EXPECT_EQ(size_t(kRate), Render(asap.get(), 3.0)[0].size());
    unsigned char buf[16];
    EXPECT_EQ(0, ASAP_Generate(asap.get(), buf, sizeof buf, ASAPSampleFormat_S16_L_E));

    // The -1 duration plays without end, so 4 s renders in full.
    ASSERT_TRUE(ASAP_PlaySong(asap.get(), 0, -1));
    const std::vector<double> straight = Render(asap.get(), 4.0)[0];
    // The order seeks backwards as well as forwards. Each seek must reproduce the straight render
    // sample for sample from ms * 48.
    for (int ms : {2500, 1000, 3000, 0}) {  // back and forth
        ASSERT_TRUE(ASAP_Seek(asap.get(), ms));
        const std::vector<double> after = Render(asap.get(), 0.5)[0];
        const size_t from = static_cast<size_t>(ms) * kRate / 1000;
        ASSERT_EQ(std::vector<double>(straight.begin() + from, straight.begin() + from + after.size()), after)
            << ms;
    }
}

// Each format restarts the song, so all three buffers hold the same first 1000 mono samples.
TEST(SapplayPlayback, SampleFormats) {
    const Bytes file = MakeTypeB(ToneInit(0, {{0, 49}, {1, 0xAF}}));
    AsapPtr asap = LoadTune(file);
    ASSERT_TRUE(asap);
    // 2000 bytes is 1000 16-bit mono frames. U8 needs one byte per frame.
    std::vector<unsigned char> le(2000), be(2000), u8(1000);
    ASSERT_TRUE(ASAP_PlaySong(asap.get(), 0, -1));
    ASSERT_EQ(2000, ASAP_Generate(asap.get(), le.data(), 2000, ASAPSampleFormat_S16_L_E));
    ASSERT_TRUE(ASAP_PlaySong(asap.get(), 0, -1));
    ASSERT_EQ(2000, ASAP_Generate(asap.get(), be.data(), 2000, ASAPSampleFormat_S16_B_E));
    ASSERT_TRUE(ASAP_PlaySong(asap.get(), 0, -1));
    ASSERT_EQ(1000, ASAP_Generate(asap.get(), u8.data(), 1000, ASAPSampleFormat_U8));
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(le[2 * i], be[2 * i + 1]);
        ASSERT_EQ(le[2 * i + 1], be[2 * i]);
        // U8 is the high byte of the signed sample moved up by 128.
        ASSERT_EQ(static_cast<unsigned char>(le[2 * i + 1] + 128), u8[i]);
    }
    // Only whole frames are written.
    EXPECT_EQ(2, ASAP_Generate(asap.get(), le.data(), 3, ASAPSampleFormat_S16_L_E));
}

// Code that fails inside INIT makes PlaySong refuse. For the other cases, the player must still
// render the full 3 s.
TEST(SapplayHostile, MisbehavingCodeStillReturns) {
    struct Case {
        const char* what;
        Bytes file;
        bool plays;
    };
    const Bytes jam = {0x02};
    const Bytes spin = {0x4C, 0x00, 0x21};  // JMP * at $2100
    const Bytes init = ToneInit(0, {{0, 49}, {1, 0xAF}});
    Bytes initSpin = init;
    Append(initSpin, Jmp(static_cast<uint16_t>(0x2000 + init.size())));
    // Every pass pushes one more byte, so the 256-byte stack wraps around.
    Bytes stackEater = {0x48, 0x4C, 0x00, 0x21};  // PHA : JMP $2100 (wraps the stack)
    const std::vector<Case> cases = {
        {"player jams", MakeTypeB(init, jam), true},
        {"player loops forever", MakeTypeB(init, spin), true},
        {"player overflows the stack", MakeTypeB(init, stackEater), true},
        {"init jams", MakeTypeB(jam), false},
        {"init never returns", MakeSap({"TYPE B", "INIT 2000", "PLAYER 2000"}, {{0x2000, initSpin}}), false},
        {"type D init jams", MakeSap({"TYPE D", "INIT 2000", "PLAYER 2000"}, {{0x2000, jam}}), true},
        {"type D player never returns", MakeSap({"TYPE D", "INIT 2000", "PLAYER 2100"},
                                                {{0x2000, initSpin}, {0x2100, spin}}), true},
        {"code runs off into empty memory", MakeSap({"TYPE S", "INIT 2000"}, {{0x2000, {0xEA}}}), true},
        {"player is the WSYNC loop", MakeTypeB(init, {0x8D, 0x0A, 0xD4, 0x4C, 0x00, 0x21}), true},
    };
    for (const Case& c : cases) {
        AsapPtr asap = LoadTune(c.file);
        ASSERT_TRUE(asap) << c.what;
        // `plays` gives the expected PlaySong result for each case.
        EXPECT_EQ(c.plays, ASAP_PlaySong(asap.get(), 0, -1)) << c.what;
        if (!c.plays) continue;
        // Each playable case must still produce 144000 samples, however the code misbehaves.
        EXPECT_EQ(size_t(kRate * 3), Render(asap.get(), 3.0)[0].size()) << c.what;
    }
}
