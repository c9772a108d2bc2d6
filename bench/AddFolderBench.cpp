// Add folder of a collection-sized tree: the walk's time, and the longest
// frame of the window thread (the whole interface drawn headless, with the
// loop's add step) from the click until the list shows the files.
//   add_folder_bench [tree folder] [files]   (default: a folder in %TEMP%, 57000)
//
// The tree is made on the first run and kept: an HVSC-shaped layout, the real
// collection paths of the test data's hvsc/Songlengths.md5 when it is there
// (made-up ones otherwise), padded with more tunes in the same folders up to
// the file count, and DOCUMENTS with two text files. The files are empty.
// Cases: an empty tab, and a tab already holding the tree (every file again).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "App.h"
#include "FrameTiming.h"
#include "MainWindow.h"
#include "TestData.h"
#include "TextUtil.h"
#include "UiHarness.h"
#include "theme.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Collection paths ("/MUSICIANS/H/Hubbard_Rob/Commando.sid"), `files` of them.
std::vector<std::string> CollectionPaths(int files) {
    std::vector<std::string> paths;
    std::ifstream db(fs::u8path(TestDataPath("hvsc/Songlengths.md5")));
    for (std::string line; std::getline(db, line);) {
        if (line.rfind("; /", 0) != 0) continue;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        paths.push_back(line.substr(2));
    }
    if (paths.empty()) {
        // 1,720 folders of tunes under MUSICIANS/<letter>/.
        for (int i = 0; i < 1720; ++i)
            paths.push_back("/MUSICIANS/" + std::string(1, static_cast<char>('A' + i % 26)) + "/Artist_" +
                            std::to_string(i) + "/Tune.sid");
    }
    // More tunes in the folders that exist, round the folders in turn.
    std::vector<std::string> folders;
    for (const std::string& p : paths) folders.push_back(p.substr(0, p.rfind('/')));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (size_t k = 0; static_cast<int>(paths.size()) < files; ++k)
        paths.push_back(folders[k % folders.size()] + "/Extra_" + std::to_string(k) + ".sid");
    paths.resize(std::min(paths.size(), static_cast<size_t>(files)));
    return paths;
}

bool MakeTree(const std::string& root, int files) {
    const fs::path top(Utf8ToWide(root));
    const fs::path done = top / L"tree-complete";
    if (fs::exists(done)) return true;
    std::printf("making the tree in %s ...\n", root.c_str());
    std::fflush(stdout);
    const auto t0 = Clock::now();
    std::error_code ec;
    fs::create_directories(top / L"DOCUMENTS", ec);
    for (const wchar_t* doc : {L"STIL.txt", L"Songlengths.md5"}) std::ofstream(top / L"DOCUMENTS" / doc) << "x";
    std::set<std::string> made;
    for (const std::string& p : CollectionPaths(files)) {
        const std::string folder = p.substr(0, p.rfind('/'));
        const fs::path full = top / fs::u8path(p.substr(1));
        if (made.insert(folder).second) fs::create_directories(full.parent_path(), ec);
        std::ofstream out(full);
        if (!out) {
            std::printf("cannot write %s\n", full.u8string().c_str());
            return false;
        }
    }
    std::ofstream(done) << "x";
    std::printf("made in %.1f s\n", Ms(Clock::now() - t0) / 1000.0);
    return true;
}

int CountFolders(const std::string& root) {
    int n = 1;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(fs::path(Utf8ToWide(root)), ec), end; !ec && it != end;
         it.increment(ec))
        if (it->is_directory(ec)) ++n;
    return n;
}

// The window thread from the click on: each pass adds a finished walk and
// draws a frame, as the program's loop does, until the files are in the list.
void AddWhileDrawing(const char* name, App& app, ui_test::UiHarness& h, const std::string& root) {
    const size_t before = app.CurrentPlaylist().items.size();
    const auto t0 = Clock::now();
    app.StartAddFolders({root});
    double longest = Ms(Clock::now() - t0), addStep = 0.0, addFrame = 0.0;
    int frames = 0;
    for (int after = 0; after < 30; ++frames) {
        const bool adding = app.AddingFolders();
        const auto f0 = Clock::now();
        app.FinishAddFolders();
        const auto f1 = Clock::now();
        h.Frame();
        const double ms = Ms(Clock::now() - f0);
        longest = std::max(longest, ms);
        if (adding && !app.AddingFolders()) addStep = Ms(f1 - f0), addFrame = ms;
        if (!app.AddingFolders()) ++after;
    }
    const double total = Ms(Clock::now() - t0);
    std::printf("%-28s %8zu %8zu %8d %10.1f %10.1f %10.1f %10.1f\n", name, before, app.CurrentPlaylist().items.size(),
                frames, total, addStep, addFrame, longest);
}

}  // namespace

int main(int argc, char** argv) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::string root = argc > 1 ? argv[1] : WideToUtf8(temp) + "vornelle-add-folder-bench";
    const int files = argc > 2 ? std::atoi(argv[2]) : 57000;
    if (!MakeTree(root, files)) return 1;
    std::printf("tree: %s, %d folders\n\n", root.c_str(), CountFolders(root));

    std::printf("%-40s %10s %10s\n", "walk (warm cache)", "files", "ms");
    for (int run = 1; run <= 3; ++run) {
        const auto t0 = Clock::now();
        const size_t n = FindSupportedFiles(root).size();
        std::printf("FindSupportedFiles, run %d %24zu %10.1f\n", run, n, Ms(Clock::now() - t0));
    }
    {
        Playlist list;
        const auto t0 = Clock::now();
        list.AddFolderRecursive(root);
        std::printf("%-40s %10zu %10.1f\n\n", "AddFolderRecursive on the window thread", list.items.size(),
                    Ms(Clock::now() - t0));
    }

    App app;
    ui_test::UiHarness h(ImVec2(1000, 800));
    PrepareForTiming(h);
    theme::Apply();
    h.draw = [&] { DrawUI(app, nullptr); };
    h.MoveMouse(ImVec2(990, 790));
    h.Frame(3);
    std::printf("window thread during Add folder (whole interface headless, no renderer)\n");
    // "add": the loop's add step alone; "its pass": that step and the frame drawn after it.
    std::printf("%-28s %8s %8s %8s %10s %10s %10s %10s\n", "case", "before", "after", "frames", "total ms", "add ms",
                "its pass", "longest ms");
    AddWhileDrawing("empty tab", app, h, root);
    AddWhileDrawing("tab holding the tree", app, h, root);
    return 0;
}
