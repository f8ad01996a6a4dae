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

// The same, requesting the cache lines of the same columns of row `ahead` (null: none) on the
// way, a piece at a time.
template <class Px>
void gather_row_ahead(Px *d, const uint32_t *s, const uint32_t *col, uint32_t n, const uint32_t *ahead)
{
    if (!ahead || n == 0) {
        gather_row(d, s, col, n);
        return;
    }
    constexpr uint32_t P = 256;
    // Lines are requested up to the last column of the piece being gathered; going backwards
    // (flipped tables) simply finds nothing new to request.
    uintptr_t pf = reinterpret_cast<uintptr_t>(ahead + col[0]) & ~uintptr_t(63);
    for (uint32_t i = 0; i < n; i += P) {
        const uint32_t m = n - i < P ? n - i : P;
        const uintptr_t to = reinterpret_cast<uintptr_t>(ahead + col[i + m - 1]);
        for (; pf <= to; pf += 64) __builtin_prefetch(reinterpret_cast<const void *>(pf));
        gather_row(d + i, s, col + i, m);
    }
}

// Writing rows of 32-bit pixels with stores that bypass the caches: the columns that take
// whole 64-byte lines in every row, and whether the column table repeats one pattern of
// sixteen columns (then block b reads the eight elements from base + b * step).
struct StreamPlan {
    uint32_t head = 0, body = 0; // the first column of the whole lines, and how many columns
    bool periodic = false;
    uint32_t base = 0, step = 0;
    alignas(32) int32_t pattern[16] = {};
};

// False when the processor or the layout (a stride of whole 64-byte lines, a 4-byte aligned
// destination) does not allow it.
bool plan_rows_stream(const uint32_t *d, ptrdiff_t stride, const uint32_t *col, uint32_t n,
                      StreamPlan *plan);

// Gathers row s through col into `rows` rows from d on, `stride` pixels apart, requesting the
// lines of row `ahead` (null: none) on the way. The caller orders the stores with
// stream_fence() after the last row.
void gather_rows_stream(const StreamPlan &plan, uint32_t *d, ptrdiff_t stride, uint32_t rows,
                        const uint32_t *s, const uint32_t *col, uint32_t n, const uint32_t *ahead);

// Source offset of the next destination row after j that samples a different source row,
// looking a few rows ahead; `none` when there is none that close.
template <class RowOffset>
inline uint32_t next_distinct(const RowOffset &rowOffset, uint32_t j, uint32_t height, uint32_t off,
                              bool &found)
{
    found = false;
    for (uint32_t t = j + 1; t < height && t <= j + 8; ++t) {
        const uint32_t o = rowOffset(t);
        if (o != off) {
            found = true;
            return o;
        }
    }
    return 0;
}

// Opaque resampling: rowOffset(j) is the source offset of destination row j. Rows that sample
// the same source row as the previous one are copied rather than gathered again, which is only
// sound when rows share no pixel. While one source row is gathered, the lines of the next one
// are requested, since source rows lie too far apart for the hardware to guess.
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
    if constexpr (sizeof(Px) == 4) {
        // Rows that show the same source row are written together straight from registers;
        // a few at a time, since each row is one more stream of stores in flight.
        constexpr uint32_t kRowsAtOnce = 4;
        StreamPlan plan;
        if (bytes >= kStreamBytes && plan_rows_stream(dest, stride, col, width, &plan)) {
            for (uint32_t j = 0; j < height;) {
                const uint32_t off = rowOffset(j);
                uint32_t k = 1;
                while (k < kRowsAtOnce && j + k < height && rowOffset(j + k) == off) ++k;
                bool more;
                const uint32_t next = next_distinct(rowOffset, j + k - 1, height, off, more);
                gather_rows_stream(plan, dest + static_cast<ptrdiff_t>(j) * stride, stride, k, src + off,
                                   col, width, more ? src + next : nullptr);
                j += k;
            }
            stream_fence();
            return;
        }
    }
    if (bytes >= kStreamBytes) {
        // Gather each row piece once into a buffer that stays in the first-level cache, then
        // stream it to every destination row that shows it.
        constexpr uint32_t CH = 16384 / sizeof(Px) < 4096 ? 16384 / sizeof(Px) : 4096;
        alignas(32) Px buf[CH];
        for (uint32_t c0 = 0; c0 < width; c0 += CH) {
            const uint32_t cw = width - c0 < CH ? width - c0 : CH;
            bool have = false;
            uint32_t prev = 0;
            for (uint32_t j = 0; j < height; ++j) {
                const uint32_t off = rowOffset(j);
                if (!have || off != prev) {
                    bool more;
                    const uint32_t next = next_distinct(rowOffset, j, height, off, more);
                    gather_row_ahead(buf, src + off, col + c0, cw, more ? src + next : nullptr);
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
        bool more;
        const uint32_t next = next_distinct(rowOffset, j, height, off, more);
        gather_row_ahead(d, src + off, col, width, more ? src + next : nullptr);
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
