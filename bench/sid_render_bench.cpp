// SID render speed in times real time: SidDecoder against a loop over the
// bare library doing the same emulation (same configuration, blocks of 5000
// cycles mixed to 16-bit stereo), for every tune of a folder.
//
//   sid_render_bench [seconds per tune [folder...]]   (default: 60 s, the test data's sid folder)
//
// The library's configuration call is wrapped at link time (-Wl,--wrap) to give
// both the same power-on delay: the library otherwise picks one at random, and
// some tunes run different code after different delays.
#include "DecoderVsLibrary.h"
#include "SidDecoder.h"

#include <sidplayfp/SidConfig.h>
#include <sidplayfp/SidTune.h>
#include <sidplayfp/builders/residfp.h>
#include <sidplayfp/sidplayfp.h>

#include <memory>
#include <string>
#include <vector>

extern "C" {
bool __real__ZN9sidplayfp6configERK9SidConfig(sidplayfp* engine, const SidConfig& cfg);

bool __wrap__ZN9sidplayfp6configERK9SidConfig(sidplayfp* engine, const SidConfig& cfg) {
    SidConfig fixed = cfg;
    fixed.powerOnDelay = 0;
    return __real__ZN9sidplayfp6configERK9SidConfig(engine, fixed);
}
}

namespace {

class LibraryPlayer {
public:
    bool Open(const std::string& path) {
        tune = std::make_unique<SidTune>(path.c_str());
        if (!tune->getStatus()) return false;
        tune->selectSong(0);
        builder = std::make_unique<ReSIDfpBuilder>("bench");
        engine = std::make_unique<sidplayfp>();
        engine->setBasic(blankBasic);
        engine->setChargen(blankChargen);
        SidConfig cfg;
        cfg.defaultSidModel = SidConfig::MOS6581;
        cfg.frequency = 48000;
        cfg.sidEmulation = builder.get();
        cfg.samplingMethod = SidConfig::RESAMPLE_INTERPOLATE;
        if (!engine->config(cfg) || !engine->load(tune.get())) return false;
        engine->initMixer(true);
        mix.assign(static_cast<size_t>(engine->getBufSize(5000)), 0);
        return true;
    }
    bool Play(size_t frames) {
        for (size_t done = 0; done < 2 * frames;) {
            const int produced = engine->play(5000);
            if (produced < 0) return false;
            const unsigned mixed = engine->mix(mix.data(), static_cast<unsigned>(produced));
            if (mixed == 0) return false;
            sink = static_cast<short>(sink + mix[0]);
            done += mixed;
        }
        return true;
    }

private:
    static inline const uint8_t blankBasic[0x2000] = {};
    static inline const uint8_t blankChargen[0x1000] = {};
    std::unique_ptr<sidplayfp> engine;
    std::unique_ptr<ReSIDfpBuilder> builder;
    std::unique_ptr<SidTune> tune;
    std::vector<short> mix;
    volatile short sink = 0;
};

int Compare(const std::vector<std::string>& files, int seconds) {
    return bench::Compare<LibraryPlayer, bench::DecoderPlayer<SidDecoder>>(files, seconds, 1);
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, {"sid"}, &Compare); }
