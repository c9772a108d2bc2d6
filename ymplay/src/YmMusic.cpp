// The public calls: a YM song played frame by frame into the chip emulation.
//
// Each frame (50 per second on the ST) writes r0-r12, and r13 unless it is
// 0xFF ("leave the envelope running"). In YM5!/YM6! the spare bits of r1/r3
// and the registers r14/r15 describe up to two timer effects per frame:
//   effect 1: voice in r1 bits 4-5 (1 = A), prescaler in r6 bits 5-7, count r14
//   effect 2: voice in r3 bits 4-5,          prescaler in r8 bits 5-7, count r15
// YM5! fixes effect 1 as SID voice and effect 2 as digidrum; YM6! names the
// kind in bits 6-7 of r1/r3 (SID, digidrum, sinus SID, sync buzzer). A
// digidrum's number is in the low five bits of its voice's volume register.
#include "ymplay.h"

#include "Ym2149.h"
#include "YmFile.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace ymplay;

namespace {

constexpr int kMinRate = 8000;
constexpr int kMaxRate = 384000;
// Divisors of the MFP timer prescaler codes 0-7 (0: timer stopped).
constexpr uint32_t kMfpPrescaler[8] = {0, 4, 10, 16, 50, 64, 100, 200};
// One voice at full level swings about +-5000 once its DC is gone, so three
// voices and a digidrum stay below full scale.
constexpr float kOutputGain = 0.6f * 32767.0f / (2.0f * Ym2149::kVoiceMax);
// The ST's audio output is low-pass filtered; one pole near 10 kHz.
constexpr float kLowPassHz = 9500.0f;

bool ReadWholeFile(const char* path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool ok = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0 && size_t(size) <= kMaxYmFileBytes && std::fseek(f, 0, SEEK_SET) == 0) {
            out.resize(size_t(size));
            ok = std::fread(out.data(), 1, out.size(), f) == out.size();
        }
    }
    std::fclose(f);
    return ok;
}

const char* FormatTag(YmFormat format) {
    switch (format) {
    case YmFormat::Ym2: return "YM2";
    case YmFormat::Ym3: return "YM3";
    case YmFormat::Ym3b: return "YM3b";
    case YmFormat::Ym5: return "YM5";
    case YmFormat::Ym6: return "YM6";
    }
    return "YM";
}

}  // namespace

struct YmMusic {
    int rate = 44100;
    bool loaded = false;
    bool playing = false;
    bool loop = false;
    bool over = true;
    YmSong song;
    std::unique_ptr<Ym2149> chip;
    uint32_t frame = 0;        // next frame to write
    uint32_t frameAcc = 0;     // samples into the current frame, times frame rate
    bool frameDue = true;
    float dcIn = 0.0f;         // DC blocker state
    float dcOut = 0.0f;
    float dcPole = 0.999f;
    float lowPass = 0.0f;      // low-pass state and coefficient
    float lowPassCoeff = 1.0f;
    std::string type;
    std::string player;
    std::vector<int32_t> mix;

    void Rewind(uint32_t toFrame) {
        frame = toFrame;
        frameAcc = 0;
        frameDue = true;
        if (chip) chip->StopDrums();
    }

    void ApplyEffect(const uint8_t* r, int slot) {
        const uint8_t code = r[slot == 0 ? 1 : 3];
        const int voiceBits = (code >> 4) & 3;
        if (!voiceBits) return;
        const int voice = voiceBits - 1;
        const uint32_t prescaler = kMfpPrescaler[r[slot == 0 ? 6 : 8] >> 5];
        const uint32_t period = prescaler * r[slot == 0 ? 14 : 15];
        int kind = (code >> 6) & 3;
        if (song.format == YmFormat::Ym5) kind = slot == 0 ? 0 : 1;
        switch (kind) {
        case 0: chip->SetEffect(voice, VoiceEffect::Sid, period); break;
        case 2: chip->SetEffect(voice, VoiceEffect::SinusSid, period); break;
        case 3: chip->SetEffect(voice, VoiceEffect::SyncBuzzer, period); break;
        default: {
            const size_t drum = r[8 + voice] & 31;
            if (drum < song.drums.size()) chip->StartDrum(voice, &song.drums[drum], period);
            return;
        }
        }
        timerUsed[voice] = true;
    }

    void WriteFrame(uint32_t index) {
        const uint8_t* r = &song.frames[size_t(index) * 16];
        for (int reg = 0; reg < 13; ++reg) chip->WriteRegister(reg, r[reg]);
        if (r[13] != 0xFF) chip->WriteRegister(13, r[13]);
        if (song.format != YmFormat::Ym5 && song.format != YmFormat::Ym6) return;
        timerUsed[0] = timerUsed[1] = timerUsed[2] = false;
        ApplyEffect(r, 0);
        ApplyEffect(r, 1);
        // A timer effect lasts only while frames ask for it; drums run out.
        for (int v = 0; v < 3; ++v)
            if (!timerUsed[v]) chip->StopEffect(v);
    }

