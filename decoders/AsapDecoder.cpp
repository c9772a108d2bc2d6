#include "AsapDecoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <vector>

#include "sapplay.h"

namespace {

constexpr size_t kMaxModuleBytes = 65000;
constexpr int kSampleRate = 48000;

}  // namespace

AsapDecoder::AsapDecoder() : asap(ASAP_New()) {}

AsapDecoder::~AsapDecoder() {
    if (asap) ASAP_Delete(asap);
}

bool AsapDecoder::CanHandleExtension(const std::string& lowerExt) {
    return lowerExt == "sap";
}

bool AsapDecoder::Open(const std::string& path) {
    if (!asap) return false;
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file) return false;
        // Read one byte past the limit to tell "exactly 65000" from "more".
        std::vector<unsigned char> bytes(kMaxModuleBytes + 1);
        file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const size_t length = static_cast<size_t>(file.gcount());
        if (length == 0 || length > kMaxModuleBytes) return false;

        ASAP_SetSampleRate(asap, kSampleRate);
        if (!ASAP_Load(asap, path.c_str(), bytes.data(), static_cast<int>(length))) return false;
        const ASAPInfo* info = ASAP_GetInfo(asap);
        stereo = ASAPInfo_GetChannels(info) == 2;
        song = ASAPInfo_GetDefaultSong(info);
        return ASAP_PlaySong(asap, song, -1);
    } catch (...) {
        return false;
    }
}

size_t AsapDecoder::Render(float* out, size_t frames) {
    if (!asap || frames == 0) return 0;
    const size_t channels = stereo ? 2 : 1;
    // The library counts bytes in an int.
    if (frames > static_cast<size_t>(INT_MAX) / (2 * channels)) frames = INT_MAX / (2 * channels);
    std::vector<short> buffer;
    try {
        buffer.assign(frames * channels, 0);
    } catch (...) {
        return 0;
    }
    const int bytes = ASAP_Generate(asap, reinterpret_cast<unsigned char*>(buffer.data()),
                                    static_cast<int>(buffer.size() * sizeof(short)),
                                    ASAPSampleFormat_S16_L_E);
    if (bytes < 1) return 0;
    const size_t n = static_cast<size_t>(bytes) / (2 * channels);
    constexpr float kScale = 1.0f / 32768.0f;
    for (size_t i = 0; i < n; ++i) {
        if (stereo) {
            out[2 * i] = buffer[2 * i] * kScale;
            out[2 * i + 1] = buffer[2 * i + 1] * kScale;
        } else {
            out[2 * i] = out[2 * i + 1] = buffer[i] * kScale;
        }
    }
    return n;
}

TrackMetadata AsapDecoder::Metadata() const {
    TrackMetadata meta;
    if (!asap) return meta;
    const ASAPInfo* info = ASAP_GetInfo(asap);
    meta.title = ASAPInfo_GetTitleOrFilename(info);
    meta.author = ASAPInfo_GetAuthor(info);
    meta.format = stereo ? "SAP (stereo POKEY)" : "SAP (POKEY)";
    meta.subsongCount = ASAPInfo_GetSongs(info);
    meta.currentSubsong = song;
    const int ms = ASAPInfo_GetDuration(info, song);
    if (ms > 0) meta.durationSeconds = ms / 1000.0;
    return meta;
}

bool AsapDecoder::SelectSubsong(int index) {
    if (!asap) return false;
    if (!ASAP_PlaySong(asap, index, -1)) return false;
    song = index;
    return true;
}

bool AsapDecoder::SeekSeconds(double seconds) {
    if (!asap) return false;
    // NaN and out-of-range times would make the conversion undefined.
    if (std::isnan(seconds)) return false;
    const double ms = std::min(std::max(seconds * 1000.0, 0.0), static_cast<double>(INT_MAX));
    return ASAP_Seek(asap, static_cast<int>(ms));
}
