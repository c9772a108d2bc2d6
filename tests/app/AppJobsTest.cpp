// The six background jobs of a real App on real and made-up files. Where a
// race must be shown, the job's work is replaced by a version that waits at
// a chosen point, so the order of events is fixed, not hoped for.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "App.h"
#include "AppFixtures.h"
#include "TextUtil.h"
#include "WindowActions.h"

namespace {

namespace fs = std::filesystem;

// A gate a replaced job waits at until the test opens it.
struct Gate {
    // Set before the wait begins, so a test polling this flag knows the job has reached the gate
    // and is now blocked there.
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    // Blocks the calling job thread until open is set; WaitFor polls every 2 ms and gives up after
    // its default 120 s, so a gate that is never opened still lets Pass return then.
    void Pass() {
        entered = true;
        WaitFor([this] { return open.load(); });
    }
};

// The real export, once the gate opens.
auto HeldExport(Gate& gate) {
    // The gate is captured by reference, so it has to outlive every job that may still call this
    // lambda.
    return [&gate](const std::string& source, const std::string& destination, std::atomic<uint64_t>* progress,
                   std::atomic<bool>* cancel) {
        // Holds the job before the real export opens or writes anything, so the test can act while
        // the destination is claimed but untouched.
        gate.Pass();
        return PlaybackEngine::ExportToWav(source, destination, progress, cancel);
    };
}

// Three PlayIndex calls in a row each start an analysis, and only the last one may decide the
// gain: the generation count of 3 and a gain fitting the soft 3-second file show that.
TEST(GainAnalysis, ThreeQuickPlaysLeaveTheThirdFilesGain) {
    const std::string dir = FreshDir("gain");
    App app;
    app.normEnabled = true;
    // A square wave of ±a has an RMS of a, so the three files measure 0.5, 0.1 and 0.05; only the
    // last, 0.05, may set the gain.
    app.CurrentPlaylist().items = {ToneWav(PathIn(dir, "loud.wav"), 20.0, 0.5f),
                                   ToneWav(PathIn(dir, "mid.wav"), 20.0, 0.1f),
                                   ToneWav(PathIn(dir, "soft.wav"), 3.0, 0.05f)};
    app.PlayIndex(0);
    app.PlayIndex(1);
    app.PlayIndex(2);
    // Joins the analysis thread before the results are read, so the checks see its final state.
    Finish(app.gainThread);
    EXPECT_FALSE(app.gainRunning);
    EXPECT_EQ(app.gainGeneration.load(), 3u);
    EXPECT_NEAR(app.engine.normGain.load(), 3.0f, 0.01f);  // 0.15 / 0.05
    // 20·log10(3) ≈ 9.54, so gainDb is the same gain of 3.0 in decibels.
    EXPECT_NEAR(app.gainDb.load(), 9.54f, 0.01f);
}

// normEnabled is never set in this test, and the checks expect no analysis at all.
TEST(GainAnalysis, NormalisationOffStartsNoAnalysis) {
    const std::string dir = FreshDir("gain off");
    App app;
    app.CurrentPlaylist().items = {ToneWav(PathIn(dir, "t.wav"), 0.5)};
    // A leftover gain set beforehand, so the check below shows that PlayIndex puts it back to
    // unity when normalisation is off.
    app.engine.normGain = 0.5f;
    app.PlayIndex(0);
    EXPECT_EQ(app.engine.normGain.load(), 1.0f);
    // No analysis thread was started, and the generation counter never moved from zero.
    EXPECT_FALSE(app.gainThread.joinable());
    EXPECT_EQ(app.gainGeneration.load(), 0u);
}

// A result that arrives after normalisation was switched off is not applied;
// one that arrives while it is on is.
TEST(GainAnalysis, LateResultAfterSwitchOffIsDropped) {
    const std::string dir = FreshDir("gain late");
    const std::string first = ToneWav(PathIn(dir, "first.wav"), 0.5);
    // The same sequence runs twice: left on, the 2.0 result is applied; switched off while the
    // analysis is held, the engine stays at 1.0.
    for (bool switchOff : {false, true}) {
        App app;
        Gate gate;
        std::string analysed;
        // Stands in for the analysis: it records the path it was given and returns a fixed gain of
        // 2.0 without reading the file.
        app.work.analyzeGain = [&](const std::string& path, std::atomic<bool>*) {
            analysed = path;
            gate.Pass();  // past its last look at the cancel flag
            return 2.0f;
        };
        app.normEnabled = true;
        app.CurrentPlaylist().items = {first};
        app.PlayIndex(0);
        // Switching off only after the job is inside the gate means the result is already computed
        // and only its use can be stopped.
        ASSERT_TRUE(WaitFor([&] { return gate.entered.load(); }));
        if (switchOff) app.SetNormEnabled(false);
        // Opening the gate lets the stub return 2.0, and whether that value is applied now depends
        // only on the switch.
        gate.open = true;
        Finish(app.gainThread);
        EXPECT_EQ(analysed, first);
        EXPECT_FALSE(app.gainRunning);
        // The streamed switchOff value names the failing round.
        EXPECT_EQ(app.engine.normGain.load(), switchOff ? 1.0f : 2.0f) << switchOff;
    }
}

// Switching it on again measures the file that plays, whichever tab is selected.
TEST(GainAnalysis, SwitchOnMeasuresTheFileThatPlays) {
    const std::string dir = FreshDir("gain on");
    App app;
    std::string analysed;
    // Records which file the analysis was given, and the returned 0.5 must end up in the engine.
    app.work.analyzeGain = [&](const std::string& path, std::atomic<bool>*) {
        analysed = path;
        return 0.5f;
    };
    app.CurrentPlaylist().items = {ToneWav(PathIn(dir, "plays.wav"), 0.5)};
    app.PlayIndex(0);
    // A second tab whose current entry is other.wav. That file is never written, so measuring it
    // instead of the playing file would show up as a wrong path.
    app.playlists.push_back({"Other", Playlist()});
    app.playlists[1].playlist.items = {PathIn(dir, "other.wav")};
    app.playlists[1].playlist.current = 0;
    // Selects the second tab before normalisation is switched on, yet the analysis must still
    // follow the playing file from tab 0.
    app.currentPlaylist = 1;
    app.SetNormEnabled(true);
    Finish(app.gainThread);
    EXPECT_EQ(analysed, PathIn(dir, "plays.wav"));
    EXPECT_EQ(app.engine.normGain.load(), 0.5f);
}

// Seven entries with repeats, a cached length, a text file and a damaged file: each distinct path
// that is not already cached is measured exactly once.
TEST(DurationScan, MeasuresEachPathOnce) {
    VORNELLE_REQUIRE_TESTDATA("xm/villgust.xm");
    const std::string dir = FreshDir("scan");
    const std::string tone = ToneWav(PathIn(dir, "two seconds.wav"), 2.0);
    const std::string module = TestDataPath("xm/villgust.xm");
    const std::string text = PathIn(dir, "notes.txt");
    WriteText(text, "not music");
    const std::string corrupt = CorruptFile(PathIn(dir, "bad.xm"));
    // This file is never created; its length goes into the cache below, so it must be taken from
    // there and never measured.
    const std::string cached = "C:\\cached.mod";

    App app;
    std::mutex callsMutex;
    std::map<std::string, int> calls;
    // Wraps the real measurement with a count per path, under a mutex because the scan's workers
    // may call it from several threads.
    app.work.measureDuration = [&](const std::string& path) {
        {
            std::lock_guard<std::mutex> lock(callsMutex);
            ++calls[path];
        }
        return MeasureTrackDuration(path);
    };
    app.durations[cached] = 42.0;
    app.playlists.push_back({"Scanned", Playlist()});
    // tone and module each appear twice, while the expected call map holds each of them once.
    app.playlists[1].playlist.items = {tone, module, tone, text, corrupt, cached, module};
    app.currentPlaylist = 1;
    app.RefreshDurationsForCurrentPlaylist();
    Finish(app.durationsThread);

    EXPECT_EQ(calls, (std::map<std::string, int>{{tone, 1}, {module, 1}, {text, 1}, {corrupt, 1}}));
    EXPECT_EQ(app.durations.at(tone), 2.0);
    // The known length of the test data module, checked to within 10 ms.
    EXPECT_NEAR(app.durations.at(module), 17.856, 0.01);
    // A file that cannot be measured is stored as -1 rather than left out.
    EXPECT_EQ(app.durations.at(text), -1.0);
    EXPECT_EQ(app.durations.at(corrupt), -1.0);
    EXPECT_EQ(app.durations.at(cached), 42.0);
}

// Each measured value maps to what is stored: positive finite lengths as they are, up to 1e300;
// zero, negatives, NaN and both infinities become -1.
TEST(DurationScan, StoresOnlyFiniteLengthsAboveZero) {
    const struct {
        const char* path;
        double measured, stored;
    } cases[] = {{"a.mod", 61.5, 61.5},         {"b.mod", 0.0, -1.0},      {"c.mod", -3.0, -1.0},
                 {"d.mod", std::nan(""), -1.0}, {"e.mod", HUGE_VAL, -1.0}, {"f.mod", -HUGE_VAL, -1.0},
                 {"g.mod", 1e300, 1e300}};
    App app;
    std::vector<std::string> paths;
    std::map<std::string, double> measured;
    for (const auto& c : cases) {
        paths.push_back(c.path);
        measured[c.path] = c.measured;
    }
    // Returns the planned value for each path without touching the disk; at() throws for any path
    // not in the table.
    app.work.measureDuration = [&](const std::string& path) { return measured.at(path); };
    app.RefreshDurationsFor(paths);
    Finish(app.durationsThread);
    for (const auto& c : cases) EXPECT_EQ(app.durations.at(c.path), c.stored) << c.path;
}

// A SID tune measured before an HVSC load purged the cache keeps no stale -1:
// the next scan measures it again, now with the song lengths.
TEST(DurationScan, LengthMeasuredBeforeAPurgeIsNotStored) {
    // Neither path exists on disk; the stub decides both lengths.
    const std::string sid = "C:\\C64Music\\tune.sid";
    const std::string mod = "C:\\Music\\after.mod";
    App app;
    Gate gate;
    app.work.measureDuration = [&](const std::string& path) {
        // The SID path blocks at the gate, so the HVSC load can finish while its measurement is
        // still in flight.
        if (path == sid) gate.Pass();  // read with no song-length database yet
        return path == sid ? -1.0 : 30.0;
    };
    // Any value other than -1, so the check after the load shows that the load reset it.
    app.lastSeenTrackCount = 2;
    app.RefreshDurationsFor({sid, mod});
    ASSERT_TRUE(WaitFor([&] { return gate.entered.load(); }));
    // A folder without DOCUMENTS still counts as a load. It resets lastSeenTrackCount, which the
    // held SID result must not outlast.
    app.LoadHvscFolder(FreshDir("no databases"));
    Finish(app.hvscThread);
    EXPECT_EQ(app.lastSeenTrackCount.load(), -1);
    // Only now does the SID measurement return its -1, and because the purge came in between, that
    // value must not be cached.
    gate.open = true;
    Finish(app.durationsThread);
    EXPECT_EQ(app.durations.count(sid), 0u);
    EXPECT_EQ(app.durations.at(mod), 30.0);  // measured after the purge
}

// Builds n distinct paths of the form C:\list\<i>.mod. None of them exist, so only stubs can
// measure them.
std::vector<std::string> NumberedPaths(int n) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) paths.push_back("C:\\list\\" + std::to_string(i) + ".mod");
    return paths;
}

