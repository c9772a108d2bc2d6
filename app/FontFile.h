// The check that a font file is whole before the GUI library's font loader
// sees it. The loader trusts every offset and count in the file (it reads
// past the end of a truncated one) and stops the program on data it cannot
// parse, so a damaged system font must be turned away here.
#pragma once

#include <cstddef>

// True when `data` is a TrueType font (glyph outlines in "glyf") whose tables
// the loader reads all lie inside the data: the table directory, "head" with
// its magic number, "hhea", "hmtx", "maxp", "loca" and "glyf", and a Unicode
// character map of a layout the loader reads (formats 0, 4, 6, 12, 13) whose
// glyph numbers are all below the font's glyph count.
// Fonts with CFF outlines and font collections are refused.
bool IsLoadableTrueTypeFont(const unsigned char* data, size_t size);
