// Our YM renders against ym2wav (Debian's stymulator package, built on the
// original YM player library), used as an oracle where it is installed.
//
// ym2wav writes 44100 Hz mono in blocks of 1024 samples and adds a burst of
// noise of its own in its first second or so; it also garbles YM6 files
// stored frame by frame (it adds bursts every frame even to a silent
// one). So: lengths are compared with its block size allowed for; levels
// and spectra skip the first two seconds and are not compared for files
// stored frame by frame.
//
// What differs beyond that: ym2wav's square waves carry even harmonics (they
// are sampled at 44100 Hz without band-limiting, so their duty cycle wobbles)
// which a true 50% square has not; that shows most in a sparse, quiet song
// of few voices (up to 6-7 dB in one third octave near 1.3 kHz). Its
// volume steps are a little steeper at the top than our 3 dB per step, and
// its top octave falls off a little faster.
#include "YmDecoder.h"

#include "Spectrum.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

struct Signal {
    int rate = 0;
    std::vector<float> samples;
    double Seconds() const { return rate ? double(samples.size()) / rate : 0.0; }
};

std::string FindOracle() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && FileExists(dir + "/ym2wav")) return dir + "/ym2wav";
    return "";
}

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// 16-bit mono PCM WAV.
Signal ReadWav(const std::string& path) {
    const std::vector<char> b = ReadFileBytes(path);
    Signal s;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        uint32_t len;
        std::memcpy(&len, &b[pos + 4], 4);
        if (!std::memcmp(&b[pos], "fmt ", 4) && pos + 16 <= b.size()) std::memcpy(&s.rate, &b[pos + 12], 4);
        if (!std::memcmp(&b[pos], "data", 4)) {
            const size_t n = std::min<size_t>(len, b.size() - pos - 8) / 2;
            s.samples.resize(n);
            for (size_t i = 0; i < n; ++i) {
                int16_t v;
                std::memcpy(&v, &b[pos + 8 + 2 * i], 2);
                s.samples[i] = v / 32768.0f;
            }
            break;
        }
        pos += 8 + len + (len & 1);
    }
    return s;
}

Signal RenderOurs(const std::string& path) {
    Signal s;
    YmDecoder d;
    if (!d.Open(path)) return s;
    s.rate = 48000;
    std::vector<float> buf(2 * 480);
    while (size_t n = d.Render(buf.data(), 480))
        for (size_t i = 0; i < n; ++i) s.samples.push_back(buf[2 * i]);
    return s;
}

constexpr double kSkipSeconds = 2.0;
constexpr int kBands = 23;  // third octaves from 63 Hz to 10 kHz

double BandCentre(int band) { return 63.0 * std::pow(2.0, band / 3.0); }

// Share of the signal's power in each third-octave band, in dB (the rate
// does not matter: Parseval makes the shares rate-independent).
std::vector<double> BandLevels(const Signal& s) {
    // Long windows: the lowest bands hold few bins otherwise.
    const size_t n = 16384;
    const std::vector<double> power = MeanPowerSpectrum(s.samples, n, n, size_t(kSkipSeconds * s.rate));
    double total = 1e-30;
    for (double p : power) total += p;
    std::vector<double> bands(kBands, 0.0);
    for (int b = 0; b < kBands; ++b) {
        const double lo = BandCentre(b) / std::pow(2.0, 1 / 6.0), hi = BandCentre(b) * std::pow(2.0, 1 / 6.0);
        double p = 1e-30;
        for (size_t k = 0; k < n / 2; ++k) {
            const double f = double(k) * s.rate / n;
            if (f >= lo && f < hi) p += power[k];
        }
        bands[b] = 10 * std::log10(p / total);
    }
    return bands;
}

// RMS in dB over half-second windows after the skipped start.
std::vector<double> Loudness(const Signal& s) {
    const size_t w = size_t(s.rate / 2);
    std::vector<double> out;
    for (size_t off = size_t(kSkipSeconds * s.rate); off + w <= s.samples.size(); off += w) {
        double sum = 0;
        for (size_t i = 0; i < w; ++i) sum += double(s.samples[off + i]) * s.samples[off + i];
        out.push_back(10 * std::log10(sum / double(w) + 1e-12));
    }
    return out;
}

