// A scripted stand-in for the Core Audio endpoint (enumerator, device, audio client, render
// client) so WasapiOutput's start attempts, failure texts and render paths can be driven where
// the machine's sound system cannot take them (exclusive mode, odd mix formats, failures).
// The script says what each call answers; the fake records what it was asked.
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
};

// What the fake saw. Guarded by `mutex` where the render thread writes.
struct FakeEndpointLog {
    std::vector<InitializeCall> initializes;
    int activations = 0;
    int starts = 0;
    int stops = 0;
    HANDLE event = nullptr;
    int liveClients = 0;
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
};

WAVEFORMATEXTENSIBLE FloatMixFormat(int rate, int channels);
WAVEFORMATEXTENSIBLE Pcm16MixFormat(int rate, int channels);
