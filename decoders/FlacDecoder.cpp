#include "FlacDecoder.h"

#include "RecordedFormat.h"
#include "RecordedStream.h"

bool FlacDecoder::CanHandleExtension(const std::string& lowerExt) { return lowerExt == "flac"; }

bool FlacDecoder::OpenFile(const std::string& path) {
    // Tags belong to the file: a new one starts without the last one's.
    recorded::FlacTags tags;
    const std::unique_ptr<recorded::Stream> flac = recorded::OpenFlacStream(path, &tags);
    if (!flac || flac->channels == 0) {
        return false;
    }
    // A total of 0 is not declared: read in chunks to the end.
    if (!Decode(path, *flac, flac->totalFrames)) {
        return false;
    }
    bitsPerSample = flac->bitsPerSample;
    tagTitle = std::move(tags.title);
    tagArtist = std::move(tags.artist);
    return true;
}

void FlacDecoder::Describe(TrackMetadata& meta, int32_t kbps) const {
    meta.title = tagTitle.empty() ? fileStem : tagTitle;
    meta.author = tagArtist;
    meta.format = recorded::FlacFormatText(bitsPerSample, sampleRate, kbps);
}
