// Playback engine: output start-up with fallback, track loading, transport
// and the render callback, which runs the decoder's frames through the render
// chain (RenderChain.h).
#include "PlaybackEngine.h"

#include <windows.h>

#include <objbase.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "DecoderFactory.h"
#include "DeviceWatcher.h"
#include "RenderChain.h"

namespace {

constexpr int kWasapiAttempts = 3;
// Numbers the installed decoders across all engines, so a number is never reused.
std::atomic<uint64_t> g_trackSerials{0};

uint64_t PackPosition(int pattern, int row) {
    return (uint64_t{static_cast<uint32_t>(pattern)} << 32) | static_cast<uint32_t>(row);
}
int PatternOf(uint64_t position) { return static_cast<int32_t>(static_cast<uint32_t>(position >> 32)); }
int RowOf(uint64_t position) { return static_cast<int32_t>(static_cast<uint32_t>(position)); }

std::wstring ToWide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int len = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (len <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(len), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], len);
    return w;
}

bool IsExistingFile(const std::string& utf8Path) {
    const std::wstring w = ToWide(utf8Path);
    if (w.empty()) return false;
    const DWORD attr = GetFileAttributesW(w.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

PlaybackEngine::~PlaybackEngine() {
    // No callback may run once members start going away.
    Shutdown();
    if (wakeEvent) CloseHandle(wakeEvent);
    if (quitEvent) CloseHandle(quitEvent);
}

bool PlaybackEngine::Start() {
    if (supervisor.joinable()) return started;
    if (!wakeEvent) wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!quitEvent) quitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(quitEvent);
    wasapi.SetLostNotice([this] { OnOutputLost(); });
    waveOut.SetLostNotice([this] { OnOutputLost(); });
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        startTick = GetTickCount64();
        started = StartOutputs();
        NoteOutcome(started);
    }
    if (wakeEvent && quitEvent) {
        try {
            supervisor = std::thread(&PlaybackEngine::SuperviseOutput, this);
        } catch (...) {
            // Without it the output plays as long as its device lasts.
        }
    }
    return started;
}

bool PlaybackEngine::StartOutputs() {
    audioLog.clear();
    for (int attempt = 1; attempt <= kWasapiAttempts; ++attempt) {
        const bool ok =
            wasapi.Start(kSampleRate, [this](float* out, size_t frames) { return RenderCallback(out, frames); });
        audioLog += "--- WASAPI attempt " + std::to_string(attempt) + "/" + std::to_string(kWasapiAttempts) + " ---\n";
        audioLog += wasapi.DiagnosticLog();
        if (ok) {
            usingWaveOut = false;
            return true;
        }
        if (attempt < kWasapiAttempts) {
            audioLog += "(transient failure? retrying after a short pause...)\n\n";
            // A shutdown cuts the pause short.
            if (WaitForSingleObject(quitEvent, attemptPauseMs) == WAIT_OBJECT_0) return false;
        }
    }
    if (waveOut.Start(kSampleRate, [this](float* out, size_t frames) { return RenderCallback(out, frames); })) {
        usingWaveOut = true;
        return true;
    }
    return false;
}

void PlaybackEngine::StopOutputs() {
    waveOut.Stop();
    wasapi.ReleaseStream();
}

void PlaybackEngine::NoteOutcome(bool ok) {
    std::lock_guard<std::mutex> lock(statusMutex);
    noOutputCodes.clear();
    if (!ok) {
        if (wasapi.lastErrorCode != 0) noOutputCodes = "WASAPI " + HrToStr(wasapi.lastErrorCode);
        if (waveOut.lastErrorCode != 0)
            noOutputCodes += (noOutputCodes.empty() ? "WinMM " : ", WinMM ") + std::to_string(waveOut.lastErrorCode);
    }
    noOutput = !ok;
}

std::string PlaybackEngine::NoOutputCodes() const {
    std::lock_guard<std::mutex> lock(statusMutex);
    return noOutputCodes;
}

// On an output's audio thread: note it and wake the supervisor, nothing more.
void PlaybackEngine::OnOutputLost() {
    outputLost = true;
    SetEvent(wakeEvent);
}

