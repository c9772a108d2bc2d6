// The six background jobs: loudness analysis of the track just started, the
// duration scan of the selected tab, HVSC database loading, the single and
// whole-tab WAV exports, and the walk of Add folder.
//
// Only the window thread starts, restarts and joins them; each kind has one
// std::thread member of the App and at most one running worker (the duration
// scan's runs a few helpers of its own and joins them before it ends). A
// worker gets the App and copies of its paths, makes its own decoders, and writes back
// only atomics, the duration cache (durationsMutex), the batch name
// (batchMutex), the files being written (exportTargetsMutex), the gain under
// gainMutex, and plain result
// fields that it writes before its last store, which clears its running flag.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "App.h"
#include "DecoderFactory.h"
#include "FileIO.h"
#include "FormatPeek.h"
#include "TextUtil.h"

namespace {

double UsableLength(double seconds) { return std::isfinite(seconds) && seconds > 0.0 ? seconds : -1.0; }

// Why an export failed, found after the fact: what stands in the way of
// writing the destination, else of reading the source, else the source is
// one its decoder could not turn into sound.
std::string ExportFailure(const std::string& source, const std::string& destination, const std::atomic<bool>& cancel) {
    if (cancel) return "cancelled";
    const FileFault out = WriteFaultAt(destination);
    if (out.kind != FileFault::None) return FileFaultText(out);
    std::string head;
    FileFault in;
    if (ReadFileHead(source, 1, head, &in) != ReadStatus::Ok) return FileFaultText(in);
    return "could not be decoded";
}

}  // namespace

FileIdentity IdentifyFile(const std::string& utf8Path) {
    FileIdentity key;
    const std::wstring wide = Utf8ToWide(utf8Path);
    if (wide.empty()) return key;
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n > 0) {
        key.fullPath.resize(n);
        const DWORD written = GetFullPathNameW(wide.c_str(), n, &key.fullPath[0], nullptr);
        key.fullPath.resize(written < n ? written : 0);
    }
    if (key.fullPath.empty()) key.fullPath = wide;
    HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(h, &info)) {
            key.hasId = true;
            key.volume = info.dwVolumeSerialNumber;
            key.indexHigh = info.nFileIndexHigh;
            key.indexLow = info.nFileIndexLow;
        }
        CloseHandle(h);
    }
    return key;
}

namespace {

// Windows file names ignore letter case, beyond ASCII too.
bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    if (a.hasId && b.hasId) return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
    return !a.fullPath.empty() && SameNameIgnoringCase(a.fullPath, b.fullPath);
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    return SameFile(IdentifyFile(a), IdentifyFile(b));
}

std::string Stem(const std::string& path) {
    std::string file = BaseName(path);
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos) file.erase(dot);
    return file;
}

}  // namespace

double MeasureTrackDuration(const std::string& path) {
    const std::string ext = ExtensionLower(path);
    if (ext == "wav" || ext == "mp3" || ext == "flac") {
        const AudioFileInfo info = PeekAudioFileInfo(path, ext);
        if (info.ok && UsableLength(info.durationSeconds) > 0.0) return info.durationSeconds;
    }
    double seconds = 0.0;
    if (PeekDecoderLength(path, seconds)) return UsableLength(seconds);
    std::unique_ptr<IDecoder> decoder = CreateDecoderForFile(path);
    if (!decoder) return -1.0;
    return UsableLength(decoder->Metadata().durationSeconds);
}

void App::TriggerGainAnalysis(const std::string& path) {
    if (!normEnabled) {
        engine.normGain = 1.0f;
        return;
    }
    gainCancel = true;
    if (gainThread.joinable()) gainThread.join();
    gainCancel = false;
    const uint64_t generation = ++gainGeneration;
    gainRunning = true;
    engine.normGain = 1.0f;
    gainThread = std::thread([this, path, generation, analyze = work.analyzeGain] {
        const float gain = analyze(path, &gainCancel);
        {
            std::lock_guard<std::mutex> lock(gainMutex);
            if (gainGeneration == generation) {
                engine.normGain = gain;
                gainDb = 20.0f * std::log10(gain);
            }
        }
        gainRunning = false;
    });
}

