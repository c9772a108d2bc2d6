// WAV, FLAC and MP3 decoders: real files (tags, format texts, lengths, and
// agreement with the header peek), small generated files for the sample
// formats and Vorbis comment rules, playback position rules, and damaged or
// hostile files, which must fail cleanly or give what they really hold.
#include "FlacDecoder.h"
#include "FormatPeek.h"
#include "Mp3Decoder.h"
#include "RecordedAudio.h"
#include "RecordedFormat.h"
#include "RecordedStream.h"
#include "WavDecoder.h"

#include "AudioFixtures.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include "Resampler.h"

#include <filesystem>
#include <fstream>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace {

using fixtures::Bytes;

// The extension is given without a dot. Anything other than "wav" or "flac" gets the MP3 decoder.
std::unique_ptr<IDecoder> DecoderFor(const std::string& ext) {
    if (ext == "wav") {
        return std::make_unique<WavDecoder>();
    }
    if (ext == "flac") {
        return std::make_unique<FlacDecoder>();
    }
    return std::make_unique<Mp3Decoder>();
}

// Renders in blocks of 1000 frames until Render returns 0 and returns interleaved stereo, two
// floats per frame.
std::vector<float> RenderAll(IDecoder& d) {
    std::vector<float> all;
    std::vector<float> buf(2 * 1000);
    while (size_t n = d.Render(buf.data(), 1000)) {
        all.insert(all.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(2 * n));
    }
    return all;
}

TEST(RecordedDecoders, RealFiles) {
    struct Case {
        const char* file;
        const char* ext;
        std::string title;
        std::string author;
        std::string format;
        double duration;
    };
    // Files without a title tag fall back to their file stem, for example "lena" for wav/lena.wav.
    // Durations are in seconds and checked to within 1e-4.
    const Case cases[] = {
        {"wav/lena.wav", "wav", "lena", "", "WAV (PCM, 16-bit/44100Hz, 706 kbps)", 12.2717},  // mono, LIST chunk
        {"wav/lena-32.wav", "wav", "lena-32", "", "WAV (PCM, 32-bit/44100Hz, 1411 kbps)",
         12.2717},  // float, chunks after data
        {"wav/teeter1.wav", "wav", "teeter1", "", "WAV (PCM, 16-bit/22050Hz, 706 kbps)", 0.5776},  // stereo
        {"wav/bonus.wav", "wav", "bonus", "", "WAV (PCM, 16-bit/48000Hz, 769 kbps)", 0.264},       // already 48 kHz
        {"wav/sound_guardian_fire_2.wav", "wav", "sound_guardian_fire_2", "", "WAV (PCM, 8-bit/22050Hz, 178 kbps)",
         0.4756},
        {"wav/HCBeginLevel.wav", "wav", "HCBeginLevel", "", "WAV (PCM, 4-bit/22050Hz, 93 kbps)", 1.5049},  // MS ADPCM
        {"wav/wav_u8.wav", "wav", "wav_u8", "", "WAV (PCM, 8-bit/44100Hz, 353 kbps)", 1.0},
        {"wav/wav_s24.wav", "wav", "wav_s24", "", "WAV (PCM, 24-bit/44100Hz, 1059 kbps)", 1.0},
        {"wav/wav_f32.wav", "wav", "wav_f32", "", "WAV (PCM, 32-bit/44100Hz, 1412 kbps)", 1.0},
        {"flac/lena.flac", "flac", "Oh lad le ", "Lena Stolze", "FLAC (16-bit/44100Hz, 316 kbps)", 12.2717},
        {"flac/multiple-vc.flac", "flac", "multiple-vc", "Artist 1", "FLAC (16-bit/44100Hz, 10 kbps)", 3.6847},
        {"mp3/lena.mp3", "mp3", "Oh lad le ", "Lena Stolze", "MP3 (44100Hz, 129 kbps)", 12.2717},
        {"mp3/sweep.mp3", "mp3", "mpg123 test sweep", "D\xC3\xA4 m\xC3\xA4int\xC3\xA4\xC3\xA4ner du tout les jours",
         "MP3 (44100Hz, 86 kbps)", 0.9937},
        {"mp3/id3v22-tda.mp3", "mp3", "id3v22-tda", "", "MP3 (44100Hz, 37 kbps)", 0.8881},
        {"mp3/ape-id3v1.mp3", "mp3", "Title", "", "MP3 (44100Hz, 33 kbps)", 2.0375},
        {"mp3/lena_id3v1_only.mp3", "mp3", "Oh lad le", "Lena Stolze", "MP3 (44100Hz, 129 kbps)", 12.2525},
    };
    for (const Case& c : cases) {
        // GTEST_SKIP returns from the test body, so the first missing file skips all remaining
        // cases too.
        if (!FileExists(TestDataPath(c.file))) {
            GTEST_SKIP() << "test data missing: " << c.file;
        }
        const std::string path = TestDataPath(c.file);
        std::unique_ptr<IDecoder> d = DecoderFor(c.ext);
        ASSERT_TRUE(d->Open(path)) << c.file;
        const TrackMetadata m = d->Metadata();
        EXPECT_EQ(m.title, c.title) << c.file;
        EXPECT_EQ(m.author, c.author) << c.file;
        EXPECT_EQ(m.format, c.format) << c.file;
        EXPECT_NEAR(m.durationSeconds, c.duration, 1e-4) << c.file;
        // These decoders report 0 channels.
        EXPECT_EQ(m.channels, 0);
        EXPECT_EQ(m.subsongCount, 1);
        EXPECT_EQ(m.currentSubsong, 0);
        // There is exactly one subsong, and selecting it is still refused.
        EXPECT_FALSE(d->SelectSubsong(0));

        const std::vector<float> all = RenderAll(*d);
        // Output is always at 48000 Hz, so the float count is round(duration*48000)*2. For
        // example, 0.264 s gives 12672 frames and 25344 floats.
        EXPECT_EQ(all.size(), static_cast<size_t>(std::llround(m.durationSeconds * 48000)) * 2) << c.file;

        // The peek reads the length from the header; an MP3 header counts
        // the encoder's delay and padding (up to two MP3 frames, 52 ms),
        // which decoding drops.
        const AudioFileInfo peek = PeekAudioFileInfo(path, c.ext);
        ASSERT_TRUE(peek.ok) << c.file;
        // A peek that finds no length reports 0, and then only its ok flag is checked.
        if (peek.durationSeconds > 0) {
            const bool mp3 = std::string(c.ext) == "mp3";
            // MP3 lengths may differ by 60 ms; the others must agree to within one output frame.
            EXPECT_NEAR(peek.durationSeconds, m.durationSeconds, mp3 ? 0.06 : 1.0 / 48000) << c.file;
            if (!mp3) {
                EXPECT_EQ(peek.format, m.format) << c.file;
            }
        }
    }
}

