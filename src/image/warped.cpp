// An image of colormap indices drawn onto a convex quadrilateral, row by row, with the texels of
// each row walked by integer error terms.
#include "image/image_internal.h"

#include <cmath>

namespace {

using namespace qzimage;

struct Vertex {
    int32_t x, y;
};

int winding_of(const Vertex *P)
{
    static const int triples[3][3] = {{0, 1, 2}, {1, 2, 3}, {2, 3, 0}};
    for (const auto &t : triples) {
        const Vertex &m = P[t[0]], &j = P[t[1]], &k = P[t[2]];
        const int64_t cross = static_cast<int64_t>(k.x - j.x) * (m.y - j.y) -
                              static_cast<int64_t>(m.x - j.x) * (k.y - j.y);
        if (cross > 0) return 1;
        if (cross < 0) return -1;
    }
    return 0;
}

// The row table. Trivially destructible on purpose: a host error may long-jump out of this frame,
// so nothing here may depend on a destructor; the one way out after the table is made frees it.
struct RowTable {
    int32_t *xStart = nullptr, *xEnd = nullptr;
    double *uStart = nullptr, *uEnd = nullptr, *vStart = nullptr, *vEnd = nullptr;
    void free_all()
    {
        utFree(vEnd);
        utFree(vStart);
        utFree(uEnd);
        utFree(uStart);
        utFree(xEnd);
        utFree(xStart);
        xStart = xEnd = nullptr;
        uStart = uEnd = vStart = vEnd = nullptr;
    }
    // One array of the table. A failure frees the ones made so far before the error is raised,
    // so a host whose errors jump past this frame loses nothing.
    template <class T> T *make(size_t n)
    {
        T *p = static_cast<T *>(utMalloc(n * sizeof(T)));
        if (!p) {
            free_all();
            nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
        }
        return p;
    }
};

// One axis of a span's texel walk.
struct Axis {
    int64_t pos;   // current texel
    int64_t count; // texels the span covers
    int64_t dir;
    int64_t err;
    int64_t D;
    bool steps;
    int64_t lo, hi; // texels that may be read
};

void setup_axis(Axis &a, double s, double e, int64_t n, int64_t lo, int64_t hi)
{
    const int64_t ts = to_i64(s), te = to_i64(e);
    double fraction;
    if (e >= s) {
        a.count = te - ts + 1;
        a.dir = 1;
        fraction = s - std::floor(s);
    } else {
        a.count = ts - te + 1;
        a.dir = -1;
        fraction = std::ceil(s) - s;
    }
    a.pos = ts;
    a.err = 0;
    a.D = 0;
    a.lo = lo;
    a.hi = hi;
    if (a.count > 1) {
        const double ratio = static_cast<double>(n) * static_cast<double>(a.count) / std::fabs(e - s);
        a.err = to_i64(fraction * ratio);
        a.D = to_i64(ratio);
    }
    // A denominator of 0 (a one-pixel span over several texels) cannot pace a walk: the span
    // then shows its first texel.
    a.steps = a.count > 1 && a.D > 0;
}

inline int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Texels the sampling interval [a, b] covers, limited to what a source row can hold.
// Reads stay inside the source: no index below 0, no column past the row stride, no row past
// the sampled rows (the source's row count is not known here). A walk that overshoots by a texel
// inside those bounds reads that texel, as it would unclamped.
void texel_range(double a, double b, int64_t limit, int64_t &lo, int64_t &hi)
{
    const double mx = a < b ? b : a;
    lo = 0;
    hi = limit > 0 ? limit - 1 : to_i64(std::ceil(mx) - 1.0);
    if (hi < lo) hi = lo;
}

void scan_row(uint32_t *drow, int64_t W, int64_t xs, int64_t xe, double uS, double uE, double vS,
              double vE, const uint32_t *src, int64_t stride, uint32_t L, const int64_t *colRange,
              const int64_t *rowRange)
{
    const int64_t n = xe - xs;
    Axis u, v;
    setup_axis(u, uS, uE, n, colRange[0], colRange[1]);
    setup_axis(v, vS, vE, n, rowRange[0], rowRange[1]);
    const bool wide = u.steps && u.count > u.D;
    const int64_t q = wide ? u.count / u.D : 0;
    const int64_t rem = wide ? u.count - q * u.D : 0;
    for (int64_t x = xs;; ++x) {
        const uint32_t t = src[clamp(v.pos, v.lo, v.hi) * stride + clamp(u.pos, u.lo, u.hi)];
        if (t < L && x >= 0 && x < W) drow[x] = t;
        if (x == xe) break;
        if (u.steps) {
            if (!wide) {
                u.err += u.count;
                if (u.err >= u.D) {
                    u.pos += u.dir;
                    u.err -= u.D;
                }
            } else {
                u.err += rem;
                if (u.err >= u.D) {
                    u.pos += u.dir;
                    u.err -= u.D;
                }
                u.pos += q * u.dir;
            }
        }
        if (v.steps) {
            v.err += v.count;
            if (v.err >= v.D) {
                v.pos += v.dir;
                v.err -= v.D;
            }
        }
    }
}

} // namespace

