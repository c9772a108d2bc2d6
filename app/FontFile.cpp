// What the font loader reads, checked against the size of the data: every
// offset and count it follows from the table directory down to the character
// map's segments and the glyph locations.
#include "FontFile.h"

#include <cstdint>
#include <utility>

namespace {

// A table's bytes; reads outside it give 0 and mark the view bad.
struct Span {
    const unsigned char* p = nullptr;
    uint64_t size = 0;

    bool Has(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }
    uint32_t U16(uint64_t at) const { return Has(at, 2) ? (p[at] << 8) | p[at + 1] : 0; }
    uint32_t U32(uint64_t at) const {
        return Has(at, 4) ? (uint32_t(p[at]) << 24) | (p[at + 1] << 16) | (p[at + 2] << 8) | p[at + 3] : 0;
    }
};

constexpr uint32_t Tag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint8_t(t[1]) << 16) | (uint8_t(t[2]) << 8) | uint8_t(t[3]);
}

// Every glyph number in n 16-bit entries from `at` is below `glyphs`.
bool GlyphArrayOk(const Span& s, uint64_t at, uint64_t n, uint32_t glyphs) {
    if (!s.Has(at, 2 * n)) return false;
    for (uint64_t i = 0; i < n; ++i)
        if (s.U16(at + 2 * i) >= glyphs) return false;
    return true;
}

// The character map the loader picks (the last Unicode encoding record): it
// lies inside "cmap" and every glyph number it gives is below `glyphs`, since
// the loader reads the metrics of whatever number it finds.
bool CharacterMapOk(const Span& cmap, uint32_t glyphs) {
    if (!cmap.Has(0, 4)) return false;
    const uint32_t records = cmap.U16(2);
    if (!cmap.Has(4, 8ull * records)) return false;
    int64_t chosen = -1;
    for (uint32_t i = 0; i < records; ++i) {
        const uint32_t platform = cmap.U16(4 + 8 * i), encoding = cmap.U16(6 + 8 * i);
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) chosen = cmap.U32(8 + 8 * i);
    }
    if (chosen < 0 || !cmap.Has(chosen, 4)) return false;
    const Span sub{cmap.p + chosen, cmap.size - chosen};
    switch (sub.U16(0)) {
        case 0: {  // a byte per code below its length - 6
            const uint32_t length = sub.U16(2);
            if (length < 6 || !sub.Has(0, length)) return false;
            for (uint32_t i = 6; i < length; ++i)
                if (sub.p[i] >= glyphs) return false;
            return true;
        }
        case 6:
            return sub.Has(0, 10) && GlyphArrayOk(sub, 10, sub.U16(8), glyphs);
        case 12:
        case 13: {
            const uint64_t groups = sub.U32(12);
            if (!sub.Has(16, 12 * groups)) return false;
            for (uint64_t i = 0; i < groups; ++i) {
                const uint64_t at = 16 + 12 * i, first = sub.U32(at), last = sub.U32(at + 4);
                const uint64_t glyph = sub.U32(at + 8) + (sub.U16(0) == 12 && last > first ? last - first : 0);
                if (last >= first && glyph >= glyphs) return false;
            }
            return true;
        }
        case 4: {
            // The loader's binary search steps by the header's own search
            // fields, so they must be the ones the segment count implies.
            const uint32_t segX2 = sub.U16(6), segments = segX2 / 2;
            if (segments == 0 || segX2 % 2 != 0 || !sub.Has(14, 4ull * segX2 + 2)) return false;
            uint32_t range = 1, selector = 0;
            while (range * 2 <= segments) range *= 2, ++selector;
            if (sub.U16(8) != 2 * range || sub.U16(10) != selector || sub.U16(12) != segX2 - 2 * range) return false;
            const uint64_t ends = 14, starts = ends + segX2 + 2, deltas = starts + segX2, rangeOffsets = deltas + segX2;
            for (uint32_t i = 0; i < segments; ++i) {
                const uint32_t start = sub.U16(starts + 2 * i), end = sub.U16(ends + 2 * i);
                const uint32_t offset = sub.U16(rangeOffsets + 2 * i);
                if (end < start) continue;  // no code lands here
                if (offset != 0) {
                    // idRangeOffset points from its own place into the glyph array.
                    if (!GlyphArrayOk(sub, rangeOffsets + 2 * i + offset, end - start + 1, glyphs)) return false;
                } else {
                    const uint32_t first = (start + sub.U16(deltas + 2 * i)) & 0xFFFF;
                    if (first + (end - start) >= glyphs) return false;
                }
            }
            return true;
        }
        default:  // the loader stops on a layout it does not read
            return false;
    }
}

}  // namespace

