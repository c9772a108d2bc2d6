// Counts live emulator handles by wrapping the library's create and delete
// calls at link time (-Wl,--wrap), so the decoder is tested unchanged.
#include "AyDecoder.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
typedef const char* gme_err_t;
gme_err_t __real_gme_open_file(const char* path, Music_Emu** out, int rate);
void __real_gme_delete(Music_Emu* emu);

int g_LiveEmus = 0;

gme_err_t __wrap_gme_open_file(const char* path, Music_Emu** out, int rate) {
    const gme_err_t err = __real_gme_open_file(path, out, rate);
    if (*out) ++g_LiveEmus;
    return err;
}

void __wrap_gme_delete(Music_Emu* emu) {
    if (emu) --g_LiveEmus;
    __real_gme_delete(emu);
}
}

TEST(AyDecoderHandles, ReopenKeepsOneEmulator) {
    const char* a = "nsf/Mario Bros.nsf";
    const char* b = "vgz/TubularBells.vgz";
    VORNELLE_REQUIRE_TESTDATA(a);
    VORNELLE_REQUIRE_TESTDATA(b);
    {
        AyDecoder dec;
        ASSERT_TRUE(dec.Open(TestDataPath(a)));
        EXPECT_EQ(g_LiveEmus, 1);
        ASSERT_TRUE(dec.Open(TestDataPath(b)));
        EXPECT_EQ(g_LiveEmus, 1);
        EXPECT_EQ(dec.Metadata().title, "Tubular Bells (demo)");
        EXPECT_EQ(dec.Metadata().subsongCount, 1);
        ASSERT_TRUE(dec.Open(TestDataPath(b)));
        EXPECT_EQ(g_LiveEmus, 1);
        // A failed reopen has already let go of the previous file.
        EXPECT_FALSE(dec.Open(TestDataPath("nsf/no such file.nsf")));
        EXPECT_EQ(g_LiveEmus, 0);
    }
    {
        AyDecoder dec;
        ASSERT_TRUE(dec.Open(TestDataPath(a)));
    }
    EXPECT_EQ(g_LiveEmus, 0);
}
