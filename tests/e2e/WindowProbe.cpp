/*
 * Finds the program's windows by enumerating top-level windows and matching the owning process,
 * the class name and, when asked, visibility. It drives those windows by posting or sending the
 * messages the system and the user would produce. The tray functions build an icon record with id
 * 1 on the main window to query the shell about the icon or to drop it. Most actions are posted
 * and return at once, so callers must poll for their effect; SimulateLogoff and FindMessageBox do
 * their own waiting.
 */
#include "WindowProbe.h"

#include <shellapi.h>

namespace probe {

namespace {

// Carries the search criteria into the enumeration callback through its LPARAM and brings the
// first match back in found.
struct Search {
    DWORD pid;
    const wchar_t* className;
    bool visibleOnly;
    HWND found = nullptr;
};

// Returning FALSE stops EnumWindows at the first match, so only one window is reported even when
// several qualify. Class names are read into 64 characters, so longer ones are cut.
BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM param) {
    Search& s = *reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    if (owner == s.pid && lstrcmpW(name, s.className) == 0 && (!s.visibleOnly || IsWindowVisible(hwnd))) {
        s.found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND FindTopLevel(DWORD pid, const wchar_t* className, bool visibleOnly) {
    Search s{pid, className, visibleOnly};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// The text is cut to 4095 characters plus the null.
std::wstring TextOf(HWND hwnd) {
    wchar_t text[4096] = {};
    GetWindowTextW(hwnd, text, 4096);
    return text;
}

}  // namespace

HWND FindMainWindow(DWORD pid) { return FindTopLevel(pid, L"VornelleWndClass", false); }

// For a null or destroyed handle, only exists is set, to false, and every other field keeps its
// default. MapWindowPoints treats the RECT as two POINTs, left-top and right-bottom, turning
// client coordinates into screen coordinates.
WindowState ReadState(HWND hwnd) {
    WindowState s;
    s.exists = hwnd && IsWindow(hwnd);
    if (!s.exists) return s;
    s.visible = IsWindowVisible(hwnd);
    s.minimized = IsIconic(hwnd);
    s.foreground = GetForegroundWindow() == hwnd;
    s.topmost = (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    GetClientRect(hwnd, &s.client);
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&s.client), 2);
    return s;
}

void PostClose(HWND hwnd) { PostMessageW(hwnd, WM_CLOSE, 0, 0); }

void PostMinimise(HWND hwnd) { PostMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); }

// wParam is the window itself; lParam carries the command in its high word and 0 in its low word.
void PostAppCommand(HWND hwnd, int command) {
    PostMessageW(hwnd, WM_APPCOMMAND, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(0, command));
}

// Posts WM_APP + 1 with wParam 1, the id TrayIconOf uses, and the mouse message as lParam.
void PostTrayMouse(HWND hwnd, UINT mouseMessage) { PostMessageW(hwnd, WM_APP + 1, 1, mouseMessage); }

namespace {

NOTIFYICONDATAW TrayIconOf(HWND hwnd) {
    NOTIFYICONDATAW data = {};
    data.cbSize = sizeof(data);
    data.hWnd = hwnd;
    data.uID = 1;
    return data;
}

}  // namespace

// Changing nothing succeeds only for an icon the shell has.
bool TrayIconPresent(HWND hwnd) {
    NOTIFYICONDATAW data = TrayIconOf(hwnd);
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// Because the icon is deleted first, TrayIconPresent turns true again only if the window re-adds
// it after the TaskbarCreated message. RegisterWindowMessageW gives every process the same id for
// that name.
void RestartTaskbar(HWND hwnd) {
    NOTIFYICONDATAW data = TrayIconOf(hwnd);
    Shell_NotifyIconW(NIM_DELETE, &data);
    PostMessageW(hwnd, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
}

// Each send waits up to 10 s and aborts if the window hangs. answer stays 0 when the send fails or
// times out, so false can mean no answer as well as a refusal. The process is then killed with
// code 0 whatever the answer.
bool SimulateLogoff(HWND hwnd, HANDLE process) {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &ignored);
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 10000);
    return answer != 0;
}

HWND OpenMenu(DWORD pid) { return FindTopLevel(pid, L"#32768", true); }

// Each key is posted as a down-up pair, in order, directly into the queue; nothing waits for the
// keys to be handled.
void PostKeys(HWND hwnd, const std::vector<UINT>& keys) {
    for (UINT key : keys) {
        PostMessageW(hwnd, WM_KEYDOWN, key, 1);
        PostMessageW(hwnd, WM_KEYUP, key, 0xC0000001);
    }
}

// Polls every 50 ms; a timeoutMs of 0 still looks once. It takes the first visible window of that
// class in the process, and on timeout box is null and both strings are empty.
MessageBoxInfo FindMessageBox(DWORD pid, int timeoutMs) {
    MessageBoxInfo info;
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        if (HWND box = FindTopLevel(pid, L"#32770", true)) {
            info.box = box;
            info.caption = TextOf(box);
            info.text = TextOf(GetDlgItem(box, 0xFFFF));  // the message box's text control
            return info;
        }
        Sleep(50);
    }
    return info;
}

// Posts the IDOK button's BN_CLICKED notification to the box, as a press of its OK button would.
void PressOk(const MessageBoxInfo& box) { PostMessageW(box.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

}  // namespace probe
