// The engine's off-line operations on real files: decoder creation, the
// output file, and the refusal to write over the input.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PlaybackEngine.h"
#include "RenderedWav.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;

// A 1 s stereo WAV at 48000 Hz: a square wave of 0.05 with one 0.5 spike,
// written by our own renderer.
std::string MakeSourceWav(const std::string& name) {
    return RenderWavFile(PathIn(ScratchDir(), name), 48000,
                         [](uint64_t k, int c) { return k == 0 && c == 0 ? 0.5f : ((k & 1) ? -0.05f : 0.05f); });
}

TEST(ExportToWav, ExportsAFileToA16BitWav) {
    const std::string src = MakeSourceWav("source.wav");
    const std::string out = PathIn(ScratchDir(), "exported \xC3\xA9t\xC3\xA9.wav");
    std::atomic<uint64_t> progress{0};
    ASSERT_TRUE(PlaybackEngine::ExportToWav(src, out, &progress, nullptr));
    const std::vector<char> wav = ReadFileBytes(out);
    // The source states 1 s: the export aims at 2 s but the decoder ends first.
    EXPECT_EQ(progress.load(), 48000u);
    EXPECT_EQ(Le32At(wav, 40), 48000u * 4);
    EXPECT_EQ(wav.size(), 44u + 48000u * 4);
}

TEST(ExportToWav, RefusesToWriteOverItsInput) {
    const std::string src = MakeSourceWav("self.wav");
    const std::vector<char> before = ReadFileBytes(src);
    fs::create_directories(fs::u8path(PathIn(ScratchDir(), "sub")));
    const std::string link = PathIn(ScratchDir(), "hardlink.wav");
    std::error_code ec;
    fs::create_hard_link(fs::u8path(src), fs::u8path(link), ec);

    std::vector<std::string> sameFile = {src, PathIn(ScratchDir(), "sub/../self.wav"),
                                         PathIn(ScratchDir(), "./self.wav")};
    if (!ec) sameFile.push_back(link);
#ifdef _WIN32
    sameFile.push_back(PathIn(ScratchDir(), "SELF.WAV"));  // letter case does not matter here
#endif
    for (const std::string& out : sameFile) {
        EXPECT_FALSE(PlaybackEngine::ExportToWav(src, out, nullptr, nullptr)) << out;
        EXPECT_EQ(ReadFileBytes(src), before) << "source changed through " << out;
    }
}

TEST(ExportToWav, FailuresCreateNoFile) {
    const std::string src = MakeSourceWav("fine.wav");
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {PathIn(ScratchDir(), "missing.wav"), PathIn(ScratchDir(), "from-missing.wav")},
        {PathIn(ScratchDir(), "notes.txt"), PathIn(ScratchDir(), "from-text.wav")},
        {src, PathIn(ScratchDir(), "no such folder/out.wav")},
    };
    std::ofstream(fs::u8path(PathIn(ScratchDir(), "notes.txt"))) << "not music";
    for (const Case& c : cases) {
        EXPECT_FALSE(PlaybackEngine::ExportToWav(c.in, c.out, nullptr, nullptr)) << c.in;
        EXPECT_FALSE(FileExists(c.out)) << c.out;
    }
}

TEST(AnalyzeTrackGain, MeasuresAFileOr1WithoutOne) {
    const std::string src = MakeSourceWav("loud.wav");
    // RMS 0.05, peak 0.5: 0.98 / 0.5 limits the gain (16-bit samples shift it a little).
    EXPECT_NEAR(PlaybackEngine::AnalyzeTrackGain(src, nullptr), 1.96f, 0.01f);
    EXPECT_EQ(PlaybackEngine::AnalyzeTrackGain(PathIn(ScratchDir(), "missing.wav"), nullptr), 1.0f);
    std::atomic<bool> cancel{true};
    EXPECT_EQ(PlaybackEngine::AnalyzeTrackGain(src, &cancel), 1.0f);
}

TEST(AnalyzeTrackGain, RealModuleGetsAGainWithinRange) {
    VORNELLE_REQUIRE_TESTDATA("mod/tecnoballz.mod");
    const float g = PlaybackEngine::AnalyzeTrackGain(TestDataPath("mod/tecnoballz.mod"), nullptr);
    EXPECT_GE(g, 0.25f);
    EXPECT_LE(g, 4.0f);
    EXPECT_NE(g, 1.0f);
}

}  // namespace
