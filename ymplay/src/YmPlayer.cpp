// Each frame (50 per second on the ST) writes r0-r12, and r13 unless it is
// 0xFF ("leave the envelope running"). In YM5!/YM6! the spare bits of r1/r3
// and the registers r14/r15 describe up to two timer effects per frame:
//   effect 1: voice in r1 bits 4-5 (1 = A), prescaler in r6 bits 5-7, count r14
//   effect 2: voice in r3 bits 4-5,          prescaler in r8 bits 5-7, count r15
// YM5! fixes effect 1 as SID voice and effect 2 as digidrum; YM6! names the
// kind in bits 6-7 of r1/r3 (SID, digidrum, sinus SID, sync buzzer). A
// digidrum's number is in the low five bits of its voice's volume register.
#include "YmPlayer.h"

#include <algorithm>
#include <cmath>

using namespace ymplay;

namespace {

// Divisors of the MFP timer prescaler codes 0-7 (0: timer stopped).
constexpr uint32_t kMfpPrescaler[8] = {0, 4, 10, 16, 50, 64, 100, 200};
// One voice at full level swings about +-5000 once its DC is gone, so three
// voices and a digidrum stay below full scale.
constexpr float kOutputGain = 0.6f * 32767.0f / (2.0f * Ym2149::kVoiceMax);
// The ST's audio output is low-pass filtered: two poles near 10 kHz, which
// matches the top octave of the original player library's renders.
constexpr float kLowPassHz = 10500.0f;
// The DC blocker's corner, well below any note.
constexpr float kDcBlockHz = 5.0f;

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

YmMusic::YmMusic(int sampleRate)
    : rate(sampleRate),
      dcPole_(1.0f - 6.2832f * kDcBlockHz / float(sampleRate)),
      lowPassCoeff_(1.0f - std::exp(-6.2832f * kLowPassHz / float(sampleRate))) {}

bool YmMusic::LoadBytes(const uint8_t* data, size_t size) {
    loaded = false;
    playing = false;
    over = true;
    chip_.reset();
    if (!ParseYmFile(data, size, song)) return false;
    chip_.reset(new Ym2149(song.clockHz, uint32_t(rate)));
    player = FormatTag(song.format);
    type = player + (song.packed ? ", LHA" : "");
    dcIn_ = dcOut_ = lowPass_[0] = lowPass_[1] = 0.0f;
    Rewind(0);
    loaded = true;
    over = false;
    return true;
}

void YmMusic::Rewind(uint32_t toFrame) {
    frame_ = toFrame;
    frameAcc_ = 0;
    frameDue_ = true;
    if (chip_) chip_->StopDrums();
}

void YmMusic::SeekFrame(uint64_t frame) {
    if (!loaded) return;
    if (frame < song.frameCount) {
        Rewind(uint32_t(frame));
        over = false;
    } else if (loop) {
        Rewind(song.loopFrame);
        over = false;
    } else {
        Rewind(song.frameCount);
        over = true;
    }
}

void YmMusic::ApplyEffect(const uint8_t* r, int slot, bool timerUsed[3]) {
    const uint8_t code = r[slot == 0 ? 1 : 3];
    const int voiceBits = (code >> 4) & 3;
    if (!voiceBits) return;
    const int voice = voiceBits - 1;
    const uint32_t prescaler = kMfpPrescaler[r[slot == 0 ? 6 : 8] >> 5];
    const uint32_t period = prescaler * r[slot == 0 ? 14 : 15];
    int kind = (code >> 6) & 3;
    if (song.format == YmFormat::Ym5) kind = slot == 0 ? 0 : 1;
    switch (kind) {
    case 0: chip_->SetEffect(voice, VoiceEffect::Sid, period); break;
    case 2: chip_->SetEffect(voice, VoiceEffect::SinusSid, period); break;
    case 3: chip_->SetEffect(voice, VoiceEffect::SyncBuzzer, period); break;
    default: {
        // Drums are marked on the frame they start and then run out.
        const size_t drum = r[8 + voice] & 31;
        if (drum < song.drums.size()) chip_->StartDrum(voice, &song.drums[drum], period);
        return;
    }
    }
    timerUsed[voice] = true;
}

void YmMusic::WriteFrame(uint32_t index) {
    const uint8_t* r = &song.frames[size_t(index) * 16];
    for (int reg = 0; reg < 13; ++reg) chip_->WriteRegister(reg, r[reg]);
    if (r[13] != 0xFF) chip_->WriteRegister(13, r[13]);
    if (song.format != YmFormat::Ym5 && song.format != YmFormat::Ym6) return;
    bool timerUsed[3] = {false, false, false};
    ApplyEffect(r, 0, timerUsed);
    ApplyEffect(r, 1, timerUsed);
    // A timer effect lasts only while frames ask for it.
    for (int v = 0; v < 3; ++v)
        if (!timerUsed[v]) chip_->StopEffect(v);
}

int YmMusic::Compute(ymsample* out, int count) {
    int done = 0;
    while (loaded && done < count) {
        if (frameDue_) {
            if (frame_ >= song.frameCount) {
                if (!loop) {
                    over = true;
                    break;
                }
                frame_ = song.loopFrame;
            }
            WriteFrame(frame_++);
            frameDue_ = false;
        }
        // The accumulator reaches the output rate after rate / frameRate samples.
        const uint32_t left = (uint32_t(rate) - frameAcc_ + song.frameRate - 1) / song.frameRate;
        const int n = int(std::min<uint32_t>(left, uint32_t(count - done)));
        mix_.resize(size_t(n));
        chip_->Compute(mix_.data(), size_t(n));
        for (int i = 0; i < n; ++i) {
            // One-pole DC blocker, as the ST's output capacitor does.
            const float x = float(mix_[size_t(i)]);
            dcOut_ = x - dcIn_ + dcPole_ * dcOut_;
            dcIn_ = x;
            lowPass_[0] += lowPassCoeff_ * (dcOut_ - lowPass_[0]);
            lowPass_[1] += lowPassCoeff_ * (lowPass_[0] - lowPass_[1]);
            const float y = std::min(32767.0f, std::max(-32768.0f, lowPass_[1] * kOutputGain));
            out[done + i] = ymsample(y);
        }
        done += n;
        frameAcc_ += uint32_t(n) * song.frameRate;
        if (frameAcc_ >= uint32_t(rate)) {
            frameAcc_ -= uint32_t(rate);
            frameDue_ = true;
        }
    }
    std::fill(out + done, out + count, ymsample(0));
    return done;
}
