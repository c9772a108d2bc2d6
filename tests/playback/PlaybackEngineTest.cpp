// The engine's own logic, driven through synthetic decoders and direct calls
// of the render callback; no audio device is involved.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "FakeDecoder.h"
#include "PlaybackEngine.h"
#include "ScratchFiles.h"
#include "SonglengthsDatabase.h"
#include "TestData.h"

// Gives the tests direct hold on InstallDecoder, positionFrames and the decoder and scope mutexes,
// so a test can plant a decoder, jump the engine's position or hold a lock the render callback
// takes, without a file or an audio device.
struct PlaybackEngineTestAccess {
    static FakeDecoder* Install(PlaybackEngine& e, std::unique_ptr<FakeDecoder> d) {
        // The raw pointer is taken before ownership moves into the engine; it stays usable only
        // while the engine keeps that decoder, and the next Install destroys it (see
        // LoadResetsTrackStateAndReplacesTheDecoder).
        FakeDecoder* raw = d.get();
        e.InstallDecoder(std::move(d));
        return raw;
    }
    static void SetPosition(PlaybackEngine& e, double seconds) {
        // Truncates to whole frames at 48 kHz: 0.25 s gives 12000 and 0.1234 s gives 5923. Only
        // the engine's counter moves; the decoder keeps rendering from its own next frame.
        e.positionFrames = static_cast<uint64_t>(seconds * 48000);
    }
    static uint64_t Position(const PlaybackEngine& e) { return e.positionFrames; }
    static std::mutex& DecoderMutex(PlaybackEngine& e) { return e.decoderMutex; }
    static std::mutex& ScopeMutex(PlaybackEngine& e) { return e.scopeMutex; }
};

