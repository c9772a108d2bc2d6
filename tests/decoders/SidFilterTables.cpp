// Builds the SID emulation's filter tables of both chip models, which the
// library computes on worker threads; race_free.sh runs it under helgrind.
#include <residfp/residfp.h>

#include <cstdio>

int main() {
    reSIDfp::residfp sid;
    if (!sid.setChipModel(reSIDfp::MOS6581) || !sid.setChipModel(reSIDfp::CSG8580)) return 1;
    std::puts("filter tables built");
    return 0;
}
