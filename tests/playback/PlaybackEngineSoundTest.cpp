// The engine end to end under Wine: it plays through the real output onto the
// PulseAudio null sink while the sink's monitor is recorded, and the
// recording is compared with the decoder's own off-line render.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

void Wait(double seconds) { std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000))); }

// The decoder's own render of `seconds` from the start of a subsong, through
// a separate equalizer and the volume, as the engine should play it.
std::vector<float> Reference(const std::string& path, int subsong, double seconds, float eqBand4Db, double volume) {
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

struct Segment {
    size_t begin, end;
};  // frames of the recording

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

// Compares a segment with the reference in 0.1 s windows. The first window
// is searched within 0.3 s of `expectedSec`, where the segment should start;
// each later one within 40 ms of where the previous one matched, or again
// within 0.3 s after a window that did not match, so that a block the loaded
// machine's audio threads dropped or delayed spoils a window, not the rest.
Match MatchSegment(const std::vector<float>& rec, Segment seg, const std::vector<float>& ref, double expectedSec) {
    const long win = kRate / 10, skip = kRate / 20, wide = kRate * 3 / 10, narrow = kRate / 25;
    const long refFrames = static_cast<long>(ref.size() / 2);
    std::vector<double> corr, level;
    long expected = static_cast<long>(expectedSec * kRate) + skip, radius = wide;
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
        const bool matched = best > 0.97;
        expected = (matched ? bestAt : expected) + win;
        radius = matched ? narrow : wide;
    }
    size_t good = 0;
    for (double c : corr) good += c > 0.97;
    return Match{Median(corr), corr.empty() ? 0.0 : double(good) / corr.size(), Median(level), firstAt};
}

const char* const kMain = "mod/tecnoballz.mod";
const char* const kMulti = "mod/CV_BOSS.MOD";   // 3 subsongs
const char* const kShort = "mod/hiscreen.mod";  // 7.68 s

// Collects what a played scenario got wrong in timing or sound; on a loaded
// machine Wine's audio threads now and then miss their turn, so such faults
// are judged over several attempts.
struct Problems {
    std::string text;
    void Check(bool ok, const std::string& what) {
        if (!ok) text += "  " + what + "\n";
    }
};

std::string Fmt(const char* format, double a, double b = 0, double c = 0, double d = 0) {
    char buf[200];
    std::snprintf(buf, sizeof buf, format, a, b, c, d);
    return buf;
}

// The sink's recording as interleaved stereo.
std::vector<float> Interleaved(const Recording& r) {
    std::vector<float> rec(r.left.size() * 2);
    for (size_t k = 0; k < r.left.size(); ++k) {
        rec[2 * k] = r.left[k];
        rec[2 * k + 1] = r.right[k];
    }
    return rec;
}

// The recording without runs of 8 or more silent frames: the gaps a late
// audio thread leaves, which would stretch a fade measured against time.
std::vector<float> WithoutGaps(const std::vector<float>& rec) {
    std::vector<float> out;
    size_t run = 0;
    for (size_t k = 0; k < rec.size() / 2; ++k) {
        if (rec[2 * k] == 0.0f && rec[2 * k + 1] == 0.0f) {
            ++run;
            continue;
        }
        if (run > 0 && run < 8) out.insert(out.end(), 2 * run, 0.0f);
        run = 0;
        out.push_back(rec[2 * k]);
        out.push_back(rec[2 * k + 1]);
    }
    return out;
}

struct Expect {
    const char* name;
    const std::vector<float>* ref;
    double at;
    double length;
};

// Plays through `play` while recording, then compares each stretch of sound
// with what the decoder renders. Returns the problems found.
template <class Play>
std::string PlayAndCompare(const char* name, Play play, const std::vector<Expect>& expects) {
    Problems p;
    SinkRecorder recorder(name);
    EXPECT_TRUE(recorder.Start()) << "the sink monitor delivers nothing";
    play(p);
    Wait(0.3);
    EXPECT_TRUE(recorder.Stop());
    Recording recording;
    EXPECT_TRUE(recorder.Read(recording));
    const std::vector<float> rec = Interleaved(recording);
    const std::vector<Segment> segs = Segments(rec);
    if (segs.size() != expects.size()) {
        std::string found;
        for (const Segment& s : segs) found += Fmt(" %.2f-%.2f", s.begin / double(kRate), s.end / double(kRate));
        return p.text + Fmt("  %.0f stretches of sound expected, found:", double(expects.size())) + found + "\n";
    }
    for (size_t i = 0; i < expects.size(); ++i) {
        const Expect& e = expects[i];
        const double len = (segs[i].end - segs[i].begin) / double(kRate);
        const Match m = MatchSegment(rec, segs[i], *e.ref, e.at);
        const std::string what = std::string(e.name) +
                                 Fmt(": %.2f s long, correlation %.5f (%.0f%% of windows), level %+.3f dB", len,
                                     m.correlation, 100 * m.wellMatched, m.levelDb) +
                                 Fmt(", starts at %.3f s", m.refSeconds);
        std::printf("%s\n", what.c_str());
        p.Check(std::fabs(len - e.length) < 0.25 && m.correlation > 0.99 && m.wellMatched >= 0.75 &&
                    std::fabs(m.levelDb) < 0.3 && std::fabs(m.refSeconds - e.at) < 0.1,
                what);
    }
    return p.text;
}

