#include <chrono>
#include <thread>

#include "SineSource.h"

template <class Start, class Done, class Stop>
bool PlayAndRecord(SinkRecorder& recorder, Start start, Done done, Stop stop, int limitMs, int tailMs) {
    if (!recorder.Start()) return false;
    if (!start()) {
        recorder.Stop();
        return false;
    }
    for (int waited = 0; !done() && waited < limitMs; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(tailMs));
    stop();
    return recorder.Stop();
}

template <class Start, class Stop>
ToneAttempts PlayCleanTone(const std::string& name, Start start, Stop stop, int attempts) {
    ToneAttempts result;
    bool allStarved = true;  // every attempt that was not clean ran with threads starved
    for (int a = 0; a < attempts && !result.clean; ++a) {
        SineSource sine(kToneFrequency, kToneAmplitude, static_cast<size_t>(kToneSeconds * 48000), 48000 / 4);
        SinkRecorder recorder(name);
        WakeLatencyProbe probe;
        result.played = PlayAndRecord(
            recorder, [&] { return start(sine); }, [&] { return sine.Done(); }, stop);
        const double lateMs = probe.Stop();
        const std::string late = " " + probe.Describe();
        result.requests = sine.Requests();
        Recording rec;
        if (!result.played || !recorder.Read(rec)) {
            result.log += "attempt " + std::to_string(a + 1) + ": nothing recorded" + late + "\n";
            allStarved = allStarved && lateMs >= kStarvedWakeMs;
            continue;
        }
        result.rate = rec.rate;
        result.report = AnalyseTone(rec.left, rec.rate, kToneFrequency);
        const bool sameChannels = rec.left == rec.right;
        result.clean = sameChannels && IsCleanTone(result.report, kToneFrequency, kToneAmplitude, kToneSeconds);
        result.log += "attempt " + std::to_string(a + 1) + ": " + result.report.Describe() +
                      (sameChannels ? "" : " channels differ") + late + "\n";
        if (!result.clean) allStarved = allStarved && lateMs >= kStarvedWakeMs;
    }
    std::string load;
    result.overloaded = SinkRecorder::MachineOverloaded(&load) || (!result.clean && allStarved);
    result.log += load + "\n";
    return result;
}
