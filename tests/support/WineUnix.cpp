/*
 * Gives tests the Unix name of a Windows path and a way to start a program, looking up Wine's
 * kernel32 export at run time. Text goes in as UTF-8 and is widened to UTF-16 by Wide.
 */
#include "WineUnix.h"

#include <windows.h>

namespace {

std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    // UTF-16 never needs more code units than UTF-8 has bytes, so the buffer is shrunk to the
    // count written; a failed conversion returns 0, which leaves it empty.
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                    static_cast<int>(wide.size())));
    return wide;
}

}  // namespace

std::string WineUnixName(const std::string& windowsPath) {
    using UnixNameFn = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixNameFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    // The export is found only under Wine, so elsewhere the result is empty.
    if (!unixName) return "";
    char* name = unixName(Wide(windowsPath).c_str());
    const std::string result = name ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

bool StartUnixProgram(const std::string& commandLine) {
    std::wstring command = Wide(commandLine);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW needs a writable command line, hence the local copy.
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    // Both handles are closed at once, and nothing waits for the process.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}
