// Affine texture mapping of triangles into polygon pixmaps, in 13.19 fixed point.
#include "poly/poly_internal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define QZ_WARP_X86 1
#include "color/lane_choice.h"
#include <immintrin.h>
#else
#define QZ_WARP_X86 0
#endif

namespace {

using qzpoly::PixmapView;
using qzpoly::prefetch_bounds;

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

// A texture coordinate in 13.19 fixed point: t * 2^19 rounded half away from zero (as utRound
// does), saturated to 32 bits, NaN giving 0. Written out because the two calls per coordinate
// cost more than the rest of a small triangle's set-up.
Fixed to_fixed(double t)
{
    const double x = t * 524288.0;
    if (x != x) return 0u;
    // The rounded value reaches INT32_MAX from 2^31 - 1.5 up and INT32_MIN from -2^31 + 0.5 down.
    if (x >= 2147483646.5) return static_cast<Fixed>(INT32_MAX);
    if (x <= -2147483647.5) return static_cast<Fixed>(INT32_MIN);
    // Below 2^31 in magnitude x minus its truncation is exact.
    const int64_t whole = static_cast<int64_t>(x);
    const double fraction = x - static_cast<double>(whole);
    const int64_t rounded = whole + (fraction >= 0.5 ? 1 : 0) - (fraction <= -0.5 ? 1 : 0);
    return static_cast<Fixed>(static_cast<int32_t>(rounded));
}

// Signed quotient of a fixed-point difference; d is always positive.
Fixed fixed_div(Fixed diff, int32_t d) { return static_cast<Fixed>(static_cast<int32_t>(diff) / d); }

// fixed_div of two differences by the same d, below 2^16 (a difference of 16-bit coordinates),
// as one double division: a quotient that is not a whole number lies at least 1/d below the next
// one in magnitude, and the double's rounding error is at most 2^-23 for 32-bit numerators, so
// the truncated double quotient is the integer one.
inline void fixed_div2(Fixed a, Fixed b, int32_t d, Fixed &qa, Fixed &qb)
{
#if defined(__SSE2__)
    const __m128d n = _mm_set_pd(static_cast<double>(static_cast<int32_t>(b)), static_cast<double>(static_cast<int32_t>(a)));
    const __m128i q = _mm_cvttpd_epi32(_mm_div_pd(n, _mm_set1_pd(static_cast<double>(d))));
    qa = static_cast<Fixed>(_mm_cvtsi128_si32(q));
    qb = static_cast<Fixed>(_mm_cvtsi128_si32(_mm_srli_si128(q, 4)));
#else
    qa = fixed_div(a, d);
    qb = fixed_div(b, d);
#endif
}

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

