// Visualisers: the spectrum's levels as a pure function (both builds); the
// views over a playing engine with real modules and small fakes (Windows).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UiHarness.h"
#include "visualizer.h"

namespace {

using visualizer::kBands;
using visualizer::UpdateSpectrum;

constexpr double kPi = 3.14159265358979323846;

// Fills n samples of a sine at `hz` for a 48000 Hz rate, so 1000 Hz gives 48 samples per cycle and
// the 1024 samples used below hold about 21.3 cycles.
std::vector<float> Sine(double hz, size_t n, float amplitude = 1.0f) {
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = amplitude * static_cast<float>(std::sin(2 * kPi * hz * i / 48000.0));
    return s;
}

TEST(Spectrum, FullScaleSineFillsItsBandAndLeavesFarBandsLow) {
    const std::vector<float> s = Sine(1000.0, 1024);
    float levels[kBands] = {};
    // The same buffer is passed as left and right, so the mono mix is the sine itself at full
    // scale.
    UpdateSpectrum(s.data(), s.data(), s.size(), levels);
    EXPECT_FLOAT_EQ(levels[12], 1.0f) << "band 12 (993 Hz) is limited to full height";
    // The bands at both ends, 0 to 5 and 19 to 23, must stay under 0.02. The bands next to 12 are
    // left unchecked, since some of the tone leaks into them.
    for (int k : {0, 1, 2, 3, 4, 5, 19, 20, 21, 22, 23}) EXPECT_LT(levels[k], 0.02f) << "band " << k;
    // The mono mix: opposite channels cancel.
    std::vector<float> inverted(s);
    for (float& v : inverted) v = -v;
    float cancelled[kBands] = {};
    // Left plus right is exactly zero in every sample, so every band must come out as an exact 0
    // rather than merely small.
    UpdateSpectrum(s.data(), inverted.data(), s.size(), cancelled);
    for (int k = 0; k < kBands; ++k) EXPECT_EQ(cancelled[k], 0.0f);
}

TEST(Spectrum, LevelsRiseAtOnceAndDecayAfterSilence) {
    const std::vector<float> loud = Sine(1000.0, 1024), quiet(1024, 0.0f);
    float levels[kBands] = {};
    // One loud frame sets band 12 to its 1.0 ceiling, which is where the decay below starts.
    UpdateSpectrum(loud.data(), loud.data(), 1024, levels);
    ASSERT_FLOAT_EQ(levels[12], 1.0f);
    // Each silent frame keeps 82 %: a tenth is passed in the twelfth frame.
    const struct {
        int frames;
        float level;
    } steps[] = {{1, 0.82f}, {2, 0.6724f}, {11, 0.11279f}, {12, 0.09249f}};
    // `done` is not reset between steps, so each step's count is measured from the loud frame, not
    // from the previous step.
    int done = 0;
    for (const auto& step : steps) {
        // Only the frames still missing up to `step.frames` are rendered, for example nine more to
        // go from 2 to 11.
        for (; done < step.frames; ++done) UpdateSpectrum(quiet.data(), quiet.data(), 1024, levels);
        EXPECT_NEAR(levels[12], step.level, 1e-4) << step.frames << " silent frames";
    }
    // A louder frame again lifts the band at once.
    UpdateSpectrum(loud.data(), loud.data(), 1024, levels);
    EXPECT_FLOAT_EQ(levels[12], 1.0f);
}

// Inputs below 64 frames must change nothing, not even the decay, so the levels start at a
// recognisable 0.5.
TEST(Spectrum, TooShortInputLeavesTheLevelsUntouched) {
    float levels[kBands];
    for (int k = 0; k < kBands; ++k) levels[k] = 0.5f;
    const std::vector<float> s = Sine(1000.0, 64), quiet(64, 0.0f);
    // Covers an empty input, a single frame and one frame short of the minimum.
    for (size_t n : {0, 1, 63}) {
        UpdateSpectrum(s.data(), s.data(), n, levels);
        for (int k = 0; k < kBands; ++k) ASSERT_EQ(levels[k], 0.5f) << n << " frames, band " << k;
    }
    UpdateSpectrum(quiet.data(), quiet.data(), 64, levels);
    // 64 silent frames are accepted and apply one decay step: 0.5 × 0.82 = 0.41.
    EXPECT_FLOAT_EQ(levels[0], 0.41f) << "64 frames are enough";
}

}  // namespace

