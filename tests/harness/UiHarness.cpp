/*
 * Runs Dear ImGui headless for tests: the constructor stores the harness in the context's
 * TestEngine pointer, so the library's item hooks call OnItemAdd and OnItemInfo, which collect
 * items into building_. OneFrame runs NewFrame, the draw callback (inside a full-display host
 * window unless rawFrames is set), optional text logging and Render. It then flattens every draw
 * list into vertices and triangles in drawing order, marks textures as uploaded or destroyed, and
 * swaps building_ into items_. Input helpers queue events and run frames, and every query reads
 * only what the last completed frame left in items_, text_, vertices_ and triangles_.
 */
#include "UiHarness.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

// Prints the failed expression and its location, flushing so the message gets out before abort
// ends the process.
void UiHarnessAssertFailed(const char* expr, const char* file, int line) {
    std::fprintf(stderr, "Dear ImGui assertion failed: %s (%s:%d)\n", expr, file, line);
    std::fflush(stderr);
    std::abort();
}

// The library's test-engine hooks: each context's TestEngine pointer is its harness.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb, const ImGuiLastItemData* item) {
    // Prefers the last-item rectangle when the library passes one and falls back to bb; a context
    // whose TestEngine is null is ignored.
    if (auto* h = static_cast<ui_test::UiHarness*>(ctx->TestEngine)) h->OnItemAdd(id, item ? item->Rect : bb);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    if (auto* h = static_cast<ui_test::UiHarness*>(ctx->TestEngine)) h->OnItemInfo(id, label, flags);
}

// Library log messages are dropped.
void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

// Returns the label of the first item with this id in the last completed frame, or null when there
// is no harness or no such item; the pointer lasts until the next frame clears building_, which
// then holds that buffer.
const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext* ctx, ImGuiID id) {
    auto* h = static_cast<ui_test::UiHarness*>(ctx->TestEngine);
    const ui_test::Item* item = h ? h->FindId(id) : nullptr;
    return item ? item->label.c_str() : nullptr;
}

