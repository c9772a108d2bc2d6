#include "SidDecoder.h"

#include "FileBytes.h"
#include "SonglengthsDatabase.h"
#include "TextEncoding.h"

#include <sidplayfp/SidConfig.h>
#include <sidplayfp/SidTune.h>
#include <sidplayfp/SidTuneInfo.h>
#include <sidplayfp/builders/residfp.h>
#include <sidplayfp/sidplayfp.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr unsigned kOutputRate = 48000;
// CPU cycles emulated per block, whatever the request size.
constexpr unsigned kBlockCycles = 5000;
constexpr float kSampleScale = 1.0f / 32768.0f;
// The engine leaves its BASIC and character ROM images uninitialised unless
// it is given some, so a tune that runs or reads them (a BASIC tune does)
// behaves differently from run to run. Blank images make it repeatable.
const uint8_t kBlankBasic[0x2000] = {};
const uint8_t kBlankChargen[0x1000] = {};
// Requests up to this size (device periods, off-line blocks) are served
// without the queue growing.
constexpr size_t kQueueFrames = 8192;

void ToLowerAscii(std::string& s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

// The library reads a PSID/RSID tune's data at the header's data offset
// before checking it against the file size, and reads past its buffer on an
// offset beyond the end. Such a file is refused before the library sees it.
bool DataOffsetFitsFile(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 10 || (std::memcmp(bytes.data(), "PSID", 4) != 0 && std::memcmp(bytes.data(), "RSID", 4) != 0))
        return true;
    const size_t dataOffset = (static_cast<size_t>(bytes[6]) << 8) | bytes[7];
    const bool loadAddressInData = bytes[8] == 0 && bytes[9] == 0;
    return dataOffset + (loadAddressInData ? 2 : 0) <= bytes.size();
}

// Larger than any tune the library takes.
constexpr size_t kMaxTuneFileBytes = size_t(16) << 20;

// The library's file reads, one open each (a scan of a whole collection
// waits on little else). A file refused comes back empty, which the library
// refuses in turn.
void ReadTuneFile(const char* fileName, std::vector<uint8_t>& bytes) {
    if (!ReadFileAtMost(fileName, kMaxTuneFileBytes, bytes) || !DataOffsetFitsFile(bytes)) bytes.clear();
}

std::vector<double> LookupLengths(const SonglengthsDatabase& db, const char* md5) {
    if (!md5) return {};
    std::string key(md5);
    ToLowerAscii(key);
    return db.Lookup(key);
}

// The tune as the library reads it, or null when it is refused. May throw.
std::unique_ptr<SidTune> LoadTune(const std::string& path) {
    // The library's default extension list; backslash as path separator.
    std::unique_ptr<SidTune> tune(new SidTune(&ReadTuneFile, path.c_str()));
    if (!tune->getStatus()) return nullptr;
    return tune;
}

// Every subsong's length from the published database, under the tune's newer
// fingerprint or else its older one (older databases use that).
std::vector<double> DatabaseLengths(SidTune& tune) {
    SonglengthsDatabase* db = g_SonglengthsDb.load();
    if (!db || !db->loaded) return {};
    char md5[SidTune::MD5_LENGTH + 1] = {};
    std::vector<double> lengths = LookupLengths(*db, tune.createMD5New(md5));
    if (lengths.empty()) lengths = LookupLengths(*db, tune.createMD5(md5));
    return lengths;
}

// `song` counts from 1; 0 when the database has no length for it.
double SongLength(const std::vector<double>& lengths, int song) {
    return song >= 1 && static_cast<size_t>(song) <= lengths.size() ? lengths[static_cast<size_t>(song) - 1] : 0.0;
}

}  // namespace

double SidDecoder::PeekStartSongLength(const std::string& path) {
    try {
        const std::unique_ptr<SidTune> tune = LoadTune(path);
        if (!tune) return 0.0;
        const int startSong = static_cast<int>(tune->selectSong(0));
        return SongLength(DatabaseLengths(*tune), startSong);
    } catch (...) {
        return 0.0;
    }
}

SidDecoder::SidDecoder() = default;

SidDecoder::~SidDecoder() { ReleaseLibraryObjects(); }

void SidDecoder::ReleaseLibraryObjects() {
    delete builder;
    builder = nullptr;
    delete tune;
    tune = nullptr;
    delete engine;
    engine = nullptr;
}

bool SidDecoder::CanHandleExtension(const std::string& lowerExt) {
    return lowerExt == "sid" || lowerExt == "psid" || lowerExt == "rsid";
}

