/*
 * Checks the offline pass over a decoder. AnalyzeGain turns a track's RMS and peak into a gain,
 * and RenderWav writes 16-bit stereo 48 kHz PCM into a stream behind a 44-byte header. Each test
 * builds a FakeDecoder and sets how long it runs, its block size or a render hook. It then reads
 * back what came out: AnalyzeGain's number and the decoder's rendered frame count, or the WAV
 * bytes through Wav. Most tests are tables of cases, each traced to the frame counts and sample
 * values the code must produce.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FakeDecoder.h"
#include "OfflineRender.h"

namespace {

using offline::kBlockFrames;

// A square wave of amplitude `level` with a single sample of `spike` at the
// start, so its RMS is `level` and its peak `spike` for any useful length.
FakeDecoder SpikedSquare(float level, float spike, double duration = 0.0) {
    FakeDecoder d;
    d.duration = duration;
    // Frame 0 of the left channel holds the spike, and every other sample alternates between level
    // and -level. Over a long run that single spike barely moves the mean square, which stays near
    // level².
    d.sample = [=](uint64_t k, int c) {
        if (k == 0 && c == 0) return spike;
        return (k & 1) ? -level : level;
    };
    return d;
}

TEST(AnalyzeGain, GainFollowsRmsAndPeak) {
    struct Case {
        const char* name;
        float level;
        float spike;
        float expected;
    };
    // The cases fit a gain of 0.15 / RMS, limited by 0.98 / peak and clamped to [0.25, 4], except
    // that the peak limit may push it below 0.25. Silent input, and input at 0.0001, both give
    // 1.0.
    const Case cases[] = {
        {"peak-limited", 0.05f, 0.5f, 1.96f},      // 0.15/0.05 = 3.0, 0.98/0.5 smaller
        {"loud: floor 0.25", 0.8f, 1.0f, 0.25f},   // 0.15/0.8 clamped up
        {"quiet: ceiling 4", 0.01f, 0.02f, 4.0f},  // 15 clamped down
        {"peak below floor", 0.8f, 5.0f, 0.196f},  // 0.98/5 undercuts 0.25
        {"silent", 0.0f, 0.0f, 1.0f},
        {"peak at threshold", 0.0001f, 0.0001f, 1.0f},
    };
    for (const Case& c : cases) {
        FakeDecoder d = SpikedSquare(c.level, c.spike);
        EXPECT_NEAR(offline::AnalyzeGain(d, nullptr), c.expected, 1e-4) << c.name;
    }
}

TEST(AnalyzeGain, DecoderThatGivesNothingYields1) {
    FakeDecoder d = SpikedSquare(0.05f, 0.5f);
    d.length = 0;
    EXPECT_EQ(offline::AnalyzeGain(d, nullptr), 1.0f);
}

TEST(AnalyzeGain, MeasuresOverTheStatedLengthCappedAt180s) {
    struct Case {
        double duration;
        uint64_t length;
        uint64_t expectedFrames;
    };
    // The figures make kBlockFrames 4096: 180 s at 48 kHz is 8,640,000 frames, or 2109.4 blocks,
    // rounded up to 2110. An unstated duration measures 4,320,000 frames.
    const Case cases[] = {
        {200.0, UINT64_MAX, 2110 * kBlockFrames},  // 8,640,000 rounded up to a block
        {0.0, UINT64_MAX, 1055 * kBlockFrames},    // 4,320,000 rounded up
        {2.5, UINT64_MAX, 30 * kBlockFrames},      // 120,000 rounded up
        {200.0, 10000, 10000},                     // the decoder ends first
    };
    for (const Case& c : cases) {
        FakeDecoder d = SpikedSquare(0.05f, 0.5f, c.duration);
        d.length = c.length;
        // The spike sits in frame 0, so every measured length still sees the same peak and gives a
        // gain of 1.96.
        EXPECT_NEAR(offline::AnalyzeGain(d, nullptr), 1.96f, 1e-4);
        EXPECT_EQ(d.renderedFrames, c.expectedFrames) << "stated " << c.duration;
    }
}

TEST(AnalyzeGain, CancelGives1BeforeTheNextBlock) {
    std::atomic<bool> cancel{false};
    FakeDecoder d = SpikedSquare(0.05f, 0.5f);
    // The hook runs on each render call. Raising cancel during the third call shows that
    // AnalyzeGain checks it before asking for a fourth block.
    d.onRender = [&] {
        if (d.renderCalls == 3) cancel = true;
    };
    EXPECT_EQ(offline::AnalyzeGain(d, &cancel), 1.0f);
    EXPECT_EQ(d.renderCalls, 3);
}

// What an export wrote, read back from the stream.
struct Wav {
    std::string bytes;
    uint32_t U32(size_t at) const {
        uint32_t v = 0;
        // Reads a little-endian 32-bit value, taking the most significant byte first in the loop.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    }
    int16_t Sample(uint64_t frame, int channel) const {
        // Each frame is four bytes (two 16-bit little-endian channels) after the 44-byte header.
        const size_t at = 44 + static_cast<size_t>(frame) * 4 + channel * 2;
        return static_cast<int16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
    }
    uint64_t Frames() const { return (bytes.size() - 44) / 4; }
};

Wav Export(FakeDecoder& d, bool* result, std::atomic<uint64_t>* progress = nullptr, std::atomic<bool>* cancel = nullptr,
           uint64_t cap = offline::kWavMaxFrames) {
    // A binary stream that RenderWav writes and str() then reads back.
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    *result = offline::RenderWav(d, out, d.duration, progress, cancel, cap);
    return Wav{out.str()};
}

// The header must agree with what follows it.
void ExpectConsistent(const Wav& w) {
    ASSERT_GE(w.bytes.size(), 44u);
    EXPECT_EQ((w.bytes.size() - 44) % 4, 0u);
    // Byte 40 holds the data size and byte 4 holds the RIFF size, which is the data size plus 36.
    EXPECT_EQ(w.U32(40), w.bytes.size() - 44);
    EXPECT_EQ(w.U32(4), w.bytes.size() - 8);
}

TEST(RenderWav, HeaderBytes) {
    FakeDecoder d;
    d.length = 1000;
    bool ok = false;
    Wav w = Export(d, &ok);
    EXPECT_TRUE(ok);
    // 1000 frames of four bytes give 4000 data bytes, and 48000 frames a second times 4 gives
    // 192000 bytes a second.
    const unsigned char expected[44] = {
        'R',  'I',  'F',  'F',  0xC4, 0x0F, 0x00, 0x00, 'W',  'A',  'V',  'E',    // 4000 + 36
        'f',  'm',  't',  ' ',  16,   0,    0,    0,    1,    0,    2,    0,      // PCM, stereo
        0x80, 0xBB, 0x00, 0x00, 0x00, 0xEE, 0x02, 0x00,                           // 48000, 192000
        4,    0,    16,   0,    'd',  'a',  't',  'a',  0xA0, 0x0F, 0x00, 0x00};  // 4000 bytes
    ASSERT_EQ(w.bytes.size(), 44u + 4000u);
    EXPECT_EQ(0, std::memcmp(w.bytes.data(), expected, 44));
}

TEST(RenderWav, SixteenBitRule) {
    // Samples are clamped to ±1 and multiplied by 32767 with truncation: 0.5 gives 16383.5,
    // written as 16383; 0.99999 gives 32766; 1e-5 gives 0. The right channel checks the negative
    // side.
    const float in[] = {1.5f, -1.5f, 0.5f, -0.5f, 0.99999f, 0.0f, 1.0f, -1.0f, 1e-5f, -1e-5f};
    const int16_t out[] = {32767, -32767, 16383, -16383, 32766, 0, 32767, -32767, 0, 0};
    FakeDecoder d;
    d.length = sizeof in / sizeof in[0];
    d.sample = [&](uint64_t k, int c) { return c == 0 ? in[k] : -in[k]; };
    bool ok = false;
    Wav w = Export(d, &ok);
    ASSERT_EQ(w.Frames(), d.length);
    for (uint64_t k = 0; k < d.length; ++k) {
        EXPECT_EQ(w.Sample(k, 0), out[k]) << in[k];
        EXPECT_EQ(w.Sample(k, 1), -out[k]) << -in[k];
    }
}

TEST(RenderWav, FrameCountsForStatedLengths) {
    struct Case {
        double duration;
        uint64_t length;
        size_t maxBlock;
        uint64_t expected;
    };
    // Expected counts are the stated length plus 48,000 frames. 2.5 s becomes 168,000 frames, or
    // 41.02 blocks of 4096, so 42 whole blocks are written. With 700-frame blocks, 0.5 s gives
    // 72,000 frames, passed on the 103rd block at 72,100.
    const Case cases[] = {
        {2.5, UINT64_MAX, SIZE_MAX, 42 * kBlockFrames},  // 168,000 + rest of the block
        {2.5, 50000, SIZE_MAX, 50000},                   // the decoder ends first
        {2.5, UINT64_MAX, 1000, 168000},                 // short blocks meet it exactly
        {0.5, UINT64_MAX, 700, 72100},                   // 72,000 passed by the last block
    };
    for (const Case& c : cases) {
        FakeDecoder d;
        d.duration = c.duration;
        d.length = c.length;
        d.maxBlock = c.maxBlock;
        d.sample = [](uint64_t, int) { return 0.5f; };
        bool ok = false;
        std::atomic<uint64_t> progress{0};
        Wav w = Export(d, &ok, &progress);
        EXPECT_TRUE(ok);
        EXPECT_EQ(w.Frames(), c.expected) << c.duration << " s, block " << c.maxBlock;
        EXPECT_EQ(progress.load(), c.expected);
        ExpectConsistent(w);
        // 0.5 in 16 bits is 16383, so the last frame is unfaded.
        EXPECT_EQ(w.Sample(w.Frames() - 1, 1), 16383) << "a stated length never fades";
    }
}

TEST(RenderWav, UnstatedLengthFadesOverTheLast4Seconds) {
    FakeDecoder d;
    d.sample = [](uint64_t, int) { return 0.5f; };
    bool ok = false;
    Wav w = Export(d, &ok);
    EXPECT_TRUE(ok);
    // With no stated length, 180 s is written, finished out to a whole block.
    EXPECT_EQ(w.Frames(), 2110 * kBlockFrames);  // 8,642,560
    ExpectConsistent(w);
    struct Point {
        uint64_t frame;
        int16_t expected;
    };
    // The fade spans the 192,000 frames from 8,448,000 to 8,640,000. At its middle the gain is
    // 0.5, so 0.5 × 0.5 × 32767 truncates to 8191. The rest of the last block after the fade stays
    // silent.
    const Point points[] = {
        {0, 16383},      {8447999, 16383}, {8448000, 16383},  // fade starts at gain 1.0
        {8544000, 8191},                                      // halfway: 0.25 * 32767 truncated
        {8639999, 0},    {8640000, 0},     {8642559, 0},
    };
    for (const Point& p : points) {
        EXPECT_EQ(w.Sample(p.frame, 0), p.expected) << "frame " << p.frame;
        EXPECT_EQ(w.Sample(p.frame, 1), p.expected) << "frame " << p.frame;
    }
    // Every 997th frame of the fade is checked to be no louder than the one before it.
    for (uint64_t k = 8448001; k < 8640000; k += 997)
        EXPECT_LE(w.Sample(k, 0), w.Sample(k - 1, 0)) << "fade must fall, frame " << k;
}

TEST(RenderWav, CancelLeavesAValidShorterFileAndFalse) {
    struct Case {
        int cancelAtCall;
        uint64_t expectedFrames;
    };
    // With cancel already set, the file is empty. When cancel is set during the third call, three
    // whole blocks are kept.
    const Case cases[] = {{1, 0}, {4, 3 * kBlockFrames}};
    for (const Case& c : cases) {
        std::atomic<bool> cancel{c.cancelAtCall == 1};
        FakeDecoder d;
        d.duration = 60.0;
        d.onRender = [&] {
            if (d.renderCalls == c.cancelAtCall - 1) cancel = true;
        };
        bool ok = true;
        Wav w = Export(d, &ok, nullptr, &cancel);
        EXPECT_FALSE(ok);
        EXPECT_EQ(w.Frames(), c.expectedFrames);
        ExpectConsistent(w);
    }
}

TEST(RenderWav, DecoderThatGivesNothingLeavesAnEmptyWavAndFalse) {
    FakeDecoder d;
    d.length = 0;
    bool ok = true;
    Wav w = Export(d, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(w.bytes.size(), 44u);
    EXPECT_EQ(w.U32(4), 36u);
    EXPECT_EQ(w.U32(40), 0u);
}

TEST(RenderWav, SizeCapEndsTheFileWithoutWrapping) {
    // kWavMaxFrames is the largest frame count whose RIFF size, 4n + 36 bytes, fits in 32 bits.
    static_assert(offline::kWavMaxFrames * 4 + 36 <= 0xFFFFFFFFull, "header must hold the cap");
    static_assert((offline::kWavMaxFrames + 1) * 4 + 36 > 0xFFFFFFFFull, "cap is the largest");
    struct Case {
        uint64_t length;
        uint64_t cap;
        bool expectedOk;
        uint64_t expectedFrames;
    };
    // Reaching the cap while the decoder still has frames returns false, whether the cut falls
    // inside a block or on its boundary. A decoder that ends exactly at the cap returns true.
    const Case cases[] = {
        {UINT64_MAX, 10000, false, 10000},  // cut inside a block
        {UINT64_MAX, 8192, false, 8192},    // cut at a block boundary
        {8192, 8192, true, 8192},           // ends exactly at the cap: nothing lost
    };
    for (const Case& c : cases) {
        FakeDecoder d;
        d.duration = 1e9;  // states far more than the header can hold
        d.length = c.length;
        bool ok = !c.expectedOk;
        Wav w = Export(d, &ok, nullptr, nullptr, c.cap);
        EXPECT_EQ(ok, c.expectedOk) << "cap " << c.cap;
        EXPECT_EQ(w.Frames(), c.expectedFrames);
        ExpectConsistent(w);
    }
}

TEST(RenderWav, FailedWriteIsReportedAsFailure) {
    // Every write to /dev/full fails, so the stream's failure must show up in RenderWav's result.
    // The test is skipped where that device cannot be opened.
    std::ofstream full("/dev/full", std::ios::binary);
    if (!full) GTEST_SKIP() << "/dev/full not available";
    FakeDecoder d;
    d.duration = 5.0;
    EXPECT_FALSE(offline::RenderWav(d, full, d.duration, nullptr, nullptr));
}

}  // namespace
