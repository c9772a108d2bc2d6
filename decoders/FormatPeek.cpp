#include "FormatPeek.h"

#include "DrLibs.h"
#include "RecordedAudio.h"

#include <cstdint>

namespace {

bool UsableRate(uint32_t rate)
{
    return static_cast<int32_t>(rate) > 0;
}

AudioFileInfo PeekWav(const std::string& path)
{
    AudioFileInfo info;
    drwav wav;
    if (!drwav_init_file(&wav, path.c_str(), nullptr)) {
        return info;
    }
    const uint32_t rate = wav.sampleRate;
    const int bits = wav.bitsPerSample;
    const uint64_t frames = wav.totalPCMFrameCount;
    drwav_uninit(&wav);
    if (!UsableRate(rate) || frames == 0) {
        return info;
    }
    info.durationSeconds = static_cast<double>(frames) / rate;
    const int32_t kbps = recorded::AverageKbps(recorded::FileSizeOf(path), info.durationSeconds);
    info.format = recorded::WavFormatText(bits, static_cast<int>(rate), kbps);
    info.ok = true;
    return info;
}

AudioFileInfo PeekFlac(const std::string& path)
{
    AudioFileInfo info;
    drflac* flac = drflac_open_file(path.c_str(), nullptr);
    if (!flac) {
        return info;
    }
    const uint32_t rate = flac->sampleRate;
    const int bits = flac->bitsPerSample;
    const uint64_t frames = flac->totalPCMFrameCount;
    drflac_close(flac);
    if (!UsableRate(rate) || frames == 0) {
        return info;
    }
    info.durationSeconds = static_cast<double>(frames) / rate;
    const int32_t kbps = recorded::AverageKbps(recorded::FileSizeOf(path), info.durationSeconds);
    info.format = recorded::FlacFormatText(bits, static_cast<int>(rate), kbps);
    info.ok = true;
    return info;
}

AudioFileInfo PeekMp3(const std::string& path)
{
    AudioFileInfo info;
    drmp3 mp3;
    if (!drmp3_init_file(&mp3, path.c_str(), nullptr)) {
        return info;
    }
    const uint32_t rate = mp3.sampleRate;
    const uint64_t frames = mp3.totalPCMFrameCount;
    drmp3_uninit(&mp3);
    if (!UsableRate(rate)) {
        return info;
    }
    int32_t kbps = 0;
    if (frames != 0 && frames != UINT64_MAX) {
        info.durationSeconds = static_cast<double>(frames) / rate;
        kbps = recorded::AverageKbps(recorded::FileSizeOf(path), info.durationSeconds);
    }
    info.format = recorded::Mp3FormatText(static_cast<int>(rate), kbps, true);
    info.ok = true;
    return info;
}

} // namespace

AudioFileInfo PeekAudioFileInfo(const std::string& path, const std::string& extension)
{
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
