// Time and memory of loading the full HVSC song-length and STIL files.
//
//   hvsc_load_bench [folder holding Songlengths.md5 and STIL.txt] [runs]
// (default: the hvsc folder of the test data)
//
// Memory is the heap the loaded tables keep (counted by this program's
// operator new) and the growth of the resident set.
#include "SonglengthsDatabase.h"
#include "StilDatabase.h"
#include "TestData.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
// Version 2 maps GetProcessMemoryInfo to the K32GetProcessMemoryInfo entry in kernel32, so
// psapi.lib need not be linked.
#define PSAPI_VERSION 2
#include <windows.h>
#include <psapi.h>
#endif

namespace {

// Net bytes handed out by this program's operator new minus those freed through its operator
// delete; atomic so allocations from any thread are counted.
std::atomic<long long> g_liveBytes{0};

// Each block carries its size in front so operator delete can count it.
constexpr size_t kHeader = alignof(std::max_align_t);

// Resident memory in KiB: the working set on Windows, the VmRSS line of /proc/self/status
// elsewhere; -1 when neither can be read.
long ResidentKiB() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<long>(counters.WorkingSetSize / 1024);
#endif
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // atol skips the spaces after the label and stops at the unit, so "VmRSS:   123456 kB"
        // gives 123456.
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;  // not on Linux
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

// Kept out of line: inlined into the callers, GCC mistakes the size header for
// an out-of-bounds access.
__attribute__((noinline)) void* operator new(size_t size) {
    // The header is alignof(max_align_t) bytes, so the pointer returned after it keeps malloc's
    // alignment; with a 16-byte header a 40-byte request takes 56 bytes and returns the block
    // start plus 16.
    void* p = std::malloc(size + kHeader);
    // Throwing operator new must report failure with bad_alloc, never a null return.
    if (!p) throw std::bad_alloc();
    *static_cast<size_t*>(p) = size;
    g_liveBytes += static_cast<long long>(size);
    return static_cast<char*>(p) + kHeader;
}

// Reads the size stored kHeader bytes before p, so it only works on blocks that came from the
// operator new above.
__attribute__((noinline)) void operator delete(void* p) noexcept {
    if (!p) return;
    char* block = static_cast<char*>(p) - kHeader;
    g_liveBytes -= static_cast<long long>(*reinterpret_cast<size_t*>(block));
    std::free(block);
}

// The sized form ignores its argument, because the header already holds the size.
void operator delete(void* p, size_t) noexcept { operator delete(p); }

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : "";
    if (folder.empty()) folder = TestDataPath("hvsc");
    // At least one run, so the timing vectors are never empty when median and best read them.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string songlengths = folder + "/Songlengths.md5";
    const std::string stil = folder + "/STIL.txt";

    std::vector<double> lengthMs, stilMs, totalMs;
    long long lengthBytes = 0, stilBytes = 0;
    long rssGrowth = 0;
    size_t lengthEntries = 0, stilEntries = 0;
    for (int run = 0; run < runs; ++run) {
        const long rssBefore = ResidentKiB();
        const long long heapBefore = g_liveBytes;
        auto t0 = std::chrono::steady_clock::now();
        // Allocated with new so the database object itself is counted in the heap figures, not
        // just its tables.
        auto lengthDb = new SonglengthsDatabase;
        if (!lengthDb->Load(songlengths)) {
            std::fprintf(stderr, "cannot load %s\n", songlengths.c_str());
            return 1;
        }
        auto t1 = std::chrono::steady_clock::now();
        const long long heapMid = g_liveBytes;
        auto stilDb = new StilDatabase;
        if (!stilDb->Load(stil)) {
            std::fprintf(stderr, "cannot load %s\n", stil.c_str());
            return 1;
        }
        auto t2 = std::chrono::steady_clock::now();
        lengthMs.push_back(Ms(t1 - t0));
        stilMs.push_back(Ms(t2 - t1));
        totalMs.push_back(Ms(t2 - t0));
        // Overwritten on every run, so the printed heap sizes are those of the last run.
        lengthBytes = heapMid - heapBefore;
        stilBytes = g_liveBytes - heapMid;
        // Taken only on the first run, the first time the tables are loaded into this process.
        if (run == 0) rssGrowth = ResidentKiB() - rssBefore;
        lengthEntries = lengthDb->lengths.size();
        stilEntries = stilDb->entries.size();
        delete lengthDb;
        delete stilDb;
    }
    // Takes a copy, so sorting leaves the caller's vector as it was; with an even count it picks
    // the upper middle, e.g. index 2 of 4.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("runs: %d\n", runs);
    std::printf("Songlengths.md5: %zu tunes, median %.1f ms (best %.1f), heap %.1f MiB\n", lengthEntries,
                median(lengthMs), best(lengthMs), lengthBytes / 1048576.0);
    std::printf("STIL.txt:        %zu entries, median %.1f ms (best %.1f), heap %.1f MiB\n", stilEntries,
                median(stilMs), best(stilMs), stilBytes / 1048576.0);
    std::printf("both:            median %.1f ms (best %.1f), target <= 150 ms: %s\n", median(totalMs), best(totalMs),
                median(totalMs) <= 150.0 ? "met" : "MISSED");
    // Skipped when the growth comes out negative.
    if (rssGrowth >= 0)
        std::printf("resident set (working set) growth on the first load: %.1f MiB\n", rssGrowth / 1024.0);
    return 0;
}
