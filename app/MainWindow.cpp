// The main window's frame, keys, header, compact view and the About and
// Shortcuts popups. The other sections are drawn by their own units at fixed
// points of DrawUI; the order matters, since the library keeps widget state by
// id and the playlist panel measures the height left below it.
#include "MainWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "App.h"
#include "PlaylistPanel.h"
#include "QualityPopup.h"
#include "StatusBanners.h"
#include "TransportPanel.h"
#include "ViewPopups.h"
#include "WindowActions.h"
#include "WindowConfig.h"
#include "imgui_internal.h"
#include "theme.h"

// Every size these functions draw is multiplied by this; DrawUI reads it once per frame as s.
float g_UiScale = 1.0f;

namespace {

// The client sizes OuterSizeForClient returns are right only for a window of this style with no
// menu.
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;

void Tooltip(const char* text) {
    // The text is shown only after a short hover over the item drawn just before this call.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort)) ImGui::SetTooltip("%s", text);
}

void Spacer(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// Resizes the window so its client area is w x h; the position stays.
void SetClientSize(HWND window, int w, int h) {
    // With no window there is nothing to resize, so compact mode can still be set or cleared
    // without one.
    if (!window) return;
    const SIZE outer = OuterSizeForClient(w, h, GetDpiForWindow(window));
    // The outer size adds the frame and caption for the window's own DPI. Size and position flags
    // keep the window where it is and in its stacking place.
    SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER);
}

}  // namespace