extern "C" {

void InterpolateImageWarped(uint32_t *dest, const Rect *rect, const int16_t *quad,
                            const uint32_t *src, const void *, uint32_t srcStride,
                            const double *samplingRect, ColortablePtr table)
{
    const uint32_t L = static_cast<uint32_t>(colormap_limit(table));
    const int64_t top = rect->top, left = rect->left;
    const int64_t rows = static_cast<int64_t>(rect->bottom) - top + 1;
    const int64_t W = static_cast<int64_t>(rect->right) - left + 1;
    if (rows <= 0 || W <= 0) return;
    const double x0 = samplingRect[0], y0 = samplingRect[1], x1 = samplingRect[2],
                 y1 = samplingRect[3];

    Vertex P[4];
    for (int k = 0; k < 4; ++k) P[k] = Vertex{quad[2 * k], quad[2 * k + 1]};
    const int w = winding_of(P);

    const size_t nrows = static_cast<size_t>(rows);
    RowTable t;
    t.xStart = t.make<int32_t>(nrows);
    t.xEnd = t.make<int32_t>(nrows);
    t.uStart = t.make<double>(nrows);
    t.uEnd = t.make<double>(nrows);
    t.vStart = t.make<double>(nrows);
    t.vEnd = t.make<double>(nrows);
    for (size_t r = 0; r < nrows; ++r) {
        t.xStart[r] = static_cast<int32_t>(W);
        t.xEnd[r] = 0;
        t.uStart[r] = x1;
        t.uEnd[r] = x0;
        t.vStart[r] = y1;
        t.vEnd[r] = y0;
    }

    int start = 3;
    for (int k = 0; k < 3; ++k)
        if (P[k].y == top) {
            start = k;
            break;
        }

    auto inset = [&](double R, int a, int b) {
        return R / 2 / static_cast<double>(std::abs(P[a].x - P[b].x) + 1);
    };
    for (int e = 0; e < 4; ++e) {
        const int c = (start + e) % 4, nx = (c + 1) % 4, p = (c + 3) % 4, q = (nx + 1) % 4;
        const int32_t dx = P[nx].x - P[c].x, dy = P[nx].y - P[c].y;
        if (dy == 0) continue;
        const int32_t sigma = dy > 0 ? 1 : -1;
        const int32_t ady = dy > 0 ? dy : -dy;
        double uc, du, vc, dv;
        switch (c) {
        case 0: {
            uc = x0 + inset(x1 - x0, p, c);
            const double un = x0 + inset(x1 - x0, nx, q);
            du = (un - uc) / ady;
            const double s = (y1 - y0) / (ady + 1);
            vc = y0 + s / 2;
            dv = s;
            break;
        }
        case 1: {
            const double s = (x1 - x0) / (ady + 1);
            uc = x0 + s / 2;
            du = s;
            vc = y1 - inset(y1 - y0, p, c);
            const double vn = y1 - inset(y1 - y0, nx, q);
            dv = (vn - vc) / ady;
            break;
        }
        case 2: {
            uc = x1 - inset(x1 - x0, p, c);
            const double un = x1 - inset(x1 - x0, nx, q);
            du = (un - uc) / ady;
            const double s = -(y1 - y0) / (ady + 1);
            vc = y1 + s / 2;
            dv = s;
            break;
        }
        default: {
            const double s = -(x1 - x0) / (ady + 1);
            uc = x1 + s / 2;
            du = s;
            vc = y0 + inset(y1 - y0, p, c);
            const double vn = y0 + inset(y1 - y0, nx, q);
            dv = (vn - vc) / ady;
            break;
        }
        }
        const bool toStart = w == 0 || (dy > 0 && w == -1) || (dy < 0 && w == 1);
        const bool toEnd = w == 0 || (dy > 0 && w == 1) || (dy < 0 && w == -1);
        const double slope = static_cast<double>(dx) / static_cast<double>(dy);
        for (int32_t k = 0; k <= ady; ++k) {
            const int64_t row = P[c].y - top + static_cast<int64_t>(sigma) * k;
            // Vertices outside the Rect have no row to record.
            if (row < 0 || row >= rows) continue;
            const int64_t x = (P[c].x - left) + to_i64(static_cast<double>(sigma * k) * slope);
            const double u = uc + k * du, v = vc + k * dv;
            const int32_t xi = static_cast<int32_t>(clamp(x, INT32_MIN, INT32_MAX));
            if (toStart) {
                t.xStart[row] = xi;
                t.uStart[row] = u;
                t.vStart[row] = v;
            }
            if (toEnd) {
                t.xEnd[row] = xi;
                t.uEnd[row] = u;
                t.vEnd[row] = v;
            }
        }
    }

    int64_t colRange[2], rowRange[2];
    texel_range(x0, x1, srcStride, colRange[0], colRange[1]);
    texel_range(y0, y1, 0, rowRange[0], rowRange[1]);
    for (size_t r = 0; r < nrows; ++r) {
        const int64_t xs = t.xStart[r], xe = t.xEnd[r];
        if (xs > xe) continue;
        const double uS = t.uStart[r], uE = t.uEnd[r], vS = t.vStart[r], vE = t.vEnd[r];
        // Positions no source can have (non-finite or beyond any index) draw nothing.
        const double big = 1e15;
        if (!(std::fabs(uS) < big && std::fabs(uE) < big && std::fabs(vS) < big && std::fabs(vE) < big))
            continue;
        scan_row(dest + r * static_cast<size_t>(W), W, xs, xe, uS, uE, vS, vE, src, srcStride, L,
                 colRange, rowRange);
    }
    t.free_all();
}

} // extern "C"
