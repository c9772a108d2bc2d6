// The main window's frame: the one full-window GUI window that every section
// is drawn into, in a fixed order; the keyboard shortcuts; the header with its
// six icon buttons; the compact "mini" view and the switch into and out of it;
// the About and Shortcuts popups.
//
// Window thread only. `s` is the interface scale, read from g_UiScale once at
// the start of each frame. A null window handle is allowed (headless tests):
// the compact-mode switch then changes App's state but sizes no window.
#pragma once

#include <windows.h>

#include "imgui.h"

class App;

// The window's DPI divided by 96; 1 until the host sets it.
extern float g_UiScale;

// Where the header's popups open: the lower-left corner of their button + 4·s.
struct HeaderAnchors {
    ImVec2 shortcuts, view, equalizer, settings;
};

// The whole interface for one frame, between the library's new-frame and render calls.
void DrawUI(App& app, HWND window);

// The sections of DrawUI.
void DrawMiniView(App& app, HWND window, float s);
HeaderAnchors DrawHeader(App& app, HWND window, float s);
void DrawAboutPopup(float s);
void DrawShortcutsPopup(float s, ImVec2 anchor);
void DrawShortcutRow(const char* key, const char* description, float s);

// The shortcut keys of the window (skipped while a text field takes input).
void HandleShortcutKeys(App& app);

// Outer window size for a client area of w x h with the main window's style.
SIZE OuterSizeForClient(int w, int h, UINT dpi);

// Entering keeps the current client size in App::savedClientSize, for leaving
// compact mode and for the size saved when the window closes in compact mode.
void EnterCompactMode(App& app, HWND window);
void LeaveCompactMode(App& app, HWND window);
