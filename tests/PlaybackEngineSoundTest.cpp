// The engine end to end under Wine: it plays through the real output onto the
// PulseAudio null sink while the sink's monitor is recorded, and the
// recording is compared with the decoder's own off-line render.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Equalizer.h"
#include "FakeDecoder.h"
#include "OpenmptDecoder.h"
#include "PlaybackEngine.h"
#include "SinkRecorder.h"
#include "TestData.h"

struct PlaybackEngineTestAccess {
    static void Install(PlaybackEngine& e, std::unique_ptr<IDecoder> d) { e.InstallDecoder(std::move(d)); }
};

namespace {

constexpr int kRate = 48000;
constexpr double kVolume = 0.5;

void Wait(double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
}

// The decoder's own render of `seconds` from the start of a subsong, through
// a separate equalizer and the volume, as the engine should play it.
std::vector<float> Reference(const std::string& path, int subsong, double seconds, float eqBand4Db,
                             double volume) {
    OpenmptDecoder dec;
    EXPECT_TRUE(dec.Open(path));
    dec.SetStereoSeparation(50);
    dec.SetInterpolationFilter(8);
    if (subsong) {
        EXPECT_TRUE(dec.SelectSubsong(subsong));
    }
    Equalizer eq;
    eq.SetBandDb(4, eqBand4Db);
    std::vector<float> out(static_cast<size_t>(seconds * kRate) * 2);
    size_t done = 0;
    while (done < out.size() / 2) {
        size_t n = dec.Render(&out[2 * done], std::min<size_t>(480, out.size() / 2 - done));
        if (n == 0) break;
        if (!eq.IsFlat()) eq.Process(&out[2 * done], n, kRate);
        done += n;
    }
    out.resize(done * 2);
    for (float& x : out) x = static_cast<float>(x * volume);
    return out;
}

struct Segment { size_t begin, end; };  // frames of the recording

// Stretches of sound separated by at least 0.3 s of digital silence; shorter
// stretches than 0.15 s are dropped.
std::vector<Segment> Segments(const std::vector<float>& rec) {
    std::vector<Segment> out;
    const size_t frames = rec.size() / 2, minGap = kRate * 3 / 10, minLen = kRate * 15 / 100;
    size_t start = SIZE_MAX, lastSound = 0;
    for (size_t k = 0; k < frames; ++k) {
        const bool sound = std::fabs(rec[2 * k]) > 1e-5f || std::fabs(rec[2 * k + 1]) > 1e-5f;
        if (!sound) continue;
        if (start != SIZE_MAX && k - lastSound > minGap) {
            if (lastSound + 1 - start >= minLen) out.push_back({start, lastSound + 1});
            start = SIZE_MAX;
        }
        if (start == SIZE_MAX) start = k;
        lastSound = k;
    }
    if (start != SIZE_MAX && lastSound + 1 - start >= minLen) out.push_back({start, lastSound + 1});
    return out;
}

double Correlation(const float* a, const float* b, size_t samples) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < samples; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

double Rms(const float* a, size_t samples) {
    double s = 0;
    for (size_t i = 0; i < samples; ++i) s += double(a[i]) * a[i];
    return std::sqrt(s / std::max<size_t>(samples, 1));
}

struct Match {
    double correlation;  // median over the windows
    double wellMatched;  // fraction of windows above 0.97
    double levelDb;      // median level of recording over reference
    double refSeconds;   // where in the reference the segment starts
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Compares a segment with the reference in 0.25 s windows. The first window
// is searched within 0.3 s of `expectedSec`, each later one within 40 ms of
// where the previous one matched, so that a block the loaded machine's audio
// threads dropped or delayed spoils one window, not the rest.
Match MatchSegment(const std::vector<float>& rec, Segment seg, const std::vector<float>& ref,
                   double expectedSec) {
    const long win = kRate / 4, skip = kRate / 10;
    const long refFrames = static_cast<long>(ref.size() / 2);
    std::vector<double> corr, level;
    long expected = static_cast<long>(expectedSec * kRate) + skip, radius = kRate * 3 / 10;
    double firstAt = -1;
    for (long k = static_cast<long>(seg.begin) + skip; k + win + skip <= static_cast<long>(seg.end); k += win) {
        const float* probe = &rec[2 * k];
        double best = -2;
        long bestAt = -1;
        for (long at = std::max(0L, expected - radius); at <= expected + radius && at + win <= refFrames; ++at) {
            const double c = Correlation(probe, &ref[2 * at], 2 * win);
            if (c > best) {
                best = c;
                bestAt = at;
            }
        }
        if (bestAt < 0) break;
        if (firstAt < 0) firstAt = static_cast<double>(bestAt - skip) / kRate;
        corr.push_back(best);
        level.push_back(20 * std::log10(Rms(probe, 2 * win) / Rms(&ref[2 * bestAt], 2 * win)));
        expected = bestAt + win;
        radius = kRate / 25;
    }
    size_t good = 0;
    for (double c : corr) good += c > 0.97;
    return Match{Median(corr), corr.empty() ? 0.0 : double(good) / corr.size(), Median(level), firstAt};
}

TEST(PlaybackEngineSound, PlaysWhatTheDecoderRendersThroughTheSharedOutput) {
    const std::string main = "mod/tecnoballz.mod", multi = "mod/CV_BOSS.MOD", shortMod = "mod/hiscreen.mod";
    VORNELLE_REQUIRE_TESTDATA(main);
    VORNELLE_REQUIRE_TESTDATA(multi);
    VORNELLE_REQUIRE_TESTDATA(shortMod);

    const std::string why = SinkRecorder::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(SinkRecorder::SinkRate(), kRate);
    SinkRecorder recorder("engine_sound_test");
    ASSERT_TRUE(recorder.Start()) << "the sink monitor delivers nothing";

    PlaybackEngine engine;
    ASSERT_TRUE(engine.Start()) << engine.audioLog;
    EXPECT_FALSE(engine.usingWaveOut) << "Wine's shared WASAPI stream should take it";
    EXPECT_EQ(engine.audioLog.rfind("--- WASAPI attempt 1/3 ---\n", 0), 0u) << engine.audioLog;
    const std::string log = engine.audioLog;
    EXPECT_TRUE(engine.Start());
    EXPECT_EQ(engine.audioLog, log) << "a second start changes nothing";

    engine.SetVolume(static_cast<float>(kVolume));
    engine.equalizer.SetBandDb(4, 6.0f);

    // A: plays from the start; a failed load in the middle changes nothing.
    ASSERT_TRUE(engine.LoadAndPlay(TestDataPath(main))) << engine.lastError;
    Wait(1.5);
    const std::string missing = TestDataPath("mod/no such file.mod");
    EXPECT_FALSE(engine.LoadAndPlay(missing));
    EXPECT_NE(engine.lastError.find("File does not exist at this path"), std::string::npos);
    EXPECT_NE(engine.lastError.find(missing), std::string::npos);
    Wait(1.5);
    engine.Pause();
    const double pausedAt = engine.PositionSeconds();
    Wait(0.8);
    EXPECT_EQ(engine.PositionSeconds(), pausedAt) << "paused: position stands still";
    EXPECT_NEAR(pausedAt, 3.0, 0.4);

    // B: resumes where it paused.
    engine.Resume();
    Wait(1.0);
    engine.Pause();
    Wait(0.8);

    // C: after a seek.
    engine.SeekSeconds(40.0);
    EXPECT_EQ(engine.PositionSeconds(), 40.0);
    engine.Resume();
    Wait(1.0);
    engine.Pause();
    Wait(0.8);

    // D: the second subsong of another module.
    ASSERT_TRUE(engine.LoadAndPlay(TestDataPath(multi))) << engine.lastError;
    engine.Pause();
    ASSERT_TRUE(engine.SelectSubsong(1));
    EXPECT_EQ(engine.Metadata().currentSubsong, 1);
    EXPECT_EQ(engine.PositionSeconds(), 0.0);
    Wait(0.8);
    engine.Resume();
    Wait(1.0);
    engine.Pause();
    Wait(0.8);

    // E: a module played to its end raises the ended flag.
    ASSERT_TRUE(engine.LoadAndPlay(TestDataPath(shortMod)));
    engine.SeekSeconds(6.5);
    bool ended = false;
    for (int i = 0; i < 80 && !ended; ++i) {
        Wait(0.05);
        ended = engine.ConsumeEndedFlag();
    }
    EXPECT_TRUE(ended) << "no end after " << engine.PositionSeconds() << " s";
    Wait(0.8);

    // F: a track without a known length fades over 4 s after maxLoopSec, then ends.
    engine.SetVolume(1.0f);
    engine.equalizer.Reset();
    engine.maxLoopSec = 1.0;
    auto sine = std::make_unique<FakeDecoder>();
    sine->sample = [](uint64_t k, int) { return static_cast<float>(0.5 * std::sin(k * 2 * M_PI * 440 / kRate)); };
    const auto fadeStart = std::chrono::steady_clock::now();
    PlaybackEngineTestAccess::Install(engine, std::move(sine));
    ended = false;
    while (!ended && std::chrono::steady_clock::now() - fadeStart < std::chrono::seconds(8)) {
        Wait(0.02);
        ended = engine.ConsumeEndedFlag();
    }
    const double fadeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fadeStart).count();
    EXPECT_TRUE(ended);
    EXPECT_NEAR(fadeSeconds, 5.0, 0.5);
    Wait(0.5);
    engine.Shutdown();
    ASSERT_TRUE(recorder.Stop());
    Recording recording;
    ASSERT_TRUE(recorder.Read(recording));
    std::vector<float> rec(recording.left.size() * 2);
    for (size_t k = 0; k < recording.left.size(); ++k) {
        rec[2 * k] = recording.left[k];
        rec[2 * k + 1] = recording.right[k];
    }