#ifdef _WIN32
#include <algorithm>
#include <cstdio>
#include <memory>

#include "IDecoder.h"
#include "PlaybackEngine.h"
#include "TestData.h"
#include "theme.h"

// Reaches the engine's `InstallDecoder`, `decoderMutex` and `PublishPatternPosition` from the
// tests, so they can swap in a fake decoder and publish its position without running audio.
struct PlaybackEngineTestAccess {
    static void Install(PlaybackEngine& e, std::unique_ptr<IDecoder> d) { e.InstallDecoder(std::move(d)); }
    // What the audio thread does after a block: the view shows the decoder's position from then on.
    static void Played(PlaybackEngine& e) {
        // The publish is done while holding `decoderMutex`, as after a real block, so the view
        // reads the position exactly as it would in playback.
        std::lock_guard<std::mutex> lock(e.decoderMutex);
        e.PublishPatternPosition();
    }
};

namespace {

using ui_test::UiHarness;

constexpr ImU32 kDisabledText = IM_COL32(120, 120, 132, 255);

// A tracker-like decoder whose pattern, cells and names the test chooses.
class PatternFake : public IDecoder {
public:
    // Public so each test can set the position, pattern size and channel count before or between
    // frames.
    int pattern = 0, row = 0, rows = 64, channels = 4;
    std::string cellPrefix = "C-";
    std::vector<std::string> instruments, samples;
    std::vector<bool> mutes = std::vector<bool>(64, false);
    // Gives the value of frame k; both channels get the same value, so the spectrum's mono mix
    // equals it.
    std::function<float(size_t)> sample = [](size_t) { return 0.0f; };
    // Mutable because they are counted inside const overrides. The tests read them to tell cached
    // text from fresh decoder reads.
    mutable int cellCalls = 0;
    mutable int stateCalls = 0;  // position, sizes and mutes asked
    // Advances across `Render` calls, so consecutive blocks continue one waveform instead of
    // restarting it.
    size_t frame = 0;

    bool Open(const std::string&) override { return true; }
    size_t Render(float* out, size_t frames) override {
        // Writes interleaved stereo: frame i fills out[2i] and out[2i+1].
        for (size_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = sample(frame++);
        return frames;
    }
    TrackMetadata Metadata() const override { return TrackMetadata(); }
    bool SupportsPatternView() const override { return true; }
    // The comma operator counts the read, then returns the field.
    int CurrentPattern() const override { return ++stateCalls, pattern; }
    int CurrentRow() const override { return ++stateCalls, row; }
    int PatternNumRows(int) const override { return ++stateCalls, rows; }
    int NumPatternChannels() const override { return channels; }
    // Encodes pattern, row and channel in the text after the prefix. For example, pattern 0, row
    // 257, channel 0 reads "C-0.257.0", so a test can see which cell was drawn.
    std::string FormatPatternCell(int p, int r, int c) const override {
        ++cellCalls;
        char cell[32];
        std::snprintf(cell, sizeof cell, "%d.%d.%d", p, r, c);
        return cellPrefix + cell;
    }
    bool SupportsChannelMute() const override { return true; }
    void SetChannelMute(int c, bool m) override { mutes[c] = m; }
    bool GetChannelMute(int c) const override { return ++stateCalls, mutes[c]; }
    bool SupportsInstrumentList() const override { return true; }
    std::vector<std::string> InstrumentNames() const override { return instruments; }
    std::vector<std::string> SampleNames() const override { return samples; }
};

// Keeps the raw pointer before the unique_ptr moves into the engine, so the test can still change
// the fake's fields afterwards.
PatternFake* InstallFake(PlaybackEngine& engine, std::unique_ptr<PatternFake> fake = std::make_unique<PatternFake>()) {
    PatternFake* raw = fake.get();
    PlaybackEngineTestAccess::Install(engine, std::move(fake));
    return raw;
}

// A harness drawing one visualiser with the player's theme.
struct ViewFixture {
    UiHarness h{ImVec2(2400, 900)};
    PlaybackEngine engine;