    // The walk of an edge with more columns than rows (adx > ady), from its left end c, one
    // scanline at a time. Its x rises pixel by pixel, so of a scanline's run of pixels only the
    // first and the last can change the record: recording those two leaves it as recording all
    // would. The run ends at the first pixel whose error is positive.
    template <bool Checked>
    __attribute__((always_inline)) void shallow(Corner c, int32_t adx, int32_t ady, int32_t s, Fixed du, Fixed dv)
    {
        const int32_t twoAdx = 2 * adx, twoAdy = 2 * ady;
        int32_t err = twoAdy - adx;
        // Pixels after the first on the first scanline: the first j with err + j * twoAdy > 0.
        int32_t more = ady == 0 ? adx : (err > 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(-err) / static_cast<uint32_t>(twoAdy)) + 1);
        // After a step down the error lies in (twoAdy - twoAdx, 2 * twoAdy - twoAdx], so the next
        // run's extra pixels are q or q + 1, q = twoAdx / twoAdy - 1, decided by one comparison.
        const int32_t q = ady == 0 ? 0 : twoAdx / twoAdy - 1;
        const int32_t threshold = q * twoAdy;
        int32_t left = adx;  // pixels after c still to record
        for (;;) {
            const int32_t j = std::min(more, left);
            record<Checked>(c.x, c.y, c.u, c.v);
            if (j > 0) record<Checked>(c.x + j, c.y, c.u + static_cast<Fixed>(j) * du, c.v + static_cast<Fixed>(j) * dv);
            if (j == left) return;
            err += j * twoAdy + twoAdy - twoAdx;
            c.y += s;
            c.x += j + 1;
            c.u += static_cast<Fixed>(j + 1) * du;
            c.v += static_cast<Fixed>(j + 1) * dv;
            left -= j + 1;
            more = q + (-err >= threshold ? 1 : 0);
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
            shallow<Checked>(c, adx, ady, s, du, dv);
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
            const int32_t stay = 2 * adx, move = 2 * (adx - ady) - stay;
            for (int32_t i = 0; i <= ady; ++i) {
                record<Checked>(c.x, c.y, c.u, c.v);
                const int32_t m = -static_cast<int32_t>(err > 0);
                err += stay + (move & m);
                c.x -= s & m;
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

// What a span fill reads: the texture, its clamps and the index clamp.
struct TexelSource {
    const uint32_t *texture;
    uint32_t texW;
    Fixed uMaxCol, uMaxRow;
    uint32_t maxIndex;
    uint32_t at(Fixed u, Fixed v) const
    {
        const Fixed col = std::min<Fixed>(u >> kFractionBits, uMaxCol);
        const Fixed row = std::min<Fixed>(v >> kFractionBits, uMaxRow);
        return std::min(texture[static_cast<size_t>(row) * texW + col], maxIndex);
    }
};

// count pixels of one scanline from texture position (u, v), stepping by (du, dv).
inline void fill_run(const TexelSource &src, uint32_t *vp, uint8_t *mp, int64_t count, Fixed u, Fixed v, Fixed du,
                     Fixed dv)
{
    // The rows of small triangles are a few pixels long: a mask store beside each value
    // costs less than a call to memset per row.
    for (int64_t i = 0; i < count; ++i) {
        vp[i] = src.at(u, v);
        mp[i] = 1;
        u += du;
        v += dv;
    }
}

// Every recorded scanline's span, clipped to the planes' columns, handed to run().
// Every recorded scanline's span, clipped to the planes' columns, handed to run(). The mask is
// bytes, whose stores may alias anything, so what the loop needs is copied into locals first.
template <class Run>
__attribute__((always_inline)) inline void fill_rows(const PixmapView &view, const SpanRec *recs, size_t rows,
                                                     int64_t yMin, Run run)
{
    const int64_t left = view.left, right = view.right, width = view.width;
    uint32_t *values = view.values + static_cast<size_t>((yMin - view.top) * width) - left;
    uint8_t *mask = view.mask + static_cast<size_t>((yMin - view.top) * width) - left;
    for (size_t r = 0; r < rows; ++r, values += width, mask += width) {
        const SpanRec s = recs[r];
        if (s.xLeft > s.xRight) continue;
        const int32_t n = s.xRight - s.xLeft;
        Fixed du = 0, dv = 0;
        if (n != 0) fixed_div2(s.uRight - s.uLeft, s.vRight - s.vLeft, n, du, dv);
        const int64_t x0 = std::max<int64_t>(s.xLeft, left);
        const int64_t x1 = std::min<int64_t>(s.xRight, right);
        if (x0 > x1) continue;
        const Fixed skip = static_cast<Fixed>(x0 - s.xLeft);
        const Fixed u = s.uLeft + skip * du, v = s.vLeft + skip * dv;
        run(values + x0, mask + x0, x1 - x0 + 1, u, v, du, dv);
    }
}

#if QZ_WARP_X86
qzcolor::LaneChoice g_lanes = qzcolor::avx2_lanes();

// TexelSource with its clamps in every lane.
struct WideSource {
    const int *texture;
    __m256i maxCol, maxRow, texW, maxIndex, iota;
};

// Eight pixels from lane positions u, v: the position of pixel i is the start plus i steps,
// which is what the stepping adds up to in 32-bit wrap-around arithmetic.
__attribute__((target("avx2"))) inline __m256i texels8(const WideSource &w, __m256i u, __m256i v)
{
    const __m256i col = _mm256_min_epu32(_mm256_srli_epi32(u, kFractionBits), w.maxCol);
    const __m256i row = _mm256_min_epu32(_mm256_srli_epi32(v, kFractionBits), w.maxRow);
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(row, w.texW), col);
    return _mm256_min_epu32(_mm256_i32gather_epi32(w.texture, at, 4), w.maxIndex);
}

// fill_run eight pixels at a time. Every lane's texel address is clamped into the texture, so
// lanes past the span's end are read harmlessly and only the stores are trimmed; a span of at
// least eight pixels ends with a vector that overlaps the previous one with the same values.
__attribute__((target("avx2"))) inline void fill_run_avx2(const WideSource &w, uint32_t *vp, uint8_t *mp,
                                                          int64_t count, Fixed u, Fixed v, Fixed du, Fixed dv)
{
    const __m256i vdu = _mm256_set1_epi32(static_cast<int>(du)), vdv = _mm256_set1_epi32(static_cast<int>(dv));
    const __m256i lu = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(u)), _mm256_mullo_epi32(w.iota, vdu));
    const __m256i lv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(v)), _mm256_mullo_epi32(w.iota, vdv));
    constexpr uint64_t kOnes = 0x0101010101010101u;
    if (count < 8) {
        const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)), w.iota);
        _mm256_maskstore_epi32(reinterpret_cast<int *>(vp), keep, texels8(w, lu, lv));
        if (count >= 4) {
            const uint32_t ones = static_cast<uint32_t>(kOnes);
            std::memcpy(mp, &ones, 4);
            std::memcpy(mp + count - 4, &ones, 4);
        } else if (count >= 2) {
            const uint16_t ones = static_cast<uint16_t>(kOnes);
            std::memcpy(mp, &ones, 2);
            std::memcpy(mp + count - 2, &ones, 2);
        } else {
            mp[0] = 1;
        }
        return;
    }
    const __m256i su = _mm256_slli_epi32(vdu, 3), sv = _mm256_slli_epi32(vdv, 3);
    __m256i cu = lu, cv = lv;
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(vp + i), texels8(w, cu, cv));
        std::memcpy(mp + i, &kOnes, 8);
        cu = _mm256_add_epi32(cu, su);
        cv = _mm256_add_epi32(cv, sv);
    }
    if (i < count) {
        const Fixed back = static_cast<Fixed>(count - 8);
        const __m256i bu = _mm256_add_epi32(lu, _mm256_set1_epi32(static_cast<int>(back * du)));
        const __m256i bv = _mm256_add_epi32(lv, _mm256_set1_epi32(static_cast<int>(back * dv)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(vp + count - 8), texels8(w, bu, bv));
        std::memcpy(mp + count - 8, &kOnes, 8);
    }
}

