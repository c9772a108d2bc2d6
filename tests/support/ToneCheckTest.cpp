// The tone measurements the play-and-record tests rely on must see the faults they look for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "ScratchFiles.h"
#include "ToneCheck.h"

namespace {

// Every signal is generated and analysed at this rate, so one 1000 Hz period is 48 frames and one
// 10 ms block is 480 frames.
constexpr int kRate = 48000;

// Builds 100 ms of lead-in silence (4800 frames), then `frames` output samples quantised to 16
// bits, then 100 ms of trailing silence.
std::vector<float> Sine(size_t frames, double frequency, double amplitude, size_t skipAt = 0, size_t skip = 0,
                        size_t silenceAt = 0, size_t silence = 0) {
    std::vector<float> x(kRate / 10, 0.0f);  // lead-in silence
    size_t n = 0;
    for (size_t i = 0; i < frames; ++i) {
        // Dropped frames: the phase counter jumps by `skip` while the output length stays the
        // same, which leaves a step in the wave.
        if (skip && i == skipAt) n += skip;
        // Inserted silence holds the phase, so the sine resumes where it paused, and the silent
        // frames count toward `frames`.
        if (silence && i >= silenceAt && i < silenceAt + silence) {
            x.push_back(0.0f);
            continue;
        }
        x.push_back(static_cast<float>(
            std::round(amplitude * std::sin(2 * 3.14159265358979323846 * frequency * n++ / kRate) * 32767) / 32768.0));
    }
    x.resize(x.size() + kRate / 10, 0.0f);
    return x;
}

}  // namespace

TEST(ToneCheck, SeesTheFaultsItLooksFor) {
    struct Case {
        const char* name;
        std::vector<float> signal;
        int gaps;
        bool clicks;
        double seconds;
        size_t silent;
    } const cases[] = {
        {"clean", Sine(96000, 1000, 0.5), 0, false, 2.0, 0},
        {"one dropped frame", Sine(96000, 1000, 0.5, 50000, 1), 0, true, 2.0, 0},
        {"four dropped frames", Sine(96000, 1000, 0.5, 50000, 4), 0, true, 2.0, 0},
        {"20 ms drop-out", Sine(96000, 1000, 0.5, 0, 0, 40000, 960), 1, true, 2.0, 960},
        // Five whole periods missing leave no step in the wave: only the length tells.
        {"240 frames dropped", Sine(95760, 1000, 0.5, 50000, 240), 0, false, 1.995, 0},
    };
    for (const Case& c : cases) {
        const ToneReport r = AnalyseTone(c.signal, kRate, 1000);
        // Attaches the case name and the full report to every failure below.
        SCOPED_TRACE(std::string(c.name) + ": " + r.Describe());
        EXPECT_NEAR(r.seconds, c.seconds, 0.001);
        // Expected RMS is 0.5 / √2 ≈ 0.354 in every case, including the drop-out, because inserted
        // silence is left out of the RMS.
        EXPECT_NEAR(r.rms, 0.5 / std::sqrt(2.0), 0.01);
        EXPECT_NEAR(r.frequency, 1000, 3);
        EXPECT_EQ(r.silentFrames, c.silent);
        // A 960-frame drop-out that is not aligned to the 480-frame blocks can touch one block
        // more than it fills.
        EXPECT_GE(r.gaps, c.gaps);
        EXPECT_LE(r.gaps, c.gaps + 1);
        EXPECT_EQ(r.clicks > 0, c.clicks);
        // Only the clean case passes; the 240-frame case is 5 ms short, beyond the 2 ms length
        // tolerance.
        EXPECT_EQ(IsCleanTone(r, 1000, 0.5, 2.0), c.name == std::string("clean"));
    }
    // Amplitude 0.4 gives an RMS of about 0.283 against the 0.354 expected, far outside the 2 %
    // tolerance.
    EXPECT_FALSE(IsCleanTone(AnalyseTone(Sine(96000, 1000, 0.4), kRate, 1000), 1000, 0.5, 2.0));
    EXPECT_NEAR(AnalyseTone(Sine(48000, 440, 0.25), kRate, 440).frequency, 440, 3);
}

// Hand-writes a stereo 16-bit PCM header whose data size is first exact, then never filled in.
TEST(ToneCheck, ReadsWhatAStoppedRecorderLeaves) {
    const std::string path = PathIn(ScratchDir(), "tone_check_test.wav");
    const int16_t samples[] = {16384, -16384, 32767, -32768};
    for (uint32_t dataSize : {8u, 0xFFFFFFFFu}) {  // exact size, and a size never written
        std::ofstream out(path, std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        // Header fields in order are the RIFF size, fmt chunk size 16, format 1 (PCM), 2 channels,
        // rate, byte rate rate*4, block align 4 and 16 bits.
        out.write("RIFF", 4), u32(36 + 8), out.write("WAVEfmt ", 8), u32(16), u16(1), u16(2), u32(kRate),
            u32(kRate * 4), u16(4), u16(16), out.write("data", 4), u32(dataSize);
        // Frames interleave left and right: (16384, -16384), then (32767, -32768).
        out.write(reinterpret_cast<const char*>(samples), sizeof samples);
        out.close();
        Recording r;
        ASSERT_TRUE(ReadWav16(path, r));
        EXPECT_EQ(r.rate, kRate);
        // Samples are divided by 32768, so 16384 reads as 0.5 and -32768 as exactly -1.0.
        EXPECT_EQ(r.left, (std::vector<float>{0.5f, 32767 / 32768.0f}));
        EXPECT_EQ(r.right, (std::vector<float>{-0.5f, -1.0f}));
    }
    Recording r;
    EXPECT_FALSE(ReadWav16(path + ".missing", r));
    std::remove(path.c_str());
}
