// WAV files written by the program's own renderer from a synthetic decoder,
// and the fields of a WAV header the tests check.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "FakeDecoder.h"
#include "OfflineRender.h"

// A 16-bit stereo WAV at 48000 Hz of `frames` frames of `sample`(frame, channel); returns `path`.
inline std::string RenderWavFile(const std::string& path, uint64_t frames, std::function<float(uint64_t, int)> sample) {
    FakeDecoder d;
    d.length = frames;
    d.sample = std::move(sample);
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    EXPECT_TRUE(offline::RenderWav(d, out, 0.0, nullptr, nullptr)) << path;
    return path;
}

// The little-endian 32-bit field at byte `at` of a file's bytes.
inline uint32_t Le32At(const std::vector<char>& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
    return v;
}
