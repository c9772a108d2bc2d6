#include "WaveOutOutput.h"

#include <windows.h>

#include <mmsystem.h>

#include <vector>

#include "OutputFill.h"
#include "WaveOutTestHook.h"

namespace {

constexpr int kBufferCount = 4;
constexpr size_t kBufferFrames = 1024;

const WaveOutApi kSystemApi = {waveOutOpen, waveOutPrepareHeader, waveOutUnprepareHeader,
                               waveOutWrite, waveOutReset,        waveOutClose};
const WaveOutApi* g_Api = &kSystemApi;

}  // namespace

// The device and the buffers belong to the UI thread while it starts and stops the output; in
// between, each buffer the device hands back goes from the system's callback thread, through the
// queue of played buffers, to the refill thread, which renders and requeues it.
struct WaveOutOutput::Impl {
    HWAVEOUT device;
    WAVEHDR headers[kBufferCount];
    std::vector<int16_t> buffers[kBufferCount];
    WaveOutOutput* owner;
    // Buffers handed back, in the order the device played them. The callback thread alone adds and
    // the refill thread alone takes; each buffer is in it at most once, so four places suffice.
    WAVEHDR* played[kBufferCount];
    std::atomic<uint32_t> playedCount;
    HANDLE playedEvent;  // auto-reset; set by the callback after each buffer it adds
    std::thread refillThread;

    void RenderBuffer(int index, std::vector<float>& scratch) {
        FillPcm16(owner->callback, scratch, buffers[index].data(), kBufferFrames);
    }

    void BufferPlayed(WAVEHDR* header);
    void RefillThreadProc();
    // False when the device refused the buffer.
    bool RefillAndRequeue(WAVEHDR* header, std::vector<float>& scratch);
};

namespace {

// The system's callback calls no wave function (which may deadlock there); it only hands the
// buffer on to the refill thread.
void CALLBACK WaveOutProc(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    if (message != WOM_DONE) return;
    reinterpret_cast<WaveOutOutput::Impl*>(instance)->BufferPlayed(reinterpret_cast<WAVEHDR*>(param1));
}

}  // namespace

void WaveOutOutput::Impl::BufferPlayed(WAVEHDR* header) {
    if (!owner->running) return;  // handed back by the reset of a stop
    const uint32_t n = playedCount.load(std::memory_order_relaxed);
    played[n % kBufferCount] = header;
    playedCount.store(n + 1, std::memory_order_release);
    SetEvent(playedEvent);
}

void WaveOutOutput::Impl::RefillThreadProc() {
    // The audio thread now: it must keep up with the device as the system's callback thread did.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    std::vector<float> scratch(kBufferFrames * 2);
    uint32_t taken = 0;
    bool deviceOk = true;
    while (owner->running && deviceOk) {
        // Four buffers in flight come back every few tens of milliseconds; none for this long is a
        // device that has stopped playing.
        if (WaitForSingleObject(playedEvent, kStallMs) == WAIT_TIMEOUT) deviceOk = false;
        while (deviceOk && taken != playedCount.load(std::memory_order_acquire)) {
            deviceOk = RefillAndRequeue(played[taken % kBufferCount], scratch);
            ++taken;
        }
    }
    if (owner->running) {
        owner->lost = true;
        if (owner->lostNotice) owner->lostNotice();
    }
}

bool WaveOutOutput::Impl::RefillAndRequeue(WAVEHDR* header, std::vector<float>& scratch) {
    if (!owner->running) return true;
    try {
        const auto index = static_cast<int>(header->dwUser);
        RenderBuffer(index, scratch);
        g_Api->unprepare(device, header, sizeof(WAVEHDR));
        header->lpData = reinterpret_cast<LPSTR>(buffers[index].data());
        header->dwBufferLength = static_cast<DWORD>(buffers[index].size() * sizeof(int16_t));
        g_Api->prepare(device, header, sizeof(WAVEHDR));
        return g_Api->write(device, header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR;
    } catch (...) {
        // Nothing may end the refill thread; the buffer drops out of the rotation.
        return true;
    }
}

WaveOutOutput::WaveOutOutput() : impl(new Impl()) { impl->owner = this; }

WaveOutOutput::~WaveOutOutput() {
    Stop();
    if (impl->playedEvent) CloseHandle(impl->playedEvent);
}

void SetWaveOutApiForTesting(const WaveOutApi* api) { g_Api = api ? api : &kSystemApi; }

bool WaveOutOutput::Start(int rate, AudioRenderCallback cb) {
    if (running) return false;
    lost = false;
    sampleRate = rate;
    callback = std::move(cb);

    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.nAvgBytesPerSec = static_cast<DWORD>(rate) * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    const MMRESULT result = g_Api->open(&impl->device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&WaveOutProc),
                                        reinterpret_cast<DWORD_PTR>(impl.get()), CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR) {
        impl->device = nullptr;
        lastError = "waveOutOpen failed (MMRESULT=" + std::to_string(result) + ")";
        lastErrorCode = result;
        return false;
    }

    running = true;
    impl->playedCount = 0;
    if (!impl->playedEvent) impl->playedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    bool refilling = impl->playedEvent != nullptr;
    if (refilling) {
        try {
            impl->refillThread = std::thread(&Impl::RefillThreadProc, impl.get());
        } catch (...) {
            refilling = false;
        }
    }
    if (!refilling) {
        // Without its refill thread the rotation would stop after four buffers.
        running = false;
        g_Api->close(impl->device);
        impl->device = nullptr;
        lastError = "Failed to start the refill thread";
        lastErrorCode = 0;
        return false;
    }

    std::vector<float> scratch(kBufferFrames * 2);
    for (int i = 0; i < kBufferCount; ++i) {
        impl->buffers[i].assign(kBufferFrames * 2, 0);
        WAVEHDR& header = impl->headers[i];
        header = WAVEHDR();
        header.lpData = reinterpret_cast<LPSTR>(impl->buffers[i].data());
        header.dwBufferLength = static_cast<DWORD>(kBufferFrames * 2 * sizeof(int16_t));
        header.dwUser = static_cast<DWORD_PTR>(i);
        impl->RenderBuffer(i, scratch);
        g_Api->prepare(impl->device, &header, sizeof(WAVEHDR));
        g_Api->write(impl->device, &header, sizeof(WAVEHDR));
    }
    return true;
}

void WaveOutOutput::Stop() {
    if (!running.exchange(false)) return;
    // Once the refill thread has ended, no buffer can be queued again after the reset.
    SetEvent(impl->playedEvent);
    if (impl->refillThread.joinable()) impl->refillThread.join();
    if (!impl->device) return;
    g_Api->reset(impl->device);  // hands every queued buffer back; nothing refills them now
    for (WAVEHDR& header : impl->headers) g_Api->unprepare(impl->device, &header, sizeof(WAVEHDR));
    g_Api->close(impl->device);
    impl->device = nullptr;
}
