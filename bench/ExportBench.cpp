// Speed of the off-line WAV export in times real time.
//   export_bench [file...]   (default: a tracker module and a FLAC file of the test data)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DecoderFactory.h"
#include "PlaybackEngine.h"
#include "TestData.h"

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) files.push_back(argv[i]);
    if (files.empty()) {
        const std::string dir = TestDataDir();
        files = {dir + "/mod/tecnoballz.mod", dir + "/flac/lena.flac"};
    }
    const std::string out = (std::filesystem::temp_directory_path() / "vornelle-export-bench.wav").u8string();
    int status = 0;
    for (const std::string& f : files) {
        std::atomic<uint64_t> frames{0};
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = PlaybackEngine::ExportToWav(f, out, &frames, nullptr);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double audio = frames.load() / 48000.0;
        // Opening alone, to tell the decoder's own load time from the export loop.
        const auto o0 = std::chrono::steady_clock::now();
        const bool opened = CreateDecoderForFile(f) != nullptr;
        const double open = std::chrono::duration<double>(std::chrono::steady_clock::now() - o0).count();
        std::printf("%s: %s, %.1f s of audio in %.3f s = %.0fx real time (opening the decoder alone: %.3f s%s)\n",
                    f.c_str(), ok ? "exported" : "FAILED", audio, s, audio / s, open, opened ? "" : ", failed");
        if (!ok) status = 1;
    }
    std::error_code ec;
    std::filesystem::remove(std::filesystem::u8path(out), ec);
    return status;
}
