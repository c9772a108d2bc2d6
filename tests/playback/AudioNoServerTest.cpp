// Both outputs with no sound server: the starts fail with their texts and return, and once a
// server is there a later start plays. Runs under tests/harness/own_sound_server.sh --late, which
// starts the server when asked.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "SineSource.h"
#include "WasapiOutput.h"
#include "WaveOutOutput.h"

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool WaitForFile(const std::string& unixPath, int limitMs) {
    for (int waited = 0; waited <= limitMs; waited += 50) {
        if (std::ifstream("Z:" + unixPath)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

TEST(AudioOutputsWithoutServer, FailCleanlyThenStartOnceAServerIsThere) {
    const std::string request = Env("VORNELLE_SERVER_REQUEST");
    const std::string ready = Env("VORNELLE_SERVER_READY");
    if (request.empty() || ready.empty())
        GTEST_SKIP() << "needs tests/harness/own_sound_server.sh --late, which controls the sound server";

    WasapiOutput wasapi;
    EXPECT_FALSE(wasapi.Start(48000, AudioRenderCallback()));
    EXPECT_EQ(wasapi.lastError, "No default audio device (0x80070490)");
    EXPECT_EQ(wasapi.DiagnosticLog(), "No default audio device (0x80070490)\n");
    EXPECT_EQ(wasapi.actualRate, 0);
    wasapi.Stop();  // nothing to stop

    WaveOutOutput waveOut;
    EXPECT_FALSE(waveOut.Start(44100, AudioRenderCallback()));
    EXPECT_EQ(waveOut.lastError, "waveOutOpen failed (MMRESULT=2)");
    EXPECT_EQ(waveOut.sampleRate, 44100);
    waveOut.Stop();

    std::ofstream("Z:" + request) << "start\n";
    ASSERT_TRUE(WaitForFile(ready, 10000)) << "the driver did not start the sound server";

    // Wine chooses its audio driver once per process, so the later start runs in a new process
    // (on Windows the audio service makes a start in the same process see the new device).
    SetEnvironmentVariableA("VORNELLE_SERVER_IS_UP", "1");
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring cmd =
        L"\"" + std::wstring(self) + L"\" --gtest_filter=AudioOutputsWithoutServer.StartOnceAServerIsThere";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(exitCode, 0u) << "the start once a server is there failed (its output is above)";
}

TEST(AudioOutputsWithoutServer, StartOnceAServerIsThere) {
    if (Env("VORNELLE_SERVER_IS_UP").empty()) GTEST_SKIP() << "run by FailCleanlyThenStartOnceAServerIsThere";
    WasapiOutput wasapi;
    SineSource sine(1000, 0.5, 48000 * 5);
    ASSERT_TRUE(wasapi.Start(48000, sine.Callback())) << wasapi.DiagnosticLog();
    EXPECT_NE(wasapi.DiagnosticLog().find("Success: "), std::string::npos) << wasapi.DiagnosticLog();
    EXPECT_TRUE(WaitUntil([&] { return sine.Calls() > 0; }));
    wasapi.Stop();

    WaveOutOutput waveOut;
    SineSource sine2(1000, 0.5, 48000 * 5);
    ASSERT_TRUE(waveOut.Start(48000, sine2.Callback())) << waveOut.lastError;
    EXPECT_TRUE(WaitUntil([&] { return sine2.Calls() > 4; }));
    waveOut.Stop();
}
