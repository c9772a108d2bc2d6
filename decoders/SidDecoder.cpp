#include "SidDecoder.h"

#include "SonglengthsDatabase.h"

#include <sidplayfp/SidConfig.h>
#include <sidplayfp/SidInfo.h>
#include <sidplayfp/SidTune.h>
#include <sidplayfp/SidTuneInfo.h>
#include <sidplayfp/builders/residfp.h>
#include <sidplayfp/sidplayfp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned kOutputRate = 48000;
// Emulation step: the output of about this many CPU cycles is produced per
// block, whatever the request size.
constexpr double kBlockCycles = 5000.0;
constexpr double kPalCpuHz = 985248.0;
constexpr double kNtscCpuHz = 1022727.0;
constexpr float kSampleScale = 1.0f / 32768.0f;
// Room for a few device periods, so the audio thread rarely reallocates.
constexpr size_t kInitialQueueFrames = 8192;

// Frames that kBlockCycles CPU cycles produce. The engine runs a tune at its
// own clock when the header states PAL or NTSC, and at PAL otherwise.
size_t BlockFrames(const SidTune& tune)
{
    const SidTuneInfo* info = tune.getInfo();
    const bool ntsc = info && info->clockSpeed() == SidTuneInfo::CLOCK_NTSC;
    const double cpuHz = ntsc ? kNtscCpuHz : kPalCpuHz;
    return static_cast<size_t>(kBlockCycles * kOutputRate / cpuHz + 0.5);
}

void ToLowerAscii(std::string& s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

// libsidplayfp 2.4.2 reads a PSID/RSID tune's data at the header's data
// offset before checking it against the file size, and faults on an offset
// past the end. Such a file is refused here before the library sees it.
bool DataOffsetFitsFile(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return true;  // the library reports the failure itself
    unsigned char header[10];
    bool fits = true;
    if (std::fread(header, 1, sizeof header, f) == sizeof header &&
        (std::memcmp(header, "PSID", 4) == 0 || std::memcmp(header, "RSID", 4) == 0) &&
        std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        const long dataOffset = (header[6] << 8) | header[7];
        const bool loadAddressInData = header[8] == 0 && header[9] == 0;
        fits = size >= 0 && dataOffset + (loadAddressInData ? 2 : 0) <= size;
    }
    std::fclose(f);
    return fits;
}

std::vector<double> LookupLengths(const SonglengthsDatabase& db, const char* md5)
{
    if (!md5)
        return {};
    std::string key(md5);
    ToLowerAscii(key);
    return db.Lookup(key);
}

} // namespace

SidDecoder::SidDecoder() = default;

SidDecoder::~SidDecoder()
{
    ReleaseLibraryObjects();
}

void SidDecoder::ReleaseLibraryObjects()
{
    delete builder;
    builder = nullptr;
    delete tune;
    tune = nullptr;
    delete engine;
    engine = nullptr;
}

bool SidDecoder::CanHandleExtension(const std::string& lowerExt)
{
    return lowerExt == "sid" || lowerExt == "psid" || lowerExt == "rsid";
}

bool SidDecoder::Open(const std::string& path)
{
    try {
        if (!DataOffsetFitsFile(path)) {
            ReleaseLibraryObjects();
            return false;
        }
        // The library's default extension list; backslash as path separator.
        SidTune* newTune = new SidTune(path.c_str());
        // The old engine still points at the old tune and builder: release
        // all three together rather than leave it dangling.
        ReleaseLibraryObjects();
        tune = newTune;
        if (!tune->getStatus()) {
            ReleaseLibraryObjects();
            return false;
        }
        const unsigned startSong = tune->selectSong(0);

        builder = new ReSIDfpBuilder("Vornelle");
        engine = new sidplayfp();
        builder->create(engine->info().maxsids());
        if (!builder->getStatus() || !ApplyConfig() || !engine->load(tune)) {
            ReleaseLibraryObjects();
            return false;
        }

        mixBuffer.assign(2 * BlockFrames(*tune), 0);
        fifo.clear();
        fifo.reserve(2 * (kInitialQueueFrames + mixBuffer.size()));
        readPos = 0;
        currentSong = static_cast<int>(startSong);
        songLengths.clear();

        SonglengthsDatabase* db = g_SonglengthsDb.load();
        if (db && db->loaded) {
            char md5[SidTune::MD5_LENGTH + 1] = {};
            songLengths = LookupLengths(*db, tune->createMD5New(md5));
            if (songLengths.empty())
                songLengths = LookupLengths(*db, tune->createMD5(md5));
        }
        return true;
    } catch (...) {
        ReleaseLibraryObjects();
        return false;
    }
}