    // Renders `count` samples; returns how many belong to the song (the rest
    // are silence after its end).
    int Compute(ymsample* out, int count) {
        int done = 0;
        while (done < count) {
            if (frameDue) {
                if (frame >= song.frameCount) {
                    if (!loop) {
                        over = true;
                        break;
                    }
                    frame = song.loopFrame;
                }
                WriteFrame(frame++);
                frameDue = false;
            }
            // Samples left in this frame: the accumulator reaches the output
            // rate after rate / frameRate samples.
            const uint32_t left =
                (uint32_t(rate) - frameAcc + song.frameRate - 1) / song.frameRate;
            const int n = int(std::min<uint32_t>(left, uint32_t(count - done)));
            mix.resize(size_t(n));
            chip->Compute(mix.data(), size_t(n));
            for (int i = 0; i < n; ++i) {
                // One-pole DC blocker, as the ST's output capacitor does.
                const float x = float(mix[size_t(i)]);
                dcOut = x - dcIn + dcPole * dcOut;
                dcIn = x;
                lowPass += lowPassCoeff * (dcOut - lowPass);
                float y = lowPass * kOutputGain;
                if (y > 32767.0f) y = 32767.0f;
                if (y < -32768.0f) y = -32768.0f;
                out[done + i] = ymsample(y);
            }
            done += n;
            frameAcc += uint32_t(n) * song.frameRate;
            if (frameAcc >= uint32_t(rate)) {
                frameAcc -= uint32_t(rate);
                frameDue = true;
            }
        }
        for (int i = done; i < count; ++i) out[i] = 0;
        return done;
    }

    bool timerUsed[3] = {};
};

extern "C" {

YMMUSIC* ymMusicCreateWithRate(int rate) {
    if (rate < kMinRate || rate > kMaxRate) return nullptr;
    YmMusic* music = new (std::nothrow) YmMusic;
    if (!music) return nullptr;
    music->rate = rate;
    // Corner near 5 Hz: removes the DC of the unipolar chip output only.
    music->dcPole = 1.0f - 31.4f / float(rate);
    music->lowPassCoeff = 1.0f - std::exp(-6.2832f * kLowPassHz / float(rate));
    return music;
}

ymbool ymMusicLoad(YMMUSIC* music, const char* path) {
    if (!music || !path) return YMFALSE;
    music->loaded = false;
    music->playing = false;
    music->over = true;
    music->chip.reset();
    try {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, bytes)) return YMFALSE;
        if (!ParseYmFile(bytes.data(), bytes.size(), music->song)) return YMFALSE;
        music->chip.reset(new Ym2149(music->song.clockHz, uint32_t(music->rate)));
    } catch (...) {
        music->chip.reset();
        return YMFALSE;
    }
    const YmSong& s = music->song;
    music->player = FormatTag(s.format);
    music->type = music->player + (s.packed ? ", LHA" : "");
    music->dcIn = music->dcOut = music->lowPass = 0.0f;
    music->Rewind(0);
    music->loaded = true;
    music->over = false;
    return YMTRUE;
}

void ymMusicSetLoopMode(YMMUSIC* music, ymbool loop) {
    if (music) music->loop = loop != YMFALSE;
}

void ymMusicPlay(YMMUSIC* music) {
    if (music && music->loaded) music->playing = true;
}

ymbool ymMusicCompute(YMMUSIC* music, ymsample* buffer, int count) {
    if (!buffer || count <= 0) return YMFALSE;
    if (!music || !music->loaded || !music->playing || music->over) {
        for (int i = 0; i < count; ++i) buffer[i] = 0;
        return YMFALSE;
    }
    return music->Compute(buffer, count) > 0 ? YMTRUE : YMFALSE;
}

ymbool ymMusicIsOver(YMMUSIC* music) {
    return (!music || !music->loaded || music->over) ? YMTRUE : YMFALSE;
}

ymbool ymMusicIsSeekable(YMMUSIC* music) {
    // Every supported layout is a plain register dump, so any frame can start.
    return (music && music->loaded) ? YMTRUE : YMFALSE;
}

void ymMusicSeek(YMMUSIC* music, ymu32 timeInMs) {
    if (!music || !music->loaded) return;
    const uint64_t frame = uint64_t(timeInMs) * music->song.frameRate / 1000;
    if (frame >= music->song.frameCount) {
        music->Rewind(music->song.frameCount);
        music->over = !music->loop;
        if (music->loop) music->Rewind(music->song.loopFrame);
        return;
    }
    music->Rewind(uint32_t(frame));
    music->over = false;
}

void ymMusicGetInfo(YMMUSIC* music, ymMusicInfo_t* info) {
    if (!info) return;
    static const char kEmpty[] = "";
    info->pSongName = info->pSongAuthor = info->pSongComment = kEmpty;
    info->pSongType = info->pSongPlayer = kEmpty;
    info->musicTimeInSec = info->musicTimeInMs = 0;
    if (!music || !music->loaded) return;
    const YmSong& s = music->song;
    info->pSongName = s.name.c_str();
    info->pSongAuthor = s.author.c_str();
    info->pSongComment = s.comment.c_str();
    info->pSongType = music->type.c_str();
    info->pSongPlayer = music->player.c_str();
    const uint64_t ms = uint64_t(s.frameCount) * 1000 / s.frameRate;
    info->musicTimeInMs = ymu32(ms);
    info->musicTimeInSec = ymu32(ms / 1000);
}

void ymMusicDestroy(YMMUSIC* music) {
    delete music;
}

}  // extern "C"
