// Game-music emulator adapter: see AyDecoder.h.
#include "AyDecoder.h"

#include <cstring>

// Last: its macros (check, require, likely, byte) must not reach other headers.
#include <gme/gme.h>

namespace {

constexpr int kSampleRate = 48000;
constexpr double kStereoDepth = 0.2;
// Render in slices so the scratch buffer stays fixed and the sample count
// handed to the library always fits its int parameter.
constexpr size_t kSliceFrames = 2048;

const char* const kExtensions[] = {"ay", "nsf", "gbs", "hes", "kss", "vgm", "vgz", "spc", "gym"};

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
