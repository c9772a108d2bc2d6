// Feeds arbitrary bytes to OpenmptDecoder as a module file: the library's format
// probes and loaders, a little playback, and every query the interface makes of a
// loaded module (subsongs, seeking, pattern cells, names, channel mute).
#include "OpenmptDecoder.h"

#include "FuzzInputFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzInputFile scratch("vornelle_openmpt_fuzz", ".mod");
    if (!scratch.Write(data, size)) return 0;

    OpenmptDecoder dec;
    if (!dec.Open(scratch.path)) return 0;
    const TrackMetadata m = dec.Metadata();
    std::vector<float> buf(2 * 1024);
    for (int i = 0; i < 4; ++i) {
        if (dec.Render(buf.data(), 1024) > 1024) __builtin_trap();
    }
    const int pattern = dec.CurrentPattern();
    const int rows = dec.PatternNumRows(pattern);
    for (int ch = 0; ch < dec.NumPatternChannels() && ch < 64; ++ch) {
        dec.FormatPatternCell(pattern, rows > 0 ? rows - 1 : 0, ch);
        dec.SetChannelMute(ch, true);
        dec.GetChannelMute(ch);
    }
    dec.InstrumentNames();
    dec.SampleNames();
    dec.SetInterpolationFilter(1);
    dec.SetStereoSeparation(100);
    dec.SeekSeconds(m.durationSeconds / 2);
    dec.Render(buf.data(), 1024);
    if (m.subsongCount > 1 && dec.SelectSubsong(m.subsongCount - 1)) {
        dec.Metadata();
        dec.Render(buf.data(), 1024);
    }
    return 0;
}