void PlaybackEngine::SuperviseOutput() {
    // The Core Audio objects of a restart live in the multithreaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DeviceWatcher watcher;
    watcher.Watch([this] {
        deviceChanged = true;
        SetEvent(wakeEvent);
    });
    HANDLE events[2] = {quitEvent, wakeEvent};
    // Paced starts come retryMs after the last one began, counted from the start of the sequence so
    // that its own pauses do not stretch the time to sound when a device comes back.
    bool lossSeen = false;   // the pending loss has been weighed
    bool lossPaced = false;  // it came within retryMs of the start: it waits for the pace
    int quickLosses = 0;     // in a row
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        // Read once: a loss after this read sets the wake event and is weighed in the next pass.
        const bool lost = outputLost;
        if (lost && !lossSeen) {
            lossSeen = true;
            lossPaced = now - startTick < retryMs;
            quickLosses = lossPaced ? quickLosses + 1 : 0;
            if (quickLosses >= kQuickLossesToWarn) keepsFailing = true;
        }
        ULONGLONG due = ULLONG_MAX;  // of the next restart
        if (noOutput || (lost && lossPaced))
            due = startTick + retryMs;
        else if (lost)
            due = now;  // a stream that played a while is started again at once
        if (deviceChanged.exchange(false) || due <= now) {
            startTick = now;
            RestartOutput();
            lossSeen = false;
            continue;
        }
        // A stream that lasts clears the warning; the supervisor wakes to see it last.
        if (keepsFailing && !lost && !noOutput) {
            const ULONGLONG steady = startTick + steadyMs;
            if (steady <= now) {
                keepsFailing = false;
                quickLosses = 0;
            } else {
                due = std::min(due, steady);
            }
        }
        const DWORD wait =
            due == ULLONG_MAX ? INFINITE : static_cast<DWORD>(std::min<ULONGLONG>(due - now, INFINITE - 1));
        if (WaitForMultipleObjects(2, events, FALSE, wait) == WAIT_OBJECT_0) break;
    }
    watcher.Unwatch();
    if (SUCCEEDED(com)) CoUninitialize();
}

void PlaybackEngine::RestartOutput() {
    std::lock_guard<std::mutex> lock(outputMutex);
    StopOutputs();
    outputLost = false;  // a loss noticed by the stream just stopped is answered by this restart
    started = StartOutputs();
    NoteOutcome(started);
}

void PlaybackEngine::Shutdown() {
    if (supervisor.joinable()) {
        SetEvent(quitEvent);
        supervisor.join();
    }
    std::lock_guard<std::mutex> lock(outputMutex);
    if (!started) return;
    StopOutputs();
    started = false;
}

bool PlaybackEngine::LoadAndPlay(const std::string& utf8Path) {
    if (!IsExistingFile(utf8Path)) {
        lastError =
            "File does not exist at this path (check if it was dragged directly from a ZIP archive "
            "preview in Explorer \xE2\x80\x94 if so, extract the archive to a regular folder first): " +
            utf8Path;
        return false;
    }
    // Opened outside the lock: the old track plays on while the file is parsed.
    std::unique_ptr<IDecoder> next = CreateDecoderForFile(utf8Path);
    if (!next) {
        lastError = "Failed to decode file (unsupported format or corrupted file): " + utf8Path;
        return false;
    }
    InstallDecoder(std::move(next));
    return true;
}

void PlaybackEngine::InstallDecoder(std::unique_ptr<IDecoder> next) {
    std::lock_guard<std::mutex> lock(decoderMutex);
    decoder = std::move(next);  // the previous decoder dies here, under the lock
    trackSerial = ++g_trackSerials;
    normGain = 1.0f;
    decoder->SetStereoSeparation(stereoSeparation);
    decoder->SetInterpolationFilter(interpolationFilter);
    decoder->SetSidModel(sidModel);
    RefreshTrack();
    decoderHasPatterns = decoder->SupportsPatternView();
    PublishPatternPosition();
    paused = false;
    trackLoaded = true;
    lastError.clear();
}

void PlaybackEngine::RefreshTrack() {
    cachedMeta = decoder->Metadata();
    const double seconds = cachedMeta.durationSeconds;
    hasKnownDuration = seconds > 0.0;
    endFrames = 0;
    if (hasKnownDuration && !decoder->EndsByItself()) {
        const double frames = seconds * kSampleRate;
        // At least one frame, so that a tiny length still ends; no overflow for a huge one.
        endFrames = frames < 1.0 ? 1 : (frames < 1.8e19 ? static_cast<uint64_t>(frames) : UINT64_MAX);
    }
    positionFrames = 0;
    ended = false;
    endReported = false;
}

