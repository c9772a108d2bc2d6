// The transient lines between the playlist and the visualisation panel: the
// lack of any audio output, the files Add folder has found so far, the
// progress or result of a whole-playlist export, the last play failure, a
// playlist file that could not be read or saved, the now-playing file that
// cannot be written, and the progress or result of a single-track export.
// Results stay until dismissed; the audio line until sound is back.
//
// Window thread only; `s` is the interface scale.
#pragma once

class App;

void DrawStatusBanners(App& app, float s);
