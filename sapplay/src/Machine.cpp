/*
 * Emulates an NMOS 6502 over 64 KB of RAM, with the $D000-$D7FF area routed to a few GTIA and
 * ANTIC registers and to one or two POKEY chips. The host calls Reset, loads the tune into ram,
 * then uses Call to enter a routine and Run to execute it up to a cycle count. Step executes one
 * instruction and adds its cycles to cycle_, which is the clock that VCOUNT, WSYNC and the POKEYs
 * share. Each POKEY write first advances that chip to the current cycle, so sound changes land at
 * the right time; FlushSound then advances the chips to a target cycle and collects samples into
 * out when asked.
 */
#include "Machine.h"

#include <cstring>

namespace sapplay {

namespace {

// Return addresses pushed for routines the host calls. Code never lives in
// the POKEY area, so reaching one of these means "the routine returned".
constexpr uint16_t kTrapReturn = 0xD2D2;
// Return address for a routine entered as an interrupt on top of running code. Call pushes it
// minus one because RTS adds one when it pulls, so the routine's final RTS lands exactly on the
// trap.
constexpr uint16_t kTrapInterrupt = 0xD2D4;

// CPU clocks in Hz; Reset passes the chosen one, with the sample rate, to both POKEYs.
constexpr int kPalCpuClock = 1773447;
constexpr int kNtscCpuClock = 1789772;
// Scan lines per frame, used only to derive VCOUNT.
constexpr int kPalLines = 312;
constexpr int kNtscLines = 262;

// Base cycles of every opcode (NMOS 6502, undocumented ones included).
// Page crossings and taken branches add to these in Step().
constexpr uint8_t kCycles[256] = {
    7, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    6, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
    2, 6, 2, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
    2, 5, 2, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
};

}  // namespace

// Clears all of RAM, so the tune must be loaded after this call. Both chips are reset even for
// mono, and the state is Idle, so Run only moves the clock until the first Call.
void Machine::Reset(bool stereo, bool ntsc, int sampleRate) {
    std::memset(ram, 0, sizeof ram);
    stereo_ = stereo;
    ntsc_ = ntsc;
    const int clock = ntsc ? kNtscCpuClock : kPalCpuClock;
    pokey_[0].Reset(clock, sampleRate);
    pokey_[1].Reset(clock, sampleRate);
    out[0].clear();
    out[1].clear();
    cycle_ = 0;
    state_ = State::Idle;
    interruptDepth_ = 0;
    pc_ = 0;
    a_ = x_ = y_ = 0;
    s_ = 0xFF;
    n_ = v_ = d_ = z_ = c_ = false;
    i_ = true;
}

// A jammed CPU ignores every call until the next Reset. An interrupt call that arrives while
// nothing is running takes the plain path below.
void Machine::Call(uint16_t address, uint8_t a, uint8_t x, uint8_t y, bool interrupt) {
    if (state_ == State::Jammed) return;
    if (interrupt && state_ == State::Running) {
        // Pushes high pc, low pc and then the flags (break bit clear), the order a hardware
        // interrupt uses. Run's interrupt trap pulls them back in reverse.
        Push(static_cast<uint8_t>(pc_ >> 8));
        Push(static_cast<uint8_t>(pc_));
        Push(PackFlags(false));
        ++interruptDepth_;
        Push(static_cast<uint8_t>((kTrapInterrupt - 1) >> 8));
        Push(static_cast<uint8_t>(kTrapInterrupt - 1));
    } else {
        // A plain call resets the stack and the nesting depth, discarding any unfinished routine.
        // For example, kTrapReturn 0xD2D2 is pushed as $D2D1, and the final RTS computes $D2D1 + 1
        // = $D2D2.
        s_ = 0xFF;
        interruptDepth_ = 0;
        Push(static_cast<uint8_t>((kTrapReturn - 1) >> 8));
        Push(static_cast<uint8_t>(kTrapReturn - 1));
    }
    a_ = a;
    x_ = x;
    y_ = y;
    // Every entry starts with interrupts masked and in binary mode, whatever flags the previous
    // routine left.
    i_ = true;
    d_ = false;
    pc_ = address;
    state_ = State::Running;
}

// The limit is checked only before each instruction, so the last instruction can overshoot `until`
// by a few cycles. The overshoot stays in cycle_ and shortens the next Run. An idle or jammed CPU
// jumps straight to `until` so time keeps moving.
void Machine::Run(int64_t until) {
    while (cycle_ < until) {
        if (state_ != State::Running) {
            cycle_ = until;
            break;
        }
        // This test must come before the next one: with an interrupt pending, reaching
        // kTrapInterrupt resumes the interrupted routine and costs no cycles.
        if (pc_ == kTrapInterrupt && interruptDepth_ > 0) {
            UnpackFlags(Pull());
            pc_ = Pull();
            pc_ |= static_cast<uint16_t>(Pull() << 8);
            --interruptDepth_;
            continue;
        }
        // Either trap reached with no interrupt pending means the outermost routine returned. The
        // next pass of the loop then sets cycle_ to `until`.
        if (pc_ == kTrapReturn || pc_ == kTrapInterrupt) {
            state_ = State::Idle;
            continue;
        }
        Step();
    }
}

void Machine::FlushSound(int64_t until, bool keepSamples) {
    // The choice is stored so that POKEY writes during later Runs keep or drop samples the same
    // way.
    keepSamples_ = keepSamples;
    pokey_[0].Advance(until, keepSamples ? &out[0] : nullptr);
    if (stereo_) pokey_[1].Advance(until, keepSamples ? &out[1] : nullptr);
}

uint8_t Machine::Read(uint16_t addr) {
    // The mask keeps only $D000-$D7FF as I/O. For example, $D20A goes to IoRead, while $D800 and
    // everything above it is plain RAM.
    if ((addr & 0xF800) == 0xD000) return IoRead(addr);
    return ram[addr];
}

void Machine::Write(uint16_t addr, uint8_t value) {
    if ((addr & 0xF800) == 0xD000) {
        IoWrite(addr, value);
    } else {
        ram[addr] = value;
    }
}

uint8_t Machine::IoRead(uint16_t addr) {
    // Only pages $D0, $D2 and $D4 are decoded; the rest of the I/O area reads $FF.
    switch (addr & 0xFF00) {
    case 0xD000:
        // Only offset $14 of each 32-byte mirror answers.
        if ((addr & 0x1F) == 0x14) return ntsc_ ? 0x0F : 0x01;  // GTIA PAL flag
        return 0xFF;
    case 0xD200: {
        // In stereo, bit 4 selects the second chip ($D210-$D21F); in mono both halves mirror the
        // first chip. The low four bits select the register.
        const int chip = (stereo_ && (addr & 0x10)) ? 1 : 0;
        return pokey_[chip].Read(addr & 0x0F, cycle_);
    }
    case 0xD400:
        if ((addr & 0x0F) == 0x0B) {  // VCOUNT: the TV line, halved
            const int lines = ntsc_ ? kNtscLines : kPalLines;
            return static_cast<uint8_t>((cycle_ / kCyclesPerLine % lines) >> 1);
        }
        return 0xFF;
    default:
        return 0xFF;
    }
}

void Machine::IoWrite(uint16_t addr, uint8_t value) {
    switch (addr & 0xFF00) {
    case 0xD200: {
        const int chip = (stereo_ && (addr & 0x10)) ? 1 : 0;
        // Advancing before the write means every sample up to this cycle uses the old register
        // values. Swapping these two lines would apply the change early.
        pokey_[chip].Advance(cycle_, keepSamples_ ? &out[chip] : nullptr);
        pokey_[chip].Write(addr & 0x0F, value);
        break;
    }
    case 0xD400:
        if ((addr & 0x0F) == 0x0A) {  // WSYNC: wait for the end of the line
            // Rounds up to the next line boundary. When cycle_ is already exactly at a boundary, a
            // full line is added: 3 lines' worth of cycles becomes 4.
            cycle_ = (cycle_ / kCyclesPerLine + 1) * kCyclesPerLine;
        }
        break;
    default:
        break;
    }
}

uint8_t Machine::PackFlags(bool brk) const {
    // Bit 5 always reads as set. The break bit is set for PHP and BRK but not for Call's interrupt
    // push; UnpackFlags ignores bits 4 and 5.
    return static_cast<uint8_t>((n_ ? 0x80 : 0) | (v_ ? 0x40 : 0) | 0x20 | (brk ? 0x10 : 0) |
                                (d_ ? 0x08 : 0) | (i_ ? 0x04 : 0) | (z_ ? 0x02 : 0) |
                                (c_ ? 0x01 : 0));
}

void Machine::UnpackFlags(uint8_t p) {
    n_ = p & 0x80;
    v_ = p & 0x40;
    d_ = p & 0x08;
    i_ = p & 0x04;
    z_ = p & 0x02;
    c_ = p & 0x01;
}

void Machine::Step() {
    // Opcode and operand bytes come from ram directly, bypassing I/O decoding. The cycle count
    // starts at the table value and the lambdas below add penalties to it.
    const uint8_t op = ram[pc_];
    pc_ = static_cast<uint16_t>(pc_ + 1);
    int cycles = kCycles[op];

    auto fetch = [&]() -> uint8_t {
        const uint8_t v = ram[pc_];
        pc_ = static_cast<uint16_t>(pc_ + 1);
        return v;
    };
    auto fetch16 = [&]() -> uint16_t {
        const uint16_t lo = fetch();
        return static_cast<uint16_t>(lo | (fetch() << 8));
    };
    auto zpWord = [&](uint8_t zp) -> uint16_t {
        // The pointer wraps inside zero page: a pointer at $FF takes its high byte from $00.
        return static_cast<uint16_t>(ram[zp] | (ram[static_cast<uint8_t>(zp + 1)] << 8));
    };
    // Indexed absolute or (zp),Y: reads pay a cycle when a page is crossed.
    auto indexed = [&](uint16_t base, uint8_t index, bool read) -> uint16_t {
        const uint16_t ea = static_cast<uint16_t>(base + index);
        // For example, base $12F0 plus index $20 gives $1310; the high bytes differ, so a read
        // pays one more cycle. Writes and read-modify-writes never do.
        if (read && ((ea ^ base) & 0xFF00)) ++cycles;
        return ea;
    };
    auto setNz = [&](uint8_t v) {
        n_ = v & 0x80;
        z_ = v == 0;
    };
    auto adc = [&](uint8_t v) {
        if (!d_) {
            const int sum = a_ + v + (c_ ? 1 : 0);
            v_ = (~(a_ ^ v) & (a_ ^ sum) & 0x80) != 0;
            c_ = sum > 0xFF;
            a_ = static_cast<uint8_t>(sum);
            setNz(a_);
            return;
        }
        // NMOS decimal mode: Z comes from the binary sum, N and V from the high nibble before its
        // adjustment. For example, A=$09, v=$01, C=0 gives lo=10, adjusted to 16, then hi=1, so
        // A=$10 with carry clear.
        int lo = (a_ & 0x0F) + (v & 0x0F) + (c_ ? 1 : 0);
        if (lo > 9) lo += 6;
        int hi = (a_ >> 4) + (v >> 4) + (lo > 0x0F ? 1 : 0);
        z_ = ((a_ + v + (c_ ? 1 : 0)) & 0xFF) == 0;
        n_ = (hi & 8) != 0;
        v_ = (~(a_ ^ v) & (a_ ^ (hi << 4)) & 0x80) != 0;
        if (hi > 9) hi += 6;
        c_ = hi > 0x0F;
        a_ = static_cast<uint8_t>((hi << 4) | (lo & 0x0F));
    };
    auto sbc = [&](uint8_t v) {
        // V and C come from the binary difference in both modes; decimal mode changes only A. For
        // example, A=$10, v=$01, C=1 gives lo=-1, which becomes -7 with hi=0, so A=$09.
        const int borrow = c_ ? 0 : 1;
        const int diff = a_ - v - borrow;
        v_ = ((a_ ^ v) & (a_ ^ diff) & 0x80) != 0;
        const bool carry = diff >= 0;
        if (d_) {
            int lo = (a_ & 0x0F) - (v & 0x0F) - borrow;
            int hi = (a_ >> 4) - (v >> 4);
            if (lo & 0x10) {
                lo -= 6;
                --hi;
            }
            if (hi & 0x10) hi -= 6;
            setNz(static_cast<uint8_t>(diff));
            a_ = static_cast<uint8_t>(((hi & 0x0F) << 4) | (lo & 0x0F));
        } else {
            a_ = static_cast<uint8_t>(diff);
            setNz(a_);
        }
        c_ = carry;
    };
    auto compare = [&](uint8_t r, uint8_t v) {
        c_ = r >= v;
        setNz(static_cast<uint8_t>(r - v));
    };
    auto asl = [&](uint8_t v) -> uint8_t {
        c_ = v & 0x80;
        v = static_cast<uint8_t>(v << 1);
        setNz(v);
        return v;
    };
    auto lsr = [&](uint8_t v) -> uint8_t {
        c_ = v & 1;
        v = static_cast<uint8_t>(v >> 1);
        setNz(v);
        return v;
    };
    auto rol = [&](uint8_t v) -> uint8_t {
        const bool carry = v & 0x80;
        v = static_cast<uint8_t>((v << 1) | (c_ ? 1 : 0));
        c_ = carry;
        setNz(v);
        return v;
    };
    auto ror = [&](uint8_t v) -> uint8_t {
        const bool carry = v & 1;
        v = static_cast<uint8_t>((v >> 1) | (c_ ? 0x80 : 0));
        c_ = carry;
        setNz(v);
        return v;
    };
    auto branch = [&](bool taken) {
        // The offset byte is always consumed. A taken branch adds 1 cycle, or 2 when the target
        // lies on another page: pc $10FE with offset +4 reaches $1102, costing 2.
        const int8_t rel = static_cast<int8_t>(fetch());
        if (!taken) return;
        const uint16_t target = static_cast<uint16_t>(pc_ + rel);
        cycles += ((target ^ pc_) & 0xFF00) ? 2 : 1;
        pc_ = target;
    };

    // The regular groups: the low two bits pick the group, bits 2-4 the
    // addressing mode and bits 5-7 the operation.
    const int group = op & 3;
    const int mode = (op >> 2) & 7;
    const int kind = op >> 5;
    // Group 1, and group 3 except its immediate and unstable-store opcodes, decode regularly. The
    // excluded opcodes are handled in the switch below.
    if (group == 1 || (group == 3 && op != 0xEB && op != 0x0B && op != 0x2B && op != 0x4B &&
                       op != 0x6B && op != 0x8B && op != 0xAB && op != 0xCB &&
                       op != 0x9B && op != 0x9F && op != 0x93 && op != 0xBB)) {
        const bool store = kind == 4;  // STA / SAX
        // In group 3, kinds 4 (SAX) and 5 (LAX) are plain store and load; the others modify
        // memory. Those two kinds use Y where the regular slots use X.
        const bool rmw = group == 3 && kind != 4 && kind != 5;
        const bool yIndexed = group == 3 && (kind == 4 || kind == 5);  // SAX/LAX zp,Y abs,Y
        const bool read = !store && !rmw;
        uint16_t ea = 0;
        bool immediate = false;
        switch (mode) {
        case 0: ea = zpWord(static_cast<uint8_t>(fetch() + x_)); break;
        case 1: ea = fetch(); break;
        case 2: immediate = true; break;
        case 3: ea = fetch16(); break;
        case 4: ea = indexed(zpWord(fetch()), y_, read); break;
        case 5: ea = static_cast<uint8_t>(fetch() + (yIndexed ? y_ : x_)); break;
        case 6: ea = indexed(fetch16(), y_, read); break;
        case 7: ea = indexed(fetch16(), yIndexed ? y_ : x_, read); break;
        }
        if (immediate) {
            // For an immediate operand, the effective address is the operand byte itself, read
            // through Read like any other operand.
            ea = pc_;
            pc_ = static_cast<uint16_t>(pc_ + 1);
        }
        if (group == 1) {
            if (store) {
                if (!immediate) Write(ea, a_);  // $89 is a two-byte NOP
            } else {
                const uint8_t v = Read(ea);
                switch (kind) {
                case 0: a_ |= v; setNz(a_); break;
                case 1: a_ &= v; setNz(a_); break;
                case 2: a_ ^= v; setNz(a_); break;
                case 3: adc(v); break;
                case 5: a_ = v; setNz(a_); break;
                case 6: compare(a_, v); break;
                case 7: sbc(v); break;
                }
            }
        } else if (kind == 4) {  // SAX
            Write(ea, a_ & x_);
        } else if (kind == 5) {  // LAX
            a_ = x_ = Read(ea);
            setNz(a_);
        } else {  // SLO RLA SRE RRA DCP ISC: read-modify-write, then an ALU op
            uint8_t v = Read(ea);
            switch (kind) {
            case 0: v = asl(v); Write(ea, v); a_ |= v; setNz(a_); break;
            case 1: v = rol(v); Write(ea, v); a_ &= v; setNz(a_); break;
            case 2: v = lsr(v); Write(ea, v); a_ ^= v; setNz(a_); break;
            case 3: v = ror(v); Write(ea, v); adc(v); break;
            case 6: v = static_cast<uint8_t>(v - 1); Write(ea, v); compare(a_, v); break;
            case 7: v = static_cast<uint8_t>(v + 1); Write(ea, v); sbc(v); break;
            }
        }
        // Writes made during the instruction are stamped with the cycle it started at, because the
        // clock moves only here.
        cycle_ += cycles;
        return;
    }

    switch (op) {
    // Jams: the CPU stops until the next reset.
    case 0x02: case 0x12: case 0x22: case 0x32: case 0x42: case 0x52:
    case 0x62: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:
        // After a jam, Run only advances the clock and Call does nothing until Reset.
        state_ = State::Jammed;
        break;

    // Shifts and read-modify-write of group 2.
    case 0x0A: a_ = asl(a_); break;
    case 0x2A: a_ = rol(a_); break;
    case 0x4A: a_ = lsr(a_); break;
    case 0x6A: a_ = ror(a_); break;
    case 0x06: case 0x16: case 0x0E: case 0x1E:
    case 0x26: case 0x36: case 0x2E: case 0x3E:
    case 0x46: case 0x56: case 0x4E: case 0x5E:
    case 0x66: case 0x76: case 0x6E: case 0x7E:
    case 0xC6: case 0xD6: case 0xCE: case 0xDE:
    case 0xE6: case 0xF6: case 0xEE: case 0xFE: {
        uint16_t ea;
        switch (mode) {
        case 1: ea = fetch(); break;
        case 3: ea = fetch16(); break;
        case 5: ea = static_cast<uint8_t>(fetch() + x_); break;
        // The remaining slot is absolute,X; as a write, it never pays the page-cross cycle.
        default: ea = indexed(fetch16(), x_, false); break;
        }
        uint8_t v = Read(ea);
        switch (kind) {
        case 0: v = asl(v); break;
        case 1: v = rol(v); break;
        case 2: v = lsr(v); break;
        case 3: v = ror(v); break;
        // DEC and INC set N and Z but leave the carry alone, unlike the shifts.
        case 6: v = static_cast<uint8_t>(v - 1); setNz(v); break;
        default: v = static_cast<uint8_t>(v + 1); setNz(v); break;
        }
        Write(ea, v);
        break;
    }

    // Loads and stores of X and Y.
    case 0xA2: x_ = fetch(); setNz(x_); break;
    case 0xA6: x_ = Read(fetch()); setNz(x_); break;
    case 0xB6: x_ = Read(static_cast<uint8_t>(fetch() + y_)); setNz(x_); break;
    case 0xAE: x_ = Read(fetch16()); setNz(x_); break;
    case 0xBE: x_ = Read(indexed(fetch16(), y_, true)); setNz(x_); break;
    case 0xA0: y_ = fetch(); setNz(y_); break;
    case 0xA4: y_ = Read(fetch()); setNz(y_); break;
    case 0xB4: y_ = Read(static_cast<uint8_t>(fetch() + x_)); setNz(y_); break;
    case 0xAC: y_ = Read(fetch16()); setNz(y_); break;
    case 0xBC: y_ = Read(indexed(fetch16(), x_, true)); setNz(y_); break;
    case 0x86: Write(fetch(), x_); break;
    case 0x96: Write(static_cast<uint8_t>(fetch() + y_), x_); break;
    case 0x8E: Write(fetch16(), x_); break;
    case 0x84: Write(fetch(), y_); break;
    case 0x94: Write(static_cast<uint8_t>(fetch() + x_), y_); break;
    case 0x8C: Write(fetch16(), y_); break;

    // Compares of X and Y, BIT.
    case 0xE0: compare(x_, fetch()); break;
    case 0xE4: compare(x_, Read(fetch())); break;
    case 0xEC: compare(x_, Read(fetch16())); break;
    case 0xC0: compare(y_, fetch()); break;
    case 0xC4: compare(y_, Read(fetch())); break;
    case 0xCC: compare(y_, Read(fetch16())); break;
    case 0x24: case 0x2C: {
        const uint8_t v = Read(op == 0x24 ? fetch() : fetch16());
        n_ = v & 0x80;
        v_ = v & 0x40;
        z_ = (a_ & v) == 0;
        break;
    }

    // Register transfers, increments and flags.
    case 0xAA: x_ = a_; setNz(x_); break;
    case 0xA8: y_ = a_; setNz(y_); break;
    case 0x8A: a_ = x_; setNz(a_); break;
    case 0x98: a_ = y_; setNz(a_); break;
    case 0xBA: x_ = s_; setNz(x_); break;
    case 0x9A: s_ = x_; break;
    case 0xE8: ++x_; setNz(x_); break;
    case 0xC8: ++y_; setNz(y_); break;
    case 0xCA: --x_; setNz(x_); break;
    case 0x88: --y_; setNz(y_); break;
    case 0x18: c_ = false; break;
    case 0x38: c_ = true; break;
    case 0x58: i_ = false; break;
    case 0x78: i_ = true; break;
    case 0xB8: v_ = false; break;
    case 0xD8: d_ = false; break;
    case 0xF8: d_ = true; break;

    // Stack.
    case 0x48: Push(a_); break;
    case 0x68: a_ = Pull(); setNz(a_); break;
    case 0x08: Push(PackFlags(true)); break;
    case 0x28: UnpackFlags(Pull()); break;

    // Jumps, calls and returns.
    case 0x4C: pc_ = fetch16(); break;
    case 0x6C: {
        // The pointer's high byte comes from the same page (NMOS quirk).
        const uint16_t ptr = fetch16();
        // For example, a pointer at $12FF takes its high byte from $1200.
        const uint16_t hiAddr = static_cast<uint16_t>((ptr & 0xFF00) | ((ptr + 1) & 0x00FF));
        pc_ = static_cast<uint16_t>(Read(ptr) | (Read(hiAddr) << 8));
        break;
    }
    case 0x20: {
        const uint16_t target = fetch16();
        // Pushes the address of the instruction's last byte; RTS adds one back. Call's trap pushes
        // rely on the same rule.
        const uint16_t ret = static_cast<uint16_t>(pc_ - 1);
        Push(static_cast<uint8_t>(ret >> 8));
        Push(static_cast<uint8_t>(ret));
        pc_ = target;
        break;
    }
    case 0x60: {
        uint16_t ret = Pull();
        ret |= static_cast<uint16_t>(Pull() << 8);
        pc_ = static_cast<uint16_t>(ret + 1);
        break;
    }
    case 0x40: {
        UnpackFlags(Pull());
        uint16_t ret = Pull();
        ret |= static_cast<uint16_t>(Pull() << 8);
        // Unlike RTS, RTI resumes at the exact pulled address.
        pc_ = ret;
        break;
    }
    case 0x00: {
        // BRK through the vector at $FFFE (RAM here).
        const uint16_t ret = static_cast<uint16_t>(pc_ + 1);
        Push(static_cast<uint8_t>(ret >> 8));
        Push(static_cast<uint8_t>(ret));
        Push(PackFlags(true));
        i_ = true;
        pc_ = static_cast<uint16_t>(ram[0xFFFE] | (ram[0xFFFF] << 8));
        break;
    }

    // Branches.
    case 0x10: branch(!n_); break;
    case 0x30: branch(n_); break;
    case 0x50: branch(!v_); break;
    case 0x70: branch(v_); break;
    case 0x90: branch(!c_); break;
    case 0xB0: branch(c_); break;
    case 0xD0: branch(!z_); break;
    case 0xF0: branch(z_); break;

    // Undocumented immediates.
    case 0x0B: case 0x2B: a_ &= fetch(); setNz(a_); c_ = n_; break;  // ANC
    case 0x4B: a_ &= fetch(); a_ = lsr(a_); break;                 // ALR
    case 0x6B: {                                                      // ARR
        a_ &= fetch();
        // The carry rotates in before the flags are set. C comes from the result's bit 6, and V
        // from bit 6 XOR bit 5.
        a_ = static_cast<uint8_t>((a_ >> 1) | (c_ ? 0x80 : 0));
        setNz(a_);
        c_ = a_ & 0x40;
        v_ = ((a_ >> 6) ^ (a_ >> 5)) & 1;
        break;
    }
    case 0xCB: {                                                      // SBX
        // Acts like a compare of A AND X: the old carry is not used and V is unchanged.
        const int v = (a_ & x_) - fetch();
        c_ = v >= 0;
        x_ = static_cast<uint8_t>(v);
        setNz(x_);
        break;
    }
    case 0xEB: sbc(fetch()); break;
    case 0x8B: a_ = static_cast<uint8_t>(x_ & fetch()); setNz(a_); break;   // ANE (approx.)
    case 0xAB: a_ = x_ = fetch(); setNz(a_); break;                          // LXA (approx.)
    case 0xBB: {                                                             // LAS
        const uint8_t v = static_cast<uint8_t>(Read(indexed(fetch16(), y_, true)) & s_);
        a_ = x_ = s_ = v;
        setNz(v);
        break;
    }
    case 0x9B: case 0x9F: case 0x93: case 0x9E: case 0x9C: {
        // SHA/SHX/SHY/TAS: unstable stores of a register ANDed with the high
        // address byte plus one.
        uint16_t base, ea;
        uint8_t v;
        if (op == 0x93) {
            base = zpWord(fetch());
            ea = static_cast<uint16_t>(base + y_);
        } else {
            base = fetch16();
            ea = static_cast<uint16_t>(base + ((op == 0x9C) ? x_ : y_));
        }
        // For example, base $12F0 gives hi $13, so SHX stores X AND $13.
        const uint8_t hi = static_cast<uint8_t>((base >> 8) + 1);
        switch (op) {
        case 0x9E: v = x_ & hi; break;
        case 0x9C: v = y_ & hi; break;
        // TAS also sets the stack pointer to A AND X.
        case 0x9B: s_ = a_ & x_; v = s_ & hi; break;
        default: v = a_ & x_ & hi; break;
        }
        Write(ea, v);
        break;
    }

    // NOPs, with and without operands.
    case 0xEA: case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA:
        break;
    case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2:
    case 0x04: case 0x44: case 0x64:
    case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4:
        fetch();
        break;
    case 0x0C:
        // The absolute NOP consumes two operand bytes and reads nothing.
        fetch16();
        break;
    case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC:
        // These absolute,X NOPs read nothing but still pay the page-cross cycle through indexed.
        indexed(fetch16(), x_, true);
        break;
    default:
        // Any opcode not matched above only costs its table cycles.
        break;
    }
    cycle_ += cycles;
}

}  // namespace sapplay
