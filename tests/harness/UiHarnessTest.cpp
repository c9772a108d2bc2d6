// The headless harness itself: what it reads back must be what was drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestData.h"
#include "UiHarness.h"

namespace {

using ui_test::UiHarness;

// The rectangle the hooks record must equal the one the library reports for the same item, and the
// id must be the host-window hash chain.
TEST(UiHarness, ItemsTextAndClicksOfOneFrame) {
    UiHarness h;
    int clicks = 0;
    ImRect drawnRect;
    h.draw = [&] {
        ImGui::Text("Tracks: %d", 3);
        if (ImGui::Button("Play##transport")) ++clicks;
        drawnRect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::SameLine();
        ImGui::SmallButton("Stop");
    };
    h.Frame();

    const ui_test::Item* play = h.Find("Play##transport");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->rect.Min.x, drawnRect.Min.x);
    EXPECT_EQ(play->rect.Max.y, drawnRect.Max.y);
    EXPECT_EQ(play->id, h.IdIn("##harness", {"Play##transport"}));
    EXPECT_EQ(play->window, "##harness");
    // One layout line reads as one line, buttons in brackets; "##" parts are not drawn.
    EXPECT_TRUE(h.HasText("Tracks: 3")) << h.Text();
    EXPECT_TRUE(h.HasText("[ Play ] [ Stop ]")) << h.Text();
    EXPECT_FALSE(h.HasText("transport"));

    // The click spans three frames and fires the button once; three idle frames add nothing, and
    // an unknown label returns false without clicking.
    ASSERT_TRUE(h.Click("Play##transport"));
    EXPECT_EQ(clicks, 1);
    h.Frame(3);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(h.Click("Pause"));
}

// Forty rows in a child 60 high: with ItemUnclipByLog off, rows past the child's bottom stay
// clipped and out of the log.
TEST(UiHarness, TextOutsideTheClipRectangleIsNotRead) {
    UiHarness h(ImVec2(300, 200));
    h.draw = [] {
        ImGui::BeginChild("list", ImVec2(0, 60));
        for (int i = 0; i < 40; ++i) ImGui::Text("row %02d", i);
        ImGui::EndChild();
    };
    h.Frame();
    EXPECT_TRUE(h.HasText("row 00"));
    EXPECT_FALSE(h.HasText("row 39")) << h.Text();
}

TEST(UiHarness, KeysAndTypedText) {
    UiHarness h;
    int downPresses = 0;
    char buf[32] = "";
    h.draw = [&] {
        // Repeat is off, so one PressKey counts exactly once.
        if (ImGui::IsKeyPressed(ImGuiKey_DownArrow, false)) ++downPresses;
        ImGui::InputText("##field", buf, sizeof buf);
    };
    h.Frame();
    h.PressKey(ImGuiKey_DownArrow);
    EXPECT_EQ(downPresses, 1);

    // The click focuses the field; the queued characters are consumed over the next two frames.
    h.Click("##field");
    h.TypeText("Łódź");
    h.Frame(2);
    EXPECT_STREQ(buf, "Łódź");
}

TEST(UiHarness, DrawnColoursAndTheLabelMap) {
    UiHarness h(ImVec2(640, 480));
    h.draw = [] {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // A 40x20 green fill at the cursor, expected inside the 60x40 box checked below.
        ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 40, p.y + 20), IM_COL32(10, 200, 30, 255));
        ImGui::Dummy(ImVec2(40, 20));
        for (int i = 0; i < 2; ++i) {
            ImGui::PushID(i);
            // PushID gives the two identical labels different ids, so both are recorded.
            ImGui::SmallButton("Same");
            ImGui::PopID();
        }
    };
    h.Frame();
    const ImRect box(ImVec2(0, 0), ImVec2(60, 40));
    EXPECT_FALSE(h.VerticesOfColour(box, IM_COL32(10, 200, 30, 255)).empty());
    EXPECT_TRUE(h.VerticesOfColour(box, IM_COL32(200, 10, 30, 255)).empty());

    const std::string path = ScratchDir() + "/labels.tsv";
    ASSERT_TRUE(h.WriteLabelMap(path));
    // u8path reads the path as UTF-8.
    std::ifstream in(std::filesystem::u8path(path));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), h.LabelMap());
    const ui_test::Item* first = h.FindAll("Same").at(0);
    const ui_test::Item* second = h.FindAll("Same").at(1);
    std::ostringstream expected;
    expected.precision(1);
    // Formatted like the map's "%.1f", so the second "Same" line must start with these exact
    // values.
    expected << std::fixed << "Same#2\t" << second->rect.Min.x << '\t' << second->rect.Min.y << '\t';
    EXPECT_NE(text.str().find(expected.str()), std::string::npos) << text.str();
    // The second button lies below the first, allowing one pixel.
    EXPECT_LT(first->rect.Max.y, second->rect.Min.y + 1);
}

