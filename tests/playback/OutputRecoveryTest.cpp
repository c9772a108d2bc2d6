// The engine's output through device losses, against the scripted endpoint and wave-out device:
// a lost output is started again by the start sequence, the track waits silent where its sound
// stopped (a paused one stays paused), a device that drops every new stream is started at a
// steady pace and reported, a new default device takes the output, and losses leave nothing behind.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "DeviceWatcher.h"
#include "FakeAudioEndpoint.h"
#include "FakeDecoder.h"
#include "FakeWaveOut.h"
#include "PlaybackEngine.h"
#include "SineSource.h"

struct PlaybackEngineTestAccess {
    static void Install(PlaybackEngine& e, std::unique_ptr<FakeDecoder> d) { e.InstallDecoder(std::move(d)); }
    // Retries without the user's pauses, so a test waits for sequences, not for seconds.
    static void QuickRetries(PlaybackEngine& e) {
        e.retryMs = 20;
        e.attemptPauseMs = 0;
    }
    static uint64_t Position(const PlaybackEngine& e) { return e.positionFrames; }
    // The user's pace of restarts; a stream counts as steady after `steadyMs`.
    static void UserPace(PlaybackEngine& e, unsigned steadyMs) {
        e.retryMs = PlaybackEngine::kRetryMs;
        e.steadyMs = steadyMs;
    }
};

namespace {

using Access = PlaybackEngineTestAccess;

// Frame k's left sample names k exactly.
constexpr float kFrameScale = 1.0f / 8388608.0f;
float FrameValue(uint64_t k) { return static_cast<float>(k % 8388608) * kFrameScale; }

std::unique_ptr<FakeDecoder> FrameNumberDecoder() {
    auto d = std::make_unique<FakeDecoder>();
    d->sample = [](uint64_t k, int c) { return c == 0 ? FrameValue(k) : 0.0f; };
    d->duration = 3600.0;
    return d;
}

FakeEndpointScript SharedDevice() {
    FakeEndpointScript s;
    s.mix = FloatMixFormat(48000, 2);
    s.clockedShared = true;
    return s;
}

// The first and last left samples the scripted device was given since the last Forget.
struct Released {
    bool any = false;
    float first = -1.0f, last = -1.0f;
};

Released Seen(FakeEndpointLog& log) {
    std::lock_guard<std::mutex> lock(log.mutex);
    Released r;
    if (log.releasedBuffers.empty()) return r;
    const std::vector<BYTE>& a = log.releasedBuffers.front();
    const std::vector<BYTE>& b = log.releasedBuffers.back();
    r.any = true;
    std::memcpy(&r.first, a.data(), sizeof(float));
    std::memcpy(&r.last, b.data() + b.size() - 2 * sizeof(float), sizeof(float));
    return r;
}

void Forget(FakeEndpointLog& log) {
    std::lock_guard<std::mutex> lock(log.mutex);
    log.releasedBuffers.clear();
}

// Buffers the scripted device was given since the last Forget, and how many held a sound.
struct Given {
    size_t buffers = 0, sounding = 0;
};

Given GivenSince(FakeEndpointLog& log) {
    std::lock_guard<std::mutex> lock(log.mutex);
    Given g;
    g.buffers = log.releasedBuffers.size();
    for (const std::vector<BYTE>& b : log.releasedBuffers)
        g.sounding += std::any_of(b.begin(), b.end(), [](BYTE x) { return x != 0; });
    return g;
}

double SecondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int ThreadCount() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    int n = 0;
    THREADENTRY32 t = {};
    t.dwSize = sizeof t;
    for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t))
        if (t.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snap);
    return n;
}

// Wine does not count a process's handles; the value a new handle gets, the lowest free one
// there, grows with every handle left open.
uintptr_t NextHandle() {
    HANDLE probe = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(probe);
    return reinterpret_cast<uintptr_t>(probe);
}

// An engine over both fakes. Its device, the endpoint's or the wave-out one, goes and comes;
// the other one is never there, so each restart ends in the same output.
struct Rig {
    FakeAudioEndpoint endpoint;
    FakeWaveOut waveOut;
    bool overWaveOut;
    std::unique_ptr<PlaybackEngine> owned = std::make_unique<PlaybackEngine>();
    PlaybackEngine& engine = *owned;

