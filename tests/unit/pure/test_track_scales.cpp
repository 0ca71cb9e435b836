// The track-bar scales of the settings dialogs: the show rules against the
// meaning the dialogs give them, over every value of every range.
#include <gtest/gtest.h>

#include "settings/TrackScales.h"

namespace {

struct Scale {
    const char* name;
    int32_t (*valueAt)(int);
    int (*positionOf)(int32_t);
    int32_t lo, hi;
    bool roundsUp;  // shows the step at or above a value between steps
};

const Scale kScales[] = {
    {"numBuffers", numBuffersAt, numBuffersPosition, 2, 256, true},
    {"BufferSize", bufferSizeAt, bufferSizePosition, 64, 2048, false},
    {"packetDelay", packetDelayAt, packetDelayPosition, 10, 90, false},
    {"packetSize", packetSizeAt, packetSizePosition, 8, 1024, false},
};

TEST(TrackScales, EveryValueInRangeShowsItsNeighbouringStep) {
    for (const Scale& s : kScales) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.valueAt(0), s.lo);
        EXPECT_EQ(s.valueAt(kTrackMax), s.hi);
        for (int p = 1; p <= kTrackMax; ++p) ASSERT_GE(s.valueAt(p), s.valueAt(p - 1)) << "position " << p;
        for (int32_t v = s.lo; v <= s.hi; ++v) {
            int expected = -1;
            if (s.roundsUp) {
                for (int p = kTrackMax; p >= 0; --p)
                    if (s.valueAt(p) >= v) expected = p;  // lowest such position
            } else {
                for (int p = 0; p <= kTrackMax; ++p)
                    if (s.valueAt(p) <= v) expected = p;  // highest such position
            }
            ASSERT_EQ(s.positionOf(v), expected) << "value " << v;
        }
    }
}

TEST(TrackScales, ExamplesOfTheDialog) {
    EXPECT_EQ(numBuffersPosition(9), 9);
    EXPECT_EQ(numBuffersAt(9), 10);
    EXPECT_EQ(numBuffersPosition(3), 2);
    EXPECT_EQ(numBuffersPosition(2), 0);
    for (int32_t n = 193; n <= 208; ++n) EXPECT_EQ(numBuffersPosition(n), 37) << n;
    EXPECT_EQ(bufferSizePosition(100), 4);
    EXPECT_EQ(bufferSizeAt(4), 96);
    EXPECT_EQ(packetSizePosition(14), 0);
    EXPECT_EQ(packetSizePosition(15), 1);
    EXPECT_EQ(packetSizeAt(1), 15);
    EXPECT_EQ(packetDelayPosition(51), 20);  // an odd pause shows the step below
    // The defaults: 64 buffers of 256 bytes, 50 ms, packets of 128 bytes.
    EXPECT_EQ(numBuffersPosition(64), 20);
    EXPECT_EQ(bufferSizePosition(256), 16);
    EXPECT_EQ(packetDelayPosition(50), 20);
    EXPECT_EQ(packetSizePosition(128), 16);
}

TEST(TrackScales, ClampKeepsValuesInRange) {
    EXPECT_EQ(clampSetting(5, 10, 90), 10);
    EXPECT_EQ(clampSetting(2000, 10, 90), 90);
    EXPECT_EQ(clampSetting(-2147483647 - 1, 8, 1024), 8);
    EXPECT_EQ(clampSetting(2147483647, 8, 1024), 1024);
    EXPECT_EQ(clampSetting(64, 64, 2048), 64);
}

TEST(TrackScales, F7DelayTenMillisecondsPerPositionWithinOneToThirty) {
    struct Case {
        int32_t f7_delay;
        int position;
    };
    for (Case c : {Case{0, 1}, {-50, 1}, {15, 1}, {19, 1}, {20, 2}, {299, 29}, {300, 30}, {2000, 30}})
        EXPECT_EQ(f7DelayPosition(c.f7_delay), c.position) << c.f7_delay;
    EXPECT_EQ(f7DelayAt(1), 10);
    EXPECT_EQ(f7DelayAt(30), 300);
}

}  // namespace