    ViewFixture() {
        // The theme supplies the colours and the 16-pixel window padding that the geometry checks
        // below assume.
        theme::Apply();
        // Needed for `TextLines`, `HasText` and `Find` to see the drawn text.
        h.captureText = true;
    }
    // Draws the view at scale 1.0 inside the harness for two frames.
    void Show(void (*view)(PlaybackEngine&, ImVec2, float), ImVec2 size = ImVec2(2300, 600)) {
        h.draw = [this, view, size] { view(engine, size, 1.0f); };
        h.Frame(2);
    }
    void ShowPlain(void (*view)(PlaybackEngine&, ImVec2), ImVec2 size = ImVec2(2300, 600)) {
        h.draw = [this, view, size] { view(engine, size); };
        h.Frame(2);
    }
    bool Load(const std::string& rel) { return engine.LoadAndPlay(TestDataPath(rel)); }
    // Plays through the render callback until the module reaches `row` of its
    // first pattern; false when it does not within a minute.
    bool PlayToRow(int row) {
        // Holds 256 interleaved stereo frames.
        std::vector<float> block(2 * 256);
        const int pattern = engine.CurrentPattern();
        // 48000 × 60 / 256 = 11250 blocks, which is one minute of audio at 48 kHz.
        for (int i = 0; i < 48000 * 60 / 256; ++i) {
            // The pattern is compared too, so reaching the same row number in a later pattern does
            // not count.
            if (engine.CurrentPattern() == pattern && engine.CurrentRow() == row) return true;
            engine.RenderCallback(block.data(), 256);
        }
        return false;
    }
};

std::string RTrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The lines of pattern rows that were drawn ("XX | ..."), in order.
std::vector<std::string> RowLines(const UiHarness& h) {
    std::vector<std::string> rows;
    for (const std::string& line : h.TextLines()) {
        // Drops leading blanks. An all-blank line is kept whole, and the check below then rejects
        // it.
        const std::string t =
            line.substr(line.find_first_not_of(' ') == std::string::npos ? 0 : line.find_first_not_of(' '));
        // A row line has a two-character label followed by " | " at offset 2, as in "0A | C-...".
        if (t.size() > 5 && t.compare(2, 3, " | ") == 0) rows.push_back(RTrim(t));
    }
    return rows;
}

std::string ExpectedRow(PlaybackEngine& e, int pattern, int r, int channels) {
    char label[8];
    // Only the low byte is shown, so row 257 is labelled "01 | ".
    std::snprintf(label, sizeof label, "%02X | ", r & 0xFF);
    std::string s = label;
    // At most 16 channels are expected as text, whatever the decoder reports. The trailing blank
    // is trimmed, as in `RowLines`.
    for (int c = 0; c < std::min(channels, 16); ++c) s += e.FormatPatternCell(pattern, r, c) + " ";
    return RTrim(s);
}

// Each non-blank character is drawn as one quad of 4 vertices, which is how the accent check below
// turns text into a vertex count.
size_t VisibleGlyphs(const std::string& s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return c != ' '; }));
}

