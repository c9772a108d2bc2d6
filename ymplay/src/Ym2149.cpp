// YM2149 emulation, stepped at the chip's internal rate (master clock / 8):
// three square-wave tone generators (period = 16 * TP master clocks), a
// 17-bit LFSR noise generator (one step per 16 * NP master clocks), and the
// 32-step envelope (one step per 8 * EP master clocks) whose 16 shapes come
// from the CONTINUE, ATTACK, ALTERNATE and HOLD bits of r13. Each voice
// gates tone and noise by the mixer (r7; a set bit turns that source off,
// leaving it high) and plays at a fixed volume or the envelope's level.
// Output samples are the mean of the ticks they cover, which keeps the
// square waves from aliasing badly.
#include "Ym2149.h"

#include <algorithm>
#include <cmath>

namespace ymplay {
namespace {

constexpr uint8_t kRegisterMask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                       0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

// One shape: the first 32 steps, then 64 steps that repeat forever.
constexpr int kEnvSteps = 96;
constexpr int kEnvLoop = 32;

}  // namespace

struct Ym2149::Tables {
    uint8_t envelope[16][kEnvSteps];
    int32_t level[32];
    Tables() {
        for (int i = 0; i < 32; ++i)
            level[i] = int32_t(std::lround(YmLevel(i) * Ym2149::kVoiceMax));
        for (int shape = 0; shape < 16; ++shape) {
            const bool cont = shape & 8, attack = shape & 4, alt = shape & 2, hold = shape & 1;
            bool up = attack;
            bool holding = false;
            int held = 0;
            for (int step = 0; step < kEnvSteps; ++step) {
                const int inCycle = step % 32;
                if (step > 0 && inCycle == 0 && !holding) {
                    // End of a ramp: stop at zero, hold, or start the next ramp.
                    const int last = up ? 31 : 0;
                    if (!cont) {
                        holding = true;
                        held = 0;
                    } else if (hold) {
                        holding = true;
                        held = alt ? 31 - last : last;
                    } else if (alt) {
                        up = !up;
                    }
                }
                envelope[shape][step] = uint8_t(holding ? held : (up ? inCycle : 31 - inCycle));
            }
        }
    }
};

namespace {

const Ym2149::Tables& GetTables() {
    static const Ym2149::Tables tables;
    return tables;
}

// Volume of a "sinus SID" voice over its eight timer steps, in 1/15ths.
constexpr int kSinus[8] = {8, 13, 15, 13, 8, 3, 1, 3};

}  // namespace

double YmLevel(int index) {
    if (index <= 0) return 0.0;
    if (index > 31) index = 31;
    return std::pow(2.0, -(31 - index) / 4.0);
}

Ym2149::Ym2149(uint32_t clockHz, uint32_t sampleRate) : clock_(clockHz) {
    tickStep_ = (uint64_t(clockHz / 8) << 32) / (sampleRate ? sampleRate : 1);
    mfpPerTick_ = uint64_t(kMfpClock) * 8;
    tables_ = &GetTables();
    Reset();
}

void Ym2149::Reset() {
    for (auto& r : regs_) r = 0;
    regs_[7] = 0xFF;
    for (auto& v : voices_) v = Voice();
    noiseCount_ = 0;
    noisePeriod_ = 2;
    lfsr_ = 1;
    envCount_ = 0;
    envPeriod_ = 1;
    envPos_ = 0;
    envShape_ = 0;
    anyTimer_ = false;
    tickAcc_ = 0;
    last_ = 0;
}

void Ym2149::WriteRegister(int reg, uint8_t value) {
    if (reg < 0 || reg > 15) return;
    value &= kRegisterMask[reg];
    regs_[reg] = value;
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
        const int v = reg / 2;
        const uint32_t period = regs_[v * 2] | (uint32_t(regs_[v * 2 + 1]) << 8);
        voices_[v].tonePeriod = period ? period : 1;
        break;
    }
    case 6:
        // The LFSR steps every second tick of the tone rate.
        noisePeriod_ = 2 * (value ? value : 1);
        break;
    case 11: case 12: {
        const uint32_t period = regs_[11] | (uint32_t(regs_[12]) << 8);
        envPeriod_ = period ? period : 1;
        break;
    }
    case 13:
        RestartEnvelope(value);
        break;
    default:
        break;
    }
}

