// Registers the running program as the current user's handler of its music
// file types (Windows only). Writes a ProgID with description, icon and open
// command, points 27 extensions at it and tells the shell; nothing is read
// back or removed.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>

// Under HKEY_CURRENT_USER\Software\Classes, for this executable. True only when
// every key was created and every value written.
bool RegisterFileAssociations();

// The seam behind it: the same keys below root\classesPath (no shell notice).
// Every key is attempted even after a failure; the result is false then.
bool WriteFileAssociations(HKEY root, const std::wstring& classesPath, const std::wstring& exePath);

// The module's full file name, the buffer grown until it fits (up to the
// longest path Windows allows). False when it cannot be read or never fits.
using ModuleFileNameFn = DWORD(WINAPI*)(HMODULE, LPWSTR, DWORD);
bool ReadModuleFileName(HMODULE module, std::wstring& path, ModuleFileNameFn get = GetModuleFileNameW);
#endif