// Runs `attempt` up to three times until it finds nothing wrong: on a loaded
// machine Wine's audio threads and the recorder now and then miss their turn;
// a fault of the engine shows in every attempt. When every attempt ran with
// threads starved, the test is skipped with the attempts' reports.
template <class Attempt>
void Retried(Attempt attempt) {
    std::string log;
    bool allStarved = true;
    for (int n = 1; n <= 3; ++n) {
        WakeLatencyProbe probe;
        const std::string problems = attempt();
        const double lateMs = probe.Stop();
        if (::testing::Test::HasFailure() || problems.empty()) return;
        allStarved = allStarved && lateMs >= kStarvedWakeMs;
        log += "attempt " + std::to_string(n) + " (" + probe.Describe() + "):\n" + problems;
    }
    if (allStarved) GTEST_SKIP() << "machine too busy for a clean real-time recording under Wine:\n" << log;
    ADD_FAILURE() << "every attempt went wrong:\n" << log;
}

class PlaybackEngineSound : public ::testing::Test {
protected:
    // Under Wine the first audio stream of a process stops being serviced when
    // the recorder is started beside it; later streams are not affected. A
    // throwaway first stream keeps that out of the tests.
    static void SetUpTestSuite() {
        PlaybackEngine first;
        first.Start();
        Wait(0.3);
    }

    void SetUp() override {
        VORNELLE_REQUIRE_SINK();
        ASSERT_EQ(SinkRecorder::SinkRate(), kRate);
        ASSERT_TRUE(engine.Start()) << engine.audioLog;
        engine.SetVolume(static_cast<float>(kVolume));
        engine.equalizer.SetBandDb(4, 6.0f);
    }

    // Skips a test that plays the real modules when they are absent.
    bool ModulesMissing() {
        for (const char* f : {kMain, kMulti, kShort})
            if (!FileExists(TestDataPath(f))) {
                missing = TestDataPath(f);
                return true;
            }
        return false;
    }

    // Loads a file without letting its opening reach the sink, then pauses.
    void LoadPaused(const char* file) {
        engine.SetVolume(0.0f);
        ASSERT_TRUE(engine.LoadAndPlay(TestDataPath(file))) << engine.lastError;
        engine.Pause();
        engine.SetVolume(static_cast<float>(kVolume));
    }

    void PlayFor(double seconds) {
        engine.Resume();
        Wait(seconds);
        engine.Pause();
        Wait(0.5);
    }

    PlaybackEngine engine;
    std::string missing;
};

TEST_F(PlaybackEngineSound, StartsOnceOnTheSharedOutput) {
    EXPECT_FALSE(engine.usingWaveOut) << "Wine's shared WASAPI stream should take it";
    EXPECT_FALSE(engine.wasapi.exclusive) << "Wine refuses exclusive mode";
    EXPECT_EQ(engine.audioLog.rfind("--- WASAPI attempt 1/3 ---\n", 0), 0u) << engine.audioLog;
    const std::string log = engine.audioLog;
    EXPECT_TRUE(engine.Start());
    EXPECT_EQ(engine.audioLog, log) << "a second start changes nothing";
}

TEST_F(PlaybackEngineSound, PlaysPausesAndResumesThroughAFailedLoad) {
    if (ModulesMissing()) GTEST_SKIP() << "test data not found, skipped: " << missing;
    const std::vector<float> ref = Reference(TestDataPath(kMain), 0, 6.0, 6.0f, kVolume);
    Retried([&] {
        double pausedAt = 0;
        std::vector<Expect> expects = {{"from the start", &ref, 0.0, 2.0}, {"resumed", &ref, 0.0, 0.8}};
        return PlayAndCompare(
            "engine_play",
            [&](Problems&) {
                ASSERT_TRUE(engine.LoadAndPlay(TestDataPath(kMain))) << engine.lastError;
                Wait(1.0);
                const std::string missing = TestDataPath("mod/no such file.mod");
                EXPECT_FALSE(engine.LoadAndPlay(missing));
                EXPECT_EQ(engine.lastError.rfind("File does not exist at this path", 0), 0u) << engine.lastError;
                EXPECT_NE(engine.lastError.find(missing), std::string::npos);
                Wait(1.0);
                engine.Pause();
                pausedAt = engine.PositionSeconds();
                expects[1].at = pausedAt;
                Wait(0.8);
                EXPECT_EQ(engine.PositionSeconds(), pausedAt) << "paused: the position stands still";
                PlayFor(0.8);
            },
            expects);
    });
}