    explicit Rig(const FakeEndpointScript& script = SharedDevice(), bool overWaveOut = false)
        : endpoint(script), overWaveOut(overWaveOut) {
        if (!overWaveOut) waveOut.SetGone(true);
        Access::QuickRetries(engine);
        Access::Install(engine, FrameNumberDecoder());
    }
    uint64_t Position() const { return Access::Position(engine); }
    void SetGone(bool gone) {
        if (overWaveOut)
            waveOut.SetGone(gone);
        else
            endpoint.SetGone(gone);
    }
    bool PlaysBeyond(uint64_t frames) { return !engine.NoOutput() && Position() > frames; }
    // The device goes; the engine says so once a whole start sequence has failed.
    ::testing::AssertionResult Lose() {
        SetGone(true);
        if (!WaitUntil([&] { return engine.NoOutput(); }))
            return ::testing::AssertionFailure() << "the engine did not notice the loss";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Regain() {
        const uint64_t stopped = Position();
        SetGone(false);
        if (!WaitUntil([&] { return PlaysBeyond(stopped + 4800); }))
            return ::testing::AssertionFailure() << "no sound again; still: " << engine.NoOutputCodes();
        return ::testing::AssertionSuccess();
    }
};

bool UsingWaveOut(PlaybackEngine& e) {
    std::lock_guard<std::mutex> lock(e.outputMutex);
    return e.usingWaveOut;
}

TEST(OutputRecovery, ALostDeviceIsStartedAgainAndTheTrackGoesOnWhereItsSoundStopped) {
    Rig rig;
    ASSERT_TRUE(rig.engine.Start());
    ASSERT_TRUE(WaitUntil([&] { return rig.Position() > 48000; }));
    EXPECT_EQ(rig.endpoint.Log().starts, 1);

    ASSERT_TRUE(rig.Lose());
    EXPECT_EQ(rig.engine.NoOutputCodes(), "WASAPI 0x80070490, WinMM 6");
    EXPECT_EQ(rig.endpoint.Log().stops, 1);  // the lost stream was stopped
    EXPECT_EQ(rig.endpoint.Log().liveClients, 0);
    const uint64_t stopped = rig.Position();
    EXPECT_EQ(Seen(rig.endpoint.Log()).last, FrameValue(stopped - 1)) << "the last frame the device took";

    // Several more sequences fail; the track does not run on in the silence.
    const int tries = rig.endpoint.Log().defaultEndpoints;
    ASSERT_TRUE(WaitUntil([&] { return rig.endpoint.Log().defaultEndpoints >= tries + 9; }));
    EXPECT_TRUE(rig.engine.NoOutput());
    EXPECT_EQ(rig.Position(), stopped);

    // The user pauses meanwhile. The device's return starts the output, and nothing else: it plays
    // silence and the track stays where it stopped.
    rig.engine.Pause();
    Forget(rig.endpoint.Log());
    rig.SetGone(false);
    ASSERT_TRUE(WaitUntil([&] { return !rig.engine.NoOutput() && GivenSince(rig.endpoint.Log()).buffers >= 20; }));
    EXPECT_EQ(rig.endpoint.Log().starts, 2);
    EXPECT_EQ(rig.engine.NoOutputCodes(), "");
    EXPECT_TRUE(rig.engine.paused) << "a device that comes back must not start what the user paused";
    EXPECT_EQ(GivenSince(rig.endpoint.Log()).sounding, 0u);
    EXPECT_EQ(rig.Position(), stopped);

    Forget(rig.endpoint.Log());
    rig.engine.Resume();
    ASSERT_TRUE(WaitUntil([&] { return rig.PlaysBeyond(stopped + 4800); }));
    EXPECT_EQ(rig.endpoint.Log().starts, 2);
    EXPECT_FALSE(UsingWaveOut(rig.engine));
    const Released again = Seen(rig.endpoint.Log());
    ASSERT_TRUE(again.any);
    EXPECT_EQ(again.first, FrameValue(stopped)) << "the first frame after the loss";
    rig.engine.Shutdown();
    EXPECT_EQ(rig.endpoint.Log().liveClients, 0);
}

// A driver that resets each new stream at once: the engine starts it again at most once a second,
// says after the third quick loss in a row that the device keeps failing, and stops saying so once
// a stream lasts.
TEST(OutputRecovery, ADeviceThatLosesEveryNewStreamIsStartedOnceASecondAndReported) {
    Rig rig;
    Access::UserPace(rig.engine, 300);
    rig.endpoint.LoseEachStreamAfter(2);
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.engine.Start());
    int warnedAt = 0;  // the number of starts when the warning first showed
    while (SecondsSince(begun) < 4.5) {
        const int starts = rig.endpoint.Log().starts;
        if (warnedAt == 0 && rig.engine.OutputKeepsFailing()) warnedAt = starts;
        EXPECT_FALSE(rig.engine.NoOutput()) << "each start succeeds";
        Sleep(5);
    }
    const int restarts = rig.endpoint.Log().starts - 1;
    const double seconds = SecondsSince(begun);
    EXPECT_LE(restarts, static_cast<int>(seconds) + 1) << "in " << seconds << " s";
    EXPECT_GE(restarts, 2) << "in " << seconds << " s";
    EXPECT_EQ(warnedAt, 3) << "the third stream's loss is the third quick loss in a row";
    EXPECT_TRUE(rig.engine.OutputKeepsFailing());

