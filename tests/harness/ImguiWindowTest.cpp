// Dear ImGui on Direct3D 11 in a real window, driven the way the window program
// drives it: the Win32 and DX11 backends, the Windows UI font with the Polish
// letters, the font rebuild of a DPI change, and a click the interface sees once.
// Under Wine the prefix has no Segoe UI; scripts/wine-harness puts DejaVu Sans
// there under that name, so the program's font path is the one that runs.
#include <windows.h>
#include <d3d11.h>

#include <gtest/gtest.h>

#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"

#include <cstdlib>
#include <initializer_list>
#include <string>

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND, UINT, WPARAM, LPARAM);

namespace {

constexpr int kClientWidth = 640, kClientHeight = 480;
const float kClear[4] = {0.0706f, 0.0706f, 0.0902f, 1.0f};
const ImWchar kPolishRanges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0};
const char* const kPolishText = "Zażółć gęślą jaźń ĄĆĘŁŃÓŚŹŻ";
const char16_t kPolishLetters[] = u"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";

LRESULT WINAPI WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (ImGui_ImplWin32_WndProcHandler(hwnd, msg, wParam, lParam)) return 1;
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Where the program finds its interface font: segoeui.ttf in the Windows fonts folder.
std::string SystemUiFontPath() {
    wchar_t dir[MAX_PATH] = {};
    GetWindowsDirectoryW(dir, MAX_PATH);
    const std::wstring wide = std::wstring(dir) + L"\\Fonts\\segoeui.ttf";
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// The window with its Direct3D 11 device and swap chain, made once for all the
// tests (making a device takes seconds under Wine).
struct Screen {
    std::string Create() {
        // The platform backend loads XInput at Init and unloads it at Shutdown.
        // Wine's XInput runs a device thread of its own, which then now and then
        // crashes the process on code that is gone; held here, it stays loaded.
        LoadLibraryW(L"xinput1_4.dll");
        ImGui_ImplWin32_EnableDpiAwareness();
        wc = {sizeof(wc), CS_CLASSDC,           WndProc, 0, 0, GetModuleHandleW(nullptr), nullptr, nullptr, nullptr,
              nullptr,    L"VornelleImguiTest", nullptr};
        if (!RegisterClassExW(&wc)) return "RegisterClassExW failed";
        RECT r = {0, 0, kClientWidth, kClientHeight};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"Vornelle", WS_OVERLAPPEDWINDOW, 100, 100, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
        if (!hwnd) return "CreateWindowExW failed";

        DXGI_SWAP_CHAIN_DESC sd = {};
        sd.BufferCount = 2;
        sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        sd.BufferDesc.RefreshRate = {60, 1};
        sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        sd.OutputWindow = hwnd;
        sd.SampleDesc.Count = 1;
        sd.Windowed = TRUE;
        sd.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        sd.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
        HRESULT hr = E_FAIL;
        for (D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
            hr = D3D11CreateDeviceAndSwapChain(nullptr, driver, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &sd,
                                               &swapChain, &device, nullptr, &context);
            if (hr != DXGI_ERROR_UNSUPPORTED) break;
        }
        if (hr != S_OK) return "D3D11CreateDeviceAndSwapChain failed";
        ShowWindow(hwnd, SW_SHOWDEFAULT);
        UpdateWindow(hwnd);
        if (swapChain->GetBuffer(0, IID_PPV_ARGS(&backBuffer)) != S_OK) return "GetBuffer failed";
        if (device->CreateRenderTargetView(backBuffer, nullptr, &target) != S_OK)
            return "CreateRenderTargetView failed";
        return "";
    }
    ~Screen() {
        for (IUnknown* p : std::initializer_list<IUnknown*>{target, backBuffer, swapChain, context, device})
            if (p) p->Release();
        if (hwnd) DestroyWindow(hwnd);
        UnregisterClassW(wc.lpszClassName, wc.hInstance);
    }

    WNDCLASSEXW wc = {};
    HWND hwnd = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11Texture2D* backBuffer = nullptr;
    ID3D11RenderTargetView* target = nullptr;
};

// Each test gets a fresh GUI context with both backends on the shared screen.
class ImguiOnDirect3D11 : public testing::Test {
protected:
    static void SetUpTestSuite() {
        screen = new Screen;
        screenError = screen->Create();
    }
    static void TearDownTestSuite() {
        delete screen;
        screen = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(screenError, "");
        ASSERT_TRUE(IMGUI_CHECKVERSION());
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        io.IniFilename = nullptr;  // nothing written into the test's folder
        ImGui::StyleColorsDark();
        ImGui::GetStyle().ScaleAllSizes(ImGui_ImplWin32_GetDpiScaleForHwnd(screen->hwnd));
        ASSERT_TRUE(ImGui_ImplWin32_Init(screen->hwnd));
        ASSERT_TRUE(ImGui_ImplDX11_Init(screen->device, screen->context));
        backendsUp = true;
    }

    void TearDown() override {
        if (backendsUp) {
            ImGui_ImplDX11_Shutdown();
            ImGui_ImplWin32_Shutdown();
        }
        if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    }

    // One pass of the program's loop: messages, the three NewFrame calls, the
    // interface, render and present. `input` runs after the platform backend has
    // fed its own events, so injected ones are the last word of the frame.
    template <class Input, class Draw>
    void Frame(Input input, Draw draw) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        ImGui_ImplDX11_NewFrame();
        ImGui_ImplWin32_NewFrame();
        input(ImGui::GetIO());
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_Appearing);
        ImGui::SetNextWindowSize(ImVec2(400, 300), ImGuiCond_Appearing);
        ImGui::Begin("Vornelle", nullptr, ImGuiWindowFlags_NoSavedSettings);
        draw();
        ImGui::End();
        ImGui::Render();
        screen->context->OMSetRenderTargets(1, &screen->target, nullptr);
        screen->context->ClearRenderTargetView(screen->target, kClear);
        ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
    }
    void Present() { screen->swapChain->Present(1, 0); }

    // Pixels of the back buffer that differ from the clear colour, inside the
    // given rectangle and more than 2 pixels outside it (edges are antialiased).
    struct Lit {
        long inside = 0, outside = 0;
    };
    Lit CountLitPixels(ImVec2 min, ImVec2 max) {
        Lit lit;
        D3D11_TEXTURE2D_DESC td;
        screen->backBuffer->GetDesc(&td);
        td.Usage = D3D11_USAGE_STAGING;
        td.BindFlags = 0;
        td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        td.MiscFlags = 0;
        ID3D11Texture2D* staging = nullptr;
        if (screen->device->CreateTexture2D(&td, nullptr, &staging) != S_OK) return lit;
        screen->context->CopyResource(staging, screen->backBuffer);
        D3D11_MAPPED_SUBRESOURCE mapped;
        if (SUCCEEDED(screen->context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            const unsigned char clear[3] = {18, 18, 23};
            for (UINT y = 0; y < td.Height; ++y) {
                const unsigned char* row = static_cast<const unsigned char*>(mapped.pData) + y * mapped.RowPitch;
                for (UINT x = 0; x < td.Width; ++x) {
                    const unsigned char* px = row + 4 * x;
                    if (std::abs(px[0] - clear[0]) + std::abs(px[1] - clear[1]) + std::abs(px[2] - clear[2]) <= 3)
                        continue;
                    if (x >= min.x && x < max.x && y >= min.y && y < max.y)
                        ++lit.inside;
                    else if (x + 2 < min.x || x >= max.x + 2 || y + 2 < min.y || y >= max.y + 2)
                        ++lit.outside;
                }
            }
            screen->context->Unmap(staging, 0);
        }
        staging->Release();
        return lit;
    }

    static inline Screen* screen = nullptr;
    static inline std::string screenError;
    bool backendsUp = false;
};

