// Floyd-Steinberg error diffusion: to black and white from color indices, and from true-color
// pixels onto a table's combined map.
#include "color/color_internal.h"
#include "color/colortable_internal.h"
#include "color/dither_internal.h"
#include "qzgui/image.h"
#include "qzgui/wm.h"

#include <cstring>

namespace {

const char kOutOfMemory[] = "Out of memory";

// Truncation toward zero of a double that may lie outside the integer range or be NaN: such
// values have no defined conversion, so they saturate (NaN gives 0).
int32_t trunc_i32(double x)
{
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(x);
}

ColorPtr g_scratch = nullptr; // looks up white and black in the fixed list; lives forever

int16_t gray_of(double r, double g, double b)
{
    return static_cast<int16_t>(trunc_i32(r * 0.3 * 255 + g * 0.59 * 255 + b * 0.11 * 255));
}

} // namespace

namespace qzdither {

void build_inverse_colormap(const int32_t *map, int32_t L, int32_t *inverse, uint32_t *dist)
{
    // Every color is scored against every cell, in index order, keeping strictly smaller
    // distances: the exact nearest color with ties to the lower index. An incremental scan
    // that stops at the first row without an improvement can miss cells behind such a row.
    for (int i = 0; i < 32768; ++i) dist[i] = 0xFFFFFFFFu;
    for (int32_t c = 0; c < L; ++c) {
        const int32_t R = map[c], G = map[L + c], B = map[2 * L + c];
        uint32_t db2[32];
        for (int cb = 0; cb < 32; ++cb) {
            const int32_t d = B - (8 * cb + 4);
            db2[cb] = static_cast<uint32_t>(d * d);
        }
        for (int cr = 0; cr < 32; ++cr) {
            const int32_t dr = R - (8 * cr + 4);
            for (int cg = 0; cg < 32; ++cg) {
                const int32_t dg = G - (8 * cg + 4);
                const uint32_t base = static_cast<uint32_t>(dr * dr + dg * dg);
                uint32_t *drow = dist + cr * 1024 + cg * 32;
                int32_t *irow = inverse + cr * 1024 + cg * 32;
                for (int cb = 0; cb < 32; ++cb) {
                    const uint32_t d = base + db2[cb];
                    const bool nearer = d < drow[cb];
                    drow[cb] = nearer ? d : drow[cb];
                    irow[cb] = nearer ? c : irow[cb];
                }
            }
        }
    }
}

} // namespace qzdither

namespace {

// One channel of the true-color decoding: mask after shifting, and the scale to 0..255.
struct Channel {
    uint32_t max;
    int32_t shift;
    double scale;
    bool valid;
    const int32_t *lut; // scaled value per channel value when max is small, else null
    int32_t decode(uint32_t p) const
    {
        if (!valid) return 0;
        const uint32_t v = (p >> shift) & max;
        if (lut) return lut[v];
        const double s = static_cast<double>(v) * scale;
        // Products past this bound are clamped to 255 later whatever errors they receive.
        return s >= 1073741824.0 ? 1073741824 : static_cast<int32_t>(s);
    }
};

Channel make_channel(double max, int32_t shift)
{
    Channel ch{};
    if (!(max >= 0.0)) ch.max = 0;
    else if (max >= 4294967296.0) ch.max = 0xFFFFFFFFu;
    else ch.max = static_cast<uint32_t>(max);
    ch.shift = shift;
    ch.valid = shift >= 0 && shift <= 31;
    // Channels of at most one level above zero would divide by zero or less: they scale as if
    // the largest value minus one were 1.
    const double divisor = max - 1.0 > 0.0 ? max - 1.0 : 1.0;
    ch.scale = 255.5 / divisor;
    ch.lut = nullptr;
    return ch;
}

inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Lines diffused side by side: line j of a band runs two pixels behind line j - 1, by which
// time every error it receives from above has arrived. Integer sums do not depend on the order
// of their terms, so the result is the one of a line-by-line walk.
const int kBand = 4;

struct Line {
    int32_t *r, *g, *b; // this line's values, with one padding entry at each end
    uint32_t *out;
    int32_t cr, cg, cb; // 7/16 shares travelling right
};

struct Diffuser {
    const int32_t *inverse;
    const uint32_t *nearest;     // per cell, the 8-bit values of its map color, packed
    const int32_t *t1, *t3, *t5, *t7; // indexed by error + 256

