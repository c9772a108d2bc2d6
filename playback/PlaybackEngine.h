// The one object that makes sound.
//
// The engine owns the current track's decoder, the equalizer and both audio
// outputs. Start() starts one output; from then on the output's own thread
// pulls every block through RenderCallback(), which never blocks: it only tries
// the decoder and scope locks and plays silence when they are busy.
//
// Start() also starts the engine's output supervisor, a thread that starts the
// output again, by the same sequence, when its device is lost or Windows names
// a new default device, and every kRetryMs while none can be started. A stream
// lost within kRetryMs of its start is started again only once that time has
// passed, so a device that drops every new stream gets at most one start in
// each kRetryMs; after kQuickLossesToWarn such losses in a row the output
// counts as failing until a stream has played for kSteadyMs. The position only
// moves as the output asks for frames, so a track waits, silent, where its
// sound stopped (and a paused one stays paused).
// What a block goes through after the decoder is the render chain
// (RenderChain.h), which the engine's members feed.
// Every other operation belongs to the window thread.
//
// All audio is interleaved stereo float at 48000 frames per second; positions
// are counted in frames at that rate. Nothing is clipped here.
//
// Lock order: scopeMutex alone or inside decoderMutex, never the reverse;
// outputMutex and statusMutex are never held with the other two.
//
// AnalyzeTrackGain and ExportToWav are self-contained: they create their own
// decoder and touch nothing of a playing engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Equalizer.h"
#include "IDecoder.h"
#include "RenderChain.h"

#include "WasapiOutput.h"
#include "WaveOutOutput.h"

struct PlaybackEngineTestAccess;

class PlaybackEngine {
public:
    static constexpr int kSampleRate = render_chain::kSampleRate;
    static constexpr size_t kScopeFrames = render_chain::kScopeFrames;

    static constexpr unsigned kRetryMs = 1000;
    static constexpr int kQuickLossesToWarn = 3;
    static constexpr unsigned kSteadyMs = 5000;

    PlaybackEngine() = default;
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Lifecycle.
    bool Start();
    void Shutdown();
    // No output could be started, since the last start or loss; retries run.
    bool NoOutput() const { return noOutput; }
    // Why, in the outputs' own codes: "WASAPI 0x80070490, WinMM 6" for the last failed
    // sequence (a failure without a code leaves its output out); empty while an output plays.
    std::string NoOutputCodes() const;
    // The device has lost kQuickLossesToWarn streams in a row, each soon after its start,
    // and none has played for kSteadyMs since.
    bool OutputKeepsFailing() const { return keepsFailing; }

    // Loading and transport.
    bool LoadAndPlay(const std::string& utf8Path);
    void Pause() { paused = true; }
    void Resume() { paused = false; }
    void TogglePause() { paused = !paused.load(); }
    void SetVolume(float v);
    void SeekSeconds(double seconds);
    double PositionSeconds() const { return positionFrames.load() / static_cast<double>(kSampleRate); }
    bool ConsumeEndedFlag() { return ended.exchange(false); }
    bool SelectSubsong(int index);
    TrackMetadata Metadata() const;
    void SetStereoSeparation(int percent);
    void SetInterpolationFilter(int length);
    void SetSidModel(int model);
    void SoloChannel(int channel, int numChannels);
    void ClearSolo(int numChannels);

    // Forwarded to the decoder under its lock; neutral values without one.
    bool SupportsPatternView() const;
    int CurrentPattern() const;
    int CurrentRow() const;
    int PatternNumRows(int pattern) const;
    int NumPatternChannels() const;
    std::string FormatPatternCell(int pattern, int row, int channel) const;
    bool SupportsChannelMute() const;
    void SetChannelMute(int channel, bool mute);
    bool GetChannelMute(int channel) const;
    bool SupportsInstrumentList() const;
    std::vector<std::string> InstrumentNames() const;
    std::vector<std::string> SampleNames() const;
    bool SupportsStereoSeparation() const;
    bool SupportsInterpolationFilter() const;
    bool SupportsSidModel() const;

    // What the pattern view needs in every frame: the position and the mute
    // states of the first min(channels, muteChannels, 64) channels. The position
    // is the one the audio thread left after its last block; the rest is read
    // under the decoder lock only when the track, the pattern or a mute changed,
    // so a drawn frame seldom holds the lock the audio thread needs.
    struct PatternViewState {
        uint64_t track = 0;  // changes whenever a decoder is installed
        bool supported = false;
        bool supportsMute = false;
        int pattern = -1;
        int row = -1;
        int rows = 0;  // of `pattern`
        int channels = 0;
        uint64_t muted = 0;  // bit c set: channel c is muted
    };
    PatternViewState GetPatternViewState(int muteChannels) const;

