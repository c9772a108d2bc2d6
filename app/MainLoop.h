// What the host's main loop and start-up do with the App, apart from the
// window itself: one pass of the loop with the window behind a small
// interface, the end-of-track step, and playing the command-line file.
// Window thread only.
#pragma once

#include <chrono>
#include <string>

class App;

// The window's part of one pass of the main loop.
class LoopWindow {
public:
    virtual ~LoopWindow() = default;
    // The window cannot be seen: hidden in the tray, or the screen is locked.
    virtual bool Occluded() = 0;
    // An occluded pass: a short sleep instead of a frame.
    virtual void Idle() = 0;
    // A visible pass: pending resize and font rebuild, the interface, the present.
    virtual void DrawFrame() = 0;
};

// One pass after the message pump. The playlist goes on, a finished HVSC load
// reaches the playing tune, a waiting command-line tune starts and a finished
// Add folder walk is added whether or not the window can be seen; only the
// drawing waits for it.
void RunLoopPass(App& app, LoopWindow& window);

// How long a command-line SID tune waits for a running HVSC load: the loader
// reads about 7 MB, and a tune opened before it is done plays without its
// song length. The window is drawn and answers meanwhile.
constexpr std::chrono::milliseconds kHvscWaitAtStart{3000};

// The command-line file: found in the selected tab by its exact bytes, else
// added (when its type is supported), then played. A SID tune waits for a
// running HVSC load, `hvscWait` at most, and the loop passes start it; any
// other file plays at once.
void PlayCommandLineFile(App& app, const std::string& path, std::chrono::milliseconds hvscWait = kHvscWaitAtStart);
