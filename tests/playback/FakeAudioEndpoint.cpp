/*
 * Fakes the Core Audio enumerator, device, audio client and render client for WasapiOutput's
 * tests. Constructing FakeAudioEndpoint resets the shared globals, copies the script and installs
 * CreateFakeEnumerator as the factory. Calls then go enumerator, default endpoint, Activate, audio
 * client, GetService, render client. Each answer comes from the script or from the gone and lost
 * settings, and each call is tallied in the log. A client and its render client share one Stream,
 * so losing a stream fails both. When clockedShared is set, a thread signals the registered event
 * handles every 2 ms. All fake objects must be released before the FakeAudioEndpoint is destroyed,
 * since their destructors write to the log it deletes.
 */
#include "FakeAudioEndpoint.h"

#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include "ComRefCount.h"
#include "WasapiTestHook.h"

namespace {

// Sub-format GUIDs passed to MixFormat by FloatMixFormat and Pcm16MixFormat.
const GUID kFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID kPcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

FakeEndpointScript g_Script;
// Owned here: created by the constructor, deleted by the destructor.
FakeEndpointLog* g_Log = nullptr;
// Index of the next scripted Activate answer; past the script's end the answer is S_OK.
size_t g_NextActivation = 0;
size_t g_NextInitialize = 0;
// Bitmask of GoneCalls naming which stream calls fail while the device is gone.
std::atomic<unsigned> g_GoneCalls{0};
std::atomic<bool> g_Gone{false};
// Streams are numbered as their clients are made; those below g_LostBelow are lost, and so is
// each one that has taken g_LoseAfter buffers (when not 0).
std::atomic<unsigned> g_NextStream{0};
// The constructor resets this but not g_NextStream, so stream numbers keep rising across fakes;
// LoseOpenStreams compares against the current number, so this does no harm.
std::atomic<unsigned> g_LostBelow{0};
std::atomic<int> g_LoseAfter{0};
std::mutex g_NotifyMutex;
// The single registered notification client, kept with its own reference until it unregisters.
IMMNotificationClient* g_Notify = nullptr;

// The events of the clocked streams' clients alive now; a client leaves before its event closes.
std::mutex g_ClockMutex;
std::set<HANDLE> g_ClockEvents;
// Read by the clock thread on every round; clearing it ends the loop within about 2 ms.
std::atomic<bool> g_Clocking{false};
std::thread g_Clock;

// Signals every registered event under g_ClockMutex, which a client's destructor also takes to
// remove its event, so no handle is signalled once its client is gone.
void Clock() {
    while (g_Clocking) {
        Sleep(2);
        std::lock_guard<std::mutex> lock(g_ClockMutex);
        for (HANDLE event : g_ClockEvents) SetEvent(event);
    }
}

// What one client and its render client share: the stream's number and the buffers it took.
struct Stream {
    // Numbered once at creation from the atomic counter, so two clients made at the same time
    // still get different numbers.
    unsigned number = g_NextStream++;
    std::atomic<int> buffers{0};
    // Example: with three streams made (0, 1, 2), LoseOpenStreams sets g_LostBelow to 3 and stream
    // 3 made later plays. With g_LoseAfter at 4, a stream is lost once its buffer count reaches 4.
    bool Lost() const {
        const int after = g_LoseAfter;
        return number < g_LostBelow || (after > 0 && buffers >= after);
    }
};

HRESULT Gone(unsigned call, const Stream& stream) {
    // A bitwise test: SetGone(true, kPaddingGone) makes only GetCurrentPadding fail, while a lost
    // stream fails every call that passes it here.
    return (g_GoneCalls & call) || stream.Lost() ? AUDCLNT_E_DEVICE_INVALIDATED : S_OK;
}

HRESULT Failure(const char* name) {
    // Calls not named in the script's failures map succeed.
    auto it = g_Script.failures.find(name);
    return it == g_Script.failures.end() ? S_OK : it->second;
}

template <class Interface>
class Unknown : public ComRefCount<Interface> {
public:
    // Every query is refused, so the code under test can use only the pointers it is handed.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Each fake object of any kind adds to liveObjects while it exists, so a test can see leaked
    // references.
    Unknown() { ++g_Log->liveObjects; }
    ~Unknown() override { --g_Log->liveObjects; }
};

class FakeRenderClient : public Unknown<IAudioRenderClient> {
public:
    FakeRenderClient(WORD blockAlign, std::shared_ptr<Stream> stream)
        : blockAlign_(blockAlign), stream_(std::move(stream)) {}
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE** data) override {
        ++g_Log->getBuffers;
        // Gone is checked before the count, so a refused call takes no buffer.
        if (FAILED(Gone(kGetBufferGone, *stream_))) return Gone(kGetBufferGone, *stream_);
        // Example with LoseEachStreamAfter(4): the fourth GetBuffer succeeds and raises the count
        // to 4, so that buffer's own ReleaseBuffer already answers AUDCLNT_E_DEVICE_INVALIDATED.
        ++stream_->buffers;
        // Sized by the block align the client recorded at Initialize; the fill byte shows up in
        // the log wherever the writer left a byte unwritten.
        buffer_.assign(static_cast<size_t>(frames) * blockAlign_, 0xCD);  // garbage the writer must overwrite
        *data = buffer_.data();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32, DWORD flags) override {
        if (FAILED(Gone(kReleaseBufferGone, *stream_))) return Gone(kReleaseBufferGone, *stream_);
        // Silent releases are not logged, so releasedBuffers holds only audio the writer actually
        // produced.
        if (!(flags & AUDCLNT_BUFFERFLAGS_SILENT)) {
            std::lock_guard<std::mutex> lock(g_Log->mutex);
            // Copied under the log mutex because the render thread writes here while the test may
            // read.
            g_Log->releasedBuffers.push_back(buffer_);
            ++g_Log->releases;
        }
        return S_OK;
    }

private:
    WORD blockAlign_;
    std::shared_ptr<Stream> stream_;
    std::vector<BYTE> buffer_;
};

