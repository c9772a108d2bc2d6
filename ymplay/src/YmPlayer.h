// The music object behind the public calls: a parsed YM song played frame
// by frame into the chip emulation, then DC-blocked, low-passed and scaled
// to 16 bits.
#pragma once

#include "Ym2149.h"
#include "YmFile.h"
#include "ymplay.h"

#include <memory>
#include <string>
#include <vector>

struct YmMusic {
    explicit YmMusic(int sampleRate);

    // Loads a whole file held in memory; on failure nothing stays loaded.
    bool LoadBytes(const uint8_t* data, size_t size);
    // Renders `count` samples; returns how many belong to the song (the rest
    // are silence after its end, which also sets `over`).
    int Compute(ymsample* out, int count);
    // Next frame to play; past the end means over (or the loop frame).
    void SeekFrame(uint64_t frame);

    int rate;
    bool loaded = false;
    bool playing = false;
    bool loop = false;
    bool over = true;
    ymplay::YmSong song;
    std::string type;    // texts handed out by ymMusicGetInfo
    std::string player;

private:
    void Rewind(uint32_t toFrame);
    void WriteFrame(uint32_t index);
    void ApplyEffect(const uint8_t* regs, int slot, bool timerUsed[3]);

    std::unique_ptr<ymplay::Ym2149> chip_;
    uint32_t frame_ = 0;     // next frame to write
    uint32_t frameAcc_ = 0;  // samples into the current frame, times frame rate
    bool frameDue_ = true;
    float dcIn_ = 0.0f, dcOut_ = 0.0f, dcPole_;
    float lowPass_[2] = {0.0f, 0.0f}, lowPassCoeff_;
    std::vector<int32_t> mix_;
};
