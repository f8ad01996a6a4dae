// Outlines of the polygon-shaped marker types, in 16-bit window pixels.
#include "qzgui/geo.h"

#include "geo/geo_internal.h"

#include <cmath>

namespace {

// Computes the corner points of a polygon marker around a centre and writes them to the caller's
// vertex array. Writer appends the points in order and counts them, and the count is stored in the
// record at the end. Outlines are closed by repeating the first point. The array must hold 13
// points, the length of the hexagram.
struct Writer {
    int16_t *out;
    int32_t n;
    void put(int32_t h, int32_t v)
    {
        // Coordinates past the 16-bit range wrap around instead of stopping at the limit.
        out[2 * n] = qzgeo::low16(h);
        out[2 * n + 1] = qzgeo::low16(v);
        ++n;
    }
};

int32_t tr(double value) { return qzgeo::trunc32(value); }

} // namespace

extern "C" {

void geoGetMarkerPoly(int32_t type, int16_t size, GeoPoint center, PolyRec *poly)
{
    const int32_t s = size;
    const int32_t x = center.h, y = center.v;
    // Triangles have their tip B from the centre, their base H behind it and W to each side. Size
    // 10 gives B = 13, H = 7 and W = 12.
    const int32_t B = tr(s * 1.333);
    const int32_t H = tr(std::ceil(B * 0.5));
    const int32_t W = tr(std::ceil(B * 0.866));

    // Leaves before anything is written, so the record keeps its former points and count.
    if (type < MarkerSquare || type > MarkerHexagram)
        return;

    Writer w{poly->vertices, 0};
    switch (type) {
    case MarkerSquare: {
        // Half the side, rounded up: size 10 gives 8, a square 16 pixels wide.
        const int32_t D = tr(std::ceil(s * 0.78));
        w.put(x - D, y - D);
        w.put(x + D, y - D);
        w.put(x + D, y + D);
        w.put(x - D, y + D);
        w.put(x - D, y - D);
        break;
    }
    case MarkerDiamond:
        // Taller than wide: B vertically but only s horizontally, 13 against 10 at size 10.
        w.put(x, y + B);
        w.put(x + s, y);
        w.put(x, y - B);
        w.put(x - s, y);
        w.put(x, y + B);
        break;
    case MarkerTriangleDown:
        w.put(x, y + B);
        w.put(x + W, y - H);
        w.put(x - W, y - H);
        w.put(x, y + B);
        break;
    case MarkerTriangleUp:
        w.put(x - W, y + H);
        w.put(x + W, y + H);
        w.put(x, y - B);
        w.put(x - W, y + H);
        break;
    case MarkerTriangleRight:
        w.put(x - H, y + W);
        w.put(x + B, y);
        w.put(x - H, y - W);
        w.put(x - H, y + W);
        break;
    case MarkerTriangleLeft:
        w.put(x - B, y);
        w.put(x + H, y + W);
        w.put(x + H, y - W);
        w.put(x - B, y);
        break;
    case MarkerPentagram: {
        const double p1 = 0.95106, p2 = 0.58779, p3 = 0.30902, p4 = 0.80902, r = 0.4;
        const double dx = x, dy = y, ds = s;
        // The centre is added before truncation, so the two sides can differ by a pixel. At centre
        // 100 and size 10 the left tip is 90.49, cut to 90, and the right one 109.51, cut to 109.
        const int32_t v0 = tr(dy - p3 * ds);
        const int32_t h0 = tr(dx - p1 * ds);
        const int32_t v5 = tr(dy + (r * p3) * ds);
        const int32_t v6 = tr(dy + p4 * ds);
        w.put(h0, v0);
        w.put(tr(dx - (r * p2) * ds), v0);
        w.put(x, y - s);
        w.put(tr(dx + (r * p2) * ds), v0);
        w.put(tr(dx + p1 * ds), v0);
        w.put(tr(dx + (r * p1) * ds), v5);
        w.put(tr(dx + p2 * ds), v6);
        w.put(x, tr(dy + r * ds));
        w.put(tr(dx - p2 * ds), v6);
        w.put(tr(dx - (r * p1) * ds), v5);
        w.put(h0, v0);
        break;
    }
    case MarkerHexagram: {
        // Here the offsets are truncated before the centre is added, which keeps the star
        // symmetric. Size 10 gives a = 8, b = 5, c = 2 and d = 10.
        const int32_t a = tr(0.8660254 * s), b = tr(0.5 * s), c = tr(0.288675 * s), d = tr(1.0 * s);
        w.put(x - a, y - b);
        w.put(x - c, y - b);
        w.put(x, y - d);
        w.put(x + c, y - b);
        w.put(x + a, y - b);
        w.put(x + b, y);
        w.put(x + a, y + b);
        w.put(x + c, y + b);
        w.put(x, y + d);
        w.put(x - c, y + b);
        w.put(x - a, y + b);
        w.put(x - b, y);
        w.put(x - a, y - b);
        break;
    }
    default:
        break;
    }
    // The repeated closing point is included, so a square counts 5.
    poly->count = w.n;
}

} // extern "C"
