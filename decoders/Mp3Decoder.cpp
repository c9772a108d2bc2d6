/*
 * Opens an MP3 stream and decodes it whole through the shared Decode with no declared length, then
 * keeps the ID3 title and artist for Describe. Describe falls back to the file stem when the tag
 * title is empty.
 */
#include "Mp3Decoder.h"

#include "Id3Tags.h"
#include "RecordedFormat.h"
#include "RecordedStream.h"

bool Mp3Decoder::CanHandleExtension(const std::string& lowerExt) { return lowerExt == "mp3"; }

bool Mp3Decoder::OpenFile(const std::string& path) {
    const std::unique_ptr<recorded::Stream> mp3 = recorded::OpenMp3Stream(path);
    // A stream reporting zero channels fails here, before any decoding is attempted.
    if (!mp3 || static_cast<int32_t>(mp3->channels) <= 0) {
        return false;
    }
    // MP3 frame counts in headers are not trusted: read to the end.
    if (!Decode(path, *mp3, 0)) {
        return false;
    }
    const Id3TagText tags = ReadId3Tags(path);
    tagTitle = tags.title;
    tagArtist = tags.artist;
    return true;
}

void Mp3Decoder::Describe(TrackMetadata& meta, int32_t kbps) const {
    meta.title = tagTitle.empty() ? fileStem : tagTitle;
    meta.author = tagArtist;
    // false: the quoted bit rate is the measured average of the whole file, not an estimate.
    meta.format = recorded::Mp3FormatText(sampleRate, kbps, false);
}
