// Files per second of the duration scan, as the window starts it
// (App::RefreshDurationsFor with the real measuring), on an empty cache:
//   - SID tunes, with HVSC's song-length database published: copies of the
//     test data's tunes, one worker against the default number; and the same
//     tunes measured through a fully opened decoder, for comparison;
//   - a mixed folder: every file of the test data a decoder takes, copied a
//     few times, one worker against the default number.
//   duration_scan_bench [sid-count]   (default 5000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App.h"
#include "DecoderFactory.h"
#include "SonglengthsDatabase.h"
#include "TestData.h"

namespace fs = std::filesystem;

namespace {

// Seconds for one scan of `paths` by a new App (so an empty cache).
double Scan(const std::vector<std::string>& paths, int workers, const JobWork& work = JobWork()) {
    App app;
    app.work = work;
    app.work.durationWorkers = workers;
    const auto t0 = std::chrono::steady_clock::now();
    app.RefreshDurationsFor(paths);
    app.durationsThread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Report(const char* what, const std::vector<std::string>& paths, int workers, const JobWork& work = JobWork()) {
    const double s = Scan(paths, workers, work);
    std::printf("%-44s %d worker%s: %6zu files in %7.3f s = %8.0f files/s\n", what, workers, workers == 1 ? " " : "s",
                paths.size(), s, paths.size() / s);
}

// `count` files cycling through `sources`, in folders of 100 as HVSC holds them.
std::vector<std::string> Copies(const std::vector<std::string>& sources, size_t count, const ScratchFolder& root,
                                const std::string& prefix) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i) {
        const std::string& source = sources[i % sources.size()];
        const std::string dir = root.File(prefix + std::to_string(i / 100));
        fs::create_directories(fs::u8path(dir));
        const std::string path = PathIn(dir, std::to_string(i) + "_" + fs::u8path(source).filename().u8string());
        fs::copy_file(fs::u8path(source), fs::u8path(path));
        paths.push_back(path);
    }
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t sidCount = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5000;
    const std::string dir = TestDataDir();
    if (!FileExists(dir + "/hvsc/Songlengths.md5")) {
        std::printf("test data not found in %s\n", dir.c_str());
        return 1;
    }
    SonglengthsDatabase db;
    db.Load(dir + "/hvsc/Songlengths.md5");
    g_SonglengthsDb = &db;

    std::vector<std::string> sids, mixed;
    for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(dir))) {
        const std::string path = entry.path().u8string();
        if (!entry.is_regular_file() || !IsSupportedFile(path)) continue;
        mixed.push_back(path);
        if (IsSidFile(path)) sids.push_back(path);
    }
    const int several = DurationScanWorkers();
    std::printf("%u cores; the scan's default: %d workers\n", std::thread::hardware_concurrency(), several);

    ScratchFolder root;
    const std::vector<std::string> sidCopies = Copies(sids, sidCount, root, "sid");
    const std::vector<std::string> mixedCopies = Copies(mixed, 4 * mixed.size(), root, "mixed");
    Scan(sidCopies, several);  // the files into the system's cache first
    Scan(mixedCopies, several);

    Report("SID, header and database", sidCopies, 1);
    Report("SID, header and database", sidCopies, several);
    JobWork opened;
    opened.measureDuration = [](const std::string& path) {
        const std::unique_ptr<IDecoder> decoder = CreateDecoderForFile(path);
        return decoder ? decoder->Metadata().durationSeconds : -1.0;
    };
    const std::vector<std::string> someSids(sidCopies.begin(), sidCopies.begin() + std::min<size_t>(200, sidCount));
    Report("SID, opened decoder (the old way)", someSids, 1, opened);
    Report("SID, opened decoder (the old way)", someSids, several, opened);
    std::printf("mixed folder: %zu files of the test data, each 4 times\n", mixed.size());
    Report("mixed folder", mixedCopies, 1);
    Report("mixed folder", mixedCopies, several);
    g_SonglengthsDb = nullptr;
    return 0;
}
