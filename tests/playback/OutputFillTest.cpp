// The ways the outputs fill device buffers from the render callback.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OutputFill.h"

namespace {

constexpr float kGarbage = 7.0f;

// Writes `value` into every sample it is offered (as a careless callback might) but reports only
// `produced` frames.
AudioRenderCallback Scribbler(float value, size_t produced) {
    return [=](float* out, size_t frames) {
        for (size_t k = 0; k < frames * 2; ++k) out[k] = k < produced * 2 ? value : kGarbage;
        return std::min(produced, frames);
    };
}

// Source frame k carries the value k in both channels, and the counter runs on across calls.
struct Ramp {
    double next = 0;
    std::vector<size_t> requests;
    AudioRenderCallback Callback() {
        return [this](float* out, size_t frames) {
            requests.push_back(frames);
            for (size_t i = 0; i < frames; ++i) out[i * 2] = out[i * 2 + 1] = static_cast<float>(next++);
            return frames;
        };
    }
};

}  // namespace

TEST(OutputFill, ShortCallbackGivesSilenceForTheRestInEveryMode) {
    const size_t frames = 64;
    for (size_t produced : {size_t(0), size_t(1), size_t(20), size_t(63), size_t(64), size_t(500)}) {
        SCOPED_TRACE(produced);
        const size_t real = std::min(produced, frames);

        std::vector<float> direct(frames * 2, -1.0f);
        FillFloatDirect(Scribbler(0.25f, produced), direct.data(), frames);
        for (size_t k = 0; k < direct.size(); ++k) ASSERT_EQ(direct[k], k < real * 2 ? 0.25f : 0.0f) << k;

        std::vector<float> scratch(3, kGarbage);  // stale content from an earlier period
        std::vector<int16_t> pcm(frames * 2, -1);
        FillPcm16(Scribbler(0.25f, produced), scratch, pcm.data(), frames);
        for (size_t k = 0; k < pcm.size(); ++k) ASSERT_EQ(pcm[k], k < real * 2 ? 8191 : 0) << k;

        // Resampled 48000 -> 44100 (a first request of 73 frames): output frames whose source lies
        // past the produced ones are silent.
        const size_t source = std::min<size_t>(produced, 73);
        LinearResampler resampler(48000.0 / 44100.0);
        std::vector<float> resampled(frames * 2, -1.0f);
        resampler.Fill(Scribbler(0.25f, produced), resampled.data(), frames);
        for (size_t i = 0; i < frames; ++i) {
            const double p = i * 48000.0 / 44100.0;
            const float v = resampled[i * 2];
            ASSERT_EQ(v, resampled[i * 2 + 1]);
            if (p + 1 < source) {
                ASSERT_FLOAT_EQ(v, 0.25f) << i;
            } else if (p >= source) {
                ASSERT_EQ(v, 0.0f) << i;
            }
            ASSERT_LE(v, 0.25f) << i;
        }
    }
}

TEST(OutputFill, EmptyOrThrowingCallbackIsSilence) {
    const AudioRenderCallback empty;
    const AudioRenderCallback throwing = [](float*, size_t) -> size_t { throw 1; };
    for (const AudioRenderCallback* cb : {&empty, &throwing}) {
        std::vector<float> out(32, 1.0f);
        FillFloatDirect(*cb, out.data(), 16);
        EXPECT_EQ(out, std::vector<float>(32, 0.0f));
        std::vector<float> scratch;
        std::vector<int16_t> pcm(32, 5);
        FillPcm16(*cb, scratch, pcm.data(), 16);
        EXPECT_EQ(pcm, std::vector<int16_t>(32, 0));
    }
}

TEST(OutputFill, Pcm16ConvertsEachProducedSample) {
    const float in[] = {1.5f, -1.5f, 0.99999f, 0.5f, -0.5f, 0.0f};
    AudioRenderCallback cb = [&](float* out, size_t) {
        std::copy(std::begin(in), std::end(in), out);
        return size_t(3);
    };
    std::vector<float> scratch;
    int16_t pcm[6];
    FillPcm16(cb, scratch, pcm, 3);
    const int16_t expected[] = {32767, -32767, 32766, 16383, -16383, 0};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(pcm[k], expected[k]) << k;
}

TEST(OutputFill, SpreadStereoOntoOtherChannelCounts) {
    const float stereo[] = {0.5f, -0.25f, 1.0f, 0.0f};
    struct Case {
        int channels;
        std::vector<float> expected;
    } const cases[] = {
        {1, {0.125f, 0.5f}},
        {2, {0.5f, -0.25f, 1.0f, 0.0f}},
        {6, {0.5f, -0.25f, 0, 0, 0, 0, 1.0f, 0.0f, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<float> out(c.expected.size(), kGarbage);
        SpreadStereo(stereo, 2, out.data(), c.channels);
        EXPECT_EQ(out, c.expected) << c.channels << " channels";
    }
}

// The first period asks for floor(n x ratio) + 4 frames; each later one only tops the window up,
// so over many periods the callback is asked for what is played plus at most the window.
TEST(OutputFill, ResamplerRequestsFollowTheWindowRule) {
    struct Case {
        double ratio;
        size_t n;
        size_t firstRequest;
    } const cases[] = {
        {48000.0 / 44100.0, 441, 484},  // 480 + 4
        {48000.0 / 44100.0, 448, 491},  // 487.6 -> 487, + 4
        {48000.0 / 44100.0, 1, 5},
        {48000.0 / 96000.0, 960, 484},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Ramp ramp;
        LinearResampler resampler(c.ratio);
        std::vector<float> out(c.n * 2);
        const int periods = 200;
        for (int p = 0; p < periods; ++p) resampler.Fill(ramp.Callback(), out.data(), c.n);
        ASSERT_FALSE(ramp.requests.empty());
        EXPECT_EQ(ramp.requests.front(), c.firstRequest);
        const double played = periods * c.n * c.ratio;
        EXPECT_GE(ramp.next, played);
        EXPECT_LE(ramp.next, played + c.firstRequest - c.n * c.ratio + 1);
    }
}

// Across period boundaries the output is the source read at exactly i x ratio: no source frame is
// dropped and the phase runs on, whatever the period sizes.
TEST(OutputFill, ResamplerIsContinuousAcrossPeriods) {
    for (double ratio : {48000.0 / 44100.0, 48000.0 / 96000.0, 48000.0 / 32000.0}) {
        SCOPED_TRACE(ratio);
        Ramp ramp;
        LinearResampler resampler(ratio);
        size_t outIndex = 0;
        const size_t periods[] = {441, 1, 17, 448, 300, 2, 441, 1000, 5, 441};
        for (int round = 0; round < 5; ++round) {
            for (size_t n : periods) {
                std::vector<float> out(n * 2);
                resampler.Fill(ramp.Callback(), out.data(), n);
                for (size_t i = 0; i < n; ++i, ++outIndex) {
                    const double expected = outIndex * ratio;
                    ASSERT_NEAR(out[i * 2], expected, 2e-3 * (1 + expected / 1000)) << "output frame " << outIndex;
                    ASSERT_EQ(out[i * 2], out[i * 2 + 1]);
                }
            }
        }
    }
}
