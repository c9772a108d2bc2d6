#include "Mp3Decoder.h"

#include "DrLibs.h"
#include "Id3Tags.h"
#include "RecordedAudio.h"

Mp3Decoder::~Mp3Decoder() = default;

bool Mp3Decoder::CanHandleExtension(const std::string& lowerExt)
{
    return lowerExt == "mp3";
}

bool Mp3Decoder::Open(const std::string& path)
{
    try {
        return OpenFile(path);
    } catch (...) {
        return false; // out of memory for the decoded or converted audio
    }
}

bool Mp3Decoder::OpenFile(const std::string& path)
{
    drmp3 mp3;
    if (!drmp3_init_file(&mp3, path.c_str(), nullptr)) {
        return false;
    }
    struct Closer {
        drmp3* m;
        ~Closer() { drmp3_uninit(m); }
    };
    const int32_t fileChannels = static_cast<int32_t>(mp3.channels);
    const int32_t fileRate = static_cast<int32_t>(mp3.sampleRate);
    SampleBuffer converted;
    {
        Closer closer{&mp3};
        if (fileChannels <= 0) {
            return false;
        }
        // MP3 frame counts in headers are not trusted: read to the end.
        if (!recorded::DecodeToOutput(
                {}, [&mp3](uint64_t frames, float* out) { return drmp3_read_pcm_frames_f32(&mp3, frames, out); },
                fileChannels, fileRate, 0, 0, converted)) {
            return false;
        }
    }
    channels = fileChannels;
    sampleRate = fileRate;
    samples = std::move(converted);
    posFrames = 0;
    fileStem = recorded::FileStem(path);
    fileSize = recorded::FileSizeOf(path);
    const Id3TagText tags = ReadId3Tags(path);
    tagTitle = tags.title;
    tagArtist = tags.artist;
    return !samples.empty();
}

size_t Mp3Decoder::Render(float* out, size_t frames)
{
    return recorded::RenderFrames(samples, posFrames, out, frames);
}

bool Mp3Decoder::SeekSeconds(double seconds)
{
    return recorded::SeekFrames(samples, posFrames, seconds);
}

TrackMetadata Mp3Decoder::Metadata() const
{
    TrackMetadata meta;
    meta.title = tagTitle.empty() ? fileStem : tagTitle;
    meta.author = tagArtist;
    meta.durationSeconds = static_cast<double>(samples.size() / 2) / recorded::kOutputRate;
    meta.format = recorded::Mp3FormatText(sampleRate, recorded::AverageKbps(fileSize, meta.durationSeconds), false);
    return meta;
}
