/* sapplay: plays Atari 8-bit SAP music (types B, C, D, S and R) on an
 * emulated 6502 with one or two POKEY chips.
 *
 * A C interface: one ASAP object per tune. Load a module from memory, start
 * a song, then pull samples with ASAP_Generate. Songs count from 0;
 * durations and positions are in milliseconds. The default output rate is
 * 44100 Hz; mono tunes give one channel, STEREO tunes two (left = first
 * POKEY). An object is used by one thread at a time; nothing here blocks
 * or touches files, and every call returns in bounded time whatever the
 * tune's code does.
 */
#ifndef SAPPLAY_H
#define SAPPLAY_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ASAP ASAP;
typedef struct ASAPInfo ASAPInfo;

typedef enum {
    ASAPSampleFormat_U8 = 0,
    ASAPSampleFormat_S16_L_E = 1,
    ASAPSampleFormat_S16_B_E = 2
} ASAPSampleFormat;

/* Null only when memory runs out. */
ASAP* ASAP_New(void);
void ASAP_Delete(ASAP* self);

/* 8000..192000 Hz; takes effect at the next ASAP_PlaySong. */
void ASAP_SetSampleRate(ASAP* self, int sampleRate);

/* Loads a module held in memory; the file name only supplies the format
 * (its extension, "sap" in any case) and the fallback title. False for a
 * format this library does not play or a malformed module; the object is
 * then empty until the next successful load. */
bool ASAP_Load(ASAP* self, const char* filename, const unsigned char* module, int moduleLen);

/* Never null; describes the loaded module (empty fields before a load). */
const ASAPInfo* ASAP_GetInfo(const ASAP* self);

int ASAPInfo_GetChannels(const ASAPInfo* info);
int ASAPInfo_GetSongs(const ASAPInfo* info);
int ASAPInfo_GetDefaultSong(const ASAPInfo* info);
const char* ASAPInfo_GetTitleOrFilename(const ASAPInfo* info);
const char* ASAPInfo_GetAuthor(const ASAPInfo* info);
/* Length of `song` in milliseconds, or -1 when the module does not say. */
int ASAPInfo_GetDuration(const ASAPInfo* info, int song);

/* Starts `song` from its beginning. `duration` in milliseconds limits the
 * output; -1 plays without end. False when nothing is loaded, the song does
 * not exist or the tune's initialisation never returns. */
bool ASAP_PlaySong(ASAP* self, int song, int duration);

/* Moves to `position` milliseconds of the playing song (by restarting and
 * emulating forward when going back). False when no song is playing. */
bool ASAP_Seek(ASAP* self, int position);

/* Fills `buffer` with whole sample frames in `format` and returns the bytes
 * written: less than asked only at the end of a song started with a
 * duration, 0 when nothing is playing. */
int ASAP_Generate(ASAP* self, unsigned char* buffer, int bufferLen, ASAPSampleFormat format);

#ifdef __cplusplus
}
#endif

#endif