class FakeClient : public Unknown<IAudioClient> {
public:
    FakeClient() { ++g_Log->liveClients; }
    // The event leaves the clock's set first, under its mutex, so the clock never signals it after
    // this client is gone.
    ~FakeClient() override {
        if (event_) {
            std::lock_guard<std::mutex> lock(g_ClockMutex);
            g_ClockEvents.erase(event_);
        }
        --g_Log->liveClients;
        if (initialised_) --initialisedClients;
    }
    // Clients alive that have been initialised successfully; the constructor resets it and each
    // client's destructor takes itself off.
    static std::atomic<int> initialisedClients;

    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                                         REFERENCE_TIME periodicity, const WAVEFORMATEX* format, LPCGUID) override {
        // Captured before this call counts itself, so the entry records the other clients already
        // initialised.
        InitializeCall call = {mode, flags, duration, periodicity, {}, initialisedClients};
        // Copies the base format plus at most 22 extension bytes: 18 + 22 = 40, the size of
        // WAVEFORMATEXTENSIBLE, so a larger cbSize cannot overrun call.format.
        std::memcpy(&call.format, format, sizeof(WAVEFORMATEX) + std::min<size_t>(format->cbSize, 22));
        {
            std::lock_guard<std::mutex> lock(g_Log->mutex);
            g_Log->initializes.push_back(call);
        }
        // The index advances on every call, failed or not, so the script lists answers in the
        // order the calls arrive.
        HRESULT hr = g_NextInitialize < g_Script.initializes.size() ? g_Script.initializes[g_NextInitialize] : S_OK;
        ++g_NextInitialize;
        // With clockedShared, exclusive mode is refused whatever the script says, which leaves
        // only shared starts.
        if (g_Script.clockedShared && mode == AUDCLNT_SHAREMODE_EXCLUSIVE) hr = AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
        if (SUCCEEDED(hr)) {
            initialised_ = true;
            ++initialisedClients;
            // Kept for GetService, so the render client sizes its buffers in this format's frames.
            blockAlign_ = format->nBlockAlign;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
        // Before a successful Initialize, a nonzero unalignedBufferFrames is given out as the
        // size; zero answers AUDCLNT_E_NOT_INITIALIZED.
        if (!initialised_) {
            *frames = g_Script.unalignedBufferFrames;
            return g_Script.unalignedBufferFrames ? S_OK : AUDCLNT_E_NOT_INITIALIZED;
        }
        *frames = g_Script.bufferFrames;
        // The size is written even when a scripted failure is returned.
        return Failure("GetBufferSize");
    }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) override {
        *frames = g_Script.padding;
        return Gone(kPaddingGone, *stream_);
    }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override {
        return E_NOTIMPL;
    }
    // The copy is allocated with CoTaskMemAlloc, so the caller frees it with CoTaskMemFree as it
    // would a real mix format.
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override {
        if (FAILED(g_Script.mixFormat)) return g_Script.mixFormat;
        auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        *copy = g_Script.mix;
        *format = &copy->Format;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimum) override {
        // In 100 ns units: the default period is 10 ms, and the script's default minimum of 30000
        // is 3 ms.
        if (defaultPeriod) *defaultPeriod = 100000;
        if (minimum) *minimum = g_Script.minimumPeriod;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start() override {
        // Counted even when the scripted answer is a failure.
        ++g_Log->starts;
        return Failure("Start");
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        ++g_Log->stops;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE event) override {
        g_Log->event = event;
        // With clockedShared the event joins the clock's set even when the scripted answer fails;
        // the destructor removes it either way.
        if (g_Script.clockedShared) {
            std::lock_guard<std::mutex> lock(g_ClockMutex);
            g_ClockEvents.insert(event);
            event_ = event;
        }
        return Failure("SetEventHandle");
    }
    HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** out) override {
        *out = nullptr;
        if (FAILED(Failure("GetService"))) return Failure("GetService");
        if (!IsEqualIID(iid, __uuidof(IAudioRenderClient))) return E_NOINTERFACE;
        *out = static_cast<IAudioRenderClient*>(new FakeRenderClient(blockAlign_, stream_));
        return S_OK;
    }

