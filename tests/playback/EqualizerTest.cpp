/*
 * Tests the eight-band equalizer through its public calls. Setting a gain clamps it to ±12 dB,
 * bands outside 0 to 7 are ignored, and IsFlat reports whether any band differs from zero. The
 * shaping tests feed steady stereo sines through Process in 480-frame blocks via GainDb and read
 * the level change from the second of two seconds. The cases show band 4 peaking near 1000 Hz,
 * bands 0 and 7 acting as shelves, and a change of gain or rate taking effect on the next block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Equalizer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Level change in dB that `eq` gives a steady sine of `hz` at `rate`, measured
// on the last second of two, fed in 480-frame blocks as the engine would.
double GainDb(Equalizer& eq, double hz, int rate) {
    // Two seconds of frames; at 48000 Hz that is 96000, or 200 blocks of 480.
    const size_t total = static_cast<size_t>(rate) * 2;
    // Interleaved stereo: frame k sits at 2k (left) and 2k + 1 (right).
    std::vector<float> buf(total * 2);
    for (size_t k = 0; k < total; ++k) {
        // Both channels get the same sample, so any difference between them after filtering comes
        // from the equalizer.
        const float v = static_cast<float>(0.25 * std::sin(2 * kPi * hz * k / rate));
        buf[2 * k] = v;
        buf[2 * k + 1] = v;
    }
    // A copy of the unfiltered signal, the reference the energy ratio is taken against.
    const std::vector<float> in = buf;
    // min keeps the last block inside the buffer when the frame count is not a multiple of 480.
    for (size_t k = 0; k < total; k += 480) eq.Process(&buf[2 * k], std::min<size_t>(480, total - k), rate);
    double sumIn = 0, sumL = 0, sumR = 0;
    // Only the second half is summed, which leaves the filter's start-up transient out of the
    // measurement.
    for (size_t k = total / 2; k < total; ++k) {
        sumIn += double(in[2 * k]) * in[2 * k];
        sumL += double(buf[2 * k]) * buf[2 * k];
        sumR += double(buf[2 * k + 1]) * buf[2 * k + 1];
    }
    // The tolerance scales with the energy itself, a relative error of one part in a million.
    EXPECT_NEAR(sumL, sumR, sumL * 1e-6) << "channels filtered differently";
    // Energy ratio in dB: a +6 dB boost means about 3.98 times the input energy.
    return 10 * std::log10(sumL / sumIn);
}

TEST(Equalizer, BandGainsAreClampedAndOutOfRangeBandsIgnored) {
    struct Case {
        int band;
        float dB;
        int readBand;
        float expected;
    };
    const Case cases[] = {
        {0, 3.5f, 0, 3.5f}, {7, -4.0f, 7, -4.0f}, {4, 20.0f, 4, 12.0f}, {4, -30.0f, 4, -12.0f},
        {8, 5.0f, 8, 0.0f}, {-1, 5.0f, -1, 0.0f}, {3, 1.0f, 9, 0.0f},
    };
    for (const Case& c : cases) {
        Equalizer eq;
        eq.SetBandDb(c.band, c.dB);
        EXPECT_FLOAT_EQ(eq.BandDb(c.readBand), c.expected) << "band " << c.band << " dB " << c.dB;
        // A call that was ignored must leave the equalizer flat; each case that reaches a band
        // sets a nonzero gain, so it must not be flat.
        const bool valid = c.band >= 0 && c.band < Equalizer::kNumBands;
        EXPECT_EQ(eq.IsFlat(), !valid) << "band " << c.band;
    }
}

TEST(Equalizer, FlatnessFollowsResetAndNegativeZero) {
    Equalizer eq;
    EXPECT_TRUE(eq.IsFlat());
    // -0.0f compares equal to 0.0f, so it must still count as flat.
    eq.SetBandDb(2, -0.0f);
    EXPECT_TRUE(eq.IsFlat());
    eq.SetBandDb(5, 0.1f);
    eq.SetBandDb(0, -12.0f);
    EXPECT_FALSE(eq.IsFlat());
    eq.Reset();
    EXPECT_TRUE(eq.IsFlat());
    for (int b = 0; b < Equalizer::kNumBands; ++b) EXPECT_EQ(eq.BandDb(b), 0.0f);
}

TEST(Equalizer, Band4At6DbShapesSines) {
    struct Case {
        double hz;
        double expectedDb;
        double tolerance;
    };
    // 6 dB at 1000 Hz, 0.76 dB at 3000 Hz and almost none at 12000 Hz: the boost falls off away
    // from the band's centre.
    const Case cases[] = {{1000, 6.0, 0.02}, {3000, 0.76, 0.02}, {12000, 0.03, 0.01}};
    for (const Case& c : cases) {
        Equalizer eq;
        eq.SetBandDb(4, 6.0f);
        EXPECT_NEAR(GainDb(eq, c.hz, 48000), c.expectedDb, c.tolerance) << c.hz << " Hz";
    }
}

TEST(Equalizer, ShelvesLiftTheirEndsAndSpareTheMiddle) {
    struct Case {
        int band;
        double hz;
        double expectedDb;
        double tolerance;
    };
    // Each shelf must lift the far end of its side by about the set 9 dB and leave the other side
    // within 0.05 dB; the far ends get wider tolerances.
    const Case cases[] = {
        {0, 20, 9.0, 0.8},
        {0, 5000, 0.0, 0.05},
        {7, 20000, 9.0, 1.0},
        {7, 100, 0.0, 0.05},
    };
    for (const Case& c : cases) {
        Equalizer eq;
        eq.SetBandDb(c.band, 9.0f);
        EXPECT_NEAR(GainDb(eq, c.hz, 48000), c.expectedDb, c.tolerance) << "band " << c.band << " at " << c.hz << " Hz";
    }
}

TEST(Equalizer, ZeroDbCoefficientsPassSamplesUntouched) {
    Equalizer eq;
    eq.SetBandDb(3, 5.0f);
    eq.SetBandDb(3, 0.0f);  // dirty, so Process computes 0 dB coefficients
    std::vector<float> buf(2 * 1024);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = std::sin(0.01f * i) * 0.7f;
    const std::vector<float> in = buf;
    eq.Process(buf.data(), 1024, 48000);
    // Exact equality, not a tolerance: coefficients computed for 0 dB must pass every sample
    // unchanged.
    EXPECT_EQ(buf, in);
}

TEST(Equalizer, NewGainOrNewRateTakesEffectOnTheNextBlock) {
    Equalizer eq;
    eq.SetBandDb(4, 6.0f);
    // The same equalizer is used twice, so the second measurement shows the new gain replacing the
    // old one.
    EXPECT_NEAR(GainDb(eq, 1000, 48000), 6.0, 0.02);
    eq.SetBandDb(4, -6.0f);
    EXPECT_NEAR(GainDb(eq, 1000, 48000), -6.0, 0.02);

    // Coefficients made for 96000 Hz put the band an octave low at 48000 Hz;
    // a rate change alone must recompute them.
    Equalizer eq2;
    eq2.SetBandDb(4, 6.0f);
    GainDb(eq2, 1000, 96000);
    EXPECT_NEAR(GainDb(eq2, 1000, 48000), 6.0, 0.02);
}

}  // namespace