void App::SetNormEnabled(bool enabled) {
    normEnabled = enabled;
    if (enabled) {
        // The file that plays, whichever tab is selected now.
        if (engine.trackLoaded && !playingPath.empty()) TriggerGainAnalysis(playingPath);
        return;
    }
    {
        // A result still on its way belongs to the old setting.
        std::lock_guard<std::mutex> lock(gainMutex);
        ++gainGeneration;
        engine.normGain = 1.0f;
    }
    gainCancel = true;
}

void App::RefreshDurationsForCurrentPlaylist() { RefreshDurationsFor(CurrentPlaylist().items); }

int DurationScanWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u));
}

void App::MeasureShownFirst(std::vector<std::string> shown) {
    std::lock_guard<std::mutex> lock(durationsMutex);
    durationsShown = std::move(shown);
}

namespace {

// The list entries one lock hold may pass over: a long list already measured
// never keeps the rows waiting for the cache.
constexpr size_t kSkipsPerLock = 256;

// Counts each place of the scan's list once as its length arrives, whether
// the workers reach it in list order or first as a row shown.
class ScanTally {
public:
    explicit ScanTally(const std::vector<std::string>& paths) : listed(paths.begin(), paths.end()) {}
    // List order reached a place whose file is measured or being measured.
    int PassMeasured(const std::string& path) { return early.erase(path) ? 0 : 1; }
    void PassMeasuring(const std::string& path) { ++owed[path]; }
    // A length arrived, for a place taken in list order or for a row shown.
    int Stored(const std::string& path, bool inList) {
        int places = inList ? 1 : 0;
        const auto it = owed.find(path);
        if (it != owed.end()) {
            places += it->second;
            owed.erase(it);
        } else if (!inList && listed.count(path)) {
            early.insert(path);
            places = 1;
        }
        return places;
    }

private:
    std::unordered_set<std::string_view> listed;
    std::unordered_set<std::string> early;  // counted, their place not reached yet
    std::unordered_map<std::string, int> owed;
};

}  // namespace

// Several workers share the list: each takes the next entry not yet measured,
// the rows shown first. `measuring` keeps two of them off one file.
void App::RefreshDurationsFor(std::vector<std::string> paths) {
    if (durationsThread.joinable()) {
        durationsCancel = true;
        durationsThread.join();
    }
    durationsCancel = false;
    durationsDone = 0;
    durationsTotal = static_cast<int>(paths.size());
    durationsRunning = true;
    durationsThread =
        std::thread([this, paths = std::move(paths), measure = work.measureDuration, workers = work.durationWorkers] {
            // All guarded by durationsMutex.
            size_t next = 0;
            std::unordered_set<std::string> measuring;
            ScanTally tally(paths);
            auto measureSome = [&] {
                for (;;) {
                    if (durationsCancel) return;
                    std::string path;
                    bool found = false;
                    bool inList = false;
                    uint64_t generation;
                    {
                        std::lock_guard<std::mutex> lock(durationsMutex);
                        while (!found && !durationsShown.empty()) {
                            std::string shown = std::move(durationsShown.front());
                            durationsShown.erase(durationsShown.begin());
                            if ((found = !durations.count(shown) && !measuring.count(shown))) path = std::move(shown);
                        }
                        for (size_t skips = 0; !found && next < paths.size() && skips < kSkipsPerLock; ++skips) {
                            const std::string& p = paths[next++];
                            if (measuring.count(p))
                                tally.PassMeasuring(p);
                            else if (durations.count(p))
                                durationsDone += tally.PassMeasured(p);
                            else {
                                path = p;
                                found = inList = true;
                            }
                        }
                        if (!found) {
                            if (next == paths.size()) return;
                            continue;
                        }
                        measuring.insert(path);
                        generation = durationsGeneration;
                    }
                    const double seconds = UsableLength(measure(path));
                    std::lock_guard<std::mutex> lock(durationsMutex);
                    // Measured before an HVSC purge: the next scan measures it again.
                    if (generation == durationsGeneration) durations[path] = seconds;
                    measuring.erase(path);
                    durationsDone += tally.Stored(path, inList);
                }
            };
            std::vector<std::thread> helpers;
            try {
                for (int i = 1; i < workers; ++i) helpers.emplace_back(measureSome);
            } catch (...) {
                // Fewer threads than asked: the ones running share the list.
            }
            measureSome();
            for (std::thread& helper : helpers) helper.join();
            durationsRunning = false;
        });
}

