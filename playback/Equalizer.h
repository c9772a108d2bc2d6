// Eight-band equalizer: a low shelf, six peaking bands and a high shelf.
//
// The window thread sets and reads the band gains (-12..+12 dB); the audio
// thread filters interleaved stereo float blocks in place with Process().
// Gains and the dirty flag are atomics; the coefficients and the filter state
// belong to the audio thread alone. Process() allocates nothing and takes no
// lock.
#pragma once

#include <atomic>
#include <cstddef>

class Equalizer {
public:
    static constexpr int kNumBands = 8;
    static const float kBandFreqs[kNumBands];

    // One transposed direct form II stage; a0 is divided out.
    struct Biquad {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1L = 0.0f, z2L = 0.0f;
        float z1R = 0.0f, z2R = 0.0f;
    };

    Equalizer();
    Equalizer(const Equalizer&) = delete;
    Equalizer& operator=(const Equalizer&) = delete;

    // Window thread. Band numbers outside 0..7 are ignored.
    void SetBandDb(int band, float dB);
    float BandDb(int band) const;
    void Reset();

    // Both threads: true when every gain is exactly 0 dB.
    bool IsFlat() const;

    // Audio thread only.
    void Process(float* samples, size_t frames, int sampleRate);
    void RecomputeCoeffs(int sampleRate);

private:
    std::atomic<float> bandDb[kNumBands];
    std::atomic<bool> dirty{true};
    Biquad stages[kNumBands];
    int lastSampleRate = 0;
};