TEST(RecordedDecoders, MonoFilesPlayOnBothChannels) {
    VORNELLE_REQUIRE_TESTDATA("flac/lena.flac");
    for (const char* file : {"wav/lena.wav", "flac/lena.flac", "mp3/lena.mp3"}) {
        // The extension is taken without its leading dot, as DecoderFor expects.
        const std::string ext = std::filesystem::path(file).extension().string().substr(1);
        std::unique_ptr<IDecoder> d = DecoderFor(ext);
        ASSERT_TRUE(d->Open(TestDataPath(file))) << file;
        const std::vector<float> all = RenderAll(*d);
        float peak = 0;
        for (size_t i = 0; i < all.size(); i += 2) {
            // Every frame must have identical left and right values, and the peak check below
            // rules out a silent pass.
            ASSERT_EQ(all[i], all[i + 1]) << file << " frame " << i / 2;
            peak = std::max(peak, std::fabs(all[i]));
        }
        EXPECT_GT(peak, 0.1f) << file << " decodes to silence";
    }
}

// At 48000 Hz nothing is filtered, so the output is the library's float
// conversion of each sample, on the first two channels only.
TEST(RecordedDecoders, SampleFormatsAt48k) {
    struct Case {
        const char* name;
        fixtures::WavSpec spec;
        std::vector<int64_t> samples;  // one frame of `channels` values
        float left;
        float right;
    };
    // WavSpec fields are format tag (1 for PCM, 3 for IEEE float), channels, rate, bits, and
    // optionally a JUNK chunk. For the float case the values are raw bit patterns. For 16-bit,
    // 0x4000 is 16384/32768 = 0.5. With six channels only the first two reach the output.
    const Case cases[] = {
        {"8-bit unsigned", {1, 2, 48000, 8}, {0xFF, 0x00}, 1.0f, -1.0f},
        {"16-bit", {1, 2, 48000, 16}, {0x4000, 0xC000}, 0.5f, -0.5f},
        {"24-bit", {1, 2, 48000, 24}, {0x200000, 0xE00000}, 0.25f, -0.25f},
        {"32-bit float", {3, 2, 48000, 32}, {0x3F000000, 0xBE800000}, 0.5f, -0.25f},
        {"mono", {1, 1, 48000, 16}, {0x2000}, 0.25f, 0.25f},
        {"six channels", {1, 6, 48000, 16}, {0x1000, 0x2000, 0x7000, 0x7000, 0x7000, 0x7000}, 0.125f, 0.25f},
        {"JUNK chunk before fmt", {1, 2, 48000, 16, true}, {0x4000, 0x2000}, 0.5f, 0.25f},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        std::vector<int64_t> samples;
        // The one frame is repeated 100 times, giving 200 floats of stereo output.
        for (int i = 0; i < 100; ++i) {
            samples.insert(samples.end(), c.samples.begin(), c.samples.end());
        }
        // One path is reused, and each case overwrites the previous file.
        const std::string path = dir.File("fmt.wav");
        WriteFileBytes(path, fixtures::MakeWav(c.spec, samples));
        WavDecoder d;
        ASSERT_TRUE(d.Open(path)) << c.name;
        const std::vector<float> all = RenderAll(d);
        ASSERT_EQ(all.size(), 200u) << c.name;
        for (size_t i = 0; i < all.size(); i += 2) {
            ASSERT_EQ(all[i], c.left) << c.name;
            ASSERT_EQ(all[i + 1], c.right) << c.name;
        }
        EXPECT_DOUBLE_EQ(d.Metadata().durationSeconds, 100.0 / 48000) << c.name;
    }
}

