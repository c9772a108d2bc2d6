// The window procedure. The App side of each message lives in WindowActions;
// this file is the Win32 side: which message does what, the tray menu, and the
// size limits. Nothing here shows a message: settings files fail silently.
#include "WindowProc.h"

#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App.h"
#include "SessionFiles.h"
#include "TextUtil.h"
#include "WindowActions.h"
#include "WindowConfig.h"
#include "imgui.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND, UINT, WPARAM, LPARAM);

uint32_t g_ResizeWidth = 0, g_ResizeHeight = 0;
bool g_WantFontRebuild = false;

namespace {

// Tray menu item ids.
enum TrayCommand : UINT { kTrayShow = 1, kTrayPlayPause, kTrayNext, kTrayPrevious, kTrayExit };

// Set once the exit save has run: a logoff saves at WM_ENDSESSION and the
// window may still be destroyed afterwards, which must not save again.
bool g_ExitSaved = false;

// The tray icon's record, kept so that a re-add and the removal at exit use it.
struct TrayIcon {
    NOTIFYICONDATAW data = {};
    ShellNotifyIconFn notify = nullptr;  // null until the host adds the icon
    bool shown = false;
} g_Tray;

// The taskbar was created anew: its icons are gone. The old one is removed
// first, since adding an icon that is still there fails. Without an icon a
// hidden window comes back as a minimised one, on the taskbar.
void ReAddTrayIcon(HWND hwnd) {
    if (!g_Tray.notify) return;
    g_Tray.notify(NIM_DELETE, &g_Tray.data);
    g_Tray.shown = g_Tray.notify(NIM_ADD, &g_Tray.data) != FALSE;
    if (!g_Tray.shown && !IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
}

// Outer window size for a client size at the window's DPI.
SIZE OuterSize(HWND hwnd, WindowSize client) {
    RECT r = {0, 0, client.width, client.height};
    AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, GetDpiForWindow(hwnd));
    return {r.right - r.left, r.bottom - r.top};
}

void ShowFromTray(HWND hwnd) {
    ShowWindow(hwnd, SW_RESTORE);
    SetForegroundWindow(hwnd);
}

void DropFiles(HDROP drop) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    std::vector<std::wstring> paths;
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        DragQueryFileW(drop, i, &name[0], length + 1);
        name.resize(length);
        paths.push_back(std::move(name));
    }
    AddDroppedPaths(*g_App, paths);
}

// The window menu's loop took the releases of Alt and Space: without them the
// interface would hold both down, and the next Space would not count as a press.
void ReleaseKeysTakenByMenu() {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    const struct {
        int vk;
        ImGuiKey key;
    } keys[] = {{VK_SPACE, ImGuiKey_Space},
                {VK_LMENU, ImGuiKey_LeftAlt},
                {VK_RMENU, ImGuiKey_RightAlt},
                {VK_MENU, ImGuiMod_Alt}};
    for (const auto& k : keys)
        if (!(GetKeyState(k.vk) & 0x8000)) io.AddKeyEvent(k.key, false);
}

void TrayMenu(HWND hwnd) {
    App& app = *g_App;
    POINT at;
    GetCursorPos(&at);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kTrayShow, L"Show Vornelle");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kTrayPlayPause, app.IsPlaying() ? L"Pause" : L"Play");
    AppendMenuW(menu, MF_STRING, kTrayNext, L"Next track");
    AppendMenuW(menu, MF_STRING, kTrayPrevious, L"Previous track");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kTrayExit, L"Exit");
    // A menu of a background window only closes on an outside click when the
    // window is foreground while it tracks and gets a message right after.
    SetForegroundWindow(hwnd);
    const UINT id = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr);
    PostMessageW(hwnd, WM_NULL, 0, 0);
    DestroyMenu(menu);
    switch (id) {
        case kTrayShow:
            ShowFromTray(hwnd);
            break;
        case kTrayPlayPause:
            app.PlayPause();
            break;
        case kTrayNext:
            app.Next();
            break;
        case kTrayPrevious:
            app.Prev();
            break;
        case kTrayExit:
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
            break;
        default:
            break;
    }
}

