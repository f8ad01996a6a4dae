// One-pass path from a visible part of a column-major image matrix to device pixels.
#include "image/image_internal.h"

namespace {

using namespace qzimage;

// Where every sampled element comes from and where its pixel goes.
struct Geometry {
    unsigned char *dest;
    ptrdiff_t step;   // bytes from one written row to the next, sign included
    bool bottomUp;    // the first sampled row goes to the last destination row
    uint32_t width, height;
    const uint32_t *cols; // source column of each destination column, mirroring applied
    uint32_t M;
    double rowBase, ys;

    uint32_t row(uint32_t j) const { return to_u32(rowBase + j * ys); }
    size_t colOffset(uint32_t i) const { return static_cast<size_t>(cols[i]) * M; }
    unsigned char *rowPtr(uint32_t j) const
    {
        const ptrdiff_t k = bottomUp ? static_cast<ptrdiff_t>(height) - 1 - j : j;
        return dest + k * step;
    }
};

template <class Px> inline void put(unsigned char *p, uint32_t v)
{
    const Px x = static_cast<Px>(v);
    std::memcpy(p, &x, sizeof x);
}

// The plain loop: row by row, pixel by pixel. Reading a column-major matrix this way strides
// through memory by a whole column per pixel.
template <class Px, class Src, class Conv>
void run_plain(const Geometry &g, const Src *data, const Conv &conv)
{
    for (uint32_t j = 0; j < g.height; ++j) {
        const uint32_t r = g.row(j);
        unsigned char *d = g.rowPtr(j);
        for (uint32_t i = 0; i < g.width; ++i) put<Px>(d + i * sizeof(Px), conv(data + g.colOffset(i) + r));
    }
}

// Tiles: a block of source columns is read down the columns (contiguous memory) into a small
// buffer laid out as destination rows, which are then written out whole.
template <class Px, class Src, class Conv>
void run_tiled(const Geometry &g, const Src *data, const Conv &conv)
{
    constexpr uint32_t TH = 64, TW = 64, kAhead = 8;
    alignas(32) Px buf[TH * TW];
    uint32_t rows[TH];
    for (uint32_t j0 = 0; j0 < g.height; j0 += TH) {
        const uint32_t th = g.height - j0 < TH ? g.height - j0 : TH;
        for (uint32_t jj = 0; jj < th; ++jj) rows[jj] = g.row(j0 + jj);
        // Columns lie a whole column apart, beyond what the hardware prefetcher follows: ask
        // for the lines of the column a few columns ahead.
        const size_t runBytes = static_cast<size_t>(rows[th - 1] - rows[0]) * sizeof(Src);
        const bool ascending = rows[th - 1] >= rows[0] && runBytes <= 4096;
        for (uint32_t i0 = 0; i0 < g.width; i0 += TW) {
            const uint32_t tw = g.width - i0 < TW ? g.width - i0 : TW;
            for (uint32_t ii = 0; ii < tw; ++ii) {
                if (ascending && i0 + ii + kAhead < g.width) {
                    const uintptr_t p = reinterpret_cast<uintptr_t>(data) +
                                        (g.colOffset(i0 + ii + kAhead) + rows[0]) * sizeof(Src);
                    for (size_t b = 0; b < runBytes + 64; b += 64)
                        __builtin_prefetch(reinterpret_cast<const void *>(p + b));
                }
                const Src *c = data + g.colOffset(i0 + ii);
                for (uint32_t jj = 0; jj < th; ++jj) buf[jj * TW + ii] = static_cast<Px>(conv(c + rows[jj]));
            }
            for (uint32_t jj = 0; jj < th; ++jj) {
                unsigned char *d = g.rowPtr(j0 + jj) + static_cast<size_t>(i0) * sizeof(Px);
                std::memcpy(d, buf + jj * TW, tw * sizeof(Px));
            }
        }
    }
}

template <class Px, class Src, class Conv>
void run(const Geometry &g, const Src *data, const Conv &conv, bool fast)
{
    // Reordering the writes is only invisible when no two pixels share a byte.
    const ptrdiff_t a = g.step < 0 ? -g.step : g.step;
    const bool disjoint = g.height <= 1 || a >= static_cast<ptrdiff_t>(g.width * sizeof(Px));
    if (fast && disjoint)
        run_tiled<Px>(g, data, conv);
    else
        run_plain<Px>(g, data, conv);
}

// --- element conversions -------------------------------------------------------------------

// 1-based double index to a 0-based index clamped to [0, limit - 1].
inline uint32_t double_index(double v, double limitD, int32_t limit)
{
    if (v > limitD) return static_cast<uint32_t>(limit - 1);
    if (v > 1.0) return to_u32(v) - 1u;
    return 0;
}

inline uint32_t int_index(uint32_t v, int32_t limit)
{
    return static_cast<int64_t>(v) >= limit ? static_cast<uint32_t>(limit - 1) : v;
}

struct IndexDouble {
    double limitD;
    int32_t limit;
    uint32_t operator()(const double *p) const { return double_index(*p, limitD, limit); }
};

template <class Src> struct IndexInt {
    int32_t limit;
    uint32_t operator()(const Src *p) const { return int_index(*p, limit); }
};

struct IndexTable8 {
    const uint32_t *tab;
    uint32_t operator()(const uint8_t *p) const { return tab[*p]; }
};

// Colors of the combined map, packed, optionally from a look-up table.
struct MapColors {
    const TrueColorPixelInfo *info;
    const double *map;
    uint32_t K;
    const uint32_t *lut;

