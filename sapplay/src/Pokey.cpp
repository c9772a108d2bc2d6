/*
 * Emulates one POKEY sound generator by stepping from one event to the next. Recompute turns AUDF
 * and AUDCTL into each channel's divider period and decides which channels need stepping at all.
 * Advance moves time to the earliest underflow of any active channel, integrating the held output
 * level into samples on the way; Tick then updates that channel's flip-flop from the polynomial
 * tables, and Level remixes the four volumes. Write changes registers at the current time, so
 * callers must Advance to the write's cycle first.
 */
#include "Pokey.h"

namespace sapplay {

namespace {

constexpr uint32_t kPoly4Len = 15;
constexpr uint32_t kPoly5Len = 31;
constexpr uint32_t kPoly9Len = 511;
constexpr uint32_t kPoly17Len = 131071;

// Output bits of an n-bit maximal-length shift register, one per CPU cycle.
// feedback = bit0 ^ bit(tap) gives the polynomial x^n + x^(n-tap) + 1.
std::vector<uint8_t> MakePoly(int bits, int tap) {
    // For 4 bits this gives 15 entries; each table's size must match the kPoly*Len constant that
    // PolyIndex reduces by.
    const uint32_t length = (1u << bits) - 1;
    std::vector<uint8_t> table(length);
    // The all-ones seed keeps the register out of the all-zero state, which would stay zero
    // forever.
    uint32_t reg = length;  // any non-zero seed
    for (uint32_t i = 0; i < length; ++i) {
        table[i] = reg & 1;
        const uint32_t feedback = (reg ^ (reg >> tap)) & 1;
        reg = (reg >> 1) | (feedback << (bits - 1));
    }
    return table;
}

struct PolyTables {
    std::vector<uint8_t> p4 = MakePoly(4, 1);
    std::vector<uint8_t> p5 = MakePoly(5, 2);
    std::vector<uint8_t> p9 = MakePoly(9, 4);
    std::vector<uint8_t> p17 = MakePoly(17, 3);
};

// Built once on first use and shared by every Pokey instance.
const PolyTables& Polys() {
    static const PolyTables tables;
    return tables;
}

}  // namespace

void Pokey::Reset(int cpuClock, int sampleRate) {
    // Builds the tables here, so the first Advance after a reset does not pay for them.
    Polys();
    *this = Pokey();
    // One cycle is sampleRate units and one sample is cpuClock units, so a sample spans cpuClock /
    // sampleRate cycles (1773447 / 44100 ≈ 40.2).
    cycleUnits_ = sampleRate;
    sampleUnits_ = cpuClock;
    unitsLeft_ = cpuClock;
    Recompute();
}

// While SKCTL bits 0 and 1 are clear the counters are frozen at index 0; otherwise the position
// counts cycles since the release recorded in polyBase_.
uint32_t Pokey::PolyIndex(int64_t cycle, uint32_t length) const {
    if ((skctl_ & 3) == 0) return 0;  // held in reset
    return static_cast<uint32_t>((cycle - polyBase_) % length);
}

void Pokey::Recompute() {
    // 114 cycles per step with AUDCTL bit 0 set, else 28; for example AUDF 99 at base 28 gives a
    // period of 2800 cycles.
    const int64_t base = (audctl_ & 0x01) ? 114 : 28;
    const bool fast1 = audctl_ & 0x40;
    const bool fast3 = audctl_ & 0x20;
    const bool join12 = audctl_ & 0x10;
    const bool join34 = audctl_ & 0x08;

    int64_t period[4];
    period[0] = fast1 ? ch_[0].audf + 4 : base * (ch_[0].audf + 1);
    period[2] = fast3 ? ch_[2].audf + 4 : base * (ch_[2].audf + 1);
    if (join12) {
        // The pair forms a 16-bit divider; AUDF 0x34 and 0x12 give 0x1234 = 4660, and 4667 cycles
        // when clocked fast.
        const int64_t v = ch_[0].audf + 256 * ch_[1].audf;
        period[1] = fast1 ? v + 7 : base * (v + 1);
    } else {
        period[1] = base * (ch_[1].audf + 1);
    }
    if (join34) {
        const int64_t v = ch_[2].audf + 256 * ch_[3].audf;
        period[3] = fast3 ? v + 7 : base * (v + 1);
    } else {
        period[3] = base * (ch_[3].audf + 1);
    }

    for (int i = 0; i < 4; ++i) {
        Channel& c = ch_[i];
        c.period = period[i];
        // A channel only needs its divider stepped when its flip-flop can be
        // heard or clocks a high-pass filter; the low half of a joined pair
        // never underflows on its own.
        bool active = (c.audc & 0x0F) != 0 && (c.audc & 0x10) == 0;
        if (i == 2 && (audctl_ & 0x04)) active = true;
        if (i == 3 && (audctl_ & 0x02)) active = true;
        if ((i == 0 && join12) || (i == 2 && join34)) active = false;
        // A channel that just became active gets its first underflow one period from now; one
        // already active keeps its scheduled underflow, so a new period only applies after it.
        if (active && !c.active) c.next = now_ + c.period;
        c.active = active;
    }
}

void Pokey::Tick(int i) {
    Channel& c = ch_[i];
    // Channel 3 (or 4) underflowing samples channel 1's (or 2's) output; Level XORs the two,
    // giving the high-pass effect.
    if (i == 2 && (audctl_ & 0x04)) ch_[0].hpLatch = ch_[0].out;
    if (i == 3 && (audctl_ & 0x02)) ch_[1].hpLatch = ch_[1].out;
    const PolyTables& p = Polys();
    const uint8_t audc = c.audc;
    // Without bit 7 the pulse only passes when the 5-bit polynomial is high.
    if ((audc & 0x80) || p.p5[PolyIndex(now_, kPoly5Len)]) {
        // AUDC bit 5 gives a plain square wave; bit 6 picks the 4-bit polynomial; otherwise AUDCTL
        // bit 7 picks the 9- or 17-bit one.
        if (audc & 0x20) {
            c.out ^= 1;
        } else if (audc & 0x40) {
            c.out = p.p4[PolyIndex(now_, kPoly4Len)];
        } else if (audctl_ & 0x80) {
            c.out = p.p9[PolyIndex(now_, kPoly9Len)];
        } else {
            c.out = p.p17[PolyIndex(now_, kPoly17Len)];
        }
    }
    // Adding to the scheduled time rather than to now_ keeps the schedule from drifting.
    c.next += c.period;
}

// Volume-only channels add their volume regardless of the flip-flop; four channels at 15 give at
// most 60, returned as 60 << 8 = 15360.
int Pokey::Level() const {
    int level = 0;
    for (int i = 0; i < 4; ++i) {
        const Channel& c = ch_[i];
        const int volume = c.audc & 0x0F;
        if (c.audc & 0x10) {
            level += volume;
            continue;
        }
        uint8_t bit = c.out;
        if (i == 0 && (audctl_ & 0x04)) bit ^= c.hpLatch;
        if (i == 1 && (audctl_ & 0x02)) bit ^= c.hpLatch;
        if (bit) level += volume;
    }
    return level << kLevelShift;
}

void Pokey::Advance(int64_t cycle, std::vector<int32_t>* out) {
    while (now_ < cycle) {
        int64_t stop = cycle;
        for (const Channel& c : ch_) {
            if (c.active && c.next < stop) stop = c.next;
        }
        // The level is constant between underflows, so each whole span is integrated in one step;
        // every time a sample's units fill up, the mean level is emitted. With `out` null the
        // samples are dropped but the sample phase still advances.
        int64_t units = (stop - now_) * cycleUnits_;
        while (units >= unitsLeft_) {
            accum_ += static_cast<int64_t>(level_) * unitsLeft_;
            units -= unitsLeft_;
            if (out) out->push_back(static_cast<int32_t>(accum_ / sampleUnits_));
            accum_ = 0;
            unitsLeft_ = sampleUnits_;
        }
        accum_ += static_cast<int64_t>(level_) * units;
        unitsLeft_ -= units;
        now_ = stop;

        bool ticked = false;
        // All channels due at this cycle tick before the level is recomputed once.
        for (int i = 0; i < 4; ++i) {
            if (ch_[i].active && ch_[i].next == now_) {
                Tick(i);
                ticked = true;
            }
        }
        if (ticked) level_ = Level();
    }
}

void Pokey::Write(int reg, uint8_t value) {
    switch (reg) {
    case 0: case 2: case 4: case 6:
        ch_[reg >> 1].audf = value;
        break;
    case 1: case 3: case 5: case 7:
        ch_[reg >> 1].audc = value;
        break;
    case 8:
        audctl_ = value;
        break;
    case 9:  // STIMER: restart every divider in phase
        for (Channel& c : ch_) {
            c.next = now_ + c.period;
            c.out = 0;
        }
        break;
    case 0x0F:
        // Releasing the counters from reset restarts them at index 0 from this cycle.
        if ((skctl_ & 3) == 0 && (value & 3) != 0) polyBase_ = now_;
        skctl_ = value;
        break;
    default:
        // Unhandled registers change nothing, so recomputation is skipped.
        return;
    }
    // The new periods and level take effect from now_ onward.
    Recompute();
    level_ = Level();
}

uint8_t Pokey::Read(int reg, int64_t cycle) const {
    if (reg == 0x0A) {
        const PolyTables& p = Polys();
        const bool nine = audctl_ & 0x80;
        const uint32_t length = nine ? kPoly9Len : kPoly17Len;
        const std::vector<uint8_t>& bits = nine ? p.p9 : p.p17;
        // RANDOM is eight successive polynomial bits starting at `cycle`, the first in the top
        // bit, wrapping at the table's end.
        uint32_t index = PolyIndex(cycle, length);
        uint8_t value = 0;
        for (int b = 0; b < 8; ++b) {
            value = static_cast<uint8_t>((value << 1) | bits[index]);
            if (++index == length) index = 0;
        }
        return (skctl_ & 3) == 0 ? 0xFF : value;
    }
    return 0xFF;
}

}  // namespace sapplay
