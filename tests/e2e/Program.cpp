/*
 * Gives each end-to-end test its own folders under the run root, points the user's AppData shell
 * folder at them in the registry, and starts the program with CreateProcessW, polling until its
 * main window exists and, by default, shows. Paths are built as Unix paths and turned into Wine's
 * Z: drive form by WinPath; the file helpers take that Windows form. The Unix side is reached
 * through RunUnix, which writes a shell script and polls for the status file it leaves. Screenshot
 * and LoadGolden use it to run ImageMagick and read back raw RGB bytes, which FindGolden and
 * DifferentPixels compare.
 */
#include "Program.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "WindowProbe.h"

namespace e2e {

namespace {

// Asks for the length first. With -1 as the source length, the count includes the terminating
// null, so the string is sized n - 1 and the second call writes its null into the string's own
// terminator slot. An empty input gives n = 1 and skips the second call; a failed conversion gives
// 0 and an empty string.
std::wstring Wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &w[0], n);
    return w;
}

// u8path reads the std::string as UTF-8 rather than in the narrow code page, so non-ASCII test
// names reach the file system intact.
std::filesystem::path FsPath(const std::string& path) { return std::filesystem::u8path(path); }

// The program finds its settings folder through the shell's application-data
// folder; this prefix is the end-to-end tests' own, so each run may move it.
bool SetAppDataFolder(const std::string& windowsPath) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring value = Wide(windowsPath);
    // The key is created when absent, and the value is stored as REG_EXPAND_SZ. Its byte count
    // includes the terminating wide null: a 10-character path is 11 * 2 = 22 bytes.
    const LONG r = RegSetValueExW(key, L"AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

}  // namespace

// Only prefixes the drive and flips slashes, so "/tmp/x" becomes "Z:\tmp\x"; the path is expected
// to be absolute.
std::string WinPath(const std::string& unixPath) {
    std::string p = "Z:" + unixPath;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

std::string RunRoot() { return VORNELLE_E2E_DIR; }

// The whole test folder is removed first so that files from an earlier run cannot be seen by this
// one. Errors go to ec and are ignored, so a folder that does not exist yet is fine. settings is
// only a path and is not created here.
Folders FreshFolders(const std::string& name) {
    Folders f;
    f.root = RunRoot() + "/" + name;
    std::error_code ec;
    std::filesystem::remove_all(FsPath(WinPath(f.root)), ec);
    f.appData = WinPath(f.root + "/appdata");
    f.settings = f.appData + "\\Vornelle";
    f.launch = WinPath(f.root + "/launch");
    std::filesystem::create_directories(FsPath(f.appData), ec);
    std::filesystem::create_directories(FsPath(f.launch), ec);
    return f;
}

// Binary mode returns the bytes unchanged, with no line-ending translation. Any failure to open,
// not only a missing file, gives the "<missing>" marker.
std::string Read(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates any existing file; a failed open or write is not reported.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(FsPath(path), ec);
}

// Builds the whole file in memory, writing little-endian fields through the u32/u16 lambdas. Each
// frame is two 16-bit samples, 4 bytes, so data = frames * 4. For 0.5 s at 48000 Hz that is 24000
// frames, 96000 data bytes, and a RIFF size of 36 + 96000.
void WriteSineWav(const std::string& path, double frequency, double amplitude, double seconds) {
    const uint32_t rate = 48000, frames = static_cast<uint32_t>(seconds * rate), data = frames * 4;
    std::string wav;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i));
    };
    auto u16 = [&](uint16_t v) {
        for (int i = 0; i < 2; ++i) wav += static_cast<char>(v >> (8 * i));
    };
    wav += "RIFF";
    u32(36 + data);
    wav += "WAVEfmt ";
    // The fmt chunk fields in order are chunk size 16, PCM format 1, 2 channels, sample rate, byte
    // rate rate * 4, block align 4, and 16 bits per sample.
    u32(16), u16(1), u16(2), u32(rate), u32(rate * 4), u16(4), u16(16);
    wav += "data";
    u32(data);
    for (uint32_t k = 0; k < frames; ++k) {
        // The same sample goes to both channels; amplitude 0.5 peaks at lround(16383.5) = 16384.
        // Passing the int16 through uint16 writes its two's-complement bits unchanged.
        const auto s = static_cast<int16_t>(std::lround(32767 * amplitude * std::sin(2 * M_PI * frequency * k / rate)));
        u16(static_cast<uint16_t>(s)), u16(static_cast<uint16_t>(s));
    }
    Write(path, wav);
}

