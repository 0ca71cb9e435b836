// Ball-grid arithmetic: the scrolling offset against the literal rule (grow
// by four rows while the count would fill the view), and the cell colours.
#include <gtest/gtest.h>

#include "ui/BallGrid.h"

namespace {

int32_t offsetByLoop(int W, int H, int32_t count, int32_t atom) {
    const int32_t cols = W / kCellW, rows = H / kCellH;
    int32_t offset = 0;
    while (count >= offset + cols * rows * atom) offset += cols * 4 * atom;
    return offset;
}

TEST(BallGrid, OffsetOfTheFixedViewAtScale500) {
    struct Case {
        int32_t count;
        int32_t offset;
    };
    // 450 × 130: 50 columns, 13 rows; a full view is 325,000 bytes, a step 100,000.
    for (Case c : {Case{0, 0}, {1, 0}, {324999, 0}, {325000, 100000}, {424999, 100000}, {425000, 200000},
                   {1000000, 700000}})
        EXPECT_EQ(ballOffset(450, 130, c.count, 500), c.offset) << c.count;
}

TEST(BallGrid, OffsetFollowsTheRuleForOtherSizesAndScales) {
    const int sizes[][2] = {{450, 130}, {455, 135}, {9, 10}, {17, 39}, {100, 40}, {900, 20}};
    for (auto [W, H] : sizes)
        for (int32_t atom : {1, 5, 500, 5000, 10000})
            for (int32_t count = 0; count <= 1000000; count += 4999 * atom / 5 + 7)
                ASSERT_EQ(ballOffset(W, H, count, atom), offsetByLoop(W, H, count, atom))
                    << W << "x" << H << " atom " << atom << " count " << count;
}

TEST(BallGrid, ViewWithoutWholeCellOrScaleShowsTheStart) {
    // The rule would never end here; the view simply shows the data from byte 0.
    EXPECT_EQ(ballOffset(8, 130, 1000000, 500), 0);
    EXPECT_EQ(ballOffset(450, 9, 1000000, 500), 0);
    EXPECT_EQ(ballOffset(450, 130, 1000000, 0), 0);
}

TEST(BallGrid, CellColours) {
    EXPECT_EQ(recordBall(0, 0), GreyBall);
    EXPECT_EQ(recordBall(0, 1), RedBall);
    EXPECT_EQ(recordBall(499, 500), RedBall);
    EXPECT_EQ(recordBall(500, 500), GreyBall);
    // Sending: beyond the data grey, handed over green, loaded blue.
    EXPECT_EQ(playBall(1000, 0, 1000), GreyBall);
    EXPECT_EQ(playBall(1000, 1000, 1000), GreyBall);
    EXPECT_EQ(playBall(127, 128, 1000), GreenBall);
    EXPECT_EQ(playBall(128, 128, 1000), BlueBall);
}

}  // namespace
