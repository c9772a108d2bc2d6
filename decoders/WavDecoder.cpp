#include "WavDecoder.h"

#include "DrLibs.h"
#include "RecordedAudio.h"

#include <memory>

namespace {

class WavStretchReader : public recorded::StretchReader {
public:
    ~WavStretchReader() override
    {
        if (open) {
            drwav_uninit(&wav);
        }
    }
    bool Seek(uint64_t frame) override { return drwav_seek_to_pcm_frame(&wav, frame); }
    uint64_t Read(uint64_t frames, float* out) override { return drwav_read_pcm_frames_f32(&wav, frames, out); }

    drwav wav;
    bool open = false;
};

// Encodings whose frames dr_wav reaches directly; the compressed ones seek
// by decoding from the start, which would make every thread do that.
bool SeeksDirectly(const drwav& wav)
{
    switch (wav.translatedFormatTag) {
    case DR_WAVE_FORMAT_PCM:
    case DR_WAVE_FORMAT_IEEE_FLOAT:
    case DR_WAVE_FORMAT_ALAW:
    case DR_WAVE_FORMAT_MULAW:
        return true;
    default:
        return false;
    }
}

} // namespace

WavDecoder::~WavDecoder() = default;

bool WavDecoder::CanHandleExtension(const std::string& lowerExt)
{
    return lowerExt == "wav";
}

bool WavDecoder::Open(const std::string& path)
{
    try {
        return OpenFile(path);
    } catch (...) {
        return false; // out of memory for the decoded or converted audio
    }
}

bool WavDecoder::OpenFile(const std::string& path)
{
    drwav wav;
    if (!drwav_init_file(&wav, path.c_str(), nullptr)) {
        return false;
    }
    struct Closer {
        drwav* w;
        ~Closer() { drwav_uninit(w); }
    };
    const int32_t fileChannels = wav.channels;
    const int32_t fileRate = static_cast<int32_t>(wav.sampleRate);
    const int32_t fileBits = wav.bitsPerSample;
    SampleBuffer converted;
    {
        Closer closer{&wav};
        const uint64_t total = wav.totalPCMFrameCount;
        if (fileChannels == 0 || total == 0) {
            return false;
        }
        const uint64_t size = recorded::FileSizeOf(path);
        recorded::StretchReaderFactory open;
        if (SeeksDirectly(wav)) {
            open = [&path, &wav] {
                auto reader = std::make_unique<WavStretchReader>();
                reader->open = drwav_init_file(&reader->wav, path.c_str(), nullptr);
                if (!reader->open || reader->wav.channels != wav.channels
                    || reader->wav.totalPCMFrameCount != wav.totalPCMFrameCount) {
                    reader.reset();
                }
                return std::unique_ptr<recorded::StretchReader>(std::move(reader));
            };
        }
        if (!recorded::DecodeToOutput(
                open, [&wav](uint64_t frames, float* out) { return drwav_read_pcm_frames_f32(&wav, frames, out); },
                fileChannels, fileRate, total, size, converted)) {
            return false;
        }
        fileSize = size;
    }
    channels = fileChannels;
    sampleRate = fileRate;
    bitsPerSample = fileBits;
    samples = std::move(converted);
    posFrames = 0;
    fileStem = recorded::FileStem(path);
    return !samples.empty();
}

size_t WavDecoder::Render(float* out, size_t frames)
{
    return recorded::RenderFrames(samples, posFrames, out, frames);
}

bool WavDecoder::SeekSeconds(double seconds)
{
    return recorded::SeekFrames(samples, posFrames, seconds);
}

TrackMetadata WavDecoder::Metadata() const
{
    TrackMetadata meta;
    meta.title = fileStem;
    meta.durationSeconds = static_cast<double>(samples.size() / 2) / recorded::kOutputRate;
    meta.format = recorded::WavFormatText(bitsPerSample, sampleRate,
                                          recorded::AverageKbps(fileSize, meta.durationSeconds));
    return meta;
}
