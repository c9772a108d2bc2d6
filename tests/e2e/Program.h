// Runs vornelle.exe for an end-to-end test under Wine: each test gets folders of
// its own (the settings folder the program finds as %APPDATA%, and the launch
// folder it starts in), the program is started as a user would start it, and
// the Unix side of the harness (xdotool, ImageMagick) is reached for input and
// screenshots. See WindowProbe.h for the window's side.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

// "Z:\a\b" for the Unix path "/a/b": how Wine programs see it.
std::string WinPath(const std::string& unixPath);
// Folder of the end-to-end runs in the build tree (Unix path); screenshots go to its "shots".
std::string RunRoot();

struct Folders {
    std::string root;      // Unix path of the test's folder
    std::string appData;   // Windows path given to the program as its application-data folder
    std::string settings;  // appData + "\Vornelle": where the program keeps its files
    std::string launch;    // Windows path of the folder it starts in
};
// Empty folders for the test `name` (removed first when left from a run before).
Folders FreshFolders(const std::string& name);

// Whole-file helpers by Windows path; Read gives "<missing>" for a missing file.
std::string Read(const std::string& path);
void Write(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// A 16-bit stereo WAV of a sine: frequency, amplitude (peak, full scale 1), seconds.
void WriteSineWav(const std::string& path, double frequency, double amplitude, double seconds);

class Program {
public:
    struct Options {
        std::vector<std::string> args;  // UTF-8 command-line arguments after the program name
        bool expectWindowShown = true;  // false when a message box holds the start-up
    };
    ~Program();  // ends a program still running (a failed test), by its handle

    // Starts the program; true once its window exists (and, unless told not
    // to, is shown and has drawn its first frames).
    bool Start(const Folders& folders, const Options& options);
    bool Start(const Folders& folders) { return Start(folders, Options{}); }
    // As the shell starts it for an opened file: it plays that file.
    bool StartWith(const Folders& folders, const std::string& file) {
        Options options;
        options.args = {file};
        return Start(folders, options);
    }

    HWND Window() const { return window_; }
    DWORD Pid() const { return pi_.dwProcessId; }
    HANDLE Process() const { return pi_.hProcess; }
    // Waits for the window once more (after a message box, say).
    bool WaitForWindowShown(int timeoutMs = 20000);
    // Closes the window as the title-bar button does and waits for the exit.
    bool Close(DWORD* exitCode, int timeoutMs = 30000);
    bool WaitExit(DWORD* exitCode, int timeoutMs = 30000);
    bool Running() const;

private:
    PROCESS_INFORMATION pi_ = {};
    HWND window_ = nullptr;
};

// Runs a shell command line on the Unix side and waits for it; its exit status
// (-1 when it could not run or did not end within timeoutMs).
int RunUnix(const std::string& command, int timeoutMs = 20000);

// The client area of `window` as the screen shows it: width x height RGB pixels.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    struct Pixel {
        int r = -1, g = -1, b = -1;
    };
    Pixel At(int x, int y) const;
    // Pixels inside the rectangle [x0, x1) x [y0, y1) whose channels each lie
    // within `tolerance` of this colour.
    int Count(const int (&rgb)[3], int tolerance, int x0, int y0, int x1, int y1) const;
};
// Takes the screenshot and keeps it as <RunRoot>/shots/<name>.png.
bool Screenshot(HWND window, const std::string& name, Image& out);
// A golden picture (tests/e2e/golden/<name>.png, looked at by a person before
// it was committed) against a screenshot: the pixels that differ, or -1 when
// the golden picture is missing or of another size.
long DifferentPixels(const Image& shot, const std::string& goldenName);
// Whether a (smaller) golden picture appears anywhere in a screenshot, each
// channel of each pixel within `tolerance`: a line of text the program draws,
// wherever the layout puts it. Its top-left corner goes to `at`.
bool FindGolden(const Image& shot, const std::string& goldenName, int tolerance, POINT* at = nullptr);

}  // namespace e2e
