// Transport panel.
//
// Titles and authors come from the files: they are drawn as plain text or as
// "%s" arguments, never as a format. A seek happens only when the slider is
// released, so dragging does not stall the decoder on every frame.
#include "TransportPanel.h"

#include <string>

#include "App.h"
#include "TextUtil.h"
#include "WindowActions.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "theme.h"

namespace {

void Tooltip(const char* text) {
    // The short delay keeps a tooltip from flashing while the pointer merely passes over a button.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort)) ImGui::SetTooltip("%s", text);
}

void TrackLines(App& app, const TrackMetadata& meta) {
    if (!app.engine.trackLoaded.load()) {
        ImGui::TextDisabled("No track loaded - add files and double-click on the playlist.");
        // The blank second line reserves the height of a loaded track's title and format lines.
        ImGui::TextDisabled(" ");
        return;
    }
    std::string formatLine = meta.format;
    if (meta.channels > 0) formatLine += " " + std::to_string(meta.channels) + "CH";
    if (!meta.title.empty()) {
        // Only the title is enlarged; the scale is reset before the next item so the author and
        // format stay at normal size.
        ImGui::SetWindowFontScale(1.15f);
        ImGui::TextUnformatted(meta.title.c_str());
        ImGui::SetWindowFontScale(1.0f);
        ImGui::SameLine();
        if (!meta.author.empty()) ImGui::TextDisabled("-  %s", meta.author.c_str());
        ImGui::TextDisabled("%s", formatLine.c_str());
    } else {
        ImGui::SetWindowFontScale(1.15f);
        ImGui::TextUnformatted(formatLine.c_str());
        ImGui::SetWindowFontScale(1.0f);
    }
    if (meta.subsongCount > 1) {
        ImGui::SameLine();
        // Subsongs are stored from 0 and shown from 1.
        ImGui::TextDisabled("  |  Subsong %d/%d", meta.currentSubsong + 1, meta.subsongCount);
        ImGui::SameLine();
        if (ImGui::SmallButton("<##sub")) {
            int k = meta.currentSubsong - 1;
            // Both buttons wrap around: with 3 subsongs, '<' on the first goes to the third, and
            // '>' on the third goes to the first through the modulo.
            if (k < 0) k = meta.subsongCount - 1;
            app.SelectSubsong(k);
        }
        ImGui::SameLine();
        if (ImGui::SmallButton(">##sub")) app.SelectSubsong((meta.currentSubsong + 1) % meta.subsongCount);
    }
}

void SeekRow(App& app, const TrackMetadata& meta, float s) {
    const double pos = app.engine.PositionSeconds();
    const double d = meta.durationSeconds;
    // Another track or subsong started while the bar was held: the position
    // held is the old one's, so the drag ends here and its release seeks nothing.
    if (ImGui::GetActiveID() == ImGui::GetID("##seek") && app.seekDragTrack != app.trackStarts) {
        ImGui::ClearActiveID();
        app.seekDragging = false;
    }
    // While dragging, the bar shows the held value rather than the playing position; when the
    // duration is unknown, it rests at 0.
    float v = app.seekDragging ? app.seekDragValue : (d > 0 ? static_cast<float>(pos) : 0.0f);
    // A range of 0 to 1 when no duration is known keeps the slider's range non-empty.
    const float m = d > 0 ? static_cast<float>(d) : 1.0f;

    ImGui::TextDisabled("%s", FormatTime(pos).c_str());
    ImGui::SameLine();
    // The negative width leaves 70 scaled pixels at the right for the duration text.
    ImGui::SetNextItemWidth(-70.0f * s);
    // The empty format hides the value, and NoInput blocks typing a position.
    if (ImGui::SliderFloat("##seek", &v, 0.0f, m, "", ImGuiSliderFlags_NoInput)) {
        app.seekDragging = true;
        app.seekDragValue = v;
    }
    // Records which track start the drag began on, for the check at the top of the next frames.
    if (ImGui::IsItemActivated()) app.seekDragTrack = app.trackStarts;
    // A seek happens only on a release after an actual move with a known duration; any other
    // inactive frame, such as a release without a move, just ends the drag.
    if (ImGui::IsItemDeactivatedAfterEdit() && d > 0 && app.seekDragging) {
        app.engine.SeekSeconds(app.seekDragValue);
        app.seekDragging = false;
    } else if (!ImGui::IsItemActive()) {
        app.seekDragging = false;
    }
    ImGui::SameLine();
    if (d > 0)
        ImGui::TextDisabled("%s", FormatTime(d).c_str());
    else
        ImGui::TextDisabled("--:--");
}

void ButtonRow(App& app, float s) {
    using theme::Icon;
    Playlist* tab = nullptr;
    // An out-of-range index leaves tab null: shuffle and repeat then show as off and their clicks
    // do nothing.
    if (app.currentPlaylist >= 0 && static_cast<size_t>(app.currentPlaylist) < app.playlists.size())
        tab = &app.CurrentPlaylist();
    // What this frame shows, before its buttons act.
    const bool shuffle = tab && tab->shuffle;
    const int repeat = tab ? tab->repeat : static_cast<int>(RepeatMode::Off);

    if (theme::IconButton("shuffle", Icon::Shuffle, ImVec2(36 * s, 32 * s), shuffle) && tab)
        tab->shuffle = !tab->shuffle;
    Tooltip("Shuffle");

    ImGui::SameLine(0, 18 * s);
    if (theme::IconButton("prev", Icon::Prev, ImVec2(40 * s, 32 * s), false)) app.Prev();
    Tooltip("Previous track  (Ctrl+Left)");

    ImGui::SameLine(0, 8 * s);
    const Icon playIcon = app.IsPlaying() ? Icon::Pause : Icon::Play;
    if (theme::IconButton("playpause", playIcon, ImVec2(52 * s, 36 * s), false)) app.PlayPause();
    Tooltip("Play / Pause  (Space)");

    ImGui::SameLine(0, 8 * s);
    if (theme::IconButton("stop", Icon::Stop, ImVec2(40 * s, 32 * s), false)) {
        // Stopped is paused at the start.
        app.engine.Pause();
        app.engine.SeekSeconds(0.0);
    }
    Tooltip("Stop");

    ImGui::SameLine(0, 8 * s);
    if (theme::IconButton("next", Icon::Next, ImVec2(40 * s, 32 * s), false)) app.Next();
    Tooltip("Next track  (Ctrl+Right)");

    ImGui::SameLine(0, 18 * s);
    const Icon repeatIcon = repeat == RepeatMode::One ? Icon::RepeatOne : Icon::Repeat;
    // The repeat button is lit whenever repeat is not Off; the click cycles the tab's mode.
    if (theme::IconButton("repeat", repeatIcon, ImVec2(36 * s, 32 * s), repeat != RepeatMode::Off) && tab)
        tab->CycleRepeat();
    Tooltip(repeat == RepeatMode::One   ? "Repeat: track"
            : repeat == RepeatMode::All ? "Repeat: playlist"
                                        : "Repeat: off");
}

void VolumeSlider(App& app, float s) {
    ImGui::SameLine();
    const float w = 150 * s;
    const float x = ImGui::GetWindowWidth() - w - 24 * s;
    // The slider is right-aligned 24 scaled pixels from the edge, unless the buttons already reach
    // past that point, in which case it follows them directly.
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
    ImGui::SetNextItemWidth(w);
    // The slider works in percent, and its clamp keeps every value within 0 to 150, so
    // SetUserVolume receives 0 to 1.5.
    float v = app.volume * 100.0f;
    if (ImGui::SliderFloat("##vol", &v, 0.0f, 150.0f, "Vol. %.0f%%", ImGuiSliderFlags_AlwaysClamp))
        SetUserVolume(app, v / 100.0f);
}

}  // namespace

void DrawTransportPanel(App& app, float s) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(22 / 255.0f, 22 / 255.0f, 29 / 255.0f, 1.0f));
    ImGui::BeginChild("BottomPanel", ImVec2(0, 0), ImGuiChildFlags_Borders);
    // One copy per frame, so every row draws from the same metadata.
    const TrackMetadata meta = app.engine.Metadata();
    TrackLines(app, meta);
    ImGui::Dummy(ImVec2(0, 6 * s));
    SeekRow(app, meta, s);
    ImGui::Dummy(ImVec2(0, 4 * s));
    ButtonRow(app, s);
    VolumeSlider(app, s);
    ImGui::Dummy(ImVec2(0, 4 * s));
    ImGui::Separator();
    const ImGuiWindow* panel = ImGui::GetCurrentWindow();
    // Measured before EndChild, while the panel is still the current window: the content's extent
    // plus padding and border on both top and bottom.
    app.transportPanelHeight =
        panel->DC.CursorMaxPos.y - panel->DC.CursorStartPos.y + 2 * (panel->WindowPadding.y + panel->WindowBorderSize);
    ImGui::EndChild();
    ImGui::PopStyleColor();
}