// A still-running program is killed with exit code 99 and waited on for up to 10 s before its
// handles are closed. The handles are checked for null because a failed Start may leave them
// unset.
Program::~Program() {
    if (Running()) {
        TerminateProcess(pi_.hProcess, 99);
        WaitForSingleObject(pi_.hProcess, 10000);
    }
    if (pi_.hProcess) CloseHandle(pi_.hProcess);
    if (pi_.hThread) CloseHandle(pi_.hThread);
}

// The AppData redirection is written before CreateProcessW, so the new process already sees it.
// The executable is both the application name and the first, quoted, argument, and each extra
// argument is wrapped in quotes.
bool Program::Start(const Folders& folders, const Options& options) {
    if (!SetAppDataFolder(folders.appData)) return false;
    std::wstring exe = Wide(WinPath(VORNELLE_EXE_UNIX_PATH));
    std::wstring commandLine = L"\"" + exe + L"\"";
    for (const std::string& a : options.args) commandLine += L" \"" + Wide(a) + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    // The launch folder becomes the child's current directory. The command line is passed as
    // &commandLine[0] because CreateProcessW may write into that buffer.
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, Wide(folders.launch).c_str(),
                        &si, &pi_))
        return false;
    // A message box can hold up start-up before the window is shown, so here only the window's
    // existence is polled, every 50 ms for up to 20 s.
    if (!options.expectWindowShown) {
        for (int waited = 0; waited < 20000 && !window_; waited += 50) {
            window_ = probe::FindMainWindow(Pid());
            Sleep(50);
        }
        return window_ != nullptr;
    }
    return WaitForWindowShown();
}

// Polls every 50 ms and refreshes window_ on each pass, so window_ holds the latest handle found
// even when this fails. It gives up early once the process has ended instead of waiting out the
// timeout.
bool Program::WaitForWindowShown(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        window_ = probe::FindMainWindow(Pid());
        if (window_ && IsWindowVisible(window_)) {
            Sleep(1500);  // its first frames
            return true;
        }
        if (!Running()) return false;
        Sleep(50);
    }
    return false;
}

// PostClose does not wait for the message to be handled; all of the waiting happens in WaitExit.
bool Program::Close(DWORD* exitCode, int timeoutMs) {
    probe::PostClose(window_);
    return WaitExit(exitCode, timeoutMs);
}

