// Point-in-shape tests, polygon bounds, grid snapping and closeness.
#include "qzgui/geo.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace {

GeoPoint P(int h, int v) { return GeoPoint{static_cast<int16_t>(h), static_cast<int16_t>(v)}; }

// rec points into the buffer owned by xy, so a Poly must outlive each use of its rec and xy must
// not grow after construction. A copy's rec would still point into the source's buffer.
struct Poly {
    std::vector<int16_t> xy;
    PolyRec rec;
    Poly(std::initializer_list<int> coords) : xy(coords.begin(), coords.end())
    {
        rec.vertices = xy.data();
        rec.count = static_cast<int32_t>(xy.size() / 2);
    }
};

// Written straight from the description of the fan test, kept apart from the library's code.
int ref_in_polygon(GeoPoint pt, double tolerance, const PolyRec &poly)
{
    // The cast truncates toward zero before the 1 is added: tolerance 3 gives 1 + 1 = 2, and -3
    // gives -1 + 1 = 0. The halved value has to fit in an int, so this model suits only moderate
    // tolerances.
    int m = static_cast<int>(tolerance * 0.5) + 1;
    // Starting from the opposite 16-bit extremes lets the first vertex replace all four. With no
    // vertices the box stays inverted.
    int minh = 32767, minv = 32767, maxh = -32768, maxv = -32768;
    for (int i = 0; i < poly.count; ++i) {
        minh = std::min<int>(minh, poly.vertices[2 * i]);
        maxh = std::max<int>(maxh, poly.vertices[2 * i]);
        minv = std::min<int>(minv, poly.vertices[2 * i + 1]);
        maxv = std::max<int>(maxv, poly.vertices[2 * i + 1]);
    }
    int top = maxv + m, left = minh - m, bottom = minv - m, right = maxh + m;
    if (pt.h < left || pt.h > right || pt.v < bottom || pt.v > top)
        return 0;
    if (poly.count < 3)
        return 0;
    double oh = poly.vertices[0], ov = poly.vertices[1];
    for (int i = 2; i < poly.count; ++i) {
        // Solves pt - origin = s * a + t * b, where a and b run from vertex 0 to vertices i - 1
        // and i. For (3, 3) in the triangle (0, 0), (10, 0), (0, 10), t = 30 / 100 and s = 3 / 10,
        // so s + t = 0.6 and the point is inside.
        double px = pt.h - oh, py = pt.v - ov;
        double ax = poly.vertices[2 * i - 2] - oh, ay = poly.vertices[2 * i - 1] - ov;
        double bx = poly.vertices[2 * i] - oh, by = poly.vertices[2 * i + 1] - ov;
        double s, t;
        // With ax zero the formula for s above would divide by zero, so t comes from the h
        // equation alone, px = t * bx, and s from the v equation.
        if (ax != 0) {
            t = (py * ax - px * ay) / (by * ax - bx * ay);
            s = (px - t * bx) / ax;
        } else {
            t = px / bx;
            s = (py - t * by) / ay;
        }
        // Equality counts, so edges and vertices are inside. A degenerate triangle yields NaN or
        // an infinity in s or t, and at least one comparison then fails, so it never hits.
        if (t >= 0 && t <= 1 && s >= 0 && s + t <= 1)
            return 1;
    }
    return 0;
}

} // namespace

