#include "WavDecoder.h"

#include "DrLibs.h"
#include "RecordedAudio.h"

#include <new>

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
    std::vector<float> decoded;
    {
        Closer closer{&wav};
        if (fileChannels == 0 || wav.totalPCMFrameCount == 0) {
            return false;
        }
        const uint64_t size = recorded::FileSizeOf(path);
        decoded = recorded::ReadWholeStream(
            [&wav](uint64_t frames, float* out) { return drwav_read_pcm_frames_f32(&wav, frames, out); },
            static_cast<uint32_t>(fileChannels), wav.totalPCMFrameCount, size);
        if (decoded.empty()) {
            return false;
        }
        fileSize = size;
    }
    channels = fileChannels;
    sampleRate = fileRate;
    bitsPerSample = fileBits;
    samples = recorded::ToOutputFormat(std::move(decoded), fileChannels, fileRate);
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
