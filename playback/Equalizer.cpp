// Coefficients follow the RBJ Audio EQ Cookbook: peaking bands with Q 1 and
// shelves with slope 1. Everything is single precision, as on the audio path.
#include "Equalizer.h"

#include <cmath>

// Eight centre frequencies in Hz. The first band is a low shelf and the last a high shelf; the
// rest are peaking filters.
const float Equalizer::kBandFreqs[Equalizer::kNumBands] = {60.0f,   170.0f,  310.0f,  600.0f,
                                                           1000.0f, 3000.0f, 6000.0f, 12000.0f};

namespace {

constexpr float kMinDb = -12.0f;
constexpr float kMaxDb = 12.0f;
constexpr float kTwoPi = 6.2831855f;

// Dividing by a0 makes a0 implicitly 1, so Process never needs it.
void StoreNormalised(Equalizer::Biquad& st, float b0, float b1, float b2, float a0, float a1, float a2) {
    st.b0 = b0 / a0;
    st.b1 = b1 / a0;
    st.b2 = b2 / a0;
    st.a1 = a1 / a0;
    st.a2 = a2 / a0;
}

}  // namespace

Equalizer::Equalizer() {
    for (auto& b : bandDb) b.store(0.0f);
}

// Out-of-range bands are ignored and gains are clamped to ±12 dB. The gain is stored before dirty
// is set, so the audio thread sees the new gain once it sees the flag.
void Equalizer::SetBandDb(int band, float dB) {
    if (band < 0 || band >= kNumBands) return;
    if (dB < kMinDb) dB = kMinDb;
    if (dB > kMaxDb) dB = kMaxDb;
    bandDb[band].store(dB);
    dirty.store(true);
}

float Equalizer::BandDb(int band) const {
    if (band < 0 || band >= kNumBands) return 0.0f;
    return bandDb[band].load();
}

void Equalizer::Reset() {
    for (int i = 0; i < kNumBands; ++i) SetBandDb(i, 0.0f);
}

bool Equalizer::IsFlat() const {
    for (const auto& b : bandDb)
        if (b.load() != 0.0f) return false;
    return true;
}

// Filters interleaved stereo frames in place. Stage state is kept across blocks and across
// coefficient changes.
void Equalizer::Process(float* samples, size_t frames, int sampleRate) {
    // Clear the flag before computing, so a gain change that lands meanwhile
    // is picked up by the next block.
    if (dirty.exchange(false) || sampleRate != lastSampleRate) {
        RecomputeCoeffs(sampleRate);
        lastSampleRate = sampleRate;
    }
    for (size_t i = 0; i < frames; ++i) {
        float xL = samples[2 * i];
        float xR = samples[2 * i + 1];
        for (auto& st : stages) {
            // Transposed direct form II: each channel keeps two delay values per stage, and the
            // eight stages run in series.
            float yL = st.b0 * xL + st.z1L;
            st.z1L = st.b1 * xL - st.a1 * yL + st.z2L;
            st.z2L = st.b2 * xL - st.a2 * yL;
            float yR = st.b0 * xR + st.z1R;
            st.z1R = st.b1 * xR - st.a1 * yR + st.z2R;
            st.z2R = st.b2 * xR - st.a2 * yR;
            xL = yL;
            xR = yR;
        }
        samples[2 * i] = xL;
        samples[2 * i + 1] = xR;
    }
}

void Equalizer::RecomputeCoeffs(int sampleRate) {
    for (int i = 0; i < kNumBands; ++i) {
        const float g = bandDb[i].load();
        // A = 10^(dB/40), so +12 dB gives about 1.995 and 0 dB gives 1. For 1000 Hz at 48000 Hz,
        // w0 is about 0.131 rad.
        const float A = std::pow(10.0f, g / 40.0f);
        const float w0 = kBandFreqs[i] * kTwoPi / static_cast<float>(sampleRate);
        const float c = std::cos(w0);
        const float s = std::sin(w0);
        Biquad& st = stages[i];
        if (i == 0 || i == kNumBands - 1) {
            // A shelf slope of 1 reduces the cookbook's square-root term to sqrt(2).
            const float alpha = s / 2.0f * std::sqrt(2.0f);
            const float k = 2.0f * std::sqrt(A) * alpha;
            if (i == 0) {
                StoreNormalised(st, A * ((A + 1) - (A - 1) * c + k), 2 * A * ((A - 1) - (A + 1) * c),
                                A * ((A + 1) - (A - 1) * c - k), (A + 1) + (A - 1) * c + k,
                                -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - k);
            } else {
                StoreNormalised(st, A * ((A + 1) + (A - 1) * c + k), -2 * A * ((A - 1) + (A + 1) * c),
                                A * ((A + 1) + (A - 1) * c - k), (A + 1) - (A - 1) * c + k, 2 * ((A - 1) - (A + 1) * c),
                                (A + 1) - (A - 1) * c - k);
            }
        } else {
            const float alpha = s / 2.0f;
            // With A = 1 the numerator equals the denominator, so a band at 0 dB passes the signal
            // unchanged.
            StoreNormalised(st, 1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
        }
    }
}
