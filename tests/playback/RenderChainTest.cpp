// The render chain on its own, in both builds (natively under the sanitizers):
// gain and fade at their edges, the equalizer's place in the chain, and the
// scope rings across their wrap-around and a busy lock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Equalizer.h"
#include "RenderChain.h"

namespace {

using render_chain::BlockState;
using render_chain::kScopeFrames;

// A distinct, exactly representable value for every sample.
float Ramp(size_t k, int c) { return static_cast<float>((k % 4000) * 2 + c) / 16384.0f - 0.25f; }

// Builds an interleaved stereo block: frame k holds Ramp(first + k, 0) at index 2k and Ramp(first
// + k, 1) at 2k + 1. Every sample's value therefore names its absolute frame and channel, and
// passing `first` lets one block carry on where the last ended.
std::vector<float> RampBlock(size_t frames, size_t first = 0) {
    std::vector<float> v(frames * 2);
    for (size_t k = 0; k < frames; ++k) {
        v[2 * k] = Ramp(first + k, 0);
        v[2 * k + 1] = Ramp(first + k, 1);
    }
    return v;
}

// A block of Ramp frames from frame `s.positionFrames`, shaped with `s` and
// a flat equalizer; `ended` takes the result.
std::vector<float> ShapedRamp(const BlockState& s, size_t frames, bool& ended) {
    // The callers expect this default-constructed Equalizer to leave samples unchanged, so any
    // difference they see comes from gain, fade or closing ramp alone.
    Equalizer flat;
    // Starting the ramp at s.positionFrames keeps sample values in step with the absolute frame
    // numbers that the checks recompute from the same position.
    std::vector<float> block = RampBlock(frames, s.positionFrames);
    ended = render_chain::ShapeBlock(block.data(), frames, flat, s);
    return block;
}

// Seconds to frames at kSampleRate, rounded to nearest, so that a case's start time such as
// 183.999 s lands on a whole frame position.
uint64_t Frames(double seconds) { return static_cast<uint64_t>(std::llround(seconds * render_chain::kSampleRate)); }

TEST(RenderChain, GainAndFadeAtTheirEdges) {
    struct Case {
        const char* what;
        float volume, norm;
        bool known;
        double maxLoop, startSec;
        float gain;
        bool ends;
    };
    // The fade runs linearly over four seconds past maxLoopSec. For example, 181 s against 180
    // gives 1 - 1/4 = 0.75, and 183.999 s gives 0.001 / 4 = 0.00025. A fade takes effect only with
    // an unknown duration and a nonzero maxLoopSec, and ShapeBlock reports the end once the gain
    // reaches zero.
    const Case cases[] = {
        {"unity", 1.0f, 1.0f, false, 180.0, 0.0, 1.0f, false},
        {"volume times normalisation", 1.5f, 0.5f, true, 180.0, 0.0, 0.75f, false},
        {"fade starts at maxLoopSec", 1.0f, 1.0f, false, 180.0, 180.0, 1.0f, false},
        {"one second into the fade", 1.0f, 1.0f, false, 180.0, 181.0, 0.75f, false},
        {"fade scales the gain", 0.5f, 1.0f, false, 180.0, 182.0, 0.25f, false},
        {"last millisecond of the fade", 1.0f, 1.0f, false, 180.0, 183.999, 0.00025f, false},
        {"fade complete", 1.0f, 1.0f, false, 180.0, 184.0, 0.0f, true},
        {"long after", 1.0f, 1.0f, false, 10.0, 5000.0, 0.0f, true},
        {"maxLoopSec 0 never fades", 1.0f, 1.0f, false, 0.0, 5000.0, 1.0f, false},
        {"known length never fades", 1.0f, 1.0f, true, 10.0, 5000.0, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A default BlockState is the unity case; each case overrides only the fields it varies.
        BlockState s;
        s.volume = c.volume;
        s.normGain = c.norm;
        s.hasKnownDuration = c.known;
        s.maxLoopSec = c.maxLoop;
        s.positionFrames = Frames(c.startSec);
        bool ended = false;
        const std::vector<float> block = ShapedRamp(s, 480, ended);
        EXPECT_EQ(ended, c.ends);
        for (size_t i = 0; i < block.size(); ++i) {
            // i / 2 is the frame and i % 2 the channel. One gain is checked across all 480 frames,
            // so the test requires the fade factor to stay constant within a block.
            ASSERT_NEAR(block[i], Ramp(s.positionFrames + i / 2, static_cast<int>(i % 2)) * c.gain, 2e-6f) << i;
        }
    }
}

// Band 3 is set and then Reset, and a default BlockState must still leave every bit unchanged.
// memcmp also catches the -0.0f at index 7 turning into +0, which a float comparison would miss.
TEST(RenderChain, UnityGainPassesSamplesBitForBit) {
    Equalizer flat;
    flat.SetBandDb(3, 4.0f);
    flat.Reset();
    std::vector<float> block = RampBlock(1000);
    block[7] = -0.0f;
    const std::vector<float> before = block;
    EXPECT_FALSE(render_chain::ShapeBlock(block.data(), 1000, flat, BlockState()));
    EXPECT_EQ(std::memcmp(block.data(), before.data(), block.size() * sizeof(float)), 0);
}

// Only the frames the decoder produced are shaped; an empty block ends the
// track whatever the fade would say.
TEST(RenderChain, ShapesOnlyTheProducedFrames) {
    // The reference runs on its own equalizer with the same setting, so the expectation shares no
    // filter state with eq.
    Equalizer eq, reference;
    eq.SetBandDb(5, 6.0f);
    reference.SetBandDb(5, 6.0f);
    BlockState s;
    s.volume = 0.5f;
    std::vector<float> block = RampBlock(512);
    std::vector<float> expected(block.begin(), block.begin() + 2 * 300);
    // Equalizer first, then the 0.5 volume. Bitwise equality with memcmp holds only if ShapeBlock
    // applies the two in this order.
    reference.Process(expected.data(), 300, render_chain::kSampleRate);
    for (float& x : expected) x *= 0.5f;

    EXPECT_FALSE(render_chain::ShapeBlock(block.data(), 300, eq, s));
    EXPECT_EQ(std::memcmp(block.data(), expected.data(), expected.size() * sizeof(float)), 0);
    // Frames 300 to 511 lie past the produced count and must keep their ramp values.
    for (size_t k = 300; k < 512; ++k) ASSERT_EQ(block[2 * k], Ramp(k, 0)) << "frame " << k << " untouched";

    // These settings put the block one second into the fade, where the gain would be 0.75 and the
    // track would go on; the true result comes only from the zero frame count.
    s.hasKnownDuration = false;
    s.maxLoopSec = 1.0;
    s.positionFrames = Frames(2.0);
    EXPECT_TRUE(render_chain::ShapeBlock(block.data(), 0, eq, s));
}

// A track cut at its known length closes linearly over its last frames,
// wherever the block boundaries fall; blocks before that pass untouched.
TEST(RenderChain, ClosingRampBeforeTheCut) {
    const uint64_t ramp = render_chain::kEndRampFrames;
    struct Case {
        const char* what;
        uint64_t cut, start;
        size_t frames;
        float volume;
    };
    const Case cases[] = {
        {"before the ramp: bit for bit", 48000, 0, 1000, 1.0f},
        {"ending where the ramp starts", 48000, 48000 - ramp - 100, 100, 1.0f},
        {"across the ramp's start", 48000, 48000 - ramp - 100, 300, 1.0f},
        {"inside the ramp, with a gain", 48000, 48000 - ramp + 50, 200, 0.5f},
        {"ending at the cut", 48000, 48000 - 200, 200, 0.5f},
        {"a track shorter than the ramp", 100, 0, 100, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockState s;
        s.volume = c.volume;
        s.positionFrames = c.start;
        s.endFrames = c.cut;
        // Starting at true means the EXPECT_FALSE below proves ShapeBlock wrote false: reaching
        // the cut does not report an end.
        bool ended = true;
        const std::vector<float> block = ShapedRamp(s, c.frames, ended);
        EXPECT_FALSE(ended);
        for (size_t k = 0; k < c.frames; ++k) {
            const uint64_t at = c.start + k;
            // The factor stays 1 until at + ramp reaches the cut, then falls as (cut - at) / ramp.
            // Frame cut - ramp still gets 1.0, and frame cut - 1 gets 1 / ramp.
            const float closing = at + ramp < c.cut ? 1.0f : static_cast<float>(c.cut - at) / ramp;
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_FLOAT_EQ(block[2 * k + ch], Ramp(at, ch) * c.volume * closing) << "frame " << at;
        }
    }
}

TEST(RenderChain, ScopeRingsKeepTheNewestFramesOldestFirst) {
    std::mutex mutex;
    // Two rings of kScopeFrames each share one writePos, which the loop below checks always stays
    // below the ring size.
    std::vector<float> ringL(kScopeFrames), ringR(kScopeFrames);
    uint64_t writePos = 0;
    std::vector<float> left(10000, 1.0f), right(10000, 1.0f);
    // Asking for 10000 frames returns only kScopeFrames, the capacity of the rings.
    ASSERT_EQ(render_chain::ReadScope(mutex, ringL.data(), ringR.data(), writePos, left.data(), right.data(), 10000),
              kScopeFrames);
    // The vectors start zeroed, so an unwritten ring reads back as silence.
    for (size_t i = 0; i < kScopeFrames; ++i) ASSERT_EQ(left[i], 0.0f) << "nothing recorded yet";

    // Blocks of an odd size, so that the rings wrap inside a block.
    size_t recorded = 0;
    // The sizes add up to 7500 frames and do not divide the ring size, so a wrap can fall in the
    // middle of a block.
    for (size_t block : {1000u, 3001u, 999u, 2500u}) {
        const std::vector<float> frames = RampBlock(block, recorded);
        render_chain::RecordScope(mutex, ringL.data(), ringR.data(), writePos, frames.data(), block);
        recorded += block;
        ASSERT_LT(writePos, kScopeFrames);
    }
    ASSERT_EQ(render_chain::ReadScope(mutex, ringL.data(), ringR.data(), writePos, left.data(), right.data(), 10000),
              kScopeFrames);
    for (size_t i = 0; i < kScopeFrames; ++i) {
        // Oldest first: index i holds frame recorded - kScopeFrames + i, so the last index is the
        // newest frame recorded.
        ASSERT_EQ(left[i], Ramp(recorded - kScopeFrames + i, 0)) << i;
        ASSERT_EQ(right[i], Ramp(recorded - kScopeFrames + i, 1)) << i;
    }
    // A one-frame read returns only the newest frame.
    ASSERT_EQ(render_chain::ReadScope(mutex, ringL.data(), ringR.data(), writePos, left.data(), right.data(), 1), 1u);
    EXPECT_EQ(left[0], Ramp(recorded - 1, 0));

    // A block that arrives while the window thread reads is left out.
    {
        // With the mutex held here, RecordScope on the other thread must give up instead of
        // waiting. If it waited, join would deadlock, so the newest frame stays what it was.
        std::lock_guard<std::mutex> hold(mutex);
        std::thread audio([&] {
            const std::vector<float> frames = RampBlock(100, recorded);
            render_chain::RecordScope(mutex, ringL.data(), ringR.data(), writePos, frames.data(), 100);
        });
        audio.join();
    }
    render_chain::ReadScope(mutex, ringL.data(), ringR.data(), writePos, left.data(), right.data(), 1);
    EXPECT_EQ(left[0], Ramp(recorded - 1, 0));
}

}  // namespace
