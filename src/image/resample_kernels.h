// Row kernels of the nearest-neighbour resamplers: one table look-up, load and store per pixel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/stream_internal.h"

namespace qzimage {

// d[i] = s[col[i]], narrowed to the pixel width.
void gather_row(uint32_t *d, const uint32_t *s, const uint32_t *col, uint32_t n);
void gather_row(uint16_t *d, const uint32_t *s, const uint32_t *col, uint32_t n);
void gather_row(uint8_t *d, const uint32_t *s, const uint32_t *col, uint32_t n);

// Opaque resampling: rowOffset(j) is the source offset of destination row j. Rows that sample
// the same source row as the previous one are copied rather than gathered again, which is only
// sound when rows share no pixel.
template <class Px, class RowOffset>
void resample_opaque(Px *dest, ptrdiff_t stride, uint32_t width, uint32_t height,
                     const uint32_t *src, const uint32_t *col, const RowOffset &rowOffset)
{
    const ptrdiff_t a = stride < 0 ? -stride : stride;
    const bool disjoint = a >= static_cast<ptrdiff_t>(width);
    const size_t bytes = static_cast<size_t>(width) * height * sizeof(Px);
    if (!disjoint) {
        for (uint32_t j = 0; j < height; ++j)
            gather_row(dest + static_cast<ptrdiff_t>(j) * stride, src + rowOffset(j), col, width);
        return;
    }
    if (bytes >= kStreamBytes) {
        // Gather each row piece once into a buffer that stays in the first-level cache, then
        // stream it to every destination row that shows it.
        constexpr uint32_t CH = 16384 / sizeof(Px) < 4096 ? 16384 / sizeof(Px) : 4096;
        alignas(16) Px buf[CH];
        for (uint32_t c0 = 0; c0 < width; c0 += CH) {
            const uint32_t cw = width - c0 < CH ? width - c0 : CH;
            bool have = false;
            uint32_t prev = 0;
            for (uint32_t j = 0; j < height; ++j) {
                const uint32_t off = rowOffset(j);
                if (!have || off != prev) {
                    gather_row(buf, src + off, col + c0, cw);
                    prev = off;
                    have = true;
                }
                stream_copy(dest + static_cast<ptrdiff_t>(j) * stride + c0, buf, cw * sizeof(Px));
            }
        }
        stream_fence();
        return;
    }
    bool have = false;
    uint32_t prev = 0;
    for (uint32_t j = 0; j < height; ++j) {
        const uint32_t off = rowOffset(j);
        Px *d = dest + static_cast<ptrdiff_t>(j) * stride;
        if (have && off == prev) {
            std::memcpy(d, d - stride, static_cast<size_t>(width) * sizeof(Px));
            continue;
        }
        gather_row(d, src + off, col, width);
        have = true;
        prev = off;
    }
}

// Index resampling: indices not below limit leave the destination pixel as it was.
template <class RowOffset>
void resample_transparent(uint32_t *dest, ptrdiff_t stride, uint32_t width, uint32_t height,
                          const uint32_t *src, const uint32_t *col, const RowOffset &rowOffset,
                          uint32_t limit)
{
    for (uint32_t j = 0; j < height; ++j) {
        uint32_t *d = dest + static_cast<ptrdiff_t>(j) * stride;
        const uint32_t *s = src + rowOffset(j);
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t v = s[col[i]];
            if (v < limit) d[i] = v;
        }
    }
}

} // namespace qzimage