// The rows on screen, told while the scan is busy with the list's first
// entry, come next, top row first; the rest follows in list order, each
// entry once, and the progress counts the whole list.
TEST(DurationScan, ShownRowsAreMeasuredFirst) {
    const std::vector<std::string> paths = NumberedPaths(100);
    App app;
    // With one worker the measuring order is fully fixed, and the stub can write to order without
    // a lock.
    app.work.durationWorkers = 1;
    Gate gate;
    std::vector<std::string> order;  // the one worker writes it
    app.work.measureDuration = [&](const std::string& path) {
        order.push_back(path);
        // The first entry holds the only worker, so the shown rows are queued while nothing else
        // has been taken.
        if (path == paths[0]) gate.Pass();
        return 1.0;
    };
    app.RefreshDurationsFor(paths);
    ASSERT_TRUE(WaitFor([&] { return gate.entered.load(); }));
    EXPECT_TRUE(app.durationsRunning);
    // The total is known as soon as the scan starts, before any entry is done.
    EXPECT_EQ(app.durationsTotal.load(), 100);
    // Rows 70 to 72 are the visible ones, and the test expects them right after entry 0.
    app.MeasureShownFirst({paths[70], paths[71], paths[72]});
    gate.open = true;
    Finish(app.durationsThread);

    // Expected order for 100 paths: 0, 70, 71, 72, then 1 to 69 and 73 to 99, with each of the 100
    // appearing once.
    std::vector<std::string> expected = {paths[0], paths[70], paths[71], paths[72]};
    for (size_t i = 1; i < paths.size(); ++i)
        if (i < 70 || i > 72) expected.push_back(paths[i]);
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(app.durationsRunning);
    // Done counts all 100 entries, including the rows moved to the front.
    EXPECT_EQ(app.durationsDone.load(), 100);
}

