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
#include "SidLibraryPlayer.h"

#include <sidplayfp/SidConfig.h>
#include <sidplayfp/sidplayfp.h>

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

int Compare(const std::vector<std::string>& files, int seconds) {
    return bench::Compare<bench::SidLibraryPlayer, bench::DecoderPlayer<SidDecoder>>(files, seconds, 1);
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, {"sid"}, &Compare); }
