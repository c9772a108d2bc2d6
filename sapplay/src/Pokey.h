// One POKEY sound generator: four channels with their frequency dividers,
// the 4/5/9/17-bit polynomial counters, the AUDCTL clock, join and high-pass
// modes and volume-only output.
//
// Time is counted in CPU cycles (1.77 MHz PAL, 1.79 MHz NTSC). Register
// writes are applied at the cycle they happen; between writes the chip is
// stepped from one divider underflow to the next, and its output level is
// integrated over each output sample (a box filter), which keeps the
// aliasing of high notes low at the cost of a gentle treble roll-off.
#pragma once

#include <cstdint>
#include <vector>

namespace sapplay {

class Pokey {
public:
    // cpuClock and sampleRate fix the integrator: one cycle is sampleRate
    // units, one output sample is cpuClock units.
    void Reset(int cpuClock, int sampleRate);

    // Runs the chip up to the absolute cycle `cycle`. When `out` is not null,
    // each completed output sample (the mean level, 0..60) is appended.
    void Advance(int64_t cycle, std::vector<int32_t>* out);

    // Register write at the current time (call Advance first).
    void Write(int reg, uint8_t value);
    // Register read at `cycle`: only RANDOM and the status registers mean
    // anything; the rest read as $FF.
    uint8_t Read(int reg, int64_t cycle) const;

    // Levels are scaled by 2^kLevelShift before averaging, for precision.
    static constexpr int kLevelShift = 8;

private:
    struct Channel {
        uint8_t audf = 0;
        uint8_t audc = 0;
        int64_t period = 28;    // cycles between underflows
        int64_t next = 0;       // cycle of the next underflow
        bool active = false;    // counted (audible or a filter clock)
        uint8_t out = 0;        // divider output flip-flop
        uint8_t hpLatch = 0;    // high-pass flip-flop (channels 1 and 2)
    };

    void Recompute();
    void Tick(int ch);
    int Level() const;
    uint32_t PolyIndex(int64_t cycle, uint32_t length) const;

    Channel ch_[4];
    uint8_t audctl_ = 0;
    uint8_t skctl_ = 3;
    int64_t now_ = 0;
    int64_t polyBase_ = 0;      // cycle at which the polynomials were released

    int64_t cycleUnits_ = 48000;     // units per cycle (= sample rate)
    int64_t sampleUnits_ = 1773447;  // units per output sample (= clock)
    int64_t unitsLeft_ = 1773447;    // units left in the current sample
    int64_t accum_ = 0;
    int level_ = 0;
};

}  // namespace sapplay
