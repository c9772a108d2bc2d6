// Unix programs started by a test running under Wine, and the Unix names of
// Windows paths (Windows build only). Wine starts a Unix program given by its
// Unix path but cannot wait for it: callers wait for what it does.
#pragma once

#include <string>

// The Unix name of a Windows path (both UTF-8); empty when not under Wine.
std::string WineUnixName(const std::string& windowsPath);

// Starts a Unix program from its command line without waiting for it; false
// when it could not be started.
bool StartUnixProgram(const std::string& commandLine);
