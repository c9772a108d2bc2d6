// The one unit that compiles the WAV, FLAC and MP3 decoding libraries.
#define DR_WAV_IMPLEMENTATION
#define DR_FLAC_IMPLEMENTATION
#define DR_MP3_IMPLEMENTATION
#include "DrLibs.h"
