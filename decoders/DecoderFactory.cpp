// The one place that names the concrete decoders.
#include "DecoderFactory.h"

#include "SidDecoder.h"
#include "AsapDecoder.h"
#include "AyDecoder.h"
#include "YmDecoder.h"
#include "WavDecoder.h"
#include "FlacDecoder.h"
#include "Mp3Decoder.h"
#include "OpenmptDecoder.h"

namespace {

struct DecoderEntry {
    bool (*canHandle)(const std::string& lowerExt);
    std::unique_ptr<IDecoder> (*create)();
};

template <typename D>
std::unique_ptr<IDecoder> Make() {
    return std::unique_ptr<IDecoder>(new D());
}

template <typename D>
constexpr DecoderEntry Entry() {
    return DecoderEntry{&D::CanHandleExtension, &Make<D>};
}

// Try order. A decoder may also answer for only part of its extensions when
// its library cannot play the rest.
constexpr DecoderEntry kDecoders[] = {
    Entry<SidDecoder>(), Entry<AsapDecoder>(), Entry<AyDecoder>(),  Entry<YmDecoder>(),
    Entry<WavDecoder>(), Entry<FlacDecoder>(), Entry<Mp3Decoder>(), Entry<OpenmptDecoder>(),
};

// Text after the last '.' of the whole path, lower-cased (A-Z only). The
// search does not stop at a separator: "C:\old.tunes\README" gives
// "tunes\readme", which no decoder takes.
std::string ExtensionOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return std::string();
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

const DecoderEntry* FindDecoder(const std::string& path) {
    const std::string ext = ExtensionOf(path);
    if (ext.empty()) return nullptr;
    for (const DecoderEntry& entry : kDecoders) {
        if (entry.canHandle(ext)) return &entry;
    }
    return nullptr;
}

}  // namespace

bool IsSupportedFile(const std::string& path) { return FindDecoder(path) != nullptr; }

bool IsSidFile(const std::string& path) {
    const DecoderEntry* entry = FindDecoder(path);
    return entry && entry->canHandle == &SidDecoder::CanHandleExtension;
}

bool PeekDecoderLength(const std::string& path, double& seconds) {
    if (!IsSidFile(path)) return false;
    seconds = SidDecoder::PeekStartSongLength(path);
    return true;
}

std::unique_ptr<IDecoder> CreateDecoderForFile(const std::string& path) {
    const DecoderEntry* entry = FindDecoder(path);
    if (!entry) return nullptr;
    std::unique_ptr<IDecoder> decoder = entry->create();
    if (!decoder->Open(path)) return nullptr;
    return decoder;
}
