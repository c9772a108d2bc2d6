/*
 * Opens the file as a WAV stream, turns down one with no channels or no frames, and decodes all
 * its declared frames through the base class; the bit depth is kept only after that succeeds, for
 * the format text.
 */
#include "WavDecoder.h"

#include "RecordedFormat.h"
#include "RecordedStream.h"

bool WavDecoder::CanHandleExtension(const std::string& lowerExt) { return lowerExt == "wav"; }

bool WavDecoder::OpenFile(const std::string& path) {
    const std::unique_ptr<recorded::Stream> wav = recorded::OpenWavStream(path);
    if (!wav || wav->channels == 0 || wav->totalFrames == 0) {
        return false;
    }
    if (!Decode(path, *wav, wav->totalFrames)) {
        return false;
    }
    bitsPerSample = wav->bitsPerSample;
    return true;
}

void WavDecoder::Describe(TrackMetadata& meta, int32_t kbps) const {
    meta.title = fileStem;
    meta.format = recorded::WavFormatText(bitsPerSample, sampleRate, kbps);
}
