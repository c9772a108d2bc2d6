// Oscilloscope, spectrum bars, pattern view and instrument list.
//
// The audio thread plays silence whenever it finds the engine's decoder lock
// taken, so the pattern view keeps its locking small: the engine hands it the
// played position without the lock, and it formats each row of a pattern only
// the first time that row is shown, until the pattern (or the track) changes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "PlaybackEngine.h"
#include "theme.h"
#include "visualizer.h"

namespace visualizer {

namespace {

// Frames per channel fetched each frame by the oscilloscope and the bars; their buffers are sized
// to it once.
constexpr size_t kHistoryFrames = 1024;
// The most channels that get a mute button; it is also passed to GetPatternViewState.
constexpr int kMuteButtons = 24;
// Only the first 16 channels are written into each row's text.
constexpr int kTextChannels = 16;
constexpr ImU32 kPanelBg = IM_COL32(12, 12, 16, 255);

// The panel background over the rectangle starting at the layout position.
ImVec2 PanelBackground(ImVec2 size) {
    // Draws at the cursor without moving it; each caller then takes the same rectangle with a
    // Dummy or BeginChild of the same size.
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(p0, ImVec2(p0.x + size.x, p0.y + size.y), kPanelBg, 6.0f);
    return p0;
}

// A child's centred one-line message, as the views without data show it.
void EmptyMessage(ImVec2 size, const char* text) {
    // Pushes the text 40% down the child; the callers' leading spaces move it right.
    ImGui::Dummy(ImVec2(0, 0.4f * size.y));
    ImGui::TextDisabled("%s", text);
}

void Trace(ImDrawList* dl, const float* samples, size_t n, ImVec2 p0, ImVec2 size, float mid, float amplitude,
           ImU32 col) {
    // Point i's x is i/(n-1) of the width, so the first sample sits on the left edge and the last
    // on the right; n must be at least 2, as the caller checks.
    std::vector<ImVec2> points(n);
    for (size_t i = 0; i < n; ++i)
        points[i] =
            ImVec2(p0.x + static_cast<float>(i) / static_cast<float>(n - 1) * size.x, mid - samples[i] * amplitude);
    dl->AddPolyline(points.data(), static_cast<int>(n), col, ImDrawFlags_None, 1.8f);
}

// Text of the rows of one pattern, each formatted when first shown.
struct PatternRows {
    // The cache key: when any of these four differs from the engine's state, every line is
    // dropped.
    uint64_t track = 0;
    int pattern = -1;
    int rows = 0;
    int channels = 0;
    std::vector<std::string> lines;
    // Marks rows already formatted; r must lie in [0, rows).
    std::vector<bool> made;

