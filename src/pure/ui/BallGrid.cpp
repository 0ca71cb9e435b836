#include "ui/BallGrid.h"

int32_t ballOffset(int W, int H, int32_t count, int32_t atom) {
    const int64_t cols = W / kCellW, rows = H / kCellH;
    // Without a whole column or row, or with a scale below 1, the view cannot
    // scroll; it shows the data from the start.
    if (cols <= 0 || rows <= 0 || atom <= 0) return 0;
    const int64_t page = cols * rows * atom;
    const int64_t step = cols * 4 * atom;
    if (count < page) return 0;
    return static_cast<int32_t>(((count - page) / step + 1) * step);
}
