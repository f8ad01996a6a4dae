// Affine texture mapping of triangles into polygon pixmaps, in 13.19 fixed point.
#include "poly/poly_internal.h"

#include <algorithm>
#include <climits>

namespace {

using qzpoly::PixmapView;

constexpr int32_t kMissing = -32768;
constexpr int kFractionBits = 19;

// Fixed-point coordinates step with two's-complement wrap-around, as 32-bit hardware adds them.
using Fixed = uint32_t;

// The leftmost and rightmost pixel that the edge walks reached on one scanline.
struct SpanRec {
    int16_t xLeft;
    int16_t xRight;
    Fixed uLeft;
    Fixed uRight;
    Fixed vLeft;
    Fixed vRight;
};

int32_t saturate_i32(double v)
{
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v != v) return 0;
    return static_cast<int32_t>(v);
}

// Signed quotient of a fixed-point difference; d is always positive.
Fixed fixed_div(Fixed diff, int32_t d) { return static_cast<Fixed>(static_cast<int32_t>(diff) / d); }

struct Corner {
    int32_t x, y;
    Fixed u, v;
};

class SpanTable {
public:
    SpanTable(SpanRec *recs, int64_t first, int64_t last) : recs_(recs), first_(first), last_(last) {}

    // Ties keep the pixel recorded first. Emptiness is xLeft > xRight rather than a sentinel
    // x, so scanlines at negative x (and at x = 32767) keep their pixels.
    // Checked is false when the table holds every scanline between the vertices, which then
    // holds every scanline a walk reaches.
    template <bool Checked> void record(int32_t x, int32_t y, Fixed u, Fixed v)
    {
        if (Checked && (y < first_ || y > last_)) return;
        SpanRec &r = recs_[y - first_];
        if (r.xLeft > r.xRight) {
            r.xLeft = r.xRight = static_cast<int16_t>(x);
            r.uLeft = r.uRight = u;
            r.vLeft = r.vRight = v;
            return;
        }
        if (r.xLeft > x) {
            r.xLeft = static_cast<int16_t>(x);
            r.uLeft = u;
            r.vLeft = v;
        }
        if (r.xRight < x) {
            r.xRight = static_cast<int16_t>(x);
            r.uRight = u;
            r.vRight = v;
        }
    }

    template <bool Checked> void walk(const Corner &a, const Corner &b)
    {
        if (a.x == kMissing || a.y == kMissing || b.x == kMissing || b.y == kMissing) return;
        const int32_t dx = b.x - a.x, dy = b.y - a.y;
        const int32_t adx = dx < 0 ? -dx : dx;
        const int32_t ady = dy < 0 ? -dy : dy;
        const int32_t s = ((dx > 0 && dy > 0) || (dx < 0 && dy < 0)) ? 1 : -1;
        if (adx > ady) {
            Fixed du = fixed_div(b.u - a.u, adx), dv = fixed_div(b.v - a.v, adx);
            Corner c = a;
            if (a.x > b.x) {
                c = b;
                du = 0u - du;
                dv = 0u - dv;
            }
            int32_t err = 2 * ady - adx;
            for (int32_t i = 0; i <= adx; ++i) {
                record<Checked>(c.x, c.y, c.u, c.v);
                if (err > 0) {
                    err += 2 * (ady - adx);
                    c.y += s;
                } else {
                    err += 2 * ady;
                }
                c.x += 1;
                c.u += du;
                c.v += dv;
            }
        } else {
            Fixed du = 0, dv = 0;
            if (ady != 0) {
                du = fixed_div(b.u - a.u, ady);
                dv = fixed_div(b.v - a.v, ady);
            }
            Corner c = a;
            if (a.y < b.y) {
                c = b;
                du = 0u - du;
                dv = 0u - dv;
            }
            int32_t err = 2 * adx - ady;
            for (int32_t i = 0; i <= ady; ++i) {
                record<Checked>(c.x, c.y, c.u, c.v);
                if (err > 0) {
                    err += 2 * (adx - ady);
                    c.x -= s;
                } else {
                    err += 2 * adx;
                }
                c.y -= 1;
                c.u += du;
                c.v += dv;
            }
        }
    }

private:
    SpanRec *recs_;
    int64_t first_, last_;
};

} // namespace