    uint32_t pack(uint32_t e) const
    {
        return shl(to_u32(map[e] * info->redMax), info->redShift) +
               shl(to_u32(map[K + e] * info->greenMax), info->greenShift) +
               shl(to_u32(map[2 * static_cast<size_t>(K) + e] * info->blueMax), info->blueShift);
    }
    uint32_t operator[](uint32_t e) const { return lut ? lut[e] : pack(e); }
};

struct MappedDouble {
    MapColors colors;
    double kD;
    uint32_t operator()(const double *p) const
    {
        return colors[double_index(*p, kD, static_cast<int32_t>(colors.K))];
    }
};

template <class Src> struct MappedInt {
    MapColors colors;
    int32_t limit;
    uint32_t value(uint32_t v) const
    {
        uint32_t e = int_index(v, limit);
        // A colormap length beyond the combined map (a stale table) must not read past it.
        if (e >= colors.K) e = colors.K - 1;
        return colors[e];
    }
    uint32_t operator()(const Src *p) const { return value(*p); }
};

struct RgbDouble {
    const TrueColorPixelInfo *info;
    size_t plane;
    uint32_t operator()(const double *p) const
    {
        return pack_rgb(*info, p[0], p[plane], p[2 * plane]);
    }
};

// Integer RGB: a channel is scaled up by mul, or, when any channel cannot, all are divided.
struct ChannelScale {
    bool multiply;
    uint32_t factor[3];
    int32_t shift[3];

    ChannelScale(const TrueColorPixelInfo &info, double range)
    {
        const double maxima[3] = {info.redMax, info.greenMax, info.blueMax};
        const int32_t shifts[3] = {info.redShift, info.greenShift, info.blueShift};
        uint32_t mul[3], div[3];
        for (int c = 0; c < 3; ++c) {
            mul[c] = to_u32(maxima[c] * (1.0 / range) + 0.5);
            div[c] = to_u32(range / maxima[c]);
            shift[c] = shifts[c];
        }
        multiply = mul[0] != 0 && mul[1] != 0 && mul[2] != 0;
        for (int c = 0; c < 3; ++c) factor[c] = multiply ? mul[c] : div[c];
    }
    uint32_t channel(int c, uint32_t v) const
    {
        uint32_t x;
        if (multiply)
            x = v * factor[c];
        else
            x = factor[c] != 0 ? v / factor[c] : 0; // a channel wider than the data: nothing
        return shl(x, shift[c]);
    }
};

struct RgbTable8 {
    const uint32_t *tab; // 3 x 256 shifted channel values
    size_t plane;
    uint32_t operator()(const uint8_t *p) const
    {
        return tab[p[0]] + tab[256 + p[plane]] + tab[512 + p[2 * plane]];
    }
};

struct Rgb16 {
    const ChannelScale *scale;
    size_t plane;
    uint32_t operator()(const uint16_t *p) const
    {
        return scale->channel(0, p[0]) + scale->channel(1, p[plane]) +
               scale->channel(2, p[2 * plane]);
    }
};

// Frees the scratch blocks on every way out, an unwinding host error included.
struct Scratch {
    uint32_t *cols = nullptr;
    uint32_t *lut = nullptr;
    ~Scratch()
    {
        utFree(lut);
        nyFree(cols);
    }
};

template <class Px>
void index_path(const Geometry &g, const void *data, int32_t elementClass, int32_t L, bool fast)
{
    switch (elementClass) {
    case 0: run<Px>(g, static_cast<const double *>(data), IndexDouble{static_cast<double>(L), L}, fast); break;
    case 1: {
        uint32_t tab[256];
        for (uint32_t v = 0; v < 256; ++v) tab[v] = int_index(v, L);
        run<Px>(g, static_cast<const uint8_t *>(data), IndexTable8{tab}, fast);
        break;
    }
    default: run<Px>(g, static_cast<const uint16_t *>(data), IndexInt<uint16_t>{L}, fast); break;
    }
}

} // namespace

