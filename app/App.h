// The one application object: the engine, the playlist tabs, the settings kept
// between runs, the interface's frame-to-frame state, the HVSC databases with
// the duration cache, and the threads, flags and counters of the six
// background jobs.
//
// There are no accessors: the interface, the host, the session files and the
// jobs read and write the members directly. Threads: everything belongs to
// the window thread except the members the jobs share, which are atomics or
// guarded by the mutex named beside them (see Jobs.cpp for who writes what).
// Members are declared in teardown order: the engine first, so it goes last.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "FileIO.h"
#include "PlaybackEngine.h"
#include "Playlist.h"
#include "SonglengthsDatabase.h"
#include "StilDatabase.h"

struct NamedPlaylist {
    std::string name;
    Playlist playlist;
    // The number of the tab file that holds this tab's list as this window
    // last read or wrote it, and the current entry saved with that list; -1
    // for a tab made since. Kept with the tab wherever it moves.
    int savedFile = -1;
    int savedCurIdx = -1;
    // That file existed at start but could not be read, so the tab started empty.
    bool unread = false;
};

// What the visualisation panel shows (App::visMode).
struct VisMode {
    enum Value : int {
        Off = 0,
        Oscilloscope = 1,
        Spectrum = 2,
        PatternView = 3,
        Instruments = 4,
        SidInfo = 5,
    };
};

// Length in seconds as the duration scan finds it: the header of a WAV, MP3 or
// FLAC file; for a SID tune its header and the song-length database, as its
// decoder reads them; else an opened decoder's metadata. -1 when none of them
// gives a finite length above 0.
double MeasureTrackDuration(const std::string& path);

// Workers the duration scan runs at most: the cores less one, 1 to 4.
int DurationScanWorkers();

// Which file a path leads to: the file's identity when it exists, and its
// full path for the names that do not exist yet.
struct FileIdentity {
    bool hasId = false;
    uint32_t volume = 0;
    uint32_t indexHigh = 0;
    uint32_t indexLow = 0;
    std::wstring fullPath;
};
FileIdentity IdentifyFile(const std::string& utf8Path);

// Reads the two HVSC files under `root` into the databases.
void LoadHvscDatabases(const std::string& root, StilDatabase& stil, SonglengthsDatabase& songlengths);

// The off-line work the jobs do. Each start takes a copy, so change it only
// while no job runs; tests put in versions that hold a job at a chosen point.
struct JobWork {
    std::function<float(const std::string& path, std::atomic<bool>* cancel)> analyzeGain =
        PlaybackEngine::AnalyzeTrackGain;
    std::function<double(const std::string& path)> measureDuration = MeasureTrackDuration;
    // Threads that run measureDuration at once (1 and up).
    int durationWorkers = DurationScanWorkers();
    std::function<bool(const std::string& source, const std::string& destination, std::atomic<uint64_t>* progress,
                       std::atomic<bool>* cancel)>
        exportToWav = PlaybackEngine::ExportToWav;
    // The batch's check that it never writes over a file it reads.
    std::function<FileIdentity(const std::string& path)> identifyFile = IdentifyFile;
    std::function<void(const std::string& root, StilDatabase& stil, SonglengthsDatabase& songlengths)> loadHvsc =
        LoadHvscDatabases;
    // Add folder's walk.
    std::function<std::vector<std::string>(const std::string& folder, const std::atomic<bool>* cancel,
                                           std::atomic<int>* found)>
        findFiles = FindSupportedFiles;
};

