// Game-music emulator adapter: see AyDecoder.h.
#include "AyDecoder.h"

#include "GameMusicChecks.h"
#include "Pcm16ToFloat.h"
#include "TextEncoding.h"

#include <gme/gme.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

namespace {

constexpr int kSampleRate = 48000;
constexpr double kStereoDepth = 0.2;
// Render in slices so the scratch buffer stays fixed and the sample count
// handed to the library always fits its int parameter.
constexpr size_t kSliceFrames = 2048;
// The library ends a track only when its data ends or after long silence, so
// a looping track would play on past the length shown. Its fade, started at
// that length, ends it; one second keeps a WAV export, which renders one
// second past a stated length, ending in silence.
constexpr int kFadeMs = 1000;
// The library counts the fade start in samples in an int: later starts overflow.
constexpr int kLatestFadeStartMs = 6 * 3600 * 1000;

// A GYM stream is checked whole before the library sees it; an hour of one
// is a few megabytes.
constexpr size_t kMaxGymBytes = 64u << 20;

const char* const kExtensions[] = {"ay", "nsf", "gbs", "hes", "kss", "vgm", "vgz", "spc", "gym"};

// The library's loaders trust a few header fields that, when malformed, make it
// read outside its buffers or its emulated memory map, or spin; and it plays a
// VGM naming no chip it emulates as silence. Those fields are checked first
// (GameMusicChecks.h); a file that fails is refused like any file the library
// rejects.

// Reads up to `limit` bytes, through zlib so gzip-compressed files (VGZ) read
// as the library will see them.
std::vector<uint8_t> ReadHead(const std::string& path, size_t limit) {
    std::vector<uint8_t> bytes;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t chunk[16384];
    while (bytes.size() < limit) {
        const size_t want = std::min(sizeof chunk, limit - bytes.size());
        const int got = gzread(f, chunk, static_cast<unsigned>(want));
        if (got <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    gzclose(f);
    return bytes;
}

// A gzip file ends with the length of its data; the library sizes its buffer
// from it, so a truncated or damaged file can ask for gigabytes. Deflate
// cannot shrink data by more than about 1032:1, which bounds an honest length.
bool GzipLengthIsSound(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char magic[2] = {};
    if (!in.read(reinterpret_cast<char*>(magic), 2) || magic[0] != 0x1F || magic[1] != 0x8B) return true;
    in.seekg(-4, std::ios::end);
    const std::streamoff trailerAt = in.tellg();
    unsigned char isize[4] = {};
    if (trailerAt < 2 || !in.read(reinterpret_cast<char*>(isize), 4)) return false;
    const uint64_t length = isize[0] | (isize[1] << 8) | (isize[2] << 16) | (uint64_t(isize[3]) << 24);
    return length <= (static_cast<uint64_t>(trailerAt) + 4) * 1032;
}

bool HeaderIsSound(const std::string& path) {
    if (!GzipLengthIsSound(path)) return false;
    gme_type_t type = nullptr;
    if (gme_identify_file(path.c_str(), &type) != nullptr || !type) return true;  // left to the library
    if (type == gme_ay_type) return AyLayoutIsSound(ReadHead(path, 1 << 20));
    if (type == gme_nsf_type) return NsfHeaderIsSound(ReadHead(path, 0x80));
    if (type == gme_gbs_type) return GbsHeaderIsSound(ReadHead(path, 0x70));
    if (type == gme_gym_type) {
        const std::vector<uint8_t> file = ReadHead(path, kMaxGymBytes + 1);
        return file.size() <= kMaxGymBytes && GymStreamIsSound(file);
    }
    if (type == gme_vgm_type || type == gme_vgz_type) {
        const std::vector<uint8_t> head = ReadHead(path, 0x40);
        return VgmHeaderIsSound(head) && VgmDeclaresPlayableChip(head);
    }
    return true;
}

}  // namespace

AyDecoder::~AyDecoder() { Release(); }

bool AyDecoder::CanHandleExtension(const std::string& lowerExt) {
    for (const char* ext : kExtensions) {
        if (lowerExt == ext) return true;
    }
    return false;
}

void AyDecoder::Release() {
    if (emu) {
        gme_delete(emu);
        emu = nullptr;
    }
}

bool AyDecoder::Open(const std::string& path) {
    // The previous file goes first, so two emulators never coexist.
    Release();
    trackCount = 1;
    track = 0;
    systemName.clear();

    if (!HeaderIsSound(path)) return false;
    Music_Emu* opened = nullptr;
    if (gme_open_file(path.c_str(), &opened, kSampleRate) != nullptr || !opened) {
        if (opened) gme_delete(opened);
        return false;
    }
    emu = opened;
    gme_set_stereo_depth(emu, kStereoDepth);

    gme_type_t type = gme_type(emu);
    const char* system = type ? gme_type_system(type) : nullptr;
    if (system) systemName = system;

    trackCount = gme_track_count(emu);
    slice.assign(kSliceFrames * 2, 0);
    if (!StartTrack(0)) {
        Release();
        trackCount = 1;
        systemName.clear();
        return false;
    }
    return true;
}

bool AyDecoder::StartTrack(int index) {
    if (gme_start_track(emu, index) != nullptr) return false;
    track = index;
    gme_info_t* info = nullptr;
    if (gme_track_info(emu, &info, index) == nullptr && info && info->play_length > 0)
        gme_set_fade_msecs(emu, std::min(info->play_length, kLatestFadeStartMs), kFadeMs);
    if (info) gme_free_info(info);
    return true;
}

bool AyDecoder::SelectSubsong(int index) {
    if (index < 0 || !emu || index >= trackCount) return false;
    return StartTrack(index);
}

size_t AyDecoder::Render(float* out, size_t frames) {
    if (!emu || gme_track_ended(emu)) return 0;

    size_t done = 0;
    while (done < frames) {
        const size_t n = std::min(frames - done, kSliceFrames);
        // The library writes every sample asked for, or fails and none is used.
        if (gme_play(emu, static_cast<int>(n * 2), slice.data()) != nullptr) return 0;
        Pcm16ToFloat(slice.data(), n * 2, out + done * 2);
        done += n;
    }
    return frames;
}

TrackMetadata AyDecoder::Metadata() const {
    TrackMetadata md;
    if (!emu) return md;

    std::string system = systemName.empty() ? std::string("unknown system") : systemName;
    gme_info_t* info = nullptr;
    if (gme_track_info(emu, &info, track) == nullptr && info) {
        // The tags are the file's 8-bit bytes, except a VGM's UTF-16 GD3
        // tag, which the library (as scripts/setup builds it) hands on as
        // valid UTF-8 that TextToUtf8 keeps as it is.
        md.title = TextToUtf8(info->song);
        md.author = TextToUtf8(info->author);
        if (info->system && info->system[0]) system = TextToUtf8(info->system);
        if (info->play_length > 0) md.durationSeconds = info->play_length / 1000.0;
    }
    if (info) gme_free_info(info);

    md.format = system;
    md.subsongCount = trackCount;
    md.currentSubsong = track;
    return md;
}