// Several files are measured at once; together the workers still measure
// each entry once, duplicates included.
TEST(DurationScan, WorkersMeasureAtOnce) {
    std::vector<std::string> paths = NumberedPaths(40);
    // Appends copies of the first ten paths, giving 50 entries with 40 distinct paths.
    paths.insert(paths.end(), paths.begin(), paths.begin() + 10);
    App app;
    app.work.durationWorkers = 3;
    std::mutex m;
    std::map<std::string, int> calls;
    // Counts the calls that have begun; the first three block until all three are inside at the
    // same time.
    std::atomic<int> inside{0};
    std::atomic<bool> apart{false};
    app.work.measureDuration = [&](const std::string& path) {
        {
            std::lock_guard<std::mutex> lock(m);
            ++calls[path];
        }
        // The first three wait for each other, which one worker alone never passes.
        if (++inside <= 3 && !WaitFor([&] { return inside.load() >= 3; }, 20)) apart = true;
        return 2.0;
    };
    app.RefreshDurationsFor(paths);
    Finish(app.durationsThread);
    EXPECT_FALSE(apart) << "three files measured at the same time";
    // 40 distinct paths, each measured once, although 10 of them appear twice in the list.
    EXPECT_EQ(calls.size(), 40u);
    for (const auto& call : calls) EXPECT_EQ(call.second, 1) << call.first;
    EXPECT_EQ(app.durations.size(), 40u);
    // Progress counts list entries, 50 of them, not distinct measurements.
    EXPECT_EQ(app.durationsDone.load(), 50);
}

// Loads a folder with both database files and checks that only cached SID-type lengths are
// dropped. It then checks that a second folder picked during a load replaces the first.
TEST(HvscLoad, PublishesBothDatabasesAndPurgesOnlySidLengths) {
    VORNELLE_REQUIRE_TESTDATA("hvsc/STIL.txt");
    VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths.md5");
    const std::string root = FreshDir("hvsc");
    fs::create_directories(fs::u8path(PathIn(root, "DOCUMENTS")));
    fs::copy_file(fs::u8path(TestDataPath("hvsc/STIL.txt")), fs::u8path(PathIn(root, "DOCUMENTS\\STIL.txt")));
    fs::copy_file(fs::u8path(TestDataPath("hvsc/Songlengths.md5")),
                  fs::u8path(PathIn(root, "DOCUMENTS\\Songlengths.md5")));
    const std::string empty = FreshDir("hvsc empty");
    {
        App app;
        // Keys chosen to test the purge: .sid, .psid and .rsid in any letter case go, while a .sid
        // folder name inside a path, a bare "sid" and non-SID files stay.
        for (const char* path : {"a.sid", "C:\\B.SID", "c.psid", "d.RSid", "e.mod", "f.wav", "C:\\x.sid\\h.xm", "sid"})
            app.durations[path] = 1.0;
        app.lastSeenTrackCount = 5;
        app.LoadHvscFolder(root);
        Finish(app.hvscThread);
        EXPECT_FALSE(app.hvscLoading);
        const StilDatabase* stil = app.stil.load();
        const SonglengthsDatabase* lengths = app.songlengths.load();
        ASSERT_TRUE(stil && lengths);
        EXPECT_TRUE(stil->loaded);
        EXPECT_TRUE(lengths->loaded);
        // Entry counts of the excerpt files in the test data.
        EXPECT_EQ(lengths->lengths.size(), 50705u);
        EXPECT_EQ(stil->entries.size(), 14921u);
        // The global pointer is set to the same songlengths database that the App holds.
        EXPECT_EQ(g_SonglengthsDb.load(), lengths);
        EXPECT_EQ(app.hvscRoot, root);
        EXPECT_EQ(app.lastSeenTrackCount.load(), -1);
        std::vector<std::string> left;
        for (const auto& entry : app.durations) left.push_back(entry.first);
        std::sort(left.begin(), left.end());
        // Sorting makes the check independent of the container's key order.
        EXPECT_EQ(left, (std::vector<std::string>{"C:\\x.sid\\h.xm", "e.mod", "f.wav", "sid"}));

        // A second folder picked while the first loads waits for that load.
        app.LoadHvscFolder(root);
        // Called while the load of root started just before may still be running; the test expects
        // it to wait for that load rather than be lost.
        app.LoadHvscFolder(empty);
        Finish(app.hvscThread);
        // Three loads in all, each kept in hvscDatabases. Entry 1 is the second load of root,
        // which did find the files.
        ASSERT_EQ(app.hvscDatabases.size(), 3u);
        EXPECT_TRUE(app.hvscDatabases[1].first->loaded);
        EXPECT_EQ(app.hvscRoot, empty);
        // The empty folder's STIL is published but not loaded, since that folder has no DOCUMENTS
        // files.
        EXPECT_FALSE(app.stil.load()->loaded);
        // stil still points at the first load's database, and it is still readable after two later
        // loads replaced it.
        EXPECT_TRUE(stil->loaded) << "a superseded database stays alive";
    }
    // Destroying the App clears the global songlengths pointer.
    EXPECT_EQ(g_SonglengthsDb.load(), nullptr);
}