SIZE OuterSizeForClient(int w, int h, UINT dpi) {
    RECT r{0, 0, w, h};
    // The rectangle grows by the borders and caption at that dpi, so its width and height become
    // the outer size for a w x h client area.
    AdjustWindowRectExForDpi(&r, kWindowStyle, FALSE, 0, dpi);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void EnterCompactMode(App& app, HWND window) {
    RECT client;
    // The size is saved only when it can be read, so LeaveCompactMode goes back to the last size
    // actually seen.
    if (window && GetClientRect(window, &client)) {
        app.savedClientSize[0] = client.right - client.left;
        app.savedClientSize[1] = client.bottom - client.top;
    }
    // Set before resizing: from now on the window procedure pins the compact size.
    app.miniMode = true;
    if (window) {
        const WindowSize compact = CompactClientSize(static_cast<int>(GetDpiForWindow(window)));
        SetClientSize(window, compact.width, compact.height);
    }
}

void LeaveCompactMode(App& app, HWND window) {
    app.miniMode = false;
    // The flag is cleared first, so the window procedure no longer pins the compact size when the
    // resize arrives.
    SetClientSize(window, app.savedClientSize[0], app.savedClientSize[1]);
}

void HandleShortcutKeys(App& app) {
    ImGuiIO& io = ImGui::GetIO();
    // Keyboard navigation would also press the focused widget with Space:
    // the key is ours. The owner set now holds through the next frame's
    // navigation update, which runs before this.
    ImGui::SetKeyOwner(ImGuiKey_Space, ImGui::GetID("##spacekey"));
    // While a text field takes typing, none of the keys below act, so letters and arrows reach the
    // field.
    if (io.WantTextInput) return;

    PlaybackEngine& engine = app.engine;
    // Alt with a key belongs to the window menu (Alt+Space opens it): only the
    // Ctrl shortcuts act while it is held.
    const bool plain = !io.KeyAlt;
    // Passing false turns off key repeat: a held key acts once.
    if (plain && ImGui::IsKeyPressed(ImGuiKey_Space, false)) app.PlayPause();
    if (ImGui::IsKeyPressed(ImGuiKey_LeftArrow, false)) {
        if (io.KeyCtrl)
            app.Prev();
        else if (plain)
            engine.SeekSeconds(std::max(engine.PositionSeconds() - 5.0, 0.0));
    }
    if (ImGui::IsKeyPressed(ImGuiKey_RightArrow, false)) {
        if (io.KeyCtrl)
            app.Next();
        else if (plain)
            engine.SeekSeconds(engine.PositionSeconds() + 5.0);
    }
    // While the playlist has focus, Up and Down move its selection instead.
    if (plain && !app.playlistFocused) {
        // Each press steps by 0.05, the 5% the Shortcuts popup lists.
        if (ImGui::IsKeyPressed(ImGuiKey_UpArrow, false)) StepVolume(app, 0.05f);
        if (ImGui::IsKeyPressed(ImGuiKey_DownArrow, false)) StepVolume(app, -0.05f);
    }
    if (plain && ImGui::IsKeyPressed(ImGuiKey_M, false)) ToggleMute(app);
}

void DrawMiniView(App& app, HWND window, float s) {
    PlaybackEngine& engine = app.engine;
    const TrackMetadata meta = engine.Metadata();
    const char* label = "No track";
    // meta outlives the label's use in this function, so the pointer into its title stays valid.
    if (engine.trackLoaded) label = meta.title.empty() ? "(untitled)" : meta.title.c_str();
    ImGui::TextUnformatted(label);

    // The restore button is placed 28·s from the window's right edge, leaving 4·s beside its 24·s
    // width.
    ImGui::SameLine(ImGui::GetWindowWidth() - 28.0f * s);
    if (theme::IconButton("restore", theme::Icon::MiniMode, ImVec2(24.0f * s, 24.0f * s), false))
        LeaveCompactMode(app, window);
    Spacer(8.0f * s);

    const ImVec2 button(30.0f * s, 30.0f * s);
    if (theme::IconButton("miniprev", theme::Icon::Prev, button, false)) app.Prev();
    ImGui::SameLine();
    const theme::Icon playIcon = app.IsPlaying() ? theme::Icon::Pause : theme::Icon::Play;
    if (theme::IconButton("miniplay", playIcon, button, false)) app.PlayPause();
    ImGui::SameLine();
    if (theme::IconButton("mininext", theme::Icon::Next, button, false)) app.Next();

    ImGui::SameLine(0.0f, 16.0f * s);
    ImGui::SetNextItemWidth(90.0f * s);
    float percent = app.volume * 100.0f;
    // The volume is a fraction shown as a percent: 1.2 reads 120%. AlwaysClamp keeps typed values
    // within 0 to 150.
    if (ImGui::SliderFloat("##minivol", &percent, 0.0f, 150.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp))
        SetUserVolume(app, percent / 100.0f);
}

HeaderAnchors DrawHeader(App& app, HWND window, float s) {
    ImGui::SetWindowFontScale(1.35f);
    ImGui::TextColored(kAccent, "Vornelle");
    ImGui::SetWindowFontScale(1.0f);
    // The title's rectangle is read right after it is drawn, before any other item replaces the
    // last item.
    const ImVec2 titleMin = ImGui::GetItemRectMin(), titleMax = ImGui::GetItemRectMax();
    const float underlineY = titleMax.y + 4.0f * s;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(titleMin.x, underlineY), ImVec2(titleMax.x, underlineY),
                                        IM_COL32(255, 158, 66, 110), 2.0f * s);

    // One row per header icon; the icons appear left to right in array order.
    struct HeaderButton {
        const char* id;
        theme::Icon icon;
        bool active;
        const char* popup;  // null: the compact-mode switch
        const char* tooltip;
        ImVec2* anchor;
    };
    HeaderAnchors anchors;
    // About has no anchor because its modal is centred on the display instead.
    const HeaderButton buttons[] = {
        {"about", theme::Icon::About, false, "About", "About Vornelle", nullptr},
        {"shortcuts", theme::Icon::Shortcuts, false, "Shortcuts", "Keyboard shortcuts", &anchors.shortcuts},
        {"view", theme::Icon::View, app.visMode != VisMode::Off, "ViewSelect",
         "Visualizations: oscilloscope, spectrum, pattern view, instruments", &anchors.view},
        {"eq", theme::Icon::Eq, !app.engine.equalizer.IsFlat(), "Equalizer", "8-band equalizer", &anchors.equalizer},
        {"settings", theme::Icon::Settings, false, "QualitySettings",
         "Quality settings, volume normalization, file associations", &anchors.settings},
        {"gomini", theme::Icon::MiniMode, false, nullptr, "Compact mode", nullptr},
    };
    const ImVec2 size(26.0f * s, 26.0f * s);
    for (const HeaderButton& b : buttons) {
        ImGui::SameLine();
        const bool clicked = theme::IconButton(b.id, b.icon, size, b.active);
        Tooltip(b.tooltip);
        // The anchor is the button's bottom-left corner, 4·s lower, which is where its popup
        // appears when it first opens.
        if (b.anchor) *b.anchor = ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + 4.0f * s);
        if (!clicked) continue;
        // Only the id is opened here; each popup is drawn later in DrawUI under the same id
        // string, which must match exactly.
        if (b.popup)
            ImGui::OpenPopup(b.popup);
        else
            EnterCompactMode(app, window);
    }
    // total is read once, so the test, the clamp and the text all use one value while the worker
    // changes it.
    const int total = app.durationsTotal.load();
    if (app.durationsRunning && total > 0) {
        ImGui::SameLine(0.0f, 20.0f * s);
        // A file measured again after an HVSC load may count twice.
        char text[64];
        std::snprintf(text, sizeof text, "Measuring durations: %d / %d", std::min(app.durationsDone.load(), total),
                      total);
        // Drawn, not laid out: in a narrow window the line is cut short
        // instead of widening the window.
        const ImVec2 pos(ImGui::GetCursorScreenPos().x,
                         ImGui::GetCursorScreenPos().y + ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset);
        // Right edge of the content region in screen coordinates; the ellipsis cuts the text
        // there.
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        const ImVec2 size = ImGui::CalcTextSize(text);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, ImVec2(right, pos.y + size.y), right, text, nullptr,
                                  &size);
        ImGui::PopStyleColor();
        // The text added no item to the layout, so NewLine ends the header line and moves the
        // cursor below it.
        ImGui::NewLine();
    }
    return anchors;
}

