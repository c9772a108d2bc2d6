// Builds the SID emulation's filter tables of both chip models, which the
// library computes on worker threads, then plays the same notes through the
// filter on two chips at once, each on a thread of its own (as a playing tune
// and an export do): they must share nothing and sound the same.
// race_free.sh runs it under helgrind.
#include <residfp/residfp.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

std::vector<short> PlayFiltered() {
    reSIDfp::residfp sid;
    std::vector<short> out(2048);
    if (!sid.setChipModel(reSIDfp::MOS6581) ||
        !sid.setSamplingParameters(985248.0, reSIDfp::DECIMATE, 48000.0)) {
        return {};
    }
    const unsigned char regs[][2] = {
        {0x00, 0x00}, {0x01, 0x11}, {0x05, 0x09}, {0x06, 0xf0},  // voice 1: pitch, envelope
        {0x15, 0x00}, {0x16, 0x40}, {0x17, 0xf1}, {0x18, 0x1f},  // cutoff, resonance, voice 1 filtered, low-pass
        {0x04, 0x21},                                            // sawtooth, gate on
    };
    for (const auto& r : regs) sid.write(r[0], r[1]);
    const int n = sid.clock(20000, out.data());
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

}  // namespace

int main() {
    reSIDfp::residfp sid;
    if (!sid.setChipModel(reSIDfp::MOS6581) || !sid.setChipModel(reSIDfp::CSG8580)) return 1;
    std::puts("filter tables built");

    std::vector<short> first, second;
    std::thread a([&] { first = PlayFiltered(); });
    std::thread b([&] { second = PlayFiltered(); });
    a.join();
    b.join();
    bool sound = false;
    for (const short s : first) sound = sound || s != first.front();
    if (first.empty() || !sound || first != second) {
        std::printf("two chips played at once: %zu and %zu samples, %s\n", first.size(), second.size(),
                    !sound ? "silent" : "different");
        return 1;
    }
    std::printf("two chips played at once alike: %zu samples\n", first.size());
    return 0;
}
