/*
 * Parses a SAP file from memory. The signature line is checked first, then NextLine reads header
 * lines until one fails its text rules, and ApplyTag stores each line in the SapFile, stopping the
 * parse on the first malformed value. The bytes after the header are either cut into whole
 * register frames for type R or loaded as executable blocks into a zeroed 64 KB image, after
 * checking that the type has the addresses it needs.
 */
#include "SapFile.h"

#include <cstring>

namespace sapplay {

namespace {

// A header line that runs past this length ends the header instead of being read on.
constexpr size_t kMaxLineLength = 1024;

// Only plain digits are accepted, with no sign or blanks; six digits at most keep the value within
// 999999, so it cannot overflow. On failure `out` is left unchanged.
bool ParseDecimal(const std::string& text, int minValue, int maxValue, int& out) {
    if (text.empty() || text.size() > 6) return false;
    int value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    if (value < minValue || value > maxValue) return false;
    out = value;
    return true;
}

// One to four hex digits in either case give 0..0xFFFF, so a parsed address always replaces the -1
// of a missing tag.
bool ParseHex(const std::string& text, int& out) {
    if (text.empty() || text.size() > 4) return false;
    int value = 0;
    for (char ch : text) {
        int digit;
        if (ch >= '0' && ch <= '9') digit = ch - '0';
        else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
        else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
        else return false;
        value = value * 16 + digit;
    }
    out = value;
    return true;
}

// "m:ss", "m:ss.x", "m:ss.xx" or "m:ss.xxx", then optionally " LOOP".
bool ParseTime(const std::string& text, int& ms, bool& loop) {
    std::string t = text;
    loop = false;
    const size_t space = t.find(' ');
    if (space != std::string::npos) {
        const size_t word = t.find_first_not_of(' ', space);
        // Any word other than exactly LOOP, or anything after it, makes the time invalid.
        if (word == std::string::npos || t.compare(word, std::string::npos, "LOOP") != 0) return false;
        loop = true;
        t.resize(space);
    }
    const size_t colon = t.find(':');
    if (colon == std::string::npos) return false;
    int minutes, seconds, fraction = 0;
    if (!ParseDecimal(t.substr(0, colon), 0, 9999, minutes)) return false;
    std::string rest = t.substr(colon + 1);
    const size_t dot = rest.find('.');
    if (dot != std::string::npos) {
        std::string frac = rest.substr(dot + 1);
        if (frac.empty() || frac.size() > 3 || !ParseDecimal(frac, 0, 999, fraction)) return false;
        // Scales the fraction to milliseconds: "4" becomes 400 and "45" becomes 450.
        for (size_t i = frac.size(); i < 3; ++i) fraction *= 10;
        rest.resize(dot);
    }
    if (rest.size() != 2 || !ParseDecimal(rest, 0, 59, seconds)) return false;
    ms = (minutes * 60 + seconds) * 1000 + fraction;
    return true;
}

std::string Unquote(const std::string& value) {
    // Quotes are removed only when both ends have one; a lone quote stays in the value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Finds the header line starting at `pos`. It must begin with a capital
// letter and hold only text; anything else starts the binary part.
bool NextLine(const uint8_t* data, size_t size, size_t pos, std::string& line, size_t& next) {
    if (pos >= size || data[pos] < 'A' || data[pos] > 'Z') return false;
    size_t end = pos;
    while (end < size && data[end] != '\n') {
        if (end - pos > kMaxLineLength) return false;
        const uint8_t ch = data[end];
        // Control characters other than tab and CR make this binary data rather than a header
        // line.
        if (ch < 0x20 && ch != '\r' && ch != '\t') return false;
        // A CR counts only as part of a CR LF pair.
        if (ch == '\r' && !(end + 1 < size && data[end + 1] == '\n')) return false;
        ++end;
    }
    // A line that reaches the end of the data without an LF is not a header line.
    if (end >= size) return false;
    size_t textEnd = end;
    // Trailing blanks (and the CR) are not part of the value.
    while (textEnd > pos && (data[textEnd - 1] == '\r' || data[textEnd - 1] == ' ' || data[textEnd - 1] == '\t')) {
        --textEnd;
    }
    line.assign(reinterpret_cast<const char*>(data + pos), textEnd - pos);
    next = end + 1;
    return true;
}

// The tag is the text before the first space and the value starts at the first character that is
// not a blank or tab. A repeated tag overwrites the earlier value. False is returned only for a
// malformed SONGS, DEFSONG, TYPE, FASTPLAY, address or TIME.
bool ApplyTag(const std::string& line, SapFile& sap, int& timeCount, bool& fastplaySet) {
    const size_t space = line.find(' ');
    const std::string tag = line.substr(0, space);
    const size_t valueStart = space == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", space);
    const std::string value = valueStart == std::string::npos ? std::string() : line.substr(valueStart);
    if (tag == "AUTHOR") sap.author = Unquote(value);
    else if (tag == "NAME") sap.name = Unquote(value);
    else if (tag == "DATE") sap.date = Unquote(value);
    else if (tag == "SONGS") return ParseDecimal(value, 1, kMaxSongs, sap.songs);
    else if (tag == "DEFSONG") return ParseDecimal(value, 0, kMaxSongs - 1, sap.defaultSong);
    else if (tag == "STEREO") sap.stereo = true;
    else if (tag == "NTSC") sap.ntsc = true;
    else if (tag == "TYPE") {
        if (value.size() != 1 || std::strchr("BCDSR", value[0]) == nullptr) return false;
        sap.type = value[0];
    } else if (tag == "FASTPLAY") {
        fastplaySet = true;
        return ParseDecimal(value, 1, 312, sap.fastplay);
    } else if (tag == "INIT") return ParseHex(value, sap.init);
    else if (tag == "MUSIC") return ParseHex(value, sap.music);
    else if (tag == "PLAYER") return ParseHex(value, sap.player);
    else if (tag == "TIME") {
        int ms;
        bool loop;
        if (!ParseTime(value, ms, loop)) return false;
        // TIME lines beyond the song limit are counted but not stored.
        if (timeCount < kMaxSongs) {
            sap.durationMs[timeCount] = ms;
            sap.loop[timeCount] = loop;
        }
        ++timeCount;
    }
    // Other tags (COVOX and future ones) do not change how we play.
    return true;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// After the FF FF header each block holds a start and an inclusive end address, little-endian,
// then its bytes; start 0x2000 and end 0x20FF load 256 bytes. Later blocks overwrite earlier ones
// where they overlap, and any truncated block rejects the whole file.
bool LoadBlocks(const uint8_t* data, size_t size, SapFile& sap) {
    if (size < 2 || data[0] != 0xFF || data[1] != 0xFF) return false;
    sap.memory.assign(65536, 0);
    size_t pos = 2;
    int blocks = 0;
    while (pos < size) {
        if (size - pos < 2) return false;
        uint16_t start = Le16(data + pos);
        if (start == 0xFFFF) {  // a repeated file header between blocks
            pos += 2;
            continue;
        }
        if (size - pos < 4) return false;
        const uint16_t end = Le16(data + pos + 2);
        pos += 4;
        if (end < start) return false;  // would wrap past 64 KB
        const size_t length = static_cast<size_t>(end) - start + 1;
        if (size - pos < length) return false;
        std::memcpy(sap.memory.data() + start, data + pos, length);
        pos += length;
        ++blocks;
    }
    return blocks > 0;
}

}  // namespace

bool ParseSap(const uint8_t* data, size_t size, SapFile& sap) {
    // Clears everything left from an earlier parse, including the frames and memory vectors.
    sap = SapFile();
    for (int i = 0; i < kMaxSongs; ++i) {
        sap.durationMs[i] = -1;
        sap.loop[i] = false;
    }
    if (data == nullptr) return false;
    size_t pos;
    if (size >= 5 && std::memcmp(data, "SAP\r\n", 5) == 0) pos = 5;
    else if (size >= 4 && std::memcmp(data, "SAP\n", 4) == 0) pos = 4;
    else return false;

    int timeCount = 0;
    bool fastplaySet = false;
    std::string line;
    size_t next;
    while (NextLine(data, size, pos, line, next)) {
        if (!ApplyTag(line, sap, timeCount, fastplaySet)) return false;
        pos = next;
    }
    // A missing TYPE leaves it 0, which is rejected here.
    if (sap.type == 0 || sap.defaultSong >= sap.songs) return false;
    // NTSC tunes without FASTPLAY default to 262 lines per call instead of 312.
    if (!fastplaySet && sap.ntsc) sap.fastplay = 262;

    const uint8_t* body = data + pos;
    const size_t bodySize = size - pos;
    switch (sap.type) {
    case 'R': {
        const size_t frameSize = sap.stereo ? 18 : 9;
        // A partial frame at the end is dropped; at least one whole frame is required. The memory
        // image stays empty for this type.
        const size_t count = bodySize / frameSize;
        if (count == 0) return false;
        sap.frames.assign(body, body + count * frameSize);
        return true;
    }
    case 'B':
        if (sap.init < 0 || sap.player < 0) return false;
        break;
    case 'C':
        if (sap.music < 0 || sap.player < 0) return false;
        break;
    default:  // D and S start at INIT; D's PLAYER is optional
        if (sap.init < 0) return false;
        break;
    }
    return LoadBlocks(body, bodySize, sap);
}

}  // namespace sapplay
