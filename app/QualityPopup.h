// The quality settings popup: audio output in use, always on top, tracker and
// SID render settings, fade time of endless tracks, loudness normalisation,
// file association, HVSC folder and the now-playing file. Each control acts at
// once.
//
// Window thread only; `window` is the main window (its z-order and the owner of
// the dialogs), `s` the interface scale, `anchor` where the popup opens.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "imgui.h"

class App;

void DrawQualitySettingsPopup(App& app, HWND window, float s, ImVec2 anchor);

// What the popup calls outside itself (the system's by default; tests answer
// the dialogs and the registry).
struct QualityPopupCalls {
    std::function<std::string(HWND)> openFolder;
    std::function<std::string(HWND, const std::string& name, const std::string& extension)> saveFile;
    std::function<bool()> registerAssociations;
};
extern QualityPopupCalls g_QualityPopupCalls;

// Whole minutes of a fade time in seconds, for the slider: truncated, and
// saturated to the int range for any value (negative, huge or not a number).
int FadeMinutes(double seconds);
