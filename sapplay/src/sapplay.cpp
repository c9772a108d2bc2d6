// The player: drives the emulated machine frame by frame in the way each SAP
// type asks, and turns the POKEY levels into PCM.
#include "sapplay.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "Machine.h"
#include "SapFile.h"

using sapplay::Machine;
using sapplay::SapFile;

// Song details taken from the parsed file for the host to query; durationMs holds -1 where a
// song's length is unknown.
struct ASAPInfo {
    std::string title;   // NAME, or the file name without folder and extension
    std::string author;
    int channels = 1;
    int songs = 0;
    int defaultSong = 0;
    int durationMs[sapplay::kMaxSongs];
};

// One player instance: the parsed file, the emulated machine and the playback state. `loaded` is
// set only by a successful ASAP_Load, and `playing` only by a successful ASAP_PlaySong.
struct ASAP {
    int sampleRate = 44100;
    bool loaded = false;
    bool playing = false;
    SapFile sap;
    ASAPInfo info;
    Machine machine;

    int song = 0;
    int durationMs = -1;
    int64_t limitSamples = -1;   // -1: endless
    int64_t position = 0;        // sample frames delivered
    // Cycles per player call, FASTPLAY lines times 114; 312 lines give 35568 cycles, about 884.5
    // samples at 44100 Hz on a 1773447 Hz clock, with the fraction carried over by the integrator.
    int64_t frameCycles = 0;
    // Absolute cycle at which the next frame begins.
    int64_t frameStart = 0;
    size_t registerFrame = 0;    // type R

    // Converted samples of the last emulated frame, not yet delivered.
    std::vector<int16_t> pending;  // interleaved when stereo
    // Index in `pending` of the next sample to deliver.
    size_t pendingPos = 0;
    // State of the per-channel DC-blocking high-pass, kept across frames so frame edges do not
    // click.
    float dcIn[2] = {0, 0};
    float dcOut[2] = {0, 0};
    float dcCoeff = 0.999f;
};

