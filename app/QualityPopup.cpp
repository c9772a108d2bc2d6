// Quality settings popup.
#include "QualityPopup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "App.h"
#include "FileAssociation.h"
#include "FileDialogs.h"
#include "FileIO.h"
#include "TextUtil.h"
#include "theme.h"

// The popup reaches the dialogs and the registry only through this object. Tests can replace any
// member, and every call below then goes to their answer instead of the system's.
QualityPopupCalls g_QualityPopupCalls{OpenFolderDialog, SaveFileDialog, RegisterFileAssociations};

// Truncation is toward zero: 150 s gives trunc(2.5) = 2 and -90 s gives -1. The clamps come before
// the cast because casting a double outside the int range to int is undefined.
int FadeMinutes(double seconds) {
    const double minutes = std::trunc(seconds / 60.0);
    // Every comparison with NaN is false, so without this check NaN would pass both clamps and
    // reach the cast.
    if (std::isnan(minutes)) return 0;
    if (minutes >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (minutes <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(minutes);
}

namespace {

struct InterpolationChoice {
    const char* label;
    int value;
};
// The button shown as checked is the one whose value equals engine.interpolationFilter. A stored
// value that is not in this table leaves every button unchecked.
constexpr InterpolationChoice kInterpolation[] = {{"None", 1}, {"Linear", 2}, {"Cubic", 4}, {"Sinc (best)", 8}};

// Only the gap above the separator varies. The space below it is always 4·s.
void SectionBreak(float gap, float s) {
    ImGui::Dummy(ImVec2(0, gap * s));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4 * s));
}

void Heading(const char* text) { ImGui::TextColored(kAccent, "%s", text); }

void AudioOutputLine(const PlaybackEngine& engine) {
    // Held by the engine while it starts an output again: none plays meanwhile.
    std::unique_lock<std::mutex> lock(engine.outputMutex, std::try_to_lock);
    // With try_to_lock the draw never waits on the window thread. Any frame in which the engine
    // holds the mutex shows the no-output line instead of a mode.
    const bool running =
        lock.owns_lock() && (engine.usingWaveOut ? engine.waveOut.Running() : engine.wasapi.Running());
    if (!running) {
        // Neither output could be opened: there is no mode or rate to name.
        ImGui::TextColored(kErrorRed, "%s", "No audio output (no device could be opened)");
        return;
    }
    if (engine.usingWaveOut) {
        ImGui::TextDisabled("%s @ %d Hz", "WinMM (fallback)", engine.waveOut.sampleRate);
        return;
    }
    // Exclusive mode is checked first, so when it is set the polling flag is not named.
    const char* name = engine.wasapi.exclusive ? "WASAPI exclusive"
                       : engine.wasapi.polling ? "WASAPI shared/polling"
                                               : "WASAPI shared";
    ImGui::TextDisabled("%s @ %d Hz", name, engine.wasapi.actualRate);
}

void TrackerAndSid(PlaybackEngine& engine, float s) {
    Heading("Tracker & SID playback quality");
    ImGui::TextUnformatted("Tracker stereo separation");
    ImGui::SameLine();
    ImGui::TextDisabled("(MOD/XM/S3M...)");
    ImGui::SetNextItemWidth(-1);
    // The slider writes into a local copy, and the change reaches the engine only through
    // SetStereoSeparation. The next frame reads engine.stereoSeparation back.
    int separation = engine.stereoSeparation;
    if (ImGui::SliderInt("##stereosep", &separation, 0, 100, "%d%%")) engine.SetStereoSeparation(separation);
    if (!engine.SupportsStereoSeparation()) ImGui::TextDisabled("(applies when a tracker format is loaded)");

    ImGui::Dummy(ImVec2(0, 8 * s));
    ImGui::TextUnformatted("Tracker interpolation filter");
    for (const InterpolationChoice& c : kInterpolation)
        if (ImGui::RadioButton(c.label, engine.interpolationFilter == c.value)) engine.SetInterpolationFilter(c.value);

    ImGui::Dummy(ImVec2(0, 8 * s));
    ImGui::TextUnformatted("SID chip model");
    ImGui::SameLine();
    ImGui::TextDisabled("(C64)");
    if (ImGui::RadioButton("MOS 6581 (warmer, analog quirks)", engine.sidModel == 0)) engine.SetSidModel(0);
    if (ImGui::RadioButton("MOS 8580 (cleaner, later revision)", engine.sidModel == 1)) engine.SetSidModel(1);
    if (!engine.SupportsSidModel()) ImGui::TextDisabled("(applies when a SID file is loaded)");
}

void FadeOut(PlaybackEngine& engine) {
    Heading("Looping tracks (SID/SAP...)");
    // The engine's seconds are shown in whole minutes. For example, 90 s shows 1 min and 300 s
    // shows 5 min. Moving the slider stores minutes·60, so 90 s becomes 60 s only if the user
    // moves the slider.
    int minutes = FadeMinutes(engine.maxLoopSec.load());
    ImGui::SetNextItemWidth(-1);
    // A Ctrl+click entry is not clamped: 0 turns the fade off.
    if (ImGui::SliderInt("##maxloop", &minutes, 1, 10, "Fade out after %d min")) engine.maxLoopSec = minutes * 60.0;
    ImGui::TextDisabled("Tracks with no defined end fade out and skip to the next");
    ImGui::TextDisabled("track instead of playing forever.");
}

void Normalisation(App& app) {
    Heading("Volume normalization");
    bool enabled = app.normEnabled;
    if (ImGui::Checkbox("Even out loudness between tracks", &enabled)) app.SetNormEnabled(enabled);
    // This reads app.normEnabled after the setter has run, so unticking the box hides the analysis
    // lines in the same frame.
    if (!app.normEnabled) return;
    if (app.gainRunning)
        ImGui::TextDisabled("Analyzing current track...");
    else if (app.engine.trackLoaded)
        ImGui::TextDisabled("Current track adjustment: %.1f dB", app.gainDb.load());
}

void FileAssociation(App& app, float s) {
    Heading("File associations");
    ImGui::TextWrapped("%s",
                       "Make Vornelle the default player for "
                       "MOD/XM/S3M/SID/SAP/AY/YM/NSF/GBS/HES/KSS/VGM/SPC/GYM and related files.");
    if (ImGui::Button("Register file types", ImVec2(-1, 28 * s)))
        app.assocStatus = g_QualityPopupCalls.registerAssociations() ? 1 : -1;
    if (app.assocStatus == 1)
        ImGui::TextColored(kOkGreen, "%s", "Done. Double-click a supported file to open it here.");
    else if (app.assocStatus == -1)
        ImGui::TextColored(kErrorRed, "%s", "Failed to write registry entries.");
}

void HvscFolder(App& app, HWND window, float s) {
    Heading("HVSC composer info (STIL)");
    ImGui::TextWrapped("%s",
                       "Point at the root of your High Voltage SID Collection to see composer/title info for "
                       "SID tunes (View > SID info).");
    if (ImGui::Button("Set HVSC folder...", ImVec2(-1, 28 * s))) {
        // An empty path is treated as a cancelled dialog. While app.hvscLoading is set, the
        // loading line replaces both results.
        const std::string folder = g_QualityPopupCalls.openFolder(window);
        if (!folder.empty()) app.LoadHvscFolder(folder);
    }
    if (app.hvscRoot.empty()) return;
    ImGui::TextDisabled("Folder: %s", app.hvscRoot.c_str());
    if (app.hvscLoading) {
        ImGui::TextDisabled("Loading STIL.txt and Songlengths.md5...");
        return;
    }
    // A null pointer and a database that did not load show the same error. The STIL and
    // song-length results are reported separately.
    const StilDatabase* stil = app.stil.load();
    if (stil && stil->loaded)
        ImGui::TextColored(kOkGreen, "Loaded %zu STIL entries.", stil->entries.size());
    else
        ImGui::TextColored(kErrorRed, "%s", "Could not find/load DOCUMENTS\\STIL.txt there.");
    const SonglengthsDatabase* lengths = app.songlengths.load();
    if (lengths && lengths->loaded)
        ImGui::TextColored(kOkGreen, "Loaded %zu song lengths.", lengths->lengths.size());
    else
        ImGui::TextColored(kErrorRed, "%s", "Could not find/load DOCUMENTS\\Songlengths.md5 there.");
}

// Emptied, not deleted: an overlay still reading a file the program no longer
// writes shows nothing instead of a title frozen in it. A file switched off
// that could not be emptied stays in view with the reason.
void NowPlaying(App& app, HWND window) {
    Heading("Now playing (for streaming overlays)");
    ImGui::TextWrapped("%s",
                       "Writes the current track to a plain text file, updated live - add it as a Text source "
                       "in OBS to show what's playing.");
    // The checkbox writes app.nowPlayingEnabled itself. UpdateNowPlayingFile returns at once when
    // the option is off, so switching it off is written only by EmptyNowPlayingFile, and that
    // call's failure is what fills nowPlayingError.
    if (ImGui::Checkbox("Write to text file", &app.nowPlayingEnabled)) {
        app.UpdateNowPlayingFile();
        if (!app.nowPlayingEnabled) app.EmptyNowPlayingFile();
    }
    // Once the option is off, the section shows the file only while an error remains. The button
    // appears only while the option is on.
    if (!app.nowPlayingEnabled && app.nowPlayingError.empty()) return;
    if (app.nowPlayingEnabled && ImGui::SmallButton("Choose file location...")) {
        const std::string chosen = g_QualityPopupCalls.saveFile(window, "nowplaying", "txt");
        if (!chosen.empty()) {
            // Before the new file is written, which may be the same one; the
            // old file's own failure is not the new one's.
            const std::string old = app.GetNowPlayingPath();
            // The old file's result is ignored: no fault is passed, so nowPlayingError is left to
            // the write that follows.
            if (!old.empty()) WriteFileInPlace(old, std::string());
            app.nowPlayingPath = chosen;
            app.UpdateNowPlayingFile();
        }
    }
    ImGui::TextDisabled("File: %s", app.GetNowPlayingPath().c_str());
    if (!app.nowPlayingError.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, kErrorRed);
        ImGui::TextWrapped("Cannot write this file: %s", app.nowPlayingError.c_str());
        ImGui::PopStyleColor();
    }
}

}  // namespace

