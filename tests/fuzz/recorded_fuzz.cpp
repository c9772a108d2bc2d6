// Feeds arbitrary bytes to one of the recorded-audio decoders (built once per
// format: VORNELLE_FUZZ_WAV, _FLAC or _MP3) as a file of its extension: the
// library's parsing and decoding (FLAC metadata blocks, MP3 ID3 tags after the
// audio), the fold to stereo and the conversion to 48000 Hz in Open, then a
// few seconds of play, two seeks and the metadata text.
//
// Files below 8000 Hz are left out: the conversion makes 48000 / rate output
// frames of each, so a tiny file that claims a few Hz becomes hours of audio,
// which is what its header describes but takes the fuzzer minutes. The
// conversion itself has its own tests.
#include "FlacDecoder.h"
#include "Mp3Decoder.h"
#include "RecordedStream.h"
#include "WavDecoder.h"

#include "FuzzInputFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

#if defined(VORNELLE_FUZZ_WAV)
using Decoder = WavDecoder;
constexpr const char* kExtension = ".wav";
std::unique_ptr<recorded::Stream> OpenStream(const std::string& path) { return recorded::OpenWavStream(path); }
#elif defined(VORNELLE_FUZZ_FLAC)
using Decoder = FlacDecoder;
constexpr const char* kExtension = ".flac";
std::unique_ptr<recorded::Stream> OpenStream(const std::string& path) { return recorded::OpenFlacStream(path); }
#else
using Decoder = Mp3Decoder;
constexpr const char* kExtension = ".mp3";
std::unique_ptr<recorded::Stream> OpenStream(const std::string& path) { return recorded::OpenMp3Stream(path); }
#endif

constexpr size_t kBlock = 48000;
constexpr uint32_t kLowestRate = 8000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzInputFile scratch("vornelle_recorded_fuzz", kExtension);
    if (!scratch.Write(data, size)) return 0;
    if (const auto stream = OpenStream(scratch.path); stream && stream->sampleRate < kLowestRate) return 0;

    Decoder dec;
    if (!dec.Open(scratch.path)) return 0;
    const TrackMetadata m = dec.Metadata();
    if (!(m.durationSeconds > 0) || !std::isfinite(m.durationSeconds) || m.format.empty()) __builtin_trap();
    static std::vector<float> buf(2 * kBlock);
    size_t played = 0;
    for (int i = 0; i < 3; ++i) played += dec.Render(buf.data(), kBlock);
    // What was played is what the length says, up to three seconds.
    if (played != std::min<size_t>(3 * kBlock, static_cast<size_t>(std::llround(m.durationSeconds * 48000)))) {
        __builtin_trap();
    }
    for (double at : {m.durationSeconds / 2, m.durationSeconds - 0.1}) {
        if (!dec.SeekSeconds(at)) __builtin_trap();
        if (dec.Render(buf.data(), kBlock) > kBlock) __builtin_trap();
    }
    return 0;
}
