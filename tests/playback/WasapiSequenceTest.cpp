// WasapiOutput against a scripted endpoint: the order of the start attempts and their log lines,
// the parameters of each attempt, every failure text, and what the render loops write in the
// modes the machine's sound system cannot reach.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "FakeAudioEndpoint.h"
#include "SineSource.h"
#include "WasapiOutput.h"

namespace {

// Scripted Initialize results. kRefused makes an attempt fail and the next mode follow, and
// kNotAligned leads to the aligned-buffer retry, as the case tables below show.
constexpr HRESULT kRefused = AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;  // 0x8889000E
constexpr HRESULT kNotAligned = AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED;  // 0x88890019
constexpr HRESULT kUnsupported = AUDCLNT_E_UNSUPPORTED_FORMAT;      // 0x88890008

// Initialize calls take the scripted results in order; with none scripted the first attempt
// succeeds, which StartWhileRunningAndStopRules relies on. `padding` is the frame count reported
// as still queued. The mix defaults to float stereo at 48000 Hz, and tests that need another
// overwrite it.
FakeEndpointScript Script(std::vector<HRESULT> initializes = {}, UINT32 padding = 0) {
    FakeEndpointScript s;
    s.initializes = std::move(initializes);
    s.padding = padding;
    s.mix = FloatMixFormat(48000, 2);
    return s;
}

// A callback writing a constant into everything offered and reporting `produced` frames.
AudioRenderCallback Constant(float value, size_t produced, std::vector<size_t>* requests = nullptr) {
    // Unproduced space is filled with the marker 9.0f, so expecting zeros there proves the output
    // writes silence itself instead of passing on what the callback left. Each call's offered
    // frame count is appended through `requests` when it is given.
    return [=](float* out, size_t frames) {
        if (requests) requests->push_back(frames);
        for (size_t k = 0; k < frames * 2; ++k) out[k] = k < produced * 2 ? value : 9.0f;
        return std::min(frames, produced);
    };
}

// Wakes the event-driven loop once and waits for the buffer it writes.
std::vector<BYTE> OnePeriod(FakeEndpointLog& log) {
    // The release count is read before the event is set, so the wait ends only on a release caused
    // by this wake. The last buffer is read under the log mutex, and the result is empty if
    // nothing was released.
    const int before = log.releases;
    SetEvent(log.event);
    EXPECT_TRUE(WaitUntil([&] { return log.releases > before; }));
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.releasedBuffers.empty() ? std::vector<BYTE>() : log.releasedBuffers.back();
}

// memcpy copies the released bytes into typed values without aliasing or alignment concerns;
// trailing bytes short of one T are dropped.
template <class T>
std::vector<T> As(const std::vector<BYTE>& bytes) {
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

}  // namespace

// The attempts go in the order exclusive float32, the aligned float32 retry (only after
// kNotAligned), exclusive PCM16, shared event-driven, and shared polling, and stop at the first
// S_OK. Each attempt logs its HRESULT, and a Success line follows. Shared modes report the mix
// rate as the actual rate.
TEST(WasapiSequence, AttemptsInOrderWithTheirLogLines) {
    struct Case {
        const char* name;
        std::vector<HRESULT> initializes;
        int mixRate;
        std::string log;
        bool exclusive, polling;
        int rate;
    } const cases[] = {
        {"exclusive float at once",
         {S_OK},
         48000,
         "Exclusive float32 @ 48000Hz: 0x00000000\nSuccess: exclusive, float32 @ 48000Hz\n",
         true,
         false,
         48000},
        {"aligned retry",
         {kNotAligned, S_OK},
         48000,
         "Exclusive float32 @ 48000Hz: 0x88890019\nExclusive float32 (aligned buffer): 0x00000000\n"
         "Success: exclusive, float32 @ 48000Hz\n",
         true,
         false,
         48000},
        {"exclusive PCM16",
         {kRefused, S_OK},
         48000,
         "Exclusive float32 @ 48000Hz: 0x8889000E\nExclusive PCM16 @ 48000Hz: 0x00000000\n"
         "Success: exclusive, PCM16 @ 48000Hz\n",
         true,
         false,
         48000},
        {"aligned retry fails too, then PCM16",
         {kNotAligned, kRefused, S_OK},
         48000,
         "Exclusive float32 @ 48000Hz: 0x88890019\nExclusive float32 (aligned buffer): 0x8889000E\n"
         "Exclusive PCM16 @ 48000Hz: 0x00000000\nSuccess: exclusive, PCM16 @ 48000Hz\n",
         true,
         false,
         48000},
        {"shared event-driven",
         {kRefused, kRefused, S_OK},
         44100,
         "Exclusive float32 @ 48000Hz: 0x8889000E\nExclusive PCM16 @ 48000Hz: 0x8889000E\n"
         "Shared event-driven @ mixer format: 0x00000000\nSuccess: shared/event, float32 @ 44100Hz\n",
         false,
         false,
         44100},
        {"shared polling",
         {kRefused, kRefused, E_FAIL, S_OK},
         96000,
         "Exclusive float32 @ 48000Hz: 0x8889000E\nExclusive PCM16 @ 48000Hz: 0x8889000E\n"
         "Shared event-driven @ mixer format: 0x80004005\nShared polling (no EVENTCALLBACK) @ mixer format: "
         "0x00000000\nSuccess: shared/polling, float32 @ 96000Hz\n",
         false,
         true,
         96000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEndpointScript script = Script(c.initializes);
        script.mix = FloatMixFormat(c.mixRate, 2);
        // 1056 frames set only the aligned retry's buffer duration; the next test shows how that
        // duration is derived.
        script.unalignedBufferFrames = 1056;
        FakeAudioEndpoint fake(script);
        WasapiOutput output;
        // Constant(0.0f, 0) produces nothing, so whichever mode succeeds renders silence.
        ASSERT_TRUE(output.Start(48000, Constant(0.0f, 0)));
        output.Stop();
        EXPECT_EQ(output.DiagnosticLog(), c.log);
        EXPECT_EQ(output.exclusive, c.exclusive);
        EXPECT_EQ(output.polling, c.polling);
        EXPECT_EQ(output.actualRate, c.rate);
        EXPECT_TRUE(output.lastError.empty());
        // Exactly one stream start and one stop, whichever attempt succeeded.
        EXPECT_EQ(fake.Log().starts, 1);
        EXPECT_EQ(fake.Log().stops, 1);
    }
}

TEST(WasapiSequence, EachAttemptAsksForItsModeAndFormat) {
    // Every attempt is refused, so all five Initialize calls are logged and can be checked against
    // the table.
    FakeEndpointScript script = Script({kNotAligned, kRefused, kRefused, kRefused, kRefused});
    script.unalignedBufferFrames = 1055;
    // Shared event-driven asks for 100000 × 100 ns = 10 ms with periodicity 0. Exclusive attempts
    // ask for 400000 (40 ms) as both duration and periodicity, and the aligned retry asks for
    // 219792.
    script.minimumPeriod = 0;  // reported as 0: ten milliseconds are used
    script.mix = FloatMixFormat(44100, 2);
    FakeAudioEndpoint fake(script);
    WasapiOutput output;
    EXPECT_FALSE(output.Start(48000, Constant(0.0f, 0)));

    const std::vector<InitializeCall>& calls = fake.Log().initializes;
    ASSERT_EQ(calls.size(), 5u);
    struct Expected {
        AUDCLNT_SHAREMODE mode;
        DWORD flags;
        REFERENCE_TIME duration, periodicity;
        WORD bits, blockAlign;
        DWORD rate;
    } const expected[] = {
        {AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 400000, 400000, 32, 8, 48000},
        // 1055 frames at 48000 Hz are 219791.67 x 100 ns, rounded to 219792.
        {AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 219792, 219792, 32, 8, 48000},
        {AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 400000, 400000, 16, 4, 48000},
        {AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 100000, 0, 32, 8, 44100},
        {AUDCLNT_SHAREMODE_SHARED, 0, 400000, 0, 32, 8, 44100},
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        const InitializeCall& c = calls[i];
        EXPECT_EQ(c.mode, expected[i].mode);
        EXPECT_EQ(c.flags, expected[i].flags);
        EXPECT_EQ(c.duration, expected[i].duration);
        EXPECT_EQ(c.periodicity, expected[i].periodicity);
        EXPECT_EQ(c.format.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(c.format.Format.nChannels, 2);
        EXPECT_EQ(c.format.Format.wBitsPerSample, expected[i].bits);
        EXPECT_EQ(c.format.Format.nBlockAlign, expected[i].blockAlign);
        EXPECT_EQ(c.format.Format.nSamplesPerSec, expected[i].rate);
        EXPECT_EQ(c.format.Format.nAvgBytesPerSec, expected[i].rate * expected[i].blockAlign);
        EXPECT_EQ(c.format.Format.cbSize, 22);
        EXPECT_EQ(c.format.Samples.wValidBitsPerSample, expected[i].bits);
        // The channel mask is checked only on the three exclusive attempts; the shared ones pass
        // the mix format as given.
        if (i < 3) {
            EXPECT_EQ(c.format.dwChannelMask, 3u);
        }
        // Zero here on every call means each failed client is released before the next attempt
        // initialises its own.
        EXPECT_EQ(c.otherInitialisedClients, 0) << "an earlier attempt's client still holds the device";
    }
    // After all attempts fail, lastError carries the last HRESULT. The log ends with the polling
    // attempt's line followed by that error line.
    EXPECT_EQ(output.lastError,
              "All WASAPI initialization attempts failed. Last error (0x8889000E). See DiagnosticLog() for details "
              "of each attempt.");
    EXPECT_NE(output.DiagnosticLog().find("Shared polling (no EVENTCALLBACK) @ mixer format: 0x8889000E\n" +
                                          output.lastError + "\n"),
              std::string::npos);
    EXPECT_EQ(fake.Log().starts, 0);
}

// Each case starts from two refused exclusive attempts, so without further edits the shared
// event-driven attempt succeeds. One edit then injects the single fault whose text is expected.
TEST(WasapiSequence, FailureTexts) {
    struct Case {
        const char* name;
        FakeEndpointScript script;
        std::string error;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, std::string error, auto edit) {
        FakeEndpointScript s = Script({kRefused, kRefused});
        edit(s);
        cases.push_back({name, s, std::move(error)});
    };
    add("enumerator", "Failed to create IMMDeviceEnumerator (0x80040154)",
        [](FakeEndpointScript& s) { s.createEnumerator = REGDB_E_CLASSNOTREG; });
    add("endpoint", "No default audio device (0x80070490)",
        [](FakeEndpointScript& s) { s.defaultEndpoint = HRESULT(0x80070490); });
    add("first activation", "Failed to activate IAudioClient (0x88890004)",
        [](FakeEndpointScript& s) { s.activations = {AUDCLNT_E_DEVICE_INVALIDATED}; });
    // kNotAligned on the first Initialize makes the second activation the one before the aligned
    // retry.
    add("activation before the aligned retry", "Failed to reactivate IAudioClient (0x88890004)",
        [](FakeEndpointScript& s) {
            s.initializes = {kNotAligned};
            s.activations = {S_OK, AUDCLNT_E_DEVICE_INVALIDATED};
        });
    // The first activation succeeds; after the first refusal, the reactivation for PCM16 fails.
    add("activation before PCM16", "Failed to reactivate IAudioClient (0x88890004)", [](FakeEndpointScript& s) {
        s.activations = {S_OK, AUDCLNT_E_DEVICE_INVALIDATED};
    });
    add("activation before shared", "Failed to reactivate IAudioClient (0x88890004)", [](FakeEndpointScript& s) {
        s.activations = {S_OK, S_OK, AUDCLNT_E_DEVICE_INVALIDATED};
    });
    // A failed reactivation before polling gets no text of its own; it becomes the final "all
    // attempts failed" message, with the activation's code as the last error.
    add("activation before polling",
        "All WASAPI initialization attempts failed. Last error (0x88890004). See DiagnosticLog() for details of "
        "each attempt.",
        [](FakeEndpointScript& s) {
            s.initializes = {kRefused, kRefused, kRefused};
            s.activations = {S_OK, S_OK, S_OK, AUDCLNT_E_DEVICE_INVALIDATED};
        });
    add("mix format", "Failed to get mixer format (0x88890004)",
        [](FakeEndpointScript& s) { s.mixFormat = AUDCLNT_E_DEVICE_INVALIDATED; });
    add("event handle", "SetEventHandle failed (0x80070057)",
        [](FakeEndpointScript& s) { s.failures["SetEventHandle"] = E_INVALIDARG; });
    add("buffer size", "GetBufferSize failed (0x88890001)",
        [](FakeEndpointScript& s) { s.failures["GetBufferSize"] = AUDCLNT_E_NOT_INITIALIZED; });
    add("render service", "Failed to get IAudioRenderClient (0x80004002)",
        [](FakeEndpointScript& s) { s.failures["GetService"] = E_NOINTERFACE; });
    add("stream start", "IAudioClient::Start failed (0x8889000A)",
        [](FakeEndpointScript& s) { s.failures["Start"] = AUDCLNT_E_DEVICE_IN_USE; });
    // The shared path refuses a 16-bit mix format with an unsupported-format error.
    add("16-bit mix format refused", "Unsupported mixer format (0x88890008)",
        [](FakeEndpointScript& s) { s.mix = Pcm16MixFormat(48000, 2); });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioEndpoint fake(c.script);
        WasapiOutput output;
        EXPECT_FALSE(output.Start(48000, Constant(0.0f, 0)));
        EXPECT_EQ(output.lastError, c.error);
        // lastErrorCode must match the hex code printed in parentheses in the text.
        EXPECT_NE(c.error.find("(" + HrToStr(output.lastErrorCode) + ")"), std::string::npos)
            << "the code beside the text: " << output.lastErrorCode;
        const std::string& log = output.DiagnosticLog();
        ASSERT_GE(log.size(), c.error.size() + 1);
        // The error text must be the log's final line.
        EXPECT_EQ(log.substr(log.size() - c.error.size() - 1), c.error + "\n");
        output.Stop();  // nothing runs: no stream stop
        EXPECT_EQ(fake.Log().stops, 0);
    }
}

// Stop before any start does nothing. A Start while running returns false without a new
// Initialize, log change or error. The second Stop does not stop the stream again.
TEST(WasapiSequence, StartWhileRunningAndStopRules) {
    FakeAudioEndpoint fake(Script());
    WasapiOutput output;
    output.Stop();
    ASSERT_TRUE(output.Start(48000, Constant(0.0f, 0)));
    const std::string log = output.DiagnosticLog();
    EXPECT_FALSE(output.Start(44100, Constant(0.0f, 0)));
    EXPECT_EQ(output.DiagnosticLog(), log);
    EXPECT_TRUE(output.lastError.empty());
    EXPECT_EQ(fake.Log().initializes.size(), 1u);
    output.Stop();
    output.Stop();
    EXPECT_EQ(fake.Log().stops, 1);
}

// A failed start leaves its objects; the next start releases them before its own attempts, so
// an exclusive client initialised by the failed start no longer holds the device.
TEST(WasapiSequence, StartAfterFailedStartReleasesWhatItLeft) {
    FakeEndpointScript script = Script();
    // GetService fails after exclusive float32 initialised, so the failed start leaves one live
    // client behind.
    script.failures["GetService"] = E_NOINTERFACE;
    FakeAudioEndpoint fake(script);
    WasapiOutput output;
    EXPECT_FALSE(output.Start(48000, Constant(0.0f, 0)));
    EXPECT_EQ(fake.Log().liveClients, 1);
    EXPECT_FALSE(output.Start(48000, Constant(0.0f, 0)));
    ASSERT_EQ(fake.Log().initializes.size(), 2u);
    EXPECT_EQ(fake.Log().initializes[1].otherInitialisedClients, 0);
    // Only the second start's lines remain, so each Start begins a fresh log.
    EXPECT_EQ(output.DiagnosticLog(),
              "Exclusive float32 @ 48000Hz: 0x00000000\nFailed to get IAudioRenderClient (0x80004002)\n");
}

TEST(WasapiSequence, ExclusivePcm16WritesConvertedSamplesAndSilence) {
    // Exclusive PCM16 with an 8-frame buffer. Each sample of 0.5f converts to 16383, and frames
    // past `produced` must be zero instead of the 9.0f marker.
    FakeEndpointScript script = Script({kRefused, S_OK});
    script.bufferFrames = 8;
    for (size_t produced : {size_t(8), size_t(3), size_t(0)}) {
        SCOPED_TRACE(produced);
        FakeAudioEndpoint fake(script);
        WasapiOutput output;
        ASSERT_TRUE(output.Start(48000, Constant(0.5f, produced)));
        const std::vector<int16_t> written = As<int16_t>(OnePeriod(fake.Log()));
        output.Stop();
        // Eight frames of two channels give 16 samples, written whole on every wake whatever the
        // callback produced.
        ASSERT_EQ(written.size(), 16u);  // the whole buffer on every wake
        for (size_t k = 0; k < written.size(); ++k) EXPECT_EQ(written[k], k < produced * 2 ? 16383 : 0) << k;
    }
}

// The buffer is 480 frames here. Exclusive float writes all of it regardless of padding, while
// shared event-driven writes only the free space: 480 - 300 = 180 frames.
TEST(WasapiSequence, FloatModesWriteProducedFramesAndSilence) {
    struct Case {
        const char* name;
        std::vector<HRESULT> initializes;
        UINT32 padding;  // frames still queued: shared modes write only the free space
        size_t written;
    } const cases[] = {
        {"exclusive float", {S_OK}, 300, 480},
        {"shared event-driven", {kRefused, kRefused, S_OK}, 300, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioEndpoint fake(Script(c.initializes, c.padding));
        WasapiOutput output;
        std::vector<size_t> requests;
        ASSERT_TRUE(output.Start(48000, Constant(0.25f, 100, &requests)));
        const std::vector<float> out = As<float>(OnePeriod(fake.Log()));
        output.Stop();
        ASSERT_EQ(out.size(), c.written * 2);
        // The first 100 frames (200 samples) carry 0.25f, and the rest is silence.
        for (size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], k < 200 ? 0.25f : 0.0f) << k;
        ASSERT_FALSE(requests.empty());
        // The first callback is offered exactly the frame count that is then written.
        EXPECT_EQ(requests[0], c.written);
    }
}

// The shared polling loop writes the free space each time it wakes, without any event.
TEST(WasapiSequence, PollingLoopFillsWithoutEvents) {
    FakeEndpointScript script = Script({kRefused, kRefused, E_FAIL, S_OK});
    FakeAudioEndpoint fake(script);
    WasapiOutput output;
    ASSERT_TRUE(output.Start(48000, Constant(0.25f, 1000)));
    // No event handle is registered in polling mode, yet three buffers are still released.
    EXPECT_EQ(fake.Log().event, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return fake.Log().releases >= 3; }));
    output.Stop();
    std::lock_guard<std::mutex> lock(fake.Log().mutex);
    // Padding is 0 and the callback produces 1000 frames, so the first wake fills all 480 frames
    // with 0.25f.
    EXPECT_EQ(As<float>(fake.Log().releasedBuffers[0]), std::vector<float>(480 * 2, 0.25f));
}

