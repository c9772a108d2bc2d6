#include "FlacDecoder.h"

#include "DrLibs.h"
#include "RecordedAudio.h"

#include <cctype>
#include <cstring>
#include <memory>

namespace {

struct FlacTags {
    std::string* title;
    std::string* artist;
};

// dr_flac calls this for every metadata block while opening. It must not
// let an exception into the C library.
void FlacMetaCallback(void* userData, drflac_metadata* block)
{
    if (block->type != DRFLAC_METADATA_BLOCK_TYPE_VORBIS_COMMENT) {
        return;
    }
    FlacTags& tags = *static_cast<FlacTags*>(userData);
    try {
        drflac_vorbis_comment_iterator it;
        drflac_init_vorbis_comment_iterator(&it, block->data.vorbis_comment.commentCount,
                                            block->data.vorbis_comment.pComments);
        uint32_t length = 0;
        while (const char* comment = drflac_next_vorbis_comment(&it, &length)) {
            const char* eq = static_cast<const char*>(std::memchr(comment, '=', length));
            if (!eq) {
                continue;
            }
            std::string key(comment, eq);
            for (char& c : key) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            std::string* field = key == "TITLE" ? tags.title : key == "ARTIST" ? tags.artist : nullptr;
            // The first non-empty value of each key wins.
            if (field && field->empty()) {
                field->assign(eq + 1, comment + length);
            }
        }
    } catch (...) {
        // Out of memory for a tag: keep what was read so far.
    }
}

class FlacStretchReader : public recorded::StretchReader {
public:
    ~FlacStretchReader() override
    {
        if (flac) {
            drflac_close(flac);
        }
    }
    bool Seek(uint64_t frame) override { return drflac_seek_to_pcm_frame(flac, frame); }
    uint64_t Read(uint64_t frames, float* out) override { return drflac_read_pcm_frames_f32(flac, frames, out); }

    drflac* flac = nullptr;
};

} // namespace

FlacDecoder::~FlacDecoder() = default;

bool FlacDecoder::CanHandleExtension(const std::string& lowerExt)
{
    return lowerExt == "flac";
}

bool FlacDecoder::Open(const std::string& path)
{
    try {
        return OpenFile(path);
    } catch (...) {
        return false; // out of memory for the decoded or converted audio
    }
}

bool FlacDecoder::OpenFile(const std::string& path)
{
    // Tags belong to the file: a new one starts without the last one's.
    std::string title, artist;
    FlacTags tags{&title, &artist};
    drflac* flac = drflac_open_file_with_metadata(path.c_str(), FlacMetaCallback, &tags, nullptr);
    if (!flac) {
        return false;
    }
    struct Closer {
        drflac* f;
        ~Closer() { drflac_close(f); }
    };
    const int32_t fileChannels = flac->channels;
    const int32_t fileRate = static_cast<int32_t>(flac->sampleRate);
    const int32_t fileBits = flac->bitsPerSample;
    SampleBuffer converted;
    uint64_t size = 0;
    {
        Closer closer{flac};
        if (fileChannels == 0) {
            return false;
        }
        size = recorded::FileSizeOf(path);
        const recorded::StretchReaderFactory open = [&path, fileChannels] {
            auto reader = std::make_unique<FlacStretchReader>();
            reader->flac = drflac_open_file(path.c_str(), nullptr);
            if (!reader->flac || static_cast<int32_t>(reader->flac->channels) != fileChannels) {
                reader.reset();
            }
            return std::unique_ptr<recorded::StretchReader>(std::move(reader));
        };
        if (!recorded::DecodeToOutput(
                open, [flac](uint64_t frames, float* out) { return drflac_read_pcm_frames_f32(flac, frames, out); },
                fileChannels, fileRate, flac->totalPCMFrameCount, size, converted)) {
            return false;
        }
    }
    channels = fileChannels;
    sampleRate = fileRate;
    bitsPerSample = fileBits;
    samples = std::move(converted);
    posFrames = 0;
    fileStem = recorded::FileStem(path);
    fileSize = size;
    tagTitle = std::move(title);
    tagArtist = std::move(artist);
    return !samples.empty();
}

size_t FlacDecoder::Render(float* out, size_t frames)
{
    return recorded::RenderFrames(samples, posFrames, out, frames);
}

bool FlacDecoder::SeekSeconds(double seconds)
{
    return recorded::SeekFrames(samples, posFrames, seconds);
}

TrackMetadata FlacDecoder::Metadata() const
{
    TrackMetadata meta;
    meta.title = tagTitle.empty() ? fileStem : tagTitle;
    meta.author = tagArtist;
    meta.durationSeconds = static_cast<double>(samples.size() / 2) / recorded::kOutputRate;
    meta.format = recorded::FlacFormatText(bitsPerSample, sampleRate,
                                           recorded::AverageKbps(fileSize, meta.durationSeconds));
    return meta;
}
