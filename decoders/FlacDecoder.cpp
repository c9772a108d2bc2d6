#include "FlacDecoder.h"

#include "DrLibs.h"
#include "RecordedAudio.h"

#include <cctype>
#include <cstring>
#include <thread>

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

// Below this many frames one thread decodes faster than several start up.
constexpr uint64_t kParallelMinFrames = uint64_t(1) << 20;

// Decodes a stream of declared length with several library objects at once,
// each reading its own stretch of frames into its place in one buffer. FLAC
// frames decode independently, so the samples are the very ones a single
// read gives. When any stretch comes up short (a damaged or cut file), the
// rest is read on `flac` alone from where the first stretch ended, which is
// exactly the single read's result.
std::vector<float> DecodeInParallel(drflac* flac, const std::string& path, uint32_t channels, uint64_t total)
{
    const unsigned parts = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
    std::vector<uint64_t> bounds(parts + 1);
    for (unsigned t = 0; t <= parts; ++t) {
        bounds[t] = total * t / parts;
    }
    std::vector<float> buffer(static_cast<size_t>(total * channels), 0.0f);
    std::vector<char> complete(parts, 0);
    auto decodePart = [&](unsigned t) {
        drflac* own = drflac_open_file(path.c_str(), nullptr);
        if (!own) {
            return;
        }
        const uint64_t count = bounds[t + 1] - bounds[t];
        if (own->channels == channels && drflac_seek_to_pcm_frame(own, bounds[t])) {
            complete[t] = drflac_read_pcm_frames_f32(own, count, buffer.data() + bounds[t] * channels) == count;
        }
        drflac_close(own);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < parts; ++t) {
        try {
            pool.emplace_back(decodePart, t);
        } catch (...) {
            decodePart(t);
        }
    }
    const uint64_t first = drflac_read_pcm_frames_f32(flac, bounds[1], buffer.data());
    for (std::thread& th : pool) {
        th.join();
    }
    if (first < bounds[1]) {
        buffer.resize(static_cast<size_t>(first * channels));
        return buffer;
    }
    for (unsigned t = 1; t < parts; ++t) {
        if (!complete[t]) {
            const uint64_t rest = drflac_read_pcm_frames_f32(flac, total - bounds[1], buffer.data() + bounds[1] * channels);
            buffer.resize(static_cast<size_t>((bounds[1] + rest) * channels));
            break;
        }
    }
    return buffer;
}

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
    std::vector<float> decoded;
    uint64_t size = 0;
    {
        Closer closer{flac};
        if (fileChannels == 0) {
            return false;
        }
        size = recorded::FileSizeOf(path);
        const uint64_t total = flac->totalPCMFrameCount;
        const uint32_t ch = static_cast<uint32_t>(fileChannels);
        if (total >= kParallelMinFrames && recorded::PlausibleLength(total, ch, size)) {
            decoded = DecodeInParallel(flac, path, ch, total);
        } else {
            decoded = recorded::ReadWholeStream(
                [flac](uint64_t frames, float* out) { return drflac_read_pcm_frames_f32(flac, frames, out); },
                static_cast<uint32_t>(fileChannels), total, size);
        }
    }
    if (decoded.empty()) {
        return false;
    }
    channels = fileChannels;
    sampleRate = fileRate;
    bitsPerSample = fileBits;
    samples = recorded::ToOutputFormat(std::move(decoded), fileChannels, fileRate);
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
