// Icon buttons and the interface font, read back from headless frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "TextUtil.h"
#endif

#include "TestData.h"
#include "UiHarness.h"
#include "theme.h"

namespace {

using theme::Icon;
using ui_test::UiHarness;

constexpr ImU32 kHoverBg = IM_COL32(50, 50, 65, 255);
constexpr ImU32 kHeldBg = IM_COL32(255, 158, 66, 70);
constexpr ImU32 kLight = IM_COL32(232, 232, 238, 255);
constexpr ImU32 kGrey = IM_COL32(140, 140, 152, 255);
constexpr ImVec2 kFarAway(600, 500);

// One icon button in a headless window.
struct IconButtonFixture {
    UiHarness h;
    Icon icon = Icon::Stop;
    ImVec2 size = ImVec2(26, 26);
    bool active = false;
    int clicks = 0;
    std::vector<int> clickFrames;
    int frame = 0;

    IconButtonFixture() {
        h.captureText = false;
        h.draw = [this] {
            ++frame;
            if (theme::IconButton("btn", icon, size, active)) {
                ++clicks;
                clickFrames.push_back(frame);
            }
        };
        h.MoveMouse(kFarAway);
        h.Frame();
    }
    const ui_test::Item& Button() const { return *h.FindId(h.IdIn("##harness", {"btn", "##btn"})); }
    std::vector<ImU32> Colours() const { return h.ColoursIn(Button().rect); }
};

TEST(IconButton, ClickCountsOnceOnRelease) {
    IconButtonFixture f;
    const ImVec2 c = f.Button().Center();
    f.h.MoveMouse(c);
    f.h.Frame();
    f.h.MouseButton(0, true);
    f.h.Frame(3);
    EXPECT_EQ(f.clicks, 0) << "pressed, not yet released";
    f.h.MouseButton(0, false);
    f.h.Frame();
    const int releaseFrame = f.frame;
    f.h.Frame(3);
    EXPECT_EQ(f.clicks, 1);
    EXPECT_EQ(f.clickFrames, std::vector<int>{releaseFrame});

    // Released away from the button: no click.
    f.h.MouseButton(0, true);
    f.h.Frame();
    f.h.MoveMouse(kFarAway);
    f.h.Frame();
    f.h.MouseButton(0, false);
    f.h.Frame(2);
    EXPECT_EQ(f.clicks, 1);
}

TEST(IconButton, BackgroundOutlineAndGlyphColourOfEachState) {
    enum class Pointer { Away, Over, PressedOver, PressedThenAway };
    struct Case {
        const char* name;
        Pointer pointer;
        bool active;
        std::vector<ImU32> colours;  // every opaque-or-tinted colour inside the button
    };
    const Case cases[] = {
        {"idle", Pointer::Away, false, {kGrey}},
        {"hovered", Pointer::Over, false, {kHoverBg, kLight}},
        {"held", Pointer::PressedOver, false, {kHeldBg, kLight}},
        {"held, dragged off", Pointer::PressedThenAway, false, {kHeldBg, kGrey}},
        {"active", Pointer::Away, true, {kAccentU32}},
        {"active, hovered", Pointer::Over, true, {kHoverBg, kAccentU32}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        IconButtonFixture f;
        f.active = k.active;
        const ImVec2 c = f.Button().Center();
        if (k.pointer != Pointer::Away) f.h.MoveMouse(c);
        f.h.Frame();
        if (k.pointer == Pointer::PressedOver || k.pointer == Pointer::PressedThenAway) {
            f.h.MouseButton(0, true);
            f.h.Frame();
        }
        if (k.pointer == Pointer::PressedThenAway) {
            f.h.MoveMouse(kFarAway);
            f.h.Frame();
        }
        std::vector<ImU32> expected = k.colours;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(f.Colours(), expected);
        if (k.active) {
            // The outline runs along the button's edge, over any background.
            const ImRect r = f.Button().rect;
            const ImRect edge(ImVec2(r.Min.x - 1, r.Min.y - 1), ImVec2(r.Min.x + 1.5f, r.Max.y + 1));
            EXPECT_FALSE(f.h.VerticesOfColour(edge, kAccentU32).empty());
        }
    }
}

TEST(IconButton, GlyphScalesWithTheSmallerSideAndIsCentred) {
    // The stop square spans 0.8 e each side of the centre, e = 0.28 * smaller side;
    // the anti-aliased fill keeps its opaque vertices half a pixel inside.
    const ImVec2 sizes[] = {ImVec2(26, 26), ImVec2(30, 20), ImVec2(20, 44)};
    for (ImVec2 size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        IconButtonFixture f;
        f.size = size;
        f.h.Frame();
        const ImRect r = f.Button().rect;
        const ImRect glyph = f.h.BoundsOfColour(r, kGrey);
        const float e = 0.28f * std::min(size.x, size.y);
        EXPECT_NEAR(glyph.GetWidth(), 1.6f * e - 1.0f, 0.05f);
        EXPECT_NEAR(glyph.GetHeight(), 1.6f * e - 1.0f, 0.05f);
        EXPECT_NEAR(glyph.GetCenter().x, r.GetCenter().x, 0.05f);
        EXPECT_NEAR(glyph.GetCenter().y, r.GetCenter().y, 0.05f);
    }
}

TEST(IconButton, EveryIconDrawsInsideItsButtonAndUnknownOnesDrawNothing) {
    for (int i = 0; i <= 24; ++i) {
        SCOPED_TRACE(i);
        IconButtonFixture f;
        f.icon = static_cast<Icon>(i);
        f.size = ImVec2(30, 30);
        f.h.Frame();
        const ImRect r = f.Button().rect;
        const ImRect everywhere(ImVec2(-1000, -1000), ImVec2(5000, 5000));
        const size_t inside = f.h.VerticesOfColour(r, kGrey).size();
        EXPECT_EQ(inside, f.h.VerticesOfColour(everywhere, kGrey).size());
        if (i < 24)
            EXPECT_GT(inside, 2u);
        else
            EXPECT_EQ(inside, 0u);
    }
    // An unknown icon still works as a button, with its background.
    IconButtonFixture f;
    f.icon = static_cast<Icon>(24);
    f.h.ClickAt(f.Button().Center());
    EXPECT_EQ(f.clicks, 1);
    EXPECT_EQ(f.Colours(), std::vector<ImU32>{kHoverBg});
}

TEST(IconButton, RepeatAllLooksLikeRepeat) {
    auto picture = [](Icon icon) {
        IconButtonFixture f;
        f.icon = icon;
        f.h.Frame();
        std::vector<std::pair<float, float>> points;
        for (const ui_test::DrawnVertex& v : f.h.VerticesOfColour(f.Button().rect, kGrey))
            points.emplace_back(v.pos.x, v.pos.y);
        return points;
    };
    EXPECT_EQ(picture(Icon::RepeatAll), picture(Icon::Repeat));
    EXPECT_NE(picture(Icon::RepeatOne), picture(Icon::Repeat));
}

// The font of a harness frame: its size and whether it has a glyph for c.
struct FontProbe {
    float added = 0;           // size the font was added at
    float size = 0;            // size drawn (the library rounds it to whole pixels)
    bool hasPolishA = false;   // U+0105
    bool hasCyrillic = false;  // U+0416
};

FontProbe ProbeFont(UiHarness& h) {
    FontProbe p;
    p.added = h.Io().Fonts->Fonts.back()->LegacySize;
    h.draw = [&] {
        p.size = ImGui::GetFontSize();
        ImFontBaked* baked = ImGui::GetFontBaked();
        p.hasPolishA = baked->FindGlyphNoFallback(0x0105) != nullptr;
        p.hasCyrillic = baked->FindGlyphNoFallback(0x0416) != nullptr;
        ImGui::TextUnformatted("Zażółć gęślą jaźń");
    };
    h.Frame(2);
    return p;
}

TEST(Fonts, MissingFontFileFallsBackToTheBuiltInFontAtScale) {
    for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        UiHarness h;
        // The library asserts on a file it cannot open; the loader must look first.
        LoadInterfaceFont(h.Io(), ScratchDir() + "/no such folder/segoeui.ttf", scale);
        const FontProbe p = ProbeFont(h);
        EXPECT_FLOAT_EQ(p.added, 13.0f * scale);
        EXPECT_FLOAT_EQ(p.size, std::round(13.0f * scale));
    }
}

TEST(Fonts, TrueTypeFontAtScaleWithEveryCharacterItHas) {
    if (!FileExists(DejaVuSansPath())) GTEST_SKIP() << "no TrueType font to place, skipped: " << DejaVuSansPath();
    UiHarness h;
    LoadInterfaceFont(h.Io(), DejaVuSansPath(), 1.5f);
    const FontProbe p = ProbeFont(h);
    EXPECT_FLOAT_EQ(p.added, 25.5f);
    EXPECT_FLOAT_EQ(p.size, 26.0f);
    EXPECT_TRUE(p.hasPolishA);
    EXPECT_TRUE(p.hasCyrillic) << "past the Polish ranges, but in the font";
}

// The accented letters of Latin-1 names (SID authors, STIL notes, playlists
// of older players) are glyphs of either font, not replacement marks.
TEST(Fonts, AccentedLettersAreTheFontsOwn) {
    std::vector<std::pair<const char*, std::string>> fonts = {
        {"built-in font", ScratchDir() + "/no such folder/segoeui.ttf"}};
    if (FileExists(DejaVuSansPath())) fonts.push_back({"TrueType font", DejaVuSansPath()});
    for (const auto& [what, path] : fonts) {
        SCOPED_TRACE(what);
        UiHarness h;
        LoadInterfaceFont(h.Io(), path, 1.0f);
        std::vector<ImWchar> missing;
        h.draw = [&] {
            missing.clear();
            for (ImWchar c : {0xC4, 0xD6, 0xDC, 0xE1, 0xE4, 0xE9, 0xF6, 0xFC})
                if (!ImGui::GetFontBaked()->FindGlyphNoFallback(c)) missing.push_back(c);
        };
        h.Frame(2);
        EXPECT_TRUE(missing.empty()) << "first missing: U+" << std::hex << (missing.empty() ? 0 : missing[0]);
    }
}

// A damaged system font must not reach the library's loader, which asserts
// (this build) or reads past the data (the program's build): the built-in font
// takes its place, as for a missing file.
TEST(Fonts, DamagedFontFileFallsBackToTheBuiltInFont) {
    std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {{"empty", {}}};
    std::vector<uint8_t> noise(4096);
    uint32_t x = 24;
    for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    files.push_back({"random bytes", noise});
    if (FileExists(DejaVuSansPath())) {
        const std::vector<char> font = ReadFileBytes(DejaVuSansPath());
        files.push_back({"cut in half", std::vector<uint8_t>(font.begin(), font.begin() + font.size() / 2)});
    }
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        UiHarness h;
        LoadInterfaceFont(h.Io(), WriteScratch("segoeui.ttf", bytes), 1.0f);
        ASSERT_EQ(h.Io().Fonts->Fonts.Size, 1);
        const FontProbe p = ProbeFont(h);
        EXPECT_FLOAT_EQ(p.added, 13.0f);
        EXPECT_TRUE(h.HasText("Za")) << h.Text();
    }
}

