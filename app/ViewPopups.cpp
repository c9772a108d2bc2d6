// View and equalizer popups and the visualisation panel.
#include "ViewPopups.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "App.h"
#include "Equalizer.h"
#include "theme.h"
#include "visualizer.h"

namespace {

// Fill drawn under the STIL text, because that child window paints no background of its own.
constexpr ImU32 kPanelBg = IM_COL32(12, 12, 16, 255);
constexpr ImU32 kSplitterRest = IM_COL32(70, 70, 80, 255);
constexpr ImU32 kSplitterHover = IM_COL32(150, 150, 160, 255);
// Panel heights are kept unscaled in App::visPanelHeight and multiplied by `s` when drawn, so at s
// = 1.5 the 420 limit is 630 screen pixels.
constexpr float kMinPanelHeight = 50.0f;
constexpr float kMaxPanelHeight = 420.0f;

// Indexed by the mode's integer value, as DrawViewPopup loops from VisMode::Off to
// VisMode::SidInfo, so the order here follows those values.
const char* const kViewLabels[] = {"Off",          "Oscilloscope", "Spectrum (bars)",
                                   "Pattern view", "Instruments",  "SID info (STIL)"};

// The popup's first line: its title and the close button at the right edge.
void PopupTitle(const char* title, float width, float s) {
    ImGui::TextDisabled("%s", title);
    if (theme::PopupCloseButton(width, s)) ImGui::CloseCurrentPopup();
    ImGui::Separator();
}

// A 20 * s gap, then each line greyed; the callers' leading spaces indent the text.
void DisabledLines(std::initializer_list<const char*> lines, float s) {
    ImGui::Dummy(ImVec2(0, 20 * s));
    for (const char* line : lines) ImGui::TextDisabled("%s", line);
}

// The cases are tested in order: a missing HVSC folder is reported before loading or a failed
// load, so an unset path never reads as a broken one.
void DrawStilText(App& app, ImVec2 size, float s) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), kPanelBg, 6.0f);
    // The child paints no background of its own: it would cover the panel's fill.
    ImGui::BeginChild("##stilinfo", size, false, ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    // The pointer is read once, so every check below sees the same database.
    const StilDatabase* stil = app.stil.load();
    const bool stilLoaded = stil && stil->loaded;
    if (app.hvscRoot.empty()) {
        DisabledLines({"      No HVSC folder configured.", "      Set it in the Quality settings panel to see",
                       "      composer/title info for SID tunes."},
                      s);
    } else if (app.hvscLoading) {
        DisabledLines({"      Loading STIL.txt and Songlengths.md5..."}, s);
    } else if (stilLoaded && app.engine.trackLoaded && !app.stilText.empty()) {
        // The begin and end pointers print the text as it is, with no format parsing, so a '%' in
        // a STIL entry shows literally.
        ImGui::TextUnformatted(app.stilText.data(), app.stilText.data() + app.stilText.size());
    } else if (stilLoaded && app.engine.trackLoaded) {
        DisabledLines({"      No STIL entry found for this file (it may not be",
                       "      part of the HVSC collection, or the file has moved)."},
                      s);
    } else if (stilLoaded) {
        DisabledLines({"      No track loaded."}, s);
    } else {
        DisabledLines({"      Could not load DOCUMENTS/STIL.txt from the",
                       "      configured HVSC folder. Check the path is correct",
                       "      (should point at the HVSC root, e.g. \"C64Music\")."},
                      s);
    }
    ImGui::EndChild();
}

// `shown` is the panel's height as drawn, less than the chosen one when the
// window has no room for it: a drag starts from what the user sees.
void DrawSplitter(App& app, float s, float shown) {
    // The whole row width, 8 * s high, is the drag handle.
    ImGui::InvisibleButton("##vis_splitter", ImVec2(ImGui::GetContentRegionAvail().x, 8 * s));
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    if (hovered || active) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
            ImGui::SetTooltip("%s", "Drag to resize the visualization panel");
    }
    if (active) {
        // Screen pixels are divided by `s` into unscaled units. For example, with a chosen 300, a
        // shown 200 at s = 1 and a 10-pixel drag down, the result is min(300, 200) + 10 = 210,
        // then clamped to 50..420.
        app.visPanelHeight = std::clamp(std::min(app.visPanelHeight, shown / s) + ImGui::GetIO().MouseDelta.y / s,
                                        kMinPanelHeight, kMaxPanelHeight);
    }
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    const float y = (a.y + b.y) / 2;
    // The line is drawn centred in the handle, in the accent colour while dragging.
    const ImU32 col = active ? kAccentU32 : hovered ? kSplitterHover : kSplitterRest;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, y), ImVec2(b.x, y), col, 2 * s);
}

}  // namespace