// BeginPopup returns false on frames when the popup is not open, and then nothing is drawn.
// Example for maxHeight with a 800 px display, anchor.y = 100 and s = 1: 800 − (96 + 24) = 680.
// The 200·s floor applies when the anchor is near the bottom.
void DrawQualitySettingsPopup(App& app, HWND window, float s, ImVec2 anchor) {
    const float width = 300 * s;
    // The anchor lies 4·s below the "settings" button.
    const float buttonBottom = anchor.y - 4 * s;
    const float maxHeight = std::max(ImGui::GetIO().DisplaySize.y - (buttonBottom + 24 * s), 200 * s);
    // The anchor is applied only on the frame the popup appears, not on every frame.
    ImGui::SetNextWindowPos(anchor, ImGuiCond_Appearing);
    // The width is fixed at 300·s. The height follows the content up to maxHeight.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, maxHeight));
    if (!ImGui::BeginPopup("QualitySettings")) return;

    ImGui::TextDisabled("Quality settings (per format)");
    if (theme::PopupCloseButton(width, s)) ImGui::CloseCurrentPopup();
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4 * s));

    Heading("Audio output");
    AudioOutputLine(app.engine);
    SectionBreak(6, s);

    Heading("Window");
    // SWP_NOMOVE | SWP_NOSIZE make this call change only the window's z-order.
    if (ImGui::Checkbox("Always on top", &app.alwaysOnTop))
        SetWindowPos(window, app.alwaysOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SectionBreak(6, s);

    TrackerAndSid(app.engine, s);
    SectionBreak(10, s);
    FadeOut(app.engine);
    SectionBreak(10, s);
    Normalisation(app);
    SectionBreak(10, s);
    FileAssociation(app, s);
    SectionBreak(10, s);
    HvscFolder(app, window, s);
    SectionBreak(10, s);
    NowPlaying(app, window);
    // EndPopup is reached only after BeginPopup succeeded, which keeps the pair matched as ImGui
    // requires.
    ImGui::EndPopup();
}