// Every character of a file name or message is drawn: with the font's own
// glyph where it has one, else with its replacement mark, never as a gap.
// Read back from the frame: one textured quad (4 vertices) in the text colour
// per character that is not a space.
TEST(Fonts, EveryCharacterIsDrawnAsAGlyphOrAReplacementMark) {
    const char* const texts[] = {
        "\xD0\x9C\xD0\xB5\xD0\xBB\xD0\xBE\xD0\xB4\xD0\xB8\xD1\x8F \xE2\x99\xAA \xE6\x97\xA5\xE6\x9C\xAC.xm",  // Мелодия ♪ 日本.xm
        "check if it was dragged directly from a ZIP archive preview in Explorer \xE2\x80\x94 if so, extract it",
    };
    struct Font {
        const char* what;
        std::string path;
        std::vector<ImWchar> own, replaced;  // what the font has and lacks
    };
    std::vector<Font> fonts = {
        {"built-in font", ScratchDir() + "/no such folder/segoeui.ttf", {'e'}, {0x041C, 0x65E5}}};
    if (FileExists(DejaVuSansPath()))
        fonts.push_back({"TrueType font", DejaVuSansPath(), {0x041C, 0x044F, 0x266A, 0x2014}, {0x65E5, 0x672C}});
    for (const Font& font : fonts) {
        for (const char* text : texts) {
            SCOPED_TRACE(testing::Message() << font.what << ": " << text);
            UiHarness h;
            LoadInterfaceFont(h.Io(), font.path, 1.0f);
            ImRect rect;
            ImU32 colour = 0;
            ImFontBaked* baked = nullptr;
            h.draw = [&] {
                ImGui::TextUnformatted(text);
                rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
                rect.Expand(ImGui::GetFontSize());  // descenders and tall marks reach past the line
                colour = ImGui::GetColorU32(ImGuiCol_Text);
                baked = ImGui::GetFontBaked();
            };
            h.Frame(2);
            int marks = 0;
            for (const char* p = text; *p;) {
                unsigned int c = 0;
                p += ImTextCharFromUtf8(&c, p, nullptr);
                if (c != ' ') ++marks;
            }
            EXPECT_EQ(h.VerticesOfColour(rect, colour).size(), 4u * marks);
            for (ImWchar c : font.own) EXPECT_NE(baked->FindGlyphNoFallback(c), nullptr) << std::hex << c;
            for (ImWchar c : font.replaced) EXPECT_EQ(baked->FindGlyphNoFallback(c), nullptr) << std::hex << c;
        }
    }
}

#ifdef _WIN32
TEST(Fonts, SystemUiFontFromTheWindowsFontsFolder) {
    const std::string path = SystemUiFontPath();
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(path, WideToUtf8(windows) + "\\Fonts\\segoeui.ttf");

    // Place a TrueType font under that name when the system has none.
    bool placed = false;
    if (!FileExists(path)) {
        if (!FileExists(DejaVuSansPath())) GTEST_SKIP() << "no TrueType font to place, skipped: " << DejaVuSansPath();
        ASSERT_TRUE(CopyFileW(Utf8ToWide(DejaVuSansPath()).c_str(), Utf8ToWide(path).c_str(), TRUE));
        placed = true;
    }
    UiHarness h;
    LoadFontsWithPolishSupport(h.Io(), 1.5f);
    const FontProbe p = ProbeFont(h);
    if (placed) DeleteFileW(Utf8ToWide(path).c_str());
    EXPECT_FLOAT_EQ(p.added, 25.5f);
    EXPECT_TRUE(p.hasPolishA);
}
#endif

}  // namespace
