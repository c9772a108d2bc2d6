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

// Window sizes at a DPI: every length given at 96 DPI becomes value * dpi / 96
// in integers, the division truncating.
int ScaleForDpi(int value, int dpi);

// The client size at start-up: a valid saved size is used as saved (physical
// pixels, not rescaled), with the height raised to the smallest restored
// height; otherwise the default size. `saved` is null when there is no valid file.
WindowSize StartClientSize(const WindowSize* saved, int dpi);
// The client size that compact mode pins the window to.
WindowSize CompactClientSize(int dpi);
// The smallest client size the user can drag the normal window to.
WindowSize MinNormalClientSize(int dpi);
// What the exit save writes: the current client size, or in compact mode the
// normal size saved on entering it, so the next start gets the user's size back.
WindowSize ClientSizeToSave(bool compactMode, WindowSize client, WindowSize savedNormal);