void Ym2149::RestartEnvelope(int shape) {
    envShape_ = shape & 15;
    envPos_ = 0;
    envCount_ = 0;
}

void Ym2149::SetEffect(int voice, VoiceEffect effect, uint32_t mfpPeriod) {
    if (voice < 0 || voice > 2) return;
    Voice& v = voices_[voice];
    const uint64_t period = uint64_t(mfpPeriod) * clock_;
    if (effect == VoiceEffect::None || period == 0) {
        v.effect = VoiceEffect::None;
        v.effectPeriod = 0;
    } else if (v.effect != effect || v.effectPeriod != period) {
        // A running effect keeps its phase while a frame repeats it.
        v.effect = effect;
        v.effectPeriod = period;
        v.effectAcc = 0;
        v.effectPhase = 0;
        if (effect == VoiceEffect::SyncBuzzer) RestartEnvelope(regs_[8 + voice] & 15);
    }
    UpdateTimerFlag();
}

void Ym2149::UpdateTimerFlag() {
    anyTimer_ = false;
    for (const Voice& x : voices_) anyTimer_ |= x.effect != VoiceEffect::None || x.drum;
}

void Ym2149::StartDrum(int voice, const std::vector<uint8_t>* sample, uint32_t mfpPeriod) {
    if (voice < 0 || voice > 2) return;
    Voice& v = voices_[voice];
    const uint64_t period = uint64_t(mfpPeriod) * clock_;
    if (!sample || sample->empty() || period == 0) return;
    v.drum = sample;
    v.drumPos = 0;
    v.drumAcc = 0;
    v.drumPeriod = period;
    anyTimer_ = true;
}

void Ym2149::StopDrums() {
    for (Voice& v : voices_) v.drum = nullptr;
    UpdateTimerFlag();
}

void Ym2149::FireEffect(int index) {
    Voice& v = voices_[index];
    ++v.effectPhase;
    if (v.effect == VoiceEffect::SyncBuzzer) RestartEnvelope(regs_[8 + index] & 15);
}

namespace {

// Moves a counter `ticks` chip ticks on and returns how often it expired
// (a counter expires on the tick that brings it to its period).
inline uint32_t Step(uint32_t& count, uint32_t period, uint32_t ticks) {
    uint32_t fires = 0;
    if (count >= period) {
        // The period was just lowered below the count: expires at once.
        count = 0;
        fires = 1;
        --ticks;
    }
    count += ticks;
    if (count >= period) {
        fires += count / period;
        count %= period;
    }
    return fires;
}

}  // namespace

inline void Ym2149::Advance(uint32_t ticks) {
    for (Voice& v : voices_) v.toneBit ^= Step(v.toneCount, v.tonePeriod, ticks) & 1;
    for (uint32_t n = Step(noiseCount_, noisePeriod_, ticks); n > 0; --n) {
        const uint32_t bit = (lfsr_ ^ (lfsr_ >> 3)) & 1;
        lfsr_ = (lfsr_ >> 1) | (bit << 16);
    }
    const uint32_t steps = Step(envCount_, envPeriod_, ticks);
    if (steps) {
        envPos_ += steps;
        if (envPos_ >= kEnvSteps) envPos_ = kEnvLoop + (envPos_ - kEnvLoop) % (kEnvSteps - kEnvLoop);
    }
}

