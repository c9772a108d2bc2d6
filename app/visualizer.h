// The drawing routines of the visualisation panel: oscilloscope and spectrum
// from the engine's recent output, the tracker pattern around the playing row
// with channel mute and solo buttons, and the instrument or sample names.
//
// Each draws into a rectangle of `size` pixels (already scaled) at the layout
// position and leaves the position below it. Window thread only.
#pragma once

#include <cstddef>

#include "imgui.h"

class PlaybackEngine;

namespace visualizer {

constexpr int kBands = 24;

// One frame of the spectrum: the level of each band (centres 80 Hz to 10 kHz,
// evenly spaced on a log scale) in the mono mix of n frames at 48000 Hz, oldest
// first. A level rises at once and falls 18 % of the way towards a lower one.
// With n <= 63 the levels are left as they are.
void UpdateSpectrum(const float* left, const float* right, size_t n, float smoothed[kBands]);

void DrawOscilloscope(PlaybackEngine& engine, ImVec2 size);
void DrawBars(PlaybackEngine& engine, ImVec2 size);
// `scale` is the interface scale, for two spacings.
void DrawPatternView(PlaybackEngine& engine, ImVec2 size, float scale);
void DrawInstruments(PlaybackEngine& engine, ImVec2 size);

}  // namespace visualizer
