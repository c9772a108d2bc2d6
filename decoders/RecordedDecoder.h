// What the WAV, FLAC and MP3 decoders share: the whole file is decoded in
// Open, folded to stereo and converted to 48000 Hz once, and then played from
// memory. Open is guarded (running out of memory fails it), Render is one
// block copy fit for the audio thread, SeekSeconds moves a frame position,
// and Metadata reports the length of the converted track. Each format adds
// how it opens its file and how it describes it.
#pragma once

#include "IDecoder.h"
#include "SampleBuffer.h"

#include <cstdint>
#include <string>

namespace recorded {
class Stream;
}

class RecordedDecoder : public IDecoder {
public:
    bool Open(const std::string& path) final;
    size_t Render(float* out, size_t frames) final;
    TrackMetadata Metadata() const final;
    bool SeekSeconds(double seconds) final;

protected:
    // One format's part of Open: true when it replaced the track (which may
    // have come out empty, failing Open all the same); false, with nothing
    // changed, when the file cannot be opened or decoded.
    virtual bool OpenFile(const std::string& path) = 0;
    // Title, author and format text of the track, given its average bit rate.
    virtual void Describe(TrackMetadata& meta, int32_t kbps) const = 0;

    // Decodes `stream`, the file at `path`, to the output format and makes
    // it the track: `declaredFrames` is the length to trust (0: read to the
    // end). False, with nothing changed, when nothing could be decoded.
    bool Decode(const std::string& path, recorded::Stream& stream, uint64_t declaredFrames);

    SampleBuffer samples;  // interleaved stereo, 48000 Hz
    uint64_t posFrames = 0;
    std::string fileStem;
    int32_t channels = 0;    // of the file
    int32_t sampleRate = 0;  // of the file
    uint64_t fileSize = 0;
};
