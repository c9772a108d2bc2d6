/*
 * Replaces the waveOut calls, through SetWaveOutApiForTesting, with functions that drive a single
 * global device. Open stores the callback and starts a player thread that, every 5 ms, hands the
 * oldest queued header back with WOM_DONE. Write queues headers, Reset hands back all queued ones
 * at once, and Close stops the player and drops what is left. SetGone makes Open and Write answer
 * MMSYSERR_NODRIVER, and SetStalled holds the player back so buffers pile up. Counters record
 * opens, devices open now, accepted writes and refused writes.
 */
#include "FakeWaveOut.h"

#include <deque>
#include <mutex>
#include <thread>

#include "WaveOutTestHook.h"

namespace {

using WaveCallback = void(CALLBACK*)(HWAVEOUT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

// One open device at a time: its callback, the buffers queued on it and the thread that plays them.
struct Device {
    // Guards queued, which Write, Reset and the player thread all touch.
    std::mutex mutex;
    std::deque<WAVEHDR*> queued;
    WaveCallback callback = nullptr;
    DWORD_PTR instance = 0;
    std::thread player;
    std::atomic<bool> open{false};
};

Device g_Device;
std::atomic<bool> g_Gone{false};
std::atomic<bool> g_Stalled{false};
std::atomic<int> g_Opens{0}, g_OpenDevices{0}, g_Writes{0}, g_Refused{0};
// The one handle every open device gets back; the fake ignores it in later calls.
const HWAVEOUT kHandle = reinterpret_cast<HWAVEOUT>(0x5151);

void HandBack(WAVEHDR* header) {
    // WHDR_DONE is set before the callback runs, so the callback already sees the buffer as
    // finished.
    header->dwFlags |= WHDR_DONE;
    g_Device.callback(kHandle, WOM_DONE, g_Device.instance, reinterpret_cast<DWORD_PTR>(header), 0);
}

WAVEHDR* TakeOne() {
    std::lock_guard<std::mutex> lock(g_Device.mutex);
    if (g_Device.queued.empty()) return nullptr;
    WAVEHDR* header = g_Device.queued.front();
    g_Device.queued.pop_front();
    return header;
}

// At most one header per 5 ms, roughly 200 a second; while stalled, nothing is handed back until
// stalling ends or the device closes.
void Play() {
    while (g_Device.open) {
        Sleep(5);
        if (g_Stalled) continue;
        if (WAVEHDR* header = TakeOne()) HandBack(header);
    }
}

MMRESULT WINAPI Open(LPHWAVEOUT out, UINT, LPCWAVEFORMATEX, DWORD_PTR callback, DWORD_PTR instance, DWORD) {
    // While gone, Open fails before touching the device, so no player thread starts.
    if (g_Gone) return MMSYSERR_NODRIVER;
    g_Device.callback = reinterpret_cast<WaveCallback>(callback);
    g_Device.instance = instance;
    g_Device.open = true;
    g_Device.player = std::thread(Play);
    ++g_Opens;
    ++g_OpenDevices;
    *out = kHandle;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI Prepare(HWAVEOUT, LPWAVEHDR header, UINT) {
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI Unprepare(HWAVEOUT, LPWAVEHDR header, UINT) {
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI Write(HWAVEOUT, LPWAVEHDR header, UINT) {
    if (g_Gone) {
        // Refused writes are counted apart from accepted ones and never reach the queue.
        ++g_Refused;
        return MMSYSERR_NODRIVER;
    }
    std::lock_guard<std::mutex> lock(g_Device.mutex);
    g_Device.queued.push_back(header);
    ++g_Writes;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI Reset(HWAVEOUT) {
    while (WAVEHDR* header = TakeOne()) HandBack(header);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI Close(HWAVEOUT) {
    // The player is stopped and joined before the queue is cleared, so it cannot take a header
    // that is being dropped; headers still queued get no callback.
    g_Device.open = false;
    if (g_Device.player.joinable()) g_Device.player.join();
    g_Device.queued.clear();
    --g_OpenDevices;
    return MMSYSERR_NOERROR;
}

const WaveOutApi kFakeApi = {Open, Prepare, Unprepare, Write, Reset, Close};

}  // namespace

FakeWaveOut::FakeWaveOut() {
    g_Gone = false;
    g_Stalled = false;
    // Counters start from zero for each fake; the device itself is left as it is.
    g_Opens = g_OpenDevices = g_Writes = g_Refused = 0;
    SetWaveOutApiForTesting(&kFakeApi);
}

FakeWaveOut::~FakeWaveOut() { SetWaveOutApiForTesting(nullptr); }

void FakeWaveOut::SetGone(bool gone) { g_Gone = gone; }
void FakeWaveOut::SetStalled(bool stalled) { g_Stalled = stalled; }
int FakeWaveOut::Opens() const { return g_Opens; }
int FakeWaveOut::OpenDevices() const { return g_OpenDevices; }
int FakeWaveOut::Writes() const { return g_Writes; }
int FakeWaveOut::Refused() const { return g_Refused; }