void LoadHvscDatabases(const std::string& root, StilDatabase& stil, SonglengthsDatabase& songlengths) {
    stil.Load(root + "\\DOCUMENTS\\STIL.txt");
    songlengths.Load(root + "\\DOCUMENTS\\Songlengths.md5");
}

void App::LoadHvscFolder(const std::string& root) {
    hvscRoot = root;
    if (hvscThread.joinable()) hvscThread.join();
    hvscLoading = true;
    hvscThread = std::thread([this, root, load = work.loadHvsc] {
        auto stilDb = std::make_unique<StilDatabase>();
        auto lengthsDb = std::make_unique<SonglengthsDatabase>();
        load(root, *stilDb, *lengthsDb);
        StilDatabase* stilPtr = stilDb.get();
        SonglengthsDatabase* lengthsPtr = lengthsDb.get();
        hvscDatabases.emplace_back(std::move(stilDb), std::move(lengthsDb));
        stil = stilPtr;
        songlengths = lengthsPtr;
        g_SonglengthsDb = lengthsPtr;
        ++hvscLoads;
        hvscLoading = false;
        {
            std::lock_guard<std::mutex> lock(durationsMutex);
            for (auto it = durations.begin(); it != durations.end();) {
                if (IsSidFile(it->first))
                    it = durations.erase(it);
                else
                    ++it;
            }
            ++durationsGeneration;
        }
        lastSeenTrackCount = -1;
    });
}

void App::StartExport(const std::string& source, const std::string& destination, double seconds) {
    if (exportRunning) return;
    if (exportThread.joinable()) exportThread.join();
    exportProgress = 0;
    exportCancel = false;
    exportDone = false;
    exportOk = false;
    exportPath = destination;
    exportDuration = seconds;
    {
        // Refused like a failed export: writing over the source would destroy
        // it, and the batch may be writing that very file.
        std::lock_guard<std::mutex> lock(exportTargetsMutex);
        if (SameFile(source, destination) || SameFile(batchWritingPath, destination)) {
            exportDone = true;
            return;
        }
        exportWritingPath = destination;
    }
    exportRunning = true;
    exportThread = std::thread([this, source, destination, exportToWav = work.exportToWav] {
        const bool ok = exportToWav(source, destination, &exportProgress, &exportCancel);
        {
            std::lock_guard<std::mutex> lock(exportTargetsMutex);
            exportWritingPath.clear();
        }
        exportOk = ok;
        exportDone = true;
        exportRunning = false;
    });
}