// Frame count of a 16-bit stereo WAV is 2 channels × 2 bytes, so data bytes / 4. The check also
// fails the test when the header does not match the file length.
uint64_t DataFrames(const std::string& wav) {
    uint32_t bytes = 0;
    EXPECT_TRUE(IsCompleteWav(wav, &bytes)) << wav;
    return bytes / 4;
}

// Starts the export of a tone of that length; the destination.
std::string ExportTone(App& app, const std::string& dirName, double seconds) {
    // Starts an export of a fresh tone and checks that StartExport records the path and length at
    // once, before the job thread has done anything.
    const std::string dir = FreshDir(dirName);
    const std::string destination = PathIn(dir, "tone export.wav");
    app.StartExport(ToneWav(PathIn(dir, "tone.wav"), seconds), destination, seconds);
    EXPECT_EQ(app.exportPath, destination);
    EXPECT_EQ(app.exportDuration, seconds);
    return destination;
}

TEST(SingleExport, ToneHasTheRightHeader) {
    App app;
    const std::string destination = ExportTone(app, "export", 1.0);
    Finish(app.exportThread);
    EXPECT_FALSE(app.exportRunning);
    EXPECT_TRUE(app.exportDone);
    EXPECT_TRUE(app.exportOk);
    // 1.0 s at 48000 Hz gives 48000 frames, each of them counted as progress.
    EXPECT_EQ(app.exportProgress.load(), 48000u);
    // A 44-byte header plus 48000 frames × 4 bytes = 192,044 bytes.
    EXPECT_EQ(ReadFileBytes(destination).size(), 44u + 48000u * 4);
    EXPECT_EQ(DataFrames(destination), 48000u);
}

// A 120-s tone takes long enough that the cancel arrives partway through the export.
TEST(SingleExport, CancelLeavesAValidShorterFile) {
    App app;
    const std::string destination = ExportTone(app, "cancel", 120.0);
    // Also stops waiting if the export has already ended, so the test cannot hang here.
    ASSERT_TRUE(WaitFor([&] { return app.exportProgress.load() > 0 || !app.exportRunning; }));
    app.exportCancel = true;
    Finish(app.exportThread);
    EXPECT_TRUE(app.exportDone);
    EXPECT_FALSE(app.exportOk);
    // After the cancel, the header must still match the file's length.
    const uint64_t frames = DataFrames(destination);
    // Fewer than the full 120 × 48000 = 5,760,000 frames.
    EXPECT_LT(frames, 120u * 48000u);
}

TEST(SingleExport, RefusesToWriteOverItsSource) {
    const std::string dir = FreshDir("self");
    fs::create_directories(fs::u8path(PathIn(dir, "sub")));
    const std::string source = ToneWav(PathIn(dir, "Tone.wav"), 0.5);
    const std::vector<char> before = ReadFileBytes(source);
    // Three spellings of one file: the path itself, another letter case, and a route through
    // sub\..; on Windows each one names the source.
    for (const std::string& destination : {source, PathIn(dir, "TONE.WAV"), PathIn(dir, "sub\\..\\tone.wav")}) {
        App app;
        app.StartExport(source, destination, 0.5);
        // Refused before any thread starts: done is set, ok stays clear, and the source bytes are
        // unchanged.
        EXPECT_FALSE(app.exportThread.joinable()) << destination;
        EXPECT_FALSE(app.exportRunning);
        EXPECT_TRUE(app.exportDone);
        EXPECT_FALSE(app.exportOk);
        EXPECT_TRUE(ReadFileBytes(source) == before) << destination;
    }
}

TEST(BatchExport, NamesAndCounts) {
    const std::string dir = FreshDir("batch");
    const std::string out = PathIn(dir, "out");
    // out is created before the tone inside it, so t.wav already sits in the destination folder.
    for (const char* sub : {"s1", "s2", "s3", "s4", "out"}) fs::create_directories(fs::u8path(PathIn(dir, sub)));
    const std::string inOut = ToneWav(PathIn(out, "t.wav"), 0.25);
    const std::vector<char> inOutBefore = ReadFileBytes(inOut);
    App app;
    // Three sources named a.wav that differ only in case and folder, one damaged file, and t.wav
    // from out itself.
    app.CurrentPlaylist().items = {ToneWav(PathIn(dir, "s1\\a.wav"), 0.25), ToneWav(PathIn(dir, "s2\\A.wav"), 0.25),
                                   ToneWav(PathIn(dir, "s3\\a.wav"), 0.25), CorruptFile(PathIn(dir, "s4\\bad.xm")),
                                   inOut};
    app.StartBatchExport(out);
    Finish(app.batchThread);
    EXPECT_FALSE(app.batchRunning);
    EXPECT_TRUE(app.batchDone);
    EXPECT_EQ(app.batchOk, 4);
    EXPECT_EQ(app.batchFailed, 1);
    // The index counts all 5 entries, the failed one included.
    EXPECT_EQ(app.batchIndex.load(), 5);
    EXPECT_EQ(app.batchTotal.load(), 5);
    // Names differing only in letter case are one file here; a source in the
    // destination folder is not overwritten.
    EXPECT_EQ(ListDir(out), (std::vector<std::string>{"A (2).wav", "a (3).wav", "a.wav", "t (2).wav", "t.wav"}));
    EXPECT_TRUE(ReadFileBytes(inOut) == inOutBefore);
    // Each 0.25-s tone gives 0.25 × 48000 = 12000 frames.
    for (const char* name : {"A (2).wav", "a (3).wav", "a.wav", "t (2).wav"})
        EXPECT_EQ(DataFrames(PathIn(out, name)), 12000u) << name;
}

