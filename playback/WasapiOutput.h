// Primary audio output over the Windows Core Audio interfaces (WASAPI), default render endpoint.
//
// Start tries four stream modes in a fixed order: exclusive 32-bit float (with one retry at an
// aligned buffer size when the device asks for it), exclusive 16-bit PCM, shared event-driven and
// shared polling; it writes one line per attempt into the diagnostic log. On success a render
// thread of its own (time-critical priority, multithreaded COM apartment) pulls interleaved stereo
// float frames from the callback each device period and writes them into the device buffer,
// converting to 16-bit or resampling to the mix rate where the mode needs it.
//
// A stream whose device goes away (AUDCLNT_E_DEVICE_INVALIDATED, or nothing written for kStallMs)
// ends its render loop and calls the loss notice once, from the render thread; the owner then
// stops the output and starts a new one.
//
// Threading: the constructor, Start, Stop, ReleaseStream and the destructor run on one controlling
// thread at a time (the UI thread, or the engine's output supervisor), which reads the public
// fields and DiagnosticLog only after Start returned. The render thread is the only caller of the
// callback and of the loss notice. Windows only.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "AudioRenderCallback.h"
#include "OutputLostNotice.h"

// An HRESULT as the program's texts show it: "0x%08X".
std::string HrToStr(long hr);

class WasapiOutput {
public:
    WasapiOutput();
    ~WasapiOutput();
    WasapiOutput(const WasapiOutput&) = delete;
    WasapiOutput& operator=(const WasapiOutput&) = delete;

    // True when a stream plays and the render thread runs. False at once while running.
    bool Start(int rate, AudioRenderCallback cb);
    // Stops the render thread and the stream; does nothing when not running. Releases nothing.
    void Stop();
    // Stops, then releases every object of the stream (a lost device's objects are not reused).
    void ReleaseStream();
    // Whether a started output plays now (for the interface's output line).
    bool Running() const { return running && !lost; }
    // The running stream's device is gone; the render loop has ended.
    bool Lost() const { return lost; }
    // Called once per lost stream, on the render thread; must not block. Set it while stopped.
    void SetLostNotice(OutputLostNotice notice) { lostNotice = std::move(notice); }

    // A stream that writes nothing for this long has lost its device.
    static constexpr unsigned kStallMs = 500;
    const std::string& DiagnosticLog() const { return log; }

    struct Impl;  // Core Audio objects and stream facts

private:
    std::unique_ptr<Impl> impl;
    std::thread renderThread;
    std::atomic<bool> running{false};
    std::atomic<bool> lost{false};
    OutputLostNotice lostNotice;

public:
    bool exclusive = false;  // the open stream is exclusive
    bool polling = false;    // the open stream is the shared polling stream
    int actualRate = 0;      // the stream's frame rate

private:
    int requestedRate = 48000;  // the rate the callback produces frames at
    AudioRenderCallback callback;

public:
    std::string lastError;   // text of the most recent failed start
    long lastErrorCode = 0;  // the HRESULT that text quotes; 0 when it quotes none

private:
    std::string log;

    void RenderThreadProc();
    void RenderThreadProcPolling();
    // The one render loop of both: `poll` wakes by sleeping instead of by the stream's event.
    void RenderLoop(bool poll);
    void ReportLoss();
};
