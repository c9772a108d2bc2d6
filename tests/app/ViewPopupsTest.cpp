// The view and equalizer popups and the visualisation panel, drawn headless
// over a real App.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App.h"
#include "TestData.h"
#include "UiHarness.h"
#include "ViewPopups.h"
#include "theme.h"

namespace {

using ui_test::Item;
using ui_test::UiHarness;

// A point in the bottom-right corner of the 1000 by 800 display, clear of the popups and the
// panel.
constexpr ImVec2 kNowhere(995, 795);
// The visualisation panel's own fill colour, looked for by BoundsOfColour and ColourAt.
constexpr ImU32 kPanelBg = IM_COL32(12, 12, 16, 255);

struct Fixture {
    UiHarness h{ImVec2(1000, 800)};
    App app;
    float s = 1.0f;
    // OpenPopup must be called inside a frame, so Open only records the id and the draw callback
    // opens it.
    const char* openNext = nullptr;  // popup to open in the next frame
    float panelTop = 0;

    explicit Fixture(void (*popup)(App&, float, ImVec2) = nullptr) {
        theme::Apply();
        h.deltaTime = 0.05f;
        h.draw = [this, popup] {
            // The id is cleared after use, so a popup is opened once rather than on every frame.
            if (openNext) ImGui::OpenPopup(openNext);
            openNext = nullptr;
            // The popup is drawn before the panel, so a choice made in it already decides whether
            // this frame draws the panel.
            if (popup) popup(app, s, ImVec2(20, 20));
            // The cursor height just before the panel is its top edge, used by the rounded-corner
            // test.
            panelTop = ImGui::GetCursorScreenPos().y;
            if (app.visMode != VisMode::Off) DrawVisPanel(app, s);
        };
        h.MoveMouse(kNowhere);
        h.Frame();
    }
    void Open(const char* id) {
        openNext = id;
        // The popup is opened in the first of two frames; the test reads the second.
        h.Frame(2);
    }
};

TEST(ViewPopup, EachChoiceSetsTheModeAndCloses) {
    const char* labels[] = {"Off", "Oscilloscope", "Spectrum (bars)", "Pattern view", "Instruments", "SID info (STIL)"};
    Fixture f(DrawViewPopup);
    for (int mode = 0; mode < 6; ++mode) {
        // The mode starts one past the label being tried, so a pass proves the click changed it.
        f.app.visMode = (mode + 1) % 6;
        f.Open("ViewSelect");
        ASSERT_TRUE(f.h.HasText("View / visualization")) << f.h.Text();
        ASSERT_TRUE(f.h.Click(labels[mode])) << labels[mode] << "\n" << f.h.LabelMap();
        EXPECT_EQ(f.app.visMode, mode);
        // One more frame, after which a closed popup has left no label behind.
        f.h.Frame();
        EXPECT_EQ(f.h.Find(labels[mode]), nullptr) << "still open after choosing " << labels[mode];
    }
}

TEST(EqualizerPopup, LabelsDragResetAndClose) {
    Fixture f(DrawEqualizerPopup);
    f.Open("Equalizer");
    EXPECT_TRUE(f.h.HasText("Equalizer (8-band)")) << f.h.Text();
    // Each band's label above its slider's value, in band order.
    std::vector<std::string> expected;
    // Band labels in band order; each should sit directly above its slider's value of 0 dB.
    for (const char* label : {"60", "170", "310", "600", "1K", "3K", "6K", "12K"}) {
        expected.push_back(label);
        expected.push_back("0");
    }
    const std::vector<std::string> lines = f.h.TextLines();
    // std::search requires the whole label and value sequence to appear contiguously in the
    // frame's lines.
    EXPECT_NE(std::search(lines.begin(), lines.end(), expected.begin(), expected.end()), lines.end()) << f.h.Text();

    std::vector<const Item*> bands = f.h.FindAll("##band");
    ASSERT_EQ(bands.size(), 8u) << f.h.LabelMap();
    for (const Item* band : bands) EXPECT_EQ(band->rect.Min.y, bands[0]->rect.Min.y) << "the columns line up";
    const ImRect band4 = bands[4]->rect;
    // Band 4 is the 1K band; dragging from its centre to 2 px below its top raises it past 10 dB.
    f.h.Drag(band4.GetCenter(), ImVec2(band4.GetCenter().x, band4.Min.y + 2));
    Equalizer& eq = f.app.engine.equalizer;
    EXPECT_GT(eq.BandDb(4), 10.0f);
    // Bands 3 and 5 are its neighbours, showing the drag moved only the one band.
    for (int b : {0, 3, 5, 7}) EXPECT_EQ(eq.BandDb(b), 0.0f) << b;
    EXPECT_FALSE(eq.IsFlat());

    // A band set outside the popup is reset too.
    eq.SetBandDb(0, -7.0f);
    ASSERT_TRUE(f.h.Click("Reset"));
    EXPECT_TRUE(eq.IsFlat());
    for (int b = 0; b < Equalizer::kNumBands; ++b) EXPECT_EQ(eq.BandDb(b), 0.0f) << b;

    ASSERT_TRUE(f.h.Click("x##close"));
    f.h.Frame();
    EXPECT_TRUE(f.h.FindAll("##band").empty()) << "the close button leaves it open";
}

TEST(VisPanel, SplitterClampsAndScales) {
    const struct {
        float s;
        float dragY;
        float height;
    } cases[] = {
        {1.5f, -300, 50}, {1.5f, 600, 420}, {1.5f, 45, 220}, {2.0f, -100, 140}, {2.0f, 60, 220},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case, each starting at a stored height of 190.
        Fixture f;
        f.s = c.s;
        f.app.visMode = VisMode::SidInfo;
        f.app.visPanelHeight = 190;
        f.h.Frame();
        const ImRect panel = f.h.BoundsOfColour(ImRect(0, 0, 1000, 800), kPanelBg);
        // The filled shape lies half a pixel inside its rectangle on each side.
        EXPECT_NEAR(panel.GetHeight(), 190 * c.s, 1.01f) << "at s = " << c.s;
        const Item* splitter = f.h.Find("##vis_splitter");
        ASSERT_NE(splitter, nullptr) << f.h.LabelMap();
        EXPECT_FLOAT_EQ(splitter->rect.GetHeight(), 8 * c.s);
        const ImVec2 from = splitter->Center();
        f.h.Drag(from, ImVec2(from.x, from.y + c.dragY));
        EXPECT_FLOAT_EQ(f.app.visPanelHeight, c.height) << "s " << c.s << " drag " << c.dragY;
    }
}

// What the user sees of the SID-info panel is its own fill, 12,12,16 with
// corners of radius 6, not the background of the child inside it.
TEST(VisPanel, SidInfoShowsItsFillWithItsRoundedCorners) {
    Fixture f;
    f.app.visMode = VisMode::SidInfo;
    f.h.Frame();
    const Item* splitter = f.h.Find("##vis_splitter");
    ASSERT_NE(splitter, nullptr);
    // The panel spans from the recorded top to the splitter's top less the item spacing,
    // horizontally over the splitter's width.
    const ImVec2 p(splitter->rect.Min.x, f.panelTop);
    const ImVec2 end(splitter->rect.Max.x, splitter->rect.Min.y - ImGui::GetStyle().ItemSpacing.y);
    ASSERT_NEAR(end.y - p.y, 190.0f, 1.0f);
    for (const ImVec2 q :
         {ImVec2((p.x + end.x) / 2, end.y - 20), ImVec2(p.x + 2.5f, p.y + 2.5f), ImVec2(end.x - 2.5f, end.y - 2.5f)})
        EXPECT_EQ(f.h.ColourAt(q), kPanelBg) << q.x << "," << q.y;
    // Outside the radius-6 corner the window shows through.
    EXPECT_NE(f.h.ColourAt(ImVec2(p.x + 0.6f, p.y + 0.6f)), kPanelBg);
}

TEST(VisPanel, OffDrawsNoPanelOrSplitter) {
    Fixture f(DrawViewPopup);
    f.app.visMode = VisMode::Oscilloscope;
    f.h.Frame();
    ASSERT_NE(f.h.Find("##vis_splitter"), nullptr);
    f.Open("ViewSelect");
    ASSERT_TRUE(f.h.Click("Off"));
    // No extra frame is drawn: the popup sets Off before the fixture checks the mode, so the frame
    // that made the choice already draws no panel.
    EXPECT_EQ(f.h.Find("##vis_splitter"), nullptr) << "the panel outlives the frame that chose Off";
}

// The lines of text the last frame drew, blank ones left out.
std::vector<std::string> ShownLines(const UiHarness& h) {
    std::vector<std::string> shown;
    for (const std::string& line : h.TextLines())
        if (!line.empty()) shown.push_back(line);
    return shown;
}

TEST(VisPanel, StilStates) {
    // None publishes no database at all; NotRead publishes one whose load failed; Read publishes
    // one marked loaded.
    enum Db { None, NotRead, Read };
    const struct {
        const char* name;
        const char* root;
        bool loading;
        Db db;
        bool trackLoaded;
        const char* stilText;
        std::vector<std::string> lines;
    } cases[] = {
        {"no folder, a tune playing",
         "",
         false,
         Read,
         true,
         "TITLE: x\n",
         {"      No HVSC folder configured.", "      Set it in the Quality settings panel to see",
          "      composer/title info for SID tunes."}},
        {"loading", "C:\\C64Music", true, Read, true, "TITLE: x\n", {"      Loading STIL.txt and Songlengths.md5..."}},
        {"entry",
         "C:\\C64Music",
         false,
         Read,
         true,
         "   TITLE: Commando (%s%n)\n  ARTIST: Rob\n",
         {"   TITLE: Commando (%s%n)", "  ARTIST: Rob"}},
        {"no entry",
         "C:\\C64Music",
         false,
         Read,
         true,
         "",
         {"      No STIL entry found for this file (it may not be",
          "      part of the HVSC collection, or the file has moved)."}},
        {"no track", "C:\\C64Music", false, Read, false, "TITLE: old\n", {"      No track loaded."}},
        {"database not read",
         "C:\\C64Music",
         false,
         NotRead,
         true,
         "TITLE: x\n",
         {"      Could not load DOCUMENTS/STIL.txt from the", "      configured HVSC folder. Check the path is correct",
          "      (should point at the HVSC root, e.g. \"C64Music\")."}},
        {"nothing published",
         "C:\\C64Music",
         false,
         None,
         false,
         "",
         {"      Could not load DOCUMENTS/STIL.txt from the", "      configured HVSC folder. Check the path is correct",
          "      (should point at the HVSC root, e.g. \"C64Music\")."}},
    };
    for (const auto& c : cases) {
        Fixture f;
        StilDatabase db;
        db.loaded = c.db == Read;
        f.app.visMode = VisMode::SidInfo;
        f.app.hvscRoot = c.root;
        f.app.hvscLoading = c.loading;
        // db is declared after f, so it is destroyed first; the pointer is cleared at the end of
        // each pass so the App holds no pointer to it.
        f.app.stil = c.db == None ? nullptr : &db;
        f.app.engine.trackLoaded = c.trackLoaded;
        f.app.stilText = c.stilText;
        f.h.Frame();
        const std::vector<std::string> shown = ShownLines(f.h);
        EXPECT_EQ(shown, c.lines) << c.name << "\n" << f.h.Text();
        f.app.stil = nullptr;
        f.app.hvscLoading = false;
    }
}

// The release's STIL.txt is Latin-1: the panel draws its letters whole.
TEST(VisPanel, StilTextOfTheRealFile) {
    VORNELLE_REQUIRE_TESTDATA("hvsc/STIL.txt");
    StilDatabase db;
    ASSERT_TRUE(db.Load(TestDataPath("hvsc/STIL.txt")));
    Fixture f;
    f.app.visMode = VisMode::SidInfo;
    f.app.hvscRoot = "C:\\C64Music";
    f.app.stil = &db;
    f.app.engine.trackLoaded = true;
    // The lookup path is built under the configured root, with the root's own backslash
    // separators.
    f.app.LookUpStilText("C:\\C64Music\\DEMOS\\A-F\\Beyond_68000_tune_3.sid");
    f.h.Frame();
    const std::vector<std::string> shown = ShownLines(f.h);
    // The expected lines are UTF-8, each letter whole, converted from the file's Latin-1.
    EXPECT_EQ(shown, (std::vector<std::string>{"  TITLE: \xC3\x84nglahund [from \xC3\x84nglahund]",
                                               " ARTIST: Hasse Andersson"}))
        << f.h.Text();
    // The App drops its pointer to the local database before the test ends.
    f.app.stil = nullptr;
}

}  // namespace
