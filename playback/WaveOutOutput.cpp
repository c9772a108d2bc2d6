#include "WaveOutOutput.h"

#include <windows.h>

#include <mmsystem.h>

#include <thread>
#include <vector>

#include "OutputFill.h"

namespace {

constexpr int kBufferCount = 4;
constexpr size_t kBufferFrames = 1024;

}  // namespace

struct WaveOutOutput::Impl {
  HWAVEOUT device;
  WAVEHDR headers[kBufferCount];
  std::vector<int16_t> buffers[kBufferCount];
  WaveOutOutput* owner;
  // Refills between their running test and their write; Stop waits for them to end before the
  // reset, so no buffer is queued again once the device has been reset.
  std::atomic<int> refillsInProgress;

  void RenderBuffer(int index) {
    std::vector<float> scratch;
    FillPcm16(owner->callback, scratch, buffers[index].data(), kBufferFrames);
  }

  void RefillAndRequeue(WAVEHDR* header);
};

namespace {

void CALLBACK WaveOutProc(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
  if (message != WOM_DONE) return;
  reinterpret_cast<WaveOutOutput::Impl*>(instance)->RefillAndRequeue(reinterpret_cast<WAVEHDR*>(param1));
}

}  // namespace

void WaveOutOutput::Impl::RefillAndRequeue(WAVEHDR* header) {
  ++refillsInProgress;
  if (owner->running) {
    try {
      const auto index = static_cast<int>(header->dwUser);
      RenderBuffer(index);
      waveOutUnprepareHeader(device, header, sizeof(WAVEHDR));
      header->lpData = reinterpret_cast<LPSTR>(buffers[index].data());
      header->dwBufferLength = static_cast<DWORD>(buffers[index].size() * sizeof(int16_t));
      waveOutPrepareHeader(device, header, sizeof(WAVEHDR));
      waveOutWrite(device, header, sizeof(WAVEHDR));
    } catch (...) {
      // Nothing may leave the system's callback; the buffer drops out of the rotation.
    }
  }
  --refillsInProgress;
}

WaveOutOutput::WaveOutOutput() : impl(new Impl()) { impl->owner = this; }

WaveOutOutput::~WaveOutOutput() { Stop(); }

bool WaveOutOutput::Start(int rate, AudioRenderCallback cb) {
  if (running) return false;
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
  const MMRESULT result = waveOutOpen(&impl->device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&WaveOutProc),
                                      reinterpret_cast<DWORD_PTR>(impl.get()), CALLBACK_FUNCTION);
  if (result != MMSYSERR_NOERROR) {
    impl->device = nullptr;
    lastError = "waveOutOpen failed (MMRESULT=" + std::to_string(result) + ")";
    return false;
  }

  running = true;
  for (int i = 0; i < kBufferCount; ++i) {
    impl->buffers[i].assign(kBufferFrames * 2, 0);
    WAVEHDR& header = impl->headers[i];
    header = WAVEHDR();
    header.lpData = reinterpret_cast<LPSTR>(impl->buffers[i].data());
    header.dwBufferLength = static_cast<DWORD>(kBufferFrames * 2 * sizeof(int16_t));
    header.dwUser = static_cast<DWORD_PTR>(i);
    impl->RenderBuffer(i);
    waveOutPrepareHeader(impl->device, &header, sizeof(WAVEHDR));
    waveOutWrite(impl->device, &header, sizeof(WAVEHDR));
  }
  return true;
}

void WaveOutOutput::Stop() {
  if (!running.exchange(false)) return;
  // A refill that passed its running test just before the exchange may still be writing.
  while (impl->refillsInProgress != 0) std::this_thread::yield();
  if (!impl->device) return;
  waveOutReset(impl->device);  // hands every queued buffer back; the refills decline them now
  for (WAVEHDR& header : impl->headers) waveOutUnprepareHeader(impl->device, &header, sizeof(WAVEHDR));
  waveOutClose(impl->device);
  impl->device = nullptr;
}
