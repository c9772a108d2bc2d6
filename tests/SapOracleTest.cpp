// Our SAP player against an independent one: the game-music library also
// plays SAP files. For every corpus tune and song, the first 30 seconds of
// each channel must agree in level (within 1 dB) and in spectrum, band by
// band in third octaves.
//
// Bands can differ by a few dB below ~250 Hz where a tune plays bass with
// the 4-bit polynomial at a divider that shares a factor with its length of
// 15: which of three 5-step patterns sounds depends on the phase between the
// divider and the free-running polynomial, which no two emulators (or two
// power-ons of a real machine) need to share.
#include <gtest/gtest.h>

#include <gme/gme.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "AsapDecoder.h"
#include "Spectrum.h"
#include "TestData.h"

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 30;

using Channels = std::vector<std::vector<double>>;

Channels RenderOurs(const std::string& path, int song) {
    AsapDecoder d;
    Channels out(2);
    if (!d.Open(path) || !d.SelectSubsong(song)) return out;
    std::vector<float> buf(2 * 4800);
    for (int block = 0; block < kSeconds * 10; ++block) {
        const size_t n = d.Render(buf.data(), 4800);
        for (size_t i = 0; i < n; ++i) {
            out[0].push_back(buf[2 * i] * 32768.0);
            out[1].push_back(buf[2 * i + 1] * 32768.0);
        }
    }
    return out;
}

Channels RenderOracle(const std::string& path, int song) {
    Channels out(2);
    Music_Emu* emu = nullptr;
    if (gme_open_file(path.c_str(), &emu, kRate) != nullptr) return out;
    if (gme_start_track(emu, song) == nullptr) {
        std::vector<short> buf(2 * 4800);
        for (int block = 0; block < kSeconds * 10; ++block) {
            if (gme_play(emu, static_cast<int>(buf.size()), buf.data()) != nullptr) break;
            for (size_t i = 0; i < 4800; ++i) {
                out[0].push_back(buf[2 * i]);
                out[1].push_back(buf[2 * i + 1]);
            }
        }
    }
    gme_delete(emu);
    return out;
}

// Mean power spectrum over half-overlapping Hann windows of 4096 samples.
std::vector<double> PowerSpectrum(const std::vector<double>& x) {
    return MeanPowerSpectrum(x, 4096, 2048);
}

double Rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return x.empty() ? 0 : std::sqrt(sum / x.size());
}

struct Comparison {
    double levelDb = 0;      // ours minus the oracle's, whole signal
    double worstBandDb = 0;  // largest third-octave difference among bands that matter
    double meanBandDb = 0;   // mean absolute difference of those bands
    int bands = 0;
};

// Third-octave bands from 100 Hz to 16 kHz; a band counts when it holds
// at least 1/10000 (-40 dB) of the oracle's total power.
Comparison Compare(const std::vector<double>& ours, const std::vector<double>& oracle) {
    Comparison c;
    c.levelDb = 20 * std::log10((Rms(ours) + 1e-9) / (Rms(oracle) + 1e-9));
    const std::vector<double> a = PowerSpectrum(ours), b = PowerSpectrum(oracle);
    double total = 0;
    for (double v : b) total += v;
    const double binHz = double(kRate) / 4096;
    double sum = 0;
    for (double lo = 100; lo < 16000; lo *= std::pow(2.0, 1.0 / 3)) {
        const double hi = lo * std::pow(2.0, 1.0 / 3);
        double ea = 0, eb = 0;
        for (size_t i = static_cast<size_t>(lo / binHz); i < static_cast<size_t>(hi / binHz) && i < a.size(); ++i) {
            ea += a[i];
            eb += b[i];
        }
        if (eb < total * 1e-4) continue;
        const double d = 10 * std::log10((ea + 1e-9) / eb);
        c.worstBandDb = std::max(c.worstBandDb, std::abs(d));
        sum += std::abs(d);
        ++c.bands;
    }
    c.meanBandDb = c.bands ? sum / c.bands : 0;
    return c;
}

struct Tune {
    const char* file;
    int songs;
    bool stereo;
};

}  // namespace

TEST(SapOracle, LevelsAndSpectraMatchAnIndependentPlayer) {
    const Tune tunes[] = {{"sap/basix.sap", 9, false},
                          {"sap/hexxagon.sap", 6, false},
                          {"sap/timett.sap", 1, true},
                          {"sap/aurora_s.sap", 1, true},
                          {"sap/delta.sap", 1, false}};
    for (const Tune& t : tunes) {
        VORNELLE_REQUIRE_TESTDATA(t.file);
        const std::string path = TestDataPath(t.file);
        for (int song = 0; song < t.songs; ++song) {
            const Channels ours = RenderOurs(path, song);
            const Channels oracle = RenderOracle(path, song);
            ASSERT_EQ(size_t(kRate * kSeconds), ours[0].size()) << t.file << " song " << song;
            ASSERT_EQ(size_t(kRate * kSeconds), oracle[0].size()) << t.file << " song " << song;
            for (int ch = 0; ch < (t.stereo ? 2 : 1); ++ch) {
                const Comparison c = Compare(ours[ch], oracle[ch]);
                std::printf("%-18s song %d ch %d: level %+5.2f dB, %2d bands, mean |diff| %4.2f dB, worst %4.2f dB\n",
                            t.file, song, ch, c.levelDb, c.bands, c.meanBandDb, c.worstBandDb);
                SCOPED_TRACE(std::string(t.file) + " song " + std::to_string(song) + " ch " + std::to_string(ch));
                EXPECT_LT(std::abs(c.levelDb), 1.0);
                EXPECT_GT(c.bands, 5);
                EXPECT_LT(c.meanBandDb, 1.5);
                EXPECT_LT(c.worstBandDb, 6.0);
            }
        }
    }
}