namespace {

using Access = PlaybackEngineTestAccess;

// A distinct, exactly representable value for every sample.
float Ramp(uint64_t k, int c) { return static_cast<float>((k % 4000) * 2 + c) / 16384.0f - 0.25f; }

std::unique_ptr<FakeDecoder> RampDecoder(double duration = 60.0) {
    auto d = std::make_unique<FakeDecoder>();
    d->sample = Ramp;
    d->duration = duration;
    return d;
}

std::vector<float> Render(PlaybackEngine& e, size_t frames) {
    // The 123.0f fill makes any frame the callback leaves unwritten show up, since no Ramp value
    // or silence equals it; the callback must also report every requested frame as written.
    std::vector<float> out(frames * 2, 123.0f);  // garbage the callback must overwrite
    EXPECT_EQ(e.RenderCallback(out.data(), frames), frames);
    return out;
}

// The song lengths of the test data's HVSC excerpt, the decoders' while in scope.
struct HvscLengths {
    SonglengthsDatabase db;
    HvscLengths() {
        db.Load(TestDataPath("hvsc/Songlengths_excerpt.md5"));
        // The global pointer stays valid only while this object lives, so it must be declared
        // before the engines that read it, which then go out of scope first; the destructor nulls
        // it so nothing is left pointing at a destroyed database.
        g_SonglengthsDb = &db;
    }
    ~HvscLengths() { g_SonglengthsDb = nullptr; }
};

bool AllZero(const std::vector<float>& v) {
    for (float x : v)
        if (x != 0.0f) return false;
    return true;
}

TEST(PlaybackEngine, NothingLoadedPlaysSilence) {
    PlaybackEngine e;
    // With no decoder the callback still fills the whole block with zeros and raises no end.
    EXPECT_TRUE(AllZero(Render(e, 480)));
    EXPECT_FALSE(e.ConsumeEndedFlag());
    EXPECT_EQ(e.PositionSeconds(), 0.0);
}

TEST(PlaybackEngine, UnityGainAndFlatEqualizerPassSamplesBitForBit) {
    PlaybackEngine e;
    // Shaping a band and then calling Reset must give a flat equalizer again, which the bit-exact
    // check below relies on.
    e.equalizer.SetBandDb(4, 6.0f);
    e.equalizer.Reset();
    Access::Install(e, RampDecoder());
    const std::vector<float> out = Render(e, 4800);
    for (uint64_t k = 0; k < 4800; ++k) {
        // ASSERT_EQ is exact because Ramp values are exactly representable and both volume and
        // normalisation are at their starting 1.0.
        ASSERT_EQ(out[2 * k], Ramp(k, 0)) << k;
        ASSERT_EQ(out[2 * k + 1], Ramp(k, 1)) << k;
    }
    EXPECT_EQ(Access::Position(e), 4800u);

    // Turning the band back on mid-track must reach the very next block; one differing left sample
    // is enough to pass.
    e.equalizer.SetBandDb(4, 6.0f);
    const std::vector<float> shaped = Render(e, 480);
    bool differs = false;
    for (uint64_t k = 0; k < 480; ++k) differs |= shaped[2 * k] != Ramp(4800 + k, 0);
    EXPECT_TRUE(differs) << "a band off 0 dB must reach the output";
}

TEST(PlaybackEngine, GainIsVolumeTimesNormalisationGain) {
    struct Case {
        float volume;
        float norm;
        float factor;
    };
    // Volume appears limited to 0 through 1.5 before the normalisation gain multiplies it: 2.0
    // plays as 1.5 and -1.0 as silence, while 1.2 at norm 0.5 gives 0.6.
    const Case cases[] = {
        {0.5f, 1.0f, 0.5f}, {2.0f, 1.0f, 1.5f}, {-1.0f, 1.0f, 0.0f}, {1.0f, 0.5f, 0.5f}, {1.2f, 0.5f, 0.6f}};
    for (const Case& c : cases) {
        PlaybackEngine e;
        Access::Install(e, RampDecoder());
        e.SetVolume(c.volume);
        e.normGain = c.norm;
        const std::vector<float> out = Render(e, 256);
        for (uint64_t k = 0; k < 256; ++k)
            ASSERT_FLOAT_EQ(out[2 * k], Ramp(k, 0) * c.factor) << c.volume << " x " << c.norm;
    }
}

TEST(PlaybackEngine, TracksWithoutKnownLengthFadeAfterMaxLoopSec) {
    struct Case {
        double duration;
        double maxLoop;
        double startSec;
        float gain;
        bool ends;
    };
    // The fade starts at maxLoopSec and falls linearly over 4 s: 181 s gives 1 - 1/4 = 0.75, 183 s
    // gives 0.25, and from 184 s the gain is 0 and the end is raised. 180.0 s still plays at full
    // level.
    const Case cases[] = {
        {0.0, 180.0, 179.9, 1.0f, false},     {0.0, 180.0, 180.0, 1.0f, false}, {0.0, 180.0, 181.0, 0.75f, false},
        {0.0, 180.0, 183.0, 0.25f, false},    {0.0, 180.0, 184.0, 0.0f, true},  {0.0, 180.0, 999.0, 0.0f, true},
        {0.0, 60.0, 62.0, 0.5f, false},       {0.0, 0.0, 999.0, 1.0f, false},  // 0: never fades
        {200.0, 180.0, 10000.0, 1.0f, false},                                  // a known length is never faded
    };
    for (const Case& c : cases) {
        PlaybackEngine e;
        e.maxLoopSec = c.maxLoop;
        FakeDecoder* d = Access::Install(e, RampDecoder(c.duration));
        Access::SetPosition(e, c.startSec);
        const std::vector<float> out = Render(e, 480);
        // One gain is expected across the whole 480-frame block, taken at the block's starting
        // position; a per-frame ramp would miss ASSERT_FLOAT_EQ by about 0.002 at k = 444.
        for (uint64_t k = 0; k < 480; k += 37)
            ASSERT_FLOAT_EQ(out[2 * k + 1], Ramp(k, 1) * c.gain) << "block at " << c.startSec;
        EXPECT_EQ(e.ConsumeEndedFlag(), c.ends) << "block at " << c.startSec;
        // Even a block that ends the track at gain 0 asks the decoder for all 480 frames.
        EXPECT_EQ(d->renderedFrames, 480u);
    }
}

TEST(PlaybackEngine, PauseGivesSilenceAndHoldsThePosition) {
    PlaybackEngine e;
    FakeDecoder* d = Access::Install(e, RampDecoder());
    Render(e, 1000);
    e.Pause();
    // While paused the decoder is not called, so renderedFrames and the position stay at 1000.
    EXPECT_TRUE(AllZero(Render(e, 1000)));
    EXPECT_EQ(d->renderedFrames, 1000u);
    EXPECT_DOUBLE_EQ(e.PositionSeconds(), 1000 / 48000.0);
    e.TogglePause();
    EXPECT_FALSE(e.paused);
    const std::vector<float> out = Render(e, 10);
    EXPECT_EQ(out[0], Ramp(1000, 0)) << "resumes from the same frame";
}

TEST(PlaybackEngine, EndOfTrackIsReportedOnce) {
    PlaybackEngine e;
    FakeDecoder* d = Access::Install(e, RampDecoder());
    d->length = 1000;
    // A 1000-frame track in a 4096-frame block plays its frames and pads the remaining 3096 frames
    // with zeros; the end is raised only by the following block, which gets nothing from the
    // decoder.
    const std::vector<float> out = Render(e, 4096);
    EXPECT_EQ(out[2 * 999 + 1], Ramp(999, 1));
    EXPECT_TRUE(AllZero(std::vector<float>(out.begin() + 2000, out.end()))) << "short block padded";
    EXPECT_FALSE(e.ConsumeEndedFlag()) << "a short block is not yet the end";
    Render(e, 4096);
    EXPECT_TRUE(e.ConsumeEndedFlag());
    EXPECT_FALSE(e.ConsumeEndedFlag()) << "taken once per raise";
    for (int i = 0; i < 3; ++i) Render(e, 4096);
    EXPECT_FALSE(e.ConsumeEndedFlag()) << "an ended track must not be reported again by the blocks after it";
    // The blocks after the end do not advance the position past the last frame played.
    EXPECT_EQ(Access::Position(e), 1000u);

    // Playing on from a seek, the track's next end is reported again.
    e.SeekSeconds(0.0);
    Render(e, 4096);
    Render(e, 4096);
    EXPECT_TRUE(e.ConsumeEndedFlag());

    // Likewise after a faded-out track, and once more for the next subsong.
    d->length = UINT64_MAX;
    d->duration = 0.0;
    d->subsongs = 2;
    e.maxLoopSec = 1.0;
    // A subsong change clears the already-reported state, so the same track can end, and be
    // reported, again.
    EXPECT_TRUE(e.SelectSubsong(1));
    Access::SetPosition(e, 5.0);
    Render(e, 480);
    EXPECT_TRUE(e.ConsumeEndedFlag());
    Render(e, 480);
    EXPECT_FALSE(e.ConsumeEndedFlag());
    EXPECT_TRUE(e.SelectSubsong(0));
    Access::SetPosition(e, 5.0);
    Render(e, 480);
    EXPECT_TRUE(e.ConsumeEndedFlag());
}

// A decoder that never ends by itself (SID, Atari) ends at its known length;
// every other decoder ends where it ends, and one without a length fades.
TEST(PlaybackEngine, TracksThatNeverEndByThemselvesEndAtTheirKnownLength) {
    struct Case {
        const char* what;
        bool endsByItself;
        double duration;
        uint64_t endsAt;  // 0: plays on through the blocks rendered here
    };
    // A cut at a known length lands on the exact frame: 0.25 s is 12000 frames, 12 whole blocks;
    // 0.1234 s is 5923 frames, inside the sixth 1000-frame block.
    const Case cases[] = {
        {"never ends, known length: cut there", false, 0.25, 12000},
        {"never ends, length inside a block", false, 0.1234, 5923},
        {"ends by itself: the stated length is not a cut", true, 0.25, 0},
        {"never ends, no known length: the fade rule, not a cut", false, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaybackEngine e;
        FakeDecoder* d = Access::Install(e, [&] {
            auto fake = RampDecoder(c.duration);
            fake->endsByItself = c.endsByItself;
            return fake;
        }());
        bool ended = false;
        for (int block = 0; block < 40 && !ended; ++block) {
            Render(e, 1000);
            ended = e.ConsumeEndedFlag();
        }
        EXPECT_EQ(ended, c.endsAt != 0);
        if (c.endsAt == 0) {
            // Tracks that never end here run all 40 blocks: 40 × 1000 = 40000 frames asked of the
            // decoder.
            EXPECT_EQ(d->renderedFrames, 40000u);
            continue;
        }
        EXPECT_EQ(Access::Position(e), c.endsAt);
        EXPECT_EQ(d->renderedFrames, c.endsAt) << "nothing is asked of the decoder past the length";
    }
}

// The last 10 ms before the cut close linearly, frame by frame, over the gain.
TEST(PlaybackEngine, ACutTrackClosesOverItsLastFrames) {
    PlaybackEngine e;
    auto d = RampDecoder(0.5);
    d->endsByItself = false;
    d->sample = [](uint64_t, int) { return 0.5f; };
    Access::Install(e, std::move(d));
    e.SetVolume(0.5f);
    // 0.5 s at 48 kHz is 24000 frames, and 10 ms is 480, so the closing ramp covers frames 23520
    // to 23999.
    const uint64_t end = 24000, ramp = 480;
    std::vector<float> played;
    // The size bound stops the loop after twice the expected output if the end is never raised;
    // 1024-frame blocks do not divide 24000, so the cut falls inside a block.
    while (!e.ConsumeEndedFlag() && played.size() < 2 * 2 * end) {
        const std::vector<float> out = Render(e, 1024);
        played.insert(played.end(), out.begin(), out.end());
    }
    ASSERT_GE(played.size(), 2 * end);
    for (uint64_t k = 0; k < end; ++k) {
        // Constant 0.5 samples at volume 0.5 give 0.25; in the ramp, frame k plays 0.25 × (24000 −
        // k) / 480, e.g. frame 23760 plays 0.125 and frame 23999 plays 0.25/480.
        const float expected = k < end - ramp ? 0.25f : 0.25f * static_cast<float>(end - k) / ramp;
        ASSERT_FLOAT_EQ(played[2 * k], expected) << k;
        ASSERT_FLOAT_EQ(played[2 * k + 1], expected) << k;
    }
    EXPECT_TRUE(AllZero(std::vector<float>(played.begin() + 2 * end, played.end())));
}

// The real decoders that run on: a SID subsong with its song length, an RMT
// module with the length its library states.
TEST(PlaybackEngine, RealEndlessTunesEndAtTheirLength) {
    VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths_excerpt.md5");
    VORNELLE_REQUIRE_TESTDATA("sid/Wizball.sid");
    VORNELLE_REQUIRE_TESTDATA("rmt/7_gates_of_jambala.rmt");
    const HvscLengths lengths;
    ASSERT_TRUE(lengths.db.loaded);
    struct Case {
        const char* file;
        int subsong;  // -1: the start song
    };
    for (const Case& c : {Case{"sid/Wizball.sid", 2}, Case{"rmt/7_gates_of_jambala.rmt", -1}}) {
        SCOPED_TRACE(c.file);
        PlaybackEngine e;
        ASSERT_TRUE(e.LoadAndPlay(TestDataPath(c.file)));
        if (c.subsong >= 0) {
            ASSERT_TRUE(e.SelectSubsong(c.subsong));
        }
        const double length = e.Metadata().durationSeconds;
        ASSERT_GT(length, 0.0);
        // Played from one second before the end: a seek where the decoder can, else all of it.
        e.SeekSeconds(length - 1.0);
        const double from = e.PositionSeconds();
        bool ended = false;
        for (double t = from; t < length + 10.0 && !ended; t += 4096.0 / 48000) {
            Render(e, 4096);
            ended = e.ConsumeEndedFlag();
        }
        EXPECT_TRUE(ended) << "still playing at " << e.PositionSeconds() << " s of " << length;
        // The end must land within one frame of the stated length.
        EXPECT_NEAR(e.PositionSeconds(), length, 1.0 / 48000);
    }
}

// A model change that starts the track again is heard from its beginning: the
// position, the cut at the known length and the end start again there. A change
// the decoder applies without a restart moves none of them.
TEST(PlaybackEngine, AModelChangeThatRestartsTheTrackRestartsItsPosition) {
    struct Case {
        const char* what;
        bool restarts;
        int model;
        bool afterTheEnd;   // changed once the end was reported, else at 0.25 s
        uint64_t position;  // right after the change
        uint64_t playedOn;  // frames from the change to the cut
    };
    // Model 0 is the stored default (see SettingsAreClampedStoredAndAppliedToEveryTrack), so
    // setting it changes nothing. Without a restart the 12000 frames already played count toward
    // the 24000-frame cut. Every case finishes at position 24000.
    const Case cases[] = {
        {"restart at 0.25 s: the whole length again", true, 1, false, 0, 24000},
        {"restart after the end: played again, and ends again", true, 1, true, 0, 24000},
        {"the same model: no restart", true, 0, false, 12000, 12000},
        {"a decoder that does not restart", false, 1, false, 12000, 12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaybackEngine e;
        FakeDecoder* d = Access::Install(e, [&] {
            auto fake = RampDecoder(0.5);
            fake->endsByItself = false;
            fake->restartsOnSidModel = c.restarts;
            return fake;
        }());
        Render(e, 12000);
        // 12000 + 12000 frames reach the cut at 0.5 s; the further 1000-frame block is where the
        // end is taken before the model changes.
        if (c.afterTheEnd) {
            Render(e, 12000);
            Render(e, 1000);
            EXPECT_TRUE(e.ConsumeEndedFlag());
        }
        e.SetSidModel(c.model);
        EXPECT_EQ(Access::Position(e), c.position);
        const uint64_t before = d->renderedFrames;
        bool ended = false;
        for (int block = 0; block < 40 && !ended; ++block) {
            Render(e, 1000);
            ended = e.ConsumeEndedFlag();
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(d->renderedFrames - before, c.playedOn);
        EXPECT_EQ(Access::Position(e), 24000u);
    }
}

// The same with the real SID decoder: the library restarts the tune on a model
// change, and the tune then plays its whole song length.
TEST(PlaybackEngine, RealSidTunePlaysItsWholeLengthAfterAModelChange) {
    VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths_excerpt.md5");
    VORNELLE_REQUIRE_TESTDATA("sid/Wizball.sid");
    const HvscLengths lengths;
    ASSERT_TRUE(lengths.db.loaded);
    PlaybackEngine e;
    ASSERT_TRUE(e.LoadAndPlay(TestDataPath("sid/Wizball.sid")));
    ASSERT_TRUE(e.SelectSubsong(2));
    const double length = e.Metadata().durationSeconds;
    ASSERT_EQ(length, 3.0);
    constexpr size_t kBlock = 480;
    // 100 blocks of 480 frames make 48000 frames, one second at 48 kHz.
    for (int i = 0; i < 100; ++i) Render(e, kBlock);  // one second
    e.SetSidModel(1);
    EXPECT_EQ(e.PositionSeconds(), 0.0) << "the tune starts again";
    size_t played = 0;
    bool ended = false;
    while (!ended && played < 10 * 48000) {
        Render(e, kBlock);
        played += kBlock;
        ended = e.ConsumeEndedFlag();
    }
    EXPECT_TRUE(ended);
    EXPECT_GE(played, 3 * 48000u) << "cut short after the change";
    // The cut must come at 3 s, allowing up to two 480-frame blocks of slack for the block in
    // which it falls.
    EXPECT_LE(played, 3 * 48000u + 2 * kBlock);
    EXPECT_NEAR(e.PositionSeconds(), length, 1.0 / 48000);
}

TEST(PlaybackEngine, BusyDecoderLockGivesSilenceWithoutAdvancing) {
    PlaybackEngine e;
    FakeDecoder* d = Access::Install(e, RampDecoder());
    std::vector<float> out;
    {
        // The lock is held on this thread and the render runs on another, since re-locking a
        // std::mutex from its owning thread is undefined; join returning shows that the callback
        // does not wait for the lock.
        std::lock_guard<std::mutex> hold(Access::DecoderMutex(e));
        std::thread audio([&] { out = Render(e, 512); });
        audio.join();
    }
    EXPECT_TRUE(AllZero(out));
    EXPECT_EQ(d->renderCalls, 0);
    EXPECT_EQ(Access::Position(e), 0u);
}

TEST(PlaybackEngine, ScopeHistoryHoldsTheNewestOutputFrames) {
    PlaybackEngine e;
    std::vector<float> left(10000, 1.0f), right(10000, 1.0f);
    // The history holds at most 4096 frames: a request for 10000 gets 4096, all zero before
    // anything has played.
    ASSERT_EQ(e.GetRecentSamplesStereo(left.data(), right.data(), 10000), 4096u);
    EXPECT_TRUE(AllZero(std::vector<float>(left.begin(), left.begin() + 4096)));

    Access::Install(e, RampDecoder());
    e.SetVolume(0.5f);
    Render(e, 3000);
    Render(e, 2000);
    ASSERT_EQ(e.GetRecentSamplesStereo(left.data(), right.data(), 1024), 1024u);
    for (uint64_t i = 0; i < 1024; ++i) {
        // After 3000 + 2000 frames, the newest 1024 are frames 3976 to 4999, as they left the
        // engine after the 0.5 volume.
        ASSERT_EQ(left[i], Ramp(5000 - 1024 + i, 0) * 0.5f) << i;
        ASSERT_EQ(right[i], Ramp(5000 - 1024 + i, 1) * 0.5f) << i;
    }

    // A block played while the scope lock is held is left out of the history.
    {
        std::lock_guard<std::mutex> hold(Access::ScopeMutex(e));
        std::thread audio([&] { EXPECT_FALSE(AllZero(Render(e, 100))); });
        audio.join();
    }
    e.GetRecentSamplesStereo(left.data(), right.data(), 1);
    // The newest frame in the history is still 4999, although the 100-frame block itself played
    // sound.
    EXPECT_EQ(left[0], Ramp(4999, 0) * 0.5f);
}

TEST(PlaybackEngine, SettingsAreClampedStoredAndAppliedToEveryTrack) {
    struct Case {
        int sep;
        int interp;
        int sid;
        int sepStored;
        int sidStored;
    };
    // Separation is limited to 0 through 100 (150 stores 100, -5 stores 0); the interpolation
    // value is stored as given; SID models 2 and -1 both store 0.
    const Case cases[] = {{150, 4, 2, 100, 0}, {-5, 1, 1, 0, 1}, {70, 8, -1, 70, 0}};
    for (const Case& c : cases) {
        PlaybackEngine e;
        e.SetStereoSeparation(c.sep);
        e.SetInterpolationFilter(c.interp);
        e.SetSidModel(c.sid);
        EXPECT_EQ(e.stereoSeparation, c.sepStored);
        EXPECT_EQ(e.interpolationFilter, c.interp);
        EXPECT_EQ(e.sidModel, c.sidStored);
        // Settings made before a decoder exists are handed to it when it is installed.
        FakeDecoder* d = Access::Install(e, RampDecoder());
        EXPECT_EQ(d->stereoSep, c.sepStored);
        EXPECT_EQ(d->interp, c.interp);
        EXPECT_EQ(d->sidModel, c.sidStored);
    }
    PlaybackEngine e;
    FakeDecoder* d = Access::Install(e, RampDecoder());
    e.SetStereoSeparation(30);
    e.SetSidModel(1);
    EXPECT_EQ(d->stereoSep, 30) << "forwarded to the playing decoder";
    EXPECT_EQ(d->sidModel, 1);
}

TEST(PlaybackEngine, SoloMutesAllButOneChannel) {
    PlaybackEngine e;
    e.SoloChannel(1, 4);  // no decoder: nothing happens
    FakeDecoder* d = Access::Install(e, RampDecoder());
    // Channel 2 of 4 stays audible and channels 0, 1 and 3 are muted on the decoder.
    e.SoloChannel(2, 4);
    EXPECT_EQ(d->mutes, (std::map<int, bool>{{0, true}, {1, true}, {2, false}, {3, true}}));
    EXPECT_TRUE(e.GetChannelMute(3));
    e.ClearSolo(4);
    EXPECT_EQ(d->mutes, (std::map<int, bool>{{0, false}, {1, false}, {2, false}, {3, false}}));
    d->mutes.clear();
    // A channel count of 0 or less touches no channel.
    e.SoloChannel(0, 0);
    e.ClearSolo(-1);
    EXPECT_TRUE(d->mutes.empty());
}

TEST(PlaybackEngine, SeekMovesThePositionOnlyWhenTheDecoderSeeks) {
    PlaybackEngine e;
    e.SeekSeconds(5.0);  // no decoder
    EXPECT_EQ(e.PositionSeconds(), 0.0);
    FakeDecoder* d = Access::Install(e, RampDecoder());
    e.Pause();
    e.SeekSeconds(12.5);
    // 12.5 s × 48000 = 600000 frames.
    EXPECT_EQ(Access::Position(e), 600000u);
    EXPECT_TRUE(e.paused) << "seeking leaves pause alone";
    e.SeekSeconds(-3.0);
    EXPECT_EQ(Access::Position(e), 0u) << "a negative target seeks to the start";
    d->canSeek = false;
    e.SeekSeconds(30.0);
    // A decoder that cannot seek leaves the position where it was.
    EXPECT_EQ(Access::Position(e), 0u);
}

TEST(PlaybackEngine, SubsongChangeRestartsAndRefreshesMetadata) {
    PlaybackEngine e;
    EXPECT_FALSE(e.SelectSubsong(0));
    FakeDecoder* d = Access::Install(e, RampDecoder(0.0));
    d->subsongs = 3;
    // With a 100-frame length the second 200-frame render raises the end; the subsong change below
    // must clear it.
    d->length = 100;
    Render(e, 200);
    Render(e, 200);
    e.normGain = 0.5f;
    // Metadata is read afresh on the change, so the duration set here shows in it while normGain
    // keeps 0.5.
    d->duration = 42.0;  // the next subsong states a length
    EXPECT_TRUE(e.SelectSubsong(2));
    EXPECT_EQ(e.Metadata().currentSubsong, 2);
    EXPECT_EQ(e.Metadata().durationSeconds, 42.0);
    EXPECT_EQ(Access::Position(e), 0u);
    EXPECT_FALSE(e.ConsumeEndedFlag());
    EXPECT_EQ(e.normGain, 0.5f);
    Access::SetPosition(e, 500.0);
    // The new subsong renders from its frame 0; at 500 s with a 42 s known length no fade applies.
    EXPECT_FLOAT_EQ(Render(e, 10)[0], Ramp(0, 0) * 0.5f) << "known length now: no fade";

    EXPECT_FALSE(e.SelectSubsong(7));
    EXPECT_EQ(e.Metadata().currentSubsong, 2);
    // A rejected subsong leaves the position untouched: 500 × 48000 plus the 10 frames just
    // played.
    EXPECT_EQ(Access::Position(e), 500u * 48000 + 10);
}

TEST(PlaybackEngine, LoadResetsTrackStateAndReplacesTheDecoder) {
    PlaybackEngine e;
    bool firstGone = false;
    FakeDecoder* first = Access::Install(e, RampDecoder());
    first->destroyed = &firstGone;
    first->length = 10;
    Render(e, 100);
    Render(e, 100);
    e.Pause();
    e.normGain = 0.3f;
    e.lastError = "old";
    // Replacing the decoder destroys the old one and clears pause, normalisation, the pending end
    // from the 10-frame track, the position and the last error.
    Access::Install(e, RampDecoder());
    EXPECT_TRUE(firstGone);
    EXPECT_FALSE(e.paused);
    EXPECT_TRUE(e.trackLoaded);
    EXPECT_EQ(e.normGain, 1.0f);
    EXPECT_FALSE(e.ConsumeEndedFlag());
    EXPECT_EQ(e.PositionSeconds(), 0.0);
    EXPECT_TRUE(e.lastError.empty());
    EXPECT_EQ(e.Metadata().title, "fake");
}

TEST(PlaybackEngine, FailedLoadKeepsTheTrackAndSetsTheError) {
    const std::string dir = FreshDir("engine_load");
    const std::string text = PathIn(dir, "notes.txt");
    WriteText(text, "not music");
    const std::string missingPrefix =
        "File does not exist at this path (check if it was dragged directly from a ZIP archive "
        "preview in Explorer \xE2\x80\x94 if so, extract the archive to a regular folder first): ";
    const std::string decodePrefix = "Failed to decode file (unsupported format or corrupted file): ";
    struct Case {
        std::string path;
        std::string error;
    };
    // A missing file and a directory both give the "does not exist" message; an existing file that
    // does not decode gives the decode message. Each message ends with the path.
    const Case cases[] = {
        {PathIn(dir, "missing.mod"), missingPrefix + PathIn(dir, "missing.mod")},
        {dir, missingPrefix + dir},
        {text, decodePrefix + text},
    };
    PlaybackEngine e;
    FakeDecoder* d = Access::Install(e, RampDecoder());
    Render(e, 300);
    e.Pause();
    e.normGain = 0.7f;
    for (const Case& c : cases) {
        EXPECT_FALSE(e.LoadAndPlay(c.path));
        EXPECT_EQ(e.lastError, c.error);
        // A failed load leaves pause, normalisation gain and position as they were.
        EXPECT_TRUE(e.paused);
        EXPECT_EQ(e.normGain, 0.7f);
        EXPECT_EQ(Access::Position(e), 300u);
    }
    e.Resume();
    // Frame 300 at gain 0.7 shows that the earlier decoder was kept.
    EXPECT_EQ(Render(e, 1)[0], Ramp(300, 0) * 0.7f) << "the previous track plays on";
    EXPECT_EQ(d->renderedFrames, 301u);
}

TEST(PlaybackEngine, WindowThreadOperationsRunBesideTheAudioThread) {
    PlaybackEngine e;
    Access::Install(e, RampDecoder());
    std::atomic<bool> stop{false}, badSample{false};
    std::atomic<uint64_t> blocks{0};
    std::thread audio([&] {
        std::vector<float> buf(2 * 480);
        while (!stop) {
            e.RenderCallback(buf.data(), 480);
            // The negated comparison also catches NaN, which fails every comparison.
            for (float x : buf) badSample = badSample || !(std::fabs(x) < 2.0f);
            ++blocks;
        }
    });
    std::vector<float> left(1024), right(1024);
    // Until both sides have done plenty; a deadlock would hang here.
    for (int i = 0; i < 400 || blocks < 400; ++i) {
        // Every third decoder has duration 0.0 and so falls under the fade rule; only every fourth
        // one is installed, the rest are dropped unused.
        auto d = RampDecoder(i % 3 ? 60.0 : 0.0);
        d->subsongs = 2;
        if (i % 4 == 0) Access::Install(e, std::move(d));
        e.SeekSeconds(i * 0.01);
        e.SelectSubsong(i % 2);
        EXPECT_EQ(e.Metadata().title, "fake");
        e.GetRecentSamplesStereo(left.data(), right.data(), 1024);
        // Band gains go up to 4 dB and volume from 0.5 to 1.0, which with the ramp's ±0.25 samples
        // should stay well under the 2.0 bound.
        e.equalizer.SetBandDb(i % 8, static_cast<float>(i % 5));
        e.SetVolume(0.5f + (i % 3) * 0.25f);
        e.SoloChannel(i % 4, 4);
        e.TogglePause();
        std::this_thread::yield();
    }
    stop = true;
    audio.join();
    EXPECT_FALSE(badSample);
    EXPECT_GT(blocks.load(), 0u);
}

TEST(PlaybackEngine, ForwardedQueriesWithoutDecoderAreNeutral) {
    PlaybackEngine e;
    EXPECT_FALSE(e.SupportsPatternView());
    // With no decoder, pattern queries answer -1 for position, 0 for sizes and an empty cell.
    EXPECT_EQ(e.CurrentPattern(), -1);
    EXPECT_EQ(e.CurrentRow(), -1);
    EXPECT_EQ(e.PatternNumRows(0), 0);
    EXPECT_EQ(e.NumPatternChannels(), 0);
    EXPECT_EQ(e.FormatPatternCell(0, 0, 0), "");
    EXPECT_FALSE(e.SupportsChannelMute());
    // Muting without a decoder is ignored; the following query still reports the channel unmuted.
    e.SetChannelMute(0, true);
    EXPECT_FALSE(e.GetChannelMute(0));
    EXPECT_FALSE(e.SupportsInstrumentList());
    EXPECT_TRUE(e.InstrumentNames().empty());
    EXPECT_TRUE(e.SampleNames().empty());
    EXPECT_FALSE(e.SupportsStereoSeparation());
    EXPECT_FALSE(e.SupportsInterpolationFilter());
    EXPECT_FALSE(e.SupportsSidModel());
    const TrackMetadata m = e.Metadata();
    // Empty metadata still reports one subsong and an unknown duration of 0.0.
    EXPECT_EQ(m.subsongCount, 1);
    EXPECT_EQ(m.durationSeconds, 0.0);
    EXPECT_FALSE(e.trackLoaded);
}

}  // namespace