TEST_F(ImguiOnDirect3D11, AnInjectedClickRegistersOnceAndTheWindowIsDrawn) {
    int clicks = 0, clickFrame = -1;
    ImVec2 button, windowMin, windowMax;
    for (int frame = 0; frame < 30; ++frame) {
        const ImVec2 at = button;
        Frame(
            [&](ImGuiIO& io) {
                // Pointer onto the button, press, release, and stay a while.
                if (frame >= 10 && frame <= 16) io.AddMousePosEvent(at.x, at.y);
                if (frame == 11) io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
                if (frame == 12) io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
            },
            [&] {
                ImGui::TextUnformatted("Vornelle");
                if (ImGui::Button("Play")) {
                    ++clicks;
                    clickFrame = frame;
                }
                button = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                                (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
                ImGui::ProgressBar(frame / 29.0f);
                windowMin = ImGui::GetWindowPos();
                windowMax = ImVec2(windowMin.x + ImGui::GetWindowWidth(), windowMin.y + ImGui::GetWindowHeight());
            });
        if (frame == 29) {
            const Lit lit = CountLitPixels(windowMin, windowMax);
            // The 400 x 300 window is drawn (its background alone is not the clear
            // colour), and nothing is drawn outside it.
            EXPECT_GT(lit.inside, 400 * 300 * 9 / 10);
            EXPECT_EQ(lit.outside, 0);
        }
        Present();
    }
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(clickFrame, 12) << "a button reports its click on release";
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
}

TEST_F(ImguiOnDirect3D11, TheSystemUiFontServesThePolishLettersAndSurvivesARebuild) {
    const std::string path = SystemUiFontPath();
    ASSERT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES)
        << path << " is missing (under Wine, scripts/wine-harness start places DejaVu Sans there)";
    ImGuiIO& io = ImGui::GetIO();
    auto loadFont = [&] {
        ImFont* font = io.Fonts->AddFontFromFileTTF(path.c_str(), 17.0f, nullptr, kPolishRanges);
        ASSERT_NE(font, nullptr);
        EXPECT_STREQ(font->GetDebugName(), "segoeui.ttf");
    };
    loadFont();

    // Glyphs are rasterised as the text is first drawn; each must then be
    // loaded, and be the file's own, not the library's stand-in for a missing one.
    auto checkGlyphs = [&](const char* when) {
        ImFont* font = io.Fonts->Fonts[0];
        ImFontBaked* baked = font->GetFontBaked(17.0f);
        for (const char16_t* p = kPolishLetters; *p; ++p) {
            const ImWchar c = *p;
            SCOPED_TRACE(testing::Message() << when << ": U+" << std::hex << unsigned(c));
            EXPECT_TRUE(font->IsGlyphInFont(c));
            EXPECT_TRUE(baked->IsGlyphLoaded(c));
            EXPECT_NE(baked->FindGlyphNoFallback(c), nullptr);
        }
    };
    auto drawText = [&] { ImGui::TextUnformatted(kPolishText); };
    auto noInput = [](ImGuiIO&) {};
    for (int frame = 0; frame < 3; ++frame) {
        Frame(noInput, drawText);
        Present();
    }
    checkGlyphs("first load");

    // The host's sequence after a DPI change.
    ImGui_ImplDX11_InvalidateDeviceObjects();
    io.Fonts->Clear();
    loadFont();
    ASSERT_TRUE(ImGui_ImplDX11_CreateDeviceObjects());
    for (int frame = 0; frame < 3; ++frame) {
        Frame(noInput, drawText);
        Present();
    }
    checkGlyphs("after the rebuild");
    EXPECT_EQ(io.Fonts->Fonts.Size, 1);
}

// Without the system font the library must not stop the program: with
// ImFontFlags_NoLoadError a missing file gives no font, and the built-in font
// takes its place (without the flag the library asserts).
TEST_F(ImguiOnDirect3D11, AMissingFontFileFallsBackToTheBuiltInFont) {
    ImGuiIO& io = ImGui::GetIO();
    ImFontConfig quiet;
    quiet.Flags |= ImFontFlags_NoLoadError;
    EXPECT_EQ(io.Fonts->AddFontFromFileTTF("C:\\no such folder\\segoeui.ttf", 17.0f, &quiet, kPolishRanges), nullptr);
    ImFontConfig fallback;
    fallback.SizePixels = 13.0f;
    ASSERT_NE(io.Fonts->AddFontDefault(&fallback), nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        Frame([](ImGuiIO&) {}, [] { ImGui::TextUnformatted(kPolishText); });
        Present();
    }
    EXPECT_EQ(io.Fonts->Fonts.Size, 1);
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
}

}  // namespace