TEST(RecordedDecoders, FlacVorbisComments) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> blocks;
        std::string title;
        std::string author;
    };
    // Keys match in any case and an empty value does not count, so a later comment or block can
    // fill it. The first non-empty value wins, and the value is everything after the first '='.
    // Entries without '=' or with another key are ignored. Bytes that are not UTF-8 are read as
    // Latin-1 and turned into UTF-8. With no comments the title is the stem "tagged".
    const Case cases[] = {
        {"empty title leaves room", {{"title=", "TITLE=Song"}}, "Song", ""},
        {"first artist wins", {{"ARTIST=A", "ARTIST=B"}}, "tagged", "A"},
        {"value keeps further '='", {{"TITLE=a=b"}}, "a=b", ""},
        {"keys in any case", {{"tItLe=Mixed", "artist=lower"}}, "Mixed", "lower"},
        {"comment without '=' ignored", {{"TITLE", "TITLEX=no", "TITLE=yes"}}, "yes", ""},
        {"second block fills what the first left empty", {{"ARTIST="}, {"ARTIST=Second", "TITLE=T2"}}, "T2", "Second"},
        {"non-ASCII title",
         {{"TITLE=\xC3\x9C"
           "ber \xE2\x98\x83 caf\xC3\xA9"}},
         "\xC3\x9C"
         "ber \xE2\x98\x83 caf\xC3\xA9",
         ""},
        {"text that is not UTF-8 read as Latin-1", {{"TITLE=Caf\xE9", "ARTIST=J\xF6rg"}}, "Caf\xC3\xA9", "J\xC3\xB6rg"},
        {"no comments: file stem", {}, "tagged", ""},
    };
    ScratchFolder dir;
    // 5000 stereo frames of a constant value; only the tags matter here.
    const std::vector<int32_t> samples(2 * 5000, 1000);
    for (const Case& c : cases) {
        fixtures::FlacSpec spec;
        spec.commentBlocks = c.blocks;
        const std::string path = dir.File("tagged.flac");
        WriteFileBytes(path, fixtures::MakeFlac(spec, samples));
        FlacDecoder d;
        ASSERT_TRUE(d.Open(path)) << c.name;
        EXPECT_EQ(d.Metadata().title, c.title) << c.name;
        EXPECT_EQ(d.Metadata().author, c.author) << c.name;
    }
}

// Tags belong to the file: opening another file on the same decoder must
// not keep the first file's title.
TEST(RecordedDecoders, ReopenReplacesEverything) {
    ScratchFolder dir;
    fixtures::FlacSpec a, b;
    a.commentBlocks = {{"TITLE=First", "ARTIST=One"}};
    b.commentBlocks = {{"TITLE=Second"}};
    b.rate = 48000;
    WriteFileBytes(dir.File("a.flac"), fixtures::MakeFlac(a, std::vector<int32_t>(2 * 44100, 10)));
    WriteFileBytes(dir.File("b.flac"), fixtures::MakeFlac(b, std::vector<int32_t>(2 * 4800, 10)));
    FlacDecoder d;
    ASSERT_TRUE(d.Open(dir.File("a.flac")));
    std::vector<float> buf(2 * 100);
    // Part of the first file is rendered so that a stale play position would show in the frame
    // count below.
    d.Render(buf.data(), 100);
    ASSERT_TRUE(d.Open(dir.File("b.flac")));
    const TrackMetadata m = d.Metadata();
    EXPECT_EQ(m.title, "Second");
    EXPECT_EQ(m.author, "");
    // 4800 frames at 48000 Hz is 0.1 s; 44100 frames of the first file would be one second.
    EXPECT_DOUBLE_EQ(m.durationSeconds, 0.1);
    // Every one of the second file's 4800 frames comes back, so playback restarted at its
    // beginning.
    EXPECT_EQ(RenderAll(d).size(), 2u * 4800);  // from the start again
}

