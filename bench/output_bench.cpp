// Plays a 1 kHz sine through WasapiOutput or WaveOutOutput for a long time while recording the
// sink's monitor, then reports gaps and clicks in the recording, the callback period, the buffer
// sizes and the CPU time of the thread that runs the callback per second of audio.
//
//   output_bench wasapi|waveout [seconds=600]
//
// Run it through bench/output_bench.sh, which supplies a sound server and keeps the cores busy.
#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "SinkRecorder.h"
#include "ToneCheck.h"
#include "WasapiOutput.h"
#include "WaveOutOutput.h"

namespace {

constexpr int kRate = 48000;

// Seconds from the performance counter; the frequency is queried on every call, so each reading
// stands alone.
double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / f.QuadPart;
}

// Returns kernel plus user CPU seconds of the given thread, or -1 when GetThreadTimes fails.
double ThreadCpuSeconds(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return -1;
    // FILETIME counts 100 ns units split into two 32-bit halves: high 1 and low 0 give 4294967296
    // units, or 429.4967296 s.
    auto seconds = [](FILETIME t) { return (double(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) * 1e-7; };
    return seconds(kernel) + seconds(user);
}

// The sine callback, timing itself: interval between calls and frames asked for.
struct TimedSine {
    // Phase advance per frame for 1000 Hz at 48000 Hz: 2π/48, about 0.1309 radians.
    double step = 2 * 3.14159265358979323846 * 1000 / kRate;
    // leadIn is 12000 frames (0.25 s) of silence before the tone; total counts those frames too
    // and is set by main.
    size_t total = 0, produced = 0, leadIn = kRate / 4;
    double last = 0, sumInterval = 0, maxInterval = 0;
    // minFrames starts at SIZE_MAX so that the first call's frame count replaces it.
    size_t calls = 0, minFrames = SIZE_MAX, maxFrames = 0, sumFrames = 0;
    // The thread that calls us; waveOut's first four buffers come from the starting thread, the
    // rest from the output's refill thread, which is the one measured.
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    // Reset on every change of calling thread, so the CPU figure covers only the last thread from
    // its first call onward.
    double cpuAtFirstCall = 0;
    double cpuAtStop = 0;
    // Atomic because the main thread polls it while the callback thread sets it.
    std::atomic<bool> done{false};

    size_t Render(float* out, size_t frames) {
        const double now = Now();
        // GetCurrentThread gives a pseudo handle that means whichever thread uses it; duplicating
        // it yields a real handle that main can read after the callback returns. Any handle from
        // an earlier thread is closed first.
        if (GetCurrentThreadId() != threadId) {
            if (thread) CloseHandle(thread);
            DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
            threadId = GetCurrentThreadId();
            cpuAtFirstCall = ThreadCpuSeconds(thread);
        }
        // Intervals start at the second call, so there are calls - 1 of them, which is what main
        // divides by.
        if (calls > 0) {
            const double interval = now - last;
            sumInterval += interval;
            maxInterval = std::max(maxInterval, interval);
        }
        last = now;
        ++calls;
        minFrames = std::min(minFrames, frames);
        maxFrames = std::max(maxFrames, frames);
        sumFrames += frames;
        // Clamped to what is left: the last call may return fewer frames than asked, and every
        // call after the end returns 0.
        const size_t n = std::min(frames, total - produced);
        for (size_t i = 0; i < n; ++i) {
            const size_t k = produced + i;
            // The k < leadIn test runs first, so k - leadIn never wraps below zero; both channels
            // of the interleaved frame get the same sample at half amplitude.
            const float v = k < leadIn ? 0.0f : static_cast<float>(0.5 * std::sin(step * double(k - leadIn)));
            out[i * 2] = out[i * 2 + 1] = v;
        }
        produced += n;
        if (produced == total) done = true;
        return n;
    }
};

// The shared stream's buffer as WasapiOutput asks for it (minimum device period) on this device.
std::string SharedBufferProbe() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::string text = "unknown";
    IMMDeviceEnumerator* en = nullptr;
    IMMDevice* dev = nullptr;
    IAudioClient* client = nullptr;
    WAVEFORMATEX* mix = nullptr;
    if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                   reinterpret_cast<void**>(&en))) &&
        SUCCEEDED(en->GetDefaultAudioEndpoint(eRender, eConsole, &dev)) &&
        SUCCEEDED(dev->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client))) &&
        SUCCEEDED(client->GetMixFormat(&mix))) {
        REFERENCE_TIME def = 0, min = 0;
        client->GetDevicePeriod(&def, &min);
        // A zero minimum period falls back to 100000 units of 100 ns, which is 10 ms.
        const REFERENCE_TIME period = min ? min : 100000;
        UINT32 frames = 0;
        // A separate client opened only to learn the buffer size the shared engine grants for that
        // period; it is never started.
        if (SUCCEEDED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, period, 0, mix,
                                         nullptr)) &&
            SUCCEEDED(client->GetBufferSize(&frames))) {
            char b[160];
            std::snprintf(b, sizeof b, "%u frames (%.1f ms; asked %.1f ms, device default period %.1f ms)", frames,
                          frames * 1000.0 / mix->nSamplesPerSec, period / 1e4, def / 1e4);
            text = b;
        }
    }
    // Any step of the chain above can fail, leaving later pointers null, so each one is checked
    // before it is freed or released.
    if (mix) CoTaskMemFree(mix);
    if (client) client->Release();
    if (dev) dev->Release();
    if (en) en->Release();
    CoUninitialize();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "wasapi";
    // atof returns 0 for text that is not a number, which the check below rejects.
    const double seconds = argc > 2 ? std::atof(argv[2]) : 600;
    if ((kind != "wasapi" && kind != "waveout") || seconds <= 0) {
        std::fprintf(stderr, "usage: output_bench wasapi|waveout [seconds]\n");
        return 2;
    }
    // An empty reason means the recorder can run.
    const std::string why = SinkRecorder::Unavailable();
    if (!why.empty()) {
        std::fprintf(stderr, "output_bench: %s\n", why.c_str());
        return 2;
    }

    TimedSine sine;
    // For the default 600 s this is 12000 + 28800000 = 28812000 frames.
    sine.total = sine.leadIn + static_cast<size_t>(seconds * kRate);
    AudioRenderCallback cb = [&](float* out, size_t frames) { return sine.Render(out, frames); };
    WasapiOutput wasapi;
    WaveOutOutput waveOut;
    SinkRecorder recorder("output_bench_" + kind);
    std::string startText;
    const double t0 = Now();
    const bool ok = PlayAndRecord(
        recorder,
        [&] {
            const bool started = kind == "wasapi" ? wasapi.Start(kRate, cb) : waveOut.Start(kRate, cb);
            // Captured straight after Start so that a failure can be reported with the output's
            // own text.
            startText = kind == "wasapi" ? wasapi.DiagnosticLog() : waveOut.lastError;
            return started;
        },
        [&] { return sine.done.load(); },
        [&] {
            sine.cpuAtStop = sine.thread ? ThreadCpuSeconds(sine.thread) : 0;  // before the thread ends
            if (kind == "wasapi")
                wasapi.Stop();
            else
                waveOut.Stop();
        },
        static_cast<int>(seconds * 1000) + 60000, 500);
    const double wall = Now() - t0;
    if (!ok) {
        std::fprintf(stderr, "output_bench: play or record failed\n%s\n", startText.c_str());
        return 1;
    }
    // CPU time of the last thread that ran the callback, between its first call and the moment
    // before Stop.
    const double cpu = sine.cpuAtStop - sine.cpuAtFirstCall;

    Recording rec;
    if (!recorder.Read(rec)) {
        std::fprintf(stderr, "output_bench: recording unreadable\n");
        return 1;
    }
    // Only the left channel is analysed; the callback writes the same sample to both sides.
    const ToneReport r = AnalyseTone(rec.left, rec.rate, 1000);
    std::printf("output        %s\n", kind.c_str());
    if (kind == "wasapi") {
        std::printf("start log     %s", wasapi.DiagnosticLog().c_str());
        std::printf("buffer        shared stream %s\n", SharedBufferProbe().c_str());
    } else {
        // 4 × 1024 = 4096 frames, and 4096 / 48000 Hz is 85.3 ms.
        std::printf("buffer        4 x 1024 frames (85.3 ms in flight)\n");
    }
    std::printf("played        %.1f s of tone in %.1f s wall time\n", seconds, wall);
    std::printf(
        "callback      %zu calls, period mean %.2f ms, max %.2f ms; frames per call min %zu, mean %.1f, max %zu\n",
        sine.calls, sine.calls > 1 ? sine.sumInterval / (sine.calls - 1) * 1000 : 0, sine.maxInterval * 1000,
        sine.minFrames, sine.calls ? double(sine.sumFrames) / sine.calls : 0, sine.maxFrames);
    std::printf("thread cpu    %.3f s in all, %.2f ms per second of audio\n", cpu, cpu / seconds * 1000);
    std::printf("recording     %s\n", r.Describe().c_str());
    // CLEAN needs no gaps, no clicks and a recorded tone length within 2 ms of the requested
    // seconds; the silent lead-in is not part of that length.
    std::printf("result        %s (expected %.3f s of tone, no gaps, no clicks)\n",
                r.gaps == 0 && r.clicks == 0 && std::fabs(r.seconds - seconds) < 0.002 ? "CLEAN" : "GLITCHES", seconds);
    return 0;
}
