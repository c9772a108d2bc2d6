// Header peek: lengths and format texts from headers alone, the cases where
// the header gives no usable length, and extensions it must not touch.
#include "FormatPeek.h"
#include "WavDecoder.h"

#include "AudioFixtures.h"
#include "TestData.h"

#include <gtest/gtest.h>

namespace {

TEST(PeekAudioFileInfo, GeneratedFiles) {
    ScratchFolder dir;
    // Keeps a normal header but declares no data bytes, so the peek must report failure rather
    // than a usable zero length.
    fixtures::WavSpec noFrames{1, 2, 44100, 16};
    noFrames.declaredDataBytes = 0;
    fixtures::FlacSpec undeclared;
    undeclared.declareTotal = false;
    fixtures::FlacSpec hiRes;
    hiRes.bits = 24;
    hiRes.rate = 96000;

    struct Case {
        const char* name;
        const char* ext;
        fixtures::Bytes bytes;
        bool ok;
        double duration;
        std::string format;
    };
    // In the first case, 2 × 441000 samples over two channels make 441000 frames, which is 10 s at
    // 44100 Hz. Its rate is 44100 × 16 bits × 2 channels = 1 411 200 bits/s, shown as 1411 kbps.
    // The mono case gives 8000 × 8 bits = 64 kbps.
    const Case cases[] = {
        {"10 s of 16-bit stereo at 44100 Hz, 44-byte header", "wav",
         fixtures::MakeWav({1, 2, 44100, 16}, std::vector<int64_t>(2 * 441000, 5)), true, 10.0,
         "WAV (PCM, 16-bit/44100Hz, 1411 kbps)"},
        {"1 s of 8-bit mono at 8000 Hz", "wav", fixtures::MakeWav({1, 1, 8000, 8}, std::vector<int64_t>(8000, 128)),
         true, 1.0, "WAV (PCM, 8-bit/8000Hz, 64 kbps)"},
        {"wav whose data chunk holds no frames", "wav", fixtures::MakeWav(noFrames, {}), false, 0.0, ""},
        {"flac with a declared total", "flac", fixtures::MakeFlac(hiRes, std::vector<int32_t>(2 * 96000, 3)), true, 1.0,
         ""},
        {"flac with a total of 0", "flac", fixtures::MakeFlac(undeclared, std::vector<int32_t>(2 * 4410, 3)), false,
         0.0, ""},
        {"zero-length wav", "wav", {}, false, 0.0, ""},
        {"zero-length flac", "flac", {}, false, 0.0, ""},
        {"zero-length mp3", "mp3", {}, false, 0.0, ""},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File(std::string("peek.") + c.ext);
        WriteFileBytes(path, c.bytes);
        const AudioFileInfo info = PeekAudioFileInfo(path, c.ext);
        EXPECT_EQ(info.ok, c.ok) << c.name;
        EXPECT_DOUBLE_EQ(info.durationSeconds, c.duration) << c.name;
        // A failing case must give the empty format text. The succeeding FLAC cases give none
        // here, because their bit rate depends on the encoded size and is checked separately
        // below.
        if (!c.format.empty() || !c.ok) {
            EXPECT_EQ(info.format, c.format) << c.name;
        }
    }
    // The hi-res FLAC's bit rate depends on the encoder; its template does not.
    const fixtures::Bytes flac = fixtures::MakeFlac(hiRes, std::vector<int32_t>(2 * 96000, 3));
    WriteFileBytes(dir.File("hires.flac"), flac);
    const std::string expected =
        "FLAC (24-bit/96000Hz, " + std::to_string(static_cast<int>(flac.size() * 8.0 / 1000.0 + 0.5)) + " kbps)";
    EXPECT_EQ(PeekAudioFileInfo(dir.File("hires.flac"), "flac").format, expected);
}

TEST(PeekAudioFileInfo, AgreesWithTheDecoderOnTheTextbookWav) {
    ScratchFolder dir;
    const fixtures::Bytes wav = fixtures::MakeWav({1, 2, 44100, 16}, std::vector<int64_t>(2 * 441000, 5));
    // 44 header bytes plus 441000 frames × 2 channels × 2 bytes = 1764000 data bytes.
    ASSERT_EQ(wav.size(), 1764044u);
    WriteFileBytes(dir.File("ten.wav"), wav);
    WavDecoder d;
    ASSERT_TRUE(d.Open(dir.File("ten.wav")));
    EXPECT_EQ(d.Metadata().format, PeekAudioFileInfo(dir.File("ten.wav"), "wav").format);
    EXPECT_DOUBLE_EQ(d.Metadata().durationSeconds, 10.0);
}

TEST(PeekAudioFileInfo, Mp3Headers) {
    VORNELLE_REQUIRE_TESTDATA("mp3/ape-id3v1.mp3");
    VORNELLE_REQUIRE_TESTDATA("mp3/lena.mp3");
    // No Xing or Info frame: no length and no bit rate, but usable.
    const AudioFileInfo bare = PeekAudioFileInfo(TestDataPath("mp3/ape-id3v1.mp3"), "mp3");
    EXPECT_TRUE(bare.ok);
    EXPECT_EQ(bare.durationSeconds, 0.0);
    EXPECT_EQ(bare.format, "MP3 (44100Hz)");
    // An Info frame counting 471 MP3 frames of 1152 samples.
    const AudioFileInfo info = PeekAudioFileInfo(TestDataPath("mp3/lena.mp3"), "mp3");
    EXPECT_TRUE(info.ok);
    // 471 × 1152 = 542592 samples, about 12.30 s at 44100 Hz.
    EXPECT_DOUBLE_EQ(info.durationSeconds, 471.0 * 1152 / 44100);
    EXPECT_EQ(info.format, "MP3 (44100Hz, ~128 kbps)");
}

TEST(PeekAudioFileInfo, OtherExtensionsAreNotOpened) {
    ScratchFolder dir;
    const std::string path = dir.File("real.wav");
    WriteFileBytes(path, fixtures::MakeWav({1, 2, 44100, 16}, std::vector<int64_t>(2 * 4410, 5)));
    ASSERT_TRUE(PeekAudioFileInfo(path, "wav").ok);
    // The extension is matched exactly. A change of case, a leading dot or a near spelling gives
    // the empty answer, even though the file is a valid WAV.
    for (const char* ext : {"WAV", "wave", "fla", "ogg", "", "Mp3", ".wav"}) {
        const AudioFileInfo info = PeekAudioFileInfo(path, ext);
        EXPECT_FALSE(info.ok) << ext;
        EXPECT_EQ(info.durationSeconds, 0.0) << ext;
        EXPECT_EQ(info.format, "") << ext;
    }
    // A missing file with a known extension also gives ok false.
    EXPECT_FALSE(PeekAudioFileInfo(dir.File("missing.wav"), "wav").ok);
}

}  // namespace
