/* ymplay: plays Atari ST YM register-dump files through an emulated YM2149.
 *
 * Reads YM2!, YM3!, YM3b, YM5! and YM6! files, plain or LHA-compressed, with
 * digidrums and the YM6 timer effects, and renders signed 16-bit mono at the
 * rate given at creation. The calls below are the whole public surface; a
 * music object is used by one thread at a time. Texts in ymMusicInfo_t stay
 * owned by the music object and are valid until the next load or destroy.
 */
#ifndef YMPLAY_H
#define YMPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int ymbool;
typedef int16_t ymsample;
typedef uint32_t ymu32;
#define YMTRUE 1
#define YMFALSE 0

typedef struct YmMusic YMMUSIC;

typedef struct {
    const char* pSongName;    /* empty when the file has none */
    const char* pSongAuthor;  /* empty when the file has none */
    const char* pSongComment; /* empty when the file has none */
    const char* pSongType;    /* file layout, e.g. "YM6! (LHA)" */
    const char* pSongPlayer;  /* what renders it, e.g. "YM6" */
    ymu32 musicTimeInSec;
    ymu32 musicTimeInMs;
} ymMusicInfo_t;

/* Returns null for a rate outside 8000..384000 Hz or when out of memory. */
YMMUSIC* ymMusicCreateWithRate(int rate);
/* Loads a file (path handed unchanged to fopen). On failure nothing stays
 * loaded. Loading stops playback; call ymMusicPlay to start. */
ymbool ymMusicLoad(YMMUSIC* music, const char* path);
void ymMusicSetLoopMode(YMMUSIC* music, ymbool loop);
void ymMusicPlay(YMMUSIC* music);
/* Fills count samples; silence when stopped, over or not loaded. Returns
 * YMFALSE when no music sample was produced. */
ymbool ymMusicCompute(YMMUSIC* music, ymsample* buffer, int count);
/* True once the last frame has been played (loop off) or nothing is loaded. */
ymbool ymMusicIsOver(YMMUSIC* music);
ymbool ymMusicIsSeekable(YMMUSIC* music);
/* Moves to the frame at that time; past the end means the song is over. */
void ymMusicSeek(YMMUSIC* music, ymu32 timeInMs);
void ymMusicGetInfo(YMMUSIC* music, ymMusicInfo_t* info);
void ymMusicDestroy(YMMUSIC* music);

#ifdef __cplusplus
}
#endif

#endif
