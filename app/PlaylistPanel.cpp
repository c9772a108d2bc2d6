// Playlist tabs, toolbar and rows.
//
// Lists of tens of thousands of rows stay cheap: only the rows in view are
// drawn and look their durations up (the duration scan is told which of them
// it has yet to measure, so they come first), and the filtered row list and
// the total time are worked out again only when the list, the filter or the
// duration cache changes.
//
// A dialog runs the message loop, where dropped files can land in a tab, and a
// tab added or deleted moves every tab: paths are copied before a dialog opens,
// and the selected tab is looked up again after the tab row and after a dialog.
#include "PlaylistPanel.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "App.h"
#include "DecoderFactory.h"
#include "FileDialogs.h"
#include "FormatPeek.h"
#include "SessionText.h"
#include "TextUtil.h"
#include "WindowActions.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "theme.h"

PlaylistDialogs g_PlaylistDialogs{OpenFilesDialog, OpenFolderDialog, OpenPlaylistDialog, SaveFileDialog};

namespace {

constexpr const char* kRowPayload = "PLAYLIST_ROW";
// Entries the total looks up per frame: a collection's total is summed over a
// few frames instead of stalling one.
constexpr size_t kTotalSlice = 4096;

// Frame-to-frame state of the three sections (window thread).
struct PanelState {
    // Which list the row list and the total were made for.
    struct ListKey {
        const App* app = nullptr;
        int tab = -1;
        uint64_t revision = 0;
        // Besides the revision: entries assigned directly (tests do).
        size_t count = 0;
        std::string first, last;
        bool operator==(const ListKey& o) const {
            return app == o.app && tab == o.tab && revision == o.revision && count == o.count && first == o.first &&
                   last == o.last;
        }
    };

    ListKey rowsKey;
    std::string rowsFilter;
    std::vector<int> rows;  // entries passing the filter, in list order

    // The total shown, and the sum in progress over the list and cache it names.
    struct Total {
        ListKey list;
        size_t cacheSize = 0;
        uint64_t cacheGeneration = 0;
        size_t next = 0;  // entries summed so far
        double sum = 0;
        bool complete = true;
    };
    Total shown, summing;
    bool summingDone = true;
    bool everSummed = false;

    // The hovered row's tooltip, kept while that row stays hovered.
    const App* tipApp = nullptr;
    int tipTab = -1, tipIndex = -1;
    std::string tipPath, tipFormat;
    bool tipShown = false;

    bool focusRename = false;

    // The rows on screen still without a length, and what the scan was last
    // told of them.
    std::vector<std::string> unmeasuredShown, toldShown;
    const App* toldApp = nullptr;

    // The tab area: which selection it last showed, and its scroll then.
    const App* tabsApp = nullptr;
    int tabsSelected = -1;
    float tabsScroll = 0;
};

// One state per GUI context, gone with it.
std::unordered_map<ImGuiContext*, std::unique_ptr<PanelState>> g_states;

PanelState& State() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    std::unique_ptr<PanelState>& state = g_states[ctx];
    if (!state) {
        state = std::make_unique<PanelState>();
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = [](ImGuiContext* gone, ImGuiContextHook*) { g_states.erase(gone); };
        ImGui::AddContextHook(ctx, &hook);
    }
    return *state;
}

PanelState::ListKey KeyOf(const App& app) {
    const Playlist& list = app.playlists[static_cast<size_t>(app.currentPlaylist)].playlist;
    PanelState::ListKey key;
    key.app = &app;
    key.tab = app.currentPlaylist;
    key.revision = list.revision;
    key.count = list.items.size();
    if (!list.items.empty()) {
        key.first = list.items.front();
        key.last = list.items.back();
    }
    return key;
}

ImU32 DisabledTextColour() {
    ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    c.w = 1.0f;
    return ImGui::GetColorU32(c);
}

// Outside text (file and tab names) in full where a widget's label would be:
// the widget gets an id-only label, so "##" in a name is drawn, not taken as an id.
void DrawTextAt(ImVec2 pos, const std::string& text, ImU32 colour = 0) {
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::RenderText(pos, text.data(), text.data() + text.size(), false);
    if (colour) ImGui::PopStyleColor();
}

