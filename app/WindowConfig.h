// The window settings file "window.cfg": the client size as
// "width=%d\nheight=%d\n", physical pixels at the DPI of the moment of saving.
#pragma once

#include <cstddef>
#include <string>

struct WindowSize {
    int width = 0;
    int height = 0;
};

// Only the start of the file is read.
constexpr size_t kWindowConfigMaxRead = 255;
// A saved side outside this range makes the file invalid.
constexpr int kWindowConfigMinSide = 200;
constexpr int kWindowConfigMaxSide = 10000;

std::string FormatWindowConfig(int width, int height);

// True when the text gives both numbers in the "width=%d\nheight=%d" pattern
// (white space between the items may be any run, also none; anything after the
// second number is ignored; the text ends at a zero byte) and both lie in
// kWindowConfigMinSide..kWindowConfigMaxSide. Numbers out of int range are
// out of range, never wrapped.
bool ParseWindowConfig(const std::string& text, WindowSize& size);

// ParseWindowConfig of the file's first kWindowConfigMaxRead bytes.
bool LoadWindowConfig(const std::string& utf8Path, WindowSize& size);
// Writes the file through WriteFileSafely.
bool SaveWindowConfig(const std::string& utf8Path, int width, int height);
