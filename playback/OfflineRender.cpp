// Loudness measurement and WAV rendering over an opened decoder.
#include "OfflineRender.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "SampleConvert.h"
#include "IDecoder.h"

namespace offline {
namespace {

// Analysis stops after 180 s of audio; a track with no stated length is measured over its first 90
// s.
constexpr uint64_t kAnalyzeMaxFrames = 180ull * kRate;
constexpr uint64_t kAnalyzeUnstatedFrames = 90ull * kRate;

// Above 180 s the limit is capped, a positive duration becomes frames rounded down (2.5 s gives
// 120000), and zero, negative or NaN falls to the unstated limit.
uint64_t AnalysisLimit(double d) {
    if (d > 180.0) return kAnalyzeMaxFrames;
    if (d > 0.0) return static_cast<uint64_t>(d * kRate);
    return kAnalyzeUnstatedFrames;
}

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

void PutLe16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Gain of frame k of an export; only a track without a stated length fades.
float FrameGain(uint64_t k, bool stated) {
    if (stated || k < kFadeStartFrame) return 1.0f;
    // Linear fade from 1 at kFadeStartFrame to 0 after kFadeFrames: one second into the
    // four-second fade gives 1 - 48000/192000 = 0.75, and later frames are clamped to 0.
    double f = 1.0 - static_cast<double>(k - kFadeStartFrame) / static_cast<double>(kFadeFrames);
    return f > 0.0 ? static_cast<float>(f) : 0.0f;
}

}  // namespace

float AnalyzeGain(IDecoder& dec, std::atomic<bool>* cancel) {
    const uint64_t limit = AnalysisLimit(dec.Metadata().durationSeconds);
    if (limit == 0) return 1.0f;

    std::vector<float> buf(kBlockFrames * 2);
    double sumSq = 0.0;
    float peak = 0.0f;
    uint64_t frames = 0;
    while (frames < limit) {
        if (Cancelled(cancel)) return 1.0f;
        // Clamping the decoder's count keeps the loop inside buf even if it reports more than it
        // was asked for.
        size_t n = std::min(dec.Render(buf.data(), kBlockFrames), kBlockFrames);
        if (n == 0) {
            // No audio at all gives no measurement; once some frames are in, running out just ends
            // the measurement early.
            if (frames == 0) return 1.0f;
            break;
        }
        for (size_t i = 0; i < 2 * n; ++i) {
            const double x = buf[i];
            sumSq += x * x;
            peak = std::max(peak, std::fabs(buf[i]));
        }
        frames += n;
    }

    if (peak <= 0.0001f) return 1.0f;
    // Both channels share one mean square, hence the 2 x frames divisor.
    const double rms = std::sqrt(sumSq / (2.0 * static_cast<double>(frames)));
    // Written as a negation so a non-finite measurement also gives 1.0.
    if (!(rms > 0.0001)) return 1.0f;
    // The gain is 0.15 / rms, clamped to 0.25..4: an RMS of 0.05 gives 3.0, and a peak of 0.5 then
    // makes the result min(0.98 / 0.5, 3.0) = 1.96.
    float g = static_cast<float>(static_cast<double>(0.15f) / rms);
    g = std::min(std::max(g, 0.25f), 4.0f);
    // The peak term may pull the gain below 0.25: the loudest sample must stay
    // at or below 0.98.
    return std::min(0.98f / peak, g);
}

uint64_t ExportTargetFrames(double d) {
    if (!(d > 0.0)) return kUnstatedExportFrames;
    // One second beyond the stated length: 10 s aims for 11 x 48000 = 528000 frames.
    const double frames = (d + 1.0) * kRate;
    // Beyond what fits a 64-bit count the cap ends the export anyway.
    if (frames >= 9.0e18) return UINT64_MAX;
    return static_cast<uint64_t>(frames);
}

void WriteWavHeader(std::ostream& out, uint64_t frames) {
    // Four bytes per frame (two 16-bit channels); the clamp keeps both size fields within 32 bits.
    const uint32_t dataBytes = static_cast<uint32_t>(std::min(frames, kWavMaxFrames) * 4);
    unsigned char h[kWavHeaderBytes];
    std::copy_n("RIFF", 4, h);
    // The RIFF size counts everything after its first 8 bytes: the 36 remaining header bytes plus
    // the data.
    PutLe32(h + 4, dataBytes + 36);
    std::copy_n("WAVE", 4, h + 8);
    std::copy_n("fmt ", 4, h + 12);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1);  // integer PCM
    PutLe16(h + 22, 2);
    PutLe32(h + 24, kRate);
    PutLe32(h + 28, kRate * 4);
    PutLe16(h + 32, 4);
    PutLe16(h + 34, 16);
    std::copy_n("data", 4, h + 36);
    PutLe32(h + 40, dataBytes);
    out.write(reinterpret_cast<const char*>(h), sizeof h);
}

bool RenderWav(IDecoder& dec, std::ostream& out, double durationSeconds, std::atomic<uint64_t>* progressFrames,
               std::atomic<bool>* cancel, uint64_t frameCap) {
    const bool stated = durationSeconds > 0.0;
    const uint64_t total = ExportTargetFrames(durationSeconds);
    frameCap = std::min(frameCap, kWavMaxFrames);

    // Sizes stay 0 until the end, so a file read mid-export looks empty.
    WriteWavHeader(out, 0);

    std::vector<float> buf(kBlockFrames * 2);
    std::vector<unsigned char> bytes(kBlockFrames * 4);
    uint64_t written = 0;
    bool cancelled = false;
    bool capped = false;
    bool writeFailed = !out;
    while (!writeFailed) {
        if (Cancelled(cancel)) {
            cancelled = true;
            break;
        }
        size_t n = std::min(dec.Render(buf.data(), kBlockFrames), kBlockFrames);
        if (n == 0) break;
        // written never passes frameCap, so this subtraction cannot wrap; a cap of 0 writes
        // nothing and returns false.
        if (n > frameCap - written) {
            // The header cannot describe more: end the file here, never wrap.
            n = static_cast<size_t>(frameCap - written);
            capped = true;
        }
        for (size_t i = 0; i < n; ++i) {
            const float gain = FrameGain(written + i, stated);
            for (int c = 0; c < 2; ++c) {
                const float y = buf[2 * i + c] * gain;
                PutLe16(&bytes[4 * i + 2 * c], static_cast<uint16_t>(FloatToPcm16(y)));
            }
        }
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(4 * n));
        if (!out) writeFailed = true;
        written += n;
        if (progressFrames) progressFrames->store(written);
        // The last block is written whole, so the file may run less than one block past total.
        if (capped || written >= total) break;
    }

    // clear() drops the stream's error state so the seek and header rewrite can proceed; an
    // earlier failure is still held in writeFailed.
    out.clear();
    out.seekp(0);
    WriteWavHeader(out, written);
    out.flush();
    if (!out) writeFailed = true;
    return !cancelled && !capped && !writeFailed && written > 0;
}

}  // namespace offline