    inline void pixel(Line &ln, Line &below, int32_t x) const
    {
        const int32_t R = clamp255(ln.r[x + 1] + ln.cr);
        const int32_t G = clamp255(ln.g[x + 1] + ln.cg);
        const int32_t B = clamp255(ln.b[x + 1] + ln.cb);
        const int32_t c = inverse[((R & ~7) << 7) + ((G & ~7) << 2) + (B >> 3)];
        ln.out[x] = static_cast<uint32_t>(c);
        // The map color comes with the cell, not through the index: one look-up less on the
        // path from one pixel's error to the next pixel's value. Adding 256 puts the error on
        // its table position.
        const uint32_t m = nearest[((R & ~7) << 7) + ((G & ~7) << 2) + (B >> 3)];
        const int32_t er = R - static_cast<int32_t>(m >> 16) + 256, eg = G - static_cast<int32_t>((m >> 8) & 255) + 256,
                      eb = B - static_cast<int32_t>(m & 255) + 256;
        ln.cr = t7[er];
        ln.cg = t7[eg];
        ln.cb = t7[eb];
        below.r[x] += t3[er];
        below.g[x] += t3[eg];
        below.b[x] += t3[eb];
        below.r[x + 1] += t5[er];
        below.g[x + 1] += t5[eg];
        below.b[x + 1] += t5[eb];
        below.r[x + 2] += t1[er];
        below.g[x + 2] += t1[eg];
        below.b[x + 2] += t1[eb];
    }
};

void decode_line(const uint32_t *px, int32_t width, const Channel ch[3], int32_t *r, int32_t *g, int32_t *b)
{
    r[0] = g[0] = b[0] = 0;
    r[width + 1] = g[width + 1] = b[width + 1] = 0;
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t p = px[x];
        r[x + 1] = ch[0].decode(p);
        g[x + 1] = ch[1].decode(p);
        b[x + 1] = ch[2].decode(p);
    }
}

