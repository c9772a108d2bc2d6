// Picks the decoder for a file by its lower-case extension alone, never by
// content. Both functions keep no state and may run on several threads.
#pragma once

#include "IDecoder.h"

#include <memory>
#include <string>

// True when a decoder of this build takes the path's extension. Touches no file.
bool IsSupportedFile(const std::string& path);

// True when the path's extension is one the SID decoder takes. Touches no file.
bool IsSidFile(const std::string& path);

// For a file whose length its decoder takes from the header alone (SID: the
// song-length database's entry for the start song): true, with `seconds` as
// the opened decoder's Metadata() would give it (0 when none), without
// setting up the decoder. False for the other formats; `seconds` is then
// left alone.
bool PeekDecoderLength(const std::string& path, double& seconds);

// An opened decoder for the file, or null when no decoder takes the extension
// or the chosen one fails to open it (no other decoder is tried).
std::unique_ptr<IDecoder> CreateDecoderForFile(const std::string& path);