TEST(RecordedDecoders, FlacWithoutDeclaredLengthIsReadInChunks) {
    ScratchFolder dir;
    std::vector<int32_t> samples;
    for (int i = 0; i < 2 * 30000; ++i) {
        samples.push_back(static_cast<int32_t>(10000 * std::sin(i * 0.003)));
    }
    fixtures::FlacSpec declared, undeclared;
    // The FLAC header then gives no total sample count, which sends the decoder down its path for
    // streams of unknown length.
    undeclared.declareTotal = false;
    WriteFileBytes(dir.File("declared.flac"), fixtures::MakeFlac(declared, samples));
    WriteFileBytes(dir.File("undeclared.flac"), fixtures::MakeFlac(undeclared, samples));
    FlacDecoder a, b;
    ASSERT_TRUE(a.Open(dir.File("declared.flac")));
    ASSERT_TRUE(b.Open(dir.File("undeclared.flac")));
    const std::vector<float> pa = RenderAll(a), pb = RenderAll(b);
    // 30000 frames at 44100 Hz become 30000*48000/44100 = 32653.06, hence 32653 output frames.
    EXPECT_EQ(pa.size(), 2u * 32653);  // 30000 frames at 44100 Hz
    EXPECT_TRUE(pa == pb);
}

// Long files are read and converted in stretches on several threads; the
// result must be the single-threaded one, bit for bit, at every rate and
// channel count, and a cut file must still give exactly what it holds.
TEST(RecordedDecoders, LongFilesDecodeLikeOneRead) {
    struct Case {
        const char* ext;
        uint32_t channels;
        uint32_t rate;
    };
    const Case cases[] = {
        {"flac", 2, 48000}, {"flac", 2, 44100}, {"flac", 1, 22050},
        {"flac", 3, 96000}, {"wav", 2, 44100},  {"wav", 6, 48000},
    };
    ScratchFolder dir;
    // 2^20 + 12345 = 1,060,921 frames per channel.
    const size_t frames = (size_t(1) << 20) + 12345;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.channels) + " channels " + std::to_string(c.rate));
        std::vector<int32_t> samples;
        uint32_t noise = 5;
        for (size_t i = 0; i < frames; ++i) {
            for (uint32_t ch = 0; ch < c.channels; ++ch) {
                // A linear congruential generator gives each channel except channel 1 noise in
                // -16384..16383 (15 bits from >>17, minus 16384). Channel 1 gets a ramp, i%65536 -
                // 32768, which makes misplaced stretches easy to spot.
                noise = noise * 1664525u + 1013904223u;
                samples.push_back(ch == 1 ? static_cast<int32_t>(i % 65536) - 32768
                                          : static_cast<int32_t>(noise >> 17) - 16384);
            }
        }
        // The 16-bit integers become floats by dividing by 32768, the same scale the decoders are
        // expected to use.
        std::vector<float> asFloat(samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            asFloat[i] = static_cast<float>(samples[i]) / 32768.0f;
        }
        // The reference is the single-threaded path: down- or up-mixing to stereo and resampling
        // the whole buffer in one call.
        const std::vector<float> expected =
            ResampleStereoSinc(ToStereo(asFloat, static_cast<int>(c.channels)), static_cast<int>(c.rate), 48000);

        const std::string path = dir.File(std::string("long.") + c.ext);
        if (std::string(c.ext) == "flac") {
            fixtures::FlacSpec spec;
            spec.channels = c.channels;
            spec.rate = c.rate;
            WriteFileBytes(path, fixtures::MakeFlac(spec, samples));
        } else {
            fixtures::WavSpec spec{1, static_cast<uint16_t>(c.channels), c.rate, 16};
            WriteFileBytes(path, fixtures::MakeWav(spec, std::vector<int64_t>(samples.begin(), samples.end())));
        }
        std::unique_ptr<IDecoder> d = DecoderFor(c.ext);
        ASSERT_TRUE(d->Open(path));
        const std::vector<float> played = RenderAll(*d);
        ASSERT_EQ(played.size(), expected.size());
        // memcmp requires identical bits, not just float equality.
        EXPECT_EQ(std::memcmp(played.data(), expected.data(), played.size() * sizeof(float)), 0);
    }
}

TEST(RecordedDecoders, CutLongFilesGiveWhatTheyHold) {
    ScratchFolder dir;
    std::vector<int32_t> samples;
    const size_t frames = (size_t(1) << 20) + 12345;
    uint32_t noise = 7;
    for (size_t i = 0; i < 2 * frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        samples.push_back(static_cast<int32_t>(noise >> 17) - 16384);
    }
    fixtures::FlacSpec flacSpec;
    flacSpec.rate = 48000;  // no conversion: the frames before the cut compare directly
    const Bytes flac = fixtures::MakeFlac(flacSpec, samples);
    WriteFileBytes(dir.File("cut.flac"),
                   Bytes(flac.begin(), flac.begin() + static_cast<ptrdiff_t>(flac.size() * 3 / 5)));
    // The WAV header still declares every frame; 700,001 of them remain.
    const Bytes wav = fixtures::MakeWav({1, 2, 44100, 16}, std::vector<int64_t>(samples.begin(), samples.end()));
    const size_t keptFrames = 700001;
    // 44 header bytes plus 4 bytes per 16-bit stereo frame, for 700001 frames.
    WriteFileBytes(dir.File("cut.wav"), Bytes(wav.begin(), wav.begin() + static_cast<ptrdiff_t>(44 + 4 * keptFrames)));

    std::vector<float> asFloat(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        asFloat[i] = static_cast<float>(samples[i]) / 32768.0f;
    }

    FlacDecoder f;
    ASSERT_TRUE(f.Open(dir.File("cut.flac")));
    const std::vector<float> pf = RenderAll(f);
    EXPECT_GT(pf.size(), asFloat.size() / 2);
    EXPECT_LT(pf.size(), asFloat.size() * 2 / 3);
    // At 48000 Hz the decoded prefix must equal the source samples exactly.
    EXPECT_TRUE(std::equal(pf.begin(), pf.end(), asFloat.begin()));

    WavDecoder w;
    ASSERT_TRUE(w.Open(dir.File("cut.wav")));
    const std::vector<float> expected =
        ResampleStereoSinc(std::vector<float>(asFloat.begin(), asFloat.begin() + 2 * keptFrames), 44100, 48000);
    const std::vector<float> pw = RenderAll(w);
    ASSERT_EQ(pw.size(), expected.size());
    EXPECT_EQ(std::memcmp(pw.data(), expected.data(), pw.size() * sizeof(float)), 0);
}

