// WasapiOutput on the machine's sound server: start and stop rules, COM apartments, and a sine
// played and recorded from the sink's monitor. Under Wine exclusive mode is refused, so the
// shared event-driven stream is what plays.
#include <windows.h>

#include <gtest/gtest.h>

#include <objbase.h>

#include <chrono>
#include <memory>
#include <thread>

#include "SineSource.h"
#include "SinkRecorder.h"
#include "WasapiOutput.h"

namespace {

constexpr size_t kToneFrames = 96000;  // 2 s at 48000 Hz

AudioRenderCallback Silence() {
    return [](float*, size_t) { return size_t(0); };
}

std::shared_ptr<WasapiOutput> current;  // the output the tone plays through; reset stops it

std::string SharedSuccessLog(int mixRate) {
    const std::string rate = std::to_string(mixRate);
    return "Exclusive float32 @ 48000Hz: 0x8889000E\n"
           "Exclusive PCM16 @ 48000Hz: 0x8889000E\n"
           "Shared event-driven @ mixer format: 0x00000000\n"
           "Success: shared/event, float32 @ " +
           rate + "Hz\n";
}

// Plays the tone through a fresh output and checks the log and the recording.
void PlayToneAndCheck(const char* name, int sinkRate) {
    std::string log;
    bool exclusive = true, polling = true;
    int actualRate = 0;
    const ToneAttempts run = PlayCleanTone(
        name,
        [&](SineSource& sine) {
            auto output = std::make_shared<WasapiOutput>();
            const bool ok = output->Start(48000, sine.Callback());
            log = output->DiagnosticLog();
            exclusive = output->exclusive;
            polling = output->polling;
            actualRate = output->actualRate;
            current = output;
            return ok;
        },
        [&] { current.reset(); });
    ASSERT_TRUE(run.played) << log;
    // Wine's audio driver refuses exclusive mode; the fallback to the shared stream is what runs.
    EXPECT_EQ(log, SharedSuccessLog(sinkRate));
    EXPECT_FALSE(exclusive);
    EXPECT_FALSE(polling);
    EXPECT_EQ(actualRate, sinkRate);
    EXPECT_EQ(run.rate, sinkRate);
    ExpectCleanTone(run);
}

}  // namespace

TEST(WasapiOutput, SineIsRecordedWhole) {
    VORNELLE_REQUIRE_SINK();
    if (SinkRecorder::SinkRate() != 48000) GTEST_SKIP() << "the sink runs at " << SinkRecorder::SinkRate() << " Hz";
    PlayToneAndCheck("wasapi_sine_48000", 48000);
}

// A 44100 Hz mix format makes the shared stream resample; the tone keeps its pitch and no
// source frame is dropped between periods.
TEST(WasapiOutput, ResamplesToA44100HzSink) {
    VORNELLE_REQUIRE_SINK();
    if (SinkRecorder::SinkRate() != 44100) GTEST_SKIP() << "needs a sink at 44100 Hz";
    PlayToneAndCheck("wasapi_sine_44100", 44100);
}

TEST(WasapiOutput, StartAndStopRules) {
    VORNELLE_REQUIRE_SINK();
    WasapiOutput output;
    output.Stop();  // never started: nothing happens
    EXPECT_TRUE(output.DiagnosticLog().empty());

    SineSource sine(1000, 0.5, 48000 * 10);
    ASSERT_TRUE(output.Start(48000, sine.Callback())) << output.lastError;
    const std::string log = output.DiagnosticLog();
    EXPECT_TRUE(WaitUntil([&] { return sine.Calls() > 0; }));

    // A start while running changes nothing and keeps the first callback playing.
    bool secondCalled = false;
    EXPECT_FALSE(output.Start(44100, [&](float*, size_t) {
        secondCalled = true;
        return size_t(0);
    }));
    EXPECT_EQ(output.DiagnosticLog(), log);
    EXPECT_TRUE(output.lastError.empty());
    const size_t before = sine.Calls();
    EXPECT_TRUE(WaitUntil([&] { return sine.Calls() > before; }));

    output.Stop();
    const size_t afterStop = sine.Calls();
    output.Stop();
    SleepMs(100);
    EXPECT_EQ(sine.Calls(), afterStop);
    EXPECT_FALSE(secondCalled);

    // After a stop the output starts again on a fresh stream.
    SineSource again(1000, 0.5, 48000);
    ASSERT_TRUE(output.Start(48000, again.Callback()));
    EXPECT_TRUE(WaitUntil([&] { return again.Calls() > 0; }));
    output.Stop();
    EXPECT_EQ(output.DiagnosticLog(), log);
}

TEST(WasapiOutput, EmptyCallbackPlaysSilence) {
    VORNELLE_REQUIRE_SINK();
    WasapiOutput output;
    ASSERT_TRUE(output.Start(48000, AudioRenderCallback()));
    SleepMs(100);
    output.Stop();
}

// A thread without COM gets the multithreaded apartment only for the start; a thread already in
// a single-threaded apartment keeps it.
TEST(WasapiOutput, LeavesTheCallersComApartmentAsItWas) {
    VORNELLE_REQUIRE_SINK();
    for (bool sta : {false, true}) {
        SCOPED_TRACE(sta ? "single-threaded apartment" : "no COM");
        std::thread([sta] {
            if (sta) {
                ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            }
            WasapiOutput output;
            ASSERT_TRUE(output.Start(48000, Silence())) << output.lastError;
            output.Stop();
            // S_OK: COM was not initialised on this thread; S_FALSE: it already is, as an STA.
            const HRESULT again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            EXPECT_EQ(again, sta ? S_FALSE : S_OK);
            CoUninitialize();
            if (sta) CoUninitialize();
        }).join();
    }
}
