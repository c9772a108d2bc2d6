// Tracker render speed in times real time: OpenmptDecoder against libopenmpt
// driven directly with the same render parameters and the same 480-frame
// requests (a 10 ms device period), for every module of a folder tree.
// Target: the decoder costs at most 3% more than the library alone.
//
//   openmpt_render_bench [folder] [seconds of audio per module] [passes]
// (default: the test data, up to 60 s of each module, best of 7 passes)
#include "OpenmptDecoder.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kRequestFrames = 480;
constexpr size_t kSliceFrames = 48000;  // the two take turns one second of audio at a time

using Clock = std::chrono::steady_clock;

// The library alone, set up as the decoder sets it up.
std::unique_ptr<openmpt::module> OpenBare(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto m = std::make_unique<openmpt::module>(data, std::clog);
    m->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 8);
    m->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 50);
    m->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 5);
    return m;
}

// Renders one slice; returns its wall time, or a negative value once the song has ended.
template <class Render>
double TimeSlice(Render render, std::vector<float>& buf) {
    static volatile float sink = 0;
    const auto t0 = Clock::now();
    for (size_t done = 0; done < kSliceFrames;) {
        const size_t n = render(buf.data(), kRequestFrames);
        if (n == 0) return -1;
        sink = sink + buf[0];
        done += n;
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Figures {
    int slices = 0;
    double bare = 0, decoder = 0;
};

// One pass over the first `maxSlices` seconds of a module, both players from the start.
bool Pass(const std::string& path, int maxSlices, Figures& f) {
    std::unique_ptr<openmpt::module> bare;
    try {
        bare = OpenBare(path);
    } catch (...) {
        return false;
    }
    OpenmptDecoder dec;
    if (!dec.Open(path)) return false;
    std::vector<float> buf(2 * kRequestFrames);
    auto bareRender = [&](float* out, size_t n) { return bare->read_interleaved_stereo(48000, n, out); };
    auto decoderRender = [&](float* out, size_t n) { return dec.Render(out, n); };
    for (; f.slices < maxSlices; ++f.slices) {
        // Who goes first alternates, so neither always meets the other's warm caches.
        double b, d;
        if (f.slices % 2 == 0) {
            b = TimeSlice(bareRender, buf);
            d = TimeSlice(decoderRender, buf);
        } else {
            d = TimeSlice(decoderRender, buf);
            b = TimeSlice(bareRender, buf);
        }
        if (b < 0 || d < 0) break;
        f.bare += b;
        f.decoder += d;
    }
    return f.slices > 0;
}

// The fastest of several passes for each side: on a shared machine other
// processes only ever add time.
bool Measure(const std::string& path, int maxSlices, int passes, Figures& best) {
    for (int i = 0; i < passes; ++i) {
        Figures f;
        if (!Pass(path, maxSlices, f)) return false;
        best.slices = f.slices;
        best.bare = i == 0 ? f.bare : std::min(best.bare, f.bare);
        best.decoder = i == 0 ? f.decoder : std::min(best.decoder, f.decoder);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("VORNELLE_TESTDATA");
    const std::string folder = argc > 1 ? argv[1] : std::string(env && *env ? env : VORNELLE_TESTDATA_DIR);
    const int maxSlices = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    const int passes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;

    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(std::filesystem::u8path(folder), ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string ext = it->path().extension().u8string();
        if (ext.size() < 2) continue;
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (it->is_regular_file() && OpenmptDecoder::CanHandleExtension(ext.substr(1))) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no tracker modules under %s\n", folder.c_str());
        return 1;
    }

    std::printf("up to %d s of audio per module, requests of %zu frames, best of %d passes\n", maxSlices,
                kRequestFrames, passes);
    std::printf("%-36s %6s %10s %10s %9s\n", "module", "audio", "library x", "decoder x", "overhead");
    double bareTotal = 0, decoderTotal = 0;
    for (const auto& file : files) {
        const std::string name = file.filename().u8string();
        Figures f;
        if (!Measure(file.u8string(), maxSlices, passes, f)) {
            std::printf("%-36s does not play\n", name.c_str());
            continue;
        }
        bareTotal += f.bare;
        decoderTotal += f.decoder;
        std::printf("%-36s %5ds %10.1f %10.1f %8.2f%%\n", name.c_str(), f.slices, f.slices / f.bare,
                    f.slices / f.decoder, 100.0 * (f.decoder / f.bare - 1.0));
    }
    if (bareTotal <= 0) return 1;
    const double overhead = 100.0 * (decoderTotal / bareTotal - 1.0);
    std::printf("all modules: library %.2f s, decoder %.2f s: decoder overhead %.2f%% (target <= 3%%: %s)\n",
                bareTotal, decoderTotal, overhead, overhead <= 3.0 ? "met" : "MISSED");
    return 0;
}
