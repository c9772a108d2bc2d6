// The single-file WAV, FLAC and MP3 decoding libraries. dr_libs_impl.cpp
// compiles their implementations; every other unit that calls them includes
// this header for the declarations only.
#pragma once

#include <dr_flac.h>
#include <dr_mp3.h>
#include <dr_wav.h>
