#include "AsapModuleCheck.h"

#include <cstring>

namespace {

int Word(const uint8_t* m, int at) { return m[at] | (m[at + 1] << 8); }

// The header the library requires of every native module: $FFFF (or $0000),
// then the first and last address of the block, which must span the file
// (for RMT, a second block with the song name may follow). Returns the block
// length, or -1 when the library would refuse the module here.
int ModuleBlockLength(const uint8_t* m, int length, bool rmt) {
    if (!((m[0] == 255 && m[1] == 255) || (m[0] == 0 && m[1] == 0))) return -1;
    const int music = Word(m, 2), last = Word(m, 4);
    if (music <= 55295 && last >= 53248) return -1;
    const int blockLength = last + 1 - music;
    if (6 + blockLength != length) {
        if (!rmt || 11 + blockLength > length) return -1;
        const int infoAddress = Word(m, 6 + blockLength);
        if (infoAddress != music + blockLength) return -1;
        if (10 + blockLength + Word(m, 8 + blockLength) + 1 - infoAddress != length) return -1;
    }
    return blockLength;
}

// One RMT song from position `pos`, as the library follows it. A pattern's
// "go to" command jumps to one of 256 places in that pattern, so reading for
// one row that jumps more than 256 times without a note goes round forever.
bool RmtSongEnds(const uint8_t* m, bool* globalSeen, int songLength, int posShift, int pos) {
    const int addrToOffset = Word(m, 2) - 6;
    const int songOffset = Word(m, 20) - addrToOffset;
    const int patternLow = Word(m, 16) - addrToOffset;
    const int patternHigh = Word(m, 18) - addrToOffset;
    const int channels = 1 << posShift;
    bool seen[256] = {};
    int patternBegin[8] = {}, patternOffset[8] = {}, blankRows[8] = {};
    while (pos < songLength) {
        if (seen[pos]) break;
        seen[pos] = globalSeen[pos] = true;
        const int entry = songOffset + (pos << posShift);
        if (m[entry] == 254) {
            pos = m[entry + 1];
            continue;
        }
        for (int ch = 0; ch < channels; ++ch) {
            const int p = m[entry + ch];
            if (p == 255) {
                blankRows[ch] = 256;
                continue;
            }
            patternOffset[ch] = patternBegin[ch] = m[patternLow + p] + (m[patternHigh + p] << 8) - addrToOffset;
            if (patternOffset[ch] < 0) return true;
            blankRows[ch] = 0;
        }
        for (int rows = m[10]; --rows >= 0;) {
            for (int ch = 0; ch < channels && rows >= 0; ++ch) {
                if (--blankRows[ch] > 0) continue;
                for (int jumps = 0;;) {
                    const int i = m[patternOffset[ch]++];
                    if ((i & 63) < 62) {  // a note
                        ++patternOffset[ch];
                        break;
                    }
                    if (i == 62) {
                        blankRows[ch] = m[patternOffset[ch]++];
                        break;
                    }
                    if ((i & 63) == 62) {
                        blankRows[ch] = i >> 6;
                        break;
                    }
                    if ((i & 191) == 63) {  // tempo
                        ++patternOffset[ch];
                        continue;
                    }
                    if (i == 191) {  // go to
                        if (++jumps > 256) return false;
                        patternOffset[ch] = patternBegin[ch] + m[patternOffset[ch]];
                        continue;
                    }
                    rows = -1;  // end of pattern
                    break;
                }
            }
        }
        ++pos;
    }
    return true;
}

bool RmtScansEnd(const uint8_t* m, int length) {
    if (length < 48 || std::memcmp(m + 6, "RMT", 3) != 0 || m[13] != 1) return true;
    const int posShift = m[9] == '4' ? 2 : m[9] == '8' ? 3 : 0;
    if (posShift == 0 || m[12] < 1 || m[12] > 4) return true;
    const int blockLength = ModuleBlockLength(m, length, true);
    if (blockLength < 0) return true;
    int songLength = Word(m, 4) + 1 - Word(m, 20);
    if (posShift == 3 && (songLength & 4) != 0 && m[6 + blockLength - 4] == 254) songLength += 4;
    songLength >>= posShift;
    if (songLength >= 256) return true;
    // Every song start the library might try, not only its first 32.
    bool globalSeen[256] = {};
    for (int pos = 0; pos < songLength; ++pos) {
        if (!globalSeen[pos] && !RmtSongEnds(m, globalSeen, songLength, posShift, pos)) return false;
    }
    return true;
}

// One CMC song from position `pos`, as the library follows it. Its walks end
// within some 22000 steps (85 positions, each repeated at most 255 times)
// unless a repeat command inside the repeated part starts the repeat over.
bool CmcSongEnds(const uint8_t* m, int pos, int commandBits) {
    constexpr long kMaxSteps = 1000000;
    int repeatStart = 0, repeatEnd = 0, repeats = 0;
    uint8_t seen[85] = {};
    for (long steps = 0; pos >= 0 && pos < 85; ++steps) {
        if (steps > kMaxSteps) return false;
        if (pos == repeatEnd && repeats > 0) {
            for (uint8_t& s : seen) {
                if (s == 1 || s == 3) s = 0;
            }
            --repeats;
            pos = repeatStart;
        }
        if (seen[pos]) break;
        seen[pos] = 1;
        const int p1 = m[518 + pos], p2 = m[603 + pos], p3 = m[688 + pos];
        if (p1 == 254 || p2 == 254 || p3 == 254) {
            ++pos;
            continue;
        }
        switch (p1 | commandBits) {
            case 143:
            case 239:
                pos = -1;
                break;
            case 159:
                pos = p2;
                break;
            case 175:
                pos -= p2;
                break;
            case 191:
                pos += p2;
                break;
            case 207:
                pos = p2 < 128 ? pos + 1 : -1;
                break;
            case 223:
                repeatStart = ++pos;
                repeatEnd = pos + p2;
                repeats = p3 - 1;
                break;
            case 135:
            case 151:
            case 167:
                ++pos;
                break;
            default:  // a row of patterns
                for (uint8_t& s : seen) {
                    if (s == 1) s = repeats > 0 ? 3 : 2;
                }
                ++pos;
                break;
        }
    }
    return true;
}

bool CmcScansEnd(const uint8_t* m, int length, bool stereo) {
    if (length < 774 || ModuleBlockLength(m, length, false) < 0) return true;
    const int commandBits = stereo ? 7 : 15;
    int lastPos = 84;
    while (--lastPos >= 0) {
        if (m[518 + lastPos] < 176 || m[603 + lastPos] < 64 || m[688 + lastPos] < 64) break;
        if (stereo && (m[774 + lastPos] < 176 || m[859 + lastPos] < 64 || m[944 + lastPos] < 64)) break;
    }
    // A song starts at 0 and after every stop command; the library takes 32.
    if (!CmcSongEnds(m, 0, commandBits)) return false;
    int songs = 1;
    for (int pos = 0; pos < lastPos && songs < 32; ++pos) {
        if (m[518 + pos] == 143 || m[518 + pos] == 239) {
            if (!CmcSongEnds(m, pos + 1, commandBits)) return false;
            ++songs;
        }
    }
    return true;
}

}  // namespace

bool AsapModuleScansEnd(const std::string& lowerExt, const uint8_t* module, int length) {
    if (lowerExt == "rmt") return RmtScansEnd(module, length);
    if (lowerExt == "cmc" || lowerExt == "cm3" || lowerExt == "cmr" || lowerExt == "dmc")
        return CmcScansEnd(module, length, false);
    if (lowerExt == "cms") return CmcScansEnd(module, length, true);
    return true;
}