extern "C" {

void WarpTriangle(const PolyRec *triangle, const Rect *rect, int32_t reserved, uint32_t texH, uint32_t texW,
                  const double *texCoords, const uint32_t *texture, int32_t colorCount, uint32_t *values,
                  uint8_t *mask)
{
    (void)reserved;
    if (colorCount < 1) return;
    if (!triangle || !triangle->vertices || !texCoords || !texture || texH < 1 || texW < 1) return;
    PixmapView view;
    if (!view.init(rect, values, mask)) return;

    Corner c[3];
    for (int k = 0; k < 3; ++k) {
        c[k].x = triangle->vertices[2 * k];
        c[k].y = triangle->vertices[2 * k + 1];
        c[k].u = static_cast<Fixed>(saturate_i32(utRound(texCoords[2 * k] * 524288.0)));
        c[k].v = static_cast<Fixed>(saturate_i32(utRound(texCoords[2 * k + 1] * 524288.0)));
    }

    // Only the scanlines the walks can reach need a record: those between the vertices that
    // belong to a walked edge, within the Rect.
    int64_t yMin = INT64_MAX, yMax = INT64_MIN;
    for (int k = 0; k < 3; ++k) {
        if (c[k].x == kMissing || c[k].y == kMissing) continue;
        yMin = std::min<int64_t>(yMin, c[k].y);
        yMax = std::max<int64_t>(yMax, c[k].y);
    }
    const int64_t vertexTop = yMin, vertexBottom = yMax;
    yMin = std::max(yMin, view.top);
    yMax = std::min(yMax, view.bottom);
    if (yMin > yMax) return;

    // Small triangles keep their span records on the stack.
    const size_t rows = static_cast<size_t>(yMax - yMin + 1);
    constexpr size_t kLocalRows = 128;
    SpanRec local[kLocalRows];
    SpanRec *recs = local;
    if (rows > kLocalRows) {
        recs = static_cast<SpanRec *>(nyCalloc(rows, sizeof(SpanRec)));
        if (!recs) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    }
    for (size_t r = 0; r < rows; ++r) {
        recs[r].xLeft = 32767;
        recs[r].xRight = -1;
    }

    SpanTable table(recs, yMin, yMax);
    if (yMin == vertexTop && yMax == vertexBottom) {
        table.walk<false>(c[0], c[1]);
        table.walk<false>(c[1], c[2]);
        table.walk<false>(c[2], c[0]);
    } else {
        table.walk<true>(c[0], c[1]);
        table.walk<true>(c[1], c[2]);
        table.walk<true>(c[2], c[0]);
    }

    // Scattered small triangles miss the cache on every row; asking for all rows first lets
    // the misses overlap.
    for (size_t r = 0; r < rows; ++r) {
        const SpanRec &s = recs[r];
        if (s.xLeft > s.xRight || s.xLeft < view.left || s.xRight > view.right) continue;
        const size_t o = view.offset(s.xLeft, yMin + static_cast<int64_t>(r));
        __builtin_prefetch(view.values + o, 1);
        __builtin_prefetch(view.values + o + (s.xRight - s.xLeft), 1);
        __builtin_prefetch(view.mask + o, 1);
    }

    const Fixed uMaxCol = texW - 1, uMaxRow = texH - 1;
    const uint32_t maxIndex = static_cast<uint32_t>(colorCount) - 1;
    for (size_t r = 0; r < rows; ++r) {
        const SpanRec &s = recs[r];
        if (s.xLeft > s.xRight) continue;
        const int32_t n = s.xRight - s.xLeft;
        Fixed du = 0, dv = 0;
        if (n != 0) {
            du = fixed_div(s.uRight - s.uLeft, n);
            dv = fixed_div(s.vRight - s.vLeft, n);
        }
        const int64_t x0 = std::max<int64_t>(s.xLeft, view.left);
        const int64_t x1 = std::min<int64_t>(s.xRight, view.right);
        if (x0 > x1) continue;
        const Fixed skip = static_cast<Fixed>(x0 - s.xLeft);
        Fixed u = s.uLeft + skip * du, v = s.vLeft + skip * dv;
        const int64_t y = yMin + static_cast<int64_t>(r);
        const size_t o = view.offset(x0, y);
        uint32_t *vp = view.values + o;
        uint8_t *mp = view.mask + o;
        const int64_t count = x1 - x0 + 1;
        // The rows of small triangles are a few pixels long: a mask store beside each value
        // costs less than a call to memset per row.
        for (int64_t i = 0; i < count; ++i) {
            const Fixed col = std::min<Fixed>(u >> kFractionBits, uMaxCol);
            const Fixed row = std::min<Fixed>(v >> kFractionBits, uMaxRow);
            const uint32_t index = texture[static_cast<size_t>(row) * texW + col];
            vp[i] = std::min(index, maxIndex);
            mp[i] = 1;
            u += du;
            v += dv;
        }
    }
    if (recs != local) nyFree(recs);
}

} // extern "C"