struct OracleCase {
    const char* rel;
    bool compareSound;  // false for YM6 stored frame by frame (oracle garbles it)
};

const OracleCase kCases[] = {
    {"ym/2018_nq_skrju_demosong.ym", false},
    {"ym/enchant2_YM2.ym", true},
    {"ym/enchanted land - level 6.ym", true},
    {"ym/enchanted_land_level6_YM6.ym", true},
    {"ym/lm_YM3.ym", true},
    {"ym/seven gates of jambala 1 - level 11.ym", true},
    {"ym/testym2 - enchanted land - level 1.ym", true},
    {"ym/testym3 - lm.ym", true},
    {"ym/testym5 - seven gates of jambala - level 11 digidrums.ym", true},
    {"ym/testym6 - warp title.ym", true},
    {"ym/wdreams_YM3b.ym", true},
    {"ym/weird dreams - 1.ym", true},
};

class YmOracle : public testing::TestWithParam<OracleCase> {};

TEST_P(YmOracle, MatchesTheOriginalLibrary) {
    const OracleCase& c = GetParam();
    const std::string oracle = FindOracle();
    if (oracle.empty()) GTEST_SKIP() << "ym2wav (Debian package stymulator) is not installed: oracle comparison skipped";
    VORNELLE_REQUIRE_TESTDATA(c.rel);
    const std::string wav = ScratchDir() + "/oracle.wav";
    const std::string cmd = ShellQuote(oracle) + " " + ShellQuote(TestDataPath(c.rel)) + " " +
                            ShellQuote(wav) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const Signal theirs = ReadWav(wav);
    const Signal ours = RenderOurs(TestDataPath(c.rel));
    ASSERT_EQ(theirs.rate, 44100);
    ASSERT_GT(ours.samples.size(), 0u);

    // Same length within one frame (20 ms), allowing for ym2wav's last
    // 1024-sample block and our last 480-frame block.
    const double slack = 0.020 + 1024.0 / 44100 + 480.0 / 48000;
    EXPECT_NEAR(ours.Seconds(), theirs.Seconds(), slack);
    std::printf("[ oracle   ] %s: length ours %.3f s, ym2wav %.3f s\n", c.rel, ours.Seconds(), theirs.Seconds());
    if (!c.compareSound) return;

    // Overall level and its course over time.
    const auto lo = Loudness(ours), lt = Loudness(theirs);
    const size_t windows = std::min(lo.size(), lt.size());
    double po = 0, pt = 0, courseDiff = 0;
    for (size_t i = 0; i < windows; ++i) {
        po += std::pow(10.0, lo[i] / 10);
        pt += std::pow(10.0, lt[i] / 10);
        courseDiff += std::fabs(lo[i] - lt[i]);
    }
    const double levelDb = 10 * std::log10(po / pt);
    courseDiff /= double(windows);
    EXPECT_NEAR(levelDb, 0.0, 1.5) << "overall level";
    EXPECT_LT(courseDiff, 2.0) << "mean level difference per half second";

    // Spectrum: bands within 40 dB of the oracle's loudest.
    const auto bo = BandLevels(ours), bt = BandLevels(theirs);
    const double top = *std::max_element(bt.begin(), bt.end());
    double meanDiff = 0, worst = 0;
    int counted = 0, worstBand = 0;
    for (int b = 0; b < kBands; ++b) {
        if (bt[b] < top - 40) continue;
        const double d = std::fabs(bo[b] - bt[b]);
        meanDiff += d;
        if (d > worst) worst = d, worstBand = b;
        ++counted;
    }
    meanDiff /= counted;
    EXPECT_LT(meanDiff, 1.75) << "mean third-octave difference";
    EXPECT_LT(worst, 7.0) << "at " << BandCentre(worstBand) << " Hz";
    std::printf("[ oracle   ] %s: level %+.2f dB, level course %.2f dB, spectrum mean %.2f dB, "
                "worst %.2f dB at %.0f Hz\n",
                c.rel, levelDb, courseDiff, meanDiff, worst, BandCentre(worstBand));
}

INSTANTIATE_TEST_SUITE_P(Files, YmOracle, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OracleCase>& info) {
                             std::string name;
                             for (const char* p = info.param.rel + 3; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
