// The test helper that looks at and pokes the running program from outside,
// as the system and the user would: finds its window by class, reads the
// window's state, posts the messages a user's actions produce, simulates a
// logoff, and finds the popup menu and message boxes the program opens.
// Built with the end-to-end tests only; never installed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace probe {

// The program's main window in process `pid`; null when it has none (yet).
HWND FindMainWindow(DWORD pid);

struct WindowState {
    bool exists = false;
    bool visible = false;
    bool minimized = false;
    bool foreground = false;
    bool topmost = false;
    RECT client = {};  // in screen pixels
    int Width() const { return client.right - client.left; }
    int Height() const { return client.bottom - client.top; }
};
WindowState ReadState(HWND hwnd);

// User actions as the window receives them.
void PostClose(HWND hwnd);
void PostMinimise(HWND hwnd);
void PostAppCommand(HWND hwnd, int command);       // a media key, APPCOMMAND_*
void PostTrayMouse(HWND hwnd, UINT mouseMessage);  // WM_LBUTTONDBLCLK, WM_RBUTTONUP, ...

// The window's tray icon (id 1) as the shell holds it: whether it is there, and
// an Explorer restart: the shell drops the icon, then the new taskbar announces
// itself with the registered "TaskbarCreated" message.
bool TrayIconPresent(HWND hwnd);
void RestartTaskbar(HWND hwnd);

// A logoff as the system runs it: query-end-session (its answer returned),
// end-session, then the process is terminated without its window being destroyed.
bool SimulateLogoff(HWND hwnd, HANDLE process);

// The open popup menu of process `pid` (its window); null when none is open.
// Its items live in the program's memory: tests read them from a screenshot.
HWND OpenMenu(DWORD pid);
// Keys as the window's thread receives them (a tracking menu takes them all).
void PostKeys(HWND hwnd, const std::vector<UINT>& keys);

struct MessageBoxInfo {
    HWND box = nullptr;
    std::wstring caption, text;
};
// A message box of process `pid`, waited for up to `timeoutMs`.
MessageBoxInfo FindMessageBox(DWORD pid, int timeoutMs);
void PressOk(const MessageBoxInfo& box);

}  // namespace probe