    // Audio thread only; always returns `frames`.
    size_t RenderCallback(float* out, size_t frames);

    // The most recent output frames, oldest first; at most 4096.
    size_t GetRecentSamplesStereo(float* left, float* right, size_t count) const;

    // Off-line operations, each with a decoder of its own (worker threads).
    static float AnalyzeTrackGain(const std::string& utf8Path, std::atomic<bool>* cancel);
    static bool ExportToWav(const std::string& inPath, const std::string& outPath,
                            std::atomic<uint64_t>* progressFrames, std::atomic<bool>* cancel);

    // Members in this order; the window thread reads several directly, under
    // outputMutex once Start has returned (the supervisor rewrites them).
    WasapiOutput wasapi;
    WaveOutOutput waveOut;
    std::string audioLog;
    bool usingWaveOut = false;
    mutable std::mutex outputMutex;

private:
    friend struct PlaybackEngineTestAccess;

    // The start sequence: three WASAPI starts, then waveOut. Under outputMutex.
    bool StartOutputs();
    // Stops whichever output runs and releases what a lost or failed stream left. Under outputMutex.
    void StopOutputs();
    void NoteOutcome(bool ok);
    void OnOutputLost();
    void SuperviseOutput();
    void RestartOutput();

    // Step 3 of a load: swap in an opened decoder and reset the track state.
    void InstallDecoder(std::unique_ptr<IDecoder> next);
    // After a load or subsong change, under decoderMutex: the metadata copy,
    // the track's length, and a fresh start for its end.
    void RefreshTrack();

    mutable std::mutex decoderMutex;
    std::unique_ptr<IDecoder> decoder;
    TrackMetadata cachedMeta;
    uint64_t trackSerial = 0;

public:
    std::atomic<bool> paused{false};
    std::atomic<bool> trackLoaded{false};
    // Counts the seeks a decoder took (window thread writes): the App tells by
    // it whether the user moved the track since it stopped it.
    std::atomic<uint64_t> seeksTaken{0};

private:
    std::atomic<bool> ended{false};
    std::atomic<float> volume{1.0f};

public:
    std::atomic<float> normGain{1.0f};

private:
    std::atomic<uint64_t> positionFrames{0};
    std::atomic<bool> started{false};

    // Output supervision.
    std::thread supervisor;
    void* wakeEvent = nullptr;  // auto-reset: a loss, a new default device
    void* quitEvent = nullptr;  // manual-reset: Shutdown
    std::atomic<bool> outputLost{false};
    std::atomic<bool> deviceChanged{false};
    std::atomic<bool> noOutput{false};
    std::atomic<bool> keepsFailing{false};
    mutable std::mutex statusMutex;
    std::string noOutputCodes;  // under statusMutex
    // When the last start sequence began: set by Start, then by the supervisor alone.
    unsigned long long startTick = 0;
    unsigned retryMs = kRetryMs;
    unsigned steadyMs = kSteadyMs;
    unsigned attemptPauseMs = 300;

public:
    std::string lastError;
    Equalizer equalizer;
    int stereoSeparation = 50;
    int interpolationFilter = 8;
    int sidModel = 0;
    std::atomic<double> maxLoopSec{180.0};

private:
    bool hasKnownDuration = true;
    // Under decoderMutex. A decoder that never ends by itself is cut at its
    // known length (0: no cut), and the end of a track is reported once, not
    // by every block after it: the main loop would otherwise start whatever
    // the selected tab offers next, unasked.
    uint64_t endFrames = 0;
    bool endReported = false;
    mutable std::mutex scopeMutex;
    float scopeLeft[kScopeFrames] = {};
    float scopeRight[kScopeFrames] = {};
    uint64_t scopeWritePos = 0;

    // The playing pattern (high half) and row (low half), stored in one piece
    // under decoderMutex after each block, load, seek and subsong change.
    std::atomic<uint64_t> patternPosition{0};
    void PublishPatternPosition();
    bool decoderHasPatterns = false;  // under decoderMutex
    uint64_t muteChanges = 0;         // window thread
    // Window thread: the last full read and the mute count it saw.
    mutable PatternViewState patternViewCache;
    mutable uint64_t patternViewCacheMutes = 0;
    mutable int patternViewCacheMuteChannels = -1;
};
