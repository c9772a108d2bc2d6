// session.cfg text: the line parser, the writer and the number rules they share.
#include "SessionText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

#include "TextUtil.h"

namespace {

// The six bytes isspace accepts in the "C" locale, tested by hand so that neither the process
// locale nor a negative char value plays a part.
bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What atoi and atof skip before the number: white space, then one sign.
std::string_view SkipSpaceAndSign(std::string_view s, bool& negative) {
    size_t i = 0;
    while (i < s.size() && IsCSpace(s[i])) ++i;
    // The sign is noted before it is skipped, so "  -12x" sets negative and returns "12x"; a lone
    // "-" leaves empty text, which both parsers read as 0.
    negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    return s.substr(i);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

float ClampToFloat(double v, float lo, float hi) {
    // Compared in double: a huge value must not be narrowed to float first.
    if (v < lo) return lo;
    if (v > hi) return hi;
    return static_cast<float>(v);
}

// A value read for one tab: its number after the key's prefix.
SessionPlaylistEntry* TabRecord(SessionSettings& s, std::string_view key, size_t prefixLength) {
    // A tab line read before any "playlistCount" line has no tab to land in and is dropped, which
    // is why the writer puts the count ahead of the tab lines.
    if (!s.playlists) return nullptr;
    // The digits after the prefix pick the tab: "playlistName3" with four tabs is index 3, a bare
    // "playlistName" is index 0, and a negative or too large index is dropped.
    const int k = ParseIntPrefix(key.substr(prefixLength));
    if (k < 0 || k >= static_cast<int>(s.playlists->size())) return nullptr;
    return &(*s.playlists)[static_cast<size_t>(k)];
}

void ApplyLine(SessionSettings& s, std::string_view key, std::string_view value) {
    // Each value is read as an int once, here; the keys that hold text or a fraction ignore p.
    const int p = ParseIntPrefix(value);
    if (key == "playlistCount") {
        // A count no session of ours can have is damage, not an order to allocate.
        if (p <= kMaxSessionPlaylists) {
            if (!s.playlists) s.playlists.emplace();
            // A count of 0 or less still gives one tab. A second count line resizes again and
            // keeps the names already read for the tabs that remain.
            s.playlists->resize(static_cast<size_t>(p < 1 ? 1 : p));
        }
    } else if (key == "volume") {
        // Clamped in percent, so the stored volume stays within 0 to 1.5.
        const int percent = p < 0 ? 0 : (p > 150 ? 150 : p);
        float v = static_cast<float>(percent) / 100.0f;
        // 0.53f is just below 0.53 and would be saved as 52: take the next
        // float up, so a volume never drifts from run to run.
        if (SaturatingInt(100.0f * v) < percent) v = std::nextafter(v, 2.0f);
        s.volume = v;
    } else if (key == "currentPlaylistIndex") {
        s.currentPlaylistIndex = p;
    } else if (StartsWith(key, "playlistName")) {
        // 12 is the length of "playlistName"; everything after the '=' becomes the name, spaces
        // and further '=' included.
        if (SessionPlaylistEntry* e = TabRecord(s, key, 12)) e->name = std::string(value);
    } else if (StartsWith(key, "playlistCurIdx")) {
        // 14 is the length of "playlistCurIdx".
        if (SessionPlaylistEntry* e = TabRecord(s, key, 14)) e->curIdx = p;
    } else if (key == "stereoSep") {
        s.stereoSep = p;
    } else if (key == "interpFilter") {
        s.interpFilter = p;
    } else if (key == "sidModel") {
        s.sidModel = p;
    } else if (key == "normEnabled") {
        s.normEnabled = p != 0;
    } else if (key == "alwaysOnTop") {
        s.alwaysOnTop = p != 0;
    } else if (key == "visMode") {
        s.visMode = p < 0 ? 0 : (p > 5 ? 5 : p);
    } else if (key == "visPanelHeight") {
        const double h = ParseDoublePrefix(value);
        // NaN falls back to the lowest height. An infinity is clamped like any other value, so
        // "inf" gives 420 and "-inf" gives 50.
        s.visPanelHeight = std::isnan(h) ? 50.0f : ClampToFloat(h, 50.0f, 420.0f);
    } else if (key == "maxLoopSec") {
        // 0 (or less) is "never fade"; a few seconds is damage.
        if (p <= 0 || p > 9) s.maxLoopSec = p;
    } else if (key == "hvscRoot") {
        // An empty value is ignored, so an earlier non-empty line keeps its path; nowPlayingPath,
        // by contrast, may be set to empty.
        if (!value.empty()) s.hvscRoot = std::string(value);
    } else if (key == "nowPlayingEnabled") {
        s.nowPlayingEnabled = p != 0;
    } else if (key == "nowPlayingPath") {
        s.nowPlayingPath = std::string(value);
    } else if (key.size() > 2 && StartsWith(key, "eq")) {
        const int band = ParseIntPrefix(key.substr(2));
        if (band >= 0 && band < kEqBands) s.eqDb[band] = static_cast<float>(p) / 10.0f;
    }
}

// A value must stay on its own line: a line break inside it would start a new key.
std::string OneLine(const std::string& value) {
    // Both breaks become spaces, because the parser splits on '\n' and drops a '\r' at a line's
    // end, so either one would change the value read back.
    std::string out = value;
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

void AddText(std::string& out, const std::string& key, const std::string& value) {
    out += key;
    out += '=';
    out += value;
    out += '\n';
}

void AddNumber(std::string& out, const std::string& key, int value) { AddText(out, key, std::to_string(value)); }

// Six significant digits without trailing zeros, as a default-formatted stream
// writes a double, whatever the process locale says.
std::string FormatG6(double v) {
    std::ostringstream os;
    // Using the classic locale keeps '.' as the decimal point with no grouping, as
    // ParseDoublePrefix expects. For example, 190.5 is written as "190.5" and 1234567 as
    // "1.23457e+06".
    os.imbue(std::locale::classic());
    os << v;
    return os.str();
}

}  // namespace

int ParseIntPrefix(std::string_view text) {
    bool negative;
    const std::string_view s = SkipSpaceAndSign(text, negative);
    // Accumulating in long long means v*10 + 9 cannot overflow, because v stays below the limit,
    // which is at most 2147483648.
    long long v = 0;
    // A negative number may reach 2147483648, so "-2147483648" gives INT_MIN exactly once the
    // result is negated.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (char c : s) {
        if (!IsDigit(c)) break;
        v = v * 10 + (c - '0');
        // "99999999999" stops at 2147483647 and gives INT_MAX.
        if (v >= limit) {
            v = limit;  // saturated; the remaining digits cannot bring it back
            break;
        }
    }
    return static_cast<int>(negative ? -v : v);
}

double ParseDoublePrefix(std::string_view text) {
    bool negative;
    std::string_view s = SkipSpaceAndSign(text, negative);
    std::chars_format format = std::chars_format::general;
    // Hex is chosen only when a hex digit or '.' follows "0x"; "0xg" stays decimal and reads as 0.
    // Or-ing 0x20 lower-cases an ASCII letter for the range test.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
        (IsDigit(s[2]) || ((s[2] | 0x20) >= 'a' && (s[2] | 0x20) <= 'f') || s[2] == '.')) {
        // from_chars in hex format takes the digits without the "0x", so the prefix is removed
        // first.
        s.remove_prefix(2);
        format = std::chars_format::hex;
    }
    double v = 0.0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, format);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; atof gives infinity or zero.
        const std::string_view number(s.data(), static_cast<size_t>(r.ptr - s.data()));
        // The exponent marker is 'p' for hex and 'e' for decimal.
        const size_t exp = number.find_first_of(format == std::chars_format::hex ? "pP" : "eE");
        bool overflow;
        if (exp != std::string_view::npos) {
            // A marker with no '-' after it means the exponent is too large: "1e999" gives
            // HUGE_VAL, while "1e-999" gives 0.
            overflow = exp + 1 >= number.size() || number[exp + 1] != '-';
        } else {
            // With no exponent, a nonzero digit before the point means an overflow; "0.000…1" with
            // hundreds of zeros is an underflow and gives 0.
            overflow = false;
            for (char c : number) {
                if (c == '.') break;
                if (c != '0') overflow = true;
            }
        }
        v = overflow ? HUGE_VAL : 0.0;
    } else if (r.ec != std::errc()) {
        v = 0.0;
    }
    // The sign is applied last, so "-1e999" gives -HUGE_VAL.
    return negative ? -v : v;
}

