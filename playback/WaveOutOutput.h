// Fallback audio output over the WinMM wave mapper: 16-bit stereo PCM in four buffers of 1024
// frames kept in rotation. Start renders and queues all four; afterwards each buffer is rendered
// and requeued as soon as it has been played, by a refill thread of the output's own that the
// system's waveOut callback wakes (the callback itself may not call wave functions).
//
// Threading: the constructor, Start, Stop and the destructor run on the UI thread. The render
// callback is called on the UI thread for the first four buffers, then on the refill thread; for
// a moment at start it can run on both. Windows only.
//
// A device that fails a write (MMSYSERR_NODRIVER and the like) or hands no buffer back for
// kStallMs has gone away: the refill thread ends and calls the loss notice once.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "AudioRenderCallback.h"
#include "OutputLostNotice.h"

class WaveOutOutput {
public:
    WaveOutOutput();
    ~WaveOutOutput();
    WaveOutOutput(const WaveOutOutput&) = delete;
    WaveOutOutput& operator=(const WaveOutOutput&) = delete;

    // True when the device is open and the four buffers are queued. False at once while running.
    bool Start(int rate, AudioRenderCallback cb);
    // Resets and closes the device; does nothing when not running.
    void Stop();
    // Whether a started output plays now (for the interface's output line).
    bool Running() const { return running && !lost; }
    // The device has gone away; the refill thread has ended.
    bool Lost() const { return lost; }
    // Called once per lost device, on the refill thread; must not block. Set it while stopped.
    void SetLostNotice(OutputLostNotice notice) { lostNotice = std::move(notice); }

    static constexpr unsigned kStallMs = 500;

    struct Impl;  // device handle, buffers and the refill thread

private:
    std::unique_ptr<Impl> impl;
    AudioRenderCallback callback;

public:
    int sampleRate = 0;          // the rate given to the last start
    std::string lastError;       // text of the last failed start
    unsigned lastErrorCode = 0;  // the MMRESULT that text quotes; 0 when it quotes none

private:
    std::atomic<bool> running{false};
    std::atomic<bool> lost{false};
    OutputLostNotice lostNotice;
};