TEST(PatternView, RowsAroundThePlayingRowWithTheCurrentOneInTheAccent) {
    const char* kModule = "mod/tecnoballz.mod";
    VORNELLE_REQUIRE_TESTDATA(kModule);
    // The view shows eight rows on each side of the playing row, clipped to 0..63. Row 32 gives
    // 24..40 (17 lines), row 2 gives 0..10 and row 63 gives 55..63.
    const struct { int row, first, last; } cases[] = {{0, 0, 8}, {2, 0, 10}, {32, 24, 40}, {63, 55, 63}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.row);
        ViewFixture f;
        ASSERT_TRUE(f.Load(kModule));
        // The expected windows assume a 64-row pattern.
        ASSERT_EQ(f.engine.PatternNumRows(f.engine.CurrentPattern()), 64);
        ASSERT_TRUE(f.PlayToRow(k.row));
        const int pattern = f.engine.CurrentPattern(), channels = f.engine.NumPatternChannels();
        f.Show(visualizer::DrawPatternView);

        std::vector<std::string> expected;
        for (int r = k.first; r <= k.last; ++r) expected.push_back(ExpectedRow(f.engine, pattern, r, channels));
        EXPECT_EQ(RowLines(f.h), expected);
        // Only the playing row is drawn in the accent: one quad per visible character.
        const ImRect all(ImVec2(0, 0), ImVec2(2400, 900));
        EXPECT_EQ(f.h.VerticesOfColour(all, kAccentU32).size(),
                  4 * VisibleGlyphs(ExpectedRow(f.engine, pattern, k.row, channels)));
    }
}

TEST(PatternView, RowLabelsWrapPast256Rows) {
    ViewFixture f;
    PatternFake* fake = InstallFake(f.engine);
    fake->rows = 300;
    fake->row = 257;
    // Without publishing, the view would not see the fake's row.
    PlaybackEngineTestAccess::Played(f.engine);
    f.Show(visualizer::DrawPatternView);
    const std::vector<std::string> rows = RowLines(f.h);
    // Rows 249 to 265: eight on each side of row 257, with all within the 300 rows.
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows.front().substr(0, 5), "F9 | ");  // row 249
    EXPECT_EQ(rows[8].substr(0, 12), "01 | C-0.257") << "row 257 reads 01";
    EXPECT_EQ(rows.back().substr(0, 5), "09 | ");  // row 265
}

// 32 channels, of which 24 buttons are drawn and 16 channels of text are shown.
TEST(PatternView, ThirtyTwoChannelsMuteSoloAndUnmuteAll) {
    const char* kModule = "s3m/gd-giirm.s3m";
    VORNELLE_REQUIRE_TESTDATA(kModule);
    ViewFixture f;
    ASSERT_TRUE(f.Load(kModule));
    ASSERT_EQ(f.engine.NumPatternChannels(), 32);
    f.Show(visualizer::DrawPatternView);

    for (int c = 1; c <= 24; ++c) EXPECT_NE(f.h.Find(std::to_string(c)), nullptr) << c;
    // Buttons stop at 24, so "25" must not be found.
    EXPECT_EQ(f.h.Find("25"), nullptr);
    const std::vector<std::string> rows = RowLines(f.h);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), ExpectedRow(f.engine, f.engine.CurrentPattern(), 0, 32)) << "16 channels of text";

    auto muted = [&] {
        std::vector<int> m;
        for (int c = 0; c < 32; ++c)
            if (f.engine.GetChannelMute(c)) m.push_back(c + 1);
        return m;
    };
    // Button 0 with Shift held solos channel 3, which mutes all 31 others, even the eight that
    // have no button.
    ASSERT_TRUE(f.h.Click("3", 0, {ImGuiMod_Shift}));
    std::vector<int> allBut3;
    for (int c = 1; c <= 32; ++c)
        if (c != 3) allBut3.push_back(c);
    EXPECT_EQ(muted(), allBut3) << "shift+click solos channel 3, channels 25-32 included";

    ASSERT_TRUE(f.h.Click("5"));
    // Channel 5 leaves the muted list, so the expected list becomes everything except 3 and 5.
    allBut3.erase(std::find(allBut3.begin(), allBut3.end(), 5));
    EXPECT_EQ(muted(), allBut3) << "a click unmutes a muted channel";
    // Muted buttons are red, playing ones green (pointer away from both).
    f.h.MoveMouse(ImVec2(2300, 880));
    f.h.Frame();
    EXPECT_FALSE(f.h.VerticesOfColour(f.h.Find("7")->rect, IM_COL32(191, 64, 51, 255)).empty());
    EXPECT_FALSE(f.h.VerticesOfColour(f.h.Find("3")->rect, IM_COL32(51, 153, 77, 128)).empty());

    // Right click (button 1) on any channel button unmutes all 32.
    ASSERT_TRUE(f.h.Click("12", 1));
    EXPECT_EQ(muted(), std::vector<int>{}) << "a right click unmutes all 32";
}