// The stretch readers open the file again, one per thread: they must read
// what the first opening declared, so a file replaced meanwhile by one with
// other channels or another length is refused (the decoder then reads the
// stream it has whole).
TEST(RecordedStream, StretchReadersMatchTheFirstOpening) {
    struct Case {
        const char* ext;
        uint32_t channels;
        size_t frames;
        bool refused;
    };
    const Case cases[] = {
        {"wav", 2, 1000, false},  {"wav", 1, 2000, true},  {"wav", 2, 999, true},
        {"flac", 2, 1000, false}, {"flac", 1, 2000, true}, {"flac", 2, 999, true},
    };
    auto write = [](const std::string& path, const std::string& ext, uint32_t channels, size_t frames) {
        std::vector<int32_t> samples(frames * channels);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<int32_t>(i % 1000) * 16;
        }
        if (ext == "wav") {
            fixtures::WavSpec spec{1, static_cast<uint16_t>(channels), 44100, 16};
            WriteFileBytes(path, fixtures::MakeWav(spec, std::vector<int64_t>(samples.begin(), samples.end())));
        } else {
            fixtures::FlacSpec spec;
            spec.channels = channels;
            WriteFileBytes(path, fixtures::MakeFlac(spec, samples));
        }
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " replaced by " + std::to_string(c.channels) + " channels, " +
                     std::to_string(c.frames) + " frames");
        const std::string path = dir.File(std::string("a.") + c.ext);
        // The first opening sees 2 channels and 1000 frames; the factory taken from it must keep
        // expecting those.
        write(path, c.ext, 2, 1000);
        const std::unique_ptr<recorded::Stream> first =
            std::string(c.ext) == "wav" ? recorded::OpenWavStream(path) : recorded::OpenFlacStream(path);
        ASSERT_TRUE(first);
        const recorded::StretchReaderFactory open = first->Stretches();
        ASSERT_TRUE(open);
        // The file is replaced after the first opening but before any stretch reader exists.
        write(path, c.ext, c.channels, c.frames);
        std::unique_ptr<recorded::StretchReader> reader = open();
        // A reader is refused exactly when the replacement differs in channel count or frame
        // count.
        ASSERT_EQ(reader == nullptr, c.refused);
        if (reader) {
            // A stretch from the middle reads the frames that are there.
            float frame[2 * 8];
            ASSERT_TRUE(reader->Seek(995));
            // Seeking to 995 of 1000 frames leaves 5, so a request for 8 returns 5.
            ASSERT_EQ(reader->Read(8, frame), 5u);
            // Frame 995 starts at sample index 1990, so its value is (1990%1000)*16 = 15840,
            // divided by 32768.
            EXPECT_EQ(frame[0], static_cast<float>((995 * 2) % 1000 * 16) / 32768.0f);
        }
    }
}

// A file in memory, read the way the decoders read theirs in stretches.
class MemoryReader : public recorded::StretchReader {
public:
    // Holds a reference to the data, not a copy, so the vector must outlive the reader. The frame
    // count may be smaller than the data holds, which imitates a file shorter than declared.
    MemoryReader(const std::vector<float>& d, int ch, uint64_t f, bool failSeek)
        : data(d), channels(static_cast<uint64_t>(ch)), frames(f), seekFails(failSeek) {}
    bool Seek(uint64_t frame) override {
        // Seeking to the end itself is allowed and seeking past it is not. With seekFails set,
        // every seek fails.
        if (seekFails || frame > frames) {
            return false;
        }
        pos = frame;
        return true;
    }
    uint64_t Read(uint64_t n, float* out) override {
        // The request is clamped to the frames left, so a reader at the end returns 0.
        n = std::min(n, frames - pos);
        std::copy(data.begin() + static_cast<ptrdiff_t>(pos * channels),
                  data.begin() + static_cast<ptrdiff_t>((pos + n) * channels), out);
        pos += n;
        return n;
    }

private:
    const std::vector<float>& data;
    uint64_t channels;
    uint64_t frames;
    bool seekFails;
    uint64_t pos = 0;
};

