// Renders the start of a filtered tune on each chip model through SidDecoder
// with the power-on delay fixed (VORNELLE_SID_POWER_ON_DELAY, required) and
// prints a digest of the samples and their level. same-in-two-processes.sh
// runs it twice: the filter tables, built anew in each process, must come out
// the same every time.
#include "SidDecoder.h"

#include "ScratchFiles.h"
#include "SidFixtures.h"
#include "SidPowerOnDelay.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main() {
    if (!std::getenv("VORNELLE_SID_POWER_ON_DELAY")) {
        std::fprintf(stderr, "VORNELLE_SID_POWER_ON_DELAY is not set\n");
        return 2;
    }
    uint64_t digest = 14695981039346656037ull;  // FNV-1a over the samples' bytes
    for (const int model : {1, 2}) {            // 6581, 8580
        sidtest::ToneTune tone;
        tone.filtered = true;
        tone.chipModelBits = model;
        ScratchFile tune(sidtest::BuildPsid(tone), ".sid");
        SidDecoder dec;
        if (!dec.Open(tune.path)) {
            std::fprintf(stderr, "the tune for chip model %d did not open\n", model);
            return 1;
        }
        std::vector<float> pcm(2 * 48000 * 2);
        if (dec.Render(pcm.data(), pcm.size() / 2) != pcm.size() / 2) return 1;
        double sum = 0;
        for (const float s : pcm) {
            sum += double(s) * s;
            unsigned char bytes[sizeof s];
            std::memcpy(bytes, &s, sizeof s);
            for (const unsigned char b : bytes) digest = (digest ^ b) * 1099511628211ull;
        }
        const double rms = std::sqrt(sum / double(pcm.size()));
        std::printf("model %d rms %.6f\n", model, rms);
        if (!(rms > 0.001)) {
            std::fprintf(stderr, "chip model %d rendered silence\n", model);
            return 1;
        }
    }
    std::printf("digest %016" PRIx64 "\n", digest);
    return 0;
}
