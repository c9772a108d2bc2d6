#include "WasapiOutput.h"

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "OutputFill.h"
#include "WasapiTestHook.h"

// Owned by the UI thread while starting and stopping; the render thread only reads it, and only
// while it runs (nothing writes it then).
struct WasapiOutput::Impl {
  IMMDeviceEnumerator* enumerator;
  IMMDevice* device;
  IAudioClient* client;
  IAudioRenderClient* renderClient;
  HANDLE event;
  UINT32 bufferFrames;
  WAVEFORMATEXTENSIBLE format;
  REFERENCE_TIME devicePeriod;
  int channels;  // samples per device frame; the render loops map stereo onto them
};

namespace {

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT and KSDATAFORMAT_SUBTYPE_PCM, spelled out so that no GUID
// library has to be linked.
const GUID kSubtypeIeeeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

constexpr REFERENCE_TIME kExclusiveBufferDuration = 400000;  // 40 ms
constexpr REFERENCE_TIME kFallbackDevicePeriod = 100000;     // 10 ms
constexpr DWORD kEventWaitMs = 2000;

EnumeratorFactory g_EnumeratorFactory = nullptr;

std::string HrToStr(long hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

template <class T>
void ReleaseCom(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}

WAVEFORMATEXTENSIBLE ExclusiveFormat(int rate, bool pcm16) {
  const WORD bits = pcm16 ? 16 : 32;
  WAVEFORMATEXTENSIBLE f = {};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = 2;
  f.Format.nSamplesPerSec = static_cast<DWORD>(rate);
  f.Format.nBlockAlign = static_cast<WORD>(bits / 8 * 2);
  f.Format.nAvgBytesPerSec = static_cast<DWORD>(rate) * f.Format.nBlockAlign;
  f.Format.wBitsPerSample = bits;
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = bits;
  f.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  f.SubFormat = pcm16 ? kSubtypePcm : kSubtypeIeeeFloat;
  return f;
}

// The render loops write 32-bit float samples only; any channel count is mapped from stereo.
bool IsFloat32(const WAVEFORMATEX* f) {
  if (f->wBitsPerSample != 32 || f->nChannels == 0 || f->nBlockAlign != f->nChannels * 4) return false;
  if (f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
  return f->wFormatTag == WAVE_FORMAT_EXTENSIBLE && f->cbSize >= 22 &&
         IsEqualGUID(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f)->SubFormat, kSubtypeIeeeFloat);
}

HRESULT CreateEnumerator(IMMDeviceEnumerator** out) {
  if (g_EnumeratorFactory) return g_EnumeratorFactory(out);
  return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                          reinterpret_cast<void**>(out));
}

// Writes n device frames from the callback in the way the stream needs.
class DeviceWriter {
 public:
  DeviceWriter(const AudioRenderCallback& callback, bool pcm16, bool resample, double ratio, int channels)
      : callback_(callback), pcm16_(pcm16), resample_(resample), channels_(channels), resampler_(ratio) {}

  void Write(BYTE* data, UINT32 n) {
    if (pcm16_) {
      FillPcm16(callback_, scratch_, reinterpret_cast<int16_t*>(data), n);
      return;
    }
    float* out = reinterpret_cast<float*>(data);
    float* stereo = out;
    if (channels_ != 2) {
      stereo_.resize(static_cast<size_t>(n) * 2);
      stereo = stereo_.data();
    }
    if (resample_)
      resampler_.Fill(callback_, stereo, n);
    else
      FillFloatDirect(callback_, stereo, n);
    if (channels_ != 2) SpreadStereo(stereo, n, out, channels_);
  }

 private:
  const AudioRenderCallback& callback_;
  bool pcm16_;
  bool resample_;
  int channels_;
  LinearResampler resampler_;
  std::vector<float> scratch_;
  std::vector<float> stereo_;
};

}  // namespace

void SetEnumeratorFactoryForTesting(EnumeratorFactory factory) { g_EnumeratorFactory = factory; }

WasapiOutput::WasapiOutput() : impl(new Impl()) {}

WasapiOutput::~WasapiOutput() {
  Stop();
  ReleaseCom(impl->renderClient);
  ReleaseCom(impl->client);
  ReleaseCom(impl->device);
  ReleaseCom(impl->enumerator);
  if (impl->event) CloseHandle(impl->event);
}