// Returns false on a timeout or a failed wait and leaves *exitCode untouched; it is only written
// once the process has ended.
bool Program::WaitExit(DWORD* exitCode, int timeoutMs) {
    if (WaitForSingleObject(pi_.hProcess, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return false;
    GetExitCodeProcess(pi_.hProcess, exitCode);
    return true;
}

// A zero-timeout wait returns WAIT_TIMEOUT only while the process handle is unsignalled, meaning
// still alive. Before Start creates a process, hProcess is null and this is false.
bool Program::Running() const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

int RunUnix(const std::string& command, int timeoutMs) {
    // Wine starts Unix programs but cannot wait for them: the script leaves its
    // status in a file.
    static int counter = 0;
    // The names carry the process id and a per-run counter, so successive calls and concurrent
    // test processes use separate script and status files.
    const std::string base =
        RunRoot() + "/unix-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    const std::string status = base + ".status";
    // The status is written to a .part file and then renamed, so the polling loop never reads a
    // half-written number: the status file only ever appears complete.
    Write(WinPath(base + ".sh"),
          command + "\necho $? > " + status + ".part && mv " + status + ".part " + status + "\n");
    std::wstring line = Wide("/bin/sh " + base + ".sh");
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    // Both handles are closed at once because nothing waits on them; polling every 20 ms for the
    // status file does the waiting instead.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        const std::string s = Read(WinPath(status));
        if (s != "<missing>") {
            DeleteFileA(WinPath(status).c_str());
            DeleteFileA(WinPath(base + ".sh").c_str());
            // atoi reads the shell's status, so "0\n" gives 0. The two files are deleted only on
            // this path; after a timeout they stay behind.
            return std::atoi(s.c_str());
        }
        Sleep(20);
    }
    return -1;
}

// Outside the image it returns a Pixel with -1 in every channel instead of reading past rgb. Rows
// are stored top to bottom, 3 bytes per pixel: (2,1) in a 4-wide image starts at byte 3 * (4 + 2)
// = 18.
Image::Pixel Image::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    const unsigned char* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
    return {p[0], p[1], p[2]};
}

// The rectangle is not clipped, so pixels outside the image read as -1 channels. Each bool adds 1
// for a pixel whose three channels are all within tolerance.
int Image::Count(const int (&c)[3], int tolerance, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Pixel p = At(x, y);
            n += std::abs(p.r - c[0]) <= tolerance && std::abs(p.g - c[1]) <= tolerance &&
                 std::abs(p.b - c[2]) <= tolerance;
        }
    return n;
}

bool Screenshot(HWND window, const std::string& name, Image& out) {
    // Wine keeps the X window of a top-level window as this property. The root
    // window's picture misses what Direct3D drew, the window's own has it.
    const auto xid = reinterpret_cast<uintptr_t>(GetPropW(window, L"__wine_x11_whole_window"));
    if (!xid) return false;
    const probe::WindowState state = probe::ReadState(window);
    RECT outer;
    GetWindowRect(window, &outer);
    std::error_code ec;
    std::filesystem::create_directories(FsPath(WinPath(RunRoot() + "/shots")), ec);
    const std::string png = RunRoot() + "/shots/" + name + ".png", raw = RunRoot() + "/shots/" + name + ".rgb";
    // The X window may or may not include the frame: crop to the client area either way.
    char crop[96];
    // This is the client area's offset inside the outer window rect. A client at screen (108,131)
    // in a window at (100,100) gives WxH+8+31.
    std::snprintf(crop, sizeof crop, "%dx%d+%ld+%ld", state.Width(), state.Height(), state.client.left - outer.left,
                  state.client.top - outer.top);
    // xwininfo reports the X window's size. If it equals the client size, the X window holds only
    // the client area and is taken whole from +0+0; otherwise the computed crop removes the frame.
    const std::string geometry =
        "$(xwininfo -id " + std::to_string(xid) + " | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w\"x\"h}')";
    char clientSize[32];
    std::snprintf(clientSize, sizeof clientSize, "%dx%d", state.Width(), state.Height());
    // import grabs that one X window, and +repage drops the crop offset from the PNG. convert then
    // writes headerless 8-bit RGB, which Read loads straight into the Image.
    const std::string cmd = "g=" + geometry + "\nif [ \"$g\" = \"" + clientSize + "\" ]; then c=" + clientSize +
                            "+0+0; else c=" + crop + "; fi\nimport -window " + std::to_string(xid) +
                            " -crop $c +repage " + png + " && convert " + png + " -depth 8 rgb:" + raw;
    // The size comes from the Win32 client rect before capture, and a raw file of any other length
    // counts as failure.
    out.width = state.Width();
    out.height = state.Height();
    // Until its first present the window shows black: try again for a while.
    for (int attempt = 0; attempt < 20; ++attempt, Sleep(500)) {
        if (RunUnix(cmd) != 0) return false;
        const std::string bytes = Read(WinPath(raw));
        DeleteFileA(WinPath(raw).c_str());
        if (bytes.size() != static_cast<size_t>(out.width) * out.height * 3) return false;
        out.rgb.assign(bytes.begin(), bytes.end());
        // An all-zero capture is retried up to 20 times, 500 ms apart. After the last attempt,
        // that black image is still returned as success.
        if (bytes.find_first_not_of('\0') != std::string::npos) return true;
    }
    return true;
}