namespace ui_test {

namespace {

constexpr const char* kHostWindow = "##harness";

// Ignores the top byte, the alpha in the default colour packing, so IM_COL32(20, 40, 220, 128)
// matches IM_COL32(20, 40, 220, 255).
bool RgbEquals(ImU32 a, ImU32 b) { return (a & 0x00FFFFFFu) == (b & 0x00FFFFFFu); }
// Any nonzero alpha counts as drawn.
bool Visible(ImU32 c) { return (c >> IM_COL32_A_SHIFT) != 0; }
// Clip rectangles hold their edges: a shape drawn up to the clip's edge shows there.
bool InClip(const ImRect& clip, ImVec2 q) {
    return q.x >= clip.Min.x && q.y >= clip.Min.y && q.x <= clip.Max.x && q.y <= clip.Max.y;
}

}  // namespace

UiHarness::UiHarness(ImVec2 displaySize) {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    // The hooks find the harness through this pointer.
    ctx_->TestEngine = this;
    ImGuiIO& io = ImGui::GetIO();
    // With both filenames null, no settings or log file is written.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = displaySize;
    // No renderer: the atlas is built by the library and taken as uploaded.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
}

UiHarness::~UiHarness() {
    // The context is made current for its destruction, then the previous one is restored, or none
    // if it was this one, so the current pointer never refers to a destroyed context.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx_);
    ImGui::DestroyContext(ctx_);
    ImGui::SetCurrentContext(previous == ctx_ ? nullptr : previous);
}

ImGuiIO& UiHarness::Io() const { return ctx_->IO; }

void UiHarness::SetDisplaySize(ImVec2 size) { ctx_->IO.DisplaySize = size; }

void UiHarness::MoveMouse(ImVec2 pos) { ctx_->IO.AddMousePosEvent(pos.x, pos.y); }
void UiHarness::MouseButton(int button, bool down) { ctx_->IO.AddMouseButtonEvent(button, down); }
void UiHarness::Key(ImGuiKey key, bool down) { ctx_->IO.AddKeyEvent(key, down); }
void UiHarness::TypeText(const char* utf8) { ctx_->IO.AddInputCharactersUTF8(utf8); }

// n of zero or less runs no frame.
void UiHarness::Frame(int n) {
    for (int i = 0; i < n; ++i) OneFrame();
}

void UiHarness::OneFrame() {
    // Current context, delta time and the item-hook switch are applied anew each frame, so public
    // fields changed between frames take effect on the next one.
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ctx_->IO;
    io.DeltaTime = deltaTime;
    ctx_->TestEngineHookItems = recordItems;
    // Hooks fire during NewFrame to Render, so the new frame's items start from empty.
    building_.clear();

    ImGui::NewFrame();
    if (captureText) {
        // Logging starts after NewFrame, so only this frame's submissions are captured.
        ImGui::LogToBuffer();
        // Log only what is actually drawn: items outside their clip rectangle stay clipped.
        ctx_->ItemUnclipByLog = false;
    }
    if (rawFrames) {
        if (draw) draw();
    } else {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        // Fixed at the origin and resized to the display each frame; NoBringToFrontOnFocus keeps
        // windows opened by `draw` above it.
        ImGui::Begin(kHostWindow, nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        if (draw) draw();
        ImGui::End();
    }
    if (captureText) {
        // The buffer is copied before LogFinish ends the capture.
        text_.assign(ctx_->LogBuffer.c_str());
        ImGui::LogFinish();
    } else {
        // With capture off, no text from an earlier frame lingers.
        text_.clear();
    }
    ImGui::Render();

    vertices_.clear();
    vertexClip_.clear();
    vertexLastTriangle_.clear();
    triangles_.clear();
    const ImDrawData* data = ImGui::GetDrawData();
    // base is where this list starts in the flat array: if the first list had 120 vertices, the
    // second list's vertex 5 becomes index 125.
    for (const ImDrawList* list : data->CmdLists) {
        const size_t base = vertices_.size();
        for (const ImDrawVert& v : list->VtxBuffer) vertices_.push_back({v.pos, v.col});
        // A vertex no command uses is never shown: an empty clip.
        vertexClip_.resize(vertices_.size(), ImRect(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX));
        vertexLastTriangle_.resize(vertices_.size(), 0);
        const ImVec2 white = list->_Data->TexUvWhitePixel;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // Callback commands carry no triangles.
            if (cmd.UserCallback) continue;
            const ImRect clip(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w);
            // Steps through indices three at a time; e + 2 < ElemCount skips a trailing partial
            // triangle.
            for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
                DrawnTriangle t;
                t.clip = clip;
                t.solid = true;
                for (int k = 0; k < 3; ++k) {
                    // VtxOffset plus the list-local index plus base gives the flat index; the next
                    // line subtracts base again to read the list's own vertex.
                    const size_t vi = base + cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + e + k];
                    const ImDrawVert& v = list->VtxBuffer[static_cast<int>(vi - base)];
                    t.v[k] = vi;
                    t.p[k] = v.pos;
                    t.col[k] = v.col;
                    // Solid only when all three corners sample the atlas's white pixel, so glyph
                    // quads and textured lines never count as solid.
                    t.solid = t.solid && v.uv.x == white.x && v.uv.y == white.y;
                    // A vertex shared by several triangles ends with the clip and index of the
                    // last one that uses it, because later triangles overwrite both.
                    vertexClip_[vi] = clip;
                    vertexLastTriangle_[vi] = triangles_.size();
                }
                // Lists, then commands, then indices are walked in order, so triangles_ holds
                // drawing order.
                triangles_.push_back(t);
            }
        }
    }
    // Stand in for the renderer's texture uploads.
    for (ImTextureData* tex : ImGui::GetPlatformIO().Textures) {
        // A texture marked for destruction gets an invalid id; any other pending status gets its
        // UniqueID as id and is marked OK, as a renderer would after uploading.
        if (tex->Status == ImTextureStatus_WantDestroy) {
            tex->SetTexID(ImTextureID_Invalid);
            tex->SetStatus(ImTextureStatus_Destroyed);
        } else if (tex->Status != ImTextureStatus_OK) {
            tex->SetTexID(static_cast<ImTextureID>(tex->UniqueID));
            tex->SetStatus(ImTextureStatus_OK);
        }
    }
    // Publishes this frame's items; the old buffer becomes building_ and is cleared when the next
    // frame starts.
    items_.swap(building_);
}

