// The part of an Atari 8-bit computer that SAP music needs: 64 KB of RAM, an
// NMOS 6502 (documented and the stable undocumented opcodes, decimal mode,
// exact cycle counts), one or two POKEYs, and ANTIC's WSYNC and VCOUNT and
// GTIA's PAL flag. There is no operating system, no display DMA and no
// interrupts other than the player calls the host makes.
//
// The host calls routines with Call(); a routine returns to a trap address
// that the CPU recognises, after which the CPU idles until the next call.
#pragma once

#include <cstdint>
#include <vector>

#include "Pokey.h"

namespace sapplay {

class Machine {
public:
    static constexpr int kCyclesPerLine = 114;

    void Reset(bool stereo, bool ntsc, int sampleRate);

    // Starts `address` as a subroutine (A, X, Y loaded). When `interrupt`
    // is set and the CPU is busy, the running code is suspended as by an
    // interrupt and resumed once the routine returns; otherwise whatever ran
    // is abandoned.
    void Call(uint16_t address, uint8_t a, uint8_t x, uint8_t y, bool interrupt);

    // Executes until the absolute cycle `until`, or earlier when the CPU has
    // nothing left to do (then the clock simply moves on to `until`).
    void Run(int64_t until);

    // A register write from outside the 6502 (type R tunes).
    void WritePokey(int chip, int reg, uint8_t value) {
        IoWrite(static_cast<uint16_t>(0xD200 + chip * 0x10 + reg), value);
    }

    // Runs the sound chips up to `until`, appending their samples.
    void FlushSound(int64_t until, bool keepSamples);

    bool Busy() const { return state_ != State::Idle; }
    bool InInterrupt() const { return interruptDepth_ > 0; }
    bool Jammed() const { return state_ == State::Jammed; }
    int64_t Cycle() const { return cycle_; }

    uint8_t ram[65536];
    std::vector<int32_t> out[2];  // samples of POKEY 1 and 2 (0..60 << shift)

private:
    enum class State { Idle, Running, Jammed };

    uint8_t Read(uint16_t addr);
    void Write(uint16_t addr, uint8_t value);
    uint8_t IoRead(uint16_t addr);
    void IoWrite(uint16_t addr, uint8_t value);
    void Push(uint8_t v) { ram[0x100 + s_] = v; --s_; }
    uint8_t Pull() { ++s_; return ram[0x100 + s_]; }
    uint8_t PackFlags(bool brk) const;
    void UnpackFlags(uint8_t p);
    void Step();

    Pokey pokey_[2];
    bool stereo_ = false;
    bool ntsc_ = false;
    bool keepSamples_ = true;
    int64_t cycle_ = 0;
    State state_ = State::Idle;
    int interruptDepth_ = 0;

    uint16_t pc_ = 0;
    uint8_t a_ = 0, x_ = 0, y_ = 0, s_ = 0xFF;
    bool n_ = false, v_ = false, d_ = false, i_ = true, z_ = false, c_ = false;
};

}  // namespace sapplay
