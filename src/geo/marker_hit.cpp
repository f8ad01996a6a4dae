// Whether a click point hits a marker.
#include "qzgui/geo.h"
#include "qzgui/wm.h"

#include "geo/geo_internal.h"

#include <cmath>
#include <cstdlib>

namespace {

using qzgeo::low16;
using qzgeo::trunc32;

// Tests whether a point falls on a marker, widened by a tolerance in pixels. A box around the
// centre rejects distant points first; then the type selects a test against bars, a circle or a
// polygon. Polygons are built in the static buffers here and overwritten by later calls, so calls
// must not run at the same time.
int16_t g_outlinePoints[2 * GEO_MARKER_POLY_MAX];
PolyRec g_outline = {g_outlinePoints, 0};
int16_t g_crossPoints[2 * 12];
PolyRec g_cross = {g_crossPoints, 12};

int cross_test(GeoPoint pt, GeoPoint c, int16_t half, int32_t tolerance)
{
    const double q = std::sqrt(2.0);
    // The twelve corners form an X. With half 10 and tolerance 2, A is 3, e is 0, Q is 9 and P is
    // 7: inner corners lie 3 pixels from the centre, and one arm ends at (7, 9) and (9, 7).
    const int32_t A = static_cast<int32_t>(low16(trunc32(tolerance / q))) + 2;
    const int16_t e = low16(trunc32((tolerance * 0.5) / q));
    const double u = half / q;
    const int16_t Q = low16(trunc32(u + e + 2.0));
    const int16_t P = low16(trunc32(u - e));
    const int32_t h = c.h, v = c.v;
    const int32_t xy[24] = {h - P, v + Q, h,     v + A, h + P, v + Q, h + Q, v + P,
                            h + A, v,     h + Q, v - P, h + P, v - Q, h,     v - A,
                            h - P, v - Q, h - Q, v - P, h - A, v,     h - Q, v + P};
    for (int i = 0; i < 24; ++i)
        g_crossPoints[i] = low16(xy[i]);
    g_cross.count = 12;
    return geoPtInPolygon(pt, tolerance, &g_cross);
}

} // namespace

extern "C" {

int geoIsPtInMarkerTerritory(struct WindowRec_tag *w, GeoPoint pt, int32_t type, int16_t size,
                             int32_t tolerance, GeoPoint center)
{
    const int16_t S = low16(trunc32(size * wm_PixelsPerPoint(w)));
    // Size 6 at 1.5 pixels per unit gives S = 9 and half = 4.
    const int16_t half = static_cast<int16_t>(S / 2);
    const int32_t t = tolerance / 2;

    // Sums with the tolerance are formed in 64 bits so that no tolerance can overflow them.
    const int64_t reach = static_cast<int64_t>(half) + tolerance;
    const int64_t dh = std::abs(pt.h - center.h), dv = std::abs(pt.v - center.v);
    if (dh > reach || dv > reach)
        return 0;

    // Types without a shape never hit, instead of testing an outline left from an earlier call.
    if (type < MarkerPlus || type > MarkerHexagram)
        return 0;

    switch (type) {
    case MarkerPlus:
    case MarkerAsterisk: {
        const int64_t T = low16(t);
        // The first pair tests the vertical bar, the second the horizontal one. Tolerance 4 makes
        // T 2, so a bar reaches 3 pixels to each side of its axis.
        if ((dh <= T + 1 && dv <= half + 1) || (dh <= half + 1 && dv <= T + 1))
            return 1;
        // An asterisk is a plus with a cross over it, so a miss on the bars still needs the cross
        // test.
        if (type == MarkerPlus)
            return 0;
        return cross_test(pt, center, half, tolerance);
    }
    case MarkerCross:
        return cross_test(pt, center, half, tolerance);
    case MarkerCircle:
        return geoPtInCircle(pt, center, static_cast<double>(static_cast<int64_t>(half) + tolerance) + 1.0);
    case MarkerPoint:
        // The dot's radius is a sixth of the size: S = 18 with tolerance 2 gives 3 + 2 + 1 = 6.
        return geoPtInCircle(pt, center, static_cast<double>(static_cast<int64_t>(S / 6) + tolerance) + 1.0);
    default:
        geoGetMarkerPoly(type, S, center, &g_outline);
        return geoPtInPolygon(pt, tolerance, &g_outline);
    }
}

} // extern "C"