TEST(Visualisers, LinesOfTracksWithoutPatternsOrNames) {
    const struct {
        const char* name;
        const char* file;  // a real file to load, else a fake with no position
        std::vector<const char*> pattern, instruments;
    } cases[] = {
        {"WAV",
         "wav/lena.wav",
         {"Pattern view not available for this format", "(only works for MOD/XM/S3M/DBM/MED and related formats)."},
         {"      Instrument list not available for this format."}},
        {"nothing playing",
         nullptr,
         {"      (no pattern data - track not playing?)"},
         {"      (no instrument/sample names in this file)"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A missing test file skips only its case, with a printed note, instead of failing.
        if (k.file && !FileExists(TestDataPath(k.file))) {
            std::printf("test data not found, case skipped: %s\n", TestDataPath(k.file).c_str());
            continue;
        }
        ViewFixture f;
        if (k.file)
            ASSERT_TRUE(f.Load(k.file));
        else {
            // A row of -1 stands for no position, which the view reports as no pattern data.
            InstallFake(f.engine)->row = -1;
            PlaybackEngineTestAccess::Played(f.engine);
        }
        f.Show(visualizer::DrawPatternView);
        // On failure, the whole captured text is printed to show what was drawn instead.
        for (const char* line : k.pattern) EXPECT_TRUE(f.h.HasText(line)) << line << "\n" << f.h.Text();
        f.ShowPlain(visualizer::DrawInstruments);
        for (const char* line : k.instruments) EXPECT_TRUE(f.h.HasText(line)) << line << "\n" << f.h.Text();
    }
}

// Expected lines of the instrument list for a list of names.
std::vector<std::string> NameLines(const std::vector<std::string>& names) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;
        char number[8];
        std::snprintf(number, sizeof number, "%3d  ", static_cast<int>(i + 1));
        lines.push_back(RTrim(number + names[i]));
    }
    return lines;
}

// Each wanted string must appear inside some drawn line after trimming. Neither order nor extra
// lines are checked.
bool HasLines(const UiHarness& h, const std::vector<std::string>& wanted) {
    std::vector<std::string> drawn;
    for (const std::string& line : h.TextLines()) drawn.push_back(RTrim(line));
    for (const std::string& w : wanted)
        if (std::find_if(drawn.begin(), drawn.end(),
                         [&](const std::string& d) { return d.find(w) != std::string::npos; }) == drawn.end())
            return false;
    return true;
}

TEST(Visualisers, InstrumentOrSampleNamesWithTheirCounts) {
    const struct {
        const char* module;
        const char* heading;
    } cases[] = {{"it/cudowna parasolka.it", "Instruments (4):"}, {"mod/tecnoballz.mod", "Samples (31):"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.module);
        if (!FileExists(TestDataPath(k.module))) {
            std::printf("test data not found, case skipped: %s\n", TestDataPath(k.module).c_str());
            continue;
        }
        ViewFixture f;
        ASSERT_TRUE(f.Load(k.module));
        f.ShowPlain(visualizer::DrawInstruments, ImVec2(1200, 880));
        EXPECT_TRUE(f.h.HasText(k.heading)) << f.h.Text();
        const std::vector<std::string> names =
            f.engine.InstrumentNames().empty() ? f.engine.SampleNames() : f.engine.InstrumentNames();
        EXPECT_FALSE(NameLines(names).empty());
        EXPECT_TRUE(HasLines(f.h, NameLines(names))) << f.h.Text();
    }
}