void dither_truecolor(struct WindowRec_tag *window, int32_t height, int32_t width, const uint32_t *pixels,
                      uint32_t *indices, const int32_t *inverse, uint32_t *nearest, int32_t *map, int32_t L,
                      int32_t *planes[3],
                      int32_t *errors, int32_t *luts)
{
    TrueColorPixelInfo info;
    std::memset(&info, 0, sizeof info);
    wm_GetTrueColorPixelInfo(window, &info);
    Channel ch[3] = {make_channel(info.redMax, info.redShift), make_channel(info.greenMax, info.greenShift),
                     make_channel(info.blueMax, info.blueShift)};
    for (int c = 0; c < 3; ++c)
        if (ch[c].max <= 255) {
            int32_t *lut = luts + 256 * c;
            for (uint32_t v = 0; v <= ch[c].max; ++v) lut[v] = static_cast<int32_t>(static_cast<double>(v) * ch[c].scale);
            ch[c].lut = lut;
        }

    // Shares of an error e at position e + 256, rounded half away from zero.
    const int weights[4] = {1, 3, 5, 7};
    for (int k = 0; k < 4; ++k)
        for (int e = -256; e < 256; ++e)
            errors[512 * k + e + 256] = e >= 0 ? (weights[k] * e + 8) / 16 : -((weights[k] * -e + 8) / 16);
    // The distance buffer is done with; it now holds each cell's map color.
    for (int cell = 0; cell < 32768; ++cell) {
        const int32_t c = inverse[cell];
        nearest[cell] = (static_cast<uint32_t>(map[c]) << 16) | (static_cast<uint32_t>(map[L + c]) << 8) |
                        static_cast<uint32_t>(map[2 * L + c]);
    }
    Diffuser d{inverse, nearest, errors, errors + 512, errors + 1024, errors + 1536};
    const size_t stride = static_cast<size_t>(width) + 2;
    auto line_buf = [&](int c, int32_t y) { return planes[c] + static_cast<size_t>(y % (kBand + 1)) * stride; };

    decode_line(pixels, width, ch, line_buf(0, 0), line_buf(1, 0), line_buf(2, 0));
    for (int32_t y0 = 0; y0 < height; y0 += kBand) {
        const int32_t n = height - y0 < kBand ? height - y0 : kBand;
        Line lines[kBand + 1];
        for (int32_t j = 0; j <= n; ++j) {
            const int32_t y = y0 + j;
            lines[j] = Line{line_buf(0, y), line_buf(1, y), line_buf(2, y),
                            indices + static_cast<size_t>(y < height ? y : 0) * width, 0, 0, 0};
            // Lines below the first are read in full before any of their pixels is diffused;
            // the line after the last one only collects errors that fall off the image.
            if (j > 0 && y < height)
                decode_line(pixels + static_cast<size_t>(y) * width, width, ch, lines[j].r, lines[j].g, lines[j].b);
            else if (j > 0)
                decode_line(pixels, 0, ch, lines[j].r, lines[j].g, lines[j].b);
        }
        const int32_t span = width + 2 * (n - 1);
        if (n == kBand && width >= 2 * (kBand - 1)) {
            // Start-up and wind-down with bounds checks, the middle with every line active.
            int32_t t = 0;
            for (; t < 2 * (kBand - 1); ++t)
                for (int32_t j = 0; j < kBand; ++j) {
                    const int32_t x = t - 2 * j;
                    if (x >= 0 && x < width) d.pixel(lines[j], lines[j + 1], x);
                }
            // The middle keeps its pointers and travelling shares in locals, so they stay in
            // registers instead of going through the line records on every pixel.
            Line l0 = lines[0], l1 = lines[1], l2 = lines[2], l3 = lines[3], l4 = lines[4];
            for (; t < width; ++t) {
                d.pixel(l0, l1, t);
                d.pixel(l1, l2, t - 2);
                d.pixel(l2, l3, t - 4);
                d.pixel(l3, l4, t - 6);
            }
            lines[0] = l0, lines[1] = l1, lines[2] = l2, lines[3] = l3, lines[4] = l4;
            for (; t < span; ++t)
                for (int32_t j = 0; j < kBand; ++j) {
                    const int32_t x = t - 2 * j;
                    if (x >= 0 && x < width) d.pixel(lines[j], lines[j + 1], x);
                }
        } else {
            for (int32_t t = 0; t < span; ++t)
                for (int32_t j = 0; j < n; ++j) {
                    const int32_t x = t - 2 * j;
                    if (x >= 0 && x < width) d.pixel(lines[j], lines[j + 1], x);
                }
        }
    }
}

} // namespace

