// YM2149 sound chip with the timer-driven effects of Atari ST music drivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ymplay {

// Amplitude (0..1) of the chip's 5-bit logarithmic DAC level, 1.5 dB a step.
double YmLevel(int index);

enum class VoiceEffect { None, Sid, SinusSid, SyncBuzzer };

class Ym2149 {
public:
    // Largest value one voice contributes to a computed sample.
    static constexpr int32_t kVoiceMax = 8192;
    // Timer effects count in clocks of the ST's 68901 MFP.
    static constexpr uint32_t kMfpClock = 2457600;

    struct Tables;  // shared level and envelope tables

    Ym2149(uint32_t clockHz, uint32_t sampleRate);

    void Reset();
    // Only the bits the chip has are kept; writing r13 restarts the envelope.
    void WriteRegister(int reg, uint8_t value);

    // A fixed volume v (0..15) sits on the 32-step envelope scale at 2v+1.
    static int FixedLevelIndex(int volume) { return volume ? volume * 2 + 1 : 0; }

    // Timer effects on one voice (0..2); `mfpPeriod` is prescaler * count.
    void SetEffect(int voice, VoiceEffect effect, uint32_t mfpPeriod);
    void StopEffect(int voice) { SetEffect(voice, VoiceEffect::None, 0); }
    // Plays unsigned 8-bit samples on a voice, one per timer period, in
    // place of its tone; the sample must outlive the playback.
    void StartDrum(int voice, const std::vector<uint8_t>* sample, uint32_t mfpPeriod);
    void StopDrums();

    // Sums the three voices into `count` samples of 0..3*kVoiceMax, each the
    // mean of the chip ticks (master clock / 8) it covers.
    void Compute(int32_t* out, size_t count);

private:
    struct Voice {
        uint32_t toneCount = 0;
        uint32_t tonePeriod = 1;
        uint32_t toneBit = 0;
        VoiceEffect effect = VoiceEffect::None;
        uint64_t effectAcc = 0;
        uint64_t effectPeriod = 0;   // in units of MFP clocks * master clock
        uint32_t effectPhase = 0;
        const std::vector<uint8_t>* drum = nullptr;
        size_t drumPos = 0;
        uint64_t drumAcc = 0;
        uint64_t drumPeriod = 0;
    };

    void Advance(uint32_t ticks);
    uint32_t TicksToNextChange(uint32_t limit) const;
    uint32_t TimerTicksLeft(uint64_t acc, uint64_t period) const;
    void RunTimers(uint32_t ticks);
    void UpdateTimerFlag();
    void FireEffect(int v);
    int32_t Output() const;
    void RestartEnvelope(int shape);

    const Tables* tables_;
    uint32_t clock_;
    uint64_t tickStep_;   // chip ticks per output sample, 32.32 fixed point
    uint64_t tickAcc_ = 0;
    uint64_t mfpPerTick_; // MFP clocks per chip tick, times master clock
    uint8_t regs_[16] = {};
    Voice voices_[3];
    uint32_t noiseCount_ = 0;
    uint32_t noisePeriod_ = 2;
    uint32_t lfsr_ = 1;
    uint32_t envCount_ = 0;
    uint32_t envPeriod_ = 1;
    uint32_t envPos_ = 0;
    int envShape_ = 0;
    bool anyTimer_ = false;
    int32_t last_ = 0;
};

}  // namespace ymplay