TEST(Visualisers, UnnamedEntriesKeepTheirNumbers) {
    ViewFixture f;
    PatternFake* fake = InstallFake(f.engine);
    fake->samples = {"kick", "", "snare"};
    f.ShowPlain(visualizer::DrawInstruments);
    // The count is 3, which includes the unnamed entry.
    EXPECT_TRUE(f.h.HasText("Samples (3):")) << f.h.Text();
    EXPECT_TRUE(HasLines(f.h, {"  1  kick", "  3  snare"})) << f.h.Text();
    // The unnamed second entry must draw no line at all.
    EXPECT_FALSE(f.h.HasText("  2  "));
}

TEST(Visualisers, ModuleTextIsNeverAFormatString) {
    ViewFixture f;
    PatternFake* fake = InstallFake(f.engine);
    // Printf directives and ImGui's "##" label separator must both reach the screen literally.
    fake->cellPrefix = "%s%n%d##";
    fake->instruments = {"100% %s%n##hidden?"};
    f.Show(visualizer::DrawPatternView);
    // Only the first two of the fake's four cells are checked, enough to show the prefix repeated
    // per cell.
    EXPECT_TRUE(f.h.HasText("00 | %s%n%d##0.0.0 %s%n%d##0.0.1")) << f.h.Text();
    f.ShowPlain(visualizer::DrawInstruments);
    EXPECT_TRUE(f.h.HasText("  1  100% %s%n##hidden?")) << f.h.Text();
}

TEST(PatternView, EachRowIsFormattedOncePerPatternAndTrack) {
    ViewFixture f;
    PatternFake* fake = InstallFake(f.engine);
    // 20 channels are reported, but only 16 are drawn, so each row costs 16 cell calls.
    fake->channels = 20;  // 16 shown
    fake->row = 10;
    PlaybackEngineTestAccess::Played(f.engine);
    f.Show(visualizer::DrawPatternView);
    // Row 10 shows rows 2..18: 17 rows × 16 cells = 272 calls.
    EXPECT_EQ(fake->cellCalls, 17 * 16) << "rows 2 to 18";

    fake->cellCalls = 0;
    f.h.Frame(5);
    // Frames at an unchanged position reuse the formatted rows.
    EXPECT_EQ(fake->cellCalls, 0) << "frames at the same row take only the position";
    fake->row = 11;
    PlaybackEngineTestAccess::Played(f.engine);
    // Reset after `Played`, so only reads made by the frames are counted.
    fake->stateCalls = 0;
    f.h.Frame(3);
    // Moving to row 11 shifts the window to 3..19, and only row 19 is new: 16 calls.
    EXPECT_EQ(fake->cellCalls, 16) << "one new row";
    EXPECT_EQ(fake->stateCalls, 0) << "a new row of the same pattern is the played position, not a decoder read";
    // The last line is the newly formatted row 19.
    EXPECT_EQ(RowLines(f.h).back(), ExpectedRow(f.engine, 0, 19, 20));

    fake->cellCalls = 0;
    fake->pattern = 1;
    PlaybackEngineTestAccess::Played(f.engine);
    f.h.Frame();
    // A pattern change drops every cached row: 17 × 16 calls again.
    EXPECT_EQ(fake->cellCalls, 17 * 16) << "a new pattern is formatted again";
    // Row 11 of pattern 1 starts the window at row 3.
    EXPECT_EQ(RowLines(f.h).front(), ExpectedRow(f.engine, 1, 3, 20));

    // A new track with the same pattern and row shows its own text.
    PatternFake* next = InstallFake(f.engine);
    next->cellPrefix = "D#";
    next->channels = 20;
    next->pattern = 1;
    next->row = 11;
    PlaybackEngineTestAccess::Played(f.engine);
    f.h.Frame();
    // The new fake has the same pattern and row, so text cached from the old track would compare
    // equal here as well.
    EXPECT_EQ(RowLines(f.h).front(), ExpectedRow(f.engine, 1, 3, 20));
    // "D#" follows "03 | " at offset 5. The old "C-" text there would mean the cache outlived the
    // track.
    EXPECT_EQ(RowLines(f.h).front().substr(5, 2), "D#");
}

