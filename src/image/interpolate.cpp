// Nearest-neighbour resampling of packed pixel matrices into pixmaps, and RGB matrices of
// intensities packed into true-color pixels.
#include "image/image_internal.h"
#include "image/resample_kernels.h"

#include <cmath>

namespace qzimage {

// Resamples by taking the source element under each destination pixel's centre: resample builds a
// table of source columns and a function for row offsets, then hands both to a transparent or an
// opaque kernel. The exported variants differ in pixel width, stride, whether the origin of rect
// counts and whether high indices are skipped. Separately, true_color_matrix packs three planes of
// doubles using the layout that fetch supplies, and returns a new array that passes to the caller,
// or null for an inverted range or a failed allocation.
uint32_t *true_color_matrix(PixelInfoFn fetch, void *ctx, const double *data, int32_t M,
                            int32_t N, int32_t base, int32_t direction, int32_t r0, int32_t r1,
                            int32_t c0, int32_t c1)
{
    // Widened before subtracting, so that extreme 32-bit bounds cannot overflow.
    const int64_t rows = static_cast<int64_t>(r1) - r0;
    const int64_t cols = static_cast<int64_t>(c1) - c0;
    // Inverted ranges would make a negative count; there is nothing sensible to return for them.
    if (rows < 0 || cols < 0) return nullptr;
    uint32_t *out = static_cast<uint32_t *>(
        nyCalloc(static_cast<size_t>(rows) * static_cast<size_t>(cols), sizeof(uint32_t)));
    if (!out) return nullptr;

    // A driver that fills nothing then gives all-zero pixels rather than stack garbage.
    TrueColorPixelInfo info;
    std::memset(&info, 0, sizeof info);
    fetch(ctx, &info);

    const int64_t step = M;
    // The distance between planes uses the magnitude of M, while step keeps its sign: a negative M
    // walks the columns backwards but still finds green and blue after red.
    const int64_t plane = (M < 0 ? -step : step) * static_cast<int64_t>(N);
    uint32_t *o = out;
    for (int64_t k = 0; k < rows; ++k) {
        const int64_t s = direction == 1 ? base + (r0 + k) : base - (r0 + k);
        for (int64_t j = 0; j < cols; ++j) {
            // Elements are stored column by column. With M = 4, N = 3, s = 1 and j = 2, red is
            // element 9, green 21 and blue 33.
            const int64_t e = s + j * step;
            *o++ = pack_rgb(info, data[e], data[e + plane], data[e + 2 * plane]);
        }
    }
    return out;
}

} // namespace qzimage

namespace {

using namespace qzimage;

// The column table: floor of each destination column's centre, as an unsigned source column.
uint32_t *column_table(uint32_t width, double x0, double xs, bool relative)
{
    uint32_t *col = static_cast<uint32_t *>(nyMalloc(static_cast<size_t>(width) * 4u));
    if (!col) return nullptr;
    for (uint32_t i = 0; i < width; ++i) {
        // The half puts the sample at the pixel's centre. Four columns over a source width of 2
        // give xs = 0.5, centres 0.25, 0.75, 1.25, 1.75 and the table 0, 0, 1, 1.
        const double px = relative ? (i + 0.5) * xs : x0 + (i + 0.5) * xs;
        col[i] = to_u32(std::floor(px));
    }
    return col;
}

template <class Px, bool Transparent>
void resample(Px *dest, ptrdiff_t stride, uint32_t width, uint32_t height, const uint32_t *src,
              uint32_t srcStride, const double *rect, bool relative, uint32_t limit)
{
    const double x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    // A zero width or height divides by zero here, but that quotient is then never used, because
    // no column or row is visited.
    const double xs = (x1 - x0) / width;
    const double ys = (y1 - y0) / height;
    uint32_t *col = column_table(width, x0, xs, relative);
    if (!col && width != 0) return; // no table, no pixels: better than writing through null
    auto rowOffset = [&](uint32_t j) {
        const double py = relative ? (j + 0.5) * ys : y0 + (j + 0.5) * ys;
        // The floor must come before the multiplication, or the offset would land inside a row: py
        // = 1.75 with a stride of 10 gives 10, not 17.
        return to_u32(std::floor(py) * static_cast<double>(srcStride));
    };
    if constexpr (Transparent)
        resample_transparent(dest, stride, width, height, src, col,
                             rowOffset, limit);
    else
        resample_opaque(dest, stride, width, height, src, col, rowOffset);
    nyFree(col);
}

inline ptrdiff_t row_stride(int32_t destStride, uint32_t width)
{
    // Strides count pixels, not bytes. -1 means tightly packed rows; other negative values pass
    // through and step backwards in memory.
    return destStride == -1 ? static_cast<ptrdiff_t>(width) : static_cast<ptrdiff_t>(destStride);
}

} // namespace

extern "C" {

uint32_t *uiTrueColorImageMatrixToUint_32(struct WindowRec_tag *window, const double *data,
                                          int32_t M, int32_t N, int32_t base, int32_t direction,
                                          int32_t r0, int32_t r1, int32_t c0, int32_t c1)
{
    return true_color_matrix(window_pixel_info, window, data, M, N, base, direction, r0, r1, c0,
                             c1);
}

void InterpolateImage(uint32_t *dest, int32_t destStride, uint32_t width, uint32_t height,
                      const uint32_t *src, const void *, uint32_t srcStride, const double *rect,
                      ColortablePtr table)
{
    // Indices at or above the colormap length leave the destination as it was; without a table the
    // limit is 2147483647. The true below makes sampling start at source 0, so only the extent of
    // rect matters.
    const uint32_t limit = static_cast<uint32_t>(colormap_limit(table));
    resample<uint32_t, true>(dest, row_stride(destStride, width), width, height, src, srcStride,
                             rect, true, limit);
}

void InterpolateImage32to32(uint32_t *dest, int32_t destStride, uint32_t width, uint32_t height,
                            const uint32_t *src, const void *, uint32_t srcStride,
                            const double *rect)
{
    resample<uint32_t, false>(dest, row_stride(destStride, width), width, height, src, srcStride,
                              rect, false, 0);
}

void InterpolateImage32to16(uint16_t *dest, uint32_t width, uint32_t height, const uint32_t *src,
                            const void *, uint32_t srcStride, const double *rect)
{
    // There is no stride parameter, so rows are packed at width, and each source pixel keeps only
    // its low 16 bits.
    resample<uint16_t, false>(dest, static_cast<ptrdiff_t>(width), width, height, src, srcStride,
                              rect, false, 0);
}

void InterpolateImage32to8(uint8_t *dest, uint32_t width, uint32_t height, const uint32_t *src,
                           const void *, uint32_t srcStride, const double *rect)
{
    resample<uint8_t, false>(dest, static_cast<ptrdiff_t>(width), width, height, src, srcStride,
                             rect, false, 0);
}

} // extern "C"