bool WasapiOutput::Start(int rate, AudioRenderCallback cb) {
  if (running) return false;
  requestedRate = rate;
  callback = std::move(cb);

  log.clear();
  Impl& s = *impl;
  ReleaseCom(s.renderClient);
  ReleaseCom(s.client);
  ReleaseCom(s.device);
  ReleaseCom(s.enumerator);
  if (s.event) {
    CloseHandle(s.event);
    s.event = nullptr;
  }

  // On the UI thread COM is already single-threaded and this fails; the objects made here are
  // free-threaded and work from the render thread as they are.
  const bool comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  const std::string rateText = std::to_string(rate);
  auto addLog = [this](const std::string& line) { log += line + "\n"; };
  auto fail = [&](const char* text, HRESULT hr) {
    lastError = text + HrToStr(hr) + ")";
    addLog(lastError);
    if (comInitialised) CoUninitialize();
    return false;
  };
  auto activate = [&s]() {
    ReleaseCom(s.client);
    return s.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&s.client));
  };

  HRESULT hr = CreateEnumerator(&s.enumerator);
  if (FAILED(hr)) return fail("Failed to create IMMDeviceEnumerator (", hr);
  hr = s.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &s.device);
  if (FAILED(hr)) return fail("No default audio device (", hr);
  hr = activate();
  if (FAILED(hr)) return fail("Failed to activate IAudioClient (", hr);

  enum class Mode { kExclusiveFloat, kExclusivePcm16, kSharedEvent, kSharedPolling };
  Mode mode;

  s.format = ExclusiveFormat(rate, false);
  hr = s.client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kExclusiveBufferDuration,
                            kExclusiveBufferDuration, &s.format.Format, nullptr);
  addLog("Exclusive float32 @ " + rateText + "Hz: " + HrToStr(hr));
  if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
    UINT32 frames = 0;
    if (FAILED(s.client->GetBufferSize(&frames))) frames = 0;
    HRESULT act = activate();
    if (FAILED(act)) return fail("Failed to reactivate IAudioClient (", act);
    const auto period = static_cast<REFERENCE_TIME>(frames * 10000000.0 / rate + 0.5);
    hr = s.client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, period, period,
                              &s.format.Format, nullptr);
    addLog("Exclusive float32 (aligned buffer): " + HrToStr(hr));
  }

  if (SUCCEEDED(hr)) {
    mode = Mode::kExclusiveFloat;
  } else {
    HRESULT act = activate();
    if (FAILED(act)) return fail("Failed to reactivate IAudioClient (", act);
    s.format = ExclusiveFormat(rate, true);
    hr = s.client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                              kExclusiveBufferDuration, kExclusiveBufferDuration, &s.format.Format, nullptr);
    addLog("Exclusive PCM16 @ " + rateText + "Hz: " + HrToStr(hr));
    mode = Mode::kExclusivePcm16;
  }

  if (FAILED(hr)) {
    hr = activate();
    if (FAILED(hr)) return fail("Failed to reactivate IAudioClient (", hr);
    WAVEFORMATEX* mix = nullptr;
    hr = s.client->GetMixFormat(&mix);
    if (FAILED(hr)) return fail("Failed to get mixer format (", hr);
    if (!IsFloat32(mix)) {
      addLog("Mixer format is not 32-bit float (tag " + std::to_string(mix->wFormatTag) + ", " +
             std::to_string(mix->wBitsPerSample) + " bits): shared mode not used");
      CoTaskMemFree(mix);
      return fail("Unsupported mixer format (", AUDCLNT_E_UNSUPPORTED_FORMAT);
    }
    REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
    s.client->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
    s.devicePeriod = minimumPeriod == 0 ? kFallbackDevicePeriod : minimumPeriod;

    hr = s.client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, s.devicePeriod, 0, mix,
                              nullptr);
    addLog("Shared event-driven @ mixer format: " + HrToStr(hr));
    mode = Mode::kSharedEvent;
    if (FAILED(hr)) {
      hr = activate();
      if (SUCCEEDED(hr)) hr = s.client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 4 * s.devicePeriod, 0, mix, nullptr);
      addLog("Shared polling (no EVENTCALLBACK) @ mixer format: " + HrToStr(hr));
      mode = Mode::kSharedPolling;
      if (FAILED(hr)) {
        CoTaskMemFree(mix);
        lastError = "All WASAPI initialization attempts failed. Last error (" + HrToStr(hr) +
                    "). See DiagnosticLog() for details of each attempt.";
        addLog(lastError);
        if (comInitialised) CoUninitialize();
        return false;
      }
    }
    s.format = WAVEFORMATEXTENSIBLE();
    std::memcpy(&s.format, mix, std::min(sizeof(WAVEFORMATEX) + mix->cbSize, sizeof(s.format)));
    actualRate = static_cast<int>(mix->nSamplesPerSec);
    s.channels = mix->nChannels;
    CoTaskMemFree(mix);
    if (s.channels == 1)
      addLog("Mixer format has 1 channel: stereo is mixed down to it");
    else if (s.channels != 2)
      addLog("Mixer format has " + std::to_string(s.channels) + " channels: stereo goes to the first two");
  }

  exclusive = mode == Mode::kExclusiveFloat || mode == Mode::kExclusivePcm16;
  polling = mode == Mode::kSharedPolling;
  if (exclusive) {
    actualRate = rate;
    s.channels = 2;
  }

  if (!polling) {
    s.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!s.event) return fail("Failed to create event handle (", HRESULT_FROM_WIN32(GetLastError()));
    hr = s.client->SetEventHandle(s.event);
    if (FAILED(hr)) return fail("SetEventHandle failed (", hr);
  }
  hr = s.client->GetBufferSize(&s.bufferFrames);
  if (FAILED(hr)) return fail("GetBufferSize failed (", hr);
  hr = s.client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&s.renderClient));
  if (FAILED(hr)) return fail("Failed to get IAudioRenderClient (", hr);

  BYTE* data = nullptr;
  if (SUCCEEDED(s.renderClient->GetBuffer(s.bufferFrames, &data)))
    s.renderClient->ReleaseBuffer(s.bufferFrames, AUDCLNT_BUFFERFLAGS_SILENT);

  hr = s.client->Start();
  if (FAILED(hr)) return fail("IAudioClient::Start failed (", hr);

  const char* modeWord = exclusive ? "exclusive" : polling ? "shared/polling" : "shared/event";
  const char* sampleWord = mode == Mode::kExclusivePcm16 ? ", PCM16" : ", float32";
  addLog(std::string("Success: ") + modeWord + sampleWord + " @ " + std::to_string(actualRate) + "Hz");

  if (comInitialised) CoUninitialize();
  running = true;
  try {
    renderThread = std::thread(polling ? &WasapiOutput::RenderThreadProcPolling : &WasapiOutput::RenderThreadProc,
                               this);
  } catch (...) {
    // No thread to feed the stream: undo the start rather than play a stalled buffer.
    running = false;
    s.client->Stop();
    lastError = "Failed to create the render thread";
    addLog(lastError);
    return false;
  }
  return true;
}

