// Stereo folding and the sinc converter: the edge cases of their contract,
// and the production converter (threaded, vectorised) against the plain
// reference on random input, bit for bit.
#include "Resampler.h"
#include "ReferenceResampler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Draws frames * 2 floats uniformly from [-1, 1) with a Mersenne Twister seeded by `seed`, so each
// case sees the same signal on every run.
std::vector<float> RandomStereo(size_t frames, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(frames * 2);
    for (float& x : v) {
        x = dist(rng);
    }
    return v;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    // Compares bytes rather than values, so a -0.0 turned into +0.0 counts as a difference; the
    // empty check keeps memcmp off the data pointers of empty vectors, which may be null.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

TEST(ToStereo, FoldsEveryChannelCount) {
    struct Case {
        int channels;
        std::vector<float> in;
        std::vector<float> out;
    };
    // The expected outputs give the folding rule: one channel goes to both sides, two pass through
    // untouched, and more keep the first two floats of each whole frame, so six channels over
    // 1..12 give 1, 2, 7, 8; less than one frame, or zero or fewer channels, gives nothing.
    const Case cases[] = {
        {1, {0.1f, -0.2f, 0.3f}, {0.1f, 0.1f, -0.2f, -0.2f, 0.3f, 0.3f}},
        {2, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},  // a copy, odd float kept
        {6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 7, 8}},
        {4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 5, 6}},  // partial frame dropped
        {3, {1, 2}, {}},
        {0, {1, 2, 3}, {}},
        {-2, {1, 2, 3}, {}},
        {1, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToStereo(c.in, c.channels), c.out) << "channels " << c.channels;
    }
}

TEST(ResampleStereoSinc, OutputLengths) {
    struct Case {
        size_t inFloats;
        int src;
        int dst;
        size_t outFloats;
    };
    // The lengths agree with floor(inFrames * dst / src) whole frames: 100 frames from 44100 to
    // 48000 give 108.8, so 108 frames or 216 floats, and 3 frames at 96000 give 1.5, so one frame.
    const Case cases[] = {
        {2 * 44100, 44100, 48000, 2 * 48000},
        {2 * 441, 44100, 48000, 2 * 480},
        {2 * 100, 44100, 48000, 2 * 108},
        {2, 96000, 48000, 0},  // 0.5 frame truncates to none
        {2 * 3, 96000, 48000, 2 * 1},
        {2 * 10 + 1, 24000, 48000, 2 * 20},      // odd last float ignored
        {2 * 10 + 1, 48000, 48000, 2 * 10 + 1},  // equal rates copy all
        {0, 44100, 48000, 0},
        {20, 0, 48000, 0},
        {20, 44100, 0, 0},
        {20, -44100, 48000, 0},
        {20, 44100, -48000, 0},
    };
    for (const Case& c : cases) {
        // Rounds up to whole frames so at least inFloats floats exist, then trims to exactly that
        // count, which gives the odd cases their stray last float; 21 floats come from 11 frames.
        const std::vector<float> in = RandomStereo((c.inFloats + 1) / 2, 7);
        const std::vector<float> trimmed(in.begin(), in.begin() + static_cast<ptrdiff_t>(c.inFloats));
        EXPECT_EQ(ResampleStereoSinc(trimmed, c.src, c.dst).size(), c.outFloats)
            << c.inFloats << " floats " << c.src << " -> " << c.dst;
    }
}

TEST(ResampleStereoSinc, EqualRatesReturnTheInputBitForBit) {
    std::vector<float> in = RandomStereo(1000, 3);
    // A negative zero and the smallest denormal are planted so that any arithmetic on the
    // equal-rate path, flushing the denormal or giving +0.0, shows up in SameBits where == would
    // miss the sign of zero.
    in[5] = -0.0f;
    in[6] = std::numeric_limits<float>::denorm_min();
    EXPECT_TRUE(SameBits(ResampleStereoSinc(in, 48000, 48000), in));
}

TEST(ResampleStereoSinc, ConstantInputStaysConstantToTheEdges) {
    for (int src : {22050, 44100, 96000, 192000}) {
        std::vector<float> in;
        for (int i = 0; i < 5000; ++i) {
            in.push_back(0.25f);
            in.push_back(-0.75f);
        }
        const std::vector<float> out = ResampleStereoSinc(in, src, 48000);
        ASSERT_FALSE(out.empty());
        // Every frame is checked, including the first and last whose kernel reaches past the
        // input, so taps beyond the ends that were simply dropped would pull those frames off the
        // constant.
        for (size_t k = 0; k < out.size() / 2; ++k) {
            ASSERT_NEAR(out[2 * k], 0.25f, 1e-6f) << src << " Hz, frame " << k;
            ASSERT_NEAR(out[2 * k + 1], -0.75f, 1e-6f) << src << " Hz, frame " << k;
        }
    }
}

