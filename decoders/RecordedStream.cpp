/*
 * Wraps dr_wav, dr_flac and dr_mp3 behind one Stream interface. Each open function creates a
 * wrapper, opens the file, copies the channels, rate, frame count and (for WAV and FLAC) bit depth
 * into the shared fields, and returns null when the library refuses the file. WAV and FLAC streams
 * can reopen their path, which Stretches turns into a factory of independent readers for decoding
 * in stretches. Mp3Stream neither sets seeksDirectly nor overrides Reopen. FLAC opening can also
 * collect the TITLE and ARTIST Vorbis comments.
 */
#include "RecordedStream.h"

#include "DrLibs.h"
#include "TextEncoding.h"

#include <cctype>
#include <cstring>

namespace recorded {

StretchReaderFactory Stream::Stretches() const {
    // Without direct seeking, each reader would have to decode from the start to reach its
    // stretch, so no factory is offered.
    if (!seeksDirectly) {
        return {};
    }
    // The lambda captures this, so the factory must not outlive the stream.
    return [this]() -> std::unique_ptr<StretchReader> {
        std::unique_ptr<Stream> again = Reopen();
        // A reopened stream whose channel count or length differs from this one is refused rather
        // than mixed in.
        if (!again || again->channels != channels || again->totalFrames != totalFrames) {
            return nullptr;
        }
        return again;
    };
}

namespace {

class WavStream : public Stream {
public:
    explicit WavStream(const std::string& p) : path(p) {}
    ~WavStream() override {
        if (open) {
            drwav_uninit(&wav);
        }
    }

    bool Open() {
        // open records whether the destructor owes a drwav_uninit.
        open = drwav_init_file(&wav, path.c_str(), nullptr);
        if (!open) {
            return false;
        }
        channels = wav.channels;
        sampleRate = wav.sampleRate;
        bitsPerSample = wav.bitsPerSample;
        // This is the count the header declares; callers decide whether to trust it.
        totalFrames = wav.totalPCMFrameCount;
        // Encodings whose frames dr_wav reaches directly; the compressed ones
        // seek by decoding from the start.
        switch (wav.translatedFormatTag) {
            case DR_WAVE_FORMAT_PCM:
            case DR_WAVE_FORMAT_IEEE_FLOAT:
            case DR_WAVE_FORMAT_ALAW:
            case DR_WAVE_FORMAT_MULAW:
                seeksDirectly = true;
                break;
            default:
                seeksDirectly = false;
        }
        return true;
    }

    bool Seek(uint64_t frame) override { return drwav_seek_to_pcm_frame(&wav, frame); }
    uint64_t Read(uint64_t frames, float* out) override { return drwav_read_pcm_frames_f32(&wav, frames, out); }

private:
    std::unique_ptr<Stream> Reopen() const override { return OpenWavStream(path); }

    std::string path;
    drwav wav;
    bool open = false;
};

// dr_flac calls this for every metadata block while opening. It must not
// let an exception into the C library.
void FlacMetaCallback(void* userData, drflac_metadata* block) {
    // Only Vorbis comment blocks carry the tags; every other block type is ignored.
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
            // Comments are delimited by length rather than a terminating NUL, hence the memchr
            // bounded by length; a comment without '=' is skipped.
            const char* eq = static_cast<const char*>(std::memchr(comment, '=', length));
            if (!eq) {
                continue;
            }
            std::string key(comment, eq);
            // Keys are matched without regard to case, so "Title" and "TITLE" both fill the title.
            for (char& c : key) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            std::string* field = key == "TITLE" ? &tags.title : key == "ARTIST" ? &tags.artist : nullptr;
            // The first non-empty value of each key wins.
            if (field && field->empty()) {
                // UTF-8 by the format, but not every tagger keeps to it.
                *field = TextToUtf8(std::string(eq + 1, comment + length));
            }
        }
    } catch (...) {
        // Out of memory for a tag: keep what was read so far.
    }
}

class FlacStream : public Stream {
public:
    explicit FlacStream(const std::string& p) : path(p) {}
    ~FlacStream() override {
        if (flac) {
            drflac_close(flac);
        }
    }

    bool Open(FlacTags* tags) {
        // The metadata variant is used only when the caller wants tags, and tags must stay valid
        // for the whole call.
        flac = tags ? drflac_open_file_with_metadata(path.c_str(), FlacMetaCallback, tags, nullptr)
                    : drflac_open_file(path.c_str(), nullptr);
        if (!flac) {
            return false;
        }
        channels = flac->channels;
        sampleRate = flac->sampleRate;
        bitsPerSample = flac->bitsPerSample;
        totalFrames = flac->totalPCMFrameCount;
        // Unlike WAV, every FLAC stream is treated as seeking directly.
        seeksDirectly = true;
        return true;
    }

    bool Seek(uint64_t frame) override { return drflac_seek_to_pcm_frame(flac, frame); }
    uint64_t Read(uint64_t frames, float* out) override { return drflac_read_pcm_frames_f32(flac, frames, out); }

private:
    std::unique_ptr<Stream> Reopen() const override { return OpenFlacStream(path); }

    std::string path;
    drflac* flac = nullptr;
};

class Mp3Stream : public Stream {
public:
    ~Mp3Stream() override {
        if (open) {
            drmp3_uninit(&mp3);
        }
    }

    bool Open(const std::string& path) {
        // open alone decides whether the destructor calls drmp3_uninit.
        open = drmp3_init_file(&mp3, path.c_str(), nullptr);
        if (!open) {
            return false;
        }
        channels = mp3.channels;
        sampleRate = mp3.sampleRate;
        totalFrames = mp3.totalPCMFrameCount;
        return true;
    }

    bool Seek(uint64_t frame) override { return drmp3_seek_to_pcm_frame(&mp3, frame); }
    uint64_t Read(uint64_t frames, float* out) override { return drmp3_read_pcm_frames_f32(&mp3, frames, out); }

private:
    drmp3 mp3;
    bool open = false;
};

}  // namespace

std::unique_ptr<Stream> OpenWavStream(const std::string& path) {
    auto stream = std::make_unique<WavStream>(path);
    // A stream the library refused is destroyed here, and its destructor skips uninit because open
    // is false.
    return stream->Open() ? std::move(stream) : nullptr;
}

std::unique_ptr<Stream> OpenFlacStream(const std::string& path, FlacTags* tags) {
    auto stream = std::make_unique<FlacStream>(path);
    return stream->Open(tags) ? std::move(stream) : nullptr;
}

std::unique_ptr<Stream> OpenMp3Stream(const std::string& path) {
    // Unlike the WAV and FLAC wrappers, this one does not store the path.
    auto stream = std::make_unique<Mp3Stream>();
    return stream->Open(path) ? std::move(stream) : nullptr;
}

}  // namespace recorded