// The width of a tab's button showing its whole name.
float NameButtonWidth(const std::string& text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// A tab's button, pressed on the click itself: a rename that this click ends
// narrows its tab before the release, moving the buttons after it. A name too
// long for `width` ends in an ellipsis; `fullWidth` is NameButtonWidth(text),
// which the tab row has measured already.
bool NameButton(const std::string& text, float width, float fullWidth) {
    const float padX = ImGui::GetStyle().FramePadding.x;
    const ImVec2 textSize(fullWidth - 2 * padX, ImGui::GetFontSize());
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(padX, 0));
    const bool clicked = ImGui::ButtonEx(("##" + text).c_str(), ImVec2(width, textSize.y),
                                         ImGuiButtonFlags_AlignTextBaseLine | ImGuiButtonFlags_PressedOnClick);
    ImGui::PopStyleVar();
    if (ImGui::IsItemVisible()) {
        const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
        if (width >= fullWidth)
            DrawTextAt(ImVec2(mn.x + padX, mn.y), text);
        else
            ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(mn.x + padX, mn.y), ImVec2(mx.x - padX, mx.y),
                                      mx.x - padX, text.data(), text.data() + text.size(), &textSize);
    }
    return clicked;
}

bool NameSelectable(const std::string& text, bool selected, ImGuiSelectableFlags flags, ImVec2 size) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const bool clicked = ImGui::Selectable(("##" + text).c_str(), selected, flags, size);
    if (ImGui::IsItemVisible()) DrawTextAt(pos, text);
    return clicked;
}

// A menu entry naming a tab.
bool TabMenuItem(const std::string& name) {
    const float width = ImGui::CalcTextSize(name.data(), name.data() + name.size(), false).x;
    return NameSelectable(name, false, ImGuiSelectableFlags_SpanAvailWidth, ImVec2(width, 0));
}

void Tooltip(const char* text, ImGuiHoveredFlags flags = 0) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort | flags)) ImGui::SetTooltip("%s", text);
}

// At most 63 bytes of a name, never ending inside a UTF-8 character.
void CopyName(char (&buffer)[64], const std::string& name) {
    size_t n = std::min(name.size(), sizeof buffer - 1);
    if (n < name.size())
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    name.copy(buffer, n);
    buffer[n] = '\0';
}

std::string TotalText(double sum, bool complete) {
    const long long secs = sum >= static_cast<double>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(sum);
    char time[64];
    if (secs > 3599)
        std::snprintf(time, sizeof time, "%lld:%02lld:%02lld", secs / 3600, (secs % 3600) / 60, secs % 60);
    else
        std::snprintf(time, sizeof time, "%lld:%02lld", secs / 60, secs % 60);
    return std::string(time) + (complete ? " total" : "+ total");
}

// The total of the selected tab, summed again whenever the list or the
// duration cache changes, kTotalSlice entries a frame (all at once for lists
// up to that size); the line shows the last finished sum.
void UpdateTotal(App& app) {
    PanelState& st = State();
    PanelState::Total now;
    now.list = KeyOf(app);
    {
        std::lock_guard<std::mutex> lock(app.durationsMutex);
        now.cacheSize = app.durations.size();
        now.cacheGeneration = app.durationsGeneration;
    }
    PanelState::Total& sum = st.summing;
    const bool listChanged = !(now.list == sum.list);
    const bool cacheChanged = now.cacheSize != sum.cacheSize || now.cacheGeneration != sum.cacheGeneration;
    // A changed list starts over at once; a cache that changed waits for the sum in progress.
    if (!st.everSummed || listChanged || (cacheChanged && st.summingDone)) {
        sum = now;
        st.summingDone = false;
        st.everSummed = true;
    }
    if (st.summingDone) return;
    const std::vector<std::string>& items = app.CurrentPlaylist().items;
    const size_t end = std::min(items.size(), sum.next + kTotalSlice);
    {
        // The scan only waits here for a store; it never holds the lock while reading a file.
        std::lock_guard<std::mutex> lock(app.durationsMutex);
        for (; sum.next < end; ++sum.next) {
            const auto it = app.durations.find(items[sum.next]);
            if (it == app.durations.end() || it->second < 0)
                sum.complete = false;
            else
                sum.sum += it->second;
        }
    }
    if (sum.next == items.size()) {
        st.shown = sum;
        st.summingDone = true;
    }
}

