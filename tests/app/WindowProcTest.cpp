// The window procedure's tray icon on a real window: added again when the
// shell's taskbar is created anew, and a window without an icon is never hidden
// by minimising. The shell is a fake that can refuse the icon.
#include "WindowProc.h"

#include <gtest/gtest.h>

#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

IMGUI_IMPL_API bool ImGui_ImplWin32_Init(void* hwnd);
IMGUI_IMPL_API void ImGui_ImplWin32_Shutdown();

namespace {

struct FakeShell {
    bool refuseAdd = false;
    std::vector<DWORD> calls;  // NIM_ADD, NIM_DELETE ... in order
    NOTIFYICONDATAW lastAdd = {};
} g_Shell;

BOOL WINAPI FakeNotify(DWORD message, PNOTIFYICONDATAW data) {
    g_Shell.calls.push_back(message);
    if (message != NIM_ADD) return TRUE;
    g_Shell.lastAdd = *data;
    return !g_Shell.refuseAdd;
}

class TrayWindow : public testing::Test {
protected:
    void SetUp() override {
        g_Shell = FakeShell{};
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = WndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VornelleTrayTest";
        RegisterClassExW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"tray test", WS_OVERLAPPEDWINDOW, 100, 100, 600, 500, nullptr,
                               nullptr, wc.hInstance, nullptr);
        ASSERT_NE(hwnd, nullptr);
        ShowWindow(hwnd, SW_SHOWNORMAL);
    }
    void TearDown() override {
        RemoveTrayIcon();
        // The real procedure would save the settings on WM_DESTROY.
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
        DestroyWindow(hwnd);
    }

    void Pump() {
        for (MSG msg; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&msg);
    }
    // What Explorer broadcasts to every top-level window when it starts again.
    void TaskbarCreated() {
        PostMessageW(hwnd, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        Pump();
    }
    void Minimise() {
        PostMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        Pump();
    }
    void Restore() {
        ShowWindow(hwnd, SW_RESTORE);
        Pump();
    }
    bool Visible() const { return IsWindowVisible(hwnd) != FALSE; }

    HWND hwnd = nullptr;
    HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
};

TEST_F(TrayWindow, IconAddedAgainWhenTheTaskbarIsCreated) {
    ASSERT_TRUE(AddTrayIcon(hwnd, icon, FakeNotify));
    Minimise();
    EXPECT_FALSE(Visible()) << "a minimised window lives in the tray";

    g_Shell.calls.clear();
    g_Shell.lastAdd = {};
    TaskbarCreated();
    ASSERT_EQ(g_Shell.calls, (std::vector<DWORD>{NIM_DELETE, NIM_ADD}));
    const NOTIFYICONDATAW& added = g_Shell.lastAdd;
    EXPECT_EQ(added.cbSize, sizeof(NOTIFYICONDATAW));
    EXPECT_EQ(added.hWnd, hwnd);
    EXPECT_EQ(added.uID, kTrayIconId);
    EXPECT_EQ(added.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(added.uCallbackMessage, kTrayMessage);
    EXPECT_EQ(added.hIcon, icon);
    EXPECT_STREQ(added.szTip, L"Vornelle");
    EXPECT_TRUE(TrayIconShown());
    EXPECT_FALSE(Visible()) << "the icon is back: the window stays in the tray";
}

TEST_F(TrayWindow, NoIconAtStartKeepsTheWindowOnTheTaskbarUntilOneIsAdded) {
    g_Shell.refuseAdd = true;
    EXPECT_FALSE(AddTrayIcon(hwnd, icon, FakeNotify));
    EXPECT_FALSE(TrayIconShown());
    Minimise();
    EXPECT_TRUE(Visible()) << "without an icon a hidden window could not be reached";
    EXPECT_TRUE(IsIconic(hwnd));

    // The shell starts later and the icon is added: minimising hides again.
    g_Shell.refuseAdd = false;
    TaskbarCreated();
    EXPECT_TRUE(TrayIconShown());
    Restore();
    Minimise();
    EXPECT_FALSE(Visible());
}

TEST_F(TrayWindow, HiddenWindowComesBackWhenTheIconCannotBeAddedAgain) {
    ASSERT_TRUE(AddTrayIcon(hwnd, icon, FakeNotify));
    Minimise();
    ASSERT_FALSE(Visible());

    g_Shell.refuseAdd = true;
    TaskbarCreated();
    EXPECT_FALSE(TrayIconShown());
    EXPECT_TRUE(Visible()) << "the tray lost the icon: the window is on the taskbar again";
    EXPECT_TRUE(IsIconic(hwnd)) << "minimised, as the user left it";
    Restore();
    Minimise();
    EXPECT_TRUE(Visible());
}

// The window menu on a real window, with the interface's input behind it.
class WindowMenu : public TrayWindow {
protected:
    void SetUp() override {
        TrayWindow::SetUp();
        ImGui::CreateContext();
        ImGui_ImplWin32_Init(hwnd);
        hook = SetWindowsHookExW(WH_CALLWNDPROC, SeeMenuLoop, nullptr, GetCurrentThreadId());
        menuLoops = 0;
    }
    void TearDown() override {
        UnhookWindowsHookEx(hook);
        ImGui_ImplWin32_Shutdown();
        ImGui::DestroyContext();
        TrayWindow::TearDown();
    }
    // Counts the menu loops entered and ends each one from a timer inside it.
    static LRESULT CALLBACK SeeMenuLoop(int code, WPARAM wParam, LPARAM lParam) {
        const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && m->message == WM_ENTERMENULOOP) {
            ++menuLoops;
            SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
                KillTimer(nullptr, id);
                EndMenu();
            });
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    // The state of `key` after the interface's queued input events.
    static bool QueuedDown(ImGuiKey key) {
        bool down = ImGui::IsKeyDown(key);
        for (const ImGuiInputEvent& e : ImGui::GetCurrentContext()->InputEventsQueue)
            if (e.Type == ImGuiInputEventType_Key && e.Key.Key == key) down = e.Key.Down;
        return down;
    }

    HHOOK hook = nullptr;
    static inline int menuLoops = 0;
};

// Alt+Space opens the window menu; its loop takes the releases of both keys,
// which the interface is then told of, or it would hold Space down and miss
// the next press. Alt alone and F10 open nothing.
TEST_F(WindowMenu, AltSpaceOpensItAndLeavesNoKeyHeld) {
    const struct {
        const char* name;
        LPARAM key;  // of SC_KEYMENU: the character typed with Alt, 0 for Alt alone or F10
        int loops;
    } cases[] = {{"Alt alone or F10", 0, 0}, {"Alt+Space", ' ', 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        menuLoops = 0;
        // As the keys arrive: Alt, then Space, whose character asks for the menu.
        SendMessageW(hwnd, WM_SYSKEYDOWN, VK_MENU, 0x20000001);
        SendMessageW(hwnd, WM_SYSKEYDOWN, VK_SPACE, 0x20000001);
        ASSERT_TRUE(QueuedDown(ImGuiKey_Space));
        EXPECT_EQ(SendMessageW(hwnd, WM_SYSCOMMAND, SC_KEYMENU, k.key), 0);
        EXPECT_EQ(menuLoops, k.loops);
        if (k.loops == 0) continue;
        EXPECT_FALSE(QueuedDown(ImGuiKey_Space));
        EXPECT_FALSE(QueuedDown(ImGuiKey_LeftAlt));
        EXPECT_FALSE(QueuedDown(ImGuiMod_Alt));
    }
}

}  // namespace
