// What the pattern view costs the audio: holds of the engine's decoder lock per
// frame, and render-callback blocks that found the lock taken (each one a block
// of silence), with the window drawing as fast as it can (as under Wine, where
// presenting is not paced) while an audio thread renders a 10 ms block every 10 ms.
//
// "every frame" is the view reading everything through the engine in every
// frame; "cached" is visualizer::DrawPatternView (the position the audio thread
// left, the rest read only when the pattern or a mute changes, each row formatted
// once per pattern).
//   pattern_view_bench [module] [seconds per run]   (default: s3m/gd-giirm.s3m, 5)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DecoderFactory.h"
#include "PlaybackEngine.h"
#include "TestData.h"
#include "UiHarness.h"
#include "visualizer.h"

struct PlaybackEngineTestAccess {
    static void Install(PlaybackEngine& e, std::unique_ptr<IDecoder> d) { e.InstallDecoder(std::move(d)); }
};

namespace {

// Forwards to the real decoder and counts the calls the window thread makes
// (the audio thread reads the position too, under its own hold).
class CountingDecoder : public IDecoder {
public:
    explicit CountingDecoder(std::unique_ptr<IDecoder> d) : inner(std::move(d)) {}
    std::unique_ptr<IDecoder> inner;
    const std::thread::id window = std::this_thread::get_id();
    mutable std::atomic<long> positionReads{0}, cellReads{0}, otherReads{0};
    long Count(std::atomic<long>& n) const { return std::this_thread::get_id() == window ? ++n : 0; }

    bool Open(const std::string& p) override { return inner->Open(p); }
    size_t Render(float* out, size_t frames) override { return inner->Render(out, frames); }
    TrackMetadata Metadata() const override { return inner->Metadata(); }
    bool SupportsPatternView() const override { return Count(otherReads), inner->SupportsPatternView(); }
    int CurrentPattern() const override { return Count(positionReads), inner->CurrentPattern(); }
    int CurrentRow() const override { return Count(otherReads), inner->CurrentRow(); }
    int PatternNumRows(int p) const override { return Count(otherReads), inner->PatternNumRows(p); }
    int NumPatternChannels() const override { return Count(otherReads), inner->NumPatternChannels(); }
    std::string FormatPatternCell(int p, int r, int c) const override {
        return Count(cellReads), inner->FormatPatternCell(p, r, c);
    }
    bool SupportsChannelMute() const override { return Count(otherReads), inner->SupportsChannelMute(); }
    void SetChannelMute(int c, bool m) override { inner->SetChannelMute(c, m); }
    bool GetChannelMute(int c) const override { return Count(otherReads), inner->GetChannelMute(c); }
};

// The view reading everything through the engine in every frame: one lock
// hold per call.
void DrawEveryFrame(PlaybackEngine& e, ImVec2 size, float) {
    ImGui::BeginChild("##every_frame", size);
    const int pattern = e.CurrentPattern(), row = e.CurrentRow();
    const int rows = e.PatternNumRows(pattern), channels = e.NumPatternChannels();
    if (e.SupportsPatternView() && rows > 0 && pattern >= 0 && row >= 0 && channels > 0) {
        if (e.SupportsChannelMute())
            for (int c = 0; c < std::min(channels, 24); ++c) {
                ImGui::PushID(c);
                ImGui::SmallButton(e.GetChannelMute(c) ? "x" : "o");
                ImGui::SameLine();
                ImGui::PopID();
            }
        ImGui::NewLine();
        for (int r = std::max(0, row - 8); r <= std::min(rows - 1, row + 8); ++r) {
            std::string line = std::to_string(r) + " | ";
            for (int c = 0; c < std::min(channels, 16); ++c) line += e.FormatPatternCell(pattern, r, c) + " ";
            ImGui::TextUnformatted(line.c_str());
        }
    }
    ImGui::EndChild();
}

struct Figures {
    long frames = 0;
    double holdsPerFrame = 0, usPerFrame = 0;
    long blocks = 0, silentBlocks = 0;
};

Figures Run(const std::string& path, void (*view)(PlaybackEngine&, ImVec2, float), double seconds, bool holdsAreCalls) {
    PlaybackEngine engine;
    auto counting = std::make_unique<CountingDecoder>(CreateDecoderForFile(path));
    CountingDecoder* counter = counting.get();
    PlaybackEngineTestAccess::Install(engine, std::move(counting));

    Figures f;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> block(2 * 480);
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            const double before = engine.PositionSeconds();
            engine.RenderCallback(block.data(), 480);
            ++f.blocks;
            if (engine.PositionSeconds() == before) ++f.silentBlocks;
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    });

    ui_test::UiHarness h(ImVec2(1600, 900));
    h.captureText = false;
    h.recordItems = false;
    h.draw = [&] { view(engine, ImVec2(1500, 600), 1.0f); };
    const auto t0 = std::chrono::steady_clock::now();
    const long calls0 = counter->positionReads + counter->cellReads + counter->otherReads;
    const long holds0 = counter->positionReads + counter->cellReads;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < seconds) {
        h.Frame();
        ++f.frames;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    stop = true;
    audio.join();
    // Every call of the every-frame view is a hold of its own; the cached view's
    // other reads all happen inside the hold of its position read.
    const long holds = holdsAreCalls ? counter->positionReads + counter->cellReads + counter->otherReads - calls0
                                     : counter->positionReads + counter->cellReads - holds0;
    f.holdsPerFrame = static_cast<double>(holds) / f.frames;
    f.usPerFrame = elapsed * 1e6 / f.frames;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : TestDataPath("s3m/gd-giirm.s3m");
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    if (!CreateDecoderForFile(path)) {
        std::printf("cannot open %s\n", path.c_str());
        return 1;
    }
    std::printf("pattern view of %s, %.0f s per run, frames unpaced, audio block 480 frames / 10 ms\n", path.c_str(),
                seconds);
    std::printf("%-12s %9s %13s %10s %14s\n", "view", "frames", "holds/frame", "us/frame", "silent blocks");
    const struct {
        const char* name;
        void (*view)(PlaybackEngine&, ImVec2, float);
        bool holdsAreCalls;
    } runs[] = {{"every frame", DrawEveryFrame, true}, {"cached", visualizer::DrawPatternView, false}};
    for (const auto& r : runs) {
        const Figures f = Run(path, r.view, seconds, r.holdsAreCalls);
        std::printf("%-12s %9ld %13.3f %10.1f %6ld of %5ld\n", r.name, f.frames, f.holdsPerFrame, f.usPerFrame,
                    f.silentBlocks, f.blocks);
    }
    return 0;
}