// Entries whose file name holds the filter, ASCII letters folded.
const std::vector<int>& VisibleRows(const App& app) {
    PanelState& st = State();
    const PanelState::ListKey key = KeyOf(app);
    const std::string filter = AsciiLower(app.filterText);
    if (!(key == st.rowsKey) || filter != st.rowsFilter) {
        st.rowsKey = key;
        st.rowsFilter = filter;
        st.rows.clear();
        const std::vector<std::string>& items = app.playlists[static_cast<size_t>(app.currentPlaylist)].playlist.items;
        for (size_t i = 0; i < items.size(); ++i)
            if (filter.empty() || AsciiLower(BaseName(items[i])).find(filter) != std::string::npos)
                st.rows.push_back(static_cast<int>(i));
    }
    return st.rows;
}

std::string FormatLine(const std::string& path) {
    const std::string ext = ExtensionLower(path);
    if (ext == "wav" || ext == "flac" || ext == "mp3") {
        const AudioFileInfo info = PeekAudioFileInfo(path, ext);
        if (info.ok) return info.format;
    } else if (std::unique_ptr<IDecoder> decoder = CreateDecoderForFile(path)) {
        return decoder->Metadata().format;
    }
    return "(could not read file)";
}

std::string Badge(const std::string& path) {
    std::string ext = ExtensionLower(path);
    if (ext == "psid" || ext == "rsid") ext = "sid";
    if (ext == "flac") ext = "flc";
    ext = ext.substr(0, 3);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

std::string RowLabel(const App& app, int i, const std::string& path) {
    const Playlist& list = app.playlists[static_cast<size_t>(app.currentPlaylist)].playlist;
    const char* prefix = i != list.current ? "  " : app.engine.paused ? "||" : " >";
    char number[16];
    std::snprintf(number, sizeof number, " %3d   ", i + 1);
    return prefix + std::string(number) + BaseName(path);
}

// What a row's context menu did to the list.
enum class RowOutcome { None, ListChanged };

RowOutcome RowMenu(App& app, HWND window, int i) {
    if (!ImGui::BeginPopup("ctx")) return RowOutcome::None;
    RowOutcome outcome = RowOutcome::None;
    // A copy: the save dialog runs the message loop, where the list can change.
    const std::string path = app.CurrentPlaylist().items[static_cast<size_t>(i)];
    if (ImGui::MenuItem("Play")) app.PlayIndex(i);
    if (ImGui::MenuItem("Export to WAV...", nullptr, false, !app.exportRunning)) {
        const std::string file = BaseName(path);
        const size_t dot = file.rfind('.');
        const std::string chosen =
            g_PlaylistDialogs.saveFile(window, dot == std::string::npos ? file : file.substr(0, dot), "wav");
        if (!chosen.empty()) {
            double seconds = 0;
            if (std::unique_ptr<IDecoder> decoder = CreateDecoderForFile(path))
                seconds = decoder->Metadata().durationSeconds;
            app.StartExport(path, chosen, seconds);
        }
        outcome = RowOutcome::ListChanged;  // the list may have changed meanwhile
    }
    if (app.playlists.size() >= 2) {
        for (const bool move : {false, true}) {
            if (!ImGui::BeginMenu(move ? "Move to playlist" : "Copy to playlist")) continue;
            for (int j = 0; j < static_cast<int>(app.playlists.size()); ++j) {
                if (j == app.currentPlaylist) continue;
                // Two tabs of one name are still two items.
                ImGui::PushID(j);
                if (TabMenuItem(app.playlists[static_cast<size_t>(j)].name)) {
                    app.playlists[static_cast<size_t>(j)].playlist.AddFile(path);
                    if (move) {
                        app.CurrentPlaylist().RemoveAt(i);
                        outcome = RowOutcome::ListChanged;
                    }
                }
                ImGui::PopID();
            }
            ImGui::EndMenu();
        }
    }
    if (ImGui::MenuItem("Remove from playlist")) {
        app.CurrentPlaylist().RemoveAt(i);
        outcome = RowOutcome::ListChanged;
    }
    if (outcome == RowOutcome::ListChanged) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return outcome;
}

// One row; false when the list changed and no further row may be drawn.
bool DrawRow(App& app, HWND window, float s, int i, bool scrollToSelected) {
    PanelState& st = State();
    const Playlist& list = app.CurrentPlaylist();
    const std::string& path = list.items[static_cast<size_t>(i)];
    const bool playing = i == list.current;
    const std::string label = RowLabel(app, i, path);

    ImGui::PushID(i);
    if (playing) ImGui::PushStyleColor(ImGuiCol_Text, kAccent);
    const bool clicked = NameSelectable(label, playing, ImGuiSelectableFlags_AllowDoubleClick, ImVec2(0, 24 * s));
    if (playing) ImGui::PopStyleColor();
    const bool visible = ImGui::IsItemVisible();
    const bool hovered = ImGui::IsItemHovered();
    const bool doubleClicked = clicked && ImGui::IsMouseDoubleClicked(0);
    ImGui::OpenPopupOnItemClick("ctx", ImGuiPopupFlags_MouseButtonRight);
    const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();

    if (ImGui::BeginDragDropSource()) {
        ImGui::SetDragDropPayload(kRowPayload, &i, sizeof i);
        ImGui::TextUnformatted(BaseName(path).c_str());
        ImGui::EndDragDropSource();
    }
    bool changed = false;
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kRowPayload)) {
            app.CurrentPlaylist().MoveItem(*static_cast<const int*>(payload->Data), i);
            changed = true;
        }
        ImGui::EndDragDropTarget();
    }
    if (changed) {
        ImGui::PopID();
        return false;
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (playing)
        dl->AddRectFilled(mn, ImVec2(mn.x + 3 * s, mx.y), kAccentU32, 2.0f);
    else if (i == app.selectedRow)
        dl->AddRect(mn, mx, IM_COL32(255, 158, 66, 110), 2.0f, 0, 1.5f * s);
    if (i == app.selectedRow && scrollToSelected) ImGui::SetScrollHereY(0.5f);
    if (clicked) app.selectedRow = i;

    // Duration and type badge at the right, each centred in the row's height.
    double seconds = 0;
    bool measured;
    {
        std::lock_guard<std::mutex> lock(app.durationsMutex);
        const auto it = app.durations.find(path);
        measured = it != app.durations.end();
        if (measured) seconds = it->second;
    }
    if (!measured && visible) st.unmeasuredShown.push_back(path);
    const std::string duration = !measured ? "..." : seconds < 0 ? "" : FormatTime(seconds);
    const float y = mn.y + (mx.y - mn.y - ImGui::GetFontSize()) * 0.5f;
    const ImU32 grey = DisabledTextColour();
    const float right = mx.x - 10 * s;
    if (!duration.empty()) DrawTextAt(ImVec2(right - ImGui::CalcTextSize(duration.c_str()).x, y), duration, grey);
    const std::string badge = Badge(path);
    if (!badge.empty()) {
        const float badgeRight = right - 14 * s - ImGui::CalcTextSize("0:00").x;
        DrawTextAt(ImVec2(badgeRight - ImGui::CalcTextSize(badge.c_str()).x, y), badge, grey);
    }

    if (hovered) {
        st.tipShown = true;
        if (!(st.tipApp == &app && st.tipTab == app.currentPlaylist && st.tipIndex == i && st.tipPath == path)) {
            st.tipApp = &app;
            st.tipTab = app.currentPlaylist;
            st.tipIndex = i;
            st.tipPath = path;
            st.tipFormat = FormatLine(path);
        }
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(BaseName(path).c_str());
        ImGui::TextDisabled("%s", st.tipFormat.c_str());
        ImGui::EndTooltip();
    }
    if (doubleClicked) app.PlayIndex(i);
    const bool keepDrawing = RowMenu(app, window, i) == RowOutcome::None;
    ImGui::PopID();
    return keepDrawing;
}