// The damaged file in the middle counts as one failure and leaves no output, and the file after it
// is still exported.
TEST(BatchExport, ThreeFilesWithOneCorruptCountTwoAndOne) {
    const std::string dir = FreshDir("batch three");
    App app;
    app.CurrentPlaylist().items = {ToneWav(PathIn(dir, "one.wav"), 0.25), CorruptFile(PathIn(dir, "two.xm")),
                                   ToneWav(PathIn(dir, "three.wav"), 0.25)};
    const std::string out = FreshDir("batch three out");
    app.StartBatchExport(out);
    Finish(app.batchThread);
    EXPECT_EQ(app.batchOk, 2);
    EXPECT_EQ(app.batchFailed, 1);
    EXPECT_EQ(ListDir(out), (std::vector<std::string>{"one.wav", "three.wav"}));
}

// A batch with failures names its first failed file and why: a destination
// that cannot be written, else a source that cannot be read or decoded.
TEST(BatchExport, FirstFailureNamesTheFileAndWhy) {
    const std::string dir = FreshDir("batch why");
    const std::string tdz = ToneWav(PathIn(dir, "TDZ1.wav"), 0.1);
    const std::string fine = ToneWav(PathIn(dir, "fine.wav"), 0.1);
    const std::string broken = CorruptFile(PathIn(dir, "broken.xm"));
    const std::string gone = PathIn(dir, "gone.wav");
    // Shared with the third case's lambda, which opens the handle; the loop closes it once that
    // case's counts are checked.
    HANDLE holder = INVALID_HANDLE_VALUE;
    const struct {
        const char* name;
        std::vector<std::string> items;
        std::function<void(const std::string& out)> spoil;
        int ok, failed;
        const char* first;
        std::vector<std::string> left;  // in the folder afterwards (unless it is missing)
    } cases[] = {
        {"a folder that is not there", {tdz, fine}, [](const std::string& out) { fs::remove(fs::u8path(out)); }, 0,
         2, "TDZ1.wav: folder not found", {}},
        {"a folder in the way",
         {fine, tdz},
         [](const std::string& out) { fs::create_directory(fs::u8path(PathIn(out, "TDZ1.wav"))); },
         1, 1, "TDZ1.wav: access denied", {"TDZ1.wav", "fine.wav"}},
        {"a file held by another program",
         {tdz, fine},
         [&](const std::string& out) {
             // Creates the file first, so that CreateFileW with OPEN_EXISTING can open it.
             WriteText(PathIn(out, "TDZ1.wav"), "mine");
             // A share mode of 0 opens the file exclusively, so the batch's own attempt to write
             // TDZ1.wav fails while this handle is held.
             holder = CreateFileW(Utf8ToWide(PathIn(out, "TDZ1.wav")).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
         },
         1, 1, "TDZ1.wav: in use by another program", {"TDZ1.wav", "fine.wav"}},
        {"a source no decoder takes", {fine, broken, gone, tdz}, [](const std::string&) {}, 2, 2,
         "broken.xm: could not be decoded", {"TDZ1.wav", "fine.wav"}},
        {"a source that is gone", {gone, tdz}, [](const std::string&) {}, 1, 1, "gone.wav: file not found",
         {"TDZ1.wav"}},
    };
    // Each case gets its own fresh out folder, spoiled before the App starts its batch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = FreshDir(std::string("batch why ") + c.name);
        c.spoil(out);
        App app;
        app.CurrentPlaylist().items = c.items;
        app.StartBatchExport(out);
        Finish(app.batchThread);
        EXPECT_EQ(app.batchOk, c.ok);
        EXPECT_EQ(app.batchFailed, c.failed);
        // The message names the first failed entry in list order; in the decoder case, broken.xm
        // fails before gone.wav.
        EXPECT_EQ(app.batchFirstFailure, c.first);
        // Released before the folder is listed, so the open handle blocks neither the later cases
        // nor cleanup.
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder), holder = INVALID_HANDLE_VALUE;
        // The first case removes the folder, so there is nothing to list.
        if (fs::exists(fs::u8path(out))) {
            EXPECT_EQ(ListDir(out), c.left) << "nothing left of the look at why";
        }
    }
}

