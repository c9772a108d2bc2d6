#include "YmDecoder.h"

#include <StSound/StSoundLibrary.h>

#include <algorithm>

#include "FileBytes.h"
#include "Pcm16ToFloat.h"
#include "TextEncoding.h"
#include "YmFileCheck.h"

namespace {

constexpr int kSampleRate = 48000;
// Render asks the library for at most this many samples at a time.
constexpr size_t kBlockFrames = 4096;

}  // namespace

YmDecoder::~YmDecoder() {
    if (music) ymMusicDestroy(music);
}

bool YmDecoder::CanHandleExtension(const std::string& lowerExt) { return lowerExt == "ym"; }

bool YmDecoder::Open(const std::string& path) {
    try {
        // The library trusts the file's numbers; it sees only files that pass.
        std::vector<uint8_t> bytes;
        if (!ReadFileAtMost(path, kMaxYmFileBytes, bytes) || !CheckYmFile(bytes.data(), bytes.size(), kSampleRate))
            return false;
        scratch.resize(kBlockFrames);
    } catch (...) {
        return false;
    }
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
    if (!music || ymMusicIsOver(music)) return 0;
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(frames - done, kBlockFrames);
        // The library writes every sample asked for: silence once the song is over.
        ymMusicCompute(music, scratch.data(), static_cast<ymint>(n));
        MonoPcm16ToStereoFloat(scratch.data(), n, out + 2 * done);
        done += n;
    }
    return frames;
}

TrackMetadata YmDecoder::Metadata() const {
    TrackMetadata meta;
    if (!music) return meta;
    ymMusicInfo_t info = {};
    ymMusicGetInfo(music, &info);
    // The file's own 8-bit texts.
    meta.title = TextToUtf8(info.pSongName);
    meta.author = TextToUtf8(info.pSongAuthor);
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
    // The library takes unsigned milliseconds: negative and NaN times seek to
    // the start, larger ones are held at the top of the range.
    double ms = seconds * 1000.0;
    if (!(ms > 0.0)) ms = 0.0;
    ms = std::min(ms, 4294967295.0);
    // A song that has played to its end stays over through a seek: it is
    // started again first.
    if (ymMusicIsOver(music)) ymMusicRestart(music);
    ymMusicSeek(music, static_cast<ymu32>(ms));
    return true;
}