void App::StartBatchExport(const std::string& folder) {
    if (batchRunning) return;
    if (batchThread.joinable()) batchThread.join();
    std::vector<std::string> paths = CurrentPlaylist().items;
    batchCancel = false;
    // The banner shows this batch from its first frame, not the last one's name.
    batchIndex = paths.empty() ? 0 : 1;
    {
        std::lock_guard<std::mutex> lock(batchMutex);
        batchCurrentName = paths.empty() ? std::string() : Stem(paths.front()) + ".wav";
    }
    batchTotal = static_cast<int>(paths.size());
    batchFileProgress = 0;
    batchDone = false;
    batchOk = 0;
    batchFailed = 0;
    batchFirstFailure.clear();
    batchRunning = true;
    batchThread = std::thread([this, paths = std::move(paths), folder, exportToWav = work.exportToWav,
                               identify = work.identifyFile] {
        // A destination that is one of the sources would be overwritten before
        // (or while) it is read. This opens every source, a while for a long
        // list, so a cancel or the program's end stops it at once.
        std::vector<FileIdentity> sources;
        sources.reserve(paths.size());
        for (const std::string& path : paths) {
            if (batchCancel) break;
            sources.push_back(identify(path));
        }
        std::vector<std::wstring> usedNames;
        for (size_t i = 0; i < paths.size(); ++i) {
            batchIndex = static_cast<int>(i + 1);
            if (batchCancel) break;
            const std::string stem = Stem(paths[i]);
            {
                std::lock_guard<std::mutex> lock(batchMutex);
                batchCurrentName = stem + ".wav";
            }
            std::string destination;
            {
                std::lock_guard<std::mutex> lock(exportTargetsMutex);
                const FileIdentity exportTarget = identify(exportWritingPath);
                auto taken = [&](const std::string& name, const std::string& path) {
                    const std::wstring wide = Utf8ToWide(name);
                    for (const std::wstring& used : usedNames)
                        if (SameNameIgnoringCase(used, wide)) return true;
                    const FileIdentity key = identify(path);
                    for (const FileIdentity& source : sources)
                        if (SameFile(source, key)) return true;
                    return !exportWritingPath.empty() && SameFile(exportTarget, key);
                };
                std::string name = stem;
                for (int k = 2; taken(name, folder + "\\" + name + ".wav"); ++k)
                    name = stem + " (" + std::to_string(k) + ")";
                usedNames.push_back(Utf8ToWide(name));
                destination = folder + "\\" + name + ".wav";
                batchWritingPath = destination;
            }
            batchFileProgress = 0;
            const bool ok = exportToWav(paths[i], destination, &batchFileProgress, &batchCancel);
            {
                std::lock_guard<std::mutex> lock(exportTargetsMutex);
                batchWritingPath.clear();
            }
            if (ok) {
                ++batchOk;
            } else {
                if (batchFailed == 0)
                    batchFirstFailure = BaseName(paths[i]) + ": " + ExportFailure(paths[i], destination, batchCancel);
                ++batchFailed;
            }
        }
        batchDone = true;
        batchRunning = false;
    });
}

bool App::StartAddFolders(std::vector<std::string> folders) {
    if (addFolderThread.joinable()) return false;
    addFolderTab = currentPlaylist;
    addFolderCancel = false;
    addFolderFound = 0;
    addFolderResult.clear();
    addFolderRunning = true;
    addFolderThread = std::thread([this, folders = std::move(folders), find = work.findFiles] {
        std::vector<std::string> all;
        try {
            for (const std::string& folder : folders) {
                if (addFolderCancel) break;
                std::vector<std::string> found = find(folder, &addFolderCancel, &addFolderFound);
                all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
            }
        } catch (const std::exception&) {
            // Out of memory: what was gathered still goes in, as a walk error keeps it.
        }
        addFolderResult = std::move(all);
        addFolderRunning = false;
    });
    return true;
}

void App::FinishAddFolders() {
    if (!addFolderThread.joinable() || addFolderRunning) return;
    addFolderThread.join();
    addFolderRefused = false;
    std::vector<std::string> found = std::move(addFolderResult);
    addFolderResult.clear();
    if (addFolderCancel || addFolderTab < 0 || addFolderTab >= static_cast<int>(playlists.size())) return;
    playlists[static_cast<size_t>(addFolderTab)].playlist.AddFoundFiles(std::move(found));
}
