// Render speed of the SAP decoder, in times real time.
// Usage: sap_bench [file.sap ...]  (default: the corpus' mono and stereo tunes)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "AsapDecoder.h"

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) files.push_back(argv[i]);
    if (files.empty()) {
        files = {std::string(VORNELLE_TESTDATA_DIR) + "/sap/basix.sap",
                 std::string(VORNELLE_TESTDATA_DIR) + "/sap/delta.sap",
                 std::string(VORNELLE_TESTDATA_DIR) + "/sap/aurora_s.sap"};
    }
    constexpr size_t kFrames = 48000 * 300;  // five minutes of music
    std::vector<float> buffer(2 * 1024);
    int failures = 0;
    for (const std::string& file : files) {
        AsapDecoder decoder;
        if (!decoder.Open(file)) {
            std::printf("%s: cannot open\n", file.c_str());
            ++failures;
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        size_t done = 0;
        while (done < kFrames) {
            const size_t got = decoder.Render(buffer.data(), 1024);
            if (got == 0) break;
            done += got;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s (%s): %.0f s of music in %.3f s = %.0fx real time\n", file.c_str(),
                    decoder.Metadata().format.c_str(), done / 48000.0, seconds, done / 48000.0 / seconds);
    }
    return failures ? 1 : 0;
}
