// Plays YM files at 48000 Hz once through (looping off); the library's mono
// 16-bit samples go to both channels.
#include "YmDecoder.h"

#include "ymplay.h"

#include <vector>

namespace {

constexpr int kSampleRate = 48000;

}  // namespace

YmDecoder::~YmDecoder() {
    if (music) ymMusicDestroy(music);
}

bool YmDecoder::CanHandleExtension(const std::string& lowerExt) {
    return lowerExt == "ym";
}

bool YmDecoder::Open(const std::string& path) {
    YMMUSIC* player = ymMusicCreateWithRate(kSampleRate);
    if (!player) return false;
    if (!ymMusicLoad(player, path.c_str())) {
        ymMusicDestroy(player);
        return false;
    }
    ymMusicSetLoopMode(player, YMFALSE);
    ymMusicPlay(player);
    // The previous file stays loaded until the new one has loaded.
    if (music) ymMusicDestroy(music);
    music = player;
    return true;
}

size_t YmDecoder::Render(float* out, size_t frames) {
    if (!music || ymMusicIsOver(music) || frames == 0) return 0;
    std::vector<ymsample> buffer;
    try {
        buffer.assign(frames, 0);
    } catch (...) {
        return 0;
    }
    // The library takes an int count; larger requests are made in pieces.
    constexpr size_t kChunk = 1u << 20;
    for (size_t done = 0; done < frames; done += kChunk) {
        const size_t n = frames - done < kChunk ? frames - done : kChunk;
        ymMusicCompute(music, buffer.data() + done, int(n));
    }
    for (size_t i = 0; i < frames; ++i) {
        const float s = buffer[i] * (1.0f / 32768.0f);
        out[2 * i] = s;
        out[2 * i + 1] = s;
    }
    return frames;
}

TrackMetadata YmDecoder::Metadata() const {
    TrackMetadata meta;
    if (!music) return meta;
    ymMusicInfo_t info = {};
    ymMusicGetInfo(music, &info);
    if (info.pSongName) meta.title = info.pSongName;
    if (info.pSongAuthor) meta.author = info.pSongAuthor;
    meta.format = "YM (Atari ST";
    if (info.pSongPlayer && info.pSongPlayer[0]) {
        meta.format += ", ";
        meta.format += info.pSongPlayer;
    }
    meta.format += ")";
    meta.subsongCount = 1;
    meta.currentSubsong = 0;
    if (info.musicTimeInMs > 0) meta.durationSeconds = info.musicTimeInMs / 1000.0;
    return meta;
}

bool YmDecoder::SeekSeconds(double seconds) {
    if (!music || !ymMusicIsSeekable(music)) return false;
    // Negative and NaN times start from the beginning; huge ones end the song.
    double ms = seconds * 1000.0;
    if (!(ms > 0.0)) ms = 0.0;
    if (ms > 4294967295.0) ms = 4294967295.0;
    ymMusicSeek(music, ymu32(ms));
    return true;
}
