// Records the sound server's sink monitor into a 16-bit WAV file while a test plays, by running
// the server's recorder as a Unix program from inside Wine. The harness that starts the server
// names the monitor in VORNELLE_SINK_MONITOR (and the sink rate in VORNELLE_SINK_RATE, the folder
// for recordings in VORNELLE_RECORD_DIR); without it recording is unavailable and tests skip.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "ToneCheck.h"

// Skips the running test when recording does not work here, saying why.
#define VORNELLE_REQUIRE_SINK()                               \
    do {                                                      \
        const std::string why_ = SinkRecorder::Unavailable(); \
        if (!why_.empty()) GTEST_SKIP() << why_;              \
    } while (0)

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class SinkRecorder {
public:
    // Empty when recording works here, else why not.
    static std::string Unavailable();
    static int SinkRate();
    // "load L on N cores" and whether the run queue exceeds the cores: an overloaded machine
    // starves Wine's audio threads (they get no real-time scheduling), which drops or delays blocks.
    static bool MachineOverloaded(std::string* description);

    // The server's sink taken away as an unplugged device is ("remove": a recorder of its monitor
    // ends then, keeping what it recorded) or back as the default ("add": a recorder started after
    // this records the new sink), through the harness's VORNELLE_SINK_CONTROL. True once done.
    static bool ChangeSink(const std::string& action);
    // Empty when ChangeSink works here, else why not.
    static std::string SinkControlUnavailable();
    // Seconds from the last ChangeSink("add") to the moment the new sink began to play a stream,
    // from the server's log with times (-1 when it has not played one). A recording cannot tell:
    // the monitor of an idle sink delivers nothing, so a recorder's file starts when playing does.
    static double SinkBackToPlaying();

    explicit SinkRecorder(const std::string& name);
    ~SinkRecorder();

    // Returns once the recorder delivers data (the monitor can take a second after idling).
    bool Start();
    // Interrupts the recorder and waits until it has finished the file.
    bool Stop();
    bool Read(Recording& out) const;
    // After Stop: the moments, in seconds from the start of this recording, at which the sound
    // server found a playing stream empty (from the debug log with times that the harness's own
    // server writes to VORNELLE_RECORD_DIR/pulse.log; none when there is no such log). Zeros heard
    // then were written by no player: Wine's side of the stream was held off the processor.
    std::vector<double> ServerUnderruns(const Recording& recording) const;

private:
    std::string unixPath_;
    bool running_ = false;
};

// Wakes a normal-priority thread every millisecond while it lives and keeps the longest delay
// past each wake-up. Wine's audio threads get no real-time priority here: when this thread is
// held off the processor for a whole device period, they can be too, and the stream runs dry
// through no fault of the output. The load average misses this when the host itself is busy.
class WakeLatencyProbe {
public:
    WakeLatencyProbe();
    ~WakeLatencyProbe();
    // Stops the probe; the longest wake-up delay seen, in milliseconds.
    double Stop();
    // After Stop: that delay, and the processor time the host took from this virtual machine
    // meanwhile (steal time), for the reports.
    std::string Describe() const;

private:
    std::atomic<bool> stop_{false};
    double worstMs_ = 0;
    long long stealTicks_ = -1;  // at the start, then the difference; -1 when unknown
    std::thread thread_;
};

// A wake-up this late means the machine starved normal-priority threads for a device period.
constexpr double kStarvedWakeMs = 10;

// Plays through `start`/`stop` while recording: starts the recorder, calls start(), waits until
// `done()` (at most `limitMs`), lets `tailMs` more play, calls stop() and stops the recorder.
template <class Start, class Done, class Stop>
bool PlayAndRecord(SinkRecorder& recorder, Start start, Done done, Stop stop, int limitMs = 20000, int tailMs = 300);

// The tone the play tests use: 2 s of a 1 kHz sine at half scale, produced at 48000 Hz.
constexpr double kToneFrequency = 1000;
constexpr double kToneAmplitude = 0.5;
constexpr double kToneSeconds = 2.0;

struct ToneAttempts {
    bool played = false;           // the output started and the recorder delivered a file
    bool clean = false;            // the last attempt's recording is the clean tone
    int rate = 0;                  // the recording's rate
    ToneReport report;             // of the last attempt
    std::vector<size_t> requests;  // the frame counts the last attempt's callback was asked for
    std::string log;               // one line per attempt
    // The machine was overloaded after the last attempt, or every attempt that was not clean
    // ran while threads were starved (see WakeLatencyProbe).
    bool overloaded = false;
};

// Plays the tone through start(SineSource&) and stop() while recording, up to `attempts` times
// until one recording is clean. On a loaded machine Wine's audio threads and the recorder run at
// normal priority and now and then miss their turn, which drops or delays a block; a fault of the
// output itself shows in every attempt. Whether the machine was overloaded or starved the
// process's threads during each attempt is noted, so a test can tell a starved run from a faulty
// one.
template <class Start, class Stop>
ToneAttempts PlayCleanTone(const std::string& name, Start start, Stop stop, int attempts = 5);

// The verdict on a played tone. Its frequency and level must be right in any case; no gap, no
// click and the exact length are required unless every attempt ran on an overloaded machine or
// with threads starved, where the test is skipped with the attempts' reports instead (a real
// fault fails it anyway on a machine that is not overloaded, and the output benchmark measures
// behaviour under load). Dozens of drop-outs move the measured pitch by up to about 1 %, so a
// starved run is held to 2 %: still far inside a wrong rate's error (44100/48000 is 8 %).
#define ExpectCleanTone(run)                                                                               \
    do {                                                                                                   \
        const double pitchTolerance = (!(run).clean && (run).overloaded) ? 0.02 : 0.005;                   \
        EXPECT_NEAR((run).report.frequency, kToneFrequency, kToneFrequency* pitchTolerance) << (run).log;  \
        EXPECT_NEAR((run).report.rms, kToneAmplitude / std::sqrt(2.0), 0.01) << (run).log;                 \
        if (!(run).clean && (run).overloaded)                                                              \
            GTEST_SKIP() << "machine too busy for a clean real-time recording under Wine:\n" << (run).log; \
        EXPECT_TRUE((run).clean) << (run).log;                                                             \
    } while (0)

#include "SinkRecorder.inl"