namespace {

// Cycles the initialisation of a type B or C tune may take before we give up.
constexpr int64_t kInitBudgetCycles = 5 * 1773447;

// Output scale: one channel at volume 15 steps by a quarter of the 16-bit
// range, so four channels at full volume span it all (as is usual for POKEY
// players; loud tunes may clip).
constexpr float kGain = 65536.0f / (60 << sapplay::Pokey::kLevelShift);
// POKEY's output is unipolar and reaches the speaker through coupling
// capacitors: a first-order high-pass this low keeps the bass of the chip.
constexpr float kHighPassHz = 60.0f;

int Channels(const ASAP* asap) { return asap->sap.stereo ? 2 : 1; }

// Drops the folder (either slash) and the last extension, keeping a leading dot: "music/Tune.sap"
// gives "Tune", while ".sap" stays ".sap".
std::string FileTitle(const char* filename) {
    std::string name = filename ? filename : "";
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// Compares the text after the last dot with "sap", ignoring ASCII case: "a.SAP" passes and
// "a.sap.bak" fails.
bool HasSapExtension(const char* filename) {
    if (filename == nullptr) return false;
    const char* dot = std::strrchr(filename, '.');
    if (dot == nullptr) return false;
    std::string ext = dot + 1;
    for (char& ch : ext) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    return ext == "sap";
}

// Runs the machine until the called routine returns, within a budget.
bool RunToReturn(Machine& m, int64_t budget) {
    const int64_t limit = m.Cycle() + budget;
    while (m.Busy() && m.Cycle() < limit) m.Run(std::min(limit, m.Cycle() + 100000));
    return !m.Busy() && !m.Jammed();
}

// Emulates one player frame: starts the player in the way the type asks, runs the CPU and both
// POKEYs to the frame's end, then turns the raw levels into 16-bit PCM in `pending`.
void EmulateFrame(ASAP* asap) {
    Machine& m = asap->machine;
    const SapFile& sap = asap->sap;
    switch (sap.type) {
    case 'B':
        // A player still running from the last frame is left to finish.
        if (!m.Busy()) m.Call(static_cast<uint16_t>(sap.player), 0, 0, 0, false);
        break;
    case 'C':
        // The per-frame call goes to PLAYER + 6; ASAP_PlaySong uses PLAYER + 3 for setup.
        if (!m.Busy()) m.Call(static_cast<uint16_t>(sap.player + 6), 0, 0, 0, false);
        break;
    case 'D':
        // The player interrupts INIT's still-running main program, which resumes afterwards; no
        // new call is made while the previous one is still inside its interrupt.
        if (sap.player >= 0 && !m.InInterrupt()) {
            m.Call(static_cast<uint16_t>(sap.player), 0, 0, 0, m.Busy());
        }
        break;
    case 'S':
        // The player's own loop waits for this counter to move.
        --m.ram[0x45];
        break;
    case 'R': {
        const size_t frameSize = sap.stereo ? 18 : 9;
        const size_t count = sap.frames.size() / frameSize;
        // Wraps to the first frame after the last, so the register dump repeats endlessly.
        if (asap->registerFrame >= count) asap->registerFrame = 0;
        const uint8_t* regs = &sap.frames[asap->registerFrame * frameSize];
        for (size_t i = 0; i < frameSize; ++i) {
            // Index 0..8 is AUDF1 through AUDCTL of the first chip; 9..17 are the same registers
            // of the second.
            m.WritePokey(static_cast<int>(i / 9), static_cast<int>(i % 9), regs[i]);
        }
        ++asap->registerFrame;
        break;
    }
    }
    const int64_t end = asap->frameStart + asap->frameCycles;
    m.Run(end);
    m.FlushSound(end, true);
    asap->frameStart = end;

    const int channels = Channels(asap);
    const size_t count = m.out[0].size();
    // The second chip's samples are made as long as the first's, so the interleaving lines up.
    if (channels == 2) m.out[1].resize(count, 0);
    asap->pending.assign(count * channels, 0);
    asap->pendingPos = 0;
    for (int c = 0; c < channels; ++c) {
        float in = asap->dcIn[c];
        float outPrev = asap->dcOut[c];
        const std::vector<int32_t>& src = m.out[c];
        for (size_t i = 0; i < count; ++i) {
            const float x = static_cast<float>(src[i]);
            // First-order high-pass y = x - x_prev + coeff * y_prev, which removes the unipolar
            // offset.
            outPrev = x - in + asap->dcCoeff * outPrev;
            in = x;
            // Scaled by kGain and clamped to the 16-bit range.
            const float v = outPrev * kGain;
            asap->pending[i * channels + c] =
                static_cast<int16_t>(std::max(-32768.0f, std::min(32767.0f, v)));
        }
        asap->dcIn[c] = in;
        asap->dcOut[c] = outPrev;
        m.out[c].clear();
    }
}

void ClearInfo(ASAPInfo& info) {
    info = ASAPInfo();
    for (int& d : info.durationMs) d = -1;
}

}  // namespace

extern "C" {

// Returns null if memory runs out.
ASAP* ASAP_New(void) {
    ASAP* asap = new (std::nothrow) ASAP();
    if (asap) ClearInfo(asap->info);
    return asap;
}

void ASAP_Delete(ASAP* self) { delete self; }

void ASAP_SetSampleRate(ASAP* self, int sampleRate) {
    // Rates outside 8000..192000 are ignored; the rate applies from the next ASAP_PlaySong, where
    // the machine and filter are set up with it.
    if (self && sampleRate >= 8000 && sampleRate <= 192000) self->sampleRate = sampleRate;
}

bool ASAP_Load(ASAP* self, const char* filename, const unsigned char* module, int moduleLen) {
    if (self == nullptr) return false;
    // Cleared first, so a failed load leaves nothing playable.
    self->loaded = false;
    self->playing = false;
    ClearInfo(self->info);
    if (module == nullptr || moduleLen <= 0 || !HasSapExtension(filename)) return false;
    try {
        // A memory failure while parsing is reported as a failed load.
        if (!sapplay::ParseSap(module, static_cast<size_t>(moduleLen), self->sap)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    ASAPInfo& info = self->info;
    info.title = self->sap.name.empty() ? FileTitle(filename) : self->sap.name;
    info.author = self->sap.author;
    info.channels = Channels(self);
    info.songs = self->sap.songs;
    info.defaultSong = self->sap.defaultSong;
    for (int i = 0; i < sapplay::kMaxSongs; ++i) info.durationMs[i] = self->sap.durationMs[i];
    self->loaded = true;
    return true;
}

const ASAPInfo* ASAP_GetInfo(const ASAP* self) {
    // Returned for a null player, so the getters always get a valid object.
    static ASAPInfo empty = [] {
        ASAPInfo info;
        for (int& d : info.durationMs) d = -1;
        return info;
    }();
    return self ? &self->info : &empty;
}

int ASAPInfo_GetChannels(const ASAPInfo* info) { return info ? info->channels : 1; }
int ASAPInfo_GetSongs(const ASAPInfo* info) { return info ? info->songs : 0; }
int ASAPInfo_GetDefaultSong(const ASAPInfo* info) { return info ? info->defaultSong : 0; }
const char* ASAPInfo_GetTitleOrFilename(const ASAPInfo* info) { return info ? info->title.c_str() : ""; }
const char* ASAPInfo_GetAuthor(const ASAPInfo* info) { return info ? info->author.c_str() : ""; }

int ASAPInfo_GetDuration(const ASAPInfo* info, int song) {
    // Gives -1 for a song out of range as well as for one without a TIME tag.
    if (info == nullptr || song < 0 || song >= info->songs || song >= sapplay::kMaxSongs) return -1;
    return info->durationMs[song];
}

bool ASAP_PlaySong(ASAP* self, int song, int duration) {
    if (self == nullptr || !self->loaded || song < 0 || song >= self->sap.songs) return false;
    self->playing = false;
    const SapFile& sap = self->sap;
    Machine& m = self->machine;
    m.Reset(sap.stereo, sap.ntsc, self->sampleRate);
    // Type R runs no 6502 code and has no memory image to copy.
    if (sap.type != 'R') std::memcpy(m.ram, sap.memory.data(), sizeof m.ram);
    self->song = song;
    self->durationMs = duration;
    // For example 180000 ms at 44100 Hz limits playback to 7938000 sample frames.
    self->limitSamples = duration < 0 ? -1 : static_cast<int64_t>(duration) * self->sampleRate / 1000;
    self->position = 0;
    self->frameCycles = static_cast<int64_t>(sap.fastplay) * Machine::kCyclesPerLine;
    self->registerFrame = 0;
    self->pending.clear();
    self->pendingPos = 0;
    for (int c = 0; c < 2; ++c) self->dcIn[c] = self->dcOut[c] = 0;
    // At 44100 Hz this is 1 - 6.2832 * 60 / 44100 ≈ 0.99145.
    self->dcCoeff = 1.0f - 6.2832f * kHighPassHz / static_cast<float>(self->sampleRate);

    const uint8_t s = static_cast<uint8_t>(song);
    switch (sap.type) {
    case 'B':
        m.Call(static_cast<uint16_t>(sap.init), s, s, s, false);
        if (!RunToReturn(m, kInitBudgetCycles)) return false;
        break;
    case 'C':
        // First call: A = 0x70 with the MUSIC address in X (low byte) and Y (high byte); the
        // second passes A = 0 and the song in X.
        m.Call(static_cast<uint16_t>(sap.player + 3), 0x70, static_cast<uint8_t>(sap.music),
               static_cast<uint8_t>(sap.music >> 8), false);
        if (!RunToReturn(m, kInitBudgetCycles)) return false;
        m.Call(static_cast<uint16_t>(sap.player + 3), 0x00, s, 0, false);
        if (!RunToReturn(m, kInitBudgetCycles)) return false;
        break;
    case 'D':
    case 'S':
        // INIT becomes the main program; it may never return.
        m.Call(static_cast<uint16_t>(sap.init), s, s, s, false);
        break;
    default:
        break;
    }
    // Time spent initialising is not part of the song.
    self->frameStart = m.Cycle();
    // Samples from the init time are discarded while the integrator still moves to frameStart.
    m.FlushSound(self->frameStart, false);
    m.out[0].clear();
    m.out[1].clear();
    self->playing = true;
    return true;
}

// Fills `buffer` with whole sample frames, bounded by its size and by any duration limit, and
// returns the number of bytes written.
int ASAP_Generate(ASAP* self, unsigned char* buffer, int bufferLen, ASAPSampleFormat format) {
    if (self == nullptr || !self->playing || buffer == nullptr || bufferLen <= 0) return 0;
    const int channels = Channels(self);
    const int bytesPerSample = format == ASAPSampleFormat_U8 ? 1 : 2;
    int64_t frames = bufferLen / (channels * bytesPerSample);
    if (self->limitSamples >= 0) frames = std::min(frames, self->limitSamples - self->position);
    if (frames <= 0) return 0;

    unsigned char* p = buffer;
    for (int64_t i = 0; i < frames; ++i) {
        if (self->pendingPos >= self->pending.size()) {
            // A frame can produce no sample at all when it is shorter than a sample, such as
            // FASTPLAY 1 (114 cycles) at 8000 Hz, where a sample spans about 222 cycles on a
            // 1773447 Hz clock.
            do {
                EmulateFrame(self);
            } while (self->pending.empty());
        }
        for (int c = 0; c < channels; ++c) {
            const int16_t v = self->pending[self->pendingPos++];
            switch (format) {
            case ASAPSampleFormat_U8:
                *p++ = static_cast<unsigned char>((v >> 8) + 128);
                break;
            case ASAPSampleFormat_S16_B_E:
                *p++ = static_cast<unsigned char>(static_cast<uint16_t>(v) >> 8);
                *p++ = static_cast<unsigned char>(v);
                break;
            // Little-endian 16-bit.
            default:
                *p++ = static_cast<unsigned char>(v);
                *p++ = static_cast<unsigned char>(static_cast<uint16_t>(v) >> 8);
                break;
            }
        }
    }
    self->position += frames;
    return static_cast<int>(frames * channels * bytesPerSample);
}

bool ASAP_Seek(ASAP* self, int position) {
    if (self == nullptr || !self->playing) return false;
    if (position < 0) position = 0;
    // Converts milliseconds to sample frames; a target behind the current position restarts the
    // song from its beginning.
    const int64_t target = static_cast<int64_t>(position) * self->sampleRate / 1000;
    if (target < self->position) {
        if (!ASAP_PlaySong(self, self->song, self->durationMs)) return false;
    }
    unsigned char scratch[8192];
    const int64_t frameBytes = Channels(self) * 2;
    while (self->position < target) {
        // Skips forward by generating and discarding audio, up to 8192 bytes at a time (2048
        // stereo or 4096 mono frames).
        const int64_t want = std::min<int64_t>(target - self->position, sizeof scratch / frameBytes);
        if (ASAP_Generate(self, scratch, static_cast<int>(want * frameBytes),
                          ASAPSampleFormat_S16_L_E) <= 0) {
            // Stops early once the duration limit leaves nothing to generate, still reporting
            // success.
            break;
        }
    }
    return true;
}

}  // extern "C"