// Lines of the tab row the area shows at most; more are scrolled to.
constexpr int kTabLinesShown = 3;

// The tab row's items (each tab, then "+") wrapped onto lines as wide as the
// area: an item goes on the line before it when it fits there.
struct TabLines {
    std::vector<float> widths;         // per item, narrowed to the area's width
    std::vector<int> lineOf;           // per item
    std::vector<float> tops, bottoms;  // per line, from the first line's top
    float Height() const { return bottoms.back(); }
};

TabLines WrapTabRow(const std::vector<ImVec2>& sizes, float width) {
    const ImVec2 gap = ImGui::GetStyle().ItemSpacing;
    TabLines lines;
    float x = 0;
    for (const ImVec2& size : sizes) {
        const float w = std::min(size.x, width);
        if (lines.lineOf.empty() || x + gap.x + w > width) {
            const float top = lines.bottoms.empty() ? 0.0f : lines.bottoms.back() + gap.y;
            lines.tops.push_back(top);
            lines.bottoms.push_back(top);
            x = w;
        } else {
            x += gap.x + w;
        }
        lines.widths.push_back(w);
        lines.lineOf.push_back(static_cast<int>(lines.tops.size()) - 1);
        lines.bottoms.back() = std::max(lines.bottoms.back(), lines.tops.back() + size.y);
    }
    return lines;
}

}  // namespace

