// The application object's lifetime: every job is stopped or waited for
// before any member goes, the engine last of all.
#include "App.h"

App* g_App = nullptr;

namespace {

void StopAndJoin(std::thread& job, std::atomic<bool>& cancel) {
    if (!job.joinable()) return;
    cancel = true;
    job.join();
}

}  // namespace

App::App() = default;

App::~App() {
    StopAndJoin(exportThread, exportCancel);
    StopAndJoin(gainThread, gainCancel);
    // A running HVSC load has no stop request: it finishes first.
    if (hvscThread.joinable()) hvscThread.join();
    StopAndJoin(durationsThread, durationsCancel);
    StopAndJoin(batchThread, batchCancel);
    StopAndJoin(addFolderThread, addFolderCancel);
    // Nothing may reach the databases that are about to go.
    for (auto& pair : hvscDatabases) {
        SonglengthsDatabase* ours = pair.second.get();
        g_SonglengthsDb.compare_exchange_strong(ours, nullptr);
    }
    if (g_App == this) g_App = nullptr;
}
