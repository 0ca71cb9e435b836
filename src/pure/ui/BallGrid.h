#pragma once
// Ball-grid arithmetic, apart from drawing so it can be tested directly.
#include <cstdint>
#include <utility>

constexpr int kCellW = 9;
constexpr int kCellH = 10;

// The corner pixels (column, row) of a ball picture, in painting order.
constexpr std::pair<int, int> kBallCorners[18] = {
    {0, 0}, {1, 0}, {0, 1}, {6, 0}, {7, 0}, {8, 0}, {7, 1}, {8, 1}, {8, 2},
    {0, 7}, {0, 8}, {1, 8}, {0, 9}, {1, 9}, {2, 9}, {8, 8}, {7, 9}, {8, 9}};

// The four pictures, in the order of Image1 … Image4.
enum Ball { GreyBall, BlueBall, RedBall, GreenBall };

// First byte shown by a view of W × H pixels: scrolls by four rows of whole
// cells as soon as `count` would fill the view.
int32_t ballOffset(int W, int H, int32_t count, int32_t atom);

// The picture of a cell whose first byte is b.
inline Ball recordBall(int32_t b, int32_t recCount) { return b < recCount ? RedBall : GreyBall; }
inline Ball playBall(int32_t b, int32_t playPos, int32_t playLength) {
    return b >= playLength ? GreyBall : b < playPos ? GreenBall : BlueBall;
}