void DrawAboutPopup(float s) {
    const ImGuiIO& io = ImGui::GetIO();
    const float width = 420.0f * s;
    // The pivot of 0.5 puts the popup's centre at the display centre when it appears; a move by
    // the user is kept after that.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f),
                                        ImVec2(width, std::max(io.DisplaySize.y - 80.0f * s, 200.0f * s)));
    // EndPopup runs only when BeginPopupModal returned true, as the library requires.
    if (!ImGui::BeginPopupModal("About", nullptr, ImGuiWindowFlags_NoResize)) return;

    ImGui::SetWindowFontScale(1.2f);
    ImGui::TextColored(kAccent, "Vornelle ver. 1.0");
    ImGui::SetWindowFontScale(1.0f);
    // Closes the popup from the button in the title row, the same as OK below.
    if (theme::PopupCloseButton(width, s)) ImGui::CloseCurrentPopup();
    ImGui::Spacing();
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextWrapped("%s",
                       "A native Windows player for retro chiptune and tracker music, built with sound quality "
                       "as the top priority - uses WASAPI exclusive-mode output where possible for bit-perfect "
                       "playback.");

    Spacer(8.0f * s);
    ImGui::TextColored(kAccent, "Supported formats");
    for (const char* line : {"Trackers: MOD, XM, S3M, DBM, MED, IT, MTM, OKT, PTM, STM",
                             "Chip music: SID, SAP, AY, YM, NSF, GBS, HES, KSS, VGM/VGZ, SPC, GYM",
                             "Lossless/lossy audio: WAV, FLAC, MP3"})
        ImGui::TextWrapped("%s", line);

    Spacer(8.0f * s);
    ImGui::TextColored(kAccent, "Key features");
    for (const char* line :
         {"Multiple playlists, drag & drop reorder, M3U import/export",
          "8-band EQ, volume normalization, per-format quality settings",
          "HVSC/STIL composer info and real song lengths (Songlengths.md5) for SID tunes",
          "WAV export (single track or whole playlist)", "\"Now playing\" text export for OBS streaming overlays",
          "Mini mode, system tray, file associations, multimedia keys",
          "Keyboard shortcuts list, playlist total duration"}) {
        ImGui::Bullet();
        ImGui::SameLine();
        ImGui::TextWrapped("%s", line);
    }

    Spacer(8.0f * s);
    ImGui::Separator();
    ImGui::Spacing();
    if (ImGui::Button("OK", ImVec2(80.0f * s, 28.0f * s))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void DrawShortcutRow(const char* key, const char* description, float s) {
    ImGui::TextColored(kAccent, "%s", key);
    ImGui::SameLine(112.0f * s);
    ImGui::TextWrapped("%s", description);
}

void DrawShortcutsPopup(float s, ImVec2 anchor) {
    const float width = 300.0f * s;
    // With Appearing, the anchor applies only when the popup opens, so later header changes do not
    // move an open popup.
    ImGui::SetNextWindowPos(anchor, ImGuiCond_Appearing);
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Appearing);
    if (!ImGui::BeginPopup("Shortcuts")) return;

    ImGui::TextDisabled("Keyboard shortcuts");
    if (theme::PopupCloseButton(width, s)) ImGui::CloseCurrentPopup();
    ImGui::Separator();
    ImGui::Spacing();
    // These rows describe HandleShortcutKeys and have to be changed together with it.
    static const char* const kWindowKeys[][2] = {
        {"Space", "Play / pause"},       {"Left", "Seek back 5s"},     {"Right", "Seek forward 5s"},
        {"Ctrl+Left", "Previous track"}, {"Ctrl+Right", "Next track"}, {"Up", "Volume +5%"},
        {"Down", "Volume -5%"},          {"M", "Mute / unmute"},
    };
    for (const auto& row : kWindowKeys) DrawShortcutRow(row[0], row[1], s);

    Spacer(6.0f * s);
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextDisabled("In the playlist (click a row first, or Tab to it)");
    DrawShortcutRow("Up / Down", "Move selection", s);
    DrawShortcutRow("Enter", "Play selected track", s);

    Spacer(6.0f * s);
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextDisabled("Keyboard media keys");
    ImGui::TextWrapped("%s",
                       "Play/Pause, Stop, Next, Previous and Volume Up/Down/Mute media keys are also supported, "
                       "if your keyboard has them.");

    Spacer(6.0f * s);
    ImGui::TextWrapped("%s",
                       "Shortcuts are inactive while a text field (e.g. the playlist filter) has keyboard focus.");
    Spacer(4.0f * s);
    ImGui::EndPopup();
}

