// The player's look on top of Dear ImGui: the dark theme with one orange
// accent, the vector icons every icon button draws, and the interface font
// with the Latin-1 and Latin Extended-A letters (Polish among them).
//
// Window thread only. Sizes are pixels at 96 DPI unless a caller scales them.
#pragma once

#include <string>

#include "imgui.h"

// The accent colour, RGB 255, 158, 66, as floats and packed (0xAABBGGRR).
constexpr ImVec4 kAccent(1.0f, 158.0f / 255.0f, 66.0f / 255.0f, 1.0f);
constexpr ImU32 kAccentU32 = 0xFF429EFFu;
// Success and error lines: RGB 120, 220, 140 and 255, 110, 90.
constexpr ImVec4 kOkGreen(120.0f / 255.0f, 220.0f / 255.0f, 140.0f / 255.0f, 1.0f);
constexpr ImVec4 kErrorRed(1.0f, 110.0f / 255.0f, 90.0f / 255.0f, 1.0f);

namespace theme {

enum class Icon : int {
    Play,
    Pause,
    Stop,
    Prev,
    Next,
    Shuffle,
    Repeat,
    RepeatOne,
    RepeatAll,
    About,
    View,
    Eq,
    Settings,
    MiniMode,
    Shortcuts,
    AddFiles,
    AddFolder,
    LoadPlaylist,
    SavePlaylist,
    ClearPlaylist,
    ExportWav,
    SortAsc,
    SortDesc,
    DragHandle,
};

// The player's sizes and colours over the library's dark preset (which the
// caller applies first); unscaled.
void Apply();

// A button of `size` pixels (hit area) drawing `icon`; `active` marks a
// toggled-on state. `id` scopes it on the id stack. True in the frame it is
// clicked. An icon number outside the enumeration draws no glyph.
bool IconButton(const char* id, Icon icon, ImVec2 size, bool active);

// Width of ImGui::SmallButton(label): its text (up to any "##") and the frame's
// padding on both sides.
float SmallButtonWidth(const char* label);

// The small "x" that ends a popup's first line, at (width - 24·s), moved left
// of the scrollbar while the popup scrolls. True in the frame it is clicked.
bool PopupCloseButton(float width, float s);

}  // namespace theme

// Code-point ranges of the interface font, pairs ended by 0: U+0020..U+017F.
// A renderer that makes glyphs on demand draws every other character the font
// has as well; these are what an older renderer would build in advance.
const ImWchar* GetPolishGlyphRanges();

// Adds the interface font from `path` to the atlas of `io` at 17 * scale pixels,
// or, when the file is missing, unreadable or not a whole TrueType font (empty,
// cut short, damaged), the library's built-in font at 13 * scale. A character
// the font lacks is drawn as its replacement mark. Returns the font added.
ImFont* LoadInterfaceFont(ImGuiIO& io, const std::string& path, float scale);

#ifdef _WIN32
// "<Windows folder>\Fonts\segoeui.ttf" as UTF-8.
std::string SystemUiFontPath();

// The interface font from the Windows UI font file (see LoadInterfaceFont).
void LoadFontsWithPolishSupport(ImGuiIO& io, float scale);
#endif
