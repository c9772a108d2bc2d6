// Headless frames of the interface for tests.
//
// A UiHarness owns a Dear ImGui context with no renderer: the font atlas is
// built by the library and its textures are marked uploaded after each frame.
// A test sets `draw` (one section inside a host window, or the whole interface
// with `rawFrames`), queues input through the library's input-event calls, runs
// frames, and reads back what the last frame drew:
//   - every item's label, id and rectangle (the library's test-engine hooks,
//     compiled in only in this test build of the library);
//   - the text drawn, line by line, buttons as "[ label ]" (the library's
//     logging to a buffer);
//   - the draw lists' vertices with their colours, and the colour a point
//     shows once every shape is painted in drawing order: the colour checks
//     see only what is visible, not what a later shape or a clip covers.
// WriteLabelMap() saves label -> rectangle for the display size in use, for
// tests that click by label.
//
// The library's assertions are live in this build: a misuse aborts the test.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

namespace ui_test {

struct Item {
    ImGuiID id = 0;
    std::string label;  // as passed to the widget, "##" parts included
    ImRect rect;
    ImGuiItemStatusFlags status = 0;
    std::string window;  // name of the window it was submitted in

    ImVec2 Center() const { return rect.GetCenter(); }
};

struct DrawnVertex {
    ImVec2 pos;
    ImU32 col;
};

// A triangle of the last frame, in drawing order, with its clip rectangle.
// Solid: all three corners use the atlas's white pixel (no glyph, no textured line).
struct DrawnTriangle {
    size_t v[3];  // indices into Vertices()
    ImVec2 p[3];
    ImU32 col[3];
    ImRect clip;
    bool solid;
    // Barycentric weights of q, or false when q is outside (edges count as inside).
    bool Weights(ImVec2 q, float w[3]) const;
};

// The newest harness's context is the current one.
class UiHarness {
public:
    explicit UiHarness(ImVec2 displaySize = ImVec2(900, 650));
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // Called once per frame between NewFrame and Render.
    std::function<void()> draw;
    // false: `draw` runs inside a borderless window covering the display.
    // true: `draw` makes its own windows, as the whole interface does.
    bool rawFrames = false;
    // Read the drawn text each frame. Logging makes the library's list
    // clipper submit every row, so leave it off where clipping is measured.
    bool captureText = true;
    // Record the items of each frame (off for benchmarks of frame time).
    bool recordItems = true;
    float deltaTime = 1.0f / 60.0f;

    ImGuiIO& Io() const;
    ImGuiContext* Context() const { return ctx_; }
    void SetDisplaySize(ImVec2 size);

    // Input, queued for the next frame.
    void MoveMouse(ImVec2 pos);
    void MouseButton(int button, bool down);
    void Key(ImGuiKey key, bool down);
    void TypeText(const char* utf8);

    // Runs n frames.
    void Frame(int n = 1);
    // Key press and release over two frames, with optional modifier keys held.
    void PressKey(ImGuiKey key, std::initializer_list<ImGuiKey> mods = {});
    // Move there, press, release: three frames. Modifier keys are held throughout.
    void ClickAt(ImVec2 pos, int button = 0, std::initializer_list<ImGuiKey> mods = {});
    // Clicks the centre of the first item of the last frame with this label;
    // false (and no click) when there is none.
    bool Click(const std::string& label, int button = 0, std::initializer_list<ImGuiKey> mods = {});
    // Press at `from`, move to `to` in steps, release there.
    void Drag(ImVec2 from, ImVec2 to, std::initializer_list<ImGuiKey> mods = {});

    // What the last frame drew.
    const std::vector<Item>& Items() const { return items_; }
    const Item* Find(const std::string& label) const;
    const Item* FindId(ImGuiID id) const;
    std::vector<const Item*> FindAll(const std::string& label) const;
    // Id of a widget from the ids pushed inside a window, outermost first,
    // as the library hashes them (e.g. {"play", "##btn"} for an icon button).
    ImGuiID IdIn(const char* window, std::initializer_list<const char*> path) const;
    ImGuiID HostWindowId() const;

    const std::string& Text() const { return text_; }
    std::vector<std::string> TextLines() const;
    bool HasText(const std::string& s) const { return text_.find(s) != std::string::npos; }

    // Every vertex drawn, covered or not.
    const std::vector<DrawnVertex>& Vertices() const { return vertices_; }
    // Visible vertices inside r whose colour has the given RGB (any alpha above
    // 0). Visible: inside the clip rectangle it was drawn with, and either the
    // vertex itself or the middle of a triangle it belongs to lies under no
    // opaque solid triangle drawn later (an outline over a fill's edge leaves
    // the fill visible inside it).
    std::vector<DrawnVertex> VerticesOfColour(const ImRect& r, ImU32 rgb) const;
    // Distinct colours of visible vertices with alpha above 0 inside r.
    std::vector<ImU32> ColoursIn(const ImRect& r) const;
    // The opaque colour the point shows: the solid triangles that contain it
    // blended in drawing order over black (glyphs are left out).
    ImU32 ColourAt(ImVec2 q) const;
    // Bounding box of VerticesOfColour; empty (Min > Max) when there are none.
    ImRect BoundsOfColour(const ImRect& r, ImU32 rgb) const;

    // "label<TAB>x0<TAB>y0<TAB>x1<TAB>y1<TAB>id" per item of the last frame;
    // a label seen again gets "#2", "#3"... in drawing order.
    std::string LabelMap() const;
    bool WriteLabelMap(const std::string& path) const;

    // Called by the library's hooks.
    void OnItemAdd(ImGuiID id, const ImRect& rect);
    void OnItemInfo(ImGuiID id, const char* label, ImGuiItemStatusFlags flags);

private:
    void OneFrame();
    Item& ItemFor(ImGuiID id);

    ImGuiContext* ctx_ = nullptr;
    std::vector<Item> items_, building_;
    // Under an opaque solid triangle drawn after triangle `after`, within its clip.
    bool CoveredAfter(size_t after, ImVec2 q) const;
    std::vector<size_t> VisibleVertices(const ImRect& r, const std::function<bool(ImU32)>& wanted) const;

    std::string text_;
    std::vector<DrawnVertex> vertices_;
    // Per vertex: the clip rectangle it was drawn with and the index of the
    // last triangle that uses it.
    std::vector<ImRect> vertexClip_;
    std::vector<size_t> vertexLastTriangle_;
    std::vector<DrawnTriangle> triangles_;
};

}  // namespace ui_test
