// The engine's off-line operations on real files: decoder creation, the
// output file, and the refusal to write over the input.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FakeDecoder.h"
#include "OfflineRender.h"
#include "PlaybackEngine.h"
#include "TestData.h"

namespace {

namespace fs = std::filesystem;

std::string Join(const std::string& dir, const std::string& name) {
    return (fs::u8path(dir) / fs::u8path(name)).u8string();
}

// A 1 s stereo WAV at 48000 Hz: a square wave of 0.05 with one 0.5 spike,
// written by our own renderer.
std::string MakeSourceWav(const std::string& name) {
    FakeDecoder d;
    d.length = 48000;
    d.sample = [](uint64_t k, int c) { return k == 0 && c == 0 ? 0.5f : ((k & 1) ? -0.05f : 0.05f); };
    const std::string path = Join(ScratchDir(), name);
    std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
    EXPECT_TRUE(offline::RenderWav(d, out, 0.0, nullptr, nullptr));
    return path;
}

uint32_t DataSize(const std::vector<char>& wav) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(wav.at(40 + i));
    return v;
}

TEST(ExportToWav, ExportsAFileToA16BitWav) {
    const std::string src = MakeSourceWav("source.wav");
    const std::string out = Join(ScratchDir(), "exported \xC3\xA9t\xC3\xA9.wav");
    std::atomic<uint64_t> progress{0};
    ASSERT_TRUE(PlaybackEngine::ExportToWav(src, out, &progress, nullptr));
    const std::vector<char> wav = ReadFileBytes(out);
    // The source states 1 s: the export aims at 2 s but the decoder ends first.
    EXPECT_EQ(progress.load(), 48000u);
    EXPECT_EQ(DataSize(wav), 48000u * 4);
    EXPECT_EQ(wav.size(), 44u + 48000u * 4);
}

TEST(ExportToWav, RefusesToWriteOverItsInput) {
    const std::string src = MakeSourceWav("self.wav");
    const std::vector<char> before = ReadFileBytes(src);
    fs::create_directories(fs::u8path(Join(ScratchDir(), "sub")));
    const std::string link = Join(ScratchDir(), "hardlink.wav");
    std::error_code ec;
    fs::create_hard_link(fs::u8path(src), fs::u8path(link), ec);

    std::vector<std::string> sameFile = {src, Join(ScratchDir(), "sub/../self.wav"),
                                         Join(ScratchDir(), "./self.wav")};
    if (!ec) sameFile.push_back(link);
#ifdef _WIN32
    sameFile.push_back(Join(ScratchDir(), "SELF.WAV"));  // letter case does not matter here
#endif
    for (const std::string& out : sameFile) {
        EXPECT_FALSE(PlaybackEngine::ExportToWav(src, out, nullptr, nullptr)) << out;
        EXPECT_EQ(ReadFileBytes(src), before) << "source changed through " << out;
    }
}

TEST(ExportToWav, FailuresCreateNoFile) {
    const std::string src = MakeSourceWav("fine.wav");
    struct Case { std::string in, out; };
    const Case cases[] = {
        {Join(ScratchDir(), "missing.wav"), Join(ScratchDir(), "from-missing.wav")},
        {Join(ScratchDir(), "notes.txt"), Join(ScratchDir(), "from-text.wav")},
        {src, Join(ScratchDir(), "no such folder/out.wav")},
    };
    std::ofstream(fs::u8path(Join(ScratchDir(), "notes.txt"))) << "not music";
    for (const Case& c : cases) {
        EXPECT_FALSE(PlaybackEngine::ExportToWav(c.in, c.out, nullptr, nullptr)) << c.in;
        EXPECT_FALSE(FileExists(c.out)) << c.out;
    }
}

TEST(AnalyzeTrackGain, MeasuresAFileOr1WithoutOne) {
    const std::string src = MakeSourceWav("loud.wav");
    // RMS 0.05, peak 0.5: 0.98 / 0.5 limits the gain (16-bit samples shift it a little).
    EXPECT_NEAR(PlaybackEngine::AnalyzeTrackGain(src, nullptr), 1.96f, 0.01f);
    EXPECT_EQ(PlaybackEngine::AnalyzeTrackGain(Join(ScratchDir(), "missing.wav"), nullptr), 1.0f);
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
