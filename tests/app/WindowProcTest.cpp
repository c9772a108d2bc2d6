// The window procedure's tray icon on a real window: added again when the
// shell's taskbar is created anew, and a window without an icon is never hidden
// by minimising. The shell is a fake that can refuse the icon.
#include "WindowProc.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