void PlaybackEngine::SetVolume(float v) { volume = v < 0.0f ? 0.0f : (v > 1.5f ? 1.5f : v); }

void PlaybackEngine::SeekSeconds(double seconds) {
    // No caller seeks backwards past the start; treat it as the start.
    if (!(seconds > 0.0)) seconds = 0.0;
    std::lock_guard<std::mutex> lock(decoderMutex);
    if (decoder && decoder->SeekSeconds(seconds)) {
        PublishPatternPosition();
        const double frames = seconds * kSampleRate;
        // A target beyond any frame count must not overflow the conversion.
        positionFrames = frames < 1.8e19 ? static_cast<uint64_t>(frames) : UINT64_MAX;
        endReported = false;  // the track plays on from here, to an end of its own
        ++seeksTaken;
    }
}

bool PlaybackEngine::SelectSubsong(int index) {
    std::lock_guard<std::mutex> lock(decoderMutex);
    if (!decoder) return false;
    const bool ok = decoder->SelectSubsong(index);
    if (ok) {
        ++muteChanges;  // a decoder may reset its channels with the subsong
        PublishPatternPosition();
        RefreshTrack();
    }
    return ok;
}

TrackMetadata PlaybackEngine::Metadata() const {
    std::lock_guard<std::mutex> lock(decoderMutex);
    return cachedMeta;
}

void PlaybackEngine::SetStereoSeparation(int percent) {
    stereoSeparation = std::min(std::max(percent, 0), 100);
    std::lock_guard<std::mutex> lock(decoderMutex);
    if (decoder) decoder->SetStereoSeparation(stereoSeparation);
}

void PlaybackEngine::SetInterpolationFilter(int length) {
    interpolationFilter = length;
    std::lock_guard<std::mutex> lock(decoderMutex);
    if (decoder) decoder->SetInterpolationFilter(interpolationFilter);
}

void PlaybackEngine::SetSidModel(int model) {
    sidModel = model == 1 ? 1 : 0;
    std::lock_guard<std::mutex> lock(decoderMutex);
    // A decoder that starts its track again to apply the model is heard from
    // the beginning: the position, the cut at the known length and the end follow.
    if (decoder && decoder->SetSidModel(sidModel)) {
        PublishPatternPosition();
        RefreshTrack();
    }
}

void PlaybackEngine::SoloChannel(int channel, int numChannels) {
    std::lock_guard<std::mutex> lock(decoderMutex);
    if (!decoder) return;
    ++muteChanges;
    for (int i = 0; i < numChannels; ++i) decoder->SetChannelMute(i, i != channel);
}

void PlaybackEngine::ClearSolo(int numChannels) {
    std::lock_guard<std::mutex> lock(decoderMutex);
    if (!decoder) return;
    ++muteChanges;
    for (int i = 0; i < numChannels; ++i) decoder->SetChannelMute(i, false);
}

void PlaybackEngine::SetChannelMute(int channel, bool mute) {
    std::lock_guard<std::mutex> lock(decoderMutex);
    if (!decoder) return;
    ++muteChanges;
    decoder->SetChannelMute(channel, mute);
}

// Caller holds decoderMutex.
void PlaybackEngine::PublishPatternPosition() {
    const uint64_t position = decoder && decoderHasPatterns
                                  ? PackPosition(decoder->CurrentPattern(), decoder->CurrentRow())
                                  : PackPosition(-1, -1);
    patternPosition.store(position, std::memory_order_release);
}