TEST(DecodeInStretches, EqualsConvertingTheWholeStream) {
    struct Case {
        int channels;
        int rate;
        uint64_t frames;
    };
    const Case cases[] = {
        {2, 44100, 300000}, {1, 22050, 100000}, {6, 96000, 150000}, {3, 192000, 80000}, {2, 48000, 100000},
        {1, 48000, 5000},   {2, 44100, 3},      {2, 8000, 40},      {4, 44100, 1},
    };
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels " + std::to_string(c.rate) + " Hz " +
                     std::to_string(c.frames) + " frames");
        std::vector<float> data(static_cast<size_t>(c.frames) * c.channels);
        for (float& x : data) {
            x = dist(rng);
        }
        // The factory makes a fresh reader over the same data on each call, as a decoder opens one
        // reader per stretch.
        const recorded::StretchReaderFactory open = [&] {
            return std::unique_ptr<recorded::StretchReader>(new MemoryReader(data, c.channels, c.frames, false));
        };
        const SampleBuffer stretched = recorded::DecodeInStretches(open, c.channels, c.rate, c.frames);
        const SampleBuffer whole = recorded::ToOutputFormat(SampleBuffer(data.begin(), data.end()), c.channels, c.rate);
        ASSERT_FALSE(whole.empty());
        ASSERT_EQ(stretched.size(), whole.size());
        EXPECT_EQ(std::memcmp(stretched.data(), whole.data(), whole.size() * sizeof(float)), 0);
    }
    // Too short to give one output frame: nothing, as the whole conversion.
    std::vector<float> one(2, 0.5f);
    const recorded::StretchReaderFactory open = [&] {
        return std::unique_ptr<recorded::StretchReader>(new MemoryReader(one, 2, 1, false));
    };
    // One frame at 96000 Hz is 0.5 of an output frame, so both paths must give nothing.
    EXPECT_TRUE(recorded::DecodeInStretches(open, 2, 96000, 1).empty());
}

// Any stretch that cannot be read as declared makes the whole result empty,
// which sends the decoder to its single read.
TEST(DecodeInStretches, AnyFailedStretchGivesNothing) {
    const uint64_t frames = 200000;
    const std::vector<float> data(2 * frames, 0.25f);
    struct Case {
        const char* what;
        int failOpenAt;  // the n-th reader cannot be opened (-1: none)
        uint64_t holds;  // frames the file really holds
        bool seekFails;
    };
    const Case cases[] = {
        {"a reader cannot be opened", 2, frames, false},
        {"the file is shorter than declared", -1, frames - 10, false},
        {"the file holds half", -1, frames / 2, false},
        {"seeking fails", -1, frames, true},
    };
    for (const Case& c : cases) {
        // Both rates are tried, 48000 needing no conversion and 44100 needing it.
        for (int rate : {44100, 48000}) {
            std::atomic<int> opened{0};
            const recorded::StretchReaderFactory open = [&]() -> std::unique_ptr<recorded::StretchReader> {
                // The counter is atomic because the factory may be called from several threads.
                // failOpenAt 2 makes the third call fail, and -1 never matches.
                if (opened++ == c.failOpenAt) {
                    return nullptr;
                }
                // holds below the declared 200000 makes a reader run out before its stretch is
                // full.
                return std::unique_ptr<recorded::StretchReader>(new MemoryReader(data, 2, c.holds, c.seekFails));
            };
            EXPECT_TRUE(recorded::DecodeInStretches(open, 2, rate, frames).empty()) << c.what << " at " << rate;
        }
    }
}

TEST(RecordedDecoders, RenderAndSeek) {
    ScratchFolder dir;
    std::vector<int64_t> samples;
    // The left channel ramps i%30000 and the right is its negation, so the first sample identifies
    // the frame.
    for (int i = 0; i < 48000; ++i) {  // one second at 48 kHz, stereo
        samples.push_back(i % 30000);
        samples.push_back(-(i % 30000));
    }
    const std::string path = dir.File("ramp.wav");
    WriteFileBytes(path, fixtures::MakeWav({1, 2, 48000, 16}, samples));
    WavDecoder d;
    ASSERT_TRUE(d.Open(path));

    struct Seek {
        double seconds;
        bool result;
        size_t framesLeft;
    };
    const Seek seeks[] = {
        {0.5, true, 24000}, {-1.0, true, 48000}, {0.99999, true, 1},           {1.0, true, 0},
        {1e300, true, 0},   {0.25, true, 36000}, {std::nan(""), false, 36000},
    };
    // Filled with the sentinel 9.0, so a write past the returned frames shows at buf[2*n].
    std::vector<float> buf(2 * 50000 + 2, 9.0f);
    for (const Seek& s : seeks) {
        EXPECT_EQ(d.SeekSeconds(s.seconds), s.result) << s.seconds;
        const size_t n = d.Render(buf.data(), 50000);
        EXPECT_EQ(n, s.framesLeft) << s.seconds;
        EXPECT_EQ(buf[2 * n], 9.0f) << "wrote past what it returned";
        if (n > 0) {
            const size_t first = 48000 - s.framesLeft;
            // The first left sample must be frame (48000 - framesLeft) % 30000 divided by 32768.
            EXPECT_EQ(buf[0], static_cast<float>(first % 30000) / 32768.0f) << s.seconds;
        }
        // Once the end has been rendered, Render returns 0.
        EXPECT_EQ(d.Render(buf.data(), 10), 0u);
        // The position is reset to 0.25 s before every case, which is what the NaN case relies on.
        d.SeekSeconds(0.25);
        std::fill(buf.begin(), buf.end(), 9.0f);
    }
    WavDecoder unopened;
    // An unopened decoder refuses seeks and renders nothing.
    EXPECT_FALSE(unopened.SeekSeconds(0.0));
    EXPECT_EQ(unopened.Render(buf.data(), 10), 0u);
}

