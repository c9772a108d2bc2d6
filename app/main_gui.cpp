// vornelle.exe: the entry point and the program's only window. Creates the
// window, the Direct3D 11 device and swap chain, the tray icon and the GUI
// context, restores the saved settings and playlists, starts the audio output,
// runs the frame loop until the window is closed, and tears everything down in
// the reverse order. Everything here runs on the window thread.
#include <windows.h>
#include <d3d11.h>
#include <shellapi.h>

#include <mutex>
#include <string>

#include "App.h"
#include "MainLoop.h"
#include "MainWindow.h"
#include "Playlist.h"
#include "SessionFiles.h"
#include "TextUtil.h"
#include "WindowConfig.h"
#include "WindowProc.h"
#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"
#include "theme.h"

ID3D11Device* g_pd3dDevice = nullptr;
ID3D11DeviceContext* g_pd3dDeviceContext = nullptr;
IDXGISwapChain* g_pSwapChain = nullptr;
ID3D11RenderTargetView* g_mainRenderTargetView = nullptr;
bool g_SwapChainOccluded = false;

namespace {

const wchar_t kClassName[] = L"VornelleWndClass";
constexpr int kWindowX = 100, kWindowY = 100;
const float kClearColor[4] = {0.0706f, 0.0706f, 0.0902f, 1.0f};

template <class T>
void ReleaseAndNull(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

void CleanupDeviceD3D() {
    ReleaseAndNull(g_mainRenderTargetView);
    ReleaseAndNull(g_pSwapChain);
    ReleaseAndNull(g_pd3dDeviceContext);
    ReleaseAndNull(g_pd3dDevice);
}

bool InitDirect3D(HWND hwnd) {
    DXGI_SWAP_CHAIN_DESC sd = {};
    sd.BufferDesc.RefreshRate = {60, 1};
    sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    sd.SampleDesc.Count = 1;
    sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    sd.BufferCount = 2;
    sd.OutputWindow = hwnd;
    sd.Windowed = TRUE;
    sd.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    sd.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    auto create = [&](D3D_DRIVER_TYPE driver) {
        return D3D11CreateDeviceAndSwapChain(nullptr, driver, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &sd,
                                             &g_pSwapChain, &g_pd3dDevice, nullptr, &g_pd3dDeviceContext);
    };
    HRESULT hr = create(D3D_DRIVER_TYPE_HARDWARE);
    if (hr == DXGI_ERROR_UNSUPPORTED) hr = create(D3D_DRIVER_TYPE_WARP);
    return hr == S_OK;
}

void RecreateRenderTargetView() {
    ReleaseAndNull(g_mainRenderTargetView);
    g_pSwapChain->ResizeBuffers(0, g_ResizeWidth, g_ResizeHeight, DXGI_FORMAT_UNKNOWN, 0);
    g_ResizeWidth = g_ResizeHeight = 0;
    ID3D11Texture2D* backBuffer = nullptr;
    if (SUCCEEDED(g_pSwapChain->GetBuffer(0, IID_PPV_ARGS(&backBuffer))) && backBuffer) {
        g_pd3dDevice->CreateRenderTargetView(backBuffer, nullptr, &g_mainRenderTargetView);
        backBuffer->Release();
    }
}

// The client size from "window.cfg", or the default one.
WindowSize ChooseClientSize(int dpi) {
    const std::wstring path = GetConfigPath();
    WindowSize saved;
    const bool valid = !path.empty() && LoadWindowConfig(WideToUtf8(path), saved);
    return StartClientSize(valid ? &saved : nullptr, dpi);
}

// Fonts at the window's scale, and the style scaled from the unscaled base
// copy so that sizes never compound over several DPI changes.
void ApplyScale(HWND hwnd, const ImGuiStyle& baseStyle) {
    ImGuiIO& io = ImGui::GetIO();
    const float scale = ImGui_ImplWin32_GetDpiScaleForHwnd(hwnd);
    g_UiScale = scale;
    LoadFontsWithPolishSupport(io, scale);
    ImGuiStyle& style = ImGui::GetStyle();
    style = baseStyle;
    style.ScaleAllSizes(scale);
    // The base copy predates the fonts; the text size follows the font just loaded.
    if (io.Fonts->Fonts.Size > 0) style.FontSizeBase = io.Fonts->Fonts[0]->LegacySize;
}

// Only the very first start speaks through a message box; later losses show in the status line.
void ShowAudioStartMessages(HWND hwnd, PlaybackEngine& engine, bool started) {
    std::string text;
    {
        // The engine's output supervisor may already be retrying.
        std::lock_guard<std::mutex> lock(engine.outputMutex);
        if (!started)
            text = "Failed to start audio (WASAPI and fallback WinMM both failed):\n" + engine.wasapi.lastError +
                   "\n\nDetails of all WASAPI attempts:\n" + engine.audioLog + "\nWinMM error: " +
                   engine.waveOut.lastError + "\nPlease send the text above for further diagnostics.";
        else if (engine.usingWaveOut)
            text =
                "WASAPI failed on this device (details below), but audio is working via the fallback WinMM mode "
                "(slightly higher latency, but should play normally):\n\n" +
                engine.audioLog;
    }
    if (!started)
        MessageBoxA(hwnd, text.c_str(), "Vornelle - audio error", MB_ICONWARNING);
    else if (!text.empty())
        MessageBoxA(hwnd, text.c_str(), "Vornelle - audio fallback mode", MB_ICONINFORMATION);
}

// Argument 1 of the command line, when there is one; the rest are ignored.
void PlayCommandLineArgument(App& app) {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args) return;
    if (count > 1) PlayCommandLineFile(app, WideToUtf8(args[1]));
    LocalFree(args);
}

// The Direct3D window's part of a pass of the main loop.
class D3DLoopWindow : public LoopWindow {
public:
    D3DLoopWindow(App& app, HWND hwnd, const ImGuiStyle& baseStyle) : app(app), hwnd(hwnd), baseStyle(baseStyle) {}