// Against a 44100 Hz mix format the first period of n frames asks for n x 48000 / 44100 + 4.
TEST(WasapiSequence, SharedStreamResamplesToTheMixRate) {
    FakeEndpointScript script = Script({kRefused, kRefused, S_OK});
    script.mix = FloatMixFormat(44100, 2);
    // 441 frames are 10 ms at 44100 Hz. The request is 441 × 48000 / 44100 + 4 = 484 source
    // frames, and all 441 output frames come out filled.
    script.bufferFrames = 441;
    FakeAudioEndpoint fake(script);
    WasapiOutput output;
    std::vector<size_t> requests;
    ASSERT_TRUE(output.Start(48000, Constant(0.25f, 100000, &requests)));
    const std::vector<float> out = As<float>(OnePeriod(fake.Log()));
    output.Stop();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], 441u * 48000 / 44100 + 4);
    EXPECT_EQ(out, std::vector<float>(441 * 2, 0.25f));
}

// A mix format of another channel count gets stereo mapped onto it, with a log line.
TEST(WasapiSequence, StereoIsMappedOntoOtherChannelCounts) {
    struct Case {
        int channels;
        const char* logLine;
        std::vector<float> frame;
    } const cases[] = {
        {6, "Mixer format has 6 channels: stereo goes to the first two\n", {0.5f, -0.25f, 0, 0, 0, 0}},
        {1, "Mixer format has 1 channel: stereo is mixed down to it\n", {0.125f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        FakeEndpointScript script = Script({kRefused, kRefused, S_OK});
        script.mix = FloatMixFormat(48000, c.channels);
        // A four-frame buffer lets each output frame be compared separately.
        script.bufferFrames = 4;
        FakeAudioEndpoint fake(script);
        WasapiOutput output;
        ASSERT_TRUE(output.Start(48000, [](float* out, size_t frames) {
            for (size_t i = 0; i < frames; ++i) out[i * 2] = 0.5f, out[i * 2 + 1] = -0.25f;
            return frames;
        }));
        const std::vector<float> out = As<float>(OnePeriod(fake.Log()));
        output.Stop();
        EXPECT_NE(output.DiagnosticLog().find(c.logLine), std::string::npos) << output.DiagnosticLog();
        ASSERT_EQ(out.size(), 4 * c.frame.size());
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(std::vector<float>(out.begin() + i * c.frame.size(), out.begin() + (i + 1) * c.frame.size()),
                      c.frame);
    }
}

// A device that goes away mid-stream ends the render loop, which reports the loss once and
// touches the stream no more; the output then starts again on the device that is there.
TEST(WasapiSequence, ADeviceGoneMidStreamEndsTheLoopAndIsReportedOnce) {
    // `gone` picks which call fails once the device is marked gone. In polling mode no event is
    // registered, so the signalling thread sends nothing and the loop wakes on its own.
    const std::vector<HRESULT> sharedEvent = {kRefused, kRefused, S_OK};
    const std::vector<HRESULT> polling = {kRefused, kRefused, E_FAIL, S_OK};
    struct Case {
        const char* name;
        std::vector<HRESULT> initializes;
        unsigned gone;
    } const cases[] = {
        {"exclusive, GetBuffer", {S_OK}, kGetBufferGone},
        {"exclusive, ReleaseBuffer", {S_OK}, kReleaseBufferGone},
        {"shared event-driven, GetCurrentPadding", sharedEvent, kPaddingGone},
        {"shared event-driven, GetBuffer", sharedEvent, kGetBufferGone},
        {"shared polling, GetCurrentPadding", polling, kPaddingGone},
        {"shared polling, ReleaseBuffer", polling, kReleaseBufferGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioEndpoint fake(Script(c.initializes));
        WasapiOutput output;
        std::atomic<int> notices{0};
        output.SetLostNotice([&] { ++notices; });
        std::atomic<bool> keepSignalling{true};
        ASSERT_TRUE(output.Start(48000, Constant(0.25f, 1000)));
        // Periods for the event-driven streams, as the device would give them.
        std::thread device([&] {
            while (keepSignalling) {
                if (HANDLE event = fake.Log().event) SetEvent(event);
                Sleep(2);
            }
        });
        // Two releases show the loop running before the fault is injected.
        EXPECT_TRUE(WaitUntil([&] { return fake.Log().releases >= 2; }));
        EXPECT_TRUE(output.Running());
        fake.SetGone(true, c.gone);
        EXPECT_TRUE(WaitUntil([&] { return notices > 0; }));
        EXPECT_TRUE(output.Lost());
        EXPECT_FALSE(output.Running());
        // 50 ms of further signals must take no buffer, which shows the loop has ended instead of
        // retrying.
        const int calls = fake.Log().getBuffers;
        Sleep(50);  // periods go on: an ended loop takes no buffer
        keepSignalling = false;
        device.join();
        EXPECT_EQ(fake.Log().getBuffers, calls);
        EXPECT_EQ(notices, 1);

        // ReleaseStream frees the lost client. The restart then builds a fresh one, and Lost
        // clears.
        output.ReleaseStream();
        EXPECT_EQ(fake.Log().liveClients, 0);
        fake.SetGone(false);
        ASSERT_TRUE(output.Start(48000, Constant(0.25f, 1000)));
        EXPECT_TRUE(output.Running());
        EXPECT_FALSE(output.Lost());
        EXPECT_EQ(fake.Log().liveClients, 1);
        output.Stop();
        EXPECT_EQ(notices, 1);  // a stop is no loss
    }
}

// No error, but nothing written for a long while: no events come, or the device takes nothing.
TEST(WasapiSequence, AStreamThatTakesNothingForLongIsLost) {
    // No call fails, yet nothing is written. In the event-driven modes no event is ever set. In
    // polling, padding of 480 equals the buffer, so there is never free space. Either way the loss
    // is reported once, and the later Stop adds no notice.
    struct Case {
        const char* name;
        std::vector<HRESULT> initializes;
        UINT32 padding;
    } const cases[] = {
        {"exclusive, no events", {S_OK}, 0},
        {"shared event-driven, no events", {kRefused, kRefused, S_OK}, 0},
        {"shared polling, buffer never played", {kRefused, kRefused, E_FAIL, S_OK}, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioEndpoint fake(Script(c.initializes, c.padding));
        WasapiOutput output;
        std::atomic<int> notices{0};
        output.SetLostNotice([&] { ++notices; });
        ASSERT_TRUE(output.Start(48000, Constant(0.25f, 1000)));
        EXPECT_TRUE(WaitUntil([&] { return notices > 0; }));
        EXPECT_TRUE(output.Lost());
        output.Stop();
        EXPECT_EQ(notices, 1);
    }
}