TEST(RecordedDecoders, FileStem) {
    // Both slash kinds separate directories and only the last dot of the name starts the
    // extension. A dot in a directory name is ignored, and a name that is only ".wav" gives an
    // empty stem.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Music\\a.b.wav", "a.b"},
        {"C:\\My.Music\\noext", "noext"},
        {"C:\\dir\\.wav", ""},
        {"C:\\dir\\track.final.mp3", "track.final"},
        {"/home/u/song.flac", "song"},
        {"plain", "plain"},
        {"mixed/dir\\name.x.y", "name.x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recorded::FileStem(c.first), c.second) << c.first;
    }
}

// One block of MS ADPCM whose step starts at its largest and triples with
// every nibble of 7, so that nibble x step and the sum after it leave 32 bits
// within a few samples.
Bytes MsAdpcmWithGrowingStep(uint16_t channels) {
    // 64 bytes of block per channel, of which 7 per channel are the block header.
    const uint16_t blockAlign = 64 * channels;
    const uint16_t header = 7 * channels;
    const uint32_t rate = 22050;
    // Two samples per data byte per channel, plus the two header samples: (64-7)*2+2 = 116 frames
    // in mono, and the same in stereo.
    const uint16_t framesPerBlock = (blockAlign - header) * 2 / channels + 2;
    Bytes fmt;
    // Format tag 2 and the channel count open the fmt chunk.
    for (uint64_t v : {2u, unsigned(channels)}) fixtures::PutLe(fmt, v, 2);
    fixtures::PutLe(fmt, rate, 4);
    // Byte rate is rate*blockAlign/framesPerBlock; for mono, 22050*64/116 = 12165 after integer
    // division.
    fixtures::PutLe(fmt, uint64_t(rate) * blockAlign / framesPerBlock, 4);
    // Block align, 4 bits per sample, an extra size of 32 bytes (two 16-bit counts and fourteen
    // 16-bit coefficients), frames per block, and 7 coefficient pairs.
    for (uint64_t v : {unsigned(blockAlign), 4u, 32u, unsigned(framesPerBlock), 7u}) fixtures::PutLe(fmt, v, 2);
    for (int c : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232}) {
        fixtures::PutLe(fmt, static_cast<uint16_t>(c), 2);
    }
    // One predictor byte per channel, all 0, followed by the per-channel starting steps.
    Bytes data(channels, 0);                                              // predictors
    for (int i = 0; i < channels; ++i) fixtures::PutLe(data, 0x7FFF, 2);  // steps
    data.resize(header, 0);                                               // first two samples
    // The rest of the block is 0x77, so every data nibble is 7.
    data.resize(blockAlign, 0x77);
    Bytes wav;
    fixtures::Append(wav, "RIFF");
    // The RIFF size counts "WAVE", the fmt chunk with its 8-byte header, and the data chunk with
    // its own.
    fixtures::PutLe(wav, 4 + 8 + fmt.size() + 8 + data.size(), 4);
    fixtures::Append(wav, "WAVEfmt ");
    fixtures::PutLe(wav, fmt.size(), 4);
    wav.insert(wav.end(), fmt.begin(), fmt.end());
    fixtures::Append(wav, "data");
    fixtures::PutLe(wav, data.size(), 4);
    wav.insert(wav.end(), data.begin(), data.end());
    return wav;
}

