// The view and equalizer popups of the header and the visualisation panel
// above the playlist, with the splitter that sets its height.
//
// Window thread only; `s` is the interface scale, `anchor` the screen point
// where a popup opens (below its header button).
#pragma once

#include "imgui.h"

class App;

// "ViewSelect": what the visualisation panel shows.
void DrawViewPopup(App& app, float s, ImVec2 anchor);
// "Equalizer": the eight band sliders and Reset.
void DrawEqualizerPopup(App& app, float s, ImVec2 anchor);
// The panel for App::visMode (drawn only when it is not Off) and its splitter.
// It is at most `maxHeight` high, whatever height the user chose.
void DrawVisPanel(App& app, float s, float maxHeight = 1e30f);
