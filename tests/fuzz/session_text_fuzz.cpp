// session.cfg text: any bytes parse without a fault, every value comes out in
// range, and what the App would write back reads back to the same text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SessionText.h"

namespace {

// Uses std::abort rather than assert, so the check stays on even when NDEBUG compiles asserts out,
// and the fuzzer records a crash.
void Check(bool ok) {
    if (!ok) std::abort();
}

// Builds the values the writer takes from parsed settings: a field the text left unset keeps
// SessionValues' default, so a round trip compares defaults with defaults.
SessionValues ValuesOf(const SessionSettings& s) {
    SessionValues v;
    if (s.volume) v.volume = *s.volume;
    if (s.playlists) v.playlists = *s.playlists;
    v.currentPlaylist = s.currentPlaylistIndex;
    if (s.stereoSep) v.stereoSep = *s.stereoSep;
    if (s.interpFilter) v.interpFilter = *s.interpFilter;
    if (s.sidModel) v.sidModel = *s.sidModel;
    if (s.normEnabled) v.normEnabled = *s.normEnabled;
    if (s.alwaysOnTop) v.alwaysOnTop = *s.alwaysOnTop;
    if (s.visMode) v.visMode = *s.visMode;
    if (s.visPanelHeight) v.visPanelHeight = *s.visPanelHeight;
    if (s.maxLoopSec) v.maxLoopSec = *s.maxLoopSec;
    if (s.nowPlayingEnabled) v.nowPlayingEnabled = *s.nowPlayingEnabled;
    v.hvscRoot = s.hvscRoot;
    if (s.nowPlayingPath) v.nowPlayingPath = *s.nowPlayingPath;
    // The equalizer holds -12..+12 dB.
    for (int b = 0; b < kEqBands; ++b)
        if (s.eqDb[b]) v.eqDb[b] = std::fmin(std::fmax(*s.eqDb[b], -12.0f), 12.0f);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const SessionSettings s = ParseSessionText(text);
    if (s.volume) Check(*s.volume >= 0.0f && *s.volume <= 1.5f);
    if (s.playlists) Check(!s.playlists->empty() && s.playlists->size() <= kMaxSessionPlaylists);
    if (s.visMode) Check(*s.visMode >= 0 && *s.visMode <= 5);
    if (s.visPanelHeight) Check(*s.visPanelHeight >= 50.0f && *s.visPanelHeight <= 420.0f);
    // For example, a limit of 5 seconds fails this check: only 0 or less, or 10 and above, may
    // come out of the parser.
    if (s.maxLoopSec) Check(*s.maxLoopSec <= 0 || *s.maxLoopSec > 9);  // 0 or less never fades
    for (const auto& eq : s.eqDb)
        if (eq) Check(std::isfinite(*eq));

    // The round trip compares written texts, not settings: writing, parsing and writing again must
    // give the same bytes.
    const std::string written = FormatSessionText(ValuesOf(s));
    Check(FormatSessionText(ValuesOf(ParseSessionText(written))) == written);

    // Only checked for not faulting on any bytes; the results are dropped.
    ParseIntPrefix(text);
    ParseDoublePrefix(text);
    return 0;
}
