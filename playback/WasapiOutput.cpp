#include "WasapiOutput.h"

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DeviceEnumerator.h"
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
// How long the event-driven loop waits for an event before it looks for a stalled device.
constexpr DWORD kStallWaitMs = 100;

EnumeratorFactory g_EnumeratorFactory = nullptr;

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

void ReleaseAll(WasapiOutput::Impl& s) {
    ReleaseCom(s.renderClient);
    ReleaseCom(s.client);
    ReleaseCom(s.device);
    ReleaseCom(s.enumerator);
    if (s.event) {
        CloseHandle(s.event);
        s.event = nullptr;
    }
}

// The multithreaded apartment for one start, left again when the start returns (or earlier, just
// before the render thread is created). On the UI thread COM is already single-threaded and
// joining fails; the objects made here are free-threaded and work from the render thread as they
// are.
class StartApartment {
public:
    StartApartment() : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~StartApartment() { Leave(); }
    void Leave() {
        if (joined_) CoUninitialize();
        joined_ = false;
    }

private:
    bool joined_;
};

enum class Mode { kExclusiveFloat, kExclusivePcm16, kSharedEvent, kSharedPolling };

// What one attempt came to: the stream is initialised, the device refused it (the next attempt
// follows), or the start has failed with its text.
enum class Outcome { kInitialised, kRefused, kFailed };

// One start, step by step. The Core Audio objects go into the Impl, one line per step into the
// log; a failure that ends the start becomes lastError and the log's last line.
class StartSteps {
public:
    StartSteps(WasapiOutput::Impl& s, int rate, std::string& log, std::string& lastError, long& lastErrorCode)
        : s_(s), rate_(rate), log_(log), lastError_(lastError), lastErrorCode_(lastErrorCode) {}

    void Log(const std::string& line) { log_ += line + "\n"; }

    // `text` and the code, then `rest`.
    bool Fail(const char* text, HRESULT hr, const char* rest = ")") {
        lastError_ = text + HrToStr(hr) + rest;
        lastErrorCode_ = hr;
        Log(lastError_);
        return false;
    }

