// Small files and waits for the App tests (Windows build): tone WAVs written
// by our own renderer, damaged files, and polling for a background job.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RenderedWav.h"
#include "TestData.h"
#include "ScratchFiles.h"

// A 16-bit stereo WAV of a square wave at `amplitude` (its RMS), `seconds` long.
inline std::string ToneWav(const std::string& path, double seconds, float amplitude = 0.25f) {
    return RenderWavFile(path, static_cast<uint64_t>(seconds * 48000),
                         [amplitude](uint64_t k, int) { return (k & 1) ? -amplitude : amplitude; });
}

// A file of a supported type that no decoder opens.
inline std::string CorruptFile(const std::string& path) {
    WriteFileBytes(path, std::vector<char>(3000, '\x5A'));
    return path;
}

// Polls until `done` holds; false after `seconds`.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 120.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A WAV file's header agrees with its length: RIFF = data + 36, data = the bytes after the header.
inline bool IsCompleteWav(const std::string& path, uint32_t* dataBytes = nullptr) {
    const std::vector<char> wav = ReadFileBytes(path);
    if (wav.size() < 44) return false;
    auto u32 = [&](size_t at) { return Le32At(wav, at); };
    if (dataBytes) *dataBytes = u32(40);
    return std::string(wav.data(), 4) == "RIFF" && std::string(wav.data() + 8, 4) == "WAVE" &&
           u32(40) == wav.size() - 44 && u32(4) == u32(40) + 36;
}

// A small HVSC tree under a fresh folder: DOCUMENTS with the two database
// excerpts, and `tune` (a file of the test data's "sid" folder) at its
// collection path `collectionDir` (such as "MUSICIANS/H/Hubbard_Rob").
// Returns the root; call it after checking that the test data is there.
inline std::string HvscTree(const std::string& name, const std::string& tune, const std::string& collectionDir) {
    namespace fs = std::filesystem;
    const std::string root = FreshDir(name);
    const fs::path tuneDir = fs::u8path(root) / fs::u8path(collectionDir);
    fs::create_directories(tuneDir);
    fs::create_directories(fs::u8path(root) / "DOCUMENTS");
    // Writable copies (the test data is read-only), so that the folder can be made afresh.
    auto copy = [](const std::string& from, const fs::path& to) {
        fs::copy_file(fs::u8path(TestDataPath(from)), to);
        fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    };
    copy("sid/" + tune, tuneDir / fs::u8path(tune));
    copy("hvsc/STIL_excerpt.txt", fs::u8path(root) / "DOCUMENTS" / "STIL.txt");
    copy("hvsc/Songlengths_excerpt.md5", fs::u8path(root) / "DOCUMENTS" / "Songlengths.md5");
    return root;
}

// Waits for a finished job thread of the App.
inline void Finish(std::thread& job) {
    if (job.joinable()) job.join();
}