__attribute__((target("avx2"))) void fill_rows_avx2(const PixmapView &view, const SpanRec *recs, size_t rows,
                                                    int64_t yMin, const TexelSource &src)
{
    struct Wide {
        WideSource w;
        __attribute__((target("avx2"))) void operator()(uint32_t *vp, uint8_t *mp, int64_t count, Fixed u, Fixed v,
                                                        Fixed du, Fixed dv) const
        {
            fill_run_avx2(w, vp, mp, count, u, v, du, dv);
        }
    };
    const Wide wide{WideSource{reinterpret_cast<const int *>(src.texture), _mm256_set1_epi32(static_cast<int>(src.uMaxCol)),
                               _mm256_set1_epi32(static_cast<int>(src.uMaxRow)), _mm256_set1_epi32(static_cast<int>(src.texW)),
                               _mm256_set1_epi32(static_cast<int>(src.maxIndex)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)}};
    fill_rows(view, recs, rows, yMin, wide);
}
#endif

} // namespace

namespace qzpoly {

bool set_wide_warp(bool on)
{
#if QZ_WARP_X86
    return g_lanes.set(on);
#else
    (void)on;
    return false;
#endif
}

} // namespace qzpoly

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
    // Ask for the rows first: the edge walks then run while they arrive.
    prefetch_bounds(view, triangle->vertices, 3);

    Corner c[3];
    for (int k = 0; k < 3; ++k) {
        c[k].x = triangle->vertices[2 * k];
        c[k].y = triangle->vertices[2 * k + 1];
        c[k].u = to_fixed(texCoords[2 * k]);
        c[k].v = to_fixed(texCoords[2 * k + 1]);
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

    const TexelSource src{texture, texW, texW - 1, texH - 1, static_cast<uint32_t>(colorCount) - 1};
#if QZ_WARP_X86
    // Gathered indices are signed 32-bit element offsets, so the texture must stay below 2^31 texels.
    if (g_lanes.wide && static_cast<uint64_t>(texH) * texW <= (uint64_t{1} << 31))
        fill_rows_avx2(view, recs, rows, yMin, src);
    else
#endif
        fill_rows(view, recs, rows, yMin, [src](uint32_t *vp, uint8_t *mp, int64_t count, Fixed u, Fixed v, Fixed du,
                                                Fixed dv) { fill_run(src, vp, mp, count, u, v, du, dv); });
    if (recs != local) nyFree(recs);
}

} // extern "C"
