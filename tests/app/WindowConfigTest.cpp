// The "window.cfg" text: the texts the start-up accepts, and the exact text written.
#include "WindowConfig.h"

#include "ScratchFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowConfigTest, Parse) {
    const struct {
        std::string text;
        bool valid;
        int width, height;
    } cases[] = {
        {"width=900\nheight=700\n", true, 900, 700},
        {"width=900\r\nheight=700\r\n", true, 900, 700},
        {"width=900height=700", true, 900, 700},  // white space between items may be none
        {"width= \t900 \n\n height=\n700 and more", true, 900, 700},
        {"width=+0900\nheight=-0000700", false, 0, 0},
        {"width=+0900\nheight=0700", true, 900, 700},
        {"width=200\nheight=10000", true, 200, 10000},
        {"width=10000\nheight=200\n", true, 10000, 200},
        {std::string("width=900\nheight=700\0junk", 25), true, 900, 700},
        {"width=199\nheight=700", false, 0, 0},
        {"width=900\nheight=10001", false, 0, 0},
        {"width=330\nheight=120\n", false, 0, 0},  // a compact window's size at 96 DPI
        {"width=-900\nheight=700", false, 0, 0},
        {" width=900\nheight=700", false, 0, 0},
        {"Width=900\nheight=700", false, 0, 0},
        {"width =900\nheight=700", false, 0, 0},
        {"width=900\n", false, 0, 0},
        {"width=\nheight=700", false, 0, 0},
        {"width=-\nheight=700", false, 0, 0},
        {"width=+ 900\nheight=700", false, 0, 0},
        {"width=900;height=700", false, 0, 0},
        {"width=9e2\nheight=700", false, 0, 0},
        {std::string("width=900\0\nheight=700", 21), false, 0, 0},
        {"", false, 0, 0},
        // Damaged numbers: out of range, never wrapped into a plausible size.
        {"width=4294968196\nheight=700", false, 0, 0},
        {"width=900\nheight=-4294966596", false, 0, 0},
        {"width=99999999999999999999999999999\nheight=700", false, 0, 0},
        {"width=900\nheight=18446744073709552316", false, 0, 0},
    };
    for (const auto& c : cases) {
        WindowSize size{1, 2};
        EXPECT_EQ(ParseWindowConfig(c.text, size), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(size.width, c.width) << c.text;
            EXPECT_EQ(size.height, c.height) << c.text;
        } else {
            EXPECT_EQ(size.width, 1) << c.text;  // untouched
            EXPECT_EQ(size.height, 2) << c.text;
        }
    }
}

TEST(WindowConfigTest, FormatAndFiles) {
    EXPECT_EQ(FormatWindowConfig(330, 120), "width=330\nheight=120\n");
    EXPECT_EQ(FormatWindowConfig(-5, 2147483647), "width=-5\nheight=2147483647\n");
    const std::string dir = FreshDir("window");
    const std::string file = dir + kSep + "window.cfg";
    ASSERT_TRUE(SaveWindowConfig(file, 1024, 768));
    EXPECT_EQ(ReadText(file), "width=1024\nheight=768\n");
    WindowSize size;
    ASSERT_TRUE(LoadWindowConfig(file, size));
    EXPECT_EQ(size.width, 1024);
    EXPECT_EQ(size.height, 768);

    // Only the first 255 bytes are read: blanks push the height out of view.
    const std::string padded = "width=900" + std::string(240, ' ') + "\nheight=700\n";
    WriteText(file, padded);
    EXPECT_TRUE(ParseWindowConfig(padded, size));
    EXPECT_FALSE(LoadWindowConfig(file, size));
    WriteText(file, "width=900" + std::string(235, ' ') + "height=700\n");  // "height=700" ends at byte 254
    EXPECT_TRUE(LoadWindowConfig(file, size));
    EXPECT_FALSE(LoadWindowConfig(dir + kSep + "none.cfg", size));
}

// The window's sizes by DPI: start-up (no file, or a saved size), compact mode,
// the normal minimum, and what a close in compact mode writes.
TEST(WindowConfigTest, SizesByDpi) {
    const WindowSize tall{1200, 500}, big{9000, 9000}, compact96{330, 120};
    const struct {
        int dpi;
        const WindowSize* saved;
        WindowSize start, compact, minimum;
    } cases[] = {
        {96, nullptr, {900, 720}, {330, 120}, {520, 500}},
        {144, nullptr, {1350, 1080}, {495, 180}, {780, 750}},
        {192, nullptr, {1800, 1440}, {660, 240}, {1040, 1000}},
        {96, &tall, {1200, 720}, {330, 120}, {520, 500}},      // height raised, width kept
        {192, &tall, {1200, 1440}, {660, 240}, {1040, 1000}},  // saved pixels are not rescaled
        {96, &big, {9000, 9000}, {330, 120}, {520, 500}},      // not clamped to a monitor
        {120, nullptr, {1125, 900}, {412, 150}, {650, 625}},   // 412.5 and 625: truncated
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " DPI, " << (c.saved ? "saved" : "no file"));
        const WindowSize start = StartClientSize(c.saved, c.dpi);
        EXPECT_EQ(start.width, c.start.width);
        EXPECT_EQ(start.height, c.start.height);
        const WindowSize compact = CompactClientSize(c.dpi), minimum = MinNormalClientSize(c.dpi);
        EXPECT_EQ(compact.width, c.compact.width);
        EXPECT_EQ(compact.height, c.compact.height);
        EXPECT_EQ(minimum.width, c.minimum.width);
        EXPECT_EQ(minimum.height, c.minimum.height);
    }

    // Closing in compact mode keeps the normal size for the next start; the
    // compact size itself would be rejected there (height below 200).
    const WindowSize normal{1000, 800};
    const WindowSize written = ClientSizeToSave(true, compact96, normal);
    EXPECT_EQ(written.width, 1000);
    EXPECT_EQ(written.height, 800);
    WindowSize reread;
    EXPECT_TRUE(ParseWindowConfig(FormatWindowConfig(written.width, written.height), reread));
    EXPECT_FALSE(ParseWindowConfig(FormatWindowConfig(compact96.width, compact96.height), reread));
    EXPECT_EQ(ClientSizeToSave(false, compact96, normal).width, 330);
}

}  // namespace