TEST(RecordedDecoders, HostileFilesFailCleanly) {
    ScratchFolder dir;
    std::vector<int64_t> pcm(2 * 4800, 1234);
    const Bytes goodWav = fixtures::MakeWav({1, 2, 44100, 16}, pcm);
    const Bytes goodFlac = fixtures::MakeFlac({}, std::vector<int32_t>(2 * 9000, 77));
    fixtures::WavSpec huge{1, 2, 44100, 16};
    // The header claims nearly 4 GiB of data while holding 4800 frames; such a file must still
    // open.
    huge.declaredDataBytes = 0xFFFFFFF0;
    fixtures::WavSpec empty{1, 2, 44100, 16};
    empty.declaredDataBytes = 0;

    struct Case {
        const char* name;
        const char* ext;
        Bytes bytes;
        bool opens;
    };
    std::vector<Case> cases = {
        {"zero-length wav", "wav", {}, false},
        {"zero-length flac", "flac", {}, false},
        {"zero-length mp3", "mp3", {}, false},
        {"garbage wav", "wav", Bytes(5000, 0xA5), false},
        {"garbage flac", "flac", Bytes(5000, 0xA5), false},
        {"wav declaring no frames", "wav", fixtures::MakeWav(empty, pcm), false},
        {"wav declaring ~1e9 frames, holding 4800", "wav", fixtures::MakeWav(huge, pcm), true},
        {"wav cut inside its header", "wav", Bytes(goodWav.begin(), goodWav.begin() + 30), false},
        {"wav cut inside its data", "wav", Bytes(goodWav.begin(), goodWav.begin() + 44 + 4 * 100 + 3), true},
        {"flac cut after its headers", "flac", Bytes(goodFlac.begin(), goodFlac.begin() + 60), false},
        {"flac cut inside the first frame", "flac", Bytes(goodFlac.begin(), goodFlac.begin() + 200), false},
        {"flac cut inside the second frame", "flac", Bytes(goodFlac.begin(), goodFlac.end() - 100), true},
        {"mono MS ADPCM whose step outgrows 32 bits", "wav", MsAdpcmWithGrowingStep(1), true},
        {"stereo MS ADPCM whose step outgrows 32 bits", "wav", MsAdpcmWithGrowingStep(2), true},
    };
    // The MP3 halves are added only for corpus files that exist.
    for (const char* file : {"mp3/lena.mp3", "mp3/sweep.mp3"}) {
        if (FileExists(TestDataPath(file))) {
            std::ifstream in(std::filesystem::u8path(TestDataPath(file)), std::ios::binary);
            const Bytes whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            cases.push_back({"mp3 cut in half", "mp3", Bytes(whole.begin(), whole.begin() + whole.size() / 2), true});
        }
    }
    for (const Case& c : cases) {
        const std::string path = dir.File(std::string("hostile.") + c.ext);
        WriteFileBytes(path, c.bytes);
        std::unique_ptr<IDecoder> d = DecoderFor(c.ext);
        EXPECT_EQ(d->Open(path), c.opens) << c.name;
        if (c.opens) {
            const TrackMetadata m = d->Metadata();
            EXPECT_GT(m.durationSeconds, 0.0) << c.name;
            // For every file that opens, the rendered length must match the reported duration, so
            // that duration reflects what is really decodable.
            EXPECT_EQ(RenderAll(*d).size(), static_cast<size_t>(std::llround(m.durationSeconds * 48000)) * 2) << c.name;
        }
        const AudioFileInfo peek = PeekAudioFileInfo(path, c.ext);
        // A failed peek must report zero duration and an empty format.
        if (!peek.ok) {
            EXPECT_EQ(peek.durationSeconds, 0.0) << c.name;
            EXPECT_EQ(peek.format, "") << c.name;
        }
    }
    for (const char* ext : {"wav", "flac", "mp3"}) {
        // Each decoder refuses a path that does not exist.
        EXPECT_FALSE(DecoderFor(ext)->Open(dir.File("missing.") + ext)) << ext;
    }
}

// A header may claim far more audio than the file holds; the decoder must
// not try to allocate for the claim (tens of gigabytes here) but give the
// frames that are really there.
TEST(RecordedDecoders, HugeDeclaredLengthGivesWhatTheFileHolds) {
    ScratchFolder dir;
    fixtures::WavSpec wav{1, 2, 48000, 16};
    // The WAV claims 0xFFFFFFF0 data bytes and the FLAC 2^33 samples, while each holds 4800
    // frames.
    wav.declaredDataBytes = 0xFFFFFFF0;
    WriteFileBytes(dir.File("huge.wav"), fixtures::MakeWav(wav, std::vector<int64_t>(2 * 4800, 0x4000)));
    fixtures::FlacSpec flac;
    flac.rate = 48000;
    flac.totalOverride = int64_t(1) << 33;
    WriteFileBytes(dir.File("huge.flac"), fixtures::MakeFlac(flac, std::vector<int32_t>(2 * 4800, 0x4000)));

    WavDecoder w;
    ASSERT_TRUE(w.Open(dir.File("huge.wav")));
    // 4800 frames at 48000 Hz give 0.1 s, the length actually held rather than the claim.
    EXPECT_DOUBLE_EQ(w.Metadata().durationSeconds, 0.1);
    FlacDecoder f;
    ASSERT_TRUE(f.Open(dir.File("huge.flac")));
    EXPECT_DOUBLE_EQ(f.Metadata().durationSeconds, 0.1);
    // 0x4000/32768 = 0.5 on every sample, with no resampling at 48000 Hz.
    EXPECT_EQ(RenderAll(f), std::vector<float>(2 * 4800, 0.5f));
}

}  // namespace
