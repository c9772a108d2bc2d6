/*
 * Plays tracker modules through libopenmpt. Open reads the whole file into memory, builds a
 * module_ext and asks it for the interactive interface used for channel mutes. Rendering,
 * metadata, seeking and the pattern and instrument queries all forward to that module, and each
 * one turns a library exception into a neutral return (0, -1, empty or false) instead of letting
 * it escape. The stereo separation and interpolation filter settings live in the decoder and are
 * reapplied to every newly opened module, so they carry over from one track to the next.
 */
#include "OpenmptDecoder.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

namespace {

// Rate passed on every read, so Render always delivers stereo frames at 48000 Hz.
constexpr int kSampleRate = 48000;
// Volume ramping strength set on each module in Open; unlike the other two render parameters it
// has no setter.
constexpr int kVolumeRamping = 5;

// Applies a filter length; the library throws for lengths it refuses (negative
// ones), and then keeps the filter it had.
void ApplyInterpolationFilter(openmpt::module& m, int length) {
    try {
        m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, length);
    } catch (...) {}
}

// Same pattern as the filter: a thrown refusal is swallowed and the module keeps the separation it
// had.
void ApplyStereoSeparation(openmpt::module& m, int percent) {
    try {
        m.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, percent);
    } catch (...) {}
}

}  // namespace

OpenmptDecoder::OpenmptDecoder() = default;

OpenmptDecoder::~OpenmptDecoder() { ReleaseModule(); }

bool OpenmptDecoder::CanHandleExtension(const std::string& lowerExt) {
    static const char* const kExtensions[] = {"mod", "xm", "s3m", "dbm", "med", "it", "mtm", "okt", "ptm", "stm"};
    return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char* e) { return lowerExt == e; });
}

// The interface pointer is cleared first because it belongs to the module and would dangle once
// the module is deleted.
void OpenmptDecoder::ReleaseModule() {
    interactive = nullptr;
    delete module;
    module = nullptr;
}

bool OpenmptDecoder::Open(const std::string& path) {
    std::vector<char> data;
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file) return false;
        // Reads the whole file; stopping at end of file only sets eof and fail, which are
        // accepted, while a real read error sets bad.
        data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad()) return false;
    } catch (...) {
        return false;
    }
    // An empty file is rejected before libopenmpt ever sees it.
    if (data.empty()) return false;

    openmpt::module_ext* loaded = nullptr;
    try {
        // Library log messages go to std::clog, and no initial control settings are passed.
        loaded = new openmpt::module_ext(data, std::clog, std::map<std::string, std::string>());
    } catch (...) {
        // A file libopenmpt cannot load still drops any module that was open before.
        ReleaseModule();
        return false;
    }
    // The old module is released only after the new one is built, so a successful load replaces
    // the track in one step.
    ReleaseModule();
    module = loaded;
    try {
        // A null or throwing lookup leaves interactive null, and SupportsChannelMute then reports
        // false.
        interactive = static_cast<openmpt::ext::interactive*>(loaded->get_interface(openmpt::ext::interactive_id));
    } catch (...) {
        interactive = nullptr;
    }

    // Settings chosen before this track was opened apply to it as well.
    ApplyInterpolationFilter(*module, interpolationFilter);
    ApplyStereoSeparation(*module, stereoSeparation);
    try {
        module->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, kVolumeRamping);
    } catch (...) {}
    return true;
}

size_t OpenmptDecoder::Render(float* out, size_t frames) {
    if (!module) return 0;
    try {
        // Returns the frames written; 0 means either the end of the song or an error, and the
        // caller cannot tell these apart.
        return module->read_interleaved_stereo(kSampleRate, frames, out);
    } catch (...) {
        return 0;
    }
}

TrackMetadata OpenmptDecoder::Metadata() const {
    TrackMetadata meta;
    if (!module) return meta;
    try {
        meta.title = module->get_metadata("title");
        meta.author = module->get_metadata("artist");
        meta.format = module->get_metadata("type_long");
        // Falls back to the short type name when the long one is empty.
        if (meta.format.empty()) meta.format = module->get_metadata("type");
        meta.channels = module->get_num_channels();
        int subsongs = module->get_num_subsongs();
        // A module reporting no subsongs is still counted as one.
        meta.subsongCount = subsongs > 0 ? subsongs : 1;
        meta.currentSubsong = module->get_selected_subsong();
        meta.durationSeconds = module->get_duration_seconds();
    } catch (...) {}
    return meta;
}

bool OpenmptDecoder::SelectSubsong(int index) {
    if (!module) return false;
    try {
        module->select_subsong(index);
        return true;
    } catch (...) {
        return false;
    }
}

bool OpenmptDecoder::SeekSeconds(double seconds) {
    if (!module) return false;
    try {
        module->set_position_seconds(seconds);
        return true;
    } catch (...) {
        return false;
    }
}

int OpenmptDecoder::CurrentPattern() const {
    if (!module) return -1;
    try {
        return module->get_current_pattern();
    } catch (...) {
        return -1;
    }
}

int OpenmptDecoder::CurrentRow() const {
    if (!module) return -1;
    try {
        return module->get_current_row();
    } catch (...) {
        return -1;
    }
}

int OpenmptDecoder::PatternNumRows(int pattern) const {
    if (pattern < 0 || !module) return 0;
    try {
        return module->get_pattern_num_rows(pattern);
    } catch (...) {
        return 0;
    }
}

int OpenmptDecoder::NumPatternChannels() const {
    if (!module) return 0;
    try {
        return module->get_num_channels();
    } catch (...) {
        return 0;
    }
}

std::string OpenmptDecoder::FormatPatternCell(int pattern, int row, int channel) const {
    // Negative indices are turned away here before they reach the library.
    if (pattern < 0 || row < 0 || channel < 0 || !module) return std::string();
    try {
        return module->format_pattern_row_channel(pattern, row, channel, 0, true);
    } catch (...) {
        return std::string();
    }
}

void OpenmptDecoder::SetChannelMute(int channel, bool mute) {
    if (!interactive) return;
    try {
        interactive->set_channel_mute_status(channel, mute);
    } catch (...) {}
}

bool OpenmptDecoder::GetChannelMute(int channel) const {
    if (!interactive) return false;
    try {
        return interactive->get_channel_mute_status(channel);
    } catch (...) {
        return false;
    }
}

std::vector<std::string> OpenmptDecoder::InstrumentNames() const {
    if (!module) return {};
    try {
        return module->get_instrument_names();
    } catch (...) {
        return {};
    }
}

std::vector<std::string> OpenmptDecoder::SampleNames() const {
    if (!module) return {};
    try {
        return module->get_sample_names();
    } catch (...) {
        return {};
    }
}

void OpenmptDecoder::SetStereoSeparation(int percent) {
    // Clamped before storing, so GetStereoSeparation never reports a value outside 0..100.
    stereoSeparation = std::clamp(percent, 0, 100);
    if (module) ApplyStereoSeparation(*module, stereoSeparation);
}

void OpenmptDecoder::SetInterpolationFilter(int length) {
    // Stored without a range check: a length the library refuses is still kept here, even though
    // the module keeps its previous filter.
    interpolationFilter = length;
    if (module) ApplyInterpolationFilter(*module, interpolationFilter);
}
