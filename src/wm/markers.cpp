// Marker drawing, built from the other window operations.
#include "wm/wm_internal.h"

#include "geo/geo_internal.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using qzgeo::low16;

// trunc32 through the processor's own conversion, which answers INT32_MIN for NaN and for
// values out of range; only that answer needs the full rules.
inline int32_t trunc32(double value)
{
#if defined(__SSE2__)
    const int32_t r = _mm_cvttsd_si32(_mm_set_sd(value));
    if (__builtin_expect(r != INT32_MIN, 1))
        return r;
#endif
    return qzgeo::trunc32(value);
}

inline int16_t t16(double value) { return low16(trunc32(value)); }

// Shared by every call so that drawing markers never allocates.
int16_t g_markerPoints[2 * GEO_MARKER_POLY_MAX];
PolyRec g_markerPoly = {g_markerPoints, 0};

// The dispatchers' own work, inline: a marker costs a few driver calls and should cost no more.
// The method table is read again for every call, as the dispatchers do, in case a driver
// operation changes it.
inline void set_pen(MethodRec m, int16_t h, int16_t v)
{
    m->PenH = h;
    m->PenV = v;
}

inline void move_to(WindowRec w, int16_t h, int16_t v)
{
    MethodRec m = qz_methods(w);
    set_pen(m, h, v);
    m->MoveTo(w, h, v);
}

inline void line_to(WindowRec w, int16_t h, int16_t v)
{
    MethodRec m = qz_methods(w);
    set_pen(m, h, v);
    if (m->LineType != LineTypeNone)
        m->LineTo(w, h, v);
}

void select_color(WindowRec w, int16_t kind, intptr_t color)
{
    if (kind == ColorKindPtr)
        wm_SetFGColorPtr(w, reinterpret_cast<ColorPtr>(color));
    else if (kind == ColorKindIndex)
        wm_SetFGColormapIndex(w, static_cast<int32_t>(color));
}

inline Rect box(const double *xy, double r)
{
    Rect rect;
#if defined(__SSE2__)
    // Both corners at once; any INT32_MIN answer takes the full rules below.
    const __m128d p = _mm_loadu_pd(xy), d = _mm_set1_pd(r);
    const __m128i lt = _mm_cvttpd_epi32(_mm_sub_pd(p, d)), rb = _mm_cvttpd_epi32(_mm_add_pd(p, d));
    const __m128i ltrb = _mm_unpacklo_epi64(lt, rb);
    if (__builtin_expect(_mm_movemask_epi8(_mm_cmpeq_epi32(ltrb, _mm_set1_epi32(INT32_MIN))) == 0, 1)) {
        alignas(16) int32_t v[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(v), ltrb);
        rect.left = v[0];
        rect.top = v[1];
        rect.right = v[2];
        rect.bottom = v[3];
        return rect;
    }
#endif
    const double x = xy[0], y = xy[1];
    rect.left = qzgeo::trunc32(x - r);
    rect.top = qzgeo::trunc32(y - r);
    rect.right = qzgeo::trunc32(x + r);
    rect.bottom = qzgeo::trunc32(y + r);
    return rect;
}

// Whether both coordinates lie so far inside the 32-bit range that they and anything within
// 32768 of them truncate by the plain conversion, NaN excluded: then no conversion of the
// marker needs its answer checked.
inline bool well_inside(const double *xy)
{
    constexpr double kLimit = 2147483648.0 - 65536.0;
#if defined(__SSE2__)
    const __m128d a = _mm_andnot_pd(_mm_set1_pd(-0.0), _mm_loadu_pd(xy));
    return _mm_movemask_pd(_mm_cmplt_pd(a, _mm_set1_pd(kLimit))) == 3;
#else
    return std::fabs(xy[0]) < kLimit && std::fabs(xy[1]) < kLimit;
#endif
}

// hd and d below are whole numbers of at most 32768 in size.
inline int16_t near16(double value) { return low16(static_cast<int32_t>(value)); }

