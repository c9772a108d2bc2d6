/*
 * Helpers that turn a path, a file size and a duration into the parts of a track description. They
 * give the stem used as a fallback title, the file size, the rounded average bit rate and the
 * format texts built from these.
 */
#include "RecordedFormat.h"

#include <filesystem>
#include <limits>

namespace recorded {

std::string FileStem(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    // Both separators are accepted. A name without a dot is kept whole, and ".wav" gives an empty
    // stem.
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

uint64_t FileSizeOf(const std::string& path) {
    try {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(path), ec);
        return ec ? 0 : static_cast<uint64_t>(size);
    } catch (...) {
        return 0;  // the path is not valid UTF-8
    }
}

int32_t AverageKbps(uint64_t fileSize, double durationSeconds) {
    if (fileSize == 0 || !(durationSeconds > 0.0)) {
        return 0;
    }
    // Adding 0.5 before truncation rounds: 4,000,000 bytes over 240 s gives 133.33 + 0.5, so 133.
    const double kbps = static_cast<double>(fileSize) * 8.0 / durationSeconds / 1000.0 + 0.5;
    // Clamped before the cast, which would be undefined beyond the int32 range.
    if (kbps >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(kbps);
}

namespace {

std::string BitRatePart(int32_t kbps, bool approximate) {
    if (kbps <= 0) {
        return std::string();
    }
    // Example: 320 gives ", 320 kbps", and with approximate set it gives ", ~320 kbps".
    return (approximate ? ", ~" : ", ") + std::to_string(kbps) + " kbps";
}

}  // namespace

std::string WavFormatText(int bits, int rate, int32_t kbps) {
    return "WAV (PCM, " + std::to_string(bits) + "-bit/" + std::to_string(rate) + "Hz" + BitRatePart(kbps, false) + ")";
}

std::string FlacFormatText(int bits, int rate, int32_t kbps) {
    return "FLAC (" + std::to_string(bits) + "-bit/" + std::to_string(rate) + "Hz" + BitRatePart(kbps, false) + ")";
}

std::string Mp3FormatText(int rate, int32_t kbps, bool approximate) {
    return "MP3 (" + std::to_string(rate) + "Hz" + BitRatePart(kbps, approximate) + ")";
}

}  // namespace recorded
