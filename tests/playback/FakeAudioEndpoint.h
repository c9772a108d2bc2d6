// A scripted stand-in for the Core Audio endpoint (enumerator, device, audio client, render
// client) so WasapiOutput's start attempts, failure texts and render paths can be driven where
// the machine's sound system cannot take them (exclusive mode, odd mix formats, failures).
// The script says what each call answers; the fake records what it was asked. The device can be
// taken away and given back mid-stream, its open streams lost while new ones still start, and a
// new default device announced to whoever registered for endpoint notifications.
#pragma once

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct InitializeCall {
    AUDCLNT_SHAREMODE mode;
    DWORD flags;
    REFERENCE_TIME duration;
    REFERENCE_TIME periodicity;
    WAVEFORMATEXTENSIBLE format;
    int otherInitialisedClients;  // clients alive and initialised when this call came
};

struct FakeEndpointScript {
    HRESULT createEnumerator = S_OK;
    HRESULT defaultEndpoint = S_OK;
    std::vector<HRESULT> activations;  // answer of each Activate in turn; S_OK past the end
    std::vector<HRESULT> initializes;  // answer of each Initialize in turn; S_OK past the end
    UINT32 unalignedBufferFrames = 0;  // GetBufferSize of a client whose Initialize failed
    WAVEFORMATEXTENSIBLE mix = {};     // the mix format (set by the test)
    HRESULT mixFormat = S_OK;
    REFERENCE_TIME minimumPeriod = 30000;
    UINT32 bufferFrames = 480;
    UINT32 padding = 0;
    // Failures of single calls by name: "SetEventHandle", "GetBufferSize", "GetService", "Start".
    std::map<std::string, HRESULT> failures;
    // Every start ends in the shared event-driven stream (exclusive ones are refused), whose
    // periods a clock of the fake's own signals every 2 ms, as a device would.
    bool clockedShared = false;
};

// The stream calls a gone device answers with AUDCLNT_E_DEVICE_INVALIDATED.
enum GoneCalls : unsigned { kPaddingGone = 1, kGetBufferGone = 2, kReleaseBufferGone = 4, kAllGone = 7 };

// What the fake saw. Guarded by `mutex` where the render thread writes.
struct FakeEndpointLog {
    std::vector<InitializeCall> initializes;  // under `mutex` while another thread may start
    std::atomic<int> activations{0};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<HANDLE> event{nullptr};
    std::atomic<int> liveClients{0};
    std::atomic<int> liveObjects{0};       // every fake COM object not yet released
    std::atomic<int> enumerators{0};       // enumerator creations, failed ones too
    std::atomic<int> defaultEndpoints{0};  // GetDefaultAudioEndpoint calls
    std::atomic<int> getBuffers{0};        // GetBuffer calls of the render clients
    std::atomic<int> registered{0};        // notification clients registered now
    std::mutex mutex;
    std::vector<std::vector<BYTE>> releasedBuffers;  // data of each ReleaseBuffer without the silent flag
    std::atomic<int> releases{0};
};

// Installs the fake behind WasapiOutput for the lifetime of this object.
class FakeAudioEndpoint {
public:
    explicit FakeAudioEndpoint(const FakeEndpointScript& script);
    ~FakeAudioEndpoint();
    FakeEndpointLog& Log();
    // The device goes away: the default endpoint is not found (0x80070490), activations and the
    // `calls` of open streams answer AUDCLNT_E_DEVICE_INVALIDATED. Back: a new device is there.
    void SetGone(bool gone, unsigned calls = kAllGone);
    // The streams open now are lost (their stream calls answer AUDCLNT_E_DEVICE_INVALIDATED); the
    // device stays, and the next stream plays.
    void LoseOpenStreams();
    // Every stream is lost once it has taken this many buffers, as a driver that keeps resetting
    // would do; 0: streams last.
    void LoseEachStreamAfter(int buffers);
    // What Windows tells registered clients when it names a new default device.
    void RaiseDefaultDeviceChanged(EDataFlow flow, ERole role);
};

WAVEFORMATEXTENSIBLE FloatMixFormat(int rate, int channels);
WAVEFORMATEXTENSIBLE Pcm16MixFormat(int rate, int channels);