void plus_strokes(WindowRec w, const double *pts, int32_t count, double hd)
{
    for (int32_t i = 0; i < count; ++i) {
        const double x = pts[3 * i], y = pts[3 * i + 1];
        int16_t h, v, l, r, t, b;
        if (__builtin_expect(well_inside(pts + 3 * i), 1)) {
            h = near16(x), v = near16(y);
            l = near16(x - hd), r = near16(x + hd), t = near16(y - hd), b = near16(y + hd);
        } else {
            h = t16(x), v = t16(y);
            l = t16(x - hd), r = t16(x + hd), t = t16(y - hd), b = t16(y + hd);
        }
        move_to(w, l, v);
        line_to(w, r, v);
        move_to(w, h, t);
        line_to(w, h, b);
    }
}

void cross_strokes(WindowRec w, const double *pts, int32_t count, double px)
{
    const double d = t16(px / (std::sqrt(2.0) * 2.0));
    for (int32_t i = 0; i < count; ++i) {
        const double x = pts[3 * i], y = pts[3 * i + 1];
        int16_t l, r, t, b;
        if (__builtin_expect(well_inside(pts + 3 * i), 1)) {
            l = near16(x - d), r = near16(x + d), t = near16(y - d), b = near16(y + d);
        } else {
            l = t16(x - d), r = t16(x + d), t = t16(y - d), b = t16(y + d);
        }
        move_to(w, l, t);
        line_to(w, r, b);
        move_to(w, r, t);
        line_to(w, l, b);
    }
}

void pixels(WindowRec w, const double *pts, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        qz_methods(w)->Point(w, trunc32(pts[3 * i]), trunc32(pts[3 * i + 1]));
}

template <class Op> void rects(WindowRec w, const double *pts, int32_t count, double r, Op op)
{
    for (int32_t i = 0; i < count; ++i) {
        const Rect rect = box(pts + 3 * i, r);
        op(qz_methods(w))(w, &rect);
    }
}

// Every outline coordinate is trunc(center + c) for a constant c of the marker size, reduced to
// 16 bits: center + floor(c) where that is not negative, center + ceil(c) where it is. Two probes
// of the outline at centers far from zero give floor(c) and ceil(c), so per marker only integer
// additions remain. A constant within rounding of a whole number looks whole at the probes but
// not next to zero, so every coordinate is checked there; sizes whose constants could reach the
// probes' 16-bit limit, and short runs, use the outline function itself.
struct OutlineTemplate {
    int32_t n = 0;
    int32_t below[2 * GEO_MARKER_POLY_MAX]; // floor(c)
    int32_t above[2 * GEO_MARKER_POLY_MAX]; // ceil(c)
};

constexpr int16_t kProbe = 16384;
constexpr int16_t kTemplateMaxHalf = 12000; // the largest constant is under 1.34 x half
constexpr int32_t kTemplateMinCount = 256;  // below this the probes cost more than they save

inline void place_outline(const OutlineTemplate &t, int16_t h, int16_t v, int16_t *out)
{
    for (int32_t k = 0; k < 2 * t.n; ++k) {
        const int32_t c = (k & 1) ? v : h;
        const int32_t below = c + t.below[k];
        out[k] = low16(below < 0 ? c + t.above[k] : below);
    }
}

bool make_template(int32_t type, int16_t half, OutlineTemplate *t)
{
    if (half > kTemplateMaxHalf || half < -kTemplateMaxHalf)
        return false;
    int16_t got[2 * GEO_MARKER_POLY_MAX], want[2 * GEO_MARKER_POLY_MAX];
    PolyRec hi = {got, 0}, lo = {want, 0};
    geoGetMarkerPoly(type, half, GeoPoint{kProbe, kProbe}, &hi);
    for (int32_t k = 0; k < 2 * hi.count; ++k)
        t->below[k] = got[k] - kProbe;
    geoGetMarkerPoly(type, half, GeoPoint{-kProbe, -kProbe}, &lo);
    if (lo.count != hi.count)
        return false;
    t->n = hi.count;
    for (int32_t k = 0; k < 2 * t->n; ++k)
        t->above[k] = want[k] + kProbe;
    for (int32_t k = 0; k < 2 * t->n; ++k) {
        for (int32_t m : {-1, 1}) {
            const int16_t c = static_cast<int16_t>(m - t->below[k]);
            const GeoPoint center = {c, c};
            geoGetMarkerPoly(type, half, center, &lo);
            place_outline(*t, c, c, got);
            if (lo.count != t->n || want[k] != got[k])
                return false;
        }
    }
    return true;
}

