// Which concrete decoders this build contains. A decoder is left out when its
// library is missing from the build (or, until every decoder has landed, when
// its header is not there yet); the factory then offers none of its
// extensions, so no playlist takes a file it cannot play.
#pragma once

#if __has_include("SidDecoder.h") && defined(VORNELLE_HAVE_SIDPLAYFP)
#define VORNELLE_HAS_SID_DECODER 1
#endif
#if __has_include("AsapDecoder.h")
#define VORNELLE_HAS_ASAP_DECODER 1
#endif
#if __has_include("AyDecoder.h") && defined(VORNELLE_HAVE_GME)
#define VORNELLE_HAS_AY_DECODER 1
#endif
#if __has_include("YmDecoder.h")
#define VORNELLE_HAS_YM_DECODER 1
#endif
#if __has_include("WavDecoder.h")
#define VORNELLE_HAS_WAV_DECODER 1
#endif
#if __has_include("FlacDecoder.h")
#define VORNELLE_HAS_FLAC_DECODER 1
#endif
#if __has_include("Mp3Decoder.h")
#define VORNELLE_HAS_MP3_DECODER 1
#endif
#if __has_include("OpenmptDecoder.h")
#define VORNELLE_HAS_OPENMPT_DECODER 1
#endif
