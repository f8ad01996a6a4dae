// Helpers shared by the image resamplers: numeric conversions, pixel packing and the entry
// points the internal tests drive with a pixel layout of their own.
#pragma once
#include "qzgui/image.h"
#include "color/colortable_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qzimage {

// Double to unsigned 32-bit by truncation toward zero. Values of 2^31 and more keep their top
// bit (subtract 2^31, convert, set the bit); negative values wrap as a signed conversion would;
// NaN and values that fit neither way give 0x80000000, the processor's own answer, so that no
// conversion is ever undefined.
inline uint32_t to_u32(double x)
{
    if (x >= 2147483648.0) {
        double y = x - 2147483648.0;
        if (y < 2147483648.0) return static_cast<uint32_t>(static_cast<int32_t>(y)) | 0x80000000u;
        return 0x80000000u;
    }
    if (x > -2147483649.0) return static_cast<uint32_t>(static_cast<int32_t>(x));
    return 0x80000000u;
}

// Truncation toward zero to a signed 64-bit integer, defined for every double.
inline int64_t to_i64(double x)
{
    if (x > -9223372036854775808.0 && x < 9223372036854775808.0) return static_cast<int64_t>(x);
    return INT64_MIN;
}

// Shift counts come from the driver; only their low five bits count, as in the hardware.
inline uint32_t shl(uint32_t v, int32_t s) { return v << (static_cast<uint32_t>(s) & 31u); }

inline uint32_t pack_rgb(const TrueColorPixelInfo &info, double r, double g, double b)
{
    return shl(to_u32(r * info.redMax), info.redShift) +
           shl(to_u32(g * info.greenMax), info.greenShift) +
           shl(to_u32(b * info.blueMax), info.blueShift);
}

// Colormap length of a table, or the limit used without one.
inline int32_t colormap_limit(ColortablePtr table)
{
    return table ? get_ColortablePtr_colormap_length(table) : 2147483647;
}

// Fills a pixel layout for the true-color paths. ctx is passed through.
typedef void (*PixelInfoFn)(void *ctx, TrueColorPixelInfo *info);

// Asks the window (ctx) for its layout through its driver.
void window_pixel_info(void *window, TrueColorPixelInfo *info);

uint32_t *true_color_matrix(PixelInfoFn fetch, void *ctx, const double *data, int32_t M,
                            int32_t N, int32_t base, int32_t direction, int32_t r0, int32_t r1,
                            int32_t c0, int32_t c1);

// Destinations of at least this many bytes of 32-bit pixels are written past the caches (they
// would not stay there anyway). Tests lower it to reach that path with small images.
extern uint64_t extract_stream_bytes;
// Those destinations are written in strips of this many columns (a multiple of 32), so that
// the pages of the source columns a strip crosses stay in the translation caches. Tests
// lower it as well.
extern uint32_t extract_strip_columns;
// Three-plane sources whose rows do not share their line alignment are written in strips
// too once their columns have at least this many elements. Tests lower it.
extern uint32_t extract_plane_strip_rows;
// Whether 8- and 16-bit elements are converted with 512-bit instructions, 256-color look-ups
// through byte permutations (set where the processor has them). Tests clear it to reach the
// other conversions.
extern bool extract_narrow_512;
// Whether rows without a shared line alignment may take the 512-bit writer where the processor
// has one (narrow one-plane elements); tests clear it to compare the 256-bit one as well.
extern bool extract_staggered_512;
// Double elements are converted with 512-bit instructions where the processor has them; tests
// turn this off to compare them with the 256-bit versions.
extern bool extract_double_512;

// fast = false runs the plain per-row loop (kept as the benchmarks' baseline).
void extract_submatrix(PixelInfoFn fetch, void *ctx, void *dest, uint32_t pixelSize,
                       int32_t destStride, uint32_t width, uint32_t height, const void *data,
                       int32_t elementClass, int imageIsRGB, int windowIsTrueColor, uint32_t M,
                       uint32_t N, int32_t flipX, int32_t topDown, const double *rect,
                       ColortablePtr table, bool fast = true);

} // namespace qzimage
