// The application object's lifetime: every job is stopped or waited for
// before any member goes, the engine last of all.
#include "App.h"

App* g_App = nullptr;

App::App() = default;

App::~App() {
    if (exportThread.joinable()) {
        exportCancel = true;
        exportThread.join();
    }
    if (gainThread.joinable()) {
        gainCancel = true;
        gainThread.join();
    }
    // A running HVSC load has no stop request: it finishes first.
    if (hvscThread.joinable()) hvscThread.join();
    if (durationsThread.joinable()) {
        durationsCancel = true;
        durationsThread.join();
    }
    if (batchThread.joinable()) {
        batchCancel = true;
        batchThread.join();
    }
    // Nothing may reach the databases that are about to go.
    for (auto& pair : hvscDatabases) {
        SonglengthsDatabase* ours = pair.second.get();
        g_SonglengthsDb.compare_exchange_strong(ours, nullptr);
    }
    if (g_App == this) g_App = nullptr;
}
