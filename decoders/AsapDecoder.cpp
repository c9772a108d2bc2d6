#include "AsapDecoder.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <asap.h>

#include "AsapModuleCheck.h"
#include "Pcm16ToFloat.h"
#include "FileBytes.h"

namespace {

constexpr size_t kMaxModuleBytes = 65000;
// The library's module parsers follow 16-bit addresses found in the module
// without checking them against its length: an offset taken from a damaged
// module can point up to 64 KiB before or after it. The module is handed
// over inside a guard region that covers every such offset, filled with a
// byte (254) that ends every scan of the parsers: an end or "skip" command
// in each format's song and pattern tables.
constexpr size_t kModuleGuardBytes = 80 * 1024;
constexpr uint8_t kGuardByte = 254;
constexpr int kSampleRate = 48000;
// Render asks the library for at most this many frames at a time.
constexpr size_t kBlockFrames = 4096;
// The library turns a seek time into a sample count in an int: later times
// wrap to a negative count, which it would use as a buffer index.
constexpr double kMaxSeekMs = static_cast<double>(INT_MAX / (kSampleRate / 1000));

const char* const kExtensions[] = {"sap", "cmc", "cm3", "cmr", "cms", "dmc", "dlt",
                                   "mpt", "mpd", "rmt", "tmc", "tm8", "tm2", "fc"};

// The extension the library takes the module format from (the text after the
// last '.', letters in either case).
std::string LibraryExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

// The library does not reset its mixer's output level when a song starts:
// the level its previous song left (in a fresh player, whatever its memory
// held) is taken back out at the new song's first sound, a thump of up to a
// third of full scale. This silent tune's player touches the first channel
// of both chips, which brings the level to zero.
constexpr char kSilentTune[] =
    "SAP\r\nTYPE B\r\nSTEREO\r\nINIT 2000\r\nPLAYER 2001\r\n"
    "\xFF\xFF\x00\x20\x09\x20"               // one block, $2000-$2009
    "\x60"                                   // init: RTS
    "\xA9\x10\x8D\x01\xD2\x8D\x11\xD2\x60";  // player: LDA #$10, STA AUDC1 of both, RTS

}  // namespace

AsapDecoder::AsapDecoder() : asap(ASAP_New()) {}

AsapDecoder::~AsapDecoder() {
    if (asap) ASAP_Delete(asap);
}

bool AsapDecoder::CanHandleExtension(const std::string& lowerExt) {
    return std::find(std::begin(kExtensions), std::end(kExtensions), lowerExt) != std::end(kExtensions);
}

bool AsapDecoder::Open(const std::string& path) {
    if (!asap) return false;
    try {
        std::vector<uint8_t> bytes;
        if (!ReadFileAtMost(path, kMaxModuleBytes, bytes) || bytes.empty()) return false;
        std::vector<uint8_t> guarded(kModuleGuardBytes + bytes.size() + kModuleGuardBytes, kGuardByte);
        std::copy(bytes.begin(), bytes.end(), guarded.begin() + kModuleGuardBytes);
        const int length = static_cast<int>(bytes.size());
        if (!AsapModuleScansEnd(LibraryExtension(path), guarded.data() + kModuleGuardBytes, length)) return false;
        scratch.resize(2 * kBlockFrames);
        module = std::move(guarded);
        moduleLength = length;
        modulePath = path;

        ASAP_SetSampleRate(asap, kSampleRate);
        SilenceMixer();
        if (!ASAP_Load(asap, modulePath.c_str(), module.data() + kModuleGuardBytes, moduleLength)) return false;
        const ASAPInfo* info = ASAP_GetInfo(asap);
        stereo = ASAPInfo_GetChannels(info) == 2;
        song = ASAPInfo_GetDefaultSong(info);
        return ASAP_PlaySong(asap, song, -1);
    } catch (...) {
        return false;
    }
}

void AsapDecoder::SilenceMixer() {
    uint8_t frame[4];
    if (ASAP_Load(asap, "silence.sap", reinterpret_cast<const uint8_t*>(kSilentTune), sizeof kSilentTune - 1) &&
        ASAP_PlaySong(asap, 0, -1))
        ASAP_Generate(asap, frame, sizeof frame, ASAPSampleFormat_S16_L_E);
}

bool AsapDecoder::Restart(int index) {
    SilenceMixer();
    return ASAP_Load(asap, modulePath.c_str(), module.data() + kModuleGuardBytes, moduleLength) &&
           ASAP_PlaySong(asap, index, -1);
}

size_t AsapDecoder::Render(float* out, size_t frames) {
    if (!asap || module.empty()) return 0;
    const size_t channels = stereo ? 2 : 1;
    size_t done = 0;
    while (done < frames) {
        const size_t want = std::min(frames - done, kBlockFrames);
        // Only the samples the library says it wrote are used.
        const int bytes = ASAP_Generate(asap, reinterpret_cast<uint8_t*>(scratch.data()),
                                        static_cast<int>(want * channels * sizeof(int16_t)), ASAPSampleFormat_S16_L_E);
        if (bytes < 1) break;
        const size_t n = static_cast<size_t>(bytes) / (channels * sizeof(int16_t));
        if (stereo)
            Pcm16ToFloat(scratch.data(), 2 * n, out + 2 * done);
        else
            MonoPcm16ToStereoFloat(scratch.data(), n, out + 2 * done);
        done += n;
        if (n < want) break;
    }
    return done;
}

TrackMetadata AsapDecoder::Metadata() const {
    TrackMetadata meta;
    // Before the first load the library has no texts to give.
    if (!asap || module.empty()) return meta;
    const ASAPInfo* info = ASAP_GetInfo(asap);
    meta.title = ASAPInfo_GetTitleOrFilename(info);
    meta.author = ASAPInfo_GetAuthor(info);
    meta.format = stereo ? "SAP (stereo POKEY)" : "SAP (POKEY)";
    meta.subsongCount = ASAPInfo_GetSongs(info);
    meta.currentSubsong = song;
    const int ms = ASAPInfo_GetDuration(info, song);
    if (ms > 0) meta.durationSeconds = ms / 1000.0;
    return meta;
}

bool AsapDecoder::SelectSubsong(int index) {
    if (!asap || module.empty()) return false;
    // Out of range: refused before anything is restarted.
    if (index < 0 || index >= ASAPInfo_GetSongs(ASAP_GetInfo(asap))) return false;
    if (!Restart(index)) return false;
    song = index;
    return true;
}

bool AsapDecoder::SeekSeconds(double seconds) {
    if (!asap || module.empty() || std::isnan(seconds)) return false;
    const int ms = static_cast<int>(std::min(std::max(seconds * 1000.0, 0.0), kMaxSeekMs));
    // Back in time the library starts the song over itself, thump included.
    if (ms * (kSampleRate / 1000) < ASAP_GetBlocksPlayed(asap) && !Restart(song)) return false;
    return ASAP_Seek(asap, ms);
}