    bool OpenDevice() {
        HRESULT hr = CreateDeviceEnumerator(&s_.enumerator);
        if (FAILED(hr)) return Fail("Failed to create IMMDeviceEnumerator (", hr);
        hr = s_.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &s_.device);
        if (FAILED(hr)) return Fail("No default audio device (", hr);
        hr = Activate();
        if (FAILED(hr)) return Fail("Failed to activate IAudioClient (", hr);
        return true;
    }

    // Attempt A, and its retry at an aligned buffer size when the device asks for one.
    Outcome ExclusiveFloat() {
        s_.format = ExclusiveFormat(rate_, false);
        HRESULT hr = InitializeExclusive(kExclusiveBufferDuration);
        Log("Exclusive float32 @ " + std::to_string(rate_) + "Hz: " + HrToStr(hr));
        if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
            UINT32 frames = 0;
            if (FAILED(s_.client->GetBufferSize(&frames))) frames = 0;
            if (!Reactivate()) return Outcome::kFailed;
            hr = InitializeExclusive(static_cast<REFERENCE_TIME>(frames * 10000000.0 / rate_ + 0.5));
            Log("Exclusive float32 (aligned buffer): " + HrToStr(hr));
        }
        return SUCCEEDED(hr) ? Outcome::kInitialised : Outcome::kRefused;
    }

    // Attempt B.
    Outcome ExclusivePcm16() {
        if (!Reactivate()) return Outcome::kFailed;
        s_.format = ExclusiveFormat(rate_, true);
        const HRESULT hr = InitializeExclusive(kExclusiveBufferDuration);
        Log("Exclusive PCM16 @ " + std::to_string(rate_) + "Hz: " + HrToStr(hr));
        return SUCCEEDED(hr) ? Outcome::kInitialised : Outcome::kRefused;
    }

    // Attempts C and D on the mixer format; when both fail the start has failed. On success the
    // mixer format becomes the stream format and its rate the stream rate.
    Outcome Shared(Mode& mode, int& streamRate) {
        if (!Reactivate()) return Outcome::kFailed;
        WAVEFORMATEX* mix = nullptr;
        HRESULT hr = s_.client->GetMixFormat(&mix);
        if (FAILED(hr)) {
            Fail("Failed to get mixer format (", hr);
            return Outcome::kFailed;
        }
        if (!IsFloat32(mix)) {
            Log("Mixer format is not 32-bit float (tag " + std::to_string(mix->wFormatTag) + ", " +
                std::to_string(mix->wBitsPerSample) + " bits): shared mode not used");
            CoTaskMemFree(mix);
            Fail("Unsupported mixer format (", AUDCLNT_E_UNSUPPORTED_FORMAT);
            return Outcome::kFailed;
        }
        REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
        s_.client->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
        s_.devicePeriod = minimumPeriod == 0 ? kFallbackDevicePeriod : minimumPeriod;

        hr = s_.client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, s_.devicePeriod, 0, mix,
                                   nullptr);
        Log("Shared event-driven @ mixer format: " + HrToStr(hr));
        mode = Mode::kSharedEvent;
        if (FAILED(hr)) {
            hr = Activate();
            if (SUCCEEDED(hr))
                hr = s_.client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 4 * s_.devicePeriod, 0, mix, nullptr);
            Log("Shared polling (no EVENTCALLBACK) @ mixer format: " + HrToStr(hr));
            mode = Mode::kSharedPolling;
            if (FAILED(hr)) {
                CoTaskMemFree(mix);
                Fail("All WASAPI initialization attempts failed. Last error (", hr,
                     "). See DiagnosticLog() for details of each attempt.");
                return Outcome::kFailed;
            }
        }
        s_.format = WAVEFORMATEXTENSIBLE();
        std::memcpy(&s_.format, mix, std::min(sizeof(WAVEFORMATEX) + mix->cbSize, sizeof(s_.format)));
        streamRate = static_cast<int>(mix->nSamplesPerSec);
        s_.channels = mix->nChannels;
        CoTaskMemFree(mix);
        if (s_.channels == 1)
            Log("Mixer format has 1 channel: stereo is mixed down to it");
        else if (s_.channels != 2)
            Log("Mixer format has " + std::to_string(s_.channels) + " channels: stereo goes to the first two");
        return Outcome::kInitialised;
    }

    // The initialised stream made ready and started: its event (unless it polls), buffer, render
    // service and a silent first buffer.
    bool StartStream(bool polling) {
        HRESULT hr;
        if (!polling) {
            s_.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            if (!s_.event) return Fail("Failed to create event handle (", HRESULT_FROM_WIN32(GetLastError()));
            hr = s_.client->SetEventHandle(s_.event);
            if (FAILED(hr)) return Fail("SetEventHandle failed (", hr);
        }
        hr = s_.client->GetBufferSize(&s_.bufferFrames);
        if (FAILED(hr)) return Fail("GetBufferSize failed (", hr);
        hr = s_.client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&s_.renderClient));
        if (FAILED(hr)) return Fail("Failed to get IAudioRenderClient (", hr);

        BYTE* data = nullptr;
        if (SUCCEEDED(s_.renderClient->GetBuffer(s_.bufferFrames, &data)))
            s_.renderClient->ReleaseBuffer(s_.bufferFrames, AUDCLNT_BUFFERFLAGS_SILENT);

        hr = s_.client->Start();
        if (FAILED(hr)) return Fail("IAudioClient::Start failed (", hr);
        return true;
    }

private:
    HRESULT Activate() {
        ReleaseCom(s_.client);
        return s_.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&s_.client));
    }

    bool Reactivate() {
        const HRESULT hr = Activate();
        return SUCCEEDED(hr) || Fail("Failed to reactivate IAudioClient (", hr);
    }

    HRESULT InitializeExclusive(REFERENCE_TIME period) {
        return s_.client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, period, period,
                                     &s_.format.Format, nullptr);
    }

    WasapiOutput::Impl& s_;
    int rate_;
    std::string& log_;
    std::string& lastError_;
    long& lastErrorCode_;
};

}  // namespace

std::string HrToStr(long hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

void SetEnumeratorFactoryForTesting(EnumeratorFactory factory) { g_EnumeratorFactory = factory; }

long CreateDeviceEnumerator(IMMDeviceEnumerator** out) {
    if (g_EnumeratorFactory) return g_EnumeratorFactory(out);
    return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                            reinterpret_cast<void**>(out));
}

WasapiOutput::WasapiOutput() : impl(new Impl()) {}

WasapiOutput::~WasapiOutput() {
    Stop();
    ReleaseAll(*impl);
}

