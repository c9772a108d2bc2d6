// A synthetic decoder for engine and off-line tests: its samples are a
// function of the frame index, it can end after a set number of frames, and
// it records what its caller asked of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>

#include "IDecoder.h"

class FakeDecoder : public IDecoder {
public:
    // Sample of channel c (0 left, 1 right) at frame k.
    std::function<float(uint64_t k, int c)> sample = [](uint64_t, int) { return 0.25f; };
    uint64_t length = UINT64_MAX;  // frames before Render returns 0
    size_t maxBlock = SIZE_MAX;    // at most this many frames per Render
    double duration = 0.0;
    int subsongs = 1;
    bool canSeek = true;
    bool endsByItself = true;        // false: the engine cuts it at `duration`
    bool restartsOnSidModel = false;
    std::function<void()> onRender;  // called before each Render

    // What callers did.
    uint64_t pos = 0;
    uint64_t renderedFrames = 0;
    int renderCalls = 0;
    int current = 0;
    int stereoSep = -1, interp = -1, sidModel = -1;
    std::map<int, bool> mutes;
    bool* destroyed = nullptr;

    ~FakeDecoder() override {
        if (destroyed) *destroyed = true;
    }
    bool Open(const std::string&) override { return true; }
    size_t Render(float* out, size_t frames) override {
        ++renderCalls;
        if (onRender) onRender();
        const uint64_t left = length - pos;
        const size_t n = static_cast<size_t>(std::min<uint64_t>({frames, maxBlock, left}));
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = sample(pos + i, 0);
            out[2 * i + 1] = sample(pos + i, 1);
        }
        pos += n;
        renderedFrames += n;
        return n;
    }
    TrackMetadata Metadata() const override {
        TrackMetadata m;
        m.title = "fake";
        m.subsongCount = subsongs;
        m.currentSubsong = current;
        m.durationSeconds = duration;
        return m;
    }
    bool SelectSubsong(int index) override {
        if (index < 0 || index >= subsongs) return false;
        current = index;
        pos = 0;
        return true;
    }
    bool SeekSeconds(double seconds) override {
        if (!canSeek) return false;
        pos = static_cast<uint64_t>(seconds * 48000);
        return true;
    }
    bool SupportsChannelMute() const override { return true; }
    void SetChannelMute(int channel, bool mute) override { mutes[channel] = mute; }
    bool GetChannelMute(int channel) const override {
        auto it = mutes.find(channel);
        return it != mutes.end() && it->second;
    }
    void SetStereoSeparation(int percent) override { stereoSep = percent; }
    void SetInterpolationFilter(int length) override { interp = length; }
    bool SetSidModel(int model) override {
        // Like the SID decoder: a changed model starts the track again.
        const bool restart = restartsOnSidModel && sidModel >= 0 && model != sidModel;
        sidModel = model;
        if (restart) pos = 0;
        return restart;
    }
    bool EndsByItself() const override { return endsByItself; }
};