PlaybackEngine::PatternViewState PlaybackEngine::GetPatternViewState(int muteChannels) const {
    const uint64_t position = patternPosition.load(std::memory_order_acquire);
    PatternViewState& cache = patternViewCache;
    if (cache.track != 0 && cache.track == trackSerial && patternViewCacheMutes == muteChanges &&
        patternViewCacheMuteChannels == muteChannels && (!cache.supported || cache.pattern == PatternOf(position))) {
        PatternViewState s = cache;
        if (s.supported) s.row = RowOf(position);
        return s;
    }
    PatternViewState s;
    std::lock_guard<std::mutex> lock(decoderMutex);
    s.track = trackSerial;
    if (!decoder) return s;
    s.supported = decoderHasPatterns;
    if (s.supported) {
        s.pattern = decoder->CurrentPattern();
        s.row = decoder->CurrentRow();
        s.rows = decoder->PatternNumRows(s.pattern);
        s.channels = decoder->NumPatternChannels();
        s.supportsMute = decoder->SupportsChannelMute();
    }
    if (s.supportsMute) {
        const int n = std::min({s.channels, muteChannels, 64});
        for (int c = 0; c < n; ++c)
            if (decoder->GetChannelMute(c)) s.muted |= uint64_t{1} << c;
    }
    cache = s;
    patternViewCacheMutes = muteChanges;
    patternViewCacheMuteChannels = muteChannels;
    return s;
}

#define VORNELLE_FORWARD(Ret, Name, Params, Args, Fallback, Const) \
    Ret PlaybackEngine::Name Params Const {                        \
        std::lock_guard<std::mutex> lock(decoderMutex);            \
        if (!decoder) return Fallback;                             \
        return decoder->Name Args;                                 \
    }

VORNELLE_FORWARD(bool, SupportsPatternView, (), (), false, const)
VORNELLE_FORWARD(int, CurrentPattern, (), (), -1, const)
VORNELLE_FORWARD(int, CurrentRow, (), (), -1, const)
VORNELLE_FORWARD(int, PatternNumRows, (int pattern), (pattern), 0, const)
VORNELLE_FORWARD(int, NumPatternChannels, (), (), 0, const)
VORNELLE_FORWARD(std::string, FormatPatternCell, (int pattern, int row, int channel), (pattern, row, channel),
                 std::string(), const)
VORNELLE_FORWARD(bool, SupportsChannelMute, (), (), false, const)
VORNELLE_FORWARD(bool, GetChannelMute, (int channel), (channel), false, const)
VORNELLE_FORWARD(bool, SupportsInstrumentList, (), (), false, const)
VORNELLE_FORWARD(std::vector<std::string>, InstrumentNames, (), (), {}, const)
VORNELLE_FORWARD(std::vector<std::string>, SampleNames, (), (), {}, const)
VORNELLE_FORWARD(bool, SupportsStereoSeparation, (), (), false, const)
VORNELLE_FORWARD(bool, SupportsInterpolationFilter, (), (), false, const)
VORNELLE_FORWARD(bool, SupportsSidModel, (), (), false, const)

#undef VORNELLE_FORWARD

size_t PlaybackEngine::RenderCallback(float* out, size_t frames) {
    std::unique_lock<std::mutex> lock(decoderMutex, std::try_to_lock);
    if (!lock.owns_lock() || !decoder || paused) {
        // A busy lock or pause: silence, and the position stands still.
        std::fill(out, out + 2 * frames, 0.0f);
        return frames;
    }
    const uint64_t position = positionFrames;
    // A track cut at its known length asks the decoder for nothing beyond it.
    size_t want = frames;
    if (endFrames != 0)
        want = static_cast<size_t>(std::min<uint64_t>(frames, endFrames - std::min(endFrames, position)));
    const size_t n = want == 0 ? 0 : std::min(decoder->Render(out, want), want);
    if (decoderHasPatterns) PublishPatternPosition();
    render_chain::BlockState state;
    state.volume = volume;
    state.normGain = normGain;
    state.hasKnownDuration = hasKnownDuration;
    state.maxLoopSec = maxLoopSec;
    state.positionFrames = position;
    state.endFrames = endFrames;
    const bool endedNow = render_chain::ShapeBlock(out, n, equalizer, state);
    render_chain::RecordScope(scopeMutex, scopeLeft, scopeRight, scopeWritePos, out, n);
    std::fill(out + 2 * n, out + 2 * frames, 0.0f);
    positionFrames += n;
    if (endedNow && !endReported) {
        endReported = true;
        ended = true;
    }
    return frames;
}

size_t PlaybackEngine::GetRecentSamplesStereo(float* left, float* right, size_t count) const {
    return render_chain::ReadScope(scopeMutex, scopeLeft, scopeRight, scopeWritePos, left, right, count);
}