// The settings files as this window found them. A file that could not be read
// is not replaced at exit unless the user has put something of their own in
// its place (the tabs themselves carry which of their files was not read), and
// no file is replaced that another window has written since this one read or
// wrote it.
struct SessionLoadState {
    struct SeenFile {
        FileStamp stamp;
        bool hashKnown = false;  // the content was read or written
        size_t hash = 0;
    };
    bool sessionUnreadable = false;  // session.cfg exists but was not read
    std::string loadedSessionText;   // session.cfg as the App would write it right after the load
    // The folder the session was read from, and its session.cfg and
    // session_plN.m3u files by name as last read or written there; a file
    // missing here did not exist when the session was read.
    std::string folder;
    std::map<std::string, SeenFile> files;
};

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Play orchestration: each works on the selected tab.
    void PlayIndexCascade(int index);
    void PlayIndex(int index);
    void Next();
    void Prev();
    // Play (the buttons, Space, the tray, the media keys): with no track
    // loaded, or after the end of the list unless a seek was taken since, it
    // starts the selected tab's current entry from its beginning, or its first
    // when none is current; otherwise PlayPause toggles the pause and Play resumes.
    void PlayPause();
    void Play();
    // A track is loaded, not paused (a stop is a pause at the start) and heard:
    // without an audio output nothing claims to play.
    bool IsPlaying() const { return engine.trackLoaded.load() && !engine.paused.load() && !engine.NoOutput(); }
    // The end of a track: the next entry, or at the end of the list a stop, so
    // that nothing claims to play in silence. Without repeat and shuffle the
    // entries that fail after the ended one end the list too.
    void OnTrackEnd();
    // Another subsong of the loaded track; false when the decoder refuses it.
    bool SelectSubsong(int index);

    // Background jobs; window thread only, each returns once its worker runs.
    void TriggerGainAnalysis(const std::string& path);
    // The interface's normalisation switch.
    void SetNormEnabled(bool enabled);
    void RefreshDurationsForCurrentPlaylist();
    void RefreshDurationsFor(std::vector<std::string> paths);
    // The entries shown without a length, top row first: the scan measures
    // them before the rest of its list. Replaces the last call's entries.
    void MeasureShownFirst(std::vector<std::string> shown);
    void LoadHvscFolder(const std::string& root);
    void StartExport(const std::string& source, const std::string& destination, double seconds);
    void StartBatchExport(const std::string& folder);
    // Add folder for the selected tab: the folders are walked off the window
    // thread, and a loop pass after the walk ends adds what it found
    // (FinishAddFolders). False, with nothing started, while an earlier one
    // has not been added or cancelled yet: two never mix.
    bool StartAddFolders(std::vector<std::string> folders);
    // Adds a finished walk's files to its tab unless it was cancelled or the
    // tab was deleted meanwhile; nothing while the walk runs.
    void FinishAddFolders();
    bool AddingFolders() const { return addFolderThread.joinable(); }

    // The now-playing file. Both writers note how the write went (see
    // nowPlayingError); the exit's emptying does not come through here.
    std::string GetNowPlayingPath() const;
    void UpdateNowPlayingFile();
    // Empties it, as when the option is switched off.
    void EmptyNowPlayingFile();
    // App::stilText for a played file, from the STIL database in use.
    void LookUpStilText(const std::string& path);

    Playlist& CurrentPlaylist() { return playlists[static_cast<size_t>(currentPlaylist)].playlist; }

    PlaybackEngine engine;
    std::vector<NamedPlaylist> playlists{NamedPlaylist{"Playlist 1", Playlist()}};
    int currentPlaylist = 0;
    float volume = 1.0f;
    bool seekDragging = false;
    float seekDragValue = 0.0f;
    // Counts the tracks and subsongs started; a seek drag belongs to the one
    // it was started on.
    uint64_t trackStarts = 0;
    uint64_t seekDragTrack = 0;
    // The last entry ended with nothing to go on to; any start clears it. The
    // engine's seek count then, so that a seek taken since counts as a start.
    bool listEnded = false;
    uint64_t seeksAtListEnd = 0;
    std::string statusMessage;
    int visMode = VisMode::Off;
    char filterText[128] = {};
    int assocStatus = 0;
    float volumeBeforeMute = -1.0f;
    bool miniMode = false;
    int savedClientSize[2] = {900, 650};
    bool alwaysOnTop = false;
    int renamingTab = -1;
    char renameBuffer[64] = {};
    std::atomic<StilDatabase*> stil{nullptr};
    std::atomic<SonglengthsDatabase*> songlengths{nullptr};
    std::vector<std::pair<std::unique_ptr<StilDatabase>, std::unique_ptr<SonglengthsDatabase>>> hvscDatabases;
    std::string hvscRoot;
    std::thread hvscThread;
    std::atomic<bool> hvscLoading{false};
    // Counts the published HVSC loads; the main loop looks the playing tune's
    // STIL text up again when it moves past hvscLoadsSeen (window thread).
    std::atomic<uint64_t> hvscLoads{0};
    uint64_t hvscLoadsSeen = 0;
    // The command-line SID tune while it waits for a running HVSC load: the
    // main loop starts it once the load is done or pendingTuneUntil has
    // passed; a track started meanwhile replaces it (window thread).
    std::string pendingTune;
    std::chrono::steady_clock::time_point pendingTuneUntil;
    std::string stilText;
    std::mutex durationsMutex;
    std::unordered_map<std::string, double> durations;  // guarded by durationsMutex
    // Moved on by every purge of the cache (under durationsMutex): a scan result
    // measured before a purge is stale and is not stored.
    uint64_t durationsGeneration = 0;  // guarded by durationsMutex
    // Told by the playlist panel; the scan takes (removes) these first.
    std::vector<std::string> durationsShown;  // guarded by durationsMutex
    std::thread durationsThread;
    std::atomic<bool> durationsCancel{false};
    // The running scan's progress: entries of its list dealt with, of all.
    std::atomic<bool> durationsRunning{false};
    std::atomic<int> durationsDone{0};
    std::atomic<int> durationsTotal{0};
    std::atomic<int> lastSeenTrackCount{-1};
    int lastSeenPlaylist = -1;
    uint64_t lastSeenRevision = 0;  // Playlist::revision never hands out 0
    int selectedRow = -1;
    bool playlistFocused = false;
    bool sortNameAscending = true;
    bool sortTypeAscending = true;
    float visPanelHeight = 190.0f;
    // Measured by the interface in each frame for the next: the height the
    // transport panel's content needs, and the least client height that keeps
    // it whole and a few playlist rows (0 until the first frame).
    float transportPanelHeight = 0.0f;
    int minClientHeight = 0;
    bool nowPlayingEnabled = false;
    std::string nowPlayingPath;
    // Why the now-playing file could not be written when last tried; empty
    // once a write works. The settings show it under the file's path.
    std::string nowPlayingError;
    // The status line's text for that failure: set when writing starts to
    // fail, not again while it goes on failing; emptied when dismissed or
    // when a write works.
    std::string nowPlayingNotice;
    // The status line's text for the last playlist file the user had read
    // or saved that failed or held nothing playable; empty when there is
    // none, after a dismissal, and after a playlist file that worked.
    std::string playlistMessage;
    bool lastSeenPaused = false;
    // The file that last started playing: the now-playing name comes from it,
    // whichever tab is selected later.
    std::string playingPath;
    std::thread exportThread;
    std::atomic<uint64_t> exportProgress{0};
    std::atomic<bool> exportCancel{false};
    std::atomic<bool> exportRunning{false};
    bool exportDone = false;
    bool exportOk = false;
    std::string exportPath;
    double exportDuration = 0.0;
    bool normEnabled = false;
    std::thread gainThread;
    std::atomic<bool> gainCancel{false};
    std::atomic<uint64_t> gainGeneration{0};
    std::atomic<bool> gainRunning{false};
    std::atomic<float> gainDb{0.0f};
    // Makes a worker's generation check and its gain store one step, so a
    // switch-off between the two cannot be overtaken by a stale gain.
    std::mutex gainMutex;
    std::thread batchThread;
    std::atomic<bool> batchRunning{false};
    std::atomic<bool> batchCancel{false};
    std::atomic<int> batchIndex{0};
    std::atomic<int> batchTotal{0};
    std::atomic<uint64_t> batchFileProgress{0};
    std::string batchCurrentName;  // guarded by batchMutex
    std::mutex batchMutex;
    // The files the two exports are writing right now (empty when none), so
    // that neither starts on the file the other writes.
    std::mutex exportTargetsMutex;
    std::string batchWritingPath;   // guarded by exportTargetsMutex
    std::string exportWritingPath;  // guarded by exportTargetsMutex
    bool batchDone = false;
    int batchOk = 0;
    int batchFailed = 0;
    std::thread addFolderThread;
    std::atomic<bool> addFolderRunning{false};
    std::atomic<bool> addFolderCancel{false};
    std::atomic<int> addFolderFound{0};
    std::vector<std::string> addFolderResult;  // written by the worker before it clears addFolderRunning
    // The tab the files go to, kept on it while tabs before it are deleted; -1
    // once it is deleted itself (window thread).
    int addFolderTab = -1;
    // A folder was dropped while a walk ran and was not taken (window thread).
    bool addFolderRefused = false;
    // The first failed file's name and why it failed ("a.mod: disk full").
    std::string batchFirstFailure;
    SessionLoadState sessionLoad;
    JobWork work;

private:
    void PlayTail(int index, const std::string& path);
    bool PlayFirstThatLoads(int index, int count);
    // The status line names a file that failed to load, with the engine's reason.
    void ReportFailure(const std::string& path);
    void NoteNowPlayingWrite(const std::string& path, bool ok, const FileFault& fault);
    // Stopped at the start after the last entry, nothing to go on to.
    void EndList();
    // Play may go on with the loaded track instead of starting an entry.
    bool CanResume() const {
        return engine.trackLoaded.load() && (!listEnded || engine.seeksTaken.load() != seeksAtListEnd);
    }
};

// The one App of the program, set by the host right after constructing it.
extern App* g_App;