void DrawViewPopup(App& app, float s, ImVec2 anchor) {
    const float width = 220 * s;
    // Position and size are set only as the popup appears, and a height of 0 lets it fit its
    // content.
    ImGui::SetNextWindowPos(anchor, ImGuiCond_Appearing);
    ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
    // BeginPopup is false while the popup is closed, and EndPopup must only follow a true result.
    if (!ImGui::BeginPopup("ViewSelect")) return;
    PopupTitle("View / visualization", width, s);
    for (int mode = VisMode::Off; mode <= VisMode::SidInfo; ++mode) {
        // The current mode shows as selected; picking any mode closes the popup.
        if (ImGui::Selectable(kViewLabels[mode], app.visMode == mode)) {
            app.visMode = mode;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

void DrawEqualizerPopup(App& app, float s, ImVec2 anchor) {
    const float width = 360 * s;
    ImGui::SetNextWindowPos(anchor, ImGuiCond_Appearing);
    ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
    if (!ImGui::BeginPopup("Equalizer")) return;
    char title[32];
    std::snprintf(title, sizeof title, "Equalizer (%d-band)", Equalizer::kNumBands);
    PopupTitle(title, width, s);
    ImGui::Dummy(ImVec2(0, 4 * s));
    Equalizer& eq = app.engine.equalizer;
    for (int b = 0; b < Equalizer::kNumBands; ++b) {
        // Every slider has the label "##band", so the band index keeps their IDs apart.
        ImGui::PushID(b);
        // Columns after the first go on the same line, side by side.
        if (b > 0) ImGui::SameLine();
        ImGui::BeginGroup();
        const float f = Equalizer::kBandFreqs[b];
        char label[16];
        // A band at 1000 Hz or more shows in thousands, e.g. 4000 as "4K".
        if (f >= 1000)
            std::snprintf(label, sizeof label, "%.0fK", f / 1000);
        else
            std::snprintf(label, sizeof label, "%.0f", f);
        // Every column's label on the sliders' text line, the first one too.
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(label);
        // The gain is read into a local, and the equalizer is set only when the slider reports a
        // change within -12..12 dB.
        float v = eq.BandDb(b);
        if (ImGui::VSliderFloat("##band", ImVec2(30 * s, 140 * s), &v, -12, 12, "%.0f")) eq.SetBandDb(b, v);
        ImGui::EndGroup();
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 6 * s));
    // A width of -1 fills the row.
    if (ImGui::Button("Reset", ImVec2(-1, 26 * s))) eq.Reset();
    ImGui::EndPopup();
}

void DrawVisPanel(App& app, float s, float maxHeight) {
    // The chosen height is scaled and then capped at the whole pixels available: visPanelHeight
    // 200 at s = 1.25 gives 250, and with maxHeight 180.6 the result is 180.
    const ImVec2 size(ImGui::GetContentRegionAvail().x, std::min(app.visPanelHeight * s, std::floor(maxHeight)));
    PlaybackEngine& engine = app.engine;
    // No room at all: only the splitter.
    switch (size.y >= 1 ? app.visMode : static_cast<int>(VisMode::Off)) {
        case VisMode::Oscilloscope:
            visualizer::DrawOscilloscope(engine, size);
            break;
        case VisMode::Spectrum:
            visualizer::DrawBars(engine, size);
            break;
        case VisMode::PatternView:
            visualizer::DrawPatternView(engine, size, s);
            break;
        case VisMode::Instruments:
            visualizer::DrawInstruments(engine, size);
            break;
        case VisMode::SidInfo:
            DrawStilText(app, size, s);
            break;
        default:
            break;
    }
    // A negative maxHeight makes size.y negative; the splitter gets 0 instead, so a drag starts
    // from min(height, 0) and clamps to 50.
    DrawSplitter(app, s, std::max(size.y, 0.0f));
    ImGui::Dummy(ImVec2(0, 6 * s));
}
