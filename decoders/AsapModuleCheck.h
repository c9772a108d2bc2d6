// What must hold of an Atari module before ASAP loads it.
//
// When ASAP loads a module it works out each song's length by walking the
// module's song and pattern tables. Two of those walks follow jumps written in
// the module and never end when the module makes them go round: an RMT
// pattern whose "go to" command leads back to itself without a note, and a
// CMC song whose repeat command is met again inside the part it repeats, which
// starts the repeat over. These checks walk the same tables the same way (a
// superset of the library's walks), with a bound, before the library sees the
// module; every other format's walks end by themselves.
#pragma once

#include <cstdint>
#include <string>

// False when loading the module would not end. `module` points at the file's
// `length` bytes inside the guard region the decoder gives the library, and
// `lowerExt` is the extension the library will go by.
bool AsapModuleScansEnd(const std::string& lowerExt, const uint8_t* module, int length);
