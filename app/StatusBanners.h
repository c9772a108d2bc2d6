// The transient lines between the playlist and the visualisation panel: the
// lack of any audio output, the files Add folder has found so far, the
// progress or result of a whole-playlist export,
// the last play failure and the progress or result of a single-track export.
// Results stay until dismissed; the audio line until sound is back.
//
// Window thread only; `s` is the interface scale.
#pragma once

class App;

void DrawStatusBanners(App& app, float s);
