// Tracker render speed in times real time: OpenmptDecoder against libopenmpt
// driven directly with the same render parameters (filter length 8, stereo
// separation 50, volume ramping 5) and the same request size, for every module
// of the test data's tracker folders. The library plays these at hundreds of
// times real time, so each turn is five seconds of audio.
//
//   openmpt_render_bench [seconds per file [folder...]]   (default: 60 s)
#include "DecoderVsLibrary.h"
#include "OpenmptDecoder.h"

#include <libopenmpt/libopenmpt.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The bare library with the decoder's shape, so that one player drives both.
class BareModule {
public:
    bool Open(const std::string& path) {
        std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
        const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            module = std::make_unique<openmpt::module>(data, std::clog);
            module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 8);
            module->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 50);
            module->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 5);
        } catch (...) {
            return false;
        }
        return true;
    }
    size_t Render(float* out, size_t frames) { return module->read_interleaved_stereo(48000, frames, out); }

private:
    std::unique_ptr<openmpt::module> module;
};

int Compare(const std::vector<std::string>& files, int seconds) {
    return bench::Compare<bench::DecoderPlayer<BareModule>, bench::DecoderPlayer<OpenmptDecoder>>(files, seconds, 5);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, {"mod", "xm", "s3m", "it", "stm", "mtm", "med", "okt", "ptm", "dbm"}, &Compare);
}
