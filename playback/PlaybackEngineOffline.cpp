// The engine's two off-line operations. Each runs on the calling worker
// thread with a decoder of its own and shares nothing with a playing engine.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "DecoderFactory.h"
#include "OfflineRender.h"
#include "PlaybackEngine.h"

namespace {

std::filesystem::path Utf8Path(const std::string& s) { return std::filesystem::u8path(s); }

// True when both paths lead to the same file: the same canonical path, or
// (through links or letter case) the same file on disk.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    const auto pa = std::filesystem::weakly_canonical(Utf8Path(a), ec);
    if (ec) return false;
    const auto pb = std::filesystem::weakly_canonical(Utf8Path(b), ec);
    if (ec) return false;
    if (pa == pb) return true;
    const bool eq = std::filesystem::equivalent(pa, pb, ec);
    return !ec && eq;
}

}  // namespace

float PlaybackEngine::AnalyzeTrackGain(const std::string& utf8Path, std::atomic<bool>* cancel) {
    std::unique_ptr<IDecoder> dec = CreateDecoderForFile(utf8Path);
    if (!dec) return 1.0f;
    return offline::AnalyzeGain(*dec, cancel);
}

bool PlaybackEngine::ExportToWav(const std::string& inPath, const std::string& outPath,
                                 std::atomic<uint64_t>* progressFrames, std::atomic<bool>* cancel) {
    // Writing onto the input would replace the source with its own rendering.
    if (SameFile(inPath, outPath)) return false;
    std::unique_ptr<IDecoder> dec = CreateDecoderForFile(inPath);
    if (!dec) return false;
    const double d = dec->Metadata().durationSeconds;
    std::ofstream out(outPath, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!out) return false;
    return offline::RenderWav(*dec, out, d, progressFrames, cancel);
}