// The tabs wrap onto further lines instead of running off the window; past a
// few lines the area scrolls, and it brings the selected tab into view when
// the selection changes (the first frame included).
void DrawPlaylistTabs(App& app, HWND, float s) {
    PanelState& st = State();
    const ImGuiStyle& style = ImGui::GetStyle();
    const int tabCount = static_cast<int>(app.playlists.size());
    std::vector<ImVec2> sizes;
    sizes.reserve(static_cast<size_t>(tabCount) + 1);
    for (int i = 0; i < tabCount; ++i)
        sizes.push_back(i == app.renamingTab ? ImVec2(130 * s, ImGui::GetFrameHeight())
                                             : ImVec2(NameButtonWidth(app.playlists[static_cast<size_t>(i)].name),
                                                      ImGui::GetFontSize()));
    // As a small button sizes itself.
    sizes.push_back(ImVec2(ImGui::CalcTextSize("+").x + 2 * style.FramePadding.x, ImGui::GetFontSize()));

    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const bool renaming = app.renamingTab >= 0 && app.renamingTab < tabCount;
    const float most = kTabLinesShown * ImGui::GetFontSize() + (kTabLinesShown - 1) * style.ItemSpacing.y +
                       (renaming ? 2 * style.FramePadding.y : 0.0f);
    TabLines lines = WrapTabRow(sizes, width);
    const bool scrolls = lines.Height() > most;
    if (scrolls) lines = WrapTabRow(sizes, std::max(width - style.ScrollbarSize, 1.0f));
    const float height = scrolls ? most : lines.Height();

    const int selected = app.currentPlaylist;
    if ((st.tabsApp != &app || st.tabsSelected != selected) && selected >= 0 && selected < tabCount) {
        const int line = lines.lineOf[static_cast<size_t>(selected)];
        float y = st.tabsScroll;
        y = std::min(y, lines.tops[static_cast<size_t>(line)]);
        y = std::max(y, lines.bottoms[static_cast<size_t>(line)] - height);
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, y));
    }
    // A selection made below (a click, "+", a deletion) is brought into view next frame.
    st.tabsApp = &app;
    st.tabsSelected = selected;
    // The content's height is known now: a scroll set for this frame applies in it.
    ImGui::SetNextWindowContentSize(ImVec2(0.0f, lines.Height()));
    ImGui::BeginChild(
        "tabs", ImVec2(width, height), ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoBackground | (scrolls ? ImGuiWindowFlags_AlwaysVerticalScrollbar
                                                 : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse));

    int deleteTab = -1;
    for (int i = 0; i < tabCount; ++i) {
        if (i > 0 && lines.lineOf[static_cast<size_t>(i)] == lines.lineOf[static_cast<size_t>(i) - 1])
            ImGui::SameLine();
        ImGui::PushID(i + 1000);
        NamedPlaylist& tab = app.playlists[static_cast<size_t>(i)];
        if (i == app.renamingTab) {
            ImGui::SetNextItemWidth(lines.widths[static_cast<size_t>(i)]);
            if (st.focusRename) {
                ImGui::SetKeyboardFocusHere();
                st.focusRename = false;
            }
            const bool entered = ImGui::InputText("##renametab", app.renameBuffer, sizeof app.renameBuffer,
                                                  ImGuiInputTextFlags_EnterReturnsTrue);
            if (entered || ImGui::IsItemDeactivated()) {
                if (app.renameBuffer[0]) tab.name = app.renameBuffer;
                app.renamingTab = -1;
            }
        } else {
            const bool selected = i == app.currentPlaylist;
            if (selected) ImGui::PushStyleColor(ImGuiCol_Button, kAccent);
            if (NameButton(tab.name, lines.widths[static_cast<size_t>(i)], sizes[static_cast<size_t>(i)].x))
                app.currentPlaylist = i;
            if (selected) ImGui::PopStyleColor();
            Tooltip(
                "Left-click to switch, right-click to rename/delete\nDrag a track here to move it (hold Ctrl to copy)");

            // Rows dropped on another tab: found by rectangle and release, not as a
            // drop target; only the part of the button the area shows counts.
            const ImGuiPayload* payload = ImGui::GetDragDropPayload();
            const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
            if (payload && payload->IsDataType(kRowPayload) && payload->Data && i != app.currentPlaylist &&
                ImGui::IsMouseHoveringRect(mn, mx, true)) {
                ImGui::GetWindowDrawList()->AddRect(mn, mx, kAccentU32, 4.0f, 0, 2 * s);
                if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
                    const int r = *static_cast<const int*>(payload->Data);
                    Playlist& from = app.CurrentPlaylist();
                    if (r >= 0 && r < static_cast<int>(from.items.size())) {
                        const std::string path = from.items[static_cast<size_t>(r)];
                        tab.playlist.AddFile(path);
                        if (!ImGui::GetIO().KeyCtrl) from.RemoveAt(r);
                    }
                }
            }
            if (ImGui::BeginPopupContextItem("tabctx")) {
                if (ImGui::MenuItem("Rename")) {
                    app.renamingTab = i;
                    CopyName(app.renameBuffer, tab.name);
                    st.focusRename = true;
                }
                if (ImGui::MenuItem("Delete playlist", nullptr, false, app.playlists.size() > 1)) deleteTab = i;
                ImGui::EndPopup();
            }
        }
        ImGui::PopID();
    }
    if (tabCount > 0 && lines.lineOf.back() == lines.lineOf[static_cast<size_t>(tabCount) - 1]) ImGui::SameLine();
    // The session keeps no more tabs than it reads back.
    const bool full = app.playlists.size() >= static_cast<size_t>(kMaxSessionPlaylists);
    ImGui::BeginDisabled(full);
    if (ImGui::SmallButton("+##newplaylist")) {
        NamedPlaylist tab;
        tab.name = "Playlist " + std::to_string(app.playlists.size() + 1);
        app.playlists.push_back(std::move(tab));
        app.currentPlaylist = static_cast<int>(app.playlists.size()) - 1;
    }
    ImGui::EndDisabled();
    if (full) {
        static const std::string tip =
            "At most " + std::to_string(kMaxSessionPlaylists) + " playlists are kept: delete one to add another";
        Tooltip(tip.c_str(), ImGuiHoveredFlags_AllowWhenDisabled);
    } else {
        Tooltip("New playlist");
    }
    st.tabsScroll = ImGui::GetScrollY();
    ImGui::EndChild();

    if (deleteTab >= 0) {
        app.currentPlaylist = deleteTab;
        if (app.playlists.size() > 1) {
            app.playlists.erase(app.playlists.begin() + deleteTab);
            // A rename in progress stays with its tab.
            if (app.renamingTab == deleteTab)
                app.renamingTab = -1;
            else if (app.renamingTab > deleteTab)
                --app.renamingTab;
            // Files being found for the deleted tab go nowhere.
            if (app.addFolderTab == deleteTab) {
                app.addFolderTab = -1;
                app.addFolderCancel = true;
            } else if (app.addFolderTab > deleteTab) {
                --app.addFolderTab;
            }
        }
        if (app.currentPlaylist >= static_cast<int>(app.playlists.size()))
            app.currentPlaylist = static_cast<int>(app.playlists.size()) - 1;
    }
}

