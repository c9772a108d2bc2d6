// How a recorded-audio file is described: the one-line format texts of the
// WAV, FLAC and MP3 decoders and of the header peek, the average bit rate
// they quote, and the file facts they are made from.
#pragma once

#include <cstdint>
#include <string>

namespace recorded {

// Name without folder and extension: C:\Music\a.b.wav gives a.b.
std::string FileStem(const std::string& path);

// Size in bytes of the file at the UTF-8 path; 0 when it cannot be had.
uint64_t FileSizeOf(const std::string& path);

// Average bit rate of the whole file in kbps, rounded; 0 when either input
// is not positive.
int32_t AverageKbps(uint64_t fileSize, double durationSeconds);

std::string WavFormatText(int bits, int rate, int32_t kbps);
std::string FlacFormatText(int bits, int rate, int32_t kbps);
// `approximate` puts "~" before the bit rate (the peek's estimate).
std::string Mp3FormatText(int rate, int32_t kbps, bool approximate);

}  // namespace recorded
