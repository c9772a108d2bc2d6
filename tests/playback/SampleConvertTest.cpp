// The float to 16-bit rule every 16-bit output shares.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SampleConvert.h"

// FloatToPcm16 scales by 32767, truncates toward zero, clamps to ±32767 and turns NaN into 0. For
// example, 0.99999 × 32767 = 32766.67 gives 32766.
TEST(FloatToPcm16, ConversionTable) {
    struct Case {
        float in;
        int16_t out;
    } const cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {1.5f, 32767},
        {-1.5f, -32767},  // symmetric: never -32768
        {1.0f, 32767},
        {-1.0f, -32767},
        {0.99999f, 32766},
        {-0.99999f, -32766},
        {0.5f, 16383},  // 16383.5 truncated toward zero
        {-0.5f, -16383},
        {1e-5f, 0},
        {-3.0517578e-5f, 0},  // -1/32768: -0.99997 truncates to 0, not -1
        {1.0000001f, 32767},
        {1e30f, 32767},
        {-1e30f, -32767},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32767},
        {std::nanf(""), 0},
    };
    // The input goes into the message so that a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(FloatToPcm16(c.in), c.out) << "input " << c.in;
}