// The window settings, every tab and the session, then the now-playing file.
// A window hidden in the tray reports a 0 by 0 client, which keeps the saved size.
void SaveOnce(HWND hwnd) {
    if (g_ExitSaved) return;
    g_ExitSaved = true;
    RECT rc = {};
    WindowSize client{};
    if (GetClientRect(hwnd, &rc)) client = {rc.right - rc.left, rc.bottom - rc.top};
    const std::string folder = WideToUtf8(GetAppDataDir());
    if (g_App) {
        const WindowSize normal{g_App->savedClientSize[0], g_App->savedClientSize[1]};
        const WindowSize size = ClientSizeToSave(g_App->miniMode, client, normal);
        SaveAtExit(*g_App, folder, size.width, size.height);
    } else if (!folder.empty() && client.width >= 100 && client.height >= 100) {
        SaveWindowConfig(folder + "\\window.cfg", client.width, client.height);
    }
}

}  // namespace

bool AddTrayIcon(HWND hwnd, HICON icon, ShellNotifyIconFn notify) {
    g_Tray.data = {};
    g_Tray.data.cbSize = sizeof(g_Tray.data);
    g_Tray.data.hWnd = hwnd;
    g_Tray.data.uID = kTrayIconId;
    g_Tray.data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    g_Tray.data.uCallbackMessage = kTrayMessage;
    g_Tray.data.hIcon = icon;
    lstrcpynW(g_Tray.data.szTip, L"Vornelle", 128);
    g_Tray.notify = notify;
    g_Tray.shown = notify(NIM_ADD, &g_Tray.data) != FALSE;
    return g_Tray.shown;
}

void RemoveTrayIcon() {
    if (g_Tray.notify) g_Tray.notify(NIM_DELETE, &g_Tray.data);
    g_Tray = {};
}

bool TrayIconShown() { return g_Tray.shown; }

LRESULT WINAPI WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (ImGui_ImplWin32_WndProcHandler(hwnd, msg, wParam, lParam)) return 1;
    static const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    if (msg == taskbarCreated && taskbarCreated != 0) {
        ReAddTrayIcon(hwnd);
        return 0;
    }
    switch (msg) {
        case WM_SIZE:
            if (wParam == SIZE_MINIMIZED) {
                // A minimised window lives only in the tray, when there is an icon to bring it back.
                if (g_Tray.shown) ShowWindow(hwnd, SW_HIDE);
            } else {
                g_ResizeWidth = LOWORD(lParam);
                g_ResizeHeight = HIWORD(lParam);
            }
            return 0;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            const int dpi = static_cast<int>(GetDpiForWindow(hwnd));
            if (g_App && g_App->miniMode) {
                const SIZE outer = OuterSize(hwnd, CompactClientSize(dpi));
                info->ptMinTrackSize = {outer.cx, outer.cy};
                info->ptMaxTrackSize = {outer.cx, outer.cy};
            } else {
                // Taller when the interface needs more to keep its transport
                // panel and a few playlist rows.
                WindowSize least = MinNormalClientSize(dpi);
                if (g_App) least.height = std::max(least.height, g_App->minClientHeight);
                const SIZE outer = OuterSize(hwnd, least);
                info->ptMinTrackSize = {outer.cx, outer.cy};
            }
            return 0;
        }
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_KEYMENU) {
                if (lParam != ' ') return 0;  // Alt and F10 open no window menu; Alt+Space does
                const LRESULT result = DefWindowProcW(hwnd, msg, wParam, lParam);
                ReleaseKeysTakenByMenu();
                return result;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_DROPFILES:
            if (g_App) DropFiles(reinterpret_cast<HDROP>(wParam));
            DragFinish(reinterpret_cast<HDROP>(wParam));
            return 0;
        case WM_DPICHANGED: {
            const RECT* r = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            g_WantFontRebuild = true;
            return 0;
        }
        case WM_APPCOMMAND:
            if (g_App && HandleAppCommand(*g_App, GET_APPCOMMAND_LPARAM(lParam))) return 1;
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case kTrayMessage:
            if (lParam == WM_LBUTTONDBLCLK)
                ShowFromTray(hwnd);
            else if ((lParam == WM_RBUTTONUP || lParam == WM_CONTEXTMENU) && g_App)
                TrayMenu(hwnd);
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // The session ends without destroying the window: save now.
            if (wParam) SaveOnce(hwnd);
            return 0;
        case WM_DESTROY:
            SaveOnce(hwnd);
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}