int VolumePercent(float volume) {
    // As the volume sliders print it, so 0.9f (89.99999) is 90, not 89.
    const double shown = static_cast<double>(volume * 100.0f);
    // NaN, huge values and infinities go to SaturatingInt (NaN gives 0), so "%.0f" always fits the
    // 32-byte buffer.
    if (!(std::fabs(shown) < 1e9)) return SaturatingInt(shown);
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", shown);
    // The text holds only digits and perhaps a '-', so the parse is exact.
    return ParseIntPrefix(text);
}

int SaturatingInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    // The cast happens only inside the int range, where it truncates toward zero: -2.9 gives -2.
    return static_cast<int>(value);
}

SessionSettings ParseSessionText(std::string_view text) {
    SessionSettings s;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // This also reads CRLF files; a last line with no '\n' is still parsed.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t eq = line.find('=');
        // A line with no '=' is skipped. The key ends at the first '=', and a key that appears
        // twice takes the value of its later line.
        if (eq == std::string_view::npos) continue;
        ApplyLine(s, line.substr(0, eq), line.substr(eq + 1));
    }
    return s;
}

std::string FormatSessionText(const SessionValues& v) {
    std::string out;
    AddNumber(out, "volume", VolumePercent(v.volume));
    // The count comes before the per-tab lines, since the parser drops tab lines that arrive
    // before a count.
    AddNumber(out, "playlistCount", static_cast<int>(v.playlists.size()));
    AddNumber(out, "currentPlaylistIndex", v.currentPlaylist);
    for (size_t i = 0; i < v.playlists.size(); ++i) {
        AddText(out, "playlistName" + std::to_string(i), OneLine(v.playlists[i].name));
        AddNumber(out, "playlistCurIdx" + std::to_string(i), v.playlists[i].curIdx);
    }
    AddNumber(out, "stereoSep", v.stereoSep);
    AddNumber(out, "interpFilter", v.interpFilter);
    AddNumber(out, "sidModel", v.sidModel);
    AddNumber(out, "normEnabled", v.normEnabled ? 1 : 0);
    AddNumber(out, "alwaysOnTop", v.alwaysOnTop ? 1 : 0);
    AddNumber(out, "visMode", v.visMode);
    AddText(out, "visPanelHeight", FormatG6(static_cast<double>(v.visPanelHeight)));
    // The seconds are truncated: 180.7 is written as 180.
    AddNumber(out, "maxLoopSec", SaturatingInt(v.maxLoopSec));
    AddNumber(out, "nowPlayingEnabled", v.nowPlayingEnabled ? 1 : 0);
    // An empty path is not written, so on reading the App keeps its default.
    if (!v.hvscRoot.empty()) AddText(out, "hvscRoot", OneLine(v.hvscRoot));
    if (!v.nowPlayingPath.empty()) AddText(out, "nowPlayingPath", OneLine(v.nowPlayingPath));
    // Tenths of a dB, truncated toward zero: -2.55 gives -25, which reads back as -2.5.
    for (int b = 0; b < kEqBands; ++b) AddNumber(out, "eq" + std::to_string(b), SaturatingInt(10.0f * v.eqDb[b]));
    return out;
}

std::string NowPlayingText(const std::string& title, const std::string& author, const std::string& playingPath,
                           bool paused) {
    std::string text = title;
    // With no title, the file name stands in: "C:\m\tune.mod" by "X", paused, gives "tune - X
    // (paused)".
    if (text.empty()) {
        text = BaseName(playingPath);
        const size_t dot = text.rfind('.');
        if (dot != std::string::npos) text.erase(dot);
    }
    if (!author.empty()) text += " - " + author;
    if (paused) text += " (paused)";
    return text;
}
