// Shared pieces of the polygon rasterisers: value conversion and bounded access to the planes.
#pragma once

#include "qzgui/poly.h"

#include <cstddef>
#include <cstdint>

namespace qzpoly {

// A double truncated toward zero to 32 bits: [2^31, 2^32) as unsigned, negative values wrap
// like the signed conversion. Beyond that the 32-bit conversions saturate, so larger values give
// 0xFFFFFFFF, smaller ones 0x80000000 and NaN 0 (no undefined conversion).
inline uint32_t value_to_u32(double v)
{
    if (v > -2147483649.0 && v < 4294967296.0) return static_cast<uint32_t>(static_cast<int64_t>(v));
    if (v >= 4294967296.0) return 0xFFFFFFFFu;
    if (v <= -2147483649.0) return 0x80000000u;
    return 0u;
}

// The two planes over an inclusive Rect. Writes go through contains() so that vertices the
// caller placed outside the Rect cannot reach outside the planes.
struct PixmapView {
    int64_t top = 0, left = 0, bottom = -1, right = -1;
    int64_t width = 0;
    uint32_t *values = nullptr;
    uint8_t *mask = nullptr;

    // False when nothing can be written: null planes or an inverted Rect.
    bool init(const Rect *rect, uint32_t *v, uint8_t *m)
    {
        if (!rect || !v || !m) return false;
        if (rect->bottom < rect->top || rect->right < rect->left) return false;
        top = rect->top;
        left = rect->left;
        bottom = rect->bottom;
        right = rect->right;
        width = right - left + 1;
        values = v;
        mask = m;
        return true;
    }
    bool has_row(int64_t y) const { return y >= top && y <= bottom; }
    bool has_col(int64_t x) const { return x >= left && x <= right; }
    size_t offset(int64_t x, int64_t y) const { return static_cast<size_t>((y - top) * width + (x - left)); }
    void put(int64_t x, int64_t y, uint32_t value) const
    {
        if (!has_row(y) || !has_col(x)) return;
        size_t o = offset(x, y);
        values[o] = value;
        mask[o] = 1;
    }
};

} // namespace qzpoly