TEST(GeoCircle, EdgeIncludedAndNaNOutside)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { GeoPoint pt, c; double r; int in; } cases[] = {
        {P(3, 4), P(0, 0), 5.0, 1},           // exactly on the circle
        {P(13, 24), P(10, 20), 5.0, 1},       // same, away from the origin
        {P(3, 4), P(0, 0), 4.999999, 0},
        {P(0, 0), P(0, 0), 0.0, 1},           // the center of a zero circle is on its edge
        {P(-3, -4), P(0, 0), 5.0, 1},
        {P(6, 0), P(0, 0), 5.0, 0},
        {P(0, 0), P(0, 0), nan, 0},
        {P(3, 4), P(0, 0), -5.0, 1},          // the radius is squared
        {P(32767, 32767), P(-32768, -32768), 1e9, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(geoPtInCircle(c.pt, c.c, c.r), c.in) << c.pt.h << "," << c.pt.v << " r " << c.r;
}

TEST(GeoOval, StrictlyInsideAndZeroAxisContainsNothing)
{
    // Inside means (dh / a)^2 + (dv / b)^2 < 1; the last case gives 4 / 25 + 1 / 9 = 0.27. A zero
    // axis gives 0 / 0 = NaN or 1 / 0 = infinity, and neither is below 1.
    struct Case { GeoPoint pt, c; double a, b; int in; } cases[] = {
        {P(5, 0), P(0, 0), 5.0, 3.0, 0},   // on the ellipse
        {P(0, 3), P(0, 0), 5.0, 3.0, 0},
        {P(4, 0), P(0, 0), 5.0, 3.0, 1},
        {P(3, 2), P(0, 0), 5.0, 3.0, 1},   // 0.36 + 0.444... < 1
        {P(0, 0), P(0, 0), 0.0, 3.0, 0},   // 0/0 at the center
        {P(0, 0), P(0, 0), 5.0, 0.0, 0},
        {P(1, 0), P(0, 0), 0.0, 3.0, 0},
        {P(12, 21), P(10, 20), 5.0, 3.0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(geoPtInOval(c.pt, c.c, c.a, c.b), c.in) << c.pt.h << "," << c.pt.v;
}

TEST(GeoPolyBounds, UpsideDownBoxWithTruncatedMargin)
{
    Poly empty{};
    Poly tri{0, 0, 10, -4, 3, 12};
    // Rect values run top, left, bottom, right, with top the largest v plus the margin. The margin
    // is the truncated half tolerance plus 1: the triangle spans h 0 to 10 and v -4 to 12, so
    // tolerance 0 gives 13, -1, -5, 11.
    struct Case { const PolyRec *poly; double tol; Rect want; } cases[] = {
        {&empty.rec, 0.0, Rect{-32768 + 1, 32767 - 1, 32767 - 1, -32768 + 1}},
        {&tri.rec, 0.0, Rect{13, -1, -5, 11}},
        {&tri.rec, 3.0, Rect{14, -2, -6, 12}},   // 1.5 truncates to 1
        {&tri.rec, 3.99, Rect{14, -2, -6, 12}},
        {&tri.rec, 4.0, Rect{15, -3, -7, 13}},
        {&tri.rec, -3.0, Rect{12, 0, -4, 10}},   // -1.5 truncates toward zero: margin 0
    };
    for (const Case &c : cases) {
        Rect r{99, 99, 99, 99};
        geoFindPolyBounds(c.poly, c.tol, &r);
        EXPECT_EQ(r.top, c.want.top) << c.tol;
        EXPECT_EQ(r.left, c.want.left) << c.tol;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.tol;
        EXPECT_EQ(r.right, c.want.right) << c.tol;
    }
}

TEST(GeoPolyBounds, HugeToleranceHoldsAtTheLimits)
{
    Poly tri{0, 0, 10, 0, 0, 10};
    Rect r;
    geoFindPolyBounds(&tri.rec, 1e300, &r);
    EXPECT_EQ(r.top, INT32_MAX);
    // Left and bottom are 0 minus a margin of 2^31, one more than INT32_MAX. A margin capped at
    // INT32_MAX itself would give INT32_MIN + 1 here.
    EXPECT_EQ(r.left, INT32_MIN);
    EXPECT_EQ(r.bottom, INT32_MIN);
    EXPECT_EQ(r.right, INT32_MAX);
    geoFindPolyBounds(&tri.rec, -1e300, &r); // margin INT32_MIN + 1
    EXPECT_EQ(r.top, INT32_MIN + 11);
    EXPECT_EQ(r.left, INT32_MAX);
    EXPECT_EQ(r.bottom, INT32_MAX);
    EXPECT_EQ(geoPtInPolygon(P(20000, 20000), 1e300, &tri.rec), 0); // box passes, fan decides
    EXPECT_EQ(geoPtInPolygon(P(2, 2), std::nan(""), &tri.rec), 1);
}

TEST(GeoPolygon, TriangleEdgesVerticesAndTolerance)
{
    Poly tri{0, 0, 10, 0, 0, 10};
    // Tolerance widens only the bounding box. At tolerance 4 the box reaches from -3 to 13, so
    // (-1, 0) gets past it, but s = -0.1 fails the fan.
    struct Case { GeoPoint pt; double tol; int in; } cases[] = {
        {P(0, 0), 0, 1},  {P(10, 0), 0, 1}, {P(0, 10), 0, 1},  // vertices
        {P(5, 0), 0, 1},  {P(0, 5), 0, 1},  {P(5, 5), 0, 1},   // edges
        {P(3, 3), 0, 1},  {P(6, 5), 0, 0},                     // just outside the hypotenuse
        {P(-1, 0), 4, 0}, {P(0, -1), 4, 0}, {P(8, 8), 4, 0},   // inside the box, outside the fan
        {P(12, 0), 0, 0}, {P(-2, 5), 0, 0},                    // outside the box
    };
    for (const Case &c : cases)
        EXPECT_EQ(geoPtInPolygon(c.pt, c.tol, &tri.rec), c.in) << c.pt.h << "," << c.pt.v;
}

TEST(GeoPolygon, FewVerticesDegenerateAndNonConvex)
{
    Poly two{0, 0, 10, 10};
    Poly line{0, 0, 5, 5, 10, 10};           // collinear: every triangle degenerate
    Poly vertical{0, 0, 0, 10, 0, 20};       // a.h == 0 and b.h == 0
    // A closed "L"-shaped outline started at a corner from which its fan reaches outside it.
    Poly ell{10, 4, 4, 4, 4, 10, 0, 10, 0, 0, 10, 0, 10, 4};
    EXPECT_EQ(geoPtInPolygon(P(5, 5), 100, &two.rec), 0);
    EXPECT_EQ(geoPtInPolygon(P(0, 0), 100, &two.rec), 0);
    EXPECT_EQ(geoPtInPolygon(P(5, 5), 0, &line.rec), 0);
    EXPECT_EQ(geoPtInPolygon(P(0, 5), 0, &vertical.rec), 0);
    EXPECT_EQ(geoPtInPolygon(P(2, 8), 0, &ell.rec), 1);
    EXPECT_EQ(geoPtInPolygon(P(8, 2), 0, &ell.rec), 1);
    EXPECT_EQ(geoPtInPolygon(P(6, 6), 0, &ell.rec), 1); // outside the L, inside its first triangle
    EXPECT_EQ(geoPtInPolygon(P(9, 9), 0, &ell.rec), 0);
}

TEST(GeoPolygon, MatchesLiteralModelOnRandomPolygons)
{
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> small(-40, 40), count(0, 13), big(-32768, 32767);
    std::uniform_real_distribution<double> tol(-3.0, 12.0);
    for (int iter = 0; iter < 20000; ++iter) {
        bool wide = iter % 10 == 0;
        std::vector<int16_t> xy;
        int n = count(rng);
        for (int i = 0; i < 2 * n; ++i)
            xy.push_back(static_cast<int16_t>(wide ? big(rng) : small(rng)));
        // Closing needs more than three vertices so that three others can remain; the copied
        // vertex makes the fan's last triangle degenerate.
        if (n > 3 && iter % 3 == 0) { // closed outlines, as the marker shapes are
            xy[2 * n - 2] = xy[0];
            xy[2 * n - 1] = xy[1];
        }
        PolyRec rec{xy.data(), n};
        double t = iter % 4 == 0 ? std::floor(tol(rng)) : tol(rng);
        for (int k = 0; k < 8; ++k) {
            GeoPoint pt = wide ? P(big(rng), big(rng)) : P(small(rng), small(rng));
            ASSERT_EQ(geoPtInPolygon(pt, t, &rec), ref_in_polygon(pt, t, rec)) << "iter " << iter;
        }
    }
}

TEST(GeoGrid, SnapsBackUpToThreeForwardFromFour)
{
    // The remainder by 5 decides: 13 leaves 3 and drops to 10, 14 leaves 4 and rises to 15.
    // Negative values move toward zero, as -4 to 0 and -9 to -5, so -32768 becomes -32765 and
    // stays within 16 bits.
    struct Case { int in, out; } cases[] = {
        {14, 15}, {13, 10}, {12, 10}, {4, 5}, {-1, 0}, {-6, -5}, {-4, 0}, {-9, -5}, {0, 0},
        {5, 5}, {32767, 32765}, {32764, 32765}, {-32768, -32765},
    };
    for (const Case &c : cases) {
        GeoPoint p = P(c.in, 7);
        grid(&p);
        EXPECT_EQ(p.h, c.out) << c.in;
        EXPECT_EQ(p.v, 5);
        p = P(4, c.in);
        grid(&p);
        EXPECT_EQ(p.v, c.out) << c.in;
        EXPECT_EQ(p.h, 5);
    }
}

TEST(GeoCloseEnough, ManhattanSixAndNull)
{
    // Closeness is |dh| + |dv| <= 6, so (2, 4) apart is close and (4, 3) is not. The pair 65535
    // apart would look 1 apart if the difference were kept in 16 bits.
    struct Case { GeoPoint p, q; int close; } cases[] = {
        {P(0, 0), P(3, 3), 1}, {P(0, 0), P(4, 3), 0}, {P(0, 0), P(-6, 0), 1}, {P(0, 0), P(0, 7), 0},
        {P(-32768, 0), P(32767, 0), 0}, {P(10, 10), P(8, 14), 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(close_enough(&c.p, &c.q), c.close);
        EXPECT_EQ(close_enough(&c.q, &c.p), c.close);
    }
    GeoPoint p = P(0, 0);
    EXPECT_EQ(close_enough(&p, nullptr), 0);
    EXPECT_EQ(close_enough(nullptr, &p), 0);
    EXPECT_EQ(close_enough(nullptr, nullptr), 0);
}