// Modifiers and key go down in one frame, so that frame sees the key with modifiers held;
// everything is released in the second.
void UiHarness::PressKey(ImGuiKey key, std::initializer_list<ImGuiKey> mods) {
    for (ImGuiKey m : mods) Key(m, true);
    Key(key, true);
    Frame();
    Key(key, false);
    for (ImGuiKey m : mods) Key(m, false);
    Frame();
}

// The mouse moves a frame before the press, so the item is hovered when the button goes down;
// press and release land on separate frames.
void UiHarness::ClickAt(ImVec2 pos, int button, std::initializer_list<ImGuiKey> mods) {
    for (ImGuiKey m : mods) Key(m, true);
    MoveMouse(pos);
    Frame();
    MouseButton(button, true);
    Frame();
    MouseButton(button, false);
    Frame();
    for (ImGuiKey m : mods) Key(m, false);
    // The extra release frame runs only when modifiers were given, keeping a plain click at
    // exactly three frames.
    if (mods.size()) Frame();
}

// Looks the label up among the last frame's items, so the target must have been drawn at least
// once before.
bool UiHarness::Click(const std::string& label, int button, std::initializer_list<ImGuiKey> mods) {
    const Item* item = Find(label);
    if (!item) return false;
    ClickAt(item->Center(), button, mods);
    return true;
}

