// Wraps library calls at link time (-Wl,--wrap), so the decoder is tested
// unchanged: counts live emulator handles, and hides the system names.
#include "AyDecoder.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
typedef const char* gme_err_t;
typedef const struct gme_type_t_* gme_type_t;
struct gme_info_t;
// Under --wrap the linker sends the decoder's calls to the plain names into the __wrap_ functions
// below, and the __real_ names reach the library's own functions.
gme_err_t __real_gme_open_file(const char* path, Music_Emu** out, int rate);
void __real_gme_delete(Music_Emu* emu);
const char* __real_gme_type_system(gme_type_t type);
gme_err_t __real_gme_track_info(const Music_Emu* emu, gme_info_t** out, int track);

// Emulators opened and not yet deleted: each open that hands back a handle adds one, and each
// delete of a non-null handle takes one away.
int g_LiveEmus = 0;
// While set, both sources of a system name come back empty, so the decoder has no name to use.
bool g_HideSystem = false;

const char* __wrap_gme_type_system(gme_type_t type) { return g_HideSystem ? nullptr : __real_gme_type_system(type); }

// The record's layout is the library's public one: 16 ints, then the texts.
struct InfoPrefix {
    int times[16];
    const char* system;
};

gme_err_t __wrap_gme_track_info(const Music_Emu* emu, gme_info_t** out, int track) {
    const gme_err_t err = __real_gme_track_info(emu, out, track);
    // Only a successful call with a record gets its system text blanked in place.
    if (!err && *out && g_HideSystem) reinterpret_cast<InfoPrefix*>(*out)->system = "";
    return err;
}

gme_err_t __wrap_gme_open_file(const char* path, Music_Emu** out, int rate) {
    const gme_err_t err = __real_gme_open_file(path, out, rate);
    // This counts by the handle and not by the error, so an open that fails but still gives a
    // handle is counted too.
    if (*out) ++g_LiveEmus;
    return err;
}

void __wrap_gme_delete(Music_Emu* emu) {
    // Deleting null leaves the count alone, so the count cannot go below zero.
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
        // The count stays at one, so the first emulator was deleted before or during the reopen.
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
    // Destroying the decoder released its emulator.
    EXPECT_EQ(g_LiveEmus, 0);
}

TEST(AyDecoderHandles, NoSystemNameAnywhereGivesUnknownSystem) {
    const char* rel = "vgm/test-noise.vgm";
    VORNELLE_REQUIRE_TESTDATA(rel);
    g_HideSystem = true;
    AyDecoder dec;
    const bool opened = dec.Open(TestDataPath(rel));
    const std::string format = dec.Metadata().format;
    // The flag is cleared before any assertion, so a failing check cannot leave it set for later
    // tests.
    g_HideSystem = false;
    ASSERT_TRUE(opened);
    EXPECT_EQ(format, "unknown system");
    // With the flag cleared, Metadata is expected to give the library's name again.
    EXPECT_EQ(dec.Metadata().format, "Sega Master System / Game Gear");
}