// The colour checks see what a user would: a shape painted over, or cut off
// by its clip rectangle, does not count.
TEST(UiHarness, ColourChecksSeeOnlyWhatIsVisible) {
    constexpr ImU32 kRed = IM_COL32(200, 10, 30, 255), kBlue = IM_COL32(20, 40, 220, 255);
    // kGlass is kBlue at alpha 128, so it never counts as opaque.
    constexpr ImU32 kGreen = IM_COL32(10, 200, 30, 255), kGlass = IM_COL32(20, 40, 220, 128);
    UiHarness h(ImVec2(640, 480));
    h.draw = [&] {
        ImDrawList* d = ImGui::GetWindowDrawList();
        d->AddRectFilled(ImVec2(100, 100), ImVec2(140, 120), kRed);  // wholly under the blue one
        d->AddRectFilled(ImVec2(100, 200), ImVec2(140, 220), kRed);  // half under it
        d->AddRectFilled(ImVec2(100, 300), ImVec2(140, 320), kRed);  // under glass only
        d->AddRectFilled(ImVec2(90, 90), ImVec2(150, 130), kBlue);
        d->AddRectFilled(ImVec2(120, 190), ImVec2(150, 230), kBlue);
        d->AddRectFilled(ImVec2(90, 290), ImVec2(150, 330), kGlass);
        d->PushClipRect(ImVec2(300, 100), ImVec2(320, 120));
        d->AddRectFilled(ImVec2(300, 100), ImVec2(340, 140), kGreen);  // three corners clipped away
        d->PopClipRect();
    };
    h.Frame();
    // The red rectangle under the wider blue one has no visible vertex, so only blue remains in
    // this box.
    EXPECT_TRUE(h.VerticesOfColour(ImRect(80, 80, 160, 140), kRed).empty());
    EXPECT_FALSE(h.VerticesOfColour(ImRect(80, 80, 160, 140), kBlue).empty());
    // The blue from x = 120 leaves the red corners at x = 100 uncovered.
    EXPECT_FALSE(h.VerticesOfColour(ImRect(80, 180, 160, 240), kRed).empty()) << "half of it shows";
    EXPECT_FALSE(h.VerticesOfColour(ImRect(80, 280, 160, 340), kRed).empty()) << "glass covers nothing";
    // The clip 300..320 by 100..120 holds only the corner (300, 100).
    EXPECT_EQ(h.VerticesOfColour(ImRect(280, 80, 360, 160), kGreen).size(), 1u);
    const std::vector<ImU32> seen = h.ColoursIn(ImRect(80, 80, 160, 140));
    EXPECT_EQ(seen, std::vector<ImU32>{kBlue});

    EXPECT_EQ(h.ColourAt(ImVec2(110, 110)), kBlue);
    EXPECT_EQ(h.ColourAt(ImVec2(110, 210)), kRed);
    EXPECT_EQ(h.ColourAt(ImVec2(130, 210)), kBlue);
    // The clipped-away part shows the same window background as an empty spot.
    EXPECT_EQ(h.ColourAt(ImVec2(330, 130)), h.ColourAt(ImVec2(400, 400))) << "clipped away: the window shows";
    const ImU32 mixed = h.ColourAt(ImVec2(110, 310));
    // The low byte is red and bits 16 to 23 are blue; at alpha 128 each channel lands near the
    // average of glass and red.
    EXPECT_NEAR(static_cast<int>(mixed & 0xFF), (200 + 20) / 2, 2) << "glass over red";
    EXPECT_NEAR(static_cast<int>((mixed >> 16) & 0xFF), (30 + 220) / 2, 2);
}

}  // namespace
