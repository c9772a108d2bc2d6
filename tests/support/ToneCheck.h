// Measures a recorded sine tone: where it starts and ends, its level and frequency, drop-outs and
// clicks. Used by the play-and-record tests and the output benchmark.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Recording {
    int rate = 0;
    std::vector<float> left;  // channel 0, full scale 1.0
    std::vector<float> right;
};

// Reads a 16-bit PCM WAV file (as the sink recorder writes it). False on anything else.
bool ReadWav16(const std::string& path, Recording& out);

struct ToneReport {
    double seconds = 0;       // from the first to the last sample above the silence threshold
    double rms = 0;           // RMS over the tone, inserted silence left out
    double frequency = 0;     // from zero crossings, inserted silence left out
    size_t silentFrames = 0;  // digital silence inside the tone (runs of two or more zero samples)
    int gaps = 0;             // 10 ms blocks inside the tone below 10 % of the median block level
    int clicks = 0;           // samples a clean sine of this frequency cannot reach from the two before
    size_t firstSample = 0;
    std::string Describe() const;
};

ToneReport AnalyseTone(const std::vector<float>& samples, int rate, double frequency);

// The tone as played: within 0.5 % of the frequency, within 2 % of the sine's RMS, within 2 ms of
// the length, no gap and no click.
bool IsCleanTone(const ToneReport& r, double frequency, double amplitude, double seconds);