// Ten frames: move, press, six moves, release, and a final frame. Only button 0 is used.
void UiHarness::Drag(ImVec2 from, ImVec2 to, std::initializer_list<ImGuiKey> mods) {
    for (ImGuiKey m : mods) Key(m, true);
    MoveMouse(from);
    Frame();
    MouseButton(0, true);
    Frame();
    constexpr int kSteps = 6;
    for (int i = 1; i <= kSteps; ++i) {
        // From (0,0) to (60,0) the mouse passes x = 10, 20, ..., 60, so the last step lands
        // exactly on `to`.
        const float t = static_cast<float>(i) / kSteps;
        MoveMouse(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        Frame();
    }
    MouseButton(0, false);
    Frame();
    for (ImGuiKey m : mods) Key(m, false);
    Frame();
}

Item& UiHarness::ItemFor(ImGuiID id) {
    // Searching from the newest entry attaches info to the latest submission of that id; with no
    // earlier ItemAdd, a new entry with an empty rectangle is made.
    for (auto it = building_.rbegin(); it != building_.rend(); ++it)
        if (it->id == id) return *it;
    building_.emplace_back();
    building_.back().id = id;
    return building_.back();
}

void UiHarness::OnItemAdd(ImGuiID id, const ImRect& rect) {
    // Each submission is its own entry, so an id used twice in a frame shows twice.
    Item item;
    item.id = id;
    item.rect = rect;
    // Empty when no window is current at submission.
    if (ImGuiWindow* w = ctx_->CurrentWindow) item.window = w->Name;
    building_.push_back(std::move(item));
}

void UiHarness::OnItemInfo(ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    Item& item = ItemFor(id);
    // A null label keeps any label set earlier for the same entry.
    if (label) item.label = label;
    item.status = flags;
    // An entry with no width, such as one made by ItemFor, takes the rectangle the library holds
    // for its last item, but only when that item is this id.
    if (item.rect.GetWidth() <= 0 && ctx_->LastItemData.ID == id) item.rect = ctx_->LastItemData.Rect;
}

// Returns the first match in submission order; the pointer is valid until the next frame begins.
const Item* UiHarness::Find(const std::string& label) const {
    for (const Item& item : items_)
        if (item.label == label) return &item;
    return nullptr;
}

const Item* UiHarness::FindId(ImGuiID id) const {
    for (const Item& item : items_)
        if (item.id == id) return &item;
    return nullptr;
}

std::vector<const Item*> UiHarness::FindAll(const std::string& label) const {
    std::vector<const Item*> out;
    for (const Item& item : items_)
        if (item.label == label) out.push_back(&item);
    return out;
}

ImGuiID UiHarness::IdIn(const char* window, std::initializer_list<const char*> path) const {
    // Window name hashed alone, then each part seeded with the hash so far: {"play", "##btn"}
    // hashes "play" seeded by the window's hash, then "##btn" seeded by that.
    ImGuiID seed = ImHashStr(window);
    for (const char* part : path) seed = ImHashStr(part, 0, seed);
    return seed;
}

// Same value as IdIn(kHostWindow, {}).
ImGuiID UiHarness::HostWindowId() const { return ImHashStr(kHostWindow); }

std::vector<std::string> UiHarness::TextLines() const {
    std::vector<std::string> lines;
    std::istringstream in(text_);
    std::string line;
    // Splits on '\n' and drops a trailing '\r'; text ending in a newline gives no empty final
    // line, and empty text gives no lines.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool DrawnTriangle::Weights(ImVec2 q, float w[3]) const {
    // Twice the signed area; dividing each sub-area by it makes the weights positive inside for
    // either winding.
    const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
    if (std::fabs(area) < 1e-6f) return false;  // no surface
    for (int k = 0; k < 3; ++k) {
        const ImVec2& a = p[(k + 1) % 3];
        const ImVec2& b = p[(k + 2) % 3];
        // Weight k is the area of q with the opposite edge over the whole. For (0,0), (10,0),
        // (0,10) and q = (0,0): area 100, w = 1, 0, 0. The -1e-4 tolerance keeps points on edges
        // inside; on false, w may be partly written.
        w[k] = ((a.x - q.x) * (b.y - q.y) - (b.x - q.x) * (a.y - q.y)) / area;
        if (w[k] < -1e-4f) return false;
    }
    return true;
}

bool UiHarness::CoveredAfter(size_t after, ImVec2 q) const {
    float w[3];
    // Only triangles drawn after `after` can cover; each must be solid, contain q within its own
    // clip and have alpha 255 at all three corners, so glyphs and translucent shapes never cover.
    for (size_t t = after + 1; t < triangles_.size(); ++t) {
        const DrawnTriangle& tri = triangles_[t];
        if (!tri.solid || !InClip(tri.clip, q)) continue;
        bool opaque = true;
        for (ImU32 c : tri.col) opaque = opaque && (c >> IM_COL32_A_SHIFT) == 255;
        if (opaque && tri.Weights(q, w)) return true;
    }
    return false;
}

std::vector<size_t> UiHarness::VisibleVertices(const ImRect& r, const std::function<bool(ImU32)>& wanted) const {
    auto candidate = [&](size_t i) {
        const DrawnVertex& v = vertices_[i];
        return Visible(v.col) && r.Contains(v.pos) && wanted(v.col) && InClip(vertexClip_[i], v.pos);
    };
    std::vector<char> take(vertices_.size(), 0);
    // First pass: a candidate vertex is taken when nothing drawn after the last triangle using it
    // covers its position.
    for (size_t i = 0; i < vertices_.size(); ++i)
        take[i] = candidate(i) && !CoveredAfter(vertexLastTriangle_[i], vertices_[i].pos);
    // Second pass: a triangle with an untaken candidate corner is tested at its centroid; if that
    // shows, all its candidate corners are taken, so a fill whose corners lie under an outline
    // still counts.
    for (size_t t = 0; t < triangles_.size(); ++t) {
        const DrawnTriangle& tri = triangles_[t];
        bool open = false;
        for (size_t v : tri.v) open = open || (!take[v] && candidate(v));
        if (!open) continue;
        const ImVec2 middle((tri.p[0].x + tri.p[1].x + tri.p[2].x) / 3, (tri.p[0].y + tri.p[1].y + tri.p[2].y) / 3);
        if (!InClip(tri.clip, middle) || CoveredAfter(t, middle)) continue;
        for (size_t v : tri.v) take[v] = take[v] || candidate(v);
    }
    std::vector<size_t> out;
    for (size_t i = 0; i < vertices_.size(); ++i)
        if (take[i]) out.push_back(i);
    return out;
}

std::vector<DrawnVertex> UiHarness::VerticesOfColour(const ImRect& r, ImU32 rgb) const {
    std::vector<DrawnVertex> out;
    for (size_t i : VisibleVertices(r, [rgb](ImU32 c) { return RgbEquals(c, rgb); })) out.push_back(vertices_[i]);
    return out;
}

std::vector<ImU32> UiHarness::ColoursIn(const ImRect& r) const {
    std::set<ImU32> seen;
    // A set makes colours distinct and sorted by packed value; alpha is kept, so the same RGB with
    // two alphas appears twice.
    for (size_t i : VisibleVertices(r, [](ImU32) { return true; })) seen.insert(vertices_[i].col);
    return std::vector<ImU32>(seen.begin(), seen.end());
}

ImU32 UiHarness::ColourAt(ImVec2 q) const {
    float rgb[3] = {0, 0, 0};
    float w[3];
    // Starts from black and blends each solid triangle containing q, in drawing order:
    // interpolated colour over the result by interpolated alpha. Glass of alpha 128 over red 200
    // gives about (20 + 200) / 2 = 110.
    for (const DrawnTriangle& t : triangles_) {
        if (!t.solid || !InClip(t.clip, q) || !t.Weights(q, w)) continue;
        float src[4] = {0, 0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const ImVec4 c = ImGui::ColorConvertU32ToFloat4(t.col[k]);
            src[0] += w[k] * c.x;
            src[1] += w[k] * c.y;
            src[2] += w[k] * c.z;
            src[3] += w[k] * c.w;
        }
        for (int k = 0; k < 3; ++k) rgb[k] = src[k] * src[3] + rgb[k] * (1.0f - src[3]);
    }
    // The result always has alpha 255.
    return ImGui::ColorConvertFloat4ToU32(ImVec4(rgb[0], rgb[1], rgb[2], 1.0f));
}

ImRect UiHarness::BoundsOfColour(const ImRect& r, ImU32 rgb) const {
    // Starts inverted, so no matching vertex leaves Min above Max.
    ImRect box(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
    for (const DrawnVertex& v : VerticesOfColour(r, rgb)) box.Add(v.pos);
    return box;
}

std::string UiHarness::LabelMap() const {
    std::ostringstream out;
    std::map<std::string, int> seen;
    for (const Item& item : items_) {
        // Items without a label are left out and do not count toward the "#n" suffixes.
        if (item.label.empty()) continue;
        const int n = ++seen[item.label];
        char line[160];
        // One decimal per coordinate and the id as eight hex digits.
        std::snprintf(line, sizeof line, "\t%.1f\t%.1f\t%.1f\t%.1f\t%08X\n", item.rect.Min.x, item.rect.Min.y,
                      item.rect.Max.x, item.rect.Max.y, item.id);
        out << item.label;
        if (n > 1) out << '#' << n;
        out << line;
    }
    return out.str();
}

bool UiHarness::WriteLabelMap(const std::string& path) const {
    // Binary mode writes '\n' untranslated, and trunc replaces an earlier file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << LabelMap();
    // False when opening or any write failed.
    return static_cast<bool>(out.flush());
}

}  // namespace ui_test
