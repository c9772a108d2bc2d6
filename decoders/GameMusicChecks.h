// Checks of the header fields that the game-music library's loaders trust.
//
// Malformed values in these fields make the library read outside its buffers
// or its emulated memory map, or spin far slower than real time. Each function
// takes the first bytes of the (decompressed) file and answers false when the
// file must not reach the library. Too-short input passes: the library
// refuses it itself; so do structures the library checks on its own.
#pragma once

#include <cstdint>
#include <vector>

// AY (ZXAYEMUL): the whole file.
bool AyLayoutIsSound(const std::vector<uint8_t>& file);
// NSF: at least the 0x80-byte header.
bool NsfHeaderIsSound(const std::vector<uint8_t>& file);
// GBS: at least the 0x70-byte header.
bool GbsHeaderIsSound(const std::vector<uint8_t>& file);
// VGM: at least the 0x40-byte header.
bool VgmHeaderIsSound(const std::vector<uint8_t>& file);
// VGM: whether the header declares a chip the library emulates (SN76489 or
// YM2612). The library plays any other VGM (Game Boy, AY-3-8910, arcade FM
// chips and more) as silence.
bool VgmDeclaresPlayableChip(const std::vector<uint8_t>& file);
// GYM: the whole file. The library reads each frame's commands up to the
// frame's closing 0 without looking for the end of the data.
bool GymStreamIsSound(const std::vector<uint8_t>& file);
