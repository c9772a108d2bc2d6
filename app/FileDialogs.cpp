// Common item dialogs for folders, playlists, music files and save paths.
#include "FileDialogs.h"

#include <shobjidl.h>

#include "TextUtil.h"

namespace {

// Kept apart from the decoders' list on purpose: this is what the dialog offers.
const COMDLG_FILTERSPEC kMusicFilters[] = {
    {L"Retro music (MOD/XM/S3M/DBM/MED/SID/SAP/AY/YM/NSF/GBS/HES/KSS/VGM/SPC/GYM/WAV/FLAC/MP3...)",
     L"*.mod;*.xm;*.s3m;*.dbm;*.med;*.it;*.mtm;*.okt;*.ptm;*.stm;*.sid;*.psid;*.rsid;*.sap;*.cmc;*.cm3;*.cmr;"
     L"*.cms;*.dmc;*.dlt;*.mpt;*.mpd;*.rmt;*.tmc;*.tm8;*.tm2;*.fc;*.ay;*.ym;*.nsf;*.gbs;*.hes;*.kss;*.vgm;*.vgz;"
     L"*.spc;*.gym;*.wav;*.flac;*.mp3"},
    {L"Playlists (*.m3u, *.m3u8)", L"*.m3u;*.m3u8"},
    {L"All files", L"*.*"},
};

const COMDLG_FILTERSPEC kPlaylistFilters[] = {
    {L"Playlists (*.m3u, *.m3u8)", L"*.m3u;*.m3u8"},
    {L"All files", L"*.*"},
};

// Returns an empty string when the item has no file-system path, for example a virtual shell
// location, and callers take empty as "nothing chosen". The shell allocates the wide string, so it
// is freed with CoTaskMemFree.
std::string ItemPath(IShellItem* item) {
    std::string path;
    PWSTR wide = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &wide))) {
        path = WideToUtf8(wide);
        CoTaskMemFree(wide);
    }
    return path;
}

// Gives the single chosen item of a dialog that has closed, or empty when GetResult fails. The
// item it got is released either way.
std::string SingleResult(IFileDialog* dialog) {
    std::string path;
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->GetResult(&item))) {
        path = ItemPath(item);
        item->Release();
    }
    return path;
}

// An open dialog with `flags` added to its options, shown; null when it could
// not be made or shown, or was cancelled. The caller releases it.
IFileOpenDialog* ShowOpenDialog(HWND owner, FILEOPENDIALOGOPTIONS flags, const COMDLG_FILTERSPEC* filters,
                                UINT filterCount) {
    // Shared by the folder, playlist and files dialogs; SaveFileDialog builds its own because it
    // needs a save dialog.
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&dialog))))
        return nullptr;
    // The current options are read first so that `flags` are added to the dialog's defaults and do
    // not replace them.
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | flags);
    // The folder dialog passes nullptr and 0, so no type list is set on it.
    if (filterCount) dialog->SetFileTypes(filterCount, filters);
    // A cancel also makes Show fail, so a cancel and a real failure both end here and give null.
    if (FAILED(dialog->Show(owner))) {
        dialog->Release();
        return nullptr;
    }
    return dialog;
}

std::string OpenSingle(HWND owner, FILEOPENDIALOGOPTIONS flags, const COMDLG_FILTERSPEC* filters, UINT filterCount) {
    IFileOpenDialog* dialog = ShowOpenDialog(owner, flags, filters, filterCount);
    if (!dialog) return std::string();
    std::string path = SingleResult(dialog);
    dialog->Release();
    return path;
}

}  // namespace

// FOS_PATHMUSTEXIST means only a folder that already exists can be returned.
std::string OpenFolderDialog(HWND owner) { return OpenSingle(owner, FOS_PICKFOLDERS | FOS_PATHMUSTEXIST, nullptr, 0); }

std::string OpenPlaylistDialog(HWND owner) {
    return OpenSingle(owner, FOS_FILEMUSTEXIST, kPlaylistFilters, ARRAYSIZE(kPlaylistFilters));
}

// Items whose path cannot be read, or is empty, are skipped, so the result can be shorter than the
// selection.
std::vector<std::string> OpenFilesDialog(HWND owner) {
    std::vector<std::string> paths;
    IFileOpenDialog* dialog =
        ShowOpenDialog(owner, FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST, kMusicFilters, ARRAYSIZE(kMusicFilters));
    if (!dialog) return paths;
    IShellItemArray* items = nullptr;
    if (SUCCEEDED(dialog->GetResults(&items))) {
        DWORD count = 0;
        items->GetCount(&count);
        for (DWORD i = 0; i < count; ++i) {
            IShellItem* item = nullptr;
            if (FAILED(items->GetItemAt(i, &item))) continue;
            std::string path = ItemPath(item);
            if (!path.empty()) paths.push_back(std::move(path));
            item->Release();
        }
        items->Release();
    }
    dialog->Release();
    return paths;
}

// A single filter row is built from `extension`. For example, "wav" gives the label ".wav files"
// and the pattern "*.wav".
std::string SaveFileDialog(HWND owner, const std::string& defaultName, const std::string& extension) {
    IFileSaveDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_ALL, IID_IFileSaveDialog,
                                reinterpret_cast<void**>(&dialog))))
        return std::string();
    const std::wstring name = Utf8ToWide(defaultName), ext = Utf8ToWide(extension);
    dialog->SetFileName(name.c_str());
    dialog->SetDefaultExtension(ext.c_str());
    const std::wstring label = L"." + ext + L" files", pattern = L"*." + ext;
    // The row points into `label` and `pattern`, which stay alive until this function returns,
    // after the dialog is released.
    const COMDLG_FILTERSPEC row = {label.c_str(), pattern.c_str()};
    dialog->SetFileTypes(1, &row);
    std::string path;
    if (SUCCEEDED(dialog->Show(owner))) path = SingleResult(dialog);
    dialog->Release();
    return path;
}