extern "C" {

void DitherPixMap(uint32_t *pixels, int32_t width, int32_t height, ColortablePtr table)
{
    if (!g_scratch) g_scratch = create_ColorPtr();
    g_scratch->red = g_scratch->green = g_scratch->blue = 1.0;
    const int32_t w = fixed_ColorPtr_to_index(g_scratch, table);
    g_scratch->red = g_scratch->green = g_scratch->blue = 0.0;
    const int32_t k = fixed_ColorPtr_to_index(g_scratch, table);
    if (width <= 0 || height <= 0) return;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const int32_t L = table->combined_map_length > 0 ? table->combined_map_length : 0;
    const int32_t F = table->fixed_length > 0 ? table->fixed_length : 0;

    if (w < table->fixed_length && k < table->fixed_length) {
        const uint32_t W = static_cast<uint32_t>(w + L), K = static_cast<uint32_t>(k + L);
        size_t i = 0;
        for (; i < count; ++i) {
            if (pixels[i] == W) pixels[i] = 0;
            else if (pixels[i] == K) pixels[i] = 1;
            else break;
        }
        if (i == count) return;
        for (size_t j = 0; j < i; ++j) pixels[j] = pixels[j] == 0 ? W : K;
    }

    const size_t entries = static_cast<size_t>(L) + static_cast<size_t>(F);
    int16_t *gray = static_cast<int16_t *>(nyMalloc(entries * sizeof(int16_t)));
    int16_t *cur = static_cast<int16_t *>(nyMalloc(static_cast<size_t>(width) * sizeof(int16_t)));
    int16_t *next = static_cast<int16_t *>(nyMalloc(static_cast<size_t>(width) * sizeof(int16_t)));
    if (!gray || !cur || !next) {
        nyFree(gray);
        nyFree(cur);
        nyFree(next);
        nyErrMsgTxt(kOutOfMemory);
    }
    const double *cm = table->combined_map_data;
    for (int32_t j = 0; j < L; ++j) gray[j] = gray_of(cm[j], cm[L + j], cm[2 * L + j]);
    const double *fx = table->fixed_data;
    for (int32_t j = 0; j < F; ++j) gray[L + j] = gray_of(fx[j], fx[F + j], fx[2 * F + j]);

    // A pixel that names no color of the table has no gray level; it counts as black.
    auto load = [&](int16_t *buf, const uint32_t *line) {
        for (int32_t x = 0; x < width; ++x) buf[x] = line[x] < entries ? gray[line[x]] : 0;
    };
    load(cur, pixels);
    for (int32_t y = 0; y < height; ++y) {
        uint32_t *line = pixels + static_cast<size_t>(y) * width;
        const bool below = y < height - 1;
        if (below) load(next, line + width);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t v = cur[x];
            const uint32_t out = utRound(v * 0.00390625) >= 1 ? 0 : 1;
            line[x] = out;
            const int32_t e = out == 0 ? v - 255 : v;
            if (e == 0) continue;
            if (x < width - 1) {
                cur[x + 1] = static_cast<int16_t>(cur[x + 1] + (7 * e) / 16);
                if (below) next[x + 1] = static_cast<int16_t>(next[x + 1] + e / 16);
            }
            if (below) {
                next[x] = static_cast<int16_t>(next[x] + (5 * e) / 16);
                if (x > 0) next[x - 1] = static_cast<int16_t>(next[x - 1] + (3 * e) / 16);
            }
        }
        int16_t *t = cur;
        cur = next;
        next = t;
    }
    nyFree(gray);
    nyFree(cur);
    nyFree(next);
}

void dither_wrapper(struct WindowRec_tag *window, int32_t height, int32_t width, const uint32_t *pixels,
                    uint32_t *indices, ColortablePtr table)
{
    const int32_t L = table->combined_map_length;
    // Nothing to map onto, or nothing to map: no index is written.
    if (L <= 0 || width <= 0 || height <= 0) return;

    const size_t line = static_cast<size_t>(width) + 2;
    int32_t *inverse = static_cast<int32_t *>(nyCalloc(32768, sizeof(int32_t)));
    uint32_t *dist = static_cast<uint32_t *>(nyCalloc(32768, sizeof(uint32_t)));
    int32_t *map = static_cast<int32_t *>(nyCalloc(3 * static_cast<size_t>(L), sizeof(int32_t)));
    int32_t *planes[3];
    for (int c = 0; c < 3; ++c) planes[c] = static_cast<int32_t *>(nyCalloc((kBand + 1) * line, sizeof(int32_t)));
    int32_t *errors = static_cast<int32_t *>(nyCalloc(4 * 512, sizeof(int32_t)));
    int32_t *luts = static_cast<int32_t *>(nyCalloc(3 * 256, sizeof(int32_t)));
    auto release = [&] {
        nyFree(inverse);
        nyFree(dist);
        nyFree(map);
        for (int c = 0; c < 3; ++c) nyFree(planes[c]);
        nyFree(errors);
        nyFree(luts);
    };
    if (!inverse || !dist || !map || !planes[0] || !planes[1] || !planes[2] || !errors || !luts) {
        release();
        nyErrMsgTxt(kOutOfMemory);
    }

    const double *cm = table->combined_map_data;
    for (int32_t i = 0; i < 3 * L; ++i) {
        const int32_t v = trunc_i32(cm[i] * 255 + 0.5);
        map[i] = v < 0 ? 0 : (v > 255 ? 255 : v); // the map setters keep values in 0..1
    }
    qzdither::build_inverse_colormap(map, L, inverse, dist);
    try {
        dither_truecolor(window, height, width, pixels, indices, inverse, dist, map, L, planes, errors, luts);
    } catch (...) {
        release(); // the driver's pixel-info query may raise
        throw;
    }
    release();
}

} // extern "C"
