// The public calls over YmMusic. Nothing here throws past the C boundary.
#include "ymplay.h"

#include "YmPlayer.h"

#include <cstdio>
#include <new>
#include <vector>

namespace {

// Sample rates that ymMusicCreateWithRate accepts; any rate outside this range makes it return
// null.
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 384000;

// Fails when the file cannot be opened, sought or fully read, is empty, or is larger than
// kMaxYmFileBytes. The size comes from seeking to the end and calling ftell.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool ok = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0 && size_t(size) <= ymplay::kMaxYmFileBytes && std::fseek(f, 0, SEEK_SET) == 0) {
            out.resize(size_t(size));
            ok = std::fread(out.data(), 1, out.size(), f) == out.size();
        }
    }
    std::fclose(f);
    return ok;
}

}  // namespace

extern "C" {

YMMUSIC* ymMusicCreateWithRate(int rate) {
    if (rate < kMinRate || rate > kMaxRate) return nullptr;
    // The nothrow new returns null when allocation fails, so the C caller gets null instead of an
    // exception.
    return new (std::nothrow) YmMusic(rate);
}

ymbool ymMusicLoad(YMMUSIC* music, const char* path) {
    if (!music) return YMFALSE;
    try {
        std::vector<uint8_t> bytes;
        if (!path || !ReadWholeFile(path, bytes)) {
            // LoadBytes clears loaded and playing and sets over before it parses, so the previous
            // song does not stay playable after a failed read.
            music->LoadBytes(nullptr, 0);  // unloads
            return YMFALSE;
        }
        return music->LoadBytes(bytes.data(), bytes.size()) ? YMTRUE : YMFALSE;
    } catch (...) {
        // Sets the same state a failed LoadBytes leaves, without calling it again inside the
        // handler.
        music->loaded = false;
        music->over = true;
        return YMFALSE;
    }
}

void ymMusicSetLoopMode(YMMUSIC* music, ymbool loop) {
    if (music) music->loop = loop != YMFALSE;
}

void ymMusicPlay(YMMUSIC* music) {
    if (music && music->loaded) music->playing = true;
}

ymbool ymMusicCompute(YMMUSIC* music, ymsample* buffer, int count) {
    // Returns YMTRUE only when at least one sample of the song was rendered. A stopped or finished
    // song fills the whole buffer with silence.
    if (!buffer || count <= 0) return YMFALSE;
    if (!music || !music->loaded || !music->playing || music->over) {
        for (int i = 0; i < count; ++i) buffer[i] = 0;
        return YMFALSE;
    }
    try {
        return music->Compute(buffer, count) > 0 ? YMTRUE : YMFALSE;
    } catch (...) {  // only an allocation can throw
        for (int i = 0; i < count; ++i) buffer[i] = 0;
        return YMFALSE;
    }
}

ymbool ymMusicIsOver(YMMUSIC* music) {
    return (!music || !music->loaded || music->over) ? YMTRUE : YMFALSE;
}

ymbool ymMusicIsSeekable(YMMUSIC* music) {
    // Every supported layout is a plain register dump: any frame can start.
    return (music && music->loaded) ? YMTRUE : YMFALSE;
}

void ymMusicSeek(YMMUSIC* music, ymu32 timeInMs) {
    if (!music || !music->loaded) return;
    // The product is taken in 64 bits so it cannot overflow; for example, 1500 ms at 50 frames per
    // second gives frame 75.
    music->SeekFrame(uint64_t(timeInMs) * music->song.frameRate / 1000);
}

void ymMusicGetInfo(YMMUSIC* music, ymMusicInfo_t* info) {
    if (!info) return;
    static const char kEmpty[] = "";
    // The strings start out empty, so callers get valid texts even when nothing is loaded.
    info->pSongName = info->pSongAuthor = info->pSongComment = kEmpty;
    info->pSongType = info->pSongPlayer = kEmpty;
    info->musicTimeInSec = info->musicTimeInMs = 0;
    if (!music || !music->loaded) return;
    const ymplay::YmSong& s = music->song;
    info->pSongName = s.name.c_str();
    info->pSongAuthor = s.author.c_str();
    info->pSongComment = s.comment.c_str();
    info->pSongType = music->type.c_str();
    info->pSongPlayer = music->player.c_str();
    // For example, 3000 frames at 50 per second gives 60000 ms, or 60 s.
    const uint64_t ms = uint64_t(s.frameCount) * 1000 / s.frameRate;
    info->musicTimeInMs = ymu32(ms);
    info->musicTimeInSec = ymu32(ms / 1000);
}

void ymMusicDestroy(YMMUSIC* music) {
    delete music;
}

}  // extern "C"