namespace {

// tests/e2e/golden/<name>.png as RGB pixels; false when missing.
bool LoadGolden(const std::string& name, Image& out) {
    // identify writes "W H" to a side file and convert writes the raw RGB. The image counts as
    // loaded only when the byte count equals 3 * W * H.
    const std::string png = std::string(VORNELLE_E2E_GOLDEN_DIR) + "/" + name + ".png";
    const std::string raw = RunRoot() + "/golden-" + name + ".rgb", size = raw + ".size";
    if (RunUnix("identify -format '%w %h' " + png + " > " + size + " && convert " + png + " -depth 8 rgb:" + raw) != 0)
        return false;
    const std::string dimensions = Read(WinPath(size)), bytes = Read(WinPath(raw));
    DeleteFileA(WinPath(size).c_str());
    DeleteFileA(WinPath(raw).c_str());
    if (std::sscanf(dimensions.c_str(), "%d %d", &out.width, &out.height) != 2) return false;
    out.rgb.assign(bytes.begin(), bytes.end());
    return out.rgb.size() == static_cast<size_t>(out.width) * out.height * 3;
}

}  // namespace

// The comparison is exact, with no tolerance. Whole 3-byte pixels are compared, so a pixel counts
// once however many of its channels differ.
long DifferentPixels(const Image& shot, const std::string& goldenName) {
    Image golden;
    if (!LoadGolden(goldenName, golden) || golden.rgb.size() != shot.rgb.size()) return -1;
    long differ = 0;
    for (size_t i = 0; i < golden.rgb.size(); i += 3)
        differ += !std::equal(&golden.rgb[i], &golden.rgb[i] + 3, &shot.rgb[i]);
    return differ;
}

// Partitioning once per golden lets every candidate position reuse the same check order. Positions
// are tried row by row, only where the golden fits entirely, so the first match returned is the
// topmost, then leftmost. A golden larger than the shot in either dimension is never found.
bool FindGolden(const Image& shot, const std::string& goldenName, int tolerance, POINT* at) {
    Image golden;
    if (!LoadGolden(goldenName, golden)) return false;
    // The pixels unlike the corner's (the text) first: most places fail on the first of them.
    std::vector<POINT> order;
    for (int y = 0; y < golden.height; ++y)
        for (int x = 0; x < golden.width; ++x) order.push_back(POINT{x, y});
    const Image::Pixel corner = golden.At(0, 0);
    std::stable_partition(order.begin(), order.end(), [&](POINT p) {
        const Image::Pixel g = golden.At(p.x, p.y);
        return g.r != corner.r || g.g != corner.g || g.b != corner.b;
    });
    auto matchesAt = [&](int x0, int y0) {
        for (const POINT p : order) {
            const Image::Pixel g = golden.At(p.x, p.y), s = shot.At(x0 + p.x, y0 + p.y);
            if (std::abs(g.r - s.r) > tolerance || std::abs(g.g - s.g) > tolerance || std::abs(g.b - s.b) > tolerance)
                return false;
        }
        return true;
    };
    for (int y = 0; y + golden.height <= shot.height; ++y)
        for (int x = 0; x + golden.width <= shot.width; ++x)
            if (matchesAt(x, y)) {
                if (at) *at = POINT{x, y};
                return true;
            }
    return false;
}

}  // namespace e2e
