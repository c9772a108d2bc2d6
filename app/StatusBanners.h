// The transient lines between the playlist and the visualisation panel: the
// progress or result of a whole-playlist export, the last play failure and the
// progress or result of a single-track export. Results stay until dismissed.
//
// Window thread only; `s` is the interface scale.
#pragma once

class App;

void DrawStatusBanners(App& app, float s);