    const std::string& Line(PlaybackEngine& engine, const PlaybackEngine::PatternViewState& s, int r) {
        if (s.track != track || s.pattern != pattern || s.rows != rows || s.channels != channels) {
            track = s.track;
            pattern = s.pattern;
            rows = s.rows;
            channels = s.channels;
            lines.assign(static_cast<size_t>(rows), std::string());
            made.assign(static_cast<size_t>(rows), false);
        }
        if (!made[r]) {
            char label[8];
            // The row number in two hex digits: row 10 gives "0A | ", and from row 256 the label
            // wraps to 00.
            std::snprintf(label, sizeof label, "%02X | ", r & 0xFF);
            std::string text = label;
            for (int c = 0; c < std::min(channels, kTextChannels); ++c)
                text += engine.FormatPatternCell(pattern, r, c) + " ";
            lines[r] = std::move(text);
            made[r] = true;
        }
        return lines[r];
    }
};

}  // namespace

void DrawOscilloscope(PlaybackEngine& engine, ImVec2 size) {
    // Static so the buffers are reused across frames instead of reallocated.
    static std::vector<float> left(kHistoryFrames), right(kHistoryFrames);
    const size_t n = engine.GetRecentSamplesStereo(left.data(), right.data(), kHistoryFrames);
    const ImVec2 p0 = PanelBackground(size);
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Clipping keeps samples beyond ±1 inside the panel.
    dl->PushClipRect(p0, p1, true);
    const float mid = (p0.y + p1.y) * 0.5f, amplitude = 0.42f * size.y;
    if (n > 1) {
        // Right is drawn first and translucent, so left lies on top.
        Trace(dl, right.data(), n, p0, size, mid, amplitude, IM_COL32(255, 158, 66, 110));
        Trace(dl, left.data(), n, p0, size, mid, amplitude, kAccentU32);
    }
    dl->AddLine(ImVec2(p0.x, mid), ImVec2(p1.x, mid), IM_COL32(60, 60, 74, 120), 1.0f);
    dl->PopClipRect();
    ImGui::Dummy(size);
}

void DrawBars(PlaybackEngine& engine, ImVec2 size) {
    static std::vector<float> left(kHistoryFrames), right(kHistoryFrames);
    // Kept across frames and passed to UpdateSpectrum on each frame with enough samples.
    static float smoothed[kBands] = {};
    const size_t n = engine.GetRecentSamplesStereo(left.data(), right.data(), kHistoryFrames);
    const ImVec2 p0 = PanelBackground(size);
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(p0, p1, true);
    // At least 64 frames are needed before the spectrum is computed; with fewer, only the
    // background shows.
    if (n > 63) {
        UpdateSpectrum(left.data(), right.data(), n, smoothed);
        // Bars sit 3 pixels apart, with 69 pixels taken off the width before dividing by the
        // bands; bottom leaves a 3-pixel margin.
        const float bw = (size.x - 69.0f) / kBands, bottom = p1.y - 3.0f;
        for (int i = 0; i < kBands; ++i) {
            const float x = p0.x + i * (bw + 3.0f);
            // A band value of 1 reaches 3 pixels below the panel's top.
            dl->AddRectFilled(ImVec2(x, bottom - (size.y - 6.0f) * smoothed[i]), ImVec2(x + bw, bottom), kAccentU32,
                              2.0f);
        }
    }
    dl->PopClipRect();
    ImGui::Dummy(size);
}

void DrawPatternView(PlaybackEngine& engine, ImVec2 size, float scale) {
    // Static so formatted rows survive across frames.
    static PatternRows text;
    PanelBackground(size);
    ImGui::BeginChild("##patternview_outer", size);
    const PlaybackEngine::PatternViewState s = engine.GetPatternViewState(kMuteButtons);
    if (!s.supported) {
        ImGui::Dummy(ImVec2(0, 0.4f * size.y));
        ImGui::Indent(20 * scale);
        ImGui::TextDisabled("Pattern view not available for this format");
        ImGui::TextDisabled("(only works for MOD/XM/S3M/DBM/MED and related formats).");
        ImGui::Unindent(20 * scale);
        ImGui::Dummy(ImVec2(0, 0.4f * size.y));
        // Each early return closes the child opened above, keeping Begin and End balanced.
        ImGui::EndChild();
        return;
    }
    if (s.rows < 1 || s.pattern < 0 || s.row < 0 || s.channels < 1) {
        EmptyMessage(size, "      (no pattern data - track not playing?)");
        ImGui::EndChild();
        return;
    }

    if (s.supportsMute) {
        ImGui::TextDisabled("Channels (click=mute, shift+click=solo):");
        const int buttons = std::min(s.channels, kMuteButtons);
        for (int c = 0; c < buttons; ++c) {
            if (c > 0) ImGui::SameLine();
            ImGui::PushID(1000 + c);
            // Bit c of s.muted picks the red or green look and which way a plain click toggles.
            const bool muted = (s.muted >> c) & 1;
            ImGui::PushStyleColor(ImGuiCol_Button,
                                  muted ? ImVec4(0.75f, 0.25f, 0.2f, 1.0f) : ImVec4(0.2f, 0.6f, 0.3f, 0.5f));
            char label[16];
            std::snprintf(label, sizeof label, "%d", c + 1);
            if (ImGui::SmallButton(label)) {
                // Shift+click solos the channel, a plain click toggles its mute, a right click
                // clears the solo.
                if (ImGui::GetIO().KeyShift)
                    engine.SoloChannel(c, s.channels);
                else
                    engine.SetChannelMute(c, !muted);
            }
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) engine.ClearSolo(s.channels);
            ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::Dummy(ImVec2(0, 2 * scale));
    }

    ImGui::BeginChild("##patternview", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::SetWindowFontScale(0.92f);
    // At most 8 rows either side: row 3 of 64 shows rows 0 to 11, row 62 shows 54 to 63.
    const int first = std::max(0, s.row - 8), last = std::min(s.rows - 1, s.row + 8);
    for (int r = first; r <= last; ++r) {
        const bool current = r == s.row;
        ImGui::PushStyleColor(ImGuiCol_Text, current ? kAccent : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        // Cells are the module's own text: never a format string.
        ImGui::TextUnformatted(text.Line(engine, s, r).c_str());
        ImGui::PopStyleColor();
        // Keeps the played row 40% down the child on every frame.
        if (current) ImGui::SetScrollHereY(0.4f);
    }
    ImGui::SetWindowFontScale(1.0f);
    ImGui::EndChild();
    ImGui::EndChild();
}

void DrawInstruments(PlaybackEngine& engine, ImVec2 size) {
    PanelBackground(size);
    ImGui::BeginChild("##instruments_outer", size);
    if (!engine.SupportsInstrumentList()) {
        EmptyMessage(size, "      Instrument list not available for this format.");
        ImGui::EndChild();
        return;
    }
    // Copied each frame; instrument names win, and sample names show only when there are none.
    const std::vector<std::string> instruments = engine.InstrumentNames();
    const std::vector<std::string> samples = engine.SampleNames();
    const bool useInstruments = !instruments.empty();
    const std::vector<std::string>& names = useInstruments ? instruments : samples;
    if (names.empty()) {
        EmptyMessage(size, "      (no instrument/sample names in this file)");
        ImGui::EndChild();
        return;
    }
    ImGui::TextDisabled("%s (%d):", useInstruments ? "Instruments" : "Samples", static_cast<int>(names.size()));
    ImGui::BeginChild("##instlist");
    for (size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty()) ImGui::Text("%3d  %s", static_cast<int>(i + 1), names[i].c_str());
    ImGui::EndChild();
    ImGui::EndChild();
}

}  // namespace visualizer