bool IsLoadableTrueTypeFont(const unsigned char* data, size_t size) {
    const Span file{data, size};
    const uint32_t version = file.U32(0);
    if (!file.Has(0, 12) || (version != 0x00010000 && version != Tag("true"))) return false;
    const uint32_t count = file.U16(4);
    if (count == 0 || !file.Has(12, 16ull * count)) return false;

    Span cmap, head, hhea, hmtx, maxp, loca, glyf;
    const std::pair<uint32_t, Span*> wanted[] = {{Tag("cmap"), &cmap}, {Tag("head"), &head}, {Tag("hhea"), &hhea},
                                                 {Tag("hmtx"), &hmtx}, {Tag("maxp"), &maxp}, {Tag("loca"), &loca},
                                                 {Tag("glyf"), &glyf}};
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t record = 12 + 16ull * i;
        const uint32_t offset = file.U32(record + 8), length = file.U32(record + 12);
        if (!file.Has(offset, length)) return false;
        // The loader takes the first record of each name.
        for (const auto& [tag, slot] : wanted)
            if (file.U32(record) == tag && !slot->p) *slot = Span{data + offset, length};
    }
    if (!cmap.p || !head.p || !hhea.p || !hmtx.p || !maxp.p || !loca.p || !glyf.p) return false;
    if (!head.Has(0, 54) || head.U32(12) != 0x5F0F3CF5 || !hhea.Has(0, 36) || !maxp.Has(0, 6)) return false;

    // The pixel scale divides by the line's height.
    const int ascent = int16_t(hhea.U16(4)), descent = int16_t(hhea.U16(6));
    if (ascent - descent <= 0) return false;
    const uint32_t glyphs = maxp.U16(4), longMetrics = hhea.U16(34);
    if (glyphs == 0 || longMetrics == 0) return false;
    // Glyphs past the long metrics keep the last advance and have a 2-byte side bearing each.
    const uint64_t shortMetrics = glyphs > longMetrics ? glyphs - longMetrics : 0;
    if (!hmtx.Has(0, 4ull * longMetrics + 2 * shortMetrics)) return false;

    // Each glyph lies between two ascending locations inside "glyf" and,
    // unless empty, holds at least its 10-byte header.
    const uint32_t locFormat = head.U16(50);
    if (locFormat > 1) return false;
    const uint64_t entry = locFormat == 0 ? 2 : 4;
    if (!loca.Has(0, entry * (glyphs + 1ull))) return false;
    auto location = [&](uint32_t g) { return locFormat == 0 ? 2ull * loca.U16(2ull * g) : loca.U32(4ull * g); };
    // A glyph's bitmap is sized from its header's box at size / (ascent - descent)
    // pixels a unit: a box many lines high asks the atlas for more room than it has.
    const int64_t maxExtent = 16ll * (ascent - descent);
    auto boxFits = [&](uint64_t at) {
        const int64_t xMin = int16_t(glyf.U16(at + 2)), yMin = int16_t(glyf.U16(at + 4));
        const int64_t xMax = int16_t(glyf.U16(at + 6)), yMax = int16_t(glyf.U16(at + 8));
        return xMin <= xMax && yMin <= yMax && xMax - xMin <= maxExtent && yMax - yMin <= maxExtent;
    };
    for (uint32_t g = 0; g < glyphs; ++g) {
        const uint64_t from = location(g), to = location(g + 1);
        if (to < from || to > glyf.size || (to > from && (to - from < 10 || !boxFits(from)))) return false;
    }
    return CharacterMapOk(cmap, glyphs);
}