void DrawPlaylistToolbar(App& app, HWND window, float s) {
    ImGui::Dummy(ImVec2(0, 4 * s));
    const ImVec2 size(30 * s, 30 * s);

    if (theme::IconButton("addfiles", theme::Icon::AddFiles, size, false))
        AddFilesToPlaylist(app, g_PlaylistDialogs.openFiles(window));
    Tooltip("Add files... (individual files, or a .m3u/.m3u8 playlist to load)");
    ImGui::SameLine();
    // One folder at a time: a second add waits until the first is in or cancelled.
    const bool adding = app.AddingFolders();
    ImGui::BeginDisabled(adding);
    if (theme::IconButton("addfolder", theme::Icon::AddFolder, size, false)) {
        const std::string folder = g_PlaylistDialogs.openFolder(window);
        if (!folder.empty()) app.StartAddFolders({folder});
    }
    ImGui::EndDisabled();
    if (adding)
        Tooltip("Add folder... (files are being added: wait, or cancel that first)",
                ImGuiHoveredFlags_AllowWhenDisabled);
    else
        Tooltip("Add folder... (all supported files, searches subfolders too)");
    ImGui::SameLine();
    if (theme::IconButton("loadplaylist", theme::Icon::LoadPlaylist, size, false)) {
        const std::string file = g_PlaylistDialogs.openPlaylist(window);
        if (!file.empty()) LoadPlaylistFile(app, file);
    }
    Tooltip("Load playlist... (.m3u, adds to the current playlist)");
    ImGui::SameLine();
    if (theme::IconButton("saveplaylist", theme::Icon::SavePlaylist, size, false)) {
        const std::string file = g_PlaylistDialogs.saveFile(window, "playlist", "m3u");
        if (!file.empty()) SavePlaylistFile(app, file);
    }
    Tooltip("Save playlist... (as a .m3u file)");
    ImGui::SameLine();
    if (theme::IconButton("clearplaylist", theme::Icon::ClearPlaylist, size, false) &&
        !app.CurrentPlaylist().items.empty())
        ImGui::OpenPopup("ConfirmClearPlaylist");
    Tooltip("Clear playlist (remove all tracks)");

    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(320 * s, 0));
    if (ImGui::BeginPopupModal("ConfirmClearPlaylist", nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize)) {
        const NamedPlaylist& tab = app.playlists[static_cast<size_t>(app.currentPlaylist)];
        ImGui::TextWrapped("Clear \"%s\"?", tab.name.c_str());
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("This removes all %d tracks from this playlist. It cannot be undone.",
                           static_cast<int>(tab.playlist.items.size()));
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 8 * s));
        const ImVec2 button((320 * s - 3 * 16 * s) / 2, 0);
        if (ImGui::Button("Cancel", button)) ImGui::CloseCurrentPopup();
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(180, 60, 50, 255));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(210, 70, 55, 255));
        if (ImGui::Button("Clear playlist", button)) {
            app.CurrentPlaylist().Clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopStyleColor(2);
        ImGui::EndPopup();
    }
    ImGui::SameLine();

    ImGui::BeginDisabled(app.CurrentPlaylist().items.empty() || app.batchRunning);
    if (theme::IconButton("exportwav", theme::Icon::ExportWav, size, false)) {
        const std::string folder = g_PlaylistDialogs.openFolder(window);
        if (!folder.empty()) app.StartBatchExport(folder);
    }
    Tooltip("Export all to WAV... (every track in this playlist, as individual .wav files)");
    ImGui::EndDisabled();

    ImGui::SameLine(0, 20 * s);
    const int n = static_cast<int>(app.CurrentPlaylist().items.size());
    if (n == 0) {
        ImGui::TextDisabled("0 tracks");
        return;
    }
    UpdateTotal(app);
    const PanelState::Total& total = State().shown;
    ImGui::TextDisabled("%d %s, %s", n, n == 1 ? "track" : "tracks", TotalText(total.sum, total.complete).c_str());
    if (!total.complete) Tooltip("\"+\" = still calculating, or one or more tracks have an unknown duration");
}