// Cancel during the third of five files: that file counts by the export's
// result, the fourth and fifth are never started.
TEST(BatchExport, CancelPartWayStartsNoLaterFile) {
    const std::string dir = FreshDir("batch cancel");
    const std::string out = FreshDir("batch cancel out");
    App app;
    for (const char* name : {"one", "two", "three", "four", "five"})
        app.CurrentPlaylist().AddFile(ToneWav(PathIn(dir, std::string(name) + ".wav"), 0.25));
    Gate gate;
    // The batch worker is the only writer, and the test reads it only after joining.
    std::vector<std::string> started;  // written by the worker only
    app.work.exportToWav = [&](const std::string& source, const std::string& destination,
                               std::atomic<uint64_t>* progress, std::atomic<bool>* cancel) {
        started.push_back(BaseName(source));
        // The third export holds at the gate before the real export runs, so the cancel is already
        // set when that export starts.
        if (started.size() == 3) gate.Pass();
        return PlaybackEngine::ExportToWav(source, destination, progress, cancel);
    };
    app.StartBatchExport(out);
    ASSERT_TRUE(WaitFor([&] { return gate.entered.load(); }));
    // The third file is in progress, so the index reads 3.
    EXPECT_EQ(app.batchIndex.load(), 3);
    // The cancel is set while the third export is held, and the check at the end expects that
    // export to have written no block.
    app.batchCancel = true;
    gate.open = true;
    Finish(app.batchThread);
    EXPECT_FALSE(app.batchRunning);
    EXPECT_TRUE(app.batchDone);
    EXPECT_EQ(started, (std::vector<std::string>{"one.wav", "two.wav", "three.wav"}));
    EXPECT_EQ(app.batchOk, 2);
    EXPECT_EQ(app.batchFailed, 1) << "the cancelled export reports false";
    // 4 is the number of the next file, which the batch never started.
    EXPECT_EQ(app.batchIndex.load(), 4) << "the number of the file not started";
    EXPECT_EQ(ListDir(out), (std::vector<std::string>{"one.wav", "three.wav", "two.wav"}));
    EXPECT_EQ(DataFrames(PathIn(out, "one.wav")), 12000u);
    // The cancelled file is still a complete WAV, with an empty data chunk.
    EXPECT_EQ(DataFrames(PathIn(out, "three.wav")), 0u) << "cancelled before its first block";
}

// Before its first file the batch opens every source, which takes a while for
// a long list: a cancel, and the end of the program, stop that at once.
TEST(BatchExport, SourceCheckStopsAtOnceOnCancelAndAtExit) {
    // Six paths that are never created; the stubs decide what happens to them.
    std::vector<std::string> sources;
    for (int i = 0; i < 6; ++i) sources.push_back("C:\\many\\t" + std::to_string(i) + ".mod");
    for (const bool atExit : {false, true}) {
        SCOPED_TRACE(atExit ? "program ends" : "cancel button");
        auto app = std::make_unique<App>();
        // A raw pointer captured by value, so the stub can watch batchCancel even while the
        // unique_ptr is being reset.
        App* live = app.get();
        std::atomic<int> identified{0};
        std::atomic<bool> held{false};
        std::atomic<int> exports{0};
        app->work.identifyFile = [&, live](const std::string& path) {
            // Any path outside the six goes to the real IdentifyFile.
            if (std::find(sources.begin(), sources.end(), path) == sources.end()) return IdentifyFile(path);
            // The second source blocks until batchCancel is set. The count staying at 2 then shows
            // that no later source was looked at after the stop.
            if (++identified == 2) {
                held = true;
                // Returns once batchCancel is set, or after WaitFor's 120 s.
                WaitFor([live] { return live->batchCancel.load(); });
            }
            return IdentifyFile(path);
        };
        // A counting stub that never touches files; its count must stay 0, since the stop comes
        // before any export.
        app->work.exportToWav = [&](const std::string&, const std::string&, std::atomic<uint64_t>*,
                                    std::atomic<bool>*) { return ++exports, true; };
        for (const std::string& path : sources) app->CurrentPlaylist().AddFile(path);
        app->StartBatchExport(FreshDir("source check"));
        ASSERT_TRUE(WaitFor([&] { return held.load(); }));
        if (atExit) {
            // For the test to end promptly, destroying the App has to release the held check,
            // which waits only on batchCancel.
            app.reset();
        } else {
            app->batchCancel = true;
            Finish(app->batchThread);
            EXPECT_TRUE(app->batchDone);
            // The stop came during the source check, so no file was counted as either passed or
            // failed.
            EXPECT_EQ(app->batchOk + app->batchFailed, 0);
        }
        EXPECT_EQ(identified.load(), 2) << "no source looked at after the stop";
        EXPECT_EQ(exports.load(), 0);
    }
}

// The single export and the batch never write one file at the same time.
TEST(BatchExport, SingleExportAndBatchKeepApart) {
    const std::string dir = FreshDir("apart");
    const std::string out = FreshDir("apart out");
    const std::string a = ToneWav(PathIn(dir, "a.wav"), 0.25);
    const std::string b = ToneWav(PathIn(dir, "b.wav"), 0.25);

    {  // the single export runs first: the batch takes another name
        App app;
        Gate gate;
        // The single export holds before writing A.WAV, which keeps that name claimed.
        app.work.exportToWav = HeldExport(gate);
        app.StartExport(b, PathIn(out, "A.WAV"), 0.25);
        ASSERT_TRUE(WaitFor([&] { return gate.entered.load(); }));
        // Back to the real export, so the same gate does not hold the batch.
        app.work.exportToWav = PlaybackEngine::ExportToWav;
        app.CurrentPlaylist().items = {a};
        // a.wav would become out\a.wav, which matches A.WAV except in case, so the batch names it
        // a (2).wav.
        app.StartBatchExport(out);
        Finish(app.batchThread);
        // The gate opens only after the batch has finished, so the batch never waited on the held
        // single export.
        gate.open = true;
        Finish(app.exportThread);
        EXPECT_TRUE(app.exportOk);
        EXPECT_EQ(app.batchOk, 1);
        EXPECT_EQ(ListDir(out), (std::vector<std::string>{"A.WAV", "a (2).wav"}));
    }
    {  // the batch writes first: the single export to that file is refused
        App app;
        Gate gate;
        app.work.exportToWav = HeldExport(gate);
        app.CurrentPlaylist().items = {b};
        // The batch holds before writing out\b.wav.
        app.StartBatchExport(out);
        ASSERT_TRUE(WaitFor([&] { return gate.entered.load(); }));
        // B.wav differs from the batch's b.wav only in case, so StartExport refuses without
        // starting a thread.
        app.StartExport(a, PathIn(out, "B.wav"), 0.25);
        EXPECT_TRUE(app.exportDone);
        EXPECT_FALSE(app.exportOk);
        EXPECT_FALSE(app.exportThread.joinable());
        gate.open = true;
        Finish(app.batchThread);
        EXPECT_EQ(app.batchOk, 1);
    }
}

