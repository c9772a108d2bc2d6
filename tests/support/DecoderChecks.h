// Checks every decoder test shares.
#pragma once

#include "IDecoder.h"

#include <gtest/gtest.h>

// What a decoder with no file loaded answers: the default metadata, no frames,
// no subsong change and no seek.
inline void ExpectNothingLoaded(IDecoder& d) {
    const TrackMetadata m = d.Metadata();
    EXPECT_EQ(m.title, "");
    EXPECT_EQ(m.author, "");
    EXPECT_EQ(m.format, "");
    EXPECT_EQ(m.channels, 0);
    EXPECT_EQ(m.subsongCount, 1);
    EXPECT_EQ(m.currentSubsong, 0);
    EXPECT_EQ(m.durationSeconds, 0.0);
    float buf[16] = {};
    EXPECT_EQ(d.Render(buf, 8), 0u);
    EXPECT_FALSE(d.SelectSubsong(0));
    EXPECT_FALSE(d.SeekSeconds(1.0));
}