inline uint32_t Ym2149::TicksToNextChange(uint32_t limit) const {
    // Only counters that can change the output end a run; the others are
    // moved on in bulk.
    auto until = [](uint32_t count, uint32_t period) {
        return count < period ? period - count : 1u;
    };
    const uint32_t mixer = regs_[7];
    uint32_t run = limit;
    for (int i = 0; i < 3; ++i)
        if (!(mixer & (1u << i))) run = std::min(run, until(voices_[i].toneCount, voices_[i].tonePeriod));
    if ((mixer & 0x38) != 0x38) run = std::min(run, until(noiseCount_, noisePeriod_));
    const bool envelopeHeard = ((regs_[8] | regs_[9] | regs_[10]) & 0x10) != 0 ||
                               voices_[0].effect == VoiceEffect::SyncBuzzer ||
                               voices_[1].effect == VoiceEffect::SyncBuzzer ||
                               voices_[2].effect == VoiceEffect::SyncBuzzer;
    if (envelopeHeard) run = std::min(run, until(envCount_, envPeriod_));
    if (anyTimer_) {
        for (const Voice& v : voices_) {
            if (v.effect != VoiceEffect::None) run = std::min(run, TimerTicksLeft(v.effectAcc, v.effectPeriod));
            if (v.drum) run = std::min(run, TimerTicksLeft(v.drumAcc, v.drumPeriod));
        }
    }
    return run;
}

inline uint32_t Ym2149::TimerTicksLeft(uint64_t acc, uint64_t period) const {
    return acc >= period ? 1u : uint32_t((period - acc + mfpPerTick_ - 1) / mfpPerTick_);
}

inline void Ym2149::RunTimers(uint32_t ticks) {
    const uint64_t elapsed = mfpPerTick_ * ticks;
    for (int i = 0; i < 3; ++i) {
        Voice& v = voices_[i];
        if (v.effect != VoiceEffect::None) {
            v.effectAcc += elapsed;
            while (v.effectAcc >= v.effectPeriod) {
                v.effectAcc -= v.effectPeriod;
                FireEffect(i);
            }
        }
        if (v.drum) {
            v.drumAcc += elapsed;
            while (v.drumAcc >= v.drumPeriod) {
                v.drumAcc -= v.drumPeriod;
                if (++v.drumPos >= v.drum->size()) {
                    v.drum = nullptr;
                    UpdateTimerFlag();
                    break;
                }
            }
        }
    }
}

inline int32_t Ym2149::Output() const {
    const Tables& t = *tables_;
    const uint32_t mixer = regs_[7];
    const uint32_t noise = lfsr_ & 1;
    const int envLevel = t.envelope[envShape_][envPos_];
    int32_t sum = 0;
    for (int i = 0; i < 3; ++i) {
        const Voice& v = voices_[i];
        if (v.drum) {
            sum += int32_t((*v.drum)[v.drumPos]) * t.level[31] / 255;
            continue;
        }
        const uint32_t on = (v.toneBit | (mixer >> i)) & (noise | (mixer >> (i + 3))) & 1;
        if (!on) continue;
        const int vol = regs_[8 + i];
        int level;
        switch (v.effect) {
        case VoiceEffect::Sid:
            level = (v.effectPhase & 1) ? 0 : FixedLevelIndex(vol & 15);
            break;
        case VoiceEffect::SinusSid:
            level = FixedLevelIndex((vol & 15) * kSinus[v.effectPhase & 7] / 15);
            break;
        case VoiceEffect::SyncBuzzer:
            level = envLevel;
            break;
        default:
            level = (vol & 16) ? envLevel : FixedLevelIndex(vol & 15);
            break;
        }
        sum += t.level[level];
    }
    return sum;
}

void Ym2149::Compute(int32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        tickAcc_ += tickStep_;
        const uint32_t n = uint32_t(tickAcc_ >> 32);
        tickAcc_ &= 0xFFFFFFFFu;
        if (n) {
            int64_t sum = 0;
            for (uint32_t left = n; left > 0;) {
                // Nothing changes between counter and timer expiries, so the
                // output is summed once per run of ticks.
                const uint32_t run = TicksToNextChange(left);
                sum += int64_t(Output()) * run;
                Advance(run);
                if (anyTimer_) RunTimers(run);
                left -= run;
            }
            last_ = int32_t(sum / n);
        }
        out[i] = last_;
    }
}

}  // namespace ymplay
