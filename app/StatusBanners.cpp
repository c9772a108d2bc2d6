// Status and export banners.
//
// The jobs' plain result fields are read only after their running flag has
// been seen clear: the worker writes them before it clears the flag.
#include "StatusBanners.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "App.h"
#include "TextUtil.h"
#include "imgui.h"
#include "theme.h"

namespace {

constexpr double kExportRate = 48000.0;

// A wrapped line followed by its small close button wraps short of the button,
// so a long message never pushes the button past the window's edge.
void PushWrapBeforeSmallButton(const char* label) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - theme::SmallButtonWidth(label) -
                           ImGui::GetStyle().ItemSpacing.x);
}

// A result line in its colour with its close button; true when that was clicked.
bool DismissableLine(const ImVec4& colour, const std::string& text, const char* button) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    PushWrapBeforeSmallButton(button);
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::SameLine();
    return ImGui::SmallButton(button);
}

void BatchBanner(App& app, float s) {
    if (app.batchRunning.load()) {
        const int i = app.batchIndex.load();
        const int n = app.batchTotal.load();
        std::string name;
        {
            std::lock_guard<std::mutex> lock(app.batchMutex);
            name = app.batchCurrentName;
        }
        ImGui::TextDisabled("Exporting %d/%d: %s", i, n, name.c_str());
        const float fraction = n >= 1 ? static_cast<float>(i - 1) / static_cast<float>(n) : 0.0f;
        ImGui::ProgressBar(fraction, ImVec2(300.0f * s, 18.0f * s));
        ImGui::SameLine();
        const std::string track = FormatTime(app.batchFileProgress.load() / kExportRate);
        ImGui::TextDisabled("(%s this track)", track.c_str());
        ImGui::SameLine();
        if (ImGui::SmallButton("Cancel##batchexportcancel")) app.batchCancel = true;
    } else if (app.batchDone) {
        std::string text = "Done: " + std::to_string(app.batchOk) + " exported";
        if (app.batchFailed > 0) {
            text += ", " + std::to_string(app.batchFailed) + " failed";
            if (!app.batchFirstFailure.empty()) text += " (first: " + app.batchFirstFailure + ")";
        }
        // Green only when every file made it.
        if (DismissableLine(app.batchFailed > 0 ? kErrorRed : kOkGreen, text + ".", "X##dismissbatchexport"))
            app.batchDone = false;
    }
}

// Stays while no output can be started, or while the device drops each stream it is given; the
// engine keeps trying, and the line goes once sound plays again (steadily, for a failing device).
void OutputTroubleBanner(App& app) {
    static_assert(PlaybackEngine::kRetryMs == 1000, "the lines say how often the engine tries");
    std::string line;
    if (app.engine.NoOutput()) {
        line = "No audio output: no sound device could be opened. Trying again every second.";
        const std::string codes = app.engine.NoOutputCodes();
        if (!codes.empty()) line += " (" + codes + ")";
    } else if (app.engine.OutputKeepsFailing()) {
        line = "The audio device keeps failing: its sound stops right after each start. Trying again every second.";
    } else {
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, kErrorRed);
    ImGui::TextWrapped("%s", line.c_str());
    ImGui::PopStyleColor();
}

void PlayFailureBanner(App& app) {
    if (app.statusMessage.empty()) return;
    if (DismissableLine(kErrorRed, "Failed to play: " + app.statusMessage, "X##dismisserr")) app.statusMessage.clear();
}

// A playlist file the user had read or saved, and the now-playing file.
void FileBanners(App& app) {
    if (!app.playlistMessage.empty() && DismissableLine(kErrorRed, app.playlistMessage, "X##dismissplaylistfile"))
        app.playlistMessage.clear();
    if (!app.nowPlayingNotice.empty() && DismissableLine(kErrorRed, app.nowPlayingNotice, "X##dismissnowplaying"))
        app.nowPlayingNotice.clear();
}

void ExportBanner(App& app, float s) {
    if (app.exportRunning.load()) {
        double fraction = 0.0;
        if (app.exportDuration > 0.0)
            fraction = std::min(app.exportProgress.load() / kExportRate / app.exportDuration, 1.0);
        ImGui::TextDisabled("Exporting to WAV...");
        ImGui::SameLine();
        if (ImGui::SmallButton("Cancel##exportcancel")) app.exportCancel = true;
        ImGui::ProgressBar(static_cast<float>(fraction), ImVec2(-1.0f, 18.0f * s));
    } else if (app.exportDone) {
        const std::string text =
            app.exportOk ? "Exported: " + BaseName(app.exportPath) : std::string("Export failed or cancelled.");
        if (DismissableLine(app.exportOk ? kOkGreen : kErrorRed, text, "X##dismissexport")) app.exportDone = false;
    }
}

// The walk of Add folder, until its files are in the list or it is cancelled.
void AddFolderBanner(App& app) {
    if (!app.AddingFolders()) return;
    ImGui::TextDisabled("Adding files\u2026 %d found", app.addFolderFound.load());
    ImGui::SameLine();
    if (ImGui::SmallButton("Cancel##addfoldercancel")) app.addFolderCancel = true;
    if (app.addFolderRefused) ImGui::TextDisabled("Drop the other folder again once these are added.");
}

}  // namespace

void DrawStatusBanners(App& app, float s) {
    OutputTroubleBanner(app);
    AddFolderBanner(app);
    BatchBanner(app, s);
    PlayFailureBanner(app);
    FileBanners(app);
    ExportBanner(app, s);
}
