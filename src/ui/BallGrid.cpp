#include "ui/BallGrid.h"

int32_t ballOffset(int W, int H, int32_t count, int32_t atom) {
    const int32_t cols = W / kCellW, rows = H / kCellH;
    // A view without a whole column or row, or a scale below 1, cannot scroll.
    if (cols <= 0 || rows <= 0 || atom <= 0) return 0;
    const int64_t page = int64_t(cols) * rows * atom;
    const int64_t step = int64_t(cols) * 4 * atom;
    int64_t offset = 0;
    if (count >= page) offset = ((count - page) / step + 1) * step;
    return static_cast<int32_t>(offset);
}