    bool Occluded() override {
        if (g_SwapChainOccluded && g_pSwapChain->Present(0, DXGI_PRESENT_TEST) == DXGI_STATUS_OCCLUDED) return true;
        g_SwapChainOccluded = false;
        return false;
    }
    void Idle() override { Sleep(10); }
    void DrawFrame() override {
        if (g_ResizeWidth != 0 && g_ResizeHeight != 0) RecreateRenderTargetView();
        if (g_WantFontRebuild) {
            ImGui_ImplDX11_InvalidateDeviceObjects();
            ImGui::GetIO().Fonts->Clear();
            ApplyScale(hwnd, baseStyle);
            ImGui_ImplDX11_CreateDeviceObjects();
            g_WantFontRebuild = false;
        }
        ImGui_ImplDX11_NewFrame();
        ImGui_ImplWin32_NewFrame();
        ImGui::NewFrame();
        DrawUI(app, hwnd);
        ImGui::Render();
        g_pd3dDeviceContext->OMSetRenderTargets(1, &g_mainRenderTargetView, nullptr);
        if (g_mainRenderTargetView) g_pd3dDeviceContext->ClearRenderTargetView(g_mainRenderTargetView, kClearColor);
        ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
        g_SwapChainOccluded = g_pSwapChain->Present(1, 0) == DXGI_STATUS_OCCLUDED;
    }

private:
    App& app;
    HWND hwnd;
    const ImGuiStyle& baseStyle;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    ImGui_ImplWin32_EnableDpiAwareness();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    HICON classIcon =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    WNDCLASSEXW wc = {sizeof(wc), CS_CLASSDC, WndProc, 0,       0,          instance,
                      classIcon,  nullptr,    nullptr, nullptr, kClassName, classIcon};
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(0, kClassName, L"Vornelle", WS_OVERLAPPEDWINDOW, kWindowX, kWindowY, 900, 650, nullptr,
                                nullptr, instance, nullptr);

    const int dpi = static_cast<int>(GetDpiForWindow(hwnd));
    const WindowSize client = ChooseClientSize(dpi);
    RECT outer = {0, 0, client.width, client.height};
    AdjustWindowRectExForDpi(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    SetWindowPos(hwnd, nullptr, kWindowX, kWindowY, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    if (!InitDirect3D(hwnd)) {
        CleanupDeviceD3D();
        UnregisterClassW(kClassName, instance);
        return 1;
    }
    ShowWindow(hwnd, SW_SHOWDEFAULT);
    UpdateWindow(hwnd);
    DragAcceptFiles(hwnd, TRUE);

    HICON trayIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (!trayIcon) trayIcon = LoadIconW(nullptr, IDI_APPLICATION);
    AddTrayIcon(hwnd, trayIcon);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::StyleColorsDark();
    theme::Apply();
    const ImGuiStyle baseStyle = ImGui::GetStyle();
    ApplyScale(hwnd, baseStyle);

    // The platform backend loads XInput at Init and frees it at Shutdown; Wine's
    // XInput keeps a thread that then runs into freed code. Held here, it stays.
    LoadLibraryW(L"xinput1_4.dll");
    ImGui_ImplWin32_Init(hwnd);
    ImGui_ImplDX11_Init(g_pd3dDevice, g_pd3dDeviceContext);

    {
        App app;
        g_App = &app;
        LoadSession(app);
        if (app.alwaysOnTop) SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ShowAudioStartMessages(hwnd, app.engine, app.engine.Start());
        app.engine.SetVolume(app.volume);
        PlayCommandLineArgument(app);

        D3DLoopWindow window(app, hwnd, baseStyle);
        for (bool done = false; !done;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                if (msg.message == WM_QUIT) done = true;
            }
            if (!done) RunLoopPass(app, window);
        }

        RemoveTrayIcon();
        app.engine.Shutdown();
        ImGui_ImplDX11_Shutdown();
        ImGui_ImplWin32_Shutdown();
        ImGui::DestroyContext();
        CleanupDeviceD3D();
        DestroyWindow(hwnd);
        UnregisterClassW(kClassName, instance);
    }  // the App goes here, while COM is still up: its engine releases COM objects
    CoUninitialize();
    return 0;
}
