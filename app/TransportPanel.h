// The bordered panel at the bottom of the main window: the loaded track's
// title, author, format and subsong buttons, the seek bar, the transport and
// mode buttons, and the volume slider.
//
// Window thread only; `s` is the interface scale. The buttons work on the
// selected tab.
#pragma once

class App;

void DrawTransportPanel(App& app, float s);
