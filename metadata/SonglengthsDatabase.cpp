#include "SonglengthsDatabase.h"

#include "TextLineReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

std::atomic<SonglengthsDatabase*> g_SonglengthsDb{nullptr};

namespace {

constexpr size_t kKeyLength = 32;
// HVSC's file spends about 80 bytes per tune (a comment line and a data line).
constexpr size_t kBytesPerTune = 80;
constexpr size_t kMaxReserve = size_t(1) << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal integer with an optional sign; trailing characters are ignored.
// Our own reading rather than strtol so the locale never matters.
bool ParseMinutes(const char* p, const char* end, double& out) {
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || !IsDigit(*p)) return false;
    long long value = 0;
    auto res = std::from_chars(p, end, value);
    if (res.ec != std::errc()) return false;
    out = negative ? -static_cast<double>(value) : static_cast<double>(value);
    return true;
}

// Decimal floating-point number with an optional sign; trailing characters are
// ignored. Hex, "inf" and "nan" are not decimal numbers and are refused, and
// a decimal comma locale cannot change what '.' means.
bool ParseSeconds(const char* p, const char* end, double& out) {
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || !(IsDigit(*p) || (*p == '.' && p + 1 != end && IsDigit(p[1])))) return false;
    double value = 0.0;
    auto res = std::from_chars(p, end, value, std::chars_format::general);
    if (res.ec != std::errc() || !std::isfinite(value)) return false;
    out = negative ? -value : value;
    return true;
}

// Tokens are split at blanks; each must be minutes ':' seconds, else it is
// skipped and the next one read.
std::vector<double> ParseLengths(const char* p, const char* end) {
    std::vector<double> result;
    while (p != end) {
        while (p != end && IsBlank(*p)) ++p;
        const char* tokenStart = p;
        while (p != end && !IsBlank(*p)) ++p;
        if (tokenStart == p) break;
        const char* colon = static_cast<const char*>(std::memchr(tokenStart, ':', p - tokenStart));
        double minutes = 0.0;
        double seconds = 0.0;
        if (!colon || !ParseMinutes(tokenStart, colon, minutes) || !ParseSeconds(colon + 1, p, seconds)) continue;
        result.push_back(minutes * 60.0 + seconds);
    }
    return result;
}

}  // namespace

bool SonglengthsDatabase::Load(const std::string& path) {
    TextLineReader reader;
    if (!reader.Open(path, TextLineReader::Mode::WindowsText)) return false;
    lengths.reserve(lengths.size() + std::min(reader.FileSize() / kBytesPerTune, kMaxReserve));
    std::string line;
    std::string key;
    while (reader.Next(line)) {
        if (line.empty() || line[0] == ';' || line[0] == '[') continue;
        // The key is everything before the first '=' and must be 32 characters.
        const size_t eq = line.find('=');
        if (eq != kKeyLength) continue;
        std::vector<double> values = ParseLengths(line.data() + eq + 1, line.data() + line.size());
        if (values.empty()) continue;
        key.assign(line, 0, kKeyLength);
        for (char& c : key) c = LowerAscii(c);
        lengths[key] = std::move(values);
    }
    loaded = !lengths.empty();
    return loaded;
}

std::vector<double> SonglengthsDatabase::Lookup(const std::string& md5) const {
    auto it = lengths.find(md5);
    return it == lengths.end() ? std::vector<double>() : it->second;
}
