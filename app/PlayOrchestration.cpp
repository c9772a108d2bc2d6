// Starting a track: everything that plays an entry of the selected tab goes
// through these four operations, and a successful load always runs one tail.
#include "App.h"
#include "TextUtil.h"

void App::PlayTail(int index, const std::string& path) {
    CurrentPlaylist().current = index;
    ++trackStarts;
    listEnded = false;
    pendingTune.clear();
    statusMessage.clear();
    playingPath = path;
    TriggerGainAnalysis(path);
    LookUpStilText(path);
    UpdateNowPlayingFile();
}

void App::LookUpStilText(const std::string& path) {
    stilText.clear();
    const StilDatabase* db = stil.load();
    if (db && db->loaded && !hvscRoot.empty()) {
        const std::string rel = StilDatabase::ToHvscRelativePath(path, hvscRoot);
        if (!rel.empty()) stilText = db->Lookup(rel);
    }
}

void App::PlayIndexCascade(int index) {
    const Playlist& list = CurrentPlaylist();
    const int n = static_cast<int>(list.items.size());
    if (index < 0 || index >= n) return;
    // Each entry once, forward from index and wrapping, whatever repeat and shuffle say.
    for (int failures = 0; failures < n; ++failures) {
        const std::string path = list.items[static_cast<size_t>(index)];
        if (engine.LoadAndPlay(path)) {
            PlayTail(index, path);
            return;
        }
        index = (index + 1) % n;
    }
    statusMessage = "No track in the playlist could be played.";
}

void App::PlayIndex(int index) {
    const Playlist& list = CurrentPlaylist();
    if (index < 0 || index >= static_cast<int>(list.items.size())) return;
    const std::string path = list.items[static_cast<size_t>(index)];
    if (engine.LoadAndPlay(path))
        PlayTail(index, path);
    else
        statusMessage = BaseName(path) + ": " + engine.lastError;
}

void App::Next() {
    const int index = CurrentPlaylist().NextIndex();
    if (index >= 0) PlayIndexCascade(index);
}

void App::Prev() {
    const int index = CurrentPlaylist().PrevIndex();
    if (index >= 0) PlayIndexCascade(index);
}

void App::PlayPause() {
    // Without an output the button offers Play: it means play once the sound is back.
    if (CanResume() && !engine.NoOutput())
        engine.TogglePause();
    else
        Play();
}

// After the end of the list the loaded track is spent (a SID tune or game
// music cannot even seek back to its start) and may come from another tab:
// the selected tab's entry starts afresh.
void App::Play() {
    if (CanResume()) {
        engine.Resume();
        return;
    }
    const Playlist& list = CurrentPlaylist();
    const bool hasCurrent = list.current >= 0 && list.current < static_cast<int>(list.items.size());
    PlayIndex(hasCurrent ? list.current : 0);
}

void App::OnTrackEnd() {
    const int next = CurrentPlaylist().NextIndex();
    if (next >= 0) {
        PlayIndexCascade(next);
    } else {
        engine.Pause();
        engine.SeekSeconds(0.0);
        listEnded = true;
    }
}

bool App::SelectSubsong(int index) {
    if (!engine.SelectSubsong(index)) return false;
    // A new start: a held seek bar no longer belongs to it, and Play goes on with it.
    ++trackStarts;
    listEnded = false;
    return true;
}