private:
    bool initialised_ = false;
    WORD blockAlign_ = 0;
    HANDLE event_ = nullptr;
    // Each client makes its own Stream, numbered when the client is constructed.
    std::shared_ptr<Stream> stream_ = std::make_shared<Stream>();
};
std::atomic<int> FakeClient::initialisedClients{0};

class FakeDevice : public Unknown<IMMDevice> {
public:
    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
        *out = nullptr;
        ++g_Log->activations;
        // Being gone takes precedence and uses up no scripted answer.
        if (g_Gone) return AUDCLNT_E_DEVICE_INVALIDATED;
        const HRESULT hr =
            g_NextActivation < g_Script.activations.size() ? g_Script.activations[g_NextActivation] : S_OK;
        ++g_NextActivation;
        // A scripted failure is returned before the interface is checked.
        if (FAILED(hr)) return hr;
        if (!IsEqualIID(iid, __uuidof(IAudioClient))) return E_NOINTERFACE;
        *out = static_cast<IAudioClient*>(new FakeClient());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD*) override { return E_NOTIMPL; }
};

class FakeEnumerator : public Unknown<IMMDeviceEnumerator> {
public:
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow, ERole, IMMDevice** out) override {
        *out = nullptr;
        ++g_Log->defaultEndpoints;
        // Being gone is checked before the script's own failure.
        if (g_Gone) return HRESULT(0x80070490);  // E_NOTFOUND
        if (FAILED(g_Script.defaultEndpoint)) return g_Script.defaultEndpoint;
        *out = new FakeDevice();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        std::lock_guard<std::mutex> lock(g_NotifyMutex);
        // A second registration is refused while one client is held; that client keeps its place.
        if (g_Notify) return E_FAIL;  // one watcher at a time here
        client->AddRef();
        g_Notify = client;
        ++g_Log->registered;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        std::lock_guard<std::mutex> lock(g_NotifyMutex);
        // Only the pointer that registered can unregister; its reference is then released.
        if (client != g_Notify) return E_INVALIDARG;
        g_Notify->Release();
        g_Notify = nullptr;
        --g_Log->registered;
        return S_OK;
    }
};

