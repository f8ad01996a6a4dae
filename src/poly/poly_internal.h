// Shared pieces of the polygon rasterisers: value conversion and bounded access to the planes.
#pragma once

#include "qzgui/poly.h"

#include <cstddef>
#include <algorithm>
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

constexpr int64_t kPrefetchLines = 512;

// A prefetch the optimiser must keep. A function whose only effects are __builtin_prefetch
// counts as pure to GCC, so its calls, returning nothing, were deleted with every prefetch in them.
inline void prefetch_line(const void *p)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Into the second-level cache: it takes more outstanding misses than the first, and the
    // spans' stores reach it soon enough.
    asm volatile("prefetcht1 %0" : : "m"(*static_cast<const char *>(p)));
#else
    __builtin_prefetch(p, 1, 2);
#endif
}

// Asks for the lines of columns left ... right of row y in both planes, for writing.
inline void prefetch_row(const PixmapView &view, int64_t y, int64_t left, int64_t right)
{
    const size_t o = view.offset(left, y);
    const char *v = reinterpret_cast<const char *>(view.values + o);
    const char *vEnd = reinterpret_cast<const char *>(view.values + o + (right - left));
    for (; v <= vEnd; v += 64) prefetch_line(v);
    prefetch_line(vEnd);
    prefetch_line(view.mask + o);
    prefetch_line(view.mask + o + (right - left));
}

// Small polygons scattered over large planes spend most of their time waiting for the rows they
// write; asking for all of them up front lets those fetches overlap. Large bounds are left to the
// hardware prefetchers.
inline void prefetch_bounds(const PixmapView &view, const int16_t *p, int32_t n)
{
    int32_t x0 = p[0], x1 = p[0], y0 = p[1], y1 = p[1];
    for (int32_t k = 1; k < n; ++k) {
        x0 = std::min<int32_t>(x0, p[2 * k]);
        x1 = std::max<int32_t>(x1, p[2 * k]);
        y0 = std::min<int32_t>(y0, p[2 * k + 1]);
        y1 = std::max<int32_t>(y1, p[2 * k + 1]);
    }
    const int64_t left = std::max<int64_t>(x0, view.left), right = std::min<int64_t>(x1, view.right);
    const int64_t top = std::max<int64_t>(y0, view.top), bottom = std::min<int64_t>(y1, view.bottom);
    if (left > right || top > bottom) return;
    const int64_t lines = (right - left + 16) / 16 + 1;
    if ((bottom - top + 1) * lines > kPrefetchLines) return;
    for (int64_t y = top; y <= bottom; ++y) {
        prefetch_row(view, y, left, right);
    }
}

// Chooses the 256-bit span fill of WarpTriangle (when the processor has it) or the portable one;
// returns the previous choice. Both write the same planes.
bool set_wide_warp(bool on);

} // namespace qzpoly
