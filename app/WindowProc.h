// The procedure of the program's one window: minimising to the tray and the
// tray menu, media keys, dropped files and folders, DPI changes, the window's
// size limits, and saving everything when the window is destroyed or the user
// logs off. Window thread only.
#pragma once

#include <windows.h>

#include <cstdint>

// Tray icon id and the message its mouse events arrive with (lParam carries the
// mouse message itself: no NIM_SETVERSION is sent).
constexpr UINT kTrayIconId = 1;
constexpr UINT kTrayMessage = WM_APP + 1;

// Written here, read and cleared by the host's loop.
extern uint32_t g_ResizeWidth, g_ResizeHeight;  // pending client size; 0, 0 when none
extern bool g_WantFontRebuild;                  // the DPI changed: rebuild fonts and style

LRESULT WINAPI WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
