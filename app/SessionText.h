// The text of "session.cfg" and of the now-playing file, free of Windows and of
// the App so that both builds test them and the native build fuzzes the parser.
//
// session.cfg is "key=value" lines, LF-terminated, read back with the rules of
// the C library's atoi and atof but without their undefined overflows and
// without the locale: whatever a damaged file holds, the values that come out
// are in range.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One tab as the session file names it.
struct SessionPlaylistEntry {
    std::string name;
    int curIdx = -1;
};

// A file larger than this is damaged: it is not read at all.
constexpr size_t kMaxSessionFileBytes = 1u << 20;
// A "playlistCount" above this is damaged and ignored.
constexpr int kMaxSessionPlaylists = 1024;
constexpr int kEqBands = 8;

// What a session text sets. Values the text does not set stay empty; the
// App keeps its defaults for them.
struct SessionSettings {
    std::optional<float> volume;  // 0 .. 1.5
    // Present once a valid "playlistCount" line was read.
    std::optional<std::vector<SessionPlaylistEntry>> playlists;
    int currentPlaylistIndex = 0;                          // not yet clamped to the tab count
    std::optional<int> stereoSep, interpFilter, sidModel;  // the engine's setters map these
    std::optional<bool> normEnabled, alwaysOnTop, nowPlayingEnabled;
    std::optional<int> visMode;           // 0 .. 5
    std::optional<float> visPanelHeight;  // 50 .. 420
    std::optional<int> maxLoopSec;        // 0 or less (never fade), or above 9
    std::string hvscRoot;                 // the last non-empty value
    std::optional<std::string> nowPlayingPath;
    std::optional<float> eqDb[kEqBands];  // unclamped; the equalizer clamps
};

SessionSettings ParseSessionText(std::string_view text);

// Everything SaveSession writes, in the App's own units.
struct SessionValues {
    float volume = 1.0f;
    std::vector<SessionPlaylistEntry> playlists{{"Playlist 1", -1}};
    int currentPlaylist = 0;
    int stereoSep = 50;
    int interpFilter = 8;
    int sidModel = 0;
    bool normEnabled = false;
    bool alwaysOnTop = false;
    int visMode = 0;
    float visPanelHeight = 190.0f;
    double maxLoopSec = 180.0;
    bool nowPlayingEnabled = false;
    std::string hvscRoot;
    std::string nowPlayingPath;
    float eqDb[kEqBands] = {};
};

std::string FormatSessionText(const SessionValues& values);

// atoi without its undefined overflow: leading white space, an optional sign,
// then digits up to the first other byte (0 when none); saturates at the int range.
int ParseIntPrefix(std::string_view text);
// atof in the "C" locale: leading white space, then the longest number prefix
// (decimal or 0x hexadecimal, inf, nan); 0 when there is none.
double ParseDoublePrefix(std::string_view text);
// The percentage the volume sliders show for this volume (rounded, not cut).
int VolumePercent(float volume);
// The value truncated toward zero, saturated at the int range; NaN gives 0.
int SaturatingInt(double value);

// The now-playing line: the title (or, when it is empty, the file name of
// `playingPath` without its extension), " - " and the author when there is
// one, " (paused)" when paused. No line end.
std::string NowPlayingText(const std::string& title, const std::string& author, const std::string& playingPath,
                           bool paused);
