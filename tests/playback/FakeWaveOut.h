// A scripted stand-in for the wave-out device behind WaveOutOutput: it hands each queued buffer
// back every few milliseconds, as a device playing it would, and can go away (open and write
// answer MMSYSERR_NODRIVER) and come back. Installed for the lifetime of this object.
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <atomic>

class FakeWaveOut {
public:
    FakeWaveOut();
    ~FakeWaveOut();
    FakeWaveOut(const FakeWaveOut&) = delete;
    FakeWaveOut& operator=(const FakeWaveOut&) = delete;

    void SetGone(bool gone);
    // The device keeps what it was given and hands nothing back, with no error.
    void SetStalled(bool stalled);
    int Opens() const;       // successful opens so far
    int OpenDevices() const;  // opened and not yet closed
    int Writes() const;      // buffers accepted
    int Refused() const;     // writes answered MMSYSERR_NODRIVER
};
