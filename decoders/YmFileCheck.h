// The checks a YM file must pass before the YM player library sees it.
//
// The library trusts every count, size and offset in a YM file and in the LHA
// header around a packed one: a header that claims more frames, drum bytes or
// packed data than the file holds makes it read past its buffers, a frame rate
// of 0 divides by zero and one above the output rate never ends a frame. This
// reads the file the way the library will (the same LHA header fields, the
// same -lh5- data) and accepts it only when every such number fits.
//
// Accepted: the register-dump layouts YM2!, YM3!, YM3b, YM5! and YM6!, the
// sample-mixing layout MIX1 and the tracker layouts YMT1 and YMT2, plain or
// packed with -lh5- in a level-0 LHA header whose CRC matches. For the last
// three the sample tables and every line that starts or loops a sample are
// checked too: the library trusts them while it plays and when it seeks.
#pragma once

#include <cstddef>
#include <cstdint>

// Largest file, and largest unpacked song, handed to the library. Real YM
// files are far smaller; the limit keeps the library's 32-bit millisecond
// arithmetic from wrapping.
constexpr size_t kMaxYmFileBytes = 16u << 20;

// True when the library may load these bytes. `outputRate` is the rate the
// player renders at (a song's frame rate may not exceed it).
bool CheckYmFile(const uint8_t* data, size_t size, int outputRate);
