// The bare SID library playing a tune: the first subsong on a 6581 at 48000 Hz,
// blocks of 5000 cycles mixed to 16-bit stereo, as SidDecoder configures it.
#pragma once

#include <sidplayfp/SidConfig.h>
#include <sidplayfp/SidTune.h>
#include <sidplayfp/builders/residfp.h>
#include <sidplayfp/sidplayfp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class SidLibraryPlayer {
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
        cfg.powerOnDelay = 0;  // the library otherwise picks one at random, and tunes may run other code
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

}  // namespace bench
