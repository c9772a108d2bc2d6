// Game-music emulator adapter: see AyDecoder.h.
#include "AyDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include <zlib.h>

// Last: its macros (check, require, likely, byte) must not reach other headers.
#include <gme/gme.h>

namespace {

constexpr int kSampleRate = 48000;
constexpr double kStereoDepth = 0.2;
// Render in slices so the scratch buffer stays fixed and the sample count
// handed to the library always fits its int parameter.
constexpr size_t kSliceFrames = 2048;

const char* const kExtensions[] = {"ay", "nsf", "gbs", "hes", "kss", "vgm", "vgz", "spc", "gym"};

// The library's loaders trust a few header fields that, when malformed, make it
// read outside its buffers or its emulated memory map, or stop on an assertion.
// Those fields are checked here first, from the formats' public descriptions;
// a file that fails is refused like any file the library rejects.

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

uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// AY (ZXAYEMUL): structures are reached through signed big-endian offsets
// relative to the offset's own position. Every structure the player walks,
// and each memory block's data, must start inside the file (the library
// itself shortens a block that runs past the end).
bool AyLayoutIsSound(const std::vector<uint8_t>& f) {
    const size_t size = f.size();
    if (size < 20) return true;  // too short for the library to accept
    auto target = [&](size_t at, size_t need, size_t& out) {
        if (at + 2 > size) return false;
        const int16_t rel = static_cast<int16_t>((f[at] << 8) | f[at + 1]);
        const long pos = static_cast<long>(at) + rel;
        if (pos < 0 || static_cast<size_t>(pos) + need > size) return false;
        out = static_cast<size_t>(pos);
        return true;
    };
    const size_t songs = f[16] + 1u;
    size_t table = 0;
    if (!target(18, songs * 4, table)) return false;
    for (size_t i = 0; i < songs; ++i) {
        size_t data = 0, points = 0, blocks = 0;
        if (!target(table + i * 4 + 2, 14, data)) return false;
        if (!target(data + 10, 6, points)) return false;
        if (!target(data + 12, 2, blocks)) return false;
        for (size_t at = blocks; ((f[at] << 8) | f[at + 1]) != 0; at += 6) {
            size_t block = 0;
            if (at + 6 + 2 > size) return false;  // entry and the next address
            if (!target(at + 4, 1, block)) return false;
        }
    }
    return true;
}

// GBS: the stack and the play routine must lie where the emulated Game Boy
// has memory: not in echo RAM, OAM, the unusable area or the I/O registers
// (0xE000-0xFF7F). A push writes below the stack pointer.
bool GbsHeaderIsSound(const std::vector<uint8_t>& f) {
    if (f.size() < 0x70) return true;  // the library refuses short files
    const uint32_t init = Le16(f, 0x08), play = Le16(f, 0x0A), stack = Le16(f, 0x0C);
    if (init >= 0xE000 || play >= 0xE000) return false;
    if (stack > 0xE000 && stack < 0xFF82) return false;
    return true;
}

// VGM: chip clocks far outside real hardware make the library's resampler
// overrun its buffer or spin. Zero means the chip is absent.
bool VgmHeaderIsSound(const std::vector<uint8_t>& f) {
    if (f.size() < 0x40) return true;
    const uint32_t version = Le32(f, 0x08);
    const uint32_t sn76489 = Le32(f, 0x0C), ym2413 = Le32(f, 0x10);
    const uint32_t ym2612 = version >= 0x110 ? Le32(f, 0x2C) : 0;
    const uint32_t ym2151 = version >= 0x110 ? Le32(f, 0x30) : 0;
    auto sane = [](uint32_t clock, uint32_t most) { return clock == 0 || (clock >= 100000 && clock <= most); };
    return sane(sn76489, 8000000) && sane(ym2413, 10000000) && sane(ym2612, 10000000) &&
           sane(ym2151, 10000000);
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
    if (type == gme_gbs_type) return GbsHeaderIsSound(ReadHead(path, 0x70));
    if (type == gme_vgm_type || type == gme_vgz_type) return VgmHeaderIsSound(ReadHead(path, 0x40));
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
    track = 0;
    if (gme_start_track(emu, 0) != nullptr) {
        Release();
        trackCount = 1;
        systemName.clear();
        return false;
    }
    return true;
}

bool AyDecoder::SelectSubsong(int index) {
    if (index < 0 || !emu || index >= trackCount) return false;
    if (gme_start_track(emu, index) != nullptr) return false;
    track = index;
    return true;
}

size_t AyDecoder::Render(float* out, size_t frames) {
    if (!emu || gme_track_ended(emu)) return 0;

    short slice[kSliceFrames * 2];
    const float scale = 1.0f / 32768.0f;
    size_t done = 0;
    while (done < frames) {
        const size_t n = (frames - done < kSliceFrames) ? frames - done : kSliceFrames;
        std::memset(slice, 0, n * 2 * sizeof(short));
        if (gme_play(emu, static_cast<int>(n * 2), slice) != nullptr) return 0;
        float* dst = out + done * 2;
        for (size_t i = 0; i < n * 2; ++i) dst[i] = slice[i] * scale;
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
        if (info->song) md.title = info->song;
        if (info->author) md.author = info->author;
        if (info->system && info->system[0]) system = info->system;
        if (info->play_length > 0) md.durationSeconds = info->play_length / 1000.0;
    }
    if (info) gme_free_info(info);

    md.format = system;
    md.subsongCount = trackCount;
    md.currentSubsong = track;
    return md;
}