// The room kept under the playlist rows: the spacer and the whole transport
// panel, as high as its content was in the last frame (230·s at least).
float TransportRoom(const App& app, float s) {
    // Example with s = 1, gap 4 and a transport panel that was 250 high: max(230, 4 + 10 + 4 +
    // 250) = 268. The 10·s is the spacer DrawUI puts above the panel.
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    return std::max(230.0f * s, gap + 10.0f * s + gap + app.transportPanelHeight);
}

void DrawUI(App& app, HWND window) {
    // One scale for the whole frame, so every section is sized alike even if g_UiScale changes
    // during it.
    const float s = g_UiScale;

    // A changed list or tab needs its durations; the HVSC loader forces this with -1.
    // The revision tells another list in the same place (after a tab deletion)
    // and new entries that keep the count.
    const Playlist& list = app.CurrentPlaylist();
    const int count = static_cast<int>(list.items.size());
    // Any of count, tab or revision differing starts a new scan; RefreshDurationsFor cancels and
    // joins the running one first.
    if (count != app.lastSeenTrackCount || app.currentPlaylist != app.lastSeenPlaylist ||
        list.revision != app.lastSeenRevision) {
        app.lastSeenTrackCount = count;
        app.lastSeenPlaylist = app.currentPlaylist;
        app.lastSeenRevision = list.revision;
        app.RefreshDurationsForCurrentPlaylist();
    }
    const bool paused = app.engine.paused;
    // The now-playing file is rewritten only when the pause state changes, not every frame.
    if (paused != app.lastSeenPaused) {
        app.lastSeenPaused = paused;
        app.UpdateNowPlayingFile();
    }

    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    // The single window fills the whole client area, with no title bar, so the OS window supplies
    // the frame.
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18.0f * s, 16.0f * s));
    ImGui::Begin("Vornelle", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);

    // Keys are handled before any section is drawn, in both views, so a shortcut acts in the same
    // frame it is pressed.
    HandleShortcutKeys(app);

    if (app.miniMode) {
        DrawMiniView(app, window, s);
    } else {
        const HeaderAnchors anchors = DrawHeader(app, window, s);
        Spacer(8.0f * s);
        DrawAboutPopup(s);
        DrawShortcutsPopup(s, anchors.shortcuts);
        DrawViewPopup(app, s, anchors.view);
        DrawEqualizerPopup(app, s, anchors.equalizer);
        DrawQualitySettingsPopup(app, window, s, anchors.settings);
        DrawPlaylistTabs(app, window, s);
        DrawPlaylistToolbar(app, window, s);
        DrawStatusBanners(app, s);
        Spacer(6.0f * s);
        // Whatever the window's size, the transport panel and a few playlist
        // rows stay: the visualisation panel gives up its height first.
        const float gap = ImGui::GetStyle().ItemSpacing.y;
        const float transportRoom = TransportRoom(app, s);
        // keep is the height the playlist's minimum rows and the transport panel need; only the
        // visualisation is shrunk to make room for it.
        const float keep = PlaylistPanelMinHeight(s) + transportRoom;
        // The splitter takes three item gaps plus 8·s and 6·s: with gap 4 and s = 1 that is 26.
        // Without a visualisation it takes nothing.
        const float splitter = app.visMode != VisMode::Off ? gap + 8.0f * s + gap + 6.0f * s + gap : 0.0f;
        // The smallest client height that still fits everything: with the cursor at 150, splitter
        // 26 and keep 400, ceil(150 + 26 + 400 + 16) = 592.
        app.minClientHeight = static_cast<int>(std::ceil(ImGui::GetCursorPosY() + splitter + keep + 16.0f * s));
        // The visualisation gets whatever height remains after the splitter and the kept room.
        if (app.visMode != VisMode::Off) DrawVisPanel(app, s, ImGui::GetContentRegionAvail().y - splitter - keep);
        // The playlist takes the height left and keeps transportRoom free below it, so the
        // transport panel fits.
        DrawPlaylistPanel(app, window, s, transportRoom);
        Spacer(10.0f * s);
        DrawTransportPanel(app, s);
    }

    ImGui::End();
    // The padding pushed before Begin applies to this window, so it is popped only after End.
    ImGui::PopStyleVar();
}
