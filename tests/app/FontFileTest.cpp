// The font check: whole TrueType fonts pass, and every kind of damage that
// would send the library's loader outside the data or into an assertion is
// refused.
#include "FontFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DamagedCopies.h"
#include "TestData.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Returns the library check's verdict on the whole vector, so every damaged copy below is judged
// at its own length.
bool Loadable(const Bytes& b) { return IsLoadableTrueTypeFont(b.data(), b.size()); }

// Reads `width` bytes as a big-endian unsigned number, e.g. bytes 00 01 00 00 at width 4 give
// 0x00010000. It has no bounds check, so `at + width` must stay within `b`.
uint32_t Get(const Bytes& b, size_t at, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | b[at + i];
    return v;
}
// Writes `v` big-endian, filling from the last byte backwards; bits above `width` bytes are
// dropped, so width 2 with 0x12345 stores 23 45.
void Put(Bytes& b, size_t at, int width, uint32_t v) {
    for (int i = width - 1; i >= 0; --i, v >>= 8) b[at + i] = static_cast<unsigned char>(v);
}

// The directory record of a table (its offset field at +8, length at +12).
size_t Record(const Bytes& b, const char* tag) {
    // The table count is the 16-bit field at offset 4, and 16-byte records follow the 12-byte
    // header.
    for (uint32_t i = 0, n = Get(b, 4, 2); i < n; ++i)
        if (std::string(reinterpret_cast<const char*>(&b[12 + 16 * i]), 4) == tag) return 12 + 16 * i;
    // The test is marked failed but goes on, and the 0 returned makes later reads land in the
    // header.
    ADD_FAILURE() << "no table " << tag;
    return 0;
}
size_t Table(const Bytes& b, const char* tag) { return Get(b, Record(b, tag) + 8, 4); }

// Where the first glyph with an outline starts (its header: contours, then its box).
size_t FirstOutline(const Bytes& b) {
    const size_t loca = Table(b, "loca");
    // The 16-bit field at offset 50 of head selects the location format, and 0 means short entries
    // that hold half the byte offset.
    const bool shortLocations = Get(b, Table(b, "head") + 50, 2) == 0;
    auto location = [&](uint32_t g) -> size_t {
        // A short entry of 0x0010 gives byte 32, while a long entry is used as it stands.
        return shortLocations ? 2 * Get(b, loca + 2 * g, 2) : Get(b, loca + 4 * g, 4);
    };
    // Glyphs whose next location equals their own have no outline and are skipped.
    uint32_t g = 0;
    while (location(g + 1) == location(g)) ++g;
    return Table(b, "glyf") + location(g);
}

// The character map's encoding records: (platform, encoding, offset from cmap).
struct Encoding {
    size_t record;
    uint32_t platform, encoding, offset;
};
std::vector<Encoding> Encodings(const Bytes& b) {
    const size_t cmap = Table(b, "cmap");
    std::vector<Encoding> all;
    // The cmap record count is at +2, with 8-byte records from +4 holding platform, encoding and a
    // 32-bit subtable offset.
    for (uint32_t i = 0, n = Get(b, cmap + 2, 2); i < n; ++i) {
        const size_t r = cmap + 4 + 8 * i;
        all.push_back({r, Get(b, r, 2), Get(b, r + 2, 2), Get(b, r + 4, 4)});
    }
    return all;
}

// Leaves the loader only the (3, 1) map, the segment layout (format 4) of the
// Windows UI font, by renaming the other Unicode records' platform.
size_t UseSegmentMap(Bytes& b) {
    // Stays 0 when there is no (3, 1) record, so the check below then reads the file's first
    // bytes.
    size_t segments = 0;
    for (const Encoding& e : Encodings(b)) {
        if (e.platform == 3 && e.encoding == 1)
            segments = Table(b, "cmap") + e.offset;
        else if (e.platform == 0 || e.platform == 3)
            Put(b, e.record, 2, 7);
    }
    // The first field of a character map subtable is its format number.
    EXPECT_EQ(Get(b, segments, 2), 4u);
    return segments;
}