namespace qzimage {

void extract_submatrix(PixelInfoFn fetch, void *ctx, void *dest, uint32_t pixelSize,
                       int32_t destStride, uint32_t width, uint32_t height, const void *data,
                       int32_t elementClass, int imageIsRGB, int windowIsTrueColor, uint32_t M,
                       uint32_t N, int32_t flipX, int32_t topDown, const double *rect,
                       ColortablePtr table, bool fast)
{
    const int32_t L = colormap_limit(table);
    const double x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    const double xs = (x1 - x0) / width;
    const double ys = (y1 - y0) / height;

    Geometry g;
    g.dest = static_cast<unsigned char *>(dest);
    g.step = (destStride == -1 ? static_cast<ptrdiff_t>(width) : static_cast<ptrdiff_t>(destStride)) *
             static_cast<ptrdiff_t>(pixelSize);
    g.bottomUp = topDown == 0;
    g.width = width;
    g.height = height;
    g.M = M;
    g.rowBase = y0 + 0.5 * ys;
    g.ys = ys;

    Scratch scratch;
    scratch.cols = static_cast<uint32_t *>(nyMalloc(static_cast<size_t>(width) * 4u));
    if (!scratch.cols && width != 0) return; // nowhere to put the columns: draw nothing
    const double colBase = x0 + 0.5 * xs;
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t c = to_u32(colBase + i * xs);
        scratch.cols[flipX == 1 ? width - 1 - i : i] = c;
    }
    g.cols = scratch.cols;

    if (elementClass < 0 || elementClass > 2) return;

    if (!windowIsTrueColor) {
        switch (pixelSize) {
        case 1: index_path<uint8_t>(g, data, elementClass, L, fast); break;
        case 2: index_path<uint16_t>(g, data, elementClass, L, fast); break;
        case 4: index_path<uint32_t>(g, data, elementClass, L, fast); break;
        default: break;
        }
        return;
    }

    TrueColorPixelInfo info;
    std::memset(&info, 0, sizeof info);
    fetch(ctx, &info);
    const size_t plane = static_cast<size_t>(M) * N;

    if (imageIsRGB) {
        if (elementClass == 0) {
            run<uint32_t>(g, static_cast<const double *>(data), RgbDouble{&info, plane}, fast);
        } else if (elementClass == 1) {
            const ChannelScale scale(info, 256.0);
            uint32_t tab[3 * 256];
            for (int c = 0; c < 3; ++c)
                for (uint32_t v = 0; v < 256; ++v) tab[c * 256 + v] = scale.channel(c, v);
            run<uint32_t>(g, static_cast<const uint8_t *>(data), RgbTable8{tab, plane}, fast);
        } else {
            const ChannelScale scale(info, 65536.0);
            run<uint32_t>(g, static_cast<const uint16_t *>(data), Rgb16{&scale, plane}, fast);
        }
        return;
    }

    // An indexed image on a true-color window needs colors: without any, draw nothing.
    if (!table || table->combined_map_length <= 0 || !table->combined_map_data) return;
    MapColors colors{&info, table->combined_map_data,
                     static_cast<uint32_t>(table->combined_map_length), nullptr};
    if (colors.K < width * height) {
        scratch.lut = static_cast<uint32_t *>(utMallocWithCheck(static_cast<size_t>(colors.K) * 4u));
        for (uint32_t e = 0; e < colors.K; ++e) scratch.lut[e] = colors.pack(e);
        colors.lut = scratch.lut;
    }
    if (elementClass == 1) {
        uint32_t tab[256];
        const MappedInt<uint8_t> m8{colors, L};
        for (uint32_t v = 0; v < 256; ++v) tab[v] = m8.value(v);
        run<uint32_t>(g, static_cast<const uint8_t *>(data), IndexTable8{tab}, fast);
    } else if (elementClass == 2) {
        run<uint32_t>(g, static_cast<const uint16_t *>(data), MappedInt<uint16_t>{colors, L}, fast);
    } else {
        run<uint32_t>(g, static_cast<const double *>(data),
                      MappedDouble{colors, static_cast<double>(colors.K)}, fast);
    }
}

} // namespace qzimage

extern "C" {

void ExtractSubMatrixAndInterpolateIntoPixmap(struct WindowRec_tag *window, void *dest,
                                              uint32_t pixelSize, int32_t destStride,
                                              uint32_t width, uint32_t height, const void *data,
                                              int32_t elementClass, int imageIsRGB,
                                              int windowIsTrueColor, uint32_t M, uint32_t N,
                                              int32_t flipX, int32_t topDown, const double *rect,
                                              ColortablePtr table)
{
    extract_submatrix(window_pixel_info, window, dest, pixelSize, destStride, width, height, data,
                      elementClass, imageIsRGB, windowIsTrueColor, M, N, flipX, topDown, rect,
                      table);
}

} // extern "C"
