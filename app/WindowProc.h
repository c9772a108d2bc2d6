// The procedure of the program's one window: minimising to the tray and the
// tray menu, media keys, dropped files and folders, DPI changes, the window's
// size limits, and saving everything when the window is destroyed or the user
// logs off. Window thread only.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

// Tray icon id and the message its mouse events arrive with (lParam carries the
// mouse message itself: no NIM_SETVERSION is sent).
constexpr UINT kTrayIconId = 1;
constexpr UINT kTrayMessage = WM_APP + 1;

// The tray icon, added by the host at start-up and again whenever the shell's
// taskbar is created anew (Explorer restarted), removed at exit. While it is not
// there, minimising keeps the window on the taskbar: a hidden window without an
// icon could not be reached. `notify` is the seam for tests.
using ShellNotifyIconFn = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
bool AddTrayIcon(HWND hwnd, HICON icon, ShellNotifyIconFn notify = Shell_NotifyIconW);
void RemoveTrayIcon();
bool TrayIconShown();

// Written here, read and cleared by the host's loop.
extern uint32_t g_ResizeWidth, g_ResizeHeight;  // pending client size; 0, 0 when none
extern bool g_WantFontRebuild;                  // the DPI changed: rebuild fonts and style

LRESULT WINAPI WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