bool SidDecoder::ApplyConfig()
{
    if (!engine || !builder)
        return false;
    SidConfig cfg;
    cfg.defaultSidModel = sidModel == 1 ? SidConfig::MOS8580 : SidConfig::MOS6581;
    cfg.frequency = kOutputRate;
    cfg.playback = SidConfig::STEREO;
    cfg.sidEmulation = builder;
    cfg.samplingMethod = SidConfig::RESAMPLE_INTERPOLATE;
    return engine->config(cfg);
}

void SidDecoder::RefillIfNeeded(size_t frames)
{
    while ((fifo.size() - readPos) / 2 < frames) {
        const uint_least32_t asked = static_cast<uint_least32_t>(mixBuffer.size());
        // Whole frames only; fewer values than asked means the emulation failed.
        const uint_least32_t got = engine->play(mixBuffer.data(), asked) & ~1u;
        if (got == 0)
            break;
        if (readPos > 0) {
            fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(readPos));
            readPos = 0;
        }
        const size_t old = fifo.size();
        fifo.resize(old + got);
        for (size_t i = 0; i < got; ++i)
            fifo[old + i] = mixBuffer[i] * kSampleScale;
        if (got < asked)
            break;
    }
}

size_t SidDecoder::Render(float* out, size_t frames)
{
    if (!engine)
        return 0;
    try {
        RefillIfNeeded(frames);
    } catch (...) {
        // Hand out what is queued; an empty queue ends the track.
    }
    const size_t n = std::min(frames, (fifo.size() - readPos) / 2);
    if (n == 0)
        return 0;
    std::copy_n(fifo.data() + readPos, 2 * n, out);
    readPos += 2 * n;
    return n;
}

TrackMetadata SidDecoder::Metadata() const
{
    TrackMetadata meta;
    if (!tune)
        return meta;
    if (const SidTuneInfo* info = tune->getInfo()) {
        auto text = [info](unsigned i) {
            const char* s = info->infoString(i);
            return s ? std::string(s) : std::string();
        };
        if (info->numberOfInfoStrings() >= 1)
            meta.title = text(0);
        if (info->numberOfInfoStrings() >= 2)
            meta.author = text(1);
        const char* format = info->formatString();
        meta.format = format ? format : "";
        meta.format += info->clockSpeed() == SidTuneInfo::CLOCK_NTSC ? " (NTSC)" : " (PAL)";
        meta.subsongCount = static_cast<int32_t>(info->songs());
    }
    meta.currentSubsong = currentSong - 1;
    if (currentSong >= 1 && static_cast<size_t>(currentSong) <= songLengths.size())
        meta.durationSeconds = songLengths[static_cast<size_t>(currentSong) - 1];
    return meta;
}

bool SidDecoder::SelectSubsong(int index)
{
    if (!tune || !engine)
        return false;
    try {
        // Unsigned arithmetic: no overflow at INT_MAX, and an index out of
        // range makes the library fall back to the start song.
        const unsigned song = tune->selectSong(static_cast<unsigned>(index) + 1u);
        if (!engine->load(tune))
            return false;
        fifo.clear();
        readPos = 0;
        currentSong = static_cast<int>(song);
        return true;
    } catch (...) {
        return false;
    }
}

void SidDecoder::SetSidModel(int model)
{
    sidModel = model == 1 ? 1 : 0;
    if (engine) {
        try {
            ApplyConfig();
        } catch (...) {
        }
    }
}