    const std::vector<Segment> segs = Segments(rec);
    ASSERT_GE(segs.size(), 6u) << "recorded " << rec.size() / 2 / double(kRate) << " s";
    for (const Segment& s : segs)
        std::printf("segment %.3f .. %.3f s\n", s.begin / double(kRate), s.end / double(kRate));

    const std::vector<float> refMain = Reference(TestDataPath(main), 0, 45.0, 6.0f, kVolume);
    const std::vector<float> refMulti = Reference(TestDataPath(multi), 1, 3.0, 6.0f, kVolume);
    struct Expect { const char* name; size_t seg; const std::vector<float>* ref; double at; double length; };
    const Expect expects[] = {
        {"A: from the start", 0, &refMain, 0.0, 3.0},
        {"B: resumed", 1, &refMain, pausedAt, 1.0},
        {"C: after seeking to 40 s", 2, &refMain, 40.0, 1.0},
        {"D: subsong 1", 3, &refMulti, 0.0, 1.0},
    };
    for (const Expect& e : expects) {
        const Segment s = segs[e.seg];
        EXPECT_NEAR((s.end - s.begin) / double(kRate), e.length, 0.25) << e.name;
        const Match m = MatchSegment(rec, s, *e.ref, e.at);
        std::printf("%s: correlation %.5f (%.0f%% of windows matched), level %+.3f dB, at %.3f s\n",
                    e.name, m.correlation, 100 * m.wellMatched, m.levelDb, m.refSeconds);
        EXPECT_GT(m.correlation, 0.99) << e.name;
        EXPECT_GE(m.wellMatched, 0.75) << e.name;
        EXPECT_NEAR(m.levelDb, 0.0, 0.3) << e.name;
        EXPECT_NEAR(m.refSeconds, e.at, 0.1) << e.name;
    }

    // The fade: 1 s at full level, then a linear ramp to silence over 4 s.
    const Segment f = segs.back();
    EXPECT_NEAR((f.end - f.begin) / double(kRate), 5.0, 0.1);
    const double full = 0.5 / std::sqrt(2.0);
    struct Point { double sec; double gain; };
    for (const Point& p : {Point{0.5, 1.0}, Point{2.0, 0.75}, Point{3.0, 0.5}, Point{4.0, 0.25}}) {
        const size_t at = f.begin + static_cast<size_t>((p.sec - 0.05) * kRate);
        EXPECT_NEAR(Rms(&rec[2 * at], 2 * kRate / 10) / full, p.gain, 0.04) << "at " << p.sec << " s";
    }
}

}  // namespace
