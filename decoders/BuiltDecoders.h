// Which of the decoders over optional libraries this build contains. A decoder
// whose library is missing from the build is left out, and the factory then
// offers none of its extensions, so no playlist takes a file it cannot play.
#pragma once

#ifdef VORNELLE_HAVE_SIDPLAYFP
#define VORNELLE_HAS_SID_DECODER 1
#endif
#ifdef VORNELLE_HAVE_GME
#define VORNELLE_HAS_AY_DECODER 1
#endif
