// Theme, icon buttons and the interface font.
//
// Icons are drawn from lines, rectangles, triangles and circles on the window's
// draw list: lengths in e (0.28 of the button's smaller side) grow with the
// button; the few marked in pixels stay fixed.
#include "theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

#include "FileIO.h"
#include "FontFile.h"
#include "TextUtil.h"

namespace {

// Packs the bytes as IM_COL32 does, with alpha defaulting to 255 (opaque), so the hover and idle
// colours below read as plain RGB.
constexpr ImU32 Rgba(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

// One entry of the colour table: an ImGui colour slot and its 0-255 channels, which Apply turns
// into floats.
struct ColourSlot {
    ImGuiCol slot;
    int r, g, b, a;
};

// The accent 255, 158, 66 recurs at several alphas: full for grabs and checks, 50 to 180 for
// headers, separators and grips, so hovered and active states of the same part grow stronger.
constexpr ColourSlot kColours[] = {
    {ImGuiCol_Text, 232, 232, 238, 255},
    {ImGuiCol_TextDisabled, 120, 120, 132, 255},
    {ImGuiCol_WindowBg, 18, 18, 23, 255},
    {ImGuiCol_ChildBg, 24, 24, 30, 255},
    {ImGuiCol_PopupBg, 28, 28, 36, 245},
    {ImGuiCol_Border, 46, 46, 58, 255},
    {ImGuiCol_BorderShadow, 0, 0, 0, 0},
    {ImGuiCol_FrameBg, 32, 32, 41, 255},
    {ImGuiCol_FrameBgHovered, 40, 40, 52, 255},
    {ImGuiCol_FrameBgActive, 46, 46, 60, 255},
    {ImGuiCol_TitleBg, 14, 14, 18, 255},
    {ImGuiCol_TitleBgActive, 14, 14, 18, 255},
    {ImGuiCol_MenuBarBg, 20, 20, 26, 255},
    {ImGuiCol_ScrollbarBg, 18, 18, 23, 255},
    {ImGuiCol_ScrollbarGrab, 52, 52, 66, 255},
    {ImGuiCol_ScrollbarGrabHovered, 66, 66, 84, 255},
    {ImGuiCol_ScrollbarGrabActive, 255, 158, 66, 255},
    {ImGuiCol_CheckMark, 255, 158, 66, 255},
    {ImGuiCol_SliderGrab, 255, 158, 66, 255},
    {ImGuiCol_SliderGrabActive, 255, 180, 110, 255},
    {ImGuiCol_Button, 38, 38, 49, 255},
    {ImGuiCol_ButtonHovered, 50, 50, 65, 255},
    {ImGuiCol_ButtonActive, 255, 158, 66, 90},
    {ImGuiCol_Header, 255, 158, 66, 50},
    {ImGuiCol_HeaderHovered, 255, 158, 66, 75},
    {ImGuiCol_HeaderActive, 255, 158, 66, 110},
    {ImGuiCol_Separator, 46, 46, 58, 255},
    {ImGuiCol_SeparatorHovered, 255, 158, 66, 120},
    {ImGuiCol_SeparatorActive, 255, 158, 66, 180},
    {ImGuiCol_ResizeGrip, 255, 158, 66, 40},
    {ImGuiCol_ResizeGripHovered, 255, 158, 66, 100},
    {ImGuiCol_ResizeGripActive, 255, 158, 66, 160},
    {ImGuiCol_PlotLines, 255, 158, 66, 255},
    {ImGuiCol_PlotLinesHovered, 255, 190, 130, 255},
};

// Draws in units of e around the centre c; "Px" lengths are fixed pixels.
struct GlyphPen {
    ImDrawList* dl;
    ImVec2 c;
    // Pixels per unit: every coordinate is multiplied by it, so a glyph drawn within ±1 spans 2e,
    // about 0.56 of the button's smaller side.
    float e;
    ImU32 col;

    // Maps unit coordinates to screen pixels: with c = (100, 50) and e = 9, P(-0.55, 1) is (95.05,
    // 59).
    ImVec2 P(float x, float y) const { return ImVec2(c.x + x * e, c.y + y * e); }
    void Line(float x0, float y0, float x1, float y1, float thickE) const {
        dl->AddLine(P(x0, y0), P(x1, y1), col, thickE * e);
    }
    void Tri(float x0, float y0, float x1, float y1, float x2, float y2) const {
        dl->AddTriangleFilled(P(x0, y0), P(x1, y1), P(x2, y2), col);
    }
    // Corner rounding stays in pixels while the corners themselves scale with e.
    void Fill(float x0, float y0, float x1, float y1, float roundPx) const {
        dl->AddRectFilled(P(x0, y0), P(x1, y1), col, roundPx);
    }
    void Frame(float x0, float y0, float x1, float y1, float roundPx, float thickE) const {
        dl->AddRect(P(x0, y0), P(x1, y1), col, roundPx, 0, thickE * e);
    }
    void Dot(float x, float y, float radiusE, int segments) const {
        dl->AddCircleFilled(P(x, y), radiusE * e, col, segments);
    }
    // Centred on c only, and its stroke stays thickPx however large the button is.
    void Ring(float radiusE, int segments, float thickPx) const {
        dl->AddCircle(c, radiusE * e, col, segments, thickPx);
    }

    // Shared pieces.
    void RepeatRing() const {
        Ring(0.85f, 20, 2.0f);
        // The arrowhead sits at the ring's right edge, 2 pixels above centre, and measures 12 by
        // 12 pixels pointing right at every button size.
        const ImVec2 q(c.x + 0.85f * e, c.y - 2.0f);
        dl->AddTriangleFilled(ImVec2(q.x - 7, q.y - 6), ImVec2(q.x + 5, q.y), ImVec2(q.x - 7, q.y + 6), col);
    }
    // An open-topped tray along the bottom, shared by the load and export glyphs, which differ
    // only in the arrow above it.
    void Tray() const {
        Line(-0.85f, 0.6f, -0.85f, 0.3f, 0.16f);
        Line(-0.85f, 0.6f, 0.85f, 0.6f, 0.16f);
        Line(0.85f, 0.6f, 0.85f, 0.3f, 0.16f);
    }
    // Three left-aligned lines of growing length (0.45, 0.75 and 1.05 units) plus a vertical stem
    // at x = 0.85 on which the sort glyphs set their arrowhead.
    void SortList() const {
        Line(-0.75f, -0.55f, -0.75f + 0.45f, -0.55f, 0.16f);
        Line(-0.75f, 0.0f, -0.75f + 0.75f, 0.0f, 0.16f);
        Line(-0.75f, 0.55f, -0.75f + 1.05f, 0.55f, 0.16f);
        Line(0.85f, -0.6f, 0.85f, 0.6f, 0.14f);
    }
    // A fixed-size head whose tip is p; dy of -1 mirrors it vertically for the upward stroke.
    void ShuffleArrowhead(ImVec2 p, float dy) const {
        dl->AddTriangleFilled(p, ImVec2(p.x - 6, p.y - 5 * dy), ImVec2(p.x - 2, p.y + 6 * dy), col);
    }
};

// Each icon is laid out in a square of about -1 to 1 units around the centre; a value with no case
// here leaves the switch and draws nothing.
void DrawGlyph(const GlyphPen& g, theme::Icon icon) {
    using theme::Icon;
    switch (icon) {
        case Icon::Play:
            // Tip at 0.95 and base at -0.55, so the centroid sits at x = -0.05 and the triangle
            // looks centred.
            g.Tri(-0.55f, -1, -0.55f, 1, 0.95f, 0);
            break;
        case Icon::Pause:
            g.Fill(-0.85f, -1, -0.30f, 1, 2.0f);
            g.Fill(0.30f, -1, 0.85f, 1, 2.0f);
            break;
        case Icon::Stop:
            g.Fill(-0.8f, -0.8f, 0.8f, 0.8f, 2.5f);
            break;
        // Prev and Next mirror each other: a bar beyond the triangle's base, on the left for Prev
        // and the right for Next.
        case Icon::Prev:
            g.Fill(-1.15f, -1, -0.85f, 1, 0.0f);
            g.Tri(0.95f, -1, 0.95f, 1, -0.55f, 0);
            break;
        case Icon::Next:
            g.Fill(0.85f, -1, 1.15f, 1, 0.0f);
            g.Tri(-0.95f, -1, -0.95f, 1, 0.55f, 0);
            break;
        case Icon::Shuffle:
            // These diagonals use a fixed 2-pixel stroke instead of a thickness in e.
            g.dl->AddLine(g.P(-0.9f, -0.54f), g.P(0.9f, 0.54f), g.col, 2.0f);
            g.dl->AddLine(g.P(-0.9f, 0.54f), g.P(0.9f, -0.54f), g.col, 2.0f);
            g.ShuffleArrowhead(g.P(0.9f, 0.54f), 1.0f);
            g.ShuffleArrowhead(g.P(0.9f, -0.54f), -1.0f);
            break;
        case Icon::Repeat:
        // Repeat and RepeatAll draw the same plain ring; RepeatOne adds a dot at its centre.
        case Icon::RepeatAll:
            g.RepeatRing();
            break;
        case Icon::RepeatOne:
            g.RepeatRing();
            g.Dot(0, 0, 0.22f, 12);
            break;
        case Icon::About:
            g.Ring(0.95f, 20, 1.5f);
            g.Dot(0, -0.42f, 0.13f, 10);
            // This bar's rounding is 0.1 e pixels, unlike the fixed pixels of the other fills, so
            // it stays proportionate.
            g.Fill(-0.13f, -0.12f, 0.13f, 0.55f, 0.1f * g.e);
            break;
        case Icon::View:
            g.Line(-0.95f, -0.95f, 0, 0.95f, 0.32f);
            g.Line(0, 0.95f, 0.95f, -0.95f, 0.32f);
            break;
        case Icon::Eq: {
            // Each knob's height on its slider; the sliders stand at x = -0.75, 0 and 0.75.
            const float knobs[3] = {-0.35f, 0.50f, -0.05f};
            for (int i = 0; i < 3; ++i) {
                const float x = -0.75f + 0.75f * i;
                g.Line(x, -1, x, 1, 0.16f);
                g.Dot(x, knobs[i], 0.22f, 10);
            }
            break;
        }
        case Icon::Settings: {
            // 1.09 units: eight dots, one every 45 degrees starting on the right, sit just outside
            // the outer circle of radius 0.95 as gear teeth.
            const float ring = 0.95f + 0.28f * 0.5f;
            for (int k = 0; k < 8; ++k) {
                const float a = k * 3.14159265f / 4.0f;
                g.Dot(ring * std::cos(a), ring * std::sin(a), 0.16f, 8);
            }
            g.dl->AddCircle(g.c, 0.95f * g.e, g.col, 24, 0.22f * g.e);
            // The inner circle's radius is 0.68 × 0.35 = 0.238 units; both strokes scale with e.
            g.dl->AddCircle(g.c, 0.68f * 0.35f * g.e, g.col, 12, 0.16f * g.e);
            break;
        }
        case Icon::MiniMode:
            g.Frame(-0.9f, -0.7f, 0.9f, 0.7f, 2.0f, 0.14f);
            g.Fill(0.10f, 0.05f, 0.75f, 0.58f, 1.0f);
            break;
        case Icon::Shortcuts: {
            g.Frame(-1.05f, -0.8f, 1.05f, 0.8f, 3.0f, 0.14f);
            // A width of 2.1 units holds four keys and five gaps of k, so w = (2.1 - 0.8) / 4 =
            // 0.325; a height of 1.6 holds two rows and three gaps, so h = 0.56.
            const float k = 0.16f, w = (2.1f - 5 * k) / 4, h = (1.6f - 3 * k) / 2;
            for (int r = 0; r < 2; ++r)
                for (int i = 0; i < 4; ++i) {
                    // Key 3 of row 0 runs from 0.565 to 0.89, leaving a gap of 0.16 to the frame
                    // at 1.05.
                    const float x0 = -1.05f + k + i * (w + k), y0 = -0.8f + k + r * (h + k);
                    g.Fill(x0, y0, x0 + w, y0 + h, 1.0f);
                }
            break;
        }
        case Icon::AddFiles:
            g.Frame(-0.65f, -0.9f, 0.65f, 0.9f, 2.0f, 0.14f);
            g.Line(-0.4f, 0, 0.4f, 0, 0.18f);
            g.Line(0, -0.4f, 0, 0.4f, 0.18f);
            break;
        case Icon::AddFolder:
            // The folder body; the lines below add the tab above its left end and a plus at its
            // lower right corner.
            g.Frame(-0.95f, -0.204f, 0.95f, 0.68f, 2.0f, 0.14f);
            g.Line(-0.95f, -0.544f, -0.2375f, -0.544f, 0.14f);
            g.Line(-0.2375f, -0.544f, -0.2375f, -0.204f, 0.14f);
            g.Line(-0.95f, -0.544f, -0.95f, -0.204f, 0.14f);
            g.Line(0.93f - 0.24f, 0.66f, 0.93f + 0.24f, 0.66f, 0.14f);
            g.Line(0.93f, 0.66f - 0.24f, 0.93f, 0.66f + 0.24f, 0.14f);
            break;
        case Icon::LoadPlaylist:
            g.Tray();
            g.Line(0, -0.85f, 0, 0.15f, 0.16f);
            g.Tri(-0.4f, -0.15f, 0.4f, -0.15f, 0, 0.35f);
            break;
        case Icon::SavePlaylist:
            g.Frame(-0.75f, -0.85f, 0.75f, 0.85f, 2.0f, 0.14f);
            g.Frame(-0.4f, -0.85f, 0.4f, -0.35f, 0.0f, 0.12f);
            g.Frame(-0.45f, 0.35f, 0.45f, 0.73f, 0.0f, 0.1f);
            break;
        case Icon::ClearPlaylist: {
            // s narrows the can and lid to 62% of their width; yl is the lid's height, with the
            // handle 0.25 units above it.
            const float s = 0.62f, yl = -0.5f;
            g.Line(-1.15f * s, yl, 1.15f * s, yl, 0.16f);
            g.Line(-0.4f * s, yl, -0.22f * s, yl - 0.25f, 0.14f);
            g.Line(-0.22f * s, yl - 0.25f, 0.22f * s, yl - 0.25f, 0.14f);
            g.Line(0.22f * s, yl - 0.25f, 0.4f * s, yl, 0.14f);
            g.Line(-0.85f * s, -0.45f, -0.7f * s, 0.85f, 0.14f);
            g.Line(0.85f * s, -0.45f, 0.7f * s, 0.85f, 0.14f);
            g.Line(-0.7f * s, 0.85f, 0.7f * s, 0.85f, 0.14f);
            g.Line(-0.28f * s, -0.3f, -0.22f * s, 0.65f, 0.11f);
            g.Line(0.28f * s, -0.3f, 0.22f * s, 0.65f, 0.11f);
            break;
        }
        case Icon::ExportWav:
            g.Tray();
            // The reverse of LoadPlaylist: the stem rises from the tray and the triangle at its
            // top points up.
            g.Line(0, 0.15f, 0, -0.85f, 0.16f);
            g.Tri(-0.4f, -0.55f, 0.4f, -0.55f, 0, -0.95f);
            break;
        case Icon::SortAsc:
            g.SortList();
            // Apex up at -0.65 for ascending and down at 0.65 for descending, both on the stem at
            // x = 0.85.
            g.Tri(0.63f, -0.25f, 1.07f, -0.25f, 0.85f, -0.65f);
            break;
        case Icon::SortDesc:
            g.SortList();
            g.Tri(0.63f, 0.25f, 1.07f, 0.25f, 0.85f, 0.65f);
            break;
        case Icon::DragHandle:
            for (float x : {-0.32f, 0.32f})
                for (float y : {-0.5f, 0.0f, 0.5f}) g.Dot(x, y, 0.13f, 0);
            break;
    }
}

}  // namespace

namespace theme {

// Sizes are 96-DPI pixels set over the current style; ApplyScale copies the result as its base
// before scaling.
void Apply() {
    ImGuiStyle& s = ImGui::GetStyle();
    s.WindowPadding = ImVec2(16, 16);
    s.WindowRounding = 0;
    s.WindowBorderSize = 0;
    s.ChildRounding = 10;
    s.ChildBorderSize = 1;
    s.PopupRounding = 8;
    s.PopupBorderSize = 1;
    s.FramePadding = ImVec2(10, 6);
    s.FrameRounding = 6;
    s.FrameBorderSize = 0;
    s.ItemSpacing = ImVec2(10, 8);
    s.ItemInnerSpacing = ImVec2(8, 6);
    s.IndentSpacing = 18;
    s.ScrollbarSize = 14;
    s.ScrollbarRounding = 8;
    s.GrabMinSize = 10;
    s.GrabRounding = 6;
    // Each entry overwrites one slot; slots not in the table keep the values of the preset applied
    // before.
    for (const ColourSlot& c : kColours)
        s.Colors[c.slot] = ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

float SmallButtonWidth(const char* label) {
    // The third argument hides text after "##", matching what SmallButton shows.
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

bool PopupCloseButton(float width, float s) {
    const char* const label = "x##close";
    // At width 400 and s = 1.5 the button starts at x = 364.
    float x = width - 24.0f * s;
    // Only a popup that can scroll has a scrollbar that would cover the button.
    if (ImGui::GetScrollMaxY() > 0.0f) {
        // The cursor starts the next line here: its free width ends where the scrollbar begins.
        const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
        x = std::min(x, right - SmallButtonWidth(label));
    }
    ImGui::SameLine(x);
    return ImGui::SmallButton(label);
}

bool IconButton(const char* id, Icon icon, ImVec2 size, bool active) {
    // Scopes "##btn" under id so several icon buttons in one window get distinct ids.
    ImGui::PushID(id);
    const bool clicked = ImGui::InvisibleButton("##btn", size);
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();

    // Pressed shows the accent at alpha 70, hover the ButtonHovered grey; idle draws no
    // background.
    if (held)
        dl->AddRectFilled(mn, mx, Rgba(255, 158, 66, 70), 8.0f);
    else if (hovered)
        dl->AddRectFilled(mn, mx, Rgba(50, 50, 65), 8.0f);
    if (active) dl->AddRect(mn, mx, kAccentU32, 8.0f, 0, 1.5f);

    // Held but dragged off keeps the grey: only the pointer over it lights the glyph.
    const ImU32 col = active ? kAccentU32 : hovered ? Rgba(232, 232, 238) : Rgba(140, 140, 152);
    const ImVec2 c((mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f);
    // Taking the smaller side keeps glyphs inside non-square buttons: a 40 × 28 button gives e =
    // 7.84 pixels.
    const float e = 0.28f * std::min(mx.x - mn.x, mx.y - mn.y);
    DrawGlyph(GlyphPen{dl, c, e, col}, icon);
    ImGui::PopID();
    return clicked;
}

}  // namespace theme

const ImWchar* GetPolishGlyphRanges() {
    // Static so the pointer stays valid after return, as the atlas keeps the pointer rather than a
    // copy.
    static const ImWchar ranges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0};
    return ranges;
}

ImFont* LoadInterfaceFont(ImGuiIO& io, const std::string& path, float scale) {
    ImFont* font = nullptr;
    // The library's loader trusts the file and stops the program on one it
    // cannot parse: a missing, empty, cut or damaged font is found out here.
    constexpr size_t kMaxFontBytes = 64u << 20;
    std::string bytes;
    if (!path.empty() && ReadWholeFile(path, kMaxFontBytes, bytes) == ReadStatus::Ok &&
        IsLoadableTrueTypeFont(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
        // The atlas keeps the data: glyphs are made from it as text first needs them,
        // every one the font has (the ranges only say what an old renderer preloads).
        void* data = IM_ALLOC(bytes.size());
        std::memcpy(data, bytes.data(), bytes.size());
        ImFontConfig cfg;
        // With this flag a failed add returns null instead of stopping, which leads to the
        // built-in font below.
        cfg.Flags |= ImFontFlags_NoLoadError;
        // "%s" copies the base name without reading it as a format, truncated to the Name buffer.
        std::snprintf(cfg.Name, sizeof(cfg.Name), "%s", BaseName(path).c_str());
        font = io.Fonts->AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), 17.0f * scale, &cfg,
                                              GetPolishGlyphRanges());
    }
    // Reached when the path is empty, the read fails, the check rejects the bytes or the add
    // returns null.
    if (!font) {
        ImFontConfig cfg;
        // At scale 1.5 the built-in font is 19.5 pixels, against 25.5 for the file's font.
        cfg.SizePixels = 13.0f * scale;
        font = io.Fonts->AddFontDefault(&cfg);
    }
    return font;
}

#ifdef _WIN32
std::string SystemUiFontPath() {
    // Zeroed so the buffer holds a terminated string even if nothing is written into it.
    wchar_t folder[MAX_PATH] = {};
    GetWindowsDirectoryW(folder, MAX_PATH);
    return WideToUtf8(std::wstring(folder) + L"\\Fonts\\segoeui.ttf");
}

// The returned font is dropped; callers clear the atlas first, so it is the atlas's first font,
// which ApplyScale reads as Fonts[0].
void LoadFontsWithPolishSupport(ImGuiIO& io, float scale) { LoadInterfaceFont(io, SystemUiFontPath(), scale); }
#endif
