// The bounding box of the pixels of an image window that are not white.
#pragma once
#include "cairo_driver.h"

#include <algorithm>

namespace qzcairo_test {

struct InkBox {
    int32_t left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30); // inclusive
    bool empty() const { return right < left; }
};

inline InkBox ink_box(WindowRec w, int32_t width, int32_t height)
{
    InkBox b;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (qzcairo_get_pixel(w, x, y) != 0xFFFFFFu) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

} // namespace qzcairo_test