bool WasapiOutput::Start(int rate, AudioRenderCallback cb) {
    if (running) return false;
    lost = false;
    requestedRate = rate;
    callback = std::move(cb);
    log.clear();
    Impl& s = *impl;
    ReleaseAll(s);

    StartApartment apartment;
    StartSteps steps(s, rate, log, lastError, lastErrorCode);
    if (!steps.OpenDevice()) return false;
    Mode mode = Mode::kExclusiveFloat;
    Outcome outcome = steps.ExclusiveFloat();
    if (outcome == Outcome::kRefused) {
        mode = Mode::kExclusivePcm16;
        outcome = steps.ExclusivePcm16();
    }
    if (outcome == Outcome::kRefused) outcome = steps.Shared(mode, actualRate);
    if (outcome != Outcome::kInitialised) return false;

    exclusive = mode == Mode::kExclusiveFloat || mode == Mode::kExclusivePcm16;
    polling = mode == Mode::kSharedPolling;
    if (exclusive) {
        actualRate = rate;
        s.channels = 2;
    }
    if (!steps.StartStream(polling)) return false;

    const char* modeWord = exclusive ? "exclusive" : polling ? "shared/polling" : "shared/event";
    const char* sampleWord = mode == Mode::kExclusivePcm16 ? ", PCM16" : ", float32";
    steps.Log(std::string("Success: ") + modeWord + sampleWord + " @ " + std::to_string(actualRate) + "Hz");

    apartment.Leave();
    running = true;
    try {
        renderThread =
            std::thread(polling ? &WasapiOutput::RenderThreadProcPolling : &WasapiOutput::RenderThreadProc, this);
    } catch (...) {
        // No thread to feed the stream: undo the start rather than play a stalled buffer.
        running = false;
        s.client->Stop();
        lastError = "Failed to create the render thread";
        lastErrorCode = 0;
        steps.Log(lastError);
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

void WasapiOutput::ReleaseStream() {
    Stop();
    ReleaseAll(*impl);
}

// Event-driven streams: the device signals the event each period.
void WasapiOutput::RenderThreadProc() { RenderLoop(false); }

// The shared polling stream: the loop wakes itself every half period.
void WasapiOutput::RenderThreadProcPolling() { RenderLoop(true); }

void WasapiOutput::ReportLoss() {
    lost = true;
    if (lostNotice) lostNotice();
}

void WasapiOutput::RenderLoop(bool poll) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    Impl& s = *impl;
    const bool pcm16 = exclusive && s.format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
                       IsEqualGUID(s.format.SubFormat, kSubtypePcm);
    const bool resample = !exclusive && requestedRate != actualRate;
    DeviceWriter writer(callback, pcm16, resample, static_cast<double>(requestedRate) / actualRate, s.channels);
    const DWORD sleepMs = s.devicePeriod > 59999 ? static_cast<DWORD>(s.devicePeriod / 20000) : 3;

    // A failed call or a missing event skips the period, as a passing hiccup; a device reported
    // gone, or no write for kStallMs, ends the loop.
    ULONGLONG lastWrite = GetTickCount64();
    auto gone = [&](HRESULT hr) {
        return hr == AUDCLNT_E_DEVICE_INVALIDATED || GetTickCount64() - lastWrite >= kStallMs;
    };
    while (running) {
        if (poll)
            Sleep(sleepMs);
        else if (WaitForSingleObject(s.event, kStallWaitMs) != WAIT_OBJECT_0) {
            if (gone(S_OK)) break;
            continue;
        }
        if (!running) break;
        // Exclusive streams take the whole buffer each period, shared ones what the device has played.
        UINT32 frames = s.bufferFrames;
        if (!exclusive) {
            UINT32 queued = 0;
            const HRESULT hr = s.client->GetCurrentPadding(&queued);
            if (FAILED(hr)) {
                if (gone(hr)) break;
                if (poll) continue;
                queued = 0;
            }
            frames = queued < s.bufferFrames ? s.bufferFrames - queued : 0;
        }
        if (frames == 0) {
            if (gone(S_OK)) break;
            continue;
        }
        BYTE* data = nullptr;
        HRESULT hr = s.renderClient->GetBuffer(frames, &data);
        if (FAILED(hr)) {
            if (gone(hr)) break;
            continue;
        }
        writer.Write(data, frames);
        hr = s.renderClient->ReleaseBuffer(frames, 0);
        if (SUCCEEDED(hr))
            lastWrite = GetTickCount64();
        else if (gone(hr))
            break;
    }
    if (running) ReportLoss();
    CoUninitialize();
}
