// Which build of Dear ImGui has its assertions on. The program links the
// release build: a misuse the library can recover from (here, font data it
// cannot parse) must not end the program. The headless interface tests link
// the asserting build: the same misuse must stop the test that made it.
// Built twice, once against each (VORNELLE_ASSERTING_IMGUI tells which).
#include <gtest/gtest.h>

#include "imgui.h"

namespace {

// Font data the loader cannot parse: the library's "is this a font" check
// fails, which it reports through its assertion.
ImFont* AddUnparsableFont() {
    static unsigned char junk[256] = {};
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(junk, sizeof(junk), 13.0f, &cfg);
}

struct Context {
    Context() { ImGui::CreateContext(); }
    ~Context() { ImGui::DestroyContext(); }
};

#ifdef VORNELLE_ASSERTING_IMGUI
TEST(ImguiAssertions, AreLiveInTheTestBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Context context;
            AddUnparsableFont();
        },
        "Dear ImGui assertion failed");
}
#else
TEST(ImguiAssertions, AreOffInTheProgramsBuild) {
    Context context;
    EXPECT_EQ(AddUnparsableFont(), nullptr);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 0);
}
#endif

}  // namespace