TEST(ResampleStereoSinc, DoublingKeepsEveryInputFrameOnTheEvenOutputs) {
    const std::vector<float> in = RandomStereo(3000, 11);
    const std::vector<float> out = ResampleStereoSinc(in, 24000, 48000);
    // At 24000 to 48000 output frame 2k falls exactly on input frame k, where the sinc is one at
    // its centre and zero at the other taps, so out[4k] and out[4k + 1] must equal that input
    // frame.
    ASSERT_EQ(out.size(), 2 * in.size());
    for (size_t k = 0; k < in.size() / 2; ++k) {
        ASSERT_NEAR(out[4 * k], in[2 * k], 1e-6f) << "frame " << k;
        ASSERT_NEAR(out[4 * k + 1], in[2 * k + 1], 1e-6f) << "frame " << k;
    }
}

// Long enough that the production converter splits the work over threads
// and takes its vector path; odd lengths put frames on every edge case.
TEST(ResampleStereoSinc, MatchesTheReferenceBitForBit) {
    for (int src : {22050, 44100, 96000, 192000}) {
        const std::vector<float> in = RandomStereo(static_cast<size_t>(src) * 2 + 37, static_cast<uint32_t>(src));
        const std::vector<float> fast = ResampleStereoSinc(in, src, 48000);
        const std::vector<float> slow = reference::ResampleStereoSinc(in, src, 48000);
        ASSERT_EQ(fast.size(), slow.size()) << src << " Hz";
        // Starts at the size, meaning no difference, so the expectation below reports the first
        // float whose bits differ.
        size_t firstDiff = fast.size();
        for (size_t i = 0; i < fast.size(); ++i) {
            if (std::memcmp(&fast[i], &slow[i], sizeof(float)) != 0) {
                firstDiff = i;
                break;
            }
        }
        EXPECT_EQ(firstDiff, fast.size()) << src << " Hz: first differing float";
    }
}

// The kernel for processors without AVX must agree too; the converter itself
// takes the AVX one wherever the processor has it.
TEST(ResampleStereoSinc, KernelWithoutAvxMatchesTheReference) {
    using namespace resampler_detail;
    for (int src : {22050, 44100, 96000}) {
        const std::vector<float> in = RandomStereo(20000, static_cast<uint32_t>(src) + 1);
        const std::vector<float> slow = reference::ResampleStereoSinc(in, src, 48000);
        const double ratio = RateRatio(src, 48000);
        TableFill fill(ratio);
        const SincTable& table = fill.Ready();
        std::vector<float> out(slow.size(), 0.0f);
        const int64_t inFrames = static_cast<int64_t>(in.size() / 2);
        const Job job{in.data(), 0, inFrames, ratio, &table, out.data()};
        // Frames whose taps all lie inside the input, the kernel's part.
        const uint64_t first = static_cast<uint64_t>((table.halfWidth + 2) / ratio) + 1;
        const uint64_t end = static_cast<uint64_t>((inFrames - table.halfWidth - 2) / ratio);
        InteriorKernel(job, first, end);
        EXPECT_EQ(std::memcmp(out.data() + 2 * first, slow.data() + 2 * first, (end - first) * 2 * sizeof(float)), 0)
            << src << " Hz";
    }
}

TEST(ResampleStereoSinc, ShortInputsMatchTheReferenceToo) {
    // Lengths from one frame up, where most or all output frames have taps past an end; one frame
    // at 8000 Hz gives six output frames, all of them edge frames.
    for (size_t frames : {size_t(1), size_t(2), size_t(33), size_t(70), size_t(135), size_t(400)}) {
        for (int src : {8000, 44100, 96000, 192000}) {
            const std::vector<float> in = RandomStereo(frames, static_cast<uint32_t>(frames * 7 + src));
            EXPECT_TRUE(SameBits(ResampleStereoSinc(in, src, 48000), reference::ResampleStereoSinc(in, src, 48000)))
                << frames << " frames at " << src << " Hz";
        }
    }
}

}  // namespace
