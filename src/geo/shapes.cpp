// Point-in-shape tests, polygon bounds, grid snapping and closeness of two points.
#include "qzgui/geo.h"

#include "geo/geo_internal.h"

#include <cmath>
#include <cstdlib>

namespace {

const int kGridSpacing = 5;

// The tolerance margin could push a bound past the 32-bit range; hold it at the limit so a huge
// tolerance still means "everything near", not a box turned inside out.
int32_t clamp32(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int16_t snap(int16_t c)
{
    int r = c % kGridSpacing;
    int out = c - r;
    if (r > 3)
        out += kGridSpacing;
    return qzgeo::low16(static_cast<int32_t>(out));
}

// p = s*a + t*b, all relative to the fan's apex. Comparisons with NaN fail, so a degenerate
// triangle contains nothing.
bool in_triangle(double ph, double pv, double ah, double av, double bh, double bv)
{
    double s, t;
    if (ah != 0.0) {
        t = (pv * ah - ph * av) / (bv * ah - bh * av);
        s = (ph - t * bh) / ah;
    } else {
        t = ph / bh;
        s = (pv - t * bv) / av;
    }
    return t >= 0.0 && t <= 1.0 && s >= 0.0 && s + t <= 1.0;
}

} // namespace

extern "C" {

int geoPtInCircle(GeoPoint pt, GeoPoint center, double radius)
{
    double dx = static_cast<double>(pt.h - center.h);
    double dy = static_cast<double>(pt.v - center.v);
    return (std::pow(dx, 2.0) + std::pow(dy, 2.0) <= std::pow(radius, 2.0)) ? 1 : 0;
}

int geoPtInOval(GeoPoint pt, GeoPoint center, double halfWidth, double halfHeight)
{
    double dx = static_cast<double>(pt.h - center.h);
    double dy = static_cast<double>(pt.v - center.v);
    return (std::pow(dx / halfWidth, 2.0) + std::pow(dy / halfHeight, 2.0) < 1.0) ? 1 : 0;
}

void geoFindPolyBounds(const PolyRec *poly, double tolerance, Rect *bounds)
{
    int64_t m = static_cast<int64_t>(qzgeo::trunc32(tolerance * 0.5)) + 1;
    int32_t minH = 32767, minV = 32767, maxH = -32768, maxV = -32768;
    for (int32_t i = 0; i < poly->count; ++i) {
        int32_t h = poly->vertices[2 * i];
        int32_t v = poly->vertices[2 * i + 1];
        if (h < minH)
            minH = h;
        if (h > maxH)
            maxH = h;
        if (v < minV)
            minV = v;
        if (v > maxV)
            maxV = v;
    }
    bounds->top = clamp32(maxV + m);
    bounds->left = clamp32(minH - m);
    bounds->bottom = clamp32(minV - m);
    bounds->right = clamp32(maxH + m);
}

int geoPtInPolygon(GeoPoint pt, double tolerance, const PolyRec *poly)
{
    Rect b;
    geoFindPolyBounds(poly, tolerance, &b);
    if (pt.h < b.left || pt.h > b.right || pt.v < b.bottom || pt.v > b.top)
        return 0;
    if (poly->count < 3)
        return 0;
    const int16_t *p = poly->vertices;
    int32_t h0 = p[0], v0 = p[1];
    double ph = static_cast<double>(pt.h - h0), pv = static_cast<double>(pt.v - v0);
    for (int32_t i = 2; i < poly->count; ++i) {
        double ah = static_cast<double>(p[2 * (i - 1)] - h0);
        double av = static_cast<double>(p[2 * (i - 1) + 1] - v0);
        double bh = static_cast<double>(p[2 * i] - h0);
        double bv = static_cast<double>(p[2 * i + 1] - v0);
        if (in_triangle(ph, pv, ah, av, bh, bv))
            return 1;
    }
    return 0;
}

void grid(GeoPoint *pt)
{
    pt->v = snap(pt->v);
    pt->h = snap(pt->h);
}

int close_enough(const GeoPoint *p, const GeoPoint *q)
{
    if (!p || !q)
        return 0;
    return (std::abs(p->v - q->v) + std::abs(p->h - q->h) <= 6) ? 1 : 0;
}

} // extern "C"