    rig.endpoint.LoseEachStreamAfter(0);
    const uint64_t before = rig.Position();
    ASSERT_TRUE(WaitUntil([&] { return !rig.engine.OutputKeepsFailing(); }));
    EXPECT_GT(rig.Position(), before + 4800) << "the lasting stream plays";
}

// The pace is for streams lost soon after their start; one that has played longer is started
// again at once, and ends a row of quick losses.
TEST(OutputRecovery, AStreamThatHasPlayedAWhileIsStartedAgainAtOnce) {
    Rig rig;
    Access::UserPace(rig.engine, PlaybackEngine::kSteadyMs);
    auto startsReach = [&](int n) { return WaitUntil([&] { return rig.endpoint.Log().starts == n; }); };
    // Two quick losses, a second apart.
    ASSERT_TRUE(rig.engine.Start());
    rig.endpoint.LoseOpenStreams();
    ASSERT_TRUE(startsReach(2));
    rig.endpoint.LoseOpenStreams();
    ASSERT_TRUE(startsReach(3));

    Sleep(PlaybackEngine::kRetryMs + 200);
    ASSERT_EQ(rig.endpoint.Log().starts, 3);
    const auto lost = std::chrono::steady_clock::now();
    rig.endpoint.LoseOpenStreams();
    ASSERT_TRUE(startsReach(4));
    const double seconds = SecondsSince(lost);
    // 0.1 s is the aim; the bound leaves a busy machine room and still catches a wait for the pace.
    EXPECT_LT(seconds, 0.6);
    const uint64_t moved = rig.Position();
    ASSERT_TRUE(WaitUntil([&] { return rig.PlaysBeyond(moved + 4800); }));

    // The next quick loss is the first of a new row.
    rig.endpoint.LoseOpenStreams();
    ASSERT_TRUE(startsReach(5));
    EXPECT_FALSE(rig.engine.OutputKeepsFailing());
}

TEST(OutputRecovery, WithNoDeviceAtTheStartTheEngineKeepsTryingAndPlaysOnceOneComes) {
    Rig rig;
    rig.SetGone(true);
    EXPECT_FALSE(rig.engine.Start());
    EXPECT_TRUE(rig.engine.NoOutput());
    EXPECT_EQ(rig.Position(), 0u);
    ASSERT_TRUE(rig.Regain());
    EXPECT_EQ(Seen(rig.endpoint.Log()).first, FrameValue(0));
}

TEST(OutputRecovery, RepeatedLossesLeaveNoThreadsHandlesOrComObjects) {
    Rig rig;
    ASSERT_TRUE(rig.engine.Start());
    ASSERT_TRUE(WaitUntil([&] { return rig.Position() > 0; }));
    // A loss first: what the system keeps after its first uses is no leak. (No SCOPED_TRACE
    // below: its first use starts a thread of the test library's own.)
    ASSERT_TRUE(rig.Lose());
    ASSERT_TRUE(rig.Regain());
    const int objects = rig.endpoint.Log().liveObjects;

    const int threads = ThreadCount();
    const uintptr_t handles = NextHandle();
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(rig.Lose());
        ASSERT_TRUE(rig.Regain());
    }
    EXPECT_EQ(rig.endpoint.Log().liveClients, 1);
    EXPECT_EQ(rig.endpoint.Log().liveObjects, objects);
    EXPECT_EQ(ThreadCount(), threads);
    // Wine now and then opens a handle or two of its own for good (handle values step by 4); a leak
    // opens one with every loss, eight in all.
    EXPECT_LE(NextHandle(), handles + 3 * 4);
    rig.owned.reset();
    EXPECT_EQ(rig.endpoint.Log().liveObjects, 0) << "the engine's last stream and its watcher";
}

