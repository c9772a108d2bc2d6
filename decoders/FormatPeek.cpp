/*
 * Fills PeekAudioFileInfo by opening the file through the recorded:: stream openers, copying the
 * rate, bit depth and frame count, and closing the stream before working out length, average
 * bitrate and format text. WAV and FLAC share PeekDeclared, which refuses a file that gives no
 * frame count. MP3 accepts an unknown length and reports a duration and kbps of 0. No audio is
 * decoded.
 */
#include "FormatPeek.h"

#include "RecordedFormat.h"
#include "RecordedStream.h"

#include <cstdint>
#include <memory>

namespace {

// Read as signed, so 0 and any rate of 2^31 or more are both refused.
bool UsableRate(uint32_t rate) { return static_cast<int32_t>(rate) > 0; }

// WAV and FLAC: the length their header declares, which must be there.
AudioFileInfo PeekDeclared(std::unique_ptr<recorded::Stream> stream, const std::string& path,
                           std::string (*formatText)(int bits, int rate, int32_t kbps)) {
    AudioFileInfo info;
    if (!stream) {
        return info;
    }
    const uint32_t rate = stream->sampleRate;
    const int bits = stream->bitsPerSample;
    const uint64_t frames = stream->totalFrames;
    // The stream is closed once its fields are copied, so the file is not held open while its size
    // is read.
    stream.reset();
    if (!UsableRate(rate) || frames == 0) {
        return info;
    }
    // For example, 441000 frames at 44100 Hz give 10.0 seconds.
    info.durationSeconds = static_cast<double>(frames) / rate;
    const int32_t kbps = recorded::AverageKbps(recorded::FileSizeOf(path), info.durationSeconds);
    info.format = formatText(bits, static_cast<int>(rate), kbps);
    info.ok = true;
    return info;
}

AudioFileInfo PeekWav(const std::string& path) {
    return PeekDeclared(recorded::OpenWavStream(path), path, recorded::WavFormatText);
}

AudioFileInfo PeekFlac(const std::string& path) {
    return PeekDeclared(recorded::OpenFlacStream(path), path, recorded::FlacFormatText);
}

AudioFileInfo PeekMp3(const std::string& path) {
    AudioFileInfo info;
    std::unique_ptr<recorded::Stream> mp3 = recorded::OpenMp3Stream(path);
    if (!mp3) {
        return info;
    }
    const uint32_t rate = mp3->sampleRate;
    const uint64_t frames = mp3->totalFrames;
    mp3.reset();
    if (!UsableRate(rate)) {
        return info;
    }
    int32_t kbps = 0;
    // Both 0 and UINT64_MAX count as no length: the duration and kbps stay 0, and the info is
    // still ok.
    if (frames != 0 && frames != UINT64_MAX) {
        info.durationSeconds = static_cast<double>(frames) / rate;
        kbps = recorded::AverageKbps(recorded::FileSizeOf(path), info.durationSeconds);
    }
    info.format = recorded::Mp3FormatText(static_cast<int>(rate), kbps, true);
    info.ok = true;
    return info;
}

}  // namespace

AudioFileInfo PeekAudioFileInfo(const std::string& path, const std::string& extension) {
    if (extension == "wav") {
        return PeekWav(path);
    }
    if (extension == "flac") {
        return PeekFlac(path);
    }
    if (extension == "mp3") {
        return PeekMp3(path);
    }
    return AudioFileInfo();
}