bool SidDecoder::Open(const std::string& path) {
    try {
        std::unique_ptr<SidTune> newTune = LoadTune(path);
        // The old engine still points at the old tune and builder: release
        // all three together rather than leave it dangling.
        ReleaseLibraryObjects();
        if (!newTune) return false;
        tune = newTune.release();
        const unsigned startSong = tune->selectSong(0);

        builder = new ReSIDfpBuilder("Vornelle");
        engine = new sidplayfp();
        engine->setBasic(kBlankBasic);
        engine->setChargen(kBlankChargen);
        if (!ApplyConfig() || !engine->load(tune) || !StartMixer()) {
            ReleaseLibraryObjects();
            return false;
        }

        fifo.clear();
        fifo.reserve(2 * kQueueFrames + mixBuffer.size());
        readPos = 0;
        halted = false;
        currentSong = static_cast<int>(startSong);
        songLengths = DatabaseLengths(*tune);
        return true;
    } catch (...) {
        ReleaseLibraryObjects();
        return false;
    }
}

bool SidDecoder::ApplyConfig() {
    if (!engine || !builder) return false;
    SidConfig cfg;
    cfg.defaultSidModel = sidModel == 1 ? SidConfig::MOS8580 : SidConfig::MOS6581;
    cfg.frequency = kOutputRate;
    cfg.sidEmulation = builder;
    cfg.samplingMethod = SidConfig::RESAMPLE_INTERPOLATE;
    return engine->config(cfg);
}

// The mixer reads the sample buffers of the SID emulations the engine holds
// when it is started; each load or new configuration replaces them and
// resets the emulated machine, so it is started again after every one.
bool SidDecoder::StartMixer() {
    engine->initMixer(true);
    const int values = engine->getBufSize(kBlockCycles);
    if (values <= 0) return false;
    mixBuffer.assign(static_cast<size_t>(values), 0);
    halted = false;
    return true;
}

void SidDecoder::RefillIfNeeded(size_t frames) {
    while (!halted && (fifo.size() - readPos) / 2 < frames) {
        const int produced = engine->play(kBlockCycles);
        if (produced < 0) {
            // Asked again, the library would run on without its processor
            // and overrun its own sample buffers.
            halted = true;
            break;
        }
        // Never more than the mix buffer holds, whatever the engine reports.
        const unsigned samples = std::min(static_cast<unsigned>(produced), static_cast<unsigned>(mixBuffer.size() / 2));
        const unsigned mixed = engine->mix(mixBuffer.data(), samples);
        if (mixed == 0) break;
        if (readPos > 0) {
            fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(readPos));
            readPos = 0;
        }
        const size_t old = fifo.size();
        fifo.resize(old + mixed);
        for (size_t i = 0; i < mixed; ++i) fifo[old + i] = mixBuffer[i] * kSampleScale;
    }
}

size_t SidDecoder::Render(float* out, size_t frames) {
    if (!engine) return 0;
    try {
        RefillIfNeeded(frames);
    } catch (...) {
        // Hand out what is queued; an empty queue ends the track.
    }
    const size_t n = std::min(frames, (fifo.size() - readPos) / 2);
    if (n == 0) return 0;
    std::copy_n(fifo.data() + readPos, 2 * n, out);
    readPos += 2 * n;
    return n;
}

TrackMetadata SidDecoder::Metadata() const {
    TrackMetadata meta;
    if (!tune) return meta;
    if (const SidTuneInfo* info = tune->getInfo()) {
        // HVSC writes these in Latin-1.
        auto text = [info](unsigned i) { return TextToUtf8(info->infoString(i)); };
        if (info->numberOfInfoStrings() >= 1) meta.title = text(0);
        if (info->numberOfInfoStrings() >= 2) meta.author = text(1);
        const char* format = info->formatString();
        meta.format = format ? format : "";
        meta.format += info->clockSpeed() == SidTuneInfo::CLOCK_NTSC ? " (NTSC)" : " (PAL)";
        meta.subsongCount = static_cast<int32_t>(info->songs());
    }
    meta.currentSubsong = currentSong - 1;
    meta.durationSeconds = SongLength(songLengths, currentSong);
    return meta;
}

bool SidDecoder::SelectSubsong(int index) {
    if (!tune || !engine) return false;
    try {
        // Unsigned arithmetic: no overflow at INT_MAX, and an index out of
        // range makes the library fall back to the start song.
        const unsigned song = tune->selectSong(static_cast<unsigned>(index) + 1u);
        if (!engine->load(tune) || !StartMixer()) return false;
        fifo.clear();
        readPos = 0;
        currentSong = static_cast<int>(song);
        return true;
    } catch (...) {
        return false;
    }
}

bool SidDecoder::SetSidModel(int model) {
    const int previous = sidModel;
    sidModel = model == 1 ? 1 : 0;
    // An unchanged configuration leaves the engine as it is.
    if (!engine || sidModel == previous) return false;
    try {
        if (!ApplyConfig()) return false;
        StartMixer();
        return true;
    } catch (...) {
        return false;
    }
}
