// Replaces the random power-on delay the SID library picks for every engine
// configuration by a fixed one when VORNELLE_SID_POWER_ON_DELAY is set (0 to
// 8191), so that a render repeats. The decoder is unchanged: the library call
// is wrapped at link time, and a program that includes this (once) links with
//   -Wl,--wrap=_ZN9sidplayfp6configERK9SidConfig
#pragma once

#include <sidplayfp/SidConfig.h>
#include <sidplayfp/sidplayfp.h>

#include <cstdint>
#include <cstdlib>

extern "C" {
bool __real__ZN9sidplayfp6configERK9SidConfig(sidplayfp* engine, const SidConfig& cfg);

bool __wrap__ZN9sidplayfp6configERK9SidConfig(sidplayfp* engine, const SidConfig& cfg) {
    static const char* fixed = std::getenv("VORNELLE_SID_POWER_ON_DELAY");
    if (!fixed) return __real__ZN9sidplayfp6configERK9SidConfig(engine, cfg);
    SidConfig withDelay = cfg;
    withDelay.powerOnDelay = static_cast<uint_least16_t>(std::atoi(fixed) & SidConfig::MAX_POWER_ON_DELAY);
    return __real__ZN9sidplayfp6configERK9SidConfig(engine, withDelay);
}
}