TEST(Bars, TwentyFourBarsFillTheWidthAtTheirLevels) {
    ViewFixture f;
    PatternFake* fake = InstallFake(f.engine);
    fake->sample = [](size_t k) { return static_cast<float>(std::sin(2 * kPi * 1000.0 * k / 48000.0)); };
    std::vector<float> block(2 * 1024);
    // One block of 1024 frames feeds the engine the 1000 Hz sine from which the bars take their
    // levels.
    f.engine.RenderCallback(block.data(), 1024);
    f.h.captureText = false;
    f.h.draw = [&] { visualizer::DrawBars(f.engine, ImVec2(300, 100)); };
    f.h.Frame();
    const ImVec2 p0(16, 16);  // the theme's window padding
    // 300 pixels minus 23 gaps of 3 (69) gives 231 for 24 bars: 9.625 pixels each.
    const float bw = (300.0f - 69.0f) / 24.0f;
    EXPECT_FLOAT_EQ(bw, 9.625f);
    // Band 12 is at full height: 3 px from the top to 3 px from the bottom.
    const float x12 = p0.x + 12 * (bw + 3);
    // Searches one pixel beyond each side of the bar so that edge rounding stays inside.
    const ImRect bar(ImVec2(x12 - 1, p0.y + 2), ImVec2(x12 + bw + 1, p0.y + 98));
    const ImRect box = f.h.BoundsOfColour(bar, kAccentU32);
    EXPECT_NEAR(box.Min.x, x12 + 0.5f, 0.6f);
    EXPECT_NEAR(box.Max.x, x12 + bw - 0.5f, 0.6f);
    EXPECT_NEAR(box.Min.y, p0.y + 3 + 0.5f, 0.6f);
    EXPECT_NEAR(box.Max.y, p0.y + 97 - 0.5f, 0.6f);
    // Band 0 (80 Hz) is far below.
    const ImRect bar0(ImVec2(p0.x - 1, p0.y), ImVec2(p0.x + bw + 1, p0.y + 100));
    // Band 0 must reach no higher than 10 pixels above the panel's bottom.
    EXPECT_GT(f.h.BoundsOfColour(bar0, kAccentU32).Min.y, p0.y + 90);
}

TEST(Oscilloscope, SilentHistoryLiesOnTheCentreLine) {
    ViewFixture f;
    f.h.captureText = false;
    f.h.draw = [&] { visualizer::DrawOscilloscope(f.engine, ImVec2(400, 120)); };
    f.h.Frame();
    // The 400 × 120 panel starts at the 16-pixel window padding.
    const ImRect panel(ImVec2(16, 16), ImVec2(416, 136));
    const ImRect box = f.h.BoundsOfColour(panel, kAccentU32);
    ASSERT_LT(box.Min.x, box.Max.x);
    // Silence is drawn at half the height: 16 + 60 = 76.
    EXPECT_NEAR(box.GetCenter().y, 16 + 60, 0.01f);
    EXPECT_LT(box.GetHeight(), 2.0f);
    // The line spans the panel's full 400-pixel width.
    EXPECT_NEAR(box.GetWidth(), 400.0f, 2.0f);
}

}  // namespace
#endif