TEST(OutputRecovery, ANewDefaultDeviceTakesTheOutput) {
    Rig rig;
    ASSERT_TRUE(rig.engine.Start());
    ASSERT_TRUE(WaitUntil([&] { return rig.Position() > 0; }));
    ASSERT_TRUE(WaitUntil([&] { return rig.endpoint.Log().registered == 1; }));
    const int endpoints = rig.endpoint.Log().defaultEndpoints;

    rig.endpoint.RaiseDefaultDeviceChanged(eRender, eConsole);
    ASSERT_TRUE(WaitUntil([&] { return rig.endpoint.Log().starts == 2; }));
    EXPECT_EQ(rig.endpoint.Log().stops, 1);
    EXPECT_EQ(rig.endpoint.Log().defaultEndpoints, endpoints + 1) << "one start, on the new default";
    Forget(rig.endpoint.Log());
    const uint64_t moved = rig.Position();
    ASSERT_TRUE(WaitUntil([&] { return rig.PlaysBeyond(moved); }));
    EXPECT_EQ(rig.endpoint.Log().liveClients, 1);
    rig.engine.Shutdown();
    EXPECT_EQ(rig.endpoint.Log().registered, 0);
}

// Windows names the new default once for each role and flow; only the render console one moves.
TEST(OutputRecovery, TheWatcherAnswersOnlyTheDefaultRenderConsoleDevice) {
    FakeAudioEndpoint fake(SharedDevice());
    DeviceWatcher watcher;
    int notices = 0;
    ASSERT_TRUE(watcher.Watch([&] { ++notices; }));
    const struct {
        EDataFlow flow;
        ERole role;
        int notices;
    } cases[] = {{eRender, eMultimedia, 0}, {eRender, eCommunications, 0}, {eCapture, eConsole, 0},
                 {eRender, eConsole, 1}};
    for (const auto& c : cases) {
        notices = 0;
        fake.RaiseDefaultDeviceChanged(c.flow, c.role);
        EXPECT_EQ(notices, c.notices) << c.flow << "/" << c.role;
    }
    watcher.Unwatch();
    EXPECT_EQ(fake.Log().registered, 0);
    EXPECT_EQ(fake.Log().liveObjects, 0);
}

TEST(OutputRecovery, ALostWaveOutDeviceIsStartedAgainThroughTheSameSequence) {
    FakeEndpointScript noWasapi = SharedDevice();
    noWasapi.createEnumerator = REGDB_E_CLASSNOTREG;
    Rig rig(noWasapi, true);
    ASSERT_TRUE(rig.engine.Start());
    EXPECT_TRUE(UsingWaveOut(rig.engine));
    ASSERT_TRUE(WaitUntil([&] { return rig.waveOut.Writes() > 8; }));

    ASSERT_TRUE(rig.Lose());  // its writes fail with MMSYSERR_NODRIVER
    EXPECT_EQ(rig.engine.NoOutputCodes(), "WASAPI 0x80040154, WinMM 6");
    EXPECT_EQ(rig.waveOut.OpenDevices(), 0);
    const uint64_t stopped = rig.Position();
    const int opens = rig.waveOut.Opens();
    const int enumerators = rig.endpoint.Log().enumerators;
    ASSERT_TRUE(WaitUntil([&] { return rig.endpoint.Log().enumerators >= enumerators + 6; }));
    EXPECT_EQ(rig.Position(), stopped);

    ASSERT_TRUE(rig.Regain());
    EXPECT_TRUE(UsingWaveOut(rig.engine));
    EXPECT_EQ(rig.waveOut.Opens(), opens + 1);
    EXPECT_EQ(rig.waveOut.OpenDevices(), 1);
    rig.engine.Shutdown();
    EXPECT_EQ(rig.waveOut.OpenDevices(), 0);
}

// A wave-out device that refuses buffers, or stops handing them back with no error, is lost.
TEST(OutputRecovery, AWaveOutDeviceThatStopsPlayingIsLost) {
    for (const bool refuses : {true, false}) {
        SCOPED_TRACE(refuses ? "writes refused" : "no buffer handed back");
        FakeWaveOut device;
        WaveOutOutput output;
        std::atomic<int> notices{0};
        output.SetLostNotice([&] { ++notices; });
        SineSource sine(1000, 0.5, 48000 * 60);
        ASSERT_TRUE(output.Start(48000, sine.Callback()));
        ASSERT_TRUE(WaitUntil([&] { return device.Writes() > 8; }));
        EXPECT_TRUE(output.Running());
        if (refuses)
            device.SetGone(true);
        else
            device.SetStalled(true);
        ASSERT_TRUE(WaitUntil([&] { return notices > 0; }));
        EXPECT_TRUE(output.Lost());
        EXPECT_FALSE(output.Running());
        output.Stop();
        EXPECT_EQ(device.OpenDevices(), 0);
        EXPECT_EQ(notices, 1);
        // Each buffer rendered for a refusing device is sound skipped: one is, none after it.
        if (refuses) EXPECT_EQ(device.Refused(), 1);
    }
}

}  // namespace
