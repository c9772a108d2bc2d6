// The four common item dialogs under Wine, driven from a thread of the test:
// it waits for the dialog window, types into its file name box and presses
// its default button, or cancels it.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FileDialogs.h"
#include "TestData.h"
#include "TextUtil.h"

namespace {

constexpr int kFileNameBox = 1152;   // edt1 of the dialog template
constexpr int kFileTypesBox = 1136;  // cmb1

// The visible dialog window of this process, or null.
HWND FindDialog() {
    struct Search {
        HWND found = nullptr;
    } search;
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            wchar_t cls[32] = {};
            GetClassNameW(w, cls, 32);
            if (pid == GetCurrentProcessId() && IsWindowVisible(w) && std::wstring(cls) == L"#32770") {
                reinterpret_cast<Search*>(p)->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForDialog(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (HWND w = FindDialog()) return w;
        Sleep(50);
    }
    return nullptr;
}

// Waits for the next dialog on a thread of its own and answers it: each text
// of `typed` goes into the file name box followed by the default button (a
// folder typed first is entered, as the user would); an empty list cancels.
// A dialog still open afterwards is cancelled, so the test never hangs.
class DialogDriver {
public:
    explicit DialogDriver(std::vector<std::wstring> typed) : typed_(std::move(typed)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~DialogDriver() { Join(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

    bool sawDialog = false;
    bool closedByAnswer = false;
    std::wstring title, fileName, fileType;
    int fileTypeCount = -1;

private:
    void Run() {
        HWND dialog = WaitForDialog(std::chrono::seconds(30));
        if (!dialog) return;
        sawDialog = true;
        Sleep(200);  // let it finish filling its controls
        title = Text(dialog);
        fileName = Text(GetDlgItem(dialog, kFileNameBox));
        HWND types = GetDlgItem(dialog, kFileTypesBox);
        if (IsWindowVisible(types)) {
            fileType = Text(types);
            fileTypeCount = static_cast<int>(SendMessageW(types, CB_GETCOUNT, 0, 0));
        }
        if (typed_.empty()) {
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        } else {
            for (const std::wstring& text : typed_) {
                SetDlgItemTextW(dialog, kFileNameBox, text.c_str());
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                Sleep(300);
            }
        }
        for (int i = 0; i < 100 && IsWindow(dialog); ++i) Sleep(50);
        closedByAnswer = !IsWindow(dialog);
        if (!closedByAnswer) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    static std::wstring Text(HWND w) {
        wchar_t buf[512] = {};
        GetWindowTextW(w, buf, 512);
        return buf;
    }

    std::vector<std::wstring> typed_;
    std::thread thread_;
};

std::string CurrentDirectory() {
    wchar_t buf[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, buf);
    return WideToUtf8(buf);
}

class FileDialogs : public testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        cwd_ = CurrentDirectory();
        // A folder of a few files with a non-ASCII name, as Windows sees it.
        folder_ = ScratchDir() + "\\Zażółć gęślą jaźń";
        std::filesystem::create_directories(std::filesystem::u8path(folder_));
        for (const char* name : {"a.mod", "b.xm", "c.sid", "list.m3u"}) WriteFileBytes(folder_ + "\\" + name, {'x'});
    }
    void TearDown() override {
        EXPECT_EQ(CurrentDirectory(), cwd_) << "the working directory holds imgui.ini: it must not move";
        CoUninitialize();
    }
    std::wstring Folder() const { return Utf8ToWide(folder_); }
    std::string cwd_, folder_;
};

TEST_F(FileDialogs, CancelGivesAnEmptyResultInAllFour) {
    {
        DialogDriver cancel({});
        EXPECT_TRUE(OpenFilesDialog(nullptr).empty());
        cancel.Join();
        EXPECT_TRUE(cancel.sawDialog && cancel.closedByAnswer);
    }
    {
        DialogDriver cancel({});
        EXPECT_EQ(OpenFolderDialog(nullptr), "");
        cancel.Join();
        EXPECT_TRUE(cancel.sawDialog && cancel.closedByAnswer);
    }
    {
        DialogDriver cancel({});
        EXPECT_EQ(OpenPlaylistDialog(nullptr), "");
        cancel.Join();
        EXPECT_TRUE(cancel.sawDialog && cancel.closedByAnswer);
    }
    {
        DialogDriver cancel({});
        EXPECT_EQ(SaveFileDialog(nullptr, "playlist", "m3u"), "");
        cancel.Join();
        EXPECT_TRUE(cancel.sawDialog && cancel.closedByAnswer);
    }
}

TEST_F(FileDialogs, OneFileOrSeveralInTheDialogsOrder) {
    {
        DialogDriver pick({Folder() + L"\\b.xm"});
        EXPECT_EQ(OpenFilesDialog(nullptr), std::vector<std::string>{folder_ + "\\b.xm"});
        pick.Join();
        EXPECT_EQ(pick.fileType.substr(0, 13), L"Retro music (");
        EXPECT_EQ(pick.fileTypeCount, 3);
    }
    {
        DialogDriver pick({Folder(), L"\"c.sid\" \"a.mod\" \"b.xm\""});
        EXPECT_EQ(OpenFilesDialog(nullptr),
                  (std::vector<std::string>{folder_ + "\\c.sid", folder_ + "\\a.mod", folder_ + "\\b.xm"}));
    }
}

TEST_F(FileDialogs, PlaylistAndFolderComeBackAsExactUtf8) {
    {
        DialogDriver pick({Folder() + L"\\list.m3u"});
        EXPECT_EQ(OpenPlaylistDialog(nullptr), folder_ + "\\list.m3u");
        pick.Join();
        EXPECT_EQ(pick.fileType, L"Playlists (*.m3u, *.m3u8)");
        EXPECT_EQ(pick.fileTypeCount, 2);
    }
    {
        DialogDriver pick({Folder()});
        EXPECT_EQ(OpenFolderDialog(nullptr), folder_);
    }
}

TEST_F(FileDialogs, SaveOffersOneTypeAndAddsItsExtension) {
    {
        DialogDriver save({Folder() + L"\\mix"});
        EXPECT_EQ(SaveFileDialog(nullptr, "playlist", "m3u"), folder_ + "\\mix.m3u");
        save.Join();
        EXPECT_EQ(save.fileName, L"playlist");
        EXPECT_EQ(save.fileType, L".m3u files");
        EXPECT_EQ(save.fileTypeCount, 1);
    }
    {
        DialogDriver save({Folder() + L"\\Łódź.wav"});
        EXPECT_EQ(SaveFileDialog(nullptr, "tune", "wav"), folder_ + "\\Łódź.wav") << "an extension typed stays single";
        save.Join();
        EXPECT_EQ(save.fileName, L"tune");
    }
}

}  // namespace