TEST_F(PlaybackEngineSound, PlaysFromTheSeekTarget) {
    if (ModulesMissing()) GTEST_SKIP() << "test data not found, skipped: " << missing;
    const std::vector<float> ref = Reference(TestDataPath(kMain), 0, 42.0, 6.0f, kVolume);
    Retried([&] {
        return PlayAndCompare("engine_seek",
                              [&](Problems&) {
                                  LoadPaused(kMain);
                                  engine.SeekSeconds(40.0);
                                  EXPECT_EQ(engine.PositionSeconds(), 40.0);
                                  PlayFor(1.0);
                              },
                              {{"after seeking to 40 s", &ref, 40.0, 1.0}});
    });
}

TEST_F(PlaybackEngineSound, PlaysTheChosenSubsong) {
    if (ModulesMissing()) GTEST_SKIP() << "test data not found, skipped: " << missing;
    const std::vector<float> ref = Reference(TestDataPath(kMulti), 1, 3.0, 6.0f, kVolume);
    Retried([&] {
        return PlayAndCompare("engine_subsong",
                              [&](Problems&) {
                                  LoadPaused(kMulti);
                                  Wait(0.3);
                                  EXPECT_TRUE(engine.SelectSubsong(1));
                                  EXPECT_EQ(engine.Metadata().currentSubsong, 1);
                                  EXPECT_EQ(engine.PositionSeconds(), 0.0);
                                  PlayFor(1.0);
                              },
                              {{"subsong 1", &ref, 0.0, 1.0}});
    });
}

TEST_F(PlaybackEngineSound, RaisesTheEndedFlagAfterTheLastFrame) {
    if (ModulesMissing()) GTEST_SKIP() << "test data not found, skipped: " << missing;
    LoadPaused(kShort);
    engine.SeekSeconds(7.0);
    engine.Resume();
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        Wait(0.02);
        ended = engine.ConsumeEndedFlag();
    }
    EXPECT_TRUE(ended) << "no end flag at " << engine.PositionSeconds() << " s of a 7.68 s module";
    EXPECT_GE(engine.PositionSeconds(), 7.6);
}

TEST_F(PlaybackEngineSound, FadesATrackWithoutLengthOver4SecondsThenEnds) {
    engine.SetVolume(1.0f);
    engine.equalizer.Reset();
    engine.maxLoopSec = 1.0;
    Retried([&] {
        Problems p;
        SinkRecorder recorder("engine_fade");
        EXPECT_TRUE(recorder.Start()) << "the sink monitor delivers nothing";
        auto sine = std::make_unique<FakeDecoder>();
        sine->sample = [](uint64_t k, int) { return static_cast<float>(0.5 * std::sin(k * 2 * M_PI * 440 / kRate)); };
        const auto start = std::chrono::steady_clock::now();
        PlaybackEngineTestAccess::Install(engine, std::move(sine));
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
            Wait(0.02);
            ended = engine.ConsumeEndedFlag();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(ended);
        p.Check(std::fabs(seconds - 5.0) < 0.5, Fmt("ended after %.2f s, not 5 s", seconds));
        Wait(0.3);
        EXPECT_TRUE(recorder.Stop());
        Recording recording;
        EXPECT_TRUE(recorder.Read(recording));
        const std::vector<float> rec = WithoutGaps(Interleaved(recording));
        const std::vector<Segment> segs = Segments(rec);
        if (segs.size() != 1) return p.text + Fmt("  %.0f stretches of sound, not one\n", double(segs.size()));

        // 1 s at full level, then a linear ramp to silence over 4 s.
        const Segment f = segs[0];
        const double full = 0.5 / std::sqrt(2.0);
        std::string fade = Fmt("fade: %.2f s long, gains", (f.end - f.begin) / double(kRate));
        bool ok = std::fabs((f.end - f.begin) / double(kRate) - 5.0) < 0.1;
        struct Point {
            double sec;
            double gain;
        };
        for (const Point& pt : {Point{0.5, 1.0}, Point{2.0, 0.75}, Point{3.0, 0.5}, Point{4.0, 0.25}}) {
            const size_t at = f.begin + static_cast<size_t>((pt.sec - 0.05) * kRate);
            const double g = Rms(&rec[2 * at], 2 * kRate / 10) / full;
            fade += Fmt(" %.3f (want %.2f)", g, pt.gain);
            ok = ok && std::fabs(g - pt.gain) < 0.04;
        }
        std::printf("%s\n", fade.c_str());
        p.Check(ok, fade);
        return p.text;
    });
}

}  // namespace
