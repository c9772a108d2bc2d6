// WaveOutOutput on the machine's sound server: a sine played and recorded from the sink's
// monitor, the rotation of its four buffers, and the start and stop rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "SineSource.h"
#include "SinkRecorder.h"
#include "WaveOutOutput.h"

TEST(WaveOutOutput, SineIsRecordedWhole) {
    VORNELLE_REQUIRE_SINK();
    WaveOutOutput output;
    std::string error;
    const ToneAttempts run = PlayCleanTone(
        "waveout_sine",
        [&](SineSource& sine) {
            const bool ok = output.Start(48000, sine.Callback());
            error = output.lastError;
            return ok;
        },
        [&] { output.Stop(); });
    ASSERT_TRUE(run.played) << error;
    EXPECT_EQ(output.sampleRate, 48000);
    for (size_t r : run.requests) ASSERT_EQ(r, 1024u);  // one whole buffer each time
    ExpectCleanTone(run);
}

// Silent buffers keep circulating: the rotation does not depend on the callback producing.
TEST(WaveOutOutput, RotationRunsOnWithSilence) {
    VORNELLE_REQUIRE_SINK();
    for (bool empty : {false, true}) {
        std::atomic<int> calls{0};
        AudioRenderCallback cb;
        if (!empty)
            cb = [&](float*, size_t) {
                ++calls;
                return size_t(0);
            };
        WaveOutOutput output;
        ASSERT_TRUE(output.Start(48000, cb)) << output.lastError;
        if (!empty) {
            EXPECT_TRUE(WaitUntil([&] { return calls >= 12; }));  // three rounds of the rotation
        } else {
            SleepMs(300);
        }
        output.Stop();
    }
}

TEST(WaveOutOutput, StartAndStopRules) {
    VORNELLE_REQUIRE_SINK();
    WaveOutOutput output;
    output.Stop();  // never started
    EXPECT_EQ(output.sampleRate, 0);

    SineSource sine(1000, 0.5, 48000 * 10);
    ASSERT_TRUE(output.Start(48000, sine.Callback())) << output.lastError;
    bool secondCalled = false;
    EXPECT_FALSE(output.Start(44100, [&](float*, size_t) {
        secondCalled = true;
        return size_t(0);
    }));
    EXPECT_EQ(output.sampleRate, 48000);
    EXPECT_TRUE(output.lastError.empty());
    EXPECT_TRUE(WaitUntil([&] { return sine.Calls() > 4; }));  // refilled once played
    output.Stop();
    output.Stop();
    const size_t afterStop = sine.Calls();
    SleepMs(150);
    EXPECT_EQ(sine.Calls(), afterStop);  // buffers handed back by the reset are not refilled
    EXPECT_FALSE(secondCalled);
}

// Stops landing at any moment of the rotation, refills included, leave the device closed and
// reusable, and no buffer is rendered after the stop returned.
TEST(WaveOutOutput, StopsAtAnyMomentOfTheRotation) {
    VORNELLE_REQUIRE_SINK();
    WaveOutOutput output;
    for (int cycle = 0; cycle < 25; ++cycle) {
        SCOPED_TRACE(cycle);
        SineSource sine(1000, 0.5, 48000 * 10);
        ASSERT_TRUE(output.Start(48000, sine.Callback())) << output.lastError;
        SleepMs(cycle % 5 * 7);
        output.Stop();
        const size_t afterStop = sine.Calls();
        SleepMs(30);
        ASSERT_EQ(sine.Calls(), afterStop);
    }
}