void WasapiOutput::Stop() {
  if (!running.exchange(false)) return;
  if (impl->event) SetEvent(impl->event);  // wakes the event-driven loop at once
  if (renderThread.joinable()) renderThread.join();
  if (impl->client) impl->client->Stop();
}

void WasapiOutput::RenderThreadProc() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  Impl& s = *impl;
  const bool pcm16 = exclusive && s.format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
                     IsEqualGUID(s.format.SubFormat, kSubtypePcm);
  const bool resample = !exclusive && requestedRate != actualRate;
  DeviceWriter writer(callback, pcm16, resample, static_cast<double>(requestedRate) / actualRate, s.channels);

  while (running) {
    if (WaitForSingleObject(s.event, kEventWaitMs) != WAIT_OBJECT_0) continue;
    if (!running) break;
    UINT32 frames = s.bufferFrames;
    if (!exclusive) {
      UINT32 queued = 0;
      if (FAILED(s.client->GetCurrentPadding(&queued))) queued = 0;
      frames = queued < s.bufferFrames ? s.bufferFrames - queued : 0;
    }
    if (frames == 0) continue;
    BYTE* data = nullptr;
    if (FAILED(s.renderClient->GetBuffer(frames, &data))) continue;
    writer.Write(data, frames);
    s.renderClient->ReleaseBuffer(frames, 0);
  }
  CoUninitialize();
}

void WasapiOutput::RenderThreadProcPolling() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  Impl& s = *impl;
  const DWORD sleepMs = s.devicePeriod > 59999 ? static_cast<DWORD>(s.devicePeriod / 20000) : 3;
  DeviceWriter writer(callback, false, requestedRate != actualRate, static_cast<double>(requestedRate) / actualRate,
                      s.channels);

  while (running) {
    Sleep(sleepMs);
    if (!running) break;
    UINT32 queued = 0;
    if (FAILED(s.client->GetCurrentPadding(&queued))) continue;
    const UINT32 frames = queued < s.bufferFrames ? s.bufferFrames - queued : 0;
    if (frames == 0) continue;
    BYTE* data = nullptr;
    if (FAILED(s.renderClient->GetBuffer(frames, &data))) continue;
    writer.Write(data, frames);
    s.renderClient->ReleaseBuffer(frames, 0);
  }
  CoUninitialize();
}
