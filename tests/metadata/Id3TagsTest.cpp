// ID3 reader: one table of synthetic tags for the rules of the format (and
// the damaged tags it must survive), the real MP3 files, and the text
// conversions on the inputs where they are easy to get wrong.
#include "Id3Tags.h"

#include "AudioFixtures.h"
#include "TestData.h"
#include "TextEncoding.h"

#include <gtest/gtest.h>

namespace {

using fixtures::Bytes;

// Each byte carries 7 bits with its top bit clear, so 257 gives 00 00 02 01 (2 × 128 + 1). Values
// need to fit in 28 bits, because higher bits are dropped.
Bytes Syncsafe(uint32_t v) {
    return {uint8_t((v >> 21) & 0x7F), uint8_t((v >> 14) & 0x7F), uint8_t((v >> 7) & 0x7F), uint8_t(v & 0x7F)};
}

// Joins the parts in the order given.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The string's bytes with no terminating zero.
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A frame; `declared` overrides the size field (-1: the real size).
Bytes Frame(int version, const std::string& id, const Bytes& data, int64_t declared = -1) {
    // The 10-byte frame header is the 4-character ID, the size (syncsafe in version 4, otherwise
    // plain big-endian), then two zero flag bytes.
    const uint32_t size = declared >= 0 ? uint32_t(declared) : uint32_t(data.size());
    Bytes f = Str(id);
    if (version == 4) {
        const Bytes s = Syncsafe(size);
        f.insert(f.end(), s.begin(), s.end());
    } else {
        fixtures::PutBe(f, size, 4);
    }
    f.push_back(0);
    f.push_back(0);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

Bytes Latin1Frame(int version, const std::string& id, const std::string& text) {
    // Encoding byte 0, then the text with no terminating zero.
    return Frame(version, id, Cat({{0}, Str(text)}));
}

// Header plus body; `sizeBytes` overrides the encoded tag size.
Bytes Tag(int version, uint8_t flags, const Bytes& body, const Bytes& sizeBytes = {}) {
    // The header is 10 bytes: "ID3", the major version, revision 0, flags and four size bytes. The
    // size counts the body only.
    return Cat({Str("ID3"),
                {uint8_t(version), 0, flags},
                sizeBytes.empty() ? Syncsafe(uint32_t(body.size())) : sizeBytes,
                body});
}

// A 128-byte ID3v1 block: "TAG", then the title and the artist each cut or zero-padded to 30
// bytes, then zeros.
Bytes V1(const std::string& title, const std::string& artist) {
    Bytes b = Str("TAG");
    std::string t = title, a = artist;
    t.resize(30, '\0');
    a.resize(30, '\0');
    b.insert(b.end(), t.begin(), t.end());
    b.insert(b.end(), a.begin(), a.end());
    b.resize(128, 0);
    return b;
}

const Bytes kAudio(300, 0x55);  // stands in for the MPEG frames

TEST(ReadId3Tags, SyntheticTags) {
    struct Case {
        const char* name;
        Bytes file;
        std::string title;
        std::string artist;
    };
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    // In the 257 case, the first frame is 10 header bytes + 1 encoding byte + 246 letters = 257
    // bytes, so it ends exactly at the tag size and the TPE1 frame falls outside. The next case
    // reaches the same 257 because only the low 7 bits of each size byte count. In version 3 the
    // extended header size (6) leaves out its own 4 bytes. In version 4 it (12) includes them,
    // hence 4 + 8 bytes.
    const Case cases[] = {
        {"v2.3 title and artist",
         Cat({Tag(3, 0, Cat({Latin1Frame(3, "TIT2", "Song"), Latin1Frame(3, "TPE1", "Band")})), kAudio}), "Song",
         "Band"},
        {"v2.4 sizes are syncsafe",
         Cat({Tag(4, 0, Cat({Latin1Frame(4, "TIT2", std::string(200, 'x')), Latin1Frame(4, "TPE1", "Band")})), kAudio}),
         std::string(200, 'x'), "Band"},
        {"v2.2 is ignored, ID3v1 used", Cat({Tag(2, 0, Latin1Frame(3, "TIT2", "Two")), kAudio, V1("One", "V1 Artist")}),
         "One", "V1 Artist"},
        {"v2.3 title, ID3v1 artist", Cat({Tag(3, 0, Latin1Frame(3, "TIT2", "Song")), kAudio, V1("Old", "V1 Artist")}),
         "Song", "V1 Artist"},
        {"empty first TIT2 leaves room",
         Cat({Tag(3, 0, Cat({Frame(3, "TIT2", {0, 0, 0}), Latin1Frame(3, "TIT2", "Second")})), kAudio}), "Second", ""},
        {"first non-empty TIT2 wins",
         Cat({Tag(3, 0, Cat({Latin1Frame(3, "TIT2", "First"), Latin1Frame(3, "TIT2", "Second")})), kAudio}), "First",
         ""},
        {"unknown encoding leaves room",
         Cat({Tag(3, 0, Cat({Frame(3, "TIT2", {4, 'B', 'a', 'd'}), Latin1Frame(3, "TIT2", "Good")})), kAudio}), "Good",
         ""},
        {"v2.3 extended header of 6",
         Cat({Tag(3, 0x40, Cat({{0, 0, 0, 6}, Bytes(6, 0), Latin1Frame(3, "TIT2", "Ext3")})), kAudio}), "Ext3", ""},
        {"v2.4 extended header of 12",
         Cat({Tag(4, 0x40, Cat({Syncsafe(12), Bytes(8, 0), Latin1Frame(4, "TIT2", "Ext4")})), kAudio}), "Ext4", ""},
        {"tag size 00 00 02 01 is 257: a frame ending at 257 is read, the next is not",
         Cat({Tag(3, 0, Cat({Latin1Frame(3, "TIT2", std::string(246, 't')), Latin1Frame(3, "TPE1", "Out")}),
                  {0, 0, 2, 1}),
              kAudio}),
         std::string(246, 't'), ""},
        {"size bytes with bit 7 set count only their low bits",
         Cat({Tag(3, 0, Cat({Latin1Frame(3, "TIT2", std::string(246, 't')), Latin1Frame(3, "TPE1", "Out")}),
                  {0x80, 0x80, 0x82, 0x81}),
              kAudio}),
         std::string(246, 't'), ""},
        {"frame running past the body ends the walk, earlier title stays",
         Cat({Tag(3, 0, Cat({Latin1Frame(3, "TIT2", "Kept"), Frame(3, "TPE1", {0, 'A'}, 5000)})), kAudio}), "Kept", ""},
        {"v2.3 frame size near 4 GiB does not wrap",
         Cat({Tag(3, 0, Cat({Frame(3, "TXXX", {0}, 0xFFFFFFF6u), Latin1Frame(3, "TIT2", "Hidden")})), kAudio}), "", ""},
        {"v2.3 extended header size near 4 GiB",
         Cat({Tag(3, 0x40, Cat({{0xFF, 0xFF, 0xFF, 0xFF}, Latin1Frame(3, "TIT2", "Hidden")})), kAudio}), "", ""},
        {"extended header flag on a 3-byte body", Cat({Tag(3, 0x40, {1, 2, 3}), kAudio, V1("V1", "")}), "V1", ""},
        {"tag size beyond the file: frames inside still found",
         Tag(3, 0, Latin1Frame(3, "TIT2", "Short"), Syncsafe(100000)), "Short", ""},
        {"zero byte at a frame ID is padding: the walk ends",
         Cat({Tag(3, 0, Cat({Latin1Frame(3, "TIT2", "T"), Bytes(20, 0), Latin1Frame(3, "TPE1", "After")})), kAudio}),
         "T", ""},
        {"frame size 0 ends the walk",
         Cat({Tag(3, 0, Cat({Frame(3, "TALB", {}), Latin1Frame(3, "TIT2", "After")})), kAudio}), "", ""},
        {"tag size 0: ID3v1 still read", Cat({Tag(3, 0, {}, {0, 0, 0, 0}), kAudio, V1("V1 Title", "")}), "V1 Title",
         ""},
        {"ISO-8859-1 text", Cat({Tag(3, 0, Frame(3, "TIT2", {0, 0x43, 0x61, 0x66, 0xE9})), kAudio}), "Caf\xC3\xA9", ""},
        {"ISO-8859-1: trailing NUL goes, inner NUL stays",
         Cat({Tag(3, 0, Frame(3, "TIT2", {0, 0x41, 0x00, 0x42, 0x00})), kAudio}), std::string("A\0B", 3), ""},
        {"UTF-8: trailing NUL goes, inner NUL stays",
         Cat({Tag(3, 0, Frame(3, "TIT2", {3, 0x41, 0x00, 0x42, 0x00})), kAudio}), std::string("A\0B", 3), ""},
        {"UTF-8 frame holding Latin-1 (a tagger's slip) read as Latin-1",
         Cat({Tag(3, 0, Frame(3, "TIT2", {3, 0x43, 0x61, 0x66, 0xE9})), kAudio}), "Caf\xC3\xA9", ""},
        {"UTF-8 frame kept as it is", Cat({Tag(3, 0, Frame(3, "TIT2", {3, 0x43, 0x61, 0x66, 0xC3, 0xA9})), kAudio}),
         "Caf\xC3\xA9", ""},
        {"UTF-16 little-endian with FF FE",
         Cat({Tag(3, 0, Frame(3, "TIT2", {1, 0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00})), kAudio}), "AB", ""},
        {"UTF-16 big-endian with FE FF",
         Cat({Tag(3, 0, Frame(3, "TIT2", {1, 0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42})), kAudio}), "AB", ""},
        {"UTF-16 without a byte-order mark: first two bytes dropped, little-endian",
         Cat({Tag(3, 0, Frame(3, "TIT2", {1, 0x00, 0x43, 0x41, 0x00, 0x42, 0x00})), kAudio}), "AB", ""},
        {"UTF-16 ends at the zero unit",
         Cat({Tag(3, 0, Frame(3, "TIT2", {1, 0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00})), kAudio}), "A", ""},
        {"UTF-16 with one text byte", Cat({Tag(3, 0, Frame(3, "TIT2", {1, 0xFF})), kAudio}), "", ""},
        {"UTF-16 big-endian without mark",
         Cat({Tag(3, 0, Frame(3, "TPE1", {2, 0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00})), kAudio}), "",
         "\xC3\xA9\xF0\x9F\x98\x80"},
        {"ID3v1 field ended by NULs", Cat({kAudio, V1("Abcd", "Wxyz")}), "Abcd", "Wxyz"},
        {"ID3v1 field padded with spaces, leading spaces kept",
         Cat({kAudio, V1("  Abcd" + std::string(24, ' '), "Wxyz    ")}), "  Abcd", "Wxyz"},
        {"ID3v1 field of 30 letters", Cat({kAudio, V1(thirty, "")}), thirty, ""},
        {"ID3v1 text is ISO-8859-1", Cat({kAudio, V1("Caf\xE9", "")}), "Caf\xC3\xA9", ""},
        // Windows taggers write their code page, 1252, under either name.
        {"ID3v1 from a Windows tagger", Cat({kAudio, V1("Don\x92t Stop", "Live \x96 1985")}),
         "Don\xE2\x80\x99t Stop", "Live \xE2\x80\x93 1985"},
        {"ISO-8859-1 frames from a Windows tagger",
         Cat({Tag(3, 0, Cat({Latin1Frame(3, "TIT2", "\x93Hi\x94\x85 \x80"
                                                    "5"),
                             Latin1Frame(3, "TPE1", "\x8C"
                                                    "uvre \x97 \x81")})),
              kAudio}),
         "\xE2\x80\x9CHi\xE2\x80\x9D\xE2\x80\xA6 \xE2\x82\xAC"
         "5",
         "\xC5\x92uvre \xE2\x80\x94 \xC2\x81"},
        {"ID3v1 never replaces ID3v2",
         Cat({Tag(3, 0, Cat({Latin1Frame(3, "TIT2", "New"), Latin1Frame(3, "TPE1", "Band")})), kAudio,
              V1("Old", "Old")}),
         "New", "Band"},
        {"no tags at all", kAudio, "", ""},
        {"shorter than 128 bytes", Cat({Str("TAG"), Bytes(100, 'x')}), "", ""},
        {"shorter than a header", Str("ID3\x03"), "", ""},
        {"empty file", {}, "", ""},
    };
    // Every case overwrites the same file in one scratch folder before it is read.
    ScratchFolder dir;
    for (const Case& c : cases) {
        const std::string path = dir.File("case.mp3");
        WriteFileBytes(path, c.file);
        const Id3TagText tags = ReadId3Tags(path);
        EXPECT_EQ(tags.title, c.title) << c.name;
        EXPECT_EQ(tags.artist, c.artist) << c.name;
    }
}

// A file that cannot be opened gives empty fields instead of an error.
TEST(ReadId3Tags, MissingFileGivesEmptyFields) {
    const Id3TagText tags = ReadId3Tags("/no/such/folder/missing.mp3");
    EXPECT_EQ(tags.title, "");
    EXPECT_EQ(tags.artist, "");
}

TEST(ReadId3Tags, RealFiles) {
    struct Case {
        const char* file;
        std::string title;
        std::string artist;
    };
    const Case cases[] = {
        {"mp3/lena.mp3", "Oh lad le ", "Lena Stolze"},  // v2.4, extended header, UTF-16
        {"mp3/sweep.mp3", "mpg123 test sweep",
         "D\xC3\xA4 m\xC3\xA4int\xC3\xA4\xC3\xA4ner du tout les jours"},  // v2.3 + v1
        {"mp3/id3v22-tda.mp3", "", ""},                                   // v2.2 only
        {"mp3/ape-id3v1.mp3", "Title", ""},                               // APEv2 + v1
        {"mp3/lena_id3v1_only.mp3", "Oh lad le", "Lena Stolze"},          // v1 only
    };
    for (const Case& c : cases) {
        if (!FileExists(TestDataPath(c.file))) {
            // GTEST_SKIP returns from the test, so one missing file skips the remaining cases as
            // well.
            GTEST_SKIP() << "test data missing: " << c.file;
        }
        const Id3TagText tags = ReadId3Tags(TestDataPath(c.file));
        EXPECT_EQ(tags.title, c.title) << c.file;
        EXPECT_EQ(tags.artist, c.artist) << c.file;
    }
}

TEST(TextConversion, Windows1252) {
    EXPECT_EQ(Windows1252ToUtf8("", 0), "");
    // The explicit length carries the zero byte, and bytes below 0x80 come out unchanged.
    EXPECT_EQ(Windows1252ToUtf8("\x00\x7F", 2), std::string("\x00\x7F", 2));
    // Each of these five high bytes, including ones that code page 1252 leaves unassigned, becomes
    // its own multi-byte UTF-8 sequence.
    EXPECT_EQ(Windows1252ToUtf8("\x80\x81\x9F\xA0\xFF", 5), "\xE2\x82\xAC\xC2\x81\xC5\xB8\xC2\xA0\xC3\xBF");
}

TEST(TextConversion, Utf16Surrogates) {
    struct Case {
        const char* name;
        std::vector<uint16_t> units;
        std::string utf8;
    };
    const Case cases[] = {
        {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"highest pair", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {"lone high",
         {0x41, 0xD83D, 0x42},
         "A\xEF\xBF\xBD"
         "B"},
        {"lone high at the end", {0x41, 0xD83D}, "A\xEF\xBF\xBD"},
        {"lone low",
         {0xDE00, 0x41},
         "\xEF\xBF\xBD"
         "A"},
        {"reversed pair", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"two highs then a low", {0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {"BMP edges", {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {"stops at zero", {0x41, 0x0000, 0x42}, "A"},
    };
    for (const Case& c : cases) {
        std::string le, be;
        // Each case is encoded in both byte orders, and both must decode to the same UTF-8.
        for (uint16_t u : c.units) {
            le += char(u & 0xFF);
            le += char(u >> 8);
            be += char(u >> 8);
            be += char(u & 0xFF);
        }
        EXPECT_EQ(Utf16ToUtf8(le.data(), le.size(), false), c.utf8) << c.name;
        EXPECT_EQ(Utf16ToUtf8(be.data(), be.size(), true), c.utf8) << c.name;
        // An odd trailing byte is ignored.
        EXPECT_EQ(Utf16ToUtf8((le + 'Z').data(), le.size() + 1, false), c.utf8) << c.name;
    }
    // A single byte is less than one unit, so nothing is decoded.
    EXPECT_EQ(Utf16ToUtf8("A", 1, false), "");
}

}  // namespace
