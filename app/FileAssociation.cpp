// Per-user file association: a ProgID with description, icon and open
// command under the user's software classes, and the extensions pointed at it.
#include "FileAssociation.h"

#include <shlobj.h>

#include <vector>

namespace {

const wchar_t kProgId[] = L"Vornelle.MusicFile";
const wchar_t kDescription[] = L"Vornelle Music File";

// Every extension the decoders know except the native Atari module formats.
const wchar_t* const kExtensions[] = {
    L".mod", L".xm",  L".s3m",  L".dbm",  L".med", L".it",  L".mtm", L".okt",  L".ptm",
    L".stm", L".sid", L".psid", L".rsid", L".sap", L".ay",  L".ym",  L".nsf",  L".gbs",
    L".hes", L".kss", L".vgm",  L".vgz",  L".spc", L".gym", L".wav", L".flac", L".mp3",
};
static_assert(sizeof kExtensions / sizeof kExtensions[0] == 27, "27 associated extensions");

// Windows paths never exceed this many characters, terminator included.
constexpr DWORD kLongestPath = 32768;

bool SetDefaultValue(HKEY root, const std::wstring& subKey, const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const bool ok =
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

}  // namespace

bool ReadModuleFileName(HMODULE module, std::wstring& path, ModuleFileNameFn get) {
    // A name that fills the whole buffer may have been cut: grow and ask again.
    for (DWORD size = MAX_PATH;; size *= 2) {
        if (size > kLongestPath) size = kLongestPath;
        std::vector<wchar_t> buffer(size);
        const DWORD n = get(module, buffer.data(), size);
        if (n == 0) return false;
        if (n < size) {
            path.assign(buffer.data(), n);
            return true;
        }
        if (size == kLongestPath) return false;
    }
}

bool WriteFileAssociations(HKEY root, const std::wstring& classesPath, const std::wstring& exePath) {
    const std::wstring progIdKey = classesPath + L"\\" + kProgId;
    bool ok = SetDefaultValue(root, progIdKey, kDescription);
    ok = SetDefaultValue(root, progIdKey + L"\\DefaultIcon", exePath + L",0") && ok;
    ok = SetDefaultValue(root, progIdKey + L"\\shell\\open\\command", L"\"" + exePath + L"\" \"%1\"") && ok;
    for (const wchar_t* extension : kExtensions)
        ok = SetDefaultValue(root, classesPath + L"\\" + extension, kProgId) && ok;
    return ok;
}

bool RegisterFileAssociations() {
    std::wstring exePath;
    if (!ReadModuleFileName(nullptr, exePath)) return false;
    const bool ok = WriteFileAssociations(HKEY_CURRENT_USER, L"Software\\Classes", exePath);
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return ok;
}
