// The four modal system dialogs of the interface (Windows common item
// dialogs), each returning what the user chose as UTF-8 file-system paths.
// A cancel or any failure gives an empty result; nothing is reported.
//
// Window thread only: they rely on its single-threaded COM apartment and
// return only when the dialog has closed (the dialog runs the message loop).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

std::string OpenFolderDialog(HWND owner);
// `extension` without its dot; the dialog adds it to a name typed without one.
std::string SaveFileDialog(HWND owner, const std::string& defaultName, const std::string& extension);
std::string OpenPlaylistDialog(HWND owner);
// In the dialog's order.
std::vector<std::string> OpenFilesDialog(HWND owner);