void polygon_markers(WindowRec w, const double *pts, int32_t count, int32_t type, int16_t half,
                     ColorSpec *spec)
{
    OutlineTemplate t;
    const bool fast = count >= kTemplateMinCount && make_template(type, half, &t);
    for (int32_t i = 0; i < count; ++i) {
        const int16_t h = t16(pts[3 * i]), v = t16(pts[3 * i + 1]);
        if (fast) {
            place_outline(t, h, v, g_markerPoly.vertices);
            g_markerPoly.count = t.n;
        } else {
            geoGetMarkerPoly(type, half, GeoPoint{h, v}, &g_markerPoly);
        }
        if (g_markerPoly.count > 0) {
            if (wm_SetLineJoin_fn join = qz_methods(w)->SetLineJoin)
                join(w, 0);
            qz_methods(w)->RenderPoly(w, &g_markerPoly, spec);
        }
    }
}

} // namespace

extern "C" {

void wm_DrawMarkers(WindowRec w, const double *pts, int32_t count)
{
    MethodRec m = qz_methods(w);
    if (!m) return;
    const int32_t type = m->LineMarker;
    const double px = (wm_PixelWidthPerIn(w) / 72.0) * m->MarkerSize;
    const int16_t sz = t16(px);

    const ColorSpec saved = m->CurrentColor;
    const int32_t savedLineType = m->LineType;

    const ColorSpec marker = m->MarkerColor;
    select_color(w, marker.edgeKind, marker.edgeColor);
    wm_SetLineType(w, 0);

    if (count <= 0) {
        // No marker, so no fill color may be left selected either.
    } else if (sz <= 1 || (type == MarkerPoint && px <= 6.0)) {
        if (marker.edgeKind != ColorKindNone) {
            pixels(w, pts, count);
        } else if (marker.faceKind != ColorKindNone && type != MarkerPlus && type != MarkerAsterisk &&
                   type != MarkerPoint && type != MarkerCross) {
            if (marker.faceKind == ColorKindPtr)
                wm_SetFGColorPtr(w, reinterpret_cast<ColorPtr>(marker.faceColor));
            else
                wm_SetFGColormapIndex(w, static_cast<int32_t>(marker.faceColor));
            pixels(w, pts, count);
        }
    } else {
        const int16_t half = t16(px * 0.5);
        const double hd = half;
        switch (type) {
        case MarkerPlus:
        case MarkerAsterisk:
            if (marker.edgeKind != ColorKindNone) {
                plus_strokes(w, pts, count, hd);
                if (type == MarkerAsterisk)
                    cross_strokes(w, pts, count, px);
            }
            break;
        case MarkerCross:
            if (marker.edgeKind != ColorKindNone)
                cross_strokes(w, pts, count, px);
            break;
        case MarkerCircle:
            if (marker.faceKind != ColorKindNone) {
                select_color(w, marker.faceKind, marker.faceColor);
                rects(w, pts, count, hd, [](MethodRec mr) { return mr->PaintOval; });
            }
            if (marker.edgeKind != ColorKindNone) {
                select_color(w, marker.edgeKind, marker.edgeColor);
                rects(w, pts, count, hd, [](MethodRec mr) { return mr->FrameOval; });
            }
            break;
        case MarkerPoint:
            if (marker.edgeKind != ColorKindNone) {
                int16_t r = t16(px / 6.0);
                if (r == 1)
                    r = 2;
                rects(w, pts, count, r, [](MethodRec mr) { return mr->PaintDot; });
            }
            break;
        case MarkerNone:
            break;
        default:
            // Types without an outline (above 13, below 0) draw nothing rather than whatever
            // outline an earlier call left behind.
            if (type < MarkerSquare || type > MarkerHexagram)
                break;
            polygon_markers(w, pts, count, type, half, &m->MarkerColor);
            break;
        }
    }

    if (saved.faceKind == ColorKindPtr)
        wm_SetFGColorPtr(w, reinterpret_cast<ColorPtr>(saved.faceColor));
    else if (saved.faceKind == ColorKindIndex)
        wm_SetFGColormapIndex(w, static_cast<int32_t>(saved.faceColor));
    wm_SetLineType(w, savedLineType);
}

void wm_DrawMarker(WindowRec w, int32_t h, int32_t v)
{
    const double point[2] = {static_cast<double>(h), static_cast<double>(v)};
    wm_DrawMarkers(w, point, 1);
}

} // extern "C"