Bytes ReadFont(const std::string& path) {
    const std::vector<char> raw = ReadFileBytes(path);
    return Bytes(raw.begin(), raw.end());
}

TEST(FontFile, WholeFontsPass) {
    if (!FileExists(DejaVuSansPath())) GTEST_SKIP() << "no TrueType font, skipped: " << DejaVuSansPath();
    Bytes font = ReadFont(DejaVuSansPath());
    EXPECT_TRUE(Loadable(font));
    // Once the other Unicode records are renamed, the second check passes only if the format 4 map
    // works on its own.
    UseSegmentMap(font);
    EXPECT_TRUE(Loadable(font)) << "with the segment map";
}

TEST(FontFile, DamagedFontsAreRefused) {
    if (!FileExists(DejaVuSansPath())) GTEST_SKIP() << "no TrueType font, skipped: " << DejaVuSansPath();
    const Bytes whole = ReadFont(DejaVuSansPath());
    // Directory records put each table's offset at 20 + 16i and its length at 24 + 16i.
    size_t end = 0;  // where the last table ends
    for (uint32_t i = 0, n = Get(whole, 4, 2); i < n; ++i)
        end = std::max<size_t>(end, Get(whole, 20 + 16 * i, 4) + Get(whole, 24 + 16 * i, 4));

    std::vector<std::pair<std::string, Bytes>> damaged;
    // The cuts fall inside the header, on both sides of the directory's end, in the middle, and
    // one byte short of the furthest table's end.
    const size_t directoryEnd = 12 + 16 * Get(whole, 4, 2);
    for (const Bytes& cut :
         Truncations(whole, {0, 4, 11, 12, directoryEnd - 1, directoryEnd, whole.size() / 2, end - 1}))
        damaged.push_back({"cut to " + std::to_string(cut.size()) + " bytes", cut});
    // The fixed seed keeps the noise the same on every run.
    std::mt19937 next(24);
    Bytes noise(4096);
    for (auto& c : noise) c = static_cast<unsigned char>(next());
    damaged.push_back({"random bytes", noise});
    Put(noise, 0, 4, 0x00010000);
    damaged.push_back({"random bytes after a TrueType tag", noise});
    Bytes zeros(whole.size(), 0);
    damaged.push_back({"zeros", zeros});

    using Edit = std::function<void(Bytes&)>;
    // Each edit damages one structure of a fresh copy of the whole font.
    const std::pair<const char*, Edit> edits[] = {
        {"a table past the end", [](Bytes& b) { Put(b, Record(b, "name") + 12, 4, uint32_t(b.size())); }},
        {"no glyph outlines", [](Bytes& b) { Put(b, Record(b, "glyf"), 4, 0x676C7958); }},
        {"font collection", [](Bytes& b) { Put(b, 0, 4, 0x74746366); }},
        {"wrong magic number", [](Bytes& b) { Put(b, Table(b, "head") + 12, 4, 0); }},
        {"no line height", [](Bytes& b) { Put(b, Table(b, "hhea") + 6, 2, Get(b, Table(b, "hhea") + 4, 2)); }},
        {"no glyphs", [](Bytes& b) { Put(b, Table(b, "maxp") + 4, 2, 0); }},
        {"more glyphs than metrics",
         [](Bytes& b) { Put(b, Table(b, "maxp") + 4, 2, Get(b, Table(b, "maxp") + 4, 2) + 2000); }},
        {"unknown location format", [](Bytes& b) { Put(b, Table(b, "head") + 50, 2, 2); }},
        {"glyph past the outlines",
         [](Bytes& b) {
             // The end location of the last glyph, entry `glyphs` of loca, is written as a 4-byte
             // entry and set one past the glyf table's length.
             const uint32_t glyphs = Get(b, Table(b, "maxp") + 4, 2);
             Put(b, Table(b, "loca") + 4 * glyphs, 4, Get(b, Record(b, "glyf") + 12, 4) + 1);
         }},
        {"locations going back", [](Bytes& b) { Put(b, Table(b, "loca") + 4 * 10, 4, 0); }},
        // A box many lines high asks the atlas for a bitmap larger than it can hold.
        {"glyph box many lines high",
         [](Bytes& b) {
             // In the glyph header, contours come first, then xMin, yMin, xMax and yMax at +2, +4,
             // +6 and +8. Setting yMin to -32768 and yMax to 32767 makes the box 65535 units high.
             Put(b, FirstOutline(b) + 4, 2, 0x8000);
             Put(b, FirstOutline(b) + 8, 2, 0x7FFF);
         }},
        {"glyph box upside down", [](Bytes& b) { Put(b, FirstOutline(b) + 6, 2, 0x8000); }},
        {"no Unicode map",
         [](Bytes& b) {
             // Platform 7 is neither 0 nor 3, so no record is left that names a Unicode map.
             for (const Encoding& e : Encodings(b)) Put(b, e.record, 2, 7);
         }},
        {"map layout the loader stops on",
         [](Bytes& b) { Put(b, Table(b, "cmap") + Encodings(b).back().offset, 2, 2); }},
        {"map groups past the table",
         [](Bytes& b) { Put(b, Table(b, "cmap") + Encodings(b).back().offset + 12, 4, 0x10000000); }},
        {"map group to a glyph the font lacks",
         [](Bytes& b) {
             // Using the format 12 layout, the 16-byte header is followed by groups whose start
             // glyph is at +8, and this sets it to the glyph count, one past the last glyph.
             Put(b, Table(b, "cmap") + Encodings(b).back().offset + 16 + 8, 4, Get(b, Table(b, "maxp") + 4, 2));
         }},
        {"segment map with a wrong search range",
         [](Bytes& b) {
             const size_t m = UseSegmentMap(b);
             // In the format 4 header, segCountX2 is at +6, searchRange at +8, entrySelector at
             // +10 and rangeShift at +12.
             Put(b, m + 8, 2, Get(b, m + 8, 2) * 2);
         }},
        {"segment map with a wrong range shift",
         [](Bytes& b) {
             const size_t m = UseSegmentMap(b);
             Put(b, m + 12, 2, Get(b, m + 12, 2) + 2);
         }},
        {"segment map past the table",
         [](Bytes& b) {
             const size_t m = UseSegmentMap(b);
             // 0xFFFE for segCountX2 makes the four segment arrays run far past the subtable.
             Put(b, m + 6, 2, 0xFFFE);
         }},
        {"segment to a glyph the font lacks",
         [](Bytes& b) {
             const size_t m = UseSegmentMap(b);
             const uint32_t segX2 = Get(b, m + 6, 2);
             // endCode starts at +14, then 2 pad bytes, then startCode, idDelta and idRangeOffset,
             // each segX2 bytes long.
             const size_t deltas = m + 14 + 2 * segX2 + 2, offsets = deltas + segX2;
             Put(b, offsets, 2, 0);  // the first segment maps by its delta
             // With offset 0 the glyph is the character plus the delta, modulo 65536, so a delta
             // of 0x8000 moves it by 32768.
             Put(b, deltas, 2, 0x8000);
         }},
        {"segment glyph array past the table",
         [](Bytes& b) {
             const size_t m = UseSegmentMap(b);
             const uint32_t segX2 = Get(b, m + 6, 2);
             // This is the first segment's idRangeOffset, and 0xFFF0 points its glyph lookups
             // beyond the table.
             Put(b, m + 14 + 3 * segX2 + 2, 2, 0xFFF0);
         }},
    };
    for (const auto& [what, edit] : edits) {
        Bytes b = whole;
        edit(b);
        damaged.push_back({what, b});
    }
    // Each damaged copy must be refused, and a failure names the case.
    for (const auto& [what, bytes] : damaged) EXPECT_FALSE(Loadable(bytes)) << what;
}

}  // namespace