// A folder tree for Add folder: music at several depths, files no decoder
// takes, and an empty folder.
std::vector<std::string> MusicTree(const std::string& root) {
    // Nested folders make the walk go several levels down, and a\empty holds no files.
    fs::create_directories(fs::u8path(PathIn(root, "b\\deep\\er")));
    fs::create_directories(fs::u8path(PathIn(root, "a\\empty")));
    const std::vector<std::string> music = {PathIn(root, "z.mod"), PathIn(root, "b\\deep\\er\\m.sid"),
                                            PathIn(root, "b\\A.XM"), PathIn(root, "b\\deep\\c.it"),
                                            PathIn(root, "\xC5\x81\xC3\xB3" "d\xC5\xBA.s3m")};
    for (const std::string& path : music) WriteText(path, "x");
    // Files the walk must skip: a .txt and one without an extension.
    WriteText(PathIn(root, "b\\notes.txt"), "x");
    WriteText(PathIn(root, "b\\deep\\README"), "x");
    return music;
}

// The walk of the window-thread add, for a stub that holds it or counts.
std::vector<std::string> RealWalk(const std::string& folder, const std::atomic<bool>* cancel,
                                  std::atomic<int>* found) {
    // Calls the real walk, so stubs can add waits or counts around it.
    return FindSupportedFiles(folder, cancel, found);
}

// Add folder as a job: the tab ends as the window-thread walk leaves it,
// whatever the list held before (sorted or not, its current entry among the
// files found again), and two folders dropped together count as one add.
TEST(AddFolder, JobGivesTheListOfTheWindowThreadWalk) {
    const std::string root = FreshDir("add folder");
    const std::vector<std::string> music = MusicTree(root);
    const std::string second = FreshDir("add folder two");
    const std::vector<std::string> more = MusicTree(second);
    const struct {
        const char* name;
        std::vector<std::string> before;
        int current;
    } cases[] = {
        {"empty list", {}, -1},
        {"sorted list", {"C:\\a.mod", "Z:\\q.xm"}, 1},
        {"unsorted list", {"Z:\\q.xm", "C:\\a.mod", "Y:\\b.it"}, 0},
        {"current found again", {"Z:\\q.xm", music[1]}, 1},
    };
    // For each starting list, the synchronous AddFolderRecursive on a plain Playlist gives the
    // result the job must match.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Playlist reference;
        reference.items = c.before;
        reference.current = c.current;
        reference.AddFolderRecursive(root);
        reference.AddFolderRecursive(second);
        std::vector<std::string> expected = c.before;
        expected.insert(expected.end(), music.begin(), music.end());
        expected.insert(expected.end(), more.begin(), more.end());
        std::sort(expected.begin(), expected.end());
        // The reference is the sorted union of the old entries and both trees.
        ASSERT_EQ(reference.items, expected);

        App app;
        app.playlists.push_back({"Target", Playlist()});
        app.currentPlaylist = 1;
        app.CurrentPlaylist().items = c.before;
        app.CurrentPlaylist().current = c.current;
        // Saved so the check at the end can show that the finished add changes the revision.
        const uint64_t revision = app.CurrentPlaylist().revision;
        // Two folders dropped at once go through the window's drop handler and start a single job.
        AddDroppedPaths(app, {Utf8ToWide(root), Utf8ToWide(second)});
        ASSERT_TRUE(app.AddingFolders());
        // The return value is ignored here; the checks below fail if the walk has not ended.
        WaitFor([&] { return !app.addFolderRunning; });
        // 5 music files per tree, 10 in all; the text and README files are not counted.
        EXPECT_EQ(app.addFolderFound.load(), static_cast<int>(music.size() + more.size()));
        // Moves the selection away before merging, and the files must still land on tab 1.
        app.currentPlaylist = 0;  // the files go to the tab the add started on
        app.FinishAddFolders();
        EXPECT_FALSE(app.AddingFolders());
        const Playlist& tab = app.playlists[1].playlist;
        EXPECT_EQ(tab.items, reference.items);
        EXPECT_EQ(tab.current, reference.current);
        // When there was a current entry, the current index follows that same path to its new
        // place after the sort.
        if (c.current >= 0) {
            ASSERT_GE(tab.current, 0);
            EXPECT_EQ(tab.items[static_cast<size_t>(tab.current)], c.before[static_cast<size_t>(c.current)]);
        }
        EXPECT_NE(tab.revision, revision);
        EXPECT_TRUE(app.playlists[0].playlist.items.empty());
    }
}

// The walk is held until the test lets it go: the window thread meanwhile
// returns from the start, sees the count grow, and a second add is refused
// (a dropped folder is marked so) until the first is in the list.
TEST(AddFolder, WalkRunsOffTheWindowThreadAndASecondAddWaits) {
    const std::string root = FreshDir("add held");
    const std::vector<std::string> music = MusicTree(root);
    const std::string other = FreshDir("add held other");
    WriteText(PathIn(other, "other.mod"), "x");
    App app;
    Gate gate;
    app.work.findFiles = [&](const std::string& folder, const std::atomic<bool>* cancel, std::atomic<int>* found) {
        // Makes the count read 1 while the walk is held, then takes it back before the real walk
        // so the final count is right.
        ++*found;  // what a walk part way through has counted
        gate.Pass();
        --*found;
        return RealWalk(folder, cancel, found);
    };
    app.CurrentPlaylist().items = {"C:\\kept.mod"};
    // Returns true at once although the walk is held, so the window thread is not blocked.
    ASSERT_TRUE(app.StartAddFolders({root}));
    ASSERT_TRUE(WaitFor([&] { return gate.entered.load(); }));
    EXPECT_EQ(app.addFolderFound.load(), 1);
    // Called before the walk ends, it merges nothing, and the add stays in progress.
    app.FinishAddFolders();
    EXPECT_TRUE(app.AddingFolders());
    // A second add is refused while the first is not yet merged, and dropping that folder sets
    // addFolderRefused.
    EXPECT_FALSE(app.StartAddFolders({other}));
    AddDroppedPaths(app, {Utf8ToWide(other)});
    EXPECT_TRUE(app.addFolderRefused);
    EXPECT_EQ(app.CurrentPlaylist().items, std::vector<std::string>{"C:\\kept.mod"});

    gate.open = true;
    ASSERT_TRUE(WaitFor([&] { return !app.addFolderRunning; }));
    app.FinishAddFolders();
    // The merge clears the refusal flag.
    EXPECT_FALSE(app.addFolderRefused);
    std::vector<std::string> expected = music;
    expected.push_back("C:\\kept.mod");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(app.CurrentPlaylist().items, expected);

    // Once it is in, the next add starts.
    EXPECT_TRUE(app.StartAddFolders({other}));
    ASSERT_TRUE(WaitFor([&] { return !app.addFolderRunning; }));
    app.FinishAddFolders();
    // other.mod is added as one more entry.
    EXPECT_EQ(app.CurrentPlaylist().items.size(), expected.size() + 1);
}