long CreateFakeEnumerator(IMMDeviceEnumerator** out) {
    *out = nullptr;
    // Counts every attempt, failed ones too.
    ++g_Log->enumerators;
    if (FAILED(g_Script.createEnumerator)) return g_Script.createEnumerator;
    *out = new FakeEnumerator();
    return S_OK;
}

WAVEFORMATEXTENSIBLE MixFormat(int rate, int channels, int bits, const GUID& subFormat) {
    WAVEFORMATEXTENSIBLE f = {};
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.nChannels = static_cast<WORD>(channels);
    f.Format.nSamplesPerSec = static_cast<DWORD>(rate);
    f.Format.wBitsPerSample = static_cast<WORD>(bits);
    // Example: 2 channels × 32 bits / 8 = 8 bytes per frame, and 384000 bytes per second at 48000
    // Hz.
    f.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * static_cast<DWORD>(rate);
    // 22 bytes of WAVEFORMATEXTENSIBLE fields follow the base format.
    f.Format.cbSize = 22;
    f.Samples.wValidBitsPerSample = static_cast<WORD>(bits);
    // 3 is the front left and front right speaker bits; other channel counts get no mask.
    f.dwChannelMask = channels == 2 ? 3 : 0;
    f.SubFormat = subFormat;
    return f;
}

}  // namespace

// All shared state but g_NextStream and g_Notify goes back to its start, and the factory is
// installed before any start can ask for an enumerator.
FakeAudioEndpoint::FakeAudioEndpoint(const FakeEndpointScript& script) {
    g_Script = script;
    g_Log = new FakeEndpointLog();
    g_NextActivation = g_NextInitialize = 0;
    FakeClient::initialisedClients = 0;
    g_Gone = false;
    g_GoneCalls = 0;
    g_LostBelow = 0;
    g_LoseAfter = 0;
    SetEnumeratorFactoryForTesting(&CreateFakeEnumerator);
    g_Clocking = script.clockedShared;
    // The clock thread runs only for a clockedShared script; the destructor joins it.
    if (g_Clocking) g_Clock = std::thread(Clock);
}

FakeAudioEndpoint::~FakeAudioEndpoint() {
    // The clock is stopped and joined before the factory is removed and the log deleted.
    g_Clocking = false;
    if (g_Clock.joinable()) g_Clock.join();
    SetEnumeratorFactoryForTesting(nullptr);
    delete g_Log;
    g_Log = nullptr;
}

FakeEndpointLog& FakeAudioEndpoint::Log() { return *g_Log; }

void FakeAudioEndpoint::SetGone(bool gone, unsigned calls) {
    // When the device comes back the call mask is cleared too, so streams made afterwards play.
    g_GoneCalls = gone ? calls : 0;
    g_Gone = gone;
}

// Every stream numbered so far is lost; streams created after this call are not.
void FakeAudioEndpoint::LoseOpenStreams() { g_LostBelow = g_NextStream.load(); }

void FakeAudioEndpoint::LoseEachStreamAfter(int buffers) { g_LoseAfter = buffers; }

void FakeAudioEndpoint::RaiseDefaultDeviceChanged(EDataFlow flow, ERole role) {
    std::lock_guard<std::mutex> lock(g_NotifyMutex);
    // Called synchronously on the caller's thread under g_NotifyMutex; does nothing when no client
    // is registered.
    if (g_Notify) g_Notify->OnDefaultDeviceChanged(flow, role, L"{fake}.new-default");
}

WAVEFORMATEXTENSIBLE FloatMixFormat(int rate, int channels) { return MixFormat(rate, channels, 32, kFloat); }
WAVEFORMATEXTENSIBLE Pcm16MixFormat(int rate, int channels) { return MixFormat(rate, channels, 16, kPcm); }
