// The one unit that compiles the WAV, FLAC and MP3 decoding libraries.
#define MINIAUDIO_IMPLEMENTATION
#include "DrLibs.h"