// A cancel adds nothing, even when the walk had found every file before it
// saw the cancel; the program's end cancels a walk and waits for it.
TEST(AddFolder, CancelAddsNothing) {
    const std::string root = FreshDir("add cancel");
    MusicTree(root);
    for (bool atExit : {false, true}) {
        SCOPED_TRACE(atExit ? "program's end" : "cancel button");
        auto app = std::make_unique<App>();
        std::atomic<bool> sawCancel{false};
        // Walks the whole tree while ignoring the cancel, then waits for it, so the cancel arrives
        // after every file has been found.
        app->work.findFiles = [&](const std::string& folder, const std::atomic<bool>* cancel,
                                  std::atomic<int>* found) {
            std::vector<std::string> all = RealWalk(folder, nullptr, found);
            sawCancel = WaitFor([&] { return cancel->load(); }, 30.0);
            return all;
        };
        app->CurrentPlaylist().items = {"Z:\\b.mod", "C:\\a.mod"};
        app->CurrentPlaylist().current = 0;
        const uint64_t revision = app->CurrentPlaylist().revision;
        ASSERT_TRUE(app->StartAddFolders({root}));
        // Five files found means the walk is done and the stub is now waiting for the cancel.
        ASSERT_TRUE(WaitFor([&] { return app->addFolderFound.load() == 5; }));
        if (atExit) {
            // Destroying the App must set the cancel and wait for the job; sawCancel then shows
            // the stub saw the cancel within its 30 s.
            app.reset();
            EXPECT_TRUE(sawCancel);
            continue;
        }
        app->addFolderCancel = true;  // the banner's Cancel
        ASSERT_TRUE(WaitFor([&] { return !app->addFolderRunning; }));
        EXPECT_TRUE(sawCancel);
        // Merging after a cancel leaves the list, its current entry and its revision as they were.
        app->FinishAddFolders();
        EXPECT_FALSE(app->AddingFolders());
        EXPECT_EQ(app->CurrentPlaylist().items, (std::vector<std::string>{"Z:\\b.mod", "C:\\a.mod"}));
        EXPECT_EQ(app->CurrentPlaylist().current, 0);
        EXPECT_EQ(app->CurrentPlaylist().revision, revision);
    }
}

// Ending the program while every job runs: the App goes, nothing hangs, and
// every file written is a complete WAV.
TEST(Jobs, DestroyingTheAppWhileJobsRunLeavesValidFiles) {
    VORNELLE_REQUIRE_TESTDATA("hvsc/STIL.txt");
    VORNELLE_REQUIRE_TESTDATA("hvsc/Songlengths.md5");
    const std::string dir = FreshDir("teardown");
    const std::string out = FreshDir("teardown out");
    const std::string root = FreshDir("teardown hvsc");
    fs::create_directories(fs::u8path(PathIn(root, "DOCUMENTS")));
    fs::copy_file(fs::u8path(TestDataPath("hvsc/STIL.txt")), fs::u8path(PathIn(root, "DOCUMENTS\\STIL.txt")));
    fs::copy_file(fs::u8path(TestDataPath("hvsc/Songlengths.md5")),
                  fs::u8path(PathIn(root, "DOCUMENTS\\Songlengths.md5")));
    std::vector<std::string> tones;
    // Four 30-s tones, so the jobs have plenty of work left when the App is destroyed.
    for (int i = 0; i < 4; ++i) tones.push_back(ToneWav(PathIn(dir, "t" + std::to_string(i) + ".wav"), 30.0));

    auto app = std::make_unique<App>();
    app->normEnabled = true;
    app->CurrentPlaylist().items = tones;
    app->PlayIndex(0);  // starts the analysis
    // An empty status message means PlayIndex reported no error.
    ASSERT_EQ(app->statusMessage, "");
    app->StartBatchExport(out);
    app->StartExport(tones[1], PathIn(dir, "single.wav"), 30.0);
    app->RefreshDurationsForCurrentPlaylist();
    app->LoadHvscFolder(root);
    // Destroys the App after starting the analysis, batch, single export, duration scan and HVSC
    // load; the call must return.
    app.reset();
    // The global songlengths pointer is cleared, even though the HVSC load started just before.
    EXPECT_EQ(g_SonglengthsDb.load(), nullptr);

    std::vector<std::string> written = ListDir(out);
    // Every file the batch left must be a complete WAV, whether it finished or was cut short.
    for (const std::string& name : written) EXPECT_TRUE(IsCompleteWav(PathIn(out, name))) << name;
    // The single export may not have created its file before the App went away.
    if (FileExists(PathIn(dir, "single.wav"))) {
        EXPECT_TRUE(IsCompleteWav(PathIn(dir, "single.wav")));
    }
}

}  // namespace