float PlaylistPanelMinHeight(float s) {
    constexpr int kRows = 3;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float gap = style.ItemSpacing.y;
    // The sort buttons sit on the filter's text line and may reach below the field.
    const float field = ImGui::GetFrameHeight();
    const float filterRow = std::max(field, (field - ImGui::GetFontSize()) * 0.5f + 24 * s);
    const float rows = 2 * style.WindowPadding.y + kRows * 24 * s + (kRows - 1) * gap;
    return filterRow + gap + 4 * s + gap + rows;
}

void DrawPlaylistPanel(App& app, HWND window, float s, float roomBelow) {
    const float y0 = ImGui::GetCursorPosY();
    ImGui::SetNextItemWidth(220 * s);
    ImGui::InputTextWithHint("##playlistfilter", "Filter tracks...", app.filterText, sizeof app.filterText);
    const float y = y0 + (ImGui::GetItemRectSize().y - ImGui::GetFontSize()) * 0.5f;
    ImGui::SameLine();
    if (app.filterText[0]) {
        ImGui::SetCursorPosY(y);
        if (ImGui::SmallButton("X##clearfilter")) app.filterText[0] = '\0';
        ImGui::SameLine();
    }
    // The icon and tooltip tell what the next click does.
    const struct {
        const char* id;
        bool* ascending;
        void (Playlist::*sort)(bool);
        const char* up;
        const char* down;
    } sorts[] = {
        {"sorttoggle", &app.sortNameAscending, &Playlist::SortByName, "Sort by title A-Z", "Sort by title Z-A"},
        {"sorttoggletype", &app.sortTypeAscending, &Playlist::SortByType,
         "Sort by file type A-Z (e.g. MOD/SID/MP3), then title",
         "Sort by file type Z-A (e.g. MOD/SID/MP3), then title"},
    };
    for (const auto& sort : sorts) {
        if (&sort != sorts) ImGui::SameLine();
        ImGui::SetCursorPosY(y);
        const bool up = *sort.ascending;
        if (theme::IconButton(sort.id, up ? theme::Icon::SortAsc : theme::Icon::SortDesc, ImVec2(24 * s, 24 * s),
                              false)) {
            (app.CurrentPlaylist().*sort.sort)(up);
            *sort.ascending = !up;
        }
        Tooltip(up ? sort.up : sort.down);
    }
    ImGui::SameLine();
    ImGui::SetCursorPosY(y);
    ImGui::BeginDisabled(true);
    theme::IconButton("draghandle", theme::Icon::DragHandle, ImVec2(20 * s, 20 * s), false);
    ImGui::EndDisabled();
    Tooltip("Drag rows to reorder the playlist", ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::Dummy(ImVec2(0, 4 * s));

    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(20, 20, 26, 255));
    ImGui::BeginChild("PlaylistPanel", ImVec2(0, -std::max(230 * s, roomBelow)), ImGuiChildFlags_Borders);
    app.playlistFocused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
    if (app.CurrentPlaylist().items.empty()) {
        ImGui::Dummy(ImVec2(0, 20 * s));
        ImGui::TextDisabled("      Playlist is empty.");
        ImGui::TextDisabled("      Use the add-files/add-folder icons above (or drag & drop files here).");
    }

    const std::vector<int>& rows = VisibleRows(app);
    const int last = static_cast<int>(rows.size()) - 1;
    int k = -1;  // the selected row's position among the visible ones
    if (app.selectedRow >= 0) {
        const auto it = std::lower_bound(rows.begin(), rows.end(), app.selectedRow);
        if (it != rows.end() && *it == app.selectedRow) k = static_cast<int>(it - rows.begin());
    }
    bool moved = false;
    if (app.playlistFocused && !ImGui::GetIO().WantTextInput && !rows.empty()) {
        if (ImGui::IsKeyPressed(ImGuiKey_DownArrow, false)) {
            k = k < 0 ? 0 : std::min(k + 1, last);
            app.selectedRow = rows[static_cast<size_t>(k)];
            moved = true;
        }
        if (ImGui::IsKeyPressed(ImGuiKey_UpArrow, false)) {
            k = k <= 0 ? 0 : k - 1;
            app.selectedRow = rows[static_cast<size_t>(k)];
            moved = true;
        }
        // Only a row the user can see: the selection may be hidden by the filter.
        if ((ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false)) && k >= 0)
            app.PlayIndex(app.selectedRow);
    }

    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    if (moved) clipper.IncludeItemByIndex(k);
    // A dragged row keeps being drawn, or its drag would end when it scrolls away.
    if (const ImGuiPayload* payload = ImGui::GetDragDropPayload()) {
        if (payload->IsDataType(kRowPayload) && payload->Data) {
            const int dragged = *static_cast<const int*>(payload->Data);
            const auto it = std::lower_bound(rows.begin(), rows.end(), dragged);
            if (it != rows.end() && *it == dragged) clipper.IncludeItemByIndex(static_cast<int>(it - rows.begin()));
        }
    }
    PanelState& st = State();
    st.tipShown = false;
    st.unmeasuredShown.clear();
    bool drawing = true;
    while (drawing && clipper.Step())
        for (int p = clipper.DisplayStart; p < clipper.DisplayEnd; ++p) {
            const int i = rows[static_cast<size_t>(p)];
            // The list may have changed in an earlier row's menu or dialog.
            if (i >= static_cast<int>(app.CurrentPlaylist().items.size()) || !DrawRow(app, window, s, i, moved)) {
                drawing = false;
                break;
            }
        }
    clipper.End();
    if (st.toldApp != &app || st.unmeasuredShown != st.toldShown) {
        st.toldApp = &app;
        st.toldShown = st.unmeasuredShown;
        app.MeasureShownFirst(st.unmeasuredShown);
    }
    if (!st.tipShown) st.tipIndex = -1;  // hovered again later, the file is read again
    if (!app.CurrentPlaylist().items.empty() && rows.empty()) {
        ImGui::Dummy(ImVec2(0, 20 * s));
        ImGui::TextDisabled("      No tracks match the filter.");
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}
