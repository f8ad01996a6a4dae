// Acceptance checks for rectangles, shape tests, marker outlines and hit-testing, marker drawing,
// drawing utilities and Bresenham runs, each written from the documented rules alone.
#include "qzgui/qzgui.h"
#include "recording_driver.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

using qztest::fmt;
using qztest::RecordingDriver;
using Calls = std::vector<std::string>;

namespace {

// ---- conversions as documented: truncation toward zero with saturation, low 16 bits ----

int32_t tr(double v)
{
    // NaN has to be caught first: both range checks below are false for it, and casting it to an
    // integer is undefined. The sign bit picks the limit, so a NaN with the sign set becomes
    // INT32_MIN and one without becomes INT32_MAX.
    if (std::isnan(v))
        return std::signbit(v) ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    // The limits are tested before the cast because converting an out-of-range double is
    // undefined. Both limits are exact as doubles, and infinities end up here too.
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::trunc(v));
}
// Keeps the low 16 bits and reads them as a signed number, so 70000 becomes 4464 and 32778 becomes
// -32758. This wraps, where tr saturates.
int16_t lo(int64_t v)
{
    // The detour through an unsigned type gives negative input a defined bit pattern to mask.
    uint16_t u = static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu);
    // Patterns from 0x8000 up stand for negative numbers. Subtracting 65536 in 32 bits first means
    // the final cast gets a value that fits.
    return u >= 0x8000u ? static_cast<int16_t>(static_cast<int32_t>(u) - 65536) : static_cast<int16_t>(u);
}
// Saturation comes first and the wrap second, so a huge coordinate does not stay huge: 3e9
// saturates to 2147483647, whose low 16 bits are all ones, giving -1. 40000.9 becomes 40000 and
// then -25536.
int16_t t16(double v) { return lo(tr(v)); }

// Takes horizontal before vertical, the reverse of Point16, whose first field is the vertical one.
GeoPoint P(int h, int v) { return GeoPoint{static_cast<int16_t>(h), static_cast<int16_t>(v)}; }
// Follows the field order top, left, bottom, right. guiSetRect takes left, top, right, bottom, so
// the two argument lists can't be swapped for each other.
Rect R(int32_t top, int32_t left, int32_t bottom, int32_t right) { return Rect{top, left, bottom, right}; }

// ---- marker outlines ----

std::vector<int16_t> outline(int type, int16_t size, int16_t cx, int16_t cy)
{
    // Sums are formed in 64 bits and cut to 16 only at the end, so a centre near the edge of the
    // range can't overflow on the way.
    const int64_t s = size, x = cx, y = cy;
    // B is truncated before H and W are derived from it, and this order shows in the result. For
    // size 10, B is 13, H is ceil(6.5) = 7 and W is ceil(11.258) = 12. For size -10, B is -13 but
    // H is -6 and W is -11, because ceil rounds toward positive infinity; a negative size is
    // therefore not an exact mirror image.
    const int64_t B = tr(static_cast<double>(s) * 1.333);
    const int64_t H = tr(std::ceil(static_cast<double>(B) * 0.5));
    const int64_t W = tr(std::ceil(static_cast<double>(B) * 0.866));
    std::vector<int64_t> v;
    switch (type) {
    case 5: {
        // The half side is rounded up: size 10 gives ceil(7.8) = 8, so the square spans 16 units.
        const int64_t D = tr(std::ceil(static_cast<double>(s) * 0.78));
        v = {x - D, y - D, x + D, y - D, x + D, y + D, x - D, y + D, x - D, y - D};
        break;
    }
    case 6: v = {x, y + B, x + s, y, x, y - B, x - s, y, x, y + B}; break;
    case 7: v = {x, y + B, x + W, y - H, x - W, y - H, x, y + B}; break;
    case 8: v = {x - W, y + H, x + W, y + H, x, y - B, x - W, y + H}; break;
    case 9: v = {x - H, y + W, x + B, y, x - H, y - W, x - H, y + W}; break;
    case 10: v = {x - B, y, x + H, y + W, x + H, y - W, x - B, y}; break;
    case 11: {
        const double p1 = 0.95106, p2 = 0.58779, p3 = 0.30902, p4 = 0.80902, r = 0.4;
        // For this type the centre is added before truncation, so the rounded offset depends on
        // where the marker sits. With size 10 the leftmost vertex is tr(-9.5106) = -9 at centre 0,
        // but tr(90.4894) = 90, an offset of -10, at centre 100. Truncating the offset alone would
        // break the match.
        const double X = static_cast<double>(x), Y = static_cast<double>(y), S = static_cast<double>(s);
        const int64_t v0 = tr(Y - p3 * S), v5 = tr(Y + (r * p3) * S), v6 = tr(Y + p4 * S);
        v = {tr(X - p1 * S),       v0, tr(X - (r * p2) * S), v0, x, y - s, tr(X + (r * p2) * S), v0,
             tr(X + p1 * S),       v0, tr(X + (r * p1) * S), v5, tr(X + p2 * S), v6, x, tr(Y + r * S),
             tr(X - p2 * S),       v6, tr(X - (r * p1) * S), v5, tr(X - p1 * S), v0};
        break;
    }
    case 12: {
        const double S = static_cast<double>(s);
        // Unlike type 11, the offsets are truncated on their own and then added to the
        // whole-number centre, so the shape is the same at every centre before 16-bit storage.
        // Size 10 gives a = 8, b = 5, c = 2 and d = 10.
        const int64_t a = tr(0.8660254 * S), b = tr(0.5 * S), c = tr(0.288675 * S), d = tr(1.0 * S);
        v = {x - a, y - b, x - c, y - b, x, y - d, x + c, y - b, x + a, y - b, x + b, y, x + a, y + b,
             x + c, y + b, x, y + d, x - c, y + b, x - a, y + b, x - b, y, x - a, y - b};
        break;
    }
    // Other types leave the list empty, and the callers read an empty result as "no outline".
    default: break;
    }
    // Each coordinate wraps separately. With centre 32767 and half side 8, the right edge 32775 is
    // stored as -32761 while the left edge stays 32759.
    std::vector<int16_t> out;
    for (int64_t c : v)
        out.push_back(lo(c));
    return out;
}

// ---- point in polygon: upside-down tolerance box, then the fan from vertex 0 ----

bool in_poly(GeoPoint pt, double tol, const std::vector<int16_t> &vx)
{
    const int n = static_cast<int>(vx.size() / 2);
    // Half the tolerance is truncated toward zero and then widened by one: tolerance 5 gives 3,
    // and tolerance -5 gives -2 + 1 = -1, which shrinks the box.
    const int64_t m = tr(tol * 0.5) + 1;
    // The extremes start inverted so that the first vertex replaces them all.
    int64_t minH = 32767, minV = 32767, maxH = -32768, maxV = -32768;
    for (int i = 0; i < n; ++i) {
        minH = std::min<int64_t>(minH, vx[2 * i]);
        maxH = std::max<int64_t>(maxH, vx[2 * i]);
        minV = std::min<int64_t>(minV, vx[2 * i + 1]);
        maxV = std::max<int64_t>(maxV, vx[2 * i + 1]);
    }
    // Top holds the largest v and bottom the smallest, so the comparisons below run the opposite
    // way from a screen rectangle.
    const int64_t top = maxV + m, left = minH - m, bottom = minV - m, right = maxH + m;
    if (pt.h < left || pt.h > right || pt.v < bottom || pt.v > top)
        return false;
    if (n < 3)
        return false;
    // Everything from here on is relative to vertex 0, the corner shared by all triangles of the
    // fan.
    const double ph = static_cast<double>(pt.h) - vx[0], pv = static_cast<double>(pt.v) - vx[1];
    // Triangle i uses vertices 0, i-1 and i, and one match is enough. For a concave outline this
    // is not the same as its interior, since a fan triangle can cover a notch. In a closed outline
    // the last triangle is degenerate: its zero divisor yields infinity or NaN, which fails the
    // range test below.
    for (int i = 2; i < n; ++i) {
        const double ah = static_cast<double>(vx[2 * (i - 1)]) - vx[0];
        const double av = static_cast<double>(vx[2 * (i - 1) + 1]) - vx[1];
        const double bh = static_cast<double>(vx[2 * i]) - vx[0];
        const double bv = static_cast<double>(vx[2 * i + 1]) - vx[1];
        double s, t;
        // Solves p = s*a + t*b for the two edges a and b leaving vertex 0. With a = (10, 0), b =
        // (0, 10) and p = (3, 3), both weights are 0.3 and the point is inside; p = (6, 5) gives s
        // = 0.6 and t = 0.5, whose sum 1.1 puts it outside.
        if (ah != 0.0) {
            t = (pv * ah - ph * av) / (bv * ah - bh * av);
            s = (ph - t * bh) / ah;
        } else {
            // When a has no horizontal part, the horizontal equation contains t alone. The general
            // formula would divide by ah = 0 when computing s.
            t = ph / bh;
            s = (pv - t * bv) / av;
        }
        // The limits are inclusive, so vertices and edges count as inside. NaN fails every
        // comparison, which is why the divisions above need no guard.
        if (t >= 0 && t <= 1 && s >= 0 && s + t <= 1)
            return true;
    }
    return false;
}

// The record borrows the vector's storage: the vector must outlive it and must not be resized
// meanwhile. The count is in vertices, half the number of stored values.
PolyRec poly_of(std::vector<int16_t> &v) { return PolyRec{v.data(), static_cast<int32_t>(v.size() / 2)}; }

// ---- marker hit test ----

int hit_model(double ppp, GeoPoint pt, int type, int16_t size, int32_t tol, GeoPoint c)
{
    // The size is scaled to pixels and then cut to 16 bits. Halving afterwards truncates, so an
    // odd size of 11 gives a half of 5.
    const int16_t S = t16(size * ppp);
    const int16_t half = static_cast<int16_t>(S / 2);
    const int32_t t = tol / 2;
    const int32_t reach = half + tol;
    const int32_t dh = std::abs(pt.h - c.h), dv = std::abs(pt.v - c.v);
    // This square limit applies to every type before its own shape is tested, so it can reject a
    // point that the shape would accept. A negative reach rejects everything, since the distances
    // are never below zero.
    if (dh > reach || dv > reach)
        return 0;
    auto circle = [&](double r) {
        return std::pow(static_cast<double>(dh), 2.0) + std::pow(static_cast<double>(dv), 2.0) <= std::pow(r, 2.0);
    };
    // Builds a twelve-cornered X around the centre and tests it as a polygon. A is the distance of
    // the four inner corners from the centre; Q and Pp place the arm ends. For half 5 and
    // tolerance 0, u is 3.54, so Q = 5, Pp = 3 and A = 2, and the outline starts (-3, 5), (0, 2),
    // (3, 5) relative to the centre.
    auto cross = [&]() {
        const double q = std::sqrt(2.0);
        const int32_t A = lo(tr(tol / q)) + 2;
        const int16_t e = t16((tol * 0.5) / q);
        const double u = half / q;
        const int16_t Q = t16(u + e + 2.0), Pp = t16(u - e);
        const int32_t h = c.h, v = c.v;
        std::vector<int64_t> raw = {h - Pp, v + Q, h,      v + A, h + Pp, v + Q, h + Q, v + Pp,
                                    h + A,  v,     h + Q,  v - Pp, h + Pp, v - Q, h,     v - A,
                                    h - Pp, v - Q, h - Q,  v - Pp, h - A,  v,     h - Q, v + Pp};
        std::vector<int16_t> vx;
        for (int64_t k : raw)
            vx.push_back(lo(k));
        // The fan rule shows here: with those numbers the point (0, 4) lies in the notch between
        // two arms, yet the first triangle covers it and it counts as a hit.
        return in_poly(pt, tol, vx) ? 1 : 0;
    };
    switch (type) {
    case 0:
    case 2: {
        // The plus is two crossing bars, each reaching half + 1 along its axis and T + 1 to either
        // side. For size 10 and tolerance 0, (5, 1) hits and (2, 2) misses. (6, 0) would fit the
        // bar, but the reach of 5 has already rejected it.
        const int32_t T = lo(t);
        if ((dh <= T + 1 && dv <= half + 1) || (dh <= half + 1 && dv <= T + 1))
            return 1;
        // Type 2 is a plus and an X together, so a point that misses the bars still gets the X
        // test.
        return type == 0 ? 0 : cross();
    }
    case 4: return cross();
    // For size 8 and no tolerance the radius is 4 + 1 = 5, so (3, 4) lies exactly on the limit and
    // hits, while (4, 4) with 32 > 25 misses.
    case 1: return circle(half + tol + 1.0) ? 1 : 0;
    // The dot uses a sixth of the pixel size in integer division: size 24 gives radius 4 + 0 + 1 =
    // 5.
    case 3: return circle(S / 6 + tol + 1.0) ? 1 : 0;
    default:
        if (type < 0 || type > 12)
            return 0; // types without a shape never hit
        // The outline gets the full pixel size S here, whereas the drawing model further down
        // passes half of it. The two must stay different.
        return in_poly(pt, tol, outline(type, S, c.h, c.v)) ? 1 : 0;
    }
}

// ---- Bresenham run, small coordinates ----

std::vector<int16_t> bresenham_model(int x0, int y0, int x1, int y1, int maxPoints)
{
    // Collects the points strictly between the two ends, as x, y pairs. Coinciding ends have
    // nothing between them, and the loop below relies on the early return: with no distance to
    // cover, its end test would not be met on the first step.
    std::vector<int16_t> out;
    if (x0 == x1 && y0 == y1)
        return out;
    const int dx = x1 - x0, dy = y1 - y0, sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    const int adx = std::abs(dx), ady = std::abs(dy), steps = std::max(adx, ady);
    // A run of steps has steps - 1 inner points. When steps exceeds the limit, only the points
    // nearest above even spacing are kept: 20 steps with a limit of 4 give a ratio of 20 / 5 = 4,
    // so points 4, 8, 12 and 16 stay. With a limit of 0 the ratio equals steps, which the counter
    // can't reach.
    const bool thin = steps > maxPoints;
    double ratio = steps / (maxPoints + 1.0);
    if (ratio < 1.0)
        ratio = 1.0;
    int kept = 0;
    double next = std::ceil(ratio);
    int x = x0, y = y0, k = 0;
    // The comparison is strict, so a 45-degree line goes through the y branch. Its error stays
    // non-negative at each test and x moves with every step.
    const bool xmajor = 2 * adx > 2 * ady;
    // Starts at twice the minor distance minus the major one. For (0,0) to (1,7) that is -5,
    // rising by 2 per step, so the sideways move comes on the fourth step, at (1, 4).
    int err = xmajor ? 2 * ady - adx : 2 * adx - ady;
    for (;;) {
        if (xmajor) {
            x += sx;
            // The end test sits between the major step and the store, which is what keeps the end
            // point out of the result.
            if (x == x1) break;
            // The error from the previous step decides the sideways move, and only then is it
            // advanced. Swapping the two would shift the bend by one point.
            if (err >= 0) { y += sy; err -= 2 * adx; }
            err += 2 * ady;
        } else {
            y += sy;
            if (y == y1) break;
            if (err >= 0) { x += sx; err -= 2 * ady; }
            err += 2 * adx;
        }
        ++k;
        // k counts inner points from 1, the same scale as next.
        if (!thin || k == next) {
            out.push_back(static_cast<int16_t>(x));
            out.push_back(static_cast<int16_t>(y));
            if (thin) {
                ++kept;
                // The next index is computed from the ratio afresh instead of adding rounded
                // steps, so rounding doesn't build up. For 9 steps and a limit of 3 the ratio is
                // 2.25, and indices 3, 5 and 7 are kept.
                next = std::ceil((kept + 1) * ratio);
            }
        }
    }
    return out;
}

// Copies the vertices out, so the result stays valid when a library-owned record is reused by a
// later call. Neither p nor a needed vertices pointer may be null.
std::vector<int16_t> verts(const PolyRec *p)
{
    return std::vector<int16_t>(p->vertices, p->vertices + 2 * p->count);
}

} // namespace

// ======================================================================= rectangles

TEST(AcceptRect, FieldOrderArgumentOrderAndArithmetic)
{
    Rect r;
    // Four different values make any swap of arguments or fields visible.
    guiSetRect(&r, 1, 2, 3, 4);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(r.right, 3);
    int32_t raw[4];
    // The size check comes before the raw copy: with padding in the struct, the four integers
    // would not line up with the fields.
    static_assert(sizeof(Rect) == sizeof raw, "four 32-bit fields");
    std::memcpy(raw, &r, sizeof raw);
    EXPECT_EQ(raw[0], 2); // top, left, bottom, right
    EXPECT_EQ(raw[1], 1);
    EXPECT_EQ(raw[2], 4);
    EXPECT_EQ(raw[3], 3);

    Rect c;
    guiCopyRect(&c, &r);
    EXPECT_EQ(guiEqualRect(&c, &r), 1);
    guiOffsetRect(&c, 10, -20); // left/right by dh, top/bottom by dv
    EXPECT_EQ(c.left, 11);
    EXPECT_EQ(c.right, 13);
    EXPECT_EQ(c.top, -18);
    EXPECT_EQ(c.bottom, -16);
    EXPECT_EQ(guiEqualRect(&c, &r), 0);
    Rect in = R(0, 0, 10, 20);
    // A positive amount moves both sides inward and a negative one outward: 3 turns 0..20 into
    // 3..17, and -2 turns 0..10 into -2..12.
    guiInsetRect(&in, 3, -2);
    EXPECT_EQ(in.left, 3);
    EXPECT_EQ(in.right, 17);
    EXPECT_EQ(in.top, -2);
    EXPECT_EQ(in.bottom, 12);
    // Heights keep their sign, 4 - 10 = -6, and an inverted rectangle is not reported as empty.
    // The rectangles that do count as empty below have equal opposite sides.
    Rect inv = R(10, 0, 4, 5);
    EXPECT_EQ(guiRectHeight(&inv), -6);
    EXPECT_EQ(guiRectWidth(&inv), 5);
    EXPECT_EQ(guiIsEmptyRect(&inv), 0);
    Rect flatH = R(3, 0, 3, 5), flatW = R(0, 7, 9, 7);
    EXPECT_EQ(guiIsEmptyRect(&flatH), 1);
    EXPECT_EQ(guiIsEmptyRect(&flatW), 1);
    // Mirror across a corner: widths and heights of opposite sign.
    Rect a = R(0, 0, 10, 20), mirror = R(0, 0, -10, -20), moved = R(5, 5, 15, 25);
    EXPECT_EQ(guiAreRectsSameSize(&a, &mirror), 0);
    EXPECT_EQ(guiAreRectsSameSize(&a, &moved), 1);
}

// The two functions differ on the far edges: guiPtInRect leaves out the bottom and right edges,
// guiPointInRect includes them. Both include top and left and reject a point one unit outside.
TEST(AcceptRect, PointTestsOnEveryEdge)
{
    const Rect r = R(10, 20, 30, 40);
    struct Case { int v, h, pt, point; } cases[] = {
        {20, 30, 1, 1}, {10, 30, 1, 1}, {20, 20, 1, 1}, // interior, top edge, left edge
        {30, 30, 0, 1}, {20, 40, 0, 1}, {30, 40, 0, 1}, // bottom edge, right edge, corner
        {9, 30, 0, 0},  {20, 19, 0, 0}, {31, 30, 0, 0}, {20, 41, 0, 0},
    };
    for (const Case &k : cases) {
        Point16 p{static_cast<int16_t>(k.v), static_cast<int16_t>(k.h)};
        EXPECT_EQ(guiPtInRect(p, &r), k.pt) << k.v << "," << k.h;
        EXPECT_EQ(guiPointInRect(p, &r), k.point) << k.v << "," << k.h;
    }
}

TEST(AcceptRect, SectionAndUnion)
{
    // The edges are not treated alike: sharing a vertical edge counts as meeting and gives a
    // zero-width result, while sharing a horizontal edge does not and gives all zeros. The last
    // row spans the whole int32 range, whose width does not fit in 32 bits.
    struct Case { Rect a, b; int meet; Rect out; } cases[] = {
        {R(0, 0, 10, 10), R(5, 5, 15, 15), 1, R(5, 5, 10, 10)},
        {R(0, 0, 10, 10), R(2, 10, 8, 20), 1, R(2, 10, 8, 10)},  // shared vertical edge: zero width
        {R(0, 0, 10, 10), R(10, 0, 20, 10), 0, R(0, 0, 0, 0)},   // shared horizontal edge
        {R(0, 0, 10, 10), R(20, 20, 30, 30), 0, R(0, 0, 0, 0)},
        {R(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), R(-5, -6, 7, 8), 1, R(-5, -6, 7, 8)},
    };
    for (const Case &k : cases) {
        // The filler 99 shows that the output is written, and zeroed, even when the rectangles do
        // not meet.
        Rect out = R(99, 99, 99, 99);
        EXPECT_EQ(guiSectRect(&k.a, &k.b, &out), k.meet);
        EXPECT_EQ(guiEqualRect(&out, &k.out), 1) << out.top << " " << out.left << " " << out.bottom << " "
                                                 << out.right;
        // The output is optional, and leaving it out must not change the answer.
        EXPECT_EQ(guiSectRect(&k.a, &k.b, nullptr), k.meet);
        // The output may be one of the inputs, so the function can't store a side before it has
        // finished reading.
        Rect alias = k.a;
        EXPECT_EQ(guiSectRect(&alias, &k.b, &alias), k.meet);
        EXPECT_EQ(guiEqualRect(&alias, &k.out), 1);
    }
    // An all-zero rectangle is not skipped as empty. It takes part as the point (0, 0) and pulls
    // the union to the origin.
    Rect zero = R(0, 0, 0, 0), r = R(5, 6, 7, 8), u;
    guiUnionRect(&r, &zero, &u);
    const Rect withOrigin = R(0, 0, 7, 8);
    EXPECT_EQ(guiEqualRect(&u, &withOrigin), 1);
    Rect b = R(-3, 10, 2, 30);
    // Here the second input is also the output; the result takes the smaller top and left and the
    // larger bottom and right.
    guiUnionRect(&r, &b, &b);
    const Rect both = R(-3, 6, 7, 30);
    EXPECT_EQ(guiEqualRect(&b, &both), 1);
}

// ======================================================================= shape tests

TEST(AcceptShapes, CircleAndOval)
{
    // The edge of the circle is included, since 9 + 16 = 25 passes for radius 5. Comparing squares
    // means radius -1 still accepts the centre, and a NaN radius accepts nothing.
    struct Case { int h, v; double r; int in; } circles[] = {
        {3, 4, 5.0, 1}, {3, 5, 5.0, 0}, {0, 0, 0.0, 1}, {1, 0, 0.0, 0}, {-3, -4, 5.0, 1},
        {0, 0, std::nan(""), 0}, {0, 0, -1.0, 1}, // radius squared
    };
    for (const Case &k : circles)
        EXPECT_EQ(geoPtInCircle(P(10 + k.h, 20 + k.v), P(10, 20), k.r), k.in) << k.h << "," << k.v << " " << k.r;
    // Unlike the circle, the oval leaves out its edge: (3, 0) with half-width 3 is outside, while
    // (2, 1) gives 4/9 + 1/4, about 0.69, and is inside. With a zero half-axis even the centre is
    // rejected.
    struct OCase { int h, v; double hw, hh; int in; } ovals[] = {
        {3, 0, 3.0, 2.0, 0}, {0, 2, 3.0, 2.0, 0}, {2, 1, 3.0, 2.0, 1}, {0, 0, 3.0, 2.0, 1},
        {0, 0, 0.0, 2.0, 0}, {0, 0, 3.0, 0.0, 0}, {1, 0, 0.0, 2.0, 0},
    };
    for (const OCase &k : ovals)
        EXPECT_EQ(geoPtInOval(P(-5 + k.h, 7 + k.v), P(-5, 7), k.hw, k.hh), k.in) << k.h << "," << k.v;
}

TEST(AcceptShapes, PolyBoundsUpsideDownWithTruncatedMargin)
{
    std::vector<int16_t> none;
    PolyRec empty{none.data(), 0};
    Rect b;
    // With no vertices the inverted starting extremes remain, each moved by the margin of 1.
    geoFindPolyBounds(&empty, 0.0, &b);
    EXPECT_EQ(b.top, -32768 + 1);
    EXPECT_EQ(b.left, 32767 - 1);
    EXPECT_EQ(b.bottom, 32767 - 1);
    EXPECT_EQ(b.right, -32768 + 1);

    std::vector<int16_t> tri = {0, 0, 10, 0, 0, 20};
    PolyRec p = poly_of(tri);
    // The margin is half the tolerance truncated toward zero, plus one. Tolerance -1.9 gives
    // -0.95, then 0, so 1; rounding down instead would give 0. Tolerance -5 ends at -1 and pulls
    // the box inside the vertices.
    struct Case { double tol; int m; } cases[] = {{0.0, 1}, {1.9, 1}, {2.0, 2}, {3.9, 2}, {-1.9, 1}, {-2.0, 0}, {-5.0, -1}};
    for (const Case &k : cases) {
        geoFindPolyBounds(&p, k.tol, &b);
        EXPECT_EQ(b.top, 20 + k.m) << k.tol;
        EXPECT_EQ(b.left, 0 - k.m) << k.tol;
        EXPECT_EQ(b.bottom, 0 - k.m) << k.tol;
        EXPECT_EQ(b.right, 10 + k.m) << k.tol;
    }
}

TEST(AcceptShapes, PolygonTriangleFanAgainstLiteralRules)
{
    std::vector<int16_t> tri = {0, 0, 10, 0, 0, 10};
    PolyRec p = poly_of(tri);
    // The tolerance widens only the bounding box. In the last row a margin of 5 lets (6, 5) past
    // the box, but its weights add up to 1.1 and the triangle rejects it.
    struct Case { int h, v; double tol; int in; } cases[] = {
        {0, 0, 0, 1},  {10, 0, 0, 1}, {0, 10, 0, 1}, {5, 5, 0, 1}, {5, 0, 0, 1}, {3, 3, 0, 1},
        {6, 5, 0, 0},  {11, 0, 0, 0}, {-1, 0, 0, 0}, {6, 5, 8, 0}, // outside the triangle, inside the box
    };
    for (const Case &k : cases)
        EXPECT_EQ(geoPtInPolygon(P(k.h, k.v), k.tol, &p), k.in) << k.h << "," << k.v;
    // Two vertices form no triangle, so even a point on the segment between them is outside.
    std::vector<int16_t> two = {0, 0, 10, 10};
    PolyRec q = poly_of(two);
    EXPECT_EQ(geoPtInPolygon(P(0, 0), 4.0, &q), 0);
    EXPECT_EQ(geoPtInPolygon(P(5, 5), 4.0, &q), 0);

    // The fixed seed makes each run produce the same polygons, so an iteration number in a failure
    // message can be reproduced.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> coord(-40, 40), cnt(0, 8), tol(-4, 12);
    for (int iter = 0; iter < 4000; ++iter) {
        std::vector<int16_t> v;
        // Counts from 0 to 8 include polygons too short to enclose anything.
        const int n = cnt(rng);
        for (int i = 0; i < 2 * n; ++i)
            v.push_back(static_cast<int16_t>(coord(rng) / (iter % 3 == 0 ? 10 : 1))); // degenerate often
        PolyRec pr = poly_of(v);
        const double t = tol(rng) * 0.75;
        for (int j = 0; j < 6; ++j) {
            GeoPoint pt = P(coord(rng), coord(rng));
            ASSERT_EQ(geoPtInPolygon(pt, t, &pr), in_poly(pt, t, v) ? 1 : 0) << "iter " << iter;
        }
    }
}

TEST(AcceptShapes, GridAndCloseEnough)
{
    // The table fits adding 1 and then truncating toward zero to a multiple of 5: 14 becomes 15,
    // 13 becomes 10, and -9 becomes -8 and then -5. For 32767 the addition needs more than 16
    // bits, otherwise it would wrap to a negative value.
    struct Case { int in, out; } cases[] = {{14, 15}, {13, 10}, {12, 10}, {4, 5}, {-1, 0}, {-6, -5},
                                           {0, 0},   {-4, 0},  {-9, -5}, {9, 10}, {32767, 32765}};
    for (const Case &a : cases)
        for (const Case &b : cases) {
            GeoPoint p = P(a.in, b.in);
            grid(&p);
            EXPECT_EQ(p.h, a.out) << a.in;
            EXPECT_EQ(p.v, b.out) << b.in;
        }
    // The four pairs lie on either side of the limit when the horizontal and vertical distances
    // are added: 3 + 3 and 6 + 0 are close enough, 4 + 3 and 2 + 5 are not. Straight-line distance
    // would order them differently, since (4, 3) is only 5 away.
    GeoPoint o = P(0, 0), a = P(3, 3), b = P(4, 3), c = P(-6, 0), d = P(2, -5);
    EXPECT_EQ(close_enough(&o, &a), 1);
    EXPECT_EQ(close_enough(&o, &b), 0);
    EXPECT_EQ(close_enough(&o, &c), 1);
    EXPECT_EQ(close_enough(&d, &o), 0);
    EXPECT_EQ(close_enough(nullptr, &o), 0);
    EXPECT_EQ(close_enough(&o, nullptr), 0);
}

// ======================================================================= marker outlines

TEST(AcceptMarkerShape, WorkedOutlines)
{
    // These vertices are written out by hand instead of coming from outline(), so a mistake shared
    // by the model and the library would still show up here.
    struct Case { int type, size, x, y; std::vector<int16_t> want; } cases[] = {
        {5, 10, 0, 0, {-8, -8, 8, -8, 8, 8, -8, 8, -8, -8}},
        {7, 10, 0, 0, {0, 13, 12, -7, -12, -7, 0, 13}},
        {8, 10, 0, 0, {-12, 7, 12, 7, 0, -13, -12, 7}},
        {9, 10, 0, 0, {-7, 12, 13, 0, -7, -12, -7, 12}},
        {10, 10, 0, 0, {-13, 0, 7, 12, 7, -12, -13, 0}},
        {6, 10, 100, 50, {100, 63, 110, 50, 100, 37, 90, 50, 100, 63}},
        {11, 10, 0, 0, {-9, -3, -2, -3, 0, -10, 2, -3, 9, -3, 3, 1, 5, 8, 0, 4, -5, 8, -3, 1, -9, -3}},
        {12, 10, 0, 0, {-8, -5, -2, -5, 0, -10, 2, -5, 8, -5, 5, 0, 8, 5, 2, 5, 0, 10, -2, 5, -8, 5, -5, 0, -8, -5}},
        {5, 10, 32767, 0, {32759, -8, -32761, -8, -32761, 8, 32759, 8, 32759, -8}}, // 16-bit storage
    };
    for (const Case &k : cases) {
        int16_t buf[2 * GEO_MARKER_POLY_MAX];
        // The impossible count proves that the call sets it; the vertices pointer is supplied by
        // the caller.
        PolyRec p{buf, -7};
        geoGetMarkerPoly(k.type, static_cast<int16_t>(k.size), P(k.x, k.y), &p);
        EXPECT_EQ(verts(&p), k.want) << "type " << k.type;
    }
}

TEST(AcceptMarkerShape, EveryTypeAndSizeMatchesTheArithmetic)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> centre(-32768, 32767);
    for (int type = -2; type <= 15; ++type)
        for (int size = -300; size <= 3000; size += (size < 200 ? 1 : 37)) {
            // Every fifth size uses the origin. The others use centres from the whole 16-bit
            // range, so many outlines wrap.
            const GeoPoint c = (size % 5 == 0) ? P(0, 0) : P(centre(rng), centre(rng));
            int16_t buf[2 * GEO_MARKER_POLY_MAX];
            // The filler makes a stray write visible for types that have no outline.
            for (int16_t &b : buf)
                b = 12345;
            PolyRec p{buf, 99};
            geoGetMarkerPoly(type, static_cast<int16_t>(size), c, &p);
            const std::vector<int16_t> want = outline(type, static_cast<int16_t>(size), c.h, c.v);
            if (want.empty()) {
                // Untouched: no count, no vertices.
                ASSERT_EQ(p.count, 99) << type;
                ASSERT_EQ(p.vertices, buf);
                for (int16_t b : buf)
                    ASSERT_EQ(b, 12345);
                continue;
            }
            ASSERT_EQ(verts(&p), want) << "type " << type << " size " << size;
            ASSERT_EQ(p.vertices, buf);
            // With size 0 each offset is zero, so every vertex falls on the centre.
            if (size == 0 && type <= 10)
                for (size_t i = 0; i < want.size(); i += 2) {
                    ASSERT_EQ(want[i], c.h);
                    ASSERT_EQ(want[i + 1], c.v);
                }
        }
}

// ======================================================================= marker hit test

namespace {
// Runs the hit test against a driver that answers the pixels-per-point query with a fixed value.
// That answer is set in the constructor, so it is in place before the first hit.
struct HitFixture {
    RecordingDriver drv;
    explicit HitFixture(double ppp) { drv.set_result("PixelsPerPoint", ppp); }
    int hit(GeoPoint pt, int type, int size, int tol, GeoPoint c)
    {
        return geoIsPtInMarkerTerritory(drv.window, pt, type, static_cast<int16_t>(size), tol, c);
    }
};
} // namespace

TEST(AcceptMarkerHit, DocumentedCases)
{
    // At one pixel per point the sizes in the table are already pixel sizes.
    HitFixture f(1.0);
    const GeoPoint c = P(200, 100);
    struct Case { int type, size, tol, dh, dv, in; } cases[] = {
        {0, 10, 0, 5, 1, 1}, {0, 10, 0, 2, 2, 0}, {0, 10, 0, 1, 5, 1}, {0, 10, 0, 6, 0, 0},
        {1, 8, 0, 3, 4, 1},  {1, 8, 0, 4, 4, 0},  {1, 10, 2, 4, 6, 1}, // hit radius half+tol+1
        {3, 24, 0, 3, 4, 1}, {3, 24, 0, 0, 5, 1}, {3, 24, 0, 0, 6, 0}, {3, 24, 0, 4, 4, 0},
        {13, 10, 5, 0, 0, 0}, {-1, 10, 5, 0, 0, 0}, {14, 10, 5, 0, 0, 0},
        // The square from the full size 10 has D = 8 (half the size would give 4); the reach
        // half + tolerance = 10 lets the corner through, the box margin 3 does not decide.
        {5, 10, 0, 0, 0, 1}, {5, 10, 0, 6, 0, 0}, {5, 10, 5, 8, 8, 1}, {5, 10, 5, 9, 0, 0},
    };
    for (const Case &k : cases)
        EXPECT_EQ(f.hit(P(c.h + k.dh, c.v + k.dv), k.type, k.size, k.tol, c), k.in)
            << "type " << k.type << " at " << k.dh << "," << k.dv;
}

TEST(AcceptMarkerHit, MatchesTheRulesOnManyInputs)
{
    std::mt19937 rng(99);
    const double ppps[] = {1.0, 1.5, 0.75, 2.4, 1.3333};
    for (double ppp : ppps) {
        HitFixture f(ppp);
        std::uniform_int_distribution<int> type(-2, 14), size(-20, 120), tol(-3, 12), off(-70, 70);
        for (int iter = 0; iter < 30000; ++iter) {
            const int ty = type(rng), sz = size(rng), tl = tol(rng);
            // Centres stay within 210 of the origin and points within 70 of their centre, so
            // coordinates can't wrap and a mismatch comes from the hit rules alone.
            const GeoPoint c = P(off(rng) * 3, off(rng) * 3);
            const GeoPoint pt = P(c.h + off(rng), c.v + off(rng));
            ASSERT_EQ(f.hit(pt, ty, sz, tl, c), hit_model(ppp, pt, ty, static_cast<int16_t>(sz), tl, c))
                << "ppp " << ppp << " type " << ty << " size " << sz << " tol " << tl << " d " << pt.h - c.h
                << "," << pt.v - c.v;
        }
    }
}

// ======================================================================= marker drawing

namespace {

// For the three kinds, 0 means no color, 1 a colormap index and 2 a ColorPtr. The cases are
// brace-initialised, so the field order is part of their meaning.
struct DrawCase {
    int type;
    double ppi, size;
    int faceKind, edgeKind, curKind, lineType;
};

// Holds one window and the colors used on it, and predicts the driver calls for a DrawCase. drv
// must stay declared before w, because members are initialised in declaration order and w is read
// from drv.
struct DrawFixture {
    RecordingDriver drv;
    WindowRec w = drv.window;
    ColorPtr fill = create_ColorPtrFromRGB(0, 1, 0);
    ColorPtr frame = create_ColorPtrFromRGB(1, 0, 0);
    ColorPtr fg = create_ColorPtrFromRGB(0, 0, 1);
    // Three different indices let a recorded call show which color was selected.
    const int32_t fillIndex = 3, frameIndex = 7, fgIndex = 9;
    // The body runs before the members are destroyed, so the colors are released while the driver
    // still exists.
    ~DrawFixture()
    {
        destroy_ColorPtr(fill);
        destroy_ColorPtr(frame);
        destroy_ColorPtr(fg);
    }

    // Sets every property a case depends on, which lets one fixture run thousands of cases without
    // anything left over from the previous one.
    void setup(const DrawCase &k)
    {
        drv.set_result("PixelWidthPerIn", k.ppi);
        wm_SetLineMarker(w, k.type);
        wm_SetMarkerSize(w, k.size);
        if (k.faceKind == 2) wm_SetLineMarkerFillColor(w, fill);
        else if (k.faceKind == 1) wm_SetLineMarkerFillColorIndex(w, fillIndex);
        else wm_SetLineMarkerFillColor(w, nullptr);
        if (k.edgeKind == 2) wm_SetLineMarkerFrameColor(w, frame);
        else if (k.edgeKind == 1) wm_SetLineMarkerFrameColorIndex(w, frameIndex);
        else wm_SetLineMarkerFrameColorIndex(w, -1);
        if (k.curKind == 2) wm_SetFGColorPtr(w, fg);
        else if (k.curKind == 1) wm_SetFGColormapIndex(w, fgIndex);
        else wm_SetFGColorPtr(w, nullptr);
        wm_SetLineType(w, k.lineType);
        // Clearing comes last so that the calls made by the setters are not compared with the
        // drawing calls.
        drv.clear();
    }

    // The driver calls the documented steps make, in order, in draw mode 0.
    Calls expected(const DrawCase &k, const std::vector<double> &pts, int count)
    {
        Calls out;
        // Kind 0 adds no call at all, so the driver keeps whatever color it had.
        auto sel = [&](int kind, bool isFace) {
            if (kind == 2) out.push_back("SetFGColorPtr(w, " + fmt(isFace ? fill : frame) + ")");
            else if (kind == 1) out.push_back("SetFGColormapIndex(w, " + fmt(isFace ? fillIndex : frameIndex) + ")");
        };
        // Points are stored as triples, and the third value is never read.
        auto X = [&](int i) { return pts[3 * i]; };
        auto Y = [&](int i) { return pts[3 * i + 1]; };
        // Ovals and dots keep 32-bit saturated corners, truncated after the radius is applied.
        // Strokes go through t16 and wrap instead, so 40000.9 stays 40000 here but becomes -25536
        // there.
        auto rect = [&](double x, double y, double r) {
            Rect q;
            guiSetRect(&q, tr(x - r), tr(y - r), tr(x + r), tr(y + r));
            return fmt(static_cast<const Rect *>(&q));
        };
        auto stroke = [&](const char *op, double h, double v) {
            out.push_back(std::string(op) + "(w, " + fmt(t16(h)) + ", " + fmt(t16(v)) + ")");
        };
        auto plus = [&](double hd) {
            for (int i = 0; i < count; ++i) {
                stroke("MoveTo", X(i) - hd, Y(i));
                stroke("LineTo", X(i) + hd, Y(i));
                stroke("MoveTo", X(i), Y(i) - hd);
                stroke("LineTo", X(i), Y(i) + hd);
            }
        };
        // Sizes are in points, 72 to the inch: 9 points at 96 pixels per inch make 12 pixels.
        const double px = (k.ppi / 72.0) * k.size;
        auto cross = [&]() {
            // The arm length is cut to a whole number before it meets the coordinates: 12 pixels
            // give 4.24 and so 4.
            const double d = t16(px / (std::sqrt(2.0) * 2.0));
            for (int i = 0; i < count; ++i) {
                stroke("MoveTo", X(i) - d, Y(i) - d);
                stroke("LineTo", X(i) + d, Y(i) + d);
                stroke("MoveTo", X(i) + d, Y(i) - d);
                stroke("LineTo", X(i) - d, Y(i) + d);
            }
        };
        auto pixels = [&]() {
            for (int i = 0; i < count; ++i)
                out.push_back("Point(w, " + fmt(tr(X(i))) + ", " + fmt(tr(Y(i))) + ")");
        };

        out.push_back("PixelWidthPerIn(w)");
        const int16_t sz = t16(px);
        // The frame color is selected before the size is looked at, so this call appears even when
        // nothing gets drawn.
        sel(k.edgeKind, false);
        out.push_back("SetLineType(w, 0)");
        // Tiny markers become single pixels. The first test uses the truncated size, so 1.9 pixels
        // counts as 1; the second uses the exact size, so a type 3 marker of 6.5 pixels is not
        // caught.
        if (sz <= 1 || (k.type == 3 && px <= 6.0)) {
            // The frame color takes precedence. The face color is a fallback for types other than
            // 0, 2, 3 and 4, and types without an outline, such as 13, still get pixels at this
            // size.
            if (k.edgeKind != 0) {
                pixels();
            } else if (k.faceKind != 0 && k.type != 0 && k.type != 2 && k.type != 3 && k.type != 4) {
                sel(k.faceKind, true);
                pixels();
            }
        } else {
            const int16_t half = t16(px * 0.5);
            const double hd = half;
            switch (k.type) {
            case 0:
            case 2:
                if (k.edgeKind != 0) {
                    // All plus signs are drawn before the first X, so the calls for one point are
                    // not adjacent.
                    plus(hd);
                    if (k.type == 2) cross();
                }
                break;
            case 4:
                if (k.edgeKind != 0) cross();
                break;
            // All fills come before all frames. Filling changes the foreground, so the frame color
            // has to be selected again.
            case 1:
                if (k.faceKind != 0) {
                    sel(k.faceKind, true);
                    for (int i = 0; i < count; ++i) out.push_back("PaintOval(w, " + rect(X(i), Y(i), hd) + ")");
                }
                if (k.edgeKind != 0) {
                    sel(k.edgeKind, false);
                    for (int i = 0; i < count; ++i) out.push_back("FrameOval(w, " + rect(X(i), Y(i), hd) + ")");
                }
                break;
            case 3:
                if (k.edgeKind != 0) {
                    // Above 6 pixels the radius is at least 1, and 1 is raised to 2: at 6.5 pixels
                    // the dot at (10, 20) spans 8..12 by 18..22.
                    int16_t r = t16(px / 6.0);
                    if (r == 1) r = 2;
                    for (int i = 0; i < count; ++i) out.push_back("PaintDot(w, " + rect(X(i), Y(i), r) + ")");
                }
                break;
            case 13: break;
            default:
                if (k.type < 5 || k.type > 12) break; // types without an outline draw nothing
                ColorSpec spec;
                wm_GetMarkerColor(w, &spec);
                for (int i = 0; i < count; ++i) {
                    // The outline is built from half the pixel size, and the centre is cut to 16
                    // bits before the offsets are added.
                    std::vector<int16_t> v = outline(k.type, half, t16(X(i)), t16(Y(i)));
                    PolyRec pr = poly_of(v);
                    out.push_back("SetLineJoin(w, 0)");
                    out.push_back("RenderPoly(w, " + fmt(static_cast<const PolyRec *>(&pr)) + ", " +
                                  fmt(static_cast<const ColorSpec *>(&spec)) + ")");
                }
                break;
            }
        }
        // The restore runs on every path, including the pixel path. With no previous foreground
        // there is nothing to select, so the marker color stays in force.
        if (k.curKind == 2) out.push_back("SetFGColorPtr(w, " + fmt(fg) + ")");
        else if (k.curKind == 1) out.push_back("SetFGColormapIndex(w, " + fmt(fgIndex) + ")");
        // Only line types 0 to 3 reach the driver as they are; 4 and 7 are sent as 0, although the
        // window still reports the original value afterwards.
        const bool real = k.lineType >= 0 && k.lineType <= 3;
        out.push_back("SetLineType(w, " + fmt(static_cast<int32_t>(real ? k.lineType : 0)) + ")");
        return out;
    }
};

} // namespace

TEST(AcceptMarkerDraw, DocumentedCases)
{
    DrawFixture f;
    // Plus at 72 ppi, size 6: px 6, half 3.
    f.setup({0, 72, 6, 0, 2, 0, 0});
    std::vector<double> pt = {10, 20, 0};
    wm_DrawMarkers(f.w, pt.data(), 1);
    Calls strokes = f.drv.only({"MoveTo", "LineTo"});
    EXPECT_EQ(strokes, (Calls{"MoveTo(w, 7, 20)", "LineTo(w, 13, 20)", "MoveTo(w, 10, 17)", "LineTo(w, 10, 23)"}));
    int16_t h = 0, v = 0;
    // Strokes move the pen, which is left at the end of the last one, the lower end of the
    // vertical bar.
    wm_GetPen(f.w, &h, &v);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(v, 23);

    // Point of px 6.0: a pixel; of px 6.5: a dot of radius 2.
    f.setup({3, 72, 6.0, 0, 1, 0, 0});
    wm_DrawMarkers(f.w, pt.data(), 1);
    EXPECT_EQ(f.drv.only({"Point", "PaintDot"}), (Calls{"Point(w, 10, 20)"}));
    f.setup({3, 72, 6.5, 0, 1, 0, 0});
    wm_DrawMarkers(f.w, pt.data(), 1);
    EXPECT_EQ(f.drv.only({"Point", "PaintDot"}), (Calls{"PaintDot(w, rect(l=8,t=18,r=12,b=22))"}));

    // MarkerNone of size <= 1 with a frame color: single pixels.
    f.setup({13, 72, 1.5, 0, 2, 0, 0});
    wm_DrawMarkers(f.w, pt.data(), 1);
    EXPECT_EQ(f.drv.only({"Point"}), (Calls{"Point(w, 10, 20)"}));

    // Line type 4 before: strokes still drawn, 4 again afterwards.
    f.setup({4, 72, 12, 0, 2, 0, 4});
    wm_DrawMarkers(f.w, pt.data(), 1);
    EXPECT_EQ(f.drv.only({"LineTo"}).size(), 2u);
    EXPECT_EQ(wm_GetLineType(f.w), 4);

    // Nothing drawn for count <= 0, but the frame color, line type and restore still run.
    for (int count : {0, -3}) {
        DrawCase k{5, 72, 12, 2, 2, 1, 2};
        f.setup(k);
        wm_DrawMarkers(f.w, pt.data(), count);
        EXPECT_EQ(f.drv.calls, f.expected(k, pt, count));
        // The five calls are the resolution query, the frame color, line type 0, the old
        // foreground and the old line type.
        EXPECT_EQ(f.drv.calls.size(), 5u);
    }

    // wm_DrawMarker: one point at the integer coordinates.
    DrawCase one{1, 96, 9, 1, 2, 2, 1};
    f.setup(one);
    wm_DrawMarker(f.w, -7, 300);
    std::vector<double> onePt = {-7, 300, 0};
    EXPECT_EQ(f.drv.calls, f.expected(one, onePt, 1));
}

TEST(AcceptMarkerDraw, EveryTypeSizeAndColorMatchesTheSteps)
{
    DrawFixture f;
    // The NaN and 1e300 sit in third positions, where they must have no effect. The large x and y
    // values separate wrapping from saturation: -70000.2 is -4464 in a stroke but stays -70000 in
    // a rectangle.
    const std::vector<double> pts = {10.0,   20.0,  NAN,  -3.7,     8.2,   1e300, 0.5,     -0.5,  0.0,
                                     40000.9, -70000.2, 0.0, 32767.5, 2.5e10, 0.0,  -2.5e10, 1e3,   0.0,
                                     123.45, 67.89, 0.0,  -0.0,   -0.0,  0.0};
    const int count = static_cast<int>(pts.size() / 3);
    // At 72 pixels per inch these sizes are pixel sizes, and they lie on both sides of the limits:
    // 1.9 and 2.0 for single pixels, 6.0 and 6.5 for the type 3 dot.
    const double sizes[] = {0.5, 1.9, 2.0, 3.0, 6.0, 6.5, 7.0, 12.0, 17.9, 24.3, 100.0};
    const double ppis[] = {72.0, 96.0};
    int checked = 0;
    for (int type = -1; type <= 14; ++type)
        for (double ppi : ppis)
            for (double size : sizes)
                for (int face = 0; face <= 2; ++face)
                    for (int edge = 0; edge <= 2; ++edge)
                        for (int cur = 0; cur <= 2; ++cur)
                            for (int lt : {0, 4, 7}) {
                                // Half the combinations are skipped by parity, except at the two
                                // sizes around the dot limit, which run in full.
                                if ((face + edge + cur + lt) % 2 && size != 6.0 && size != 6.5) continue;
                                DrawCase k{type, ppi, size, face, edge, cur, lt};
                                f.setup(k);
                                wm_DrawMarkers(f.w, pts.data(), count);
                                ASSERT_EQ(f.drv.calls, f.expected(k, pts, count))
                                    << "type " << type << " ppi " << ppi << " size " << size << " face " << face
                                    << " edge " << edge << " cur " << cur << " lt " << lt;
                                // State afterwards: line type as before; the foreground as before
                                // unless there was none.
                                ASSERT_EQ(wm_GetLineType(f.w), lt);
                                ColorSpec now;
                                wm_GetCurrentColor(f.w, &now);
                                if (cur == 2) {
                                    // The current color is reported through the face fields, with
                                    // a ColorPtr stored there as an integer.
                                    ASSERT_EQ(now.faceColor, reinterpret_cast<intptr_t>(f.fg));
                                } else if (cur == 1) {
                                    ASSERT_EQ(now.faceColor, f.fgIndex);
                                }
                                if (cur != 0) {
                                    ASSERT_EQ(now.faceKind, cur);
                                }
                                ++checked;
                            }
    // Guards against a change to the loops or the skip rule that would leave the test passing with
    // hardly any cases.
    EXPECT_GT(checked, 3000);
}

TEST(AcceptMarkerDraw, NaNAndHugeCoordinatesSaturate)
{
    DrawFixture f;
    const double nanNeg = -std::numeric_limits<double>::quiet_NaN();
    // The expected result depends on this sign bit, so it is confirmed before use.
    ASSERT_TRUE(std::signbit(nanNeg));
    // Two points need only five values, because the third value of the last one is not read.
    std::vector<double> pts = {std::nan(""), nanNeg, 0.0, 3e9, -3e9};
    // Half a pixel forces single-pixel drawing, whose Point call carries full 32-bit coordinates
    // and so shows the saturated limits.
    f.setup({13, 72, 0.5, 0, 1, 0, 0});
    wm_DrawMarkers(f.w, pts.data(), 2);
    // (NaN, -NaN) and (3e9, -3e9): a NaN goes by its sign bit, a huge value to the nearer limit.
    EXPECT_EQ(f.drv.only({"Point"}), (Calls{"Point(w, 2147483647, -2147483648)", "Point(w, 2147483647, -2147483648)"}));
}

// ======================================================================= pen and polylines

TEST(AcceptPen, MoveLineAndPolylinesHonourLineTypeNone)
{
    RecordingDriver drv;
    WindowRec w = drv.window;
    int16_t h = 0, v = 0;
    // Coordinates keep their low 16 bits in both the pen and the driver call: 65541 becomes 5 and
    // -65538 becomes -2.
    wm_MoveTo(w, 65536 + 5, -65536 - 2);
    wm_GetPen(w, &h, &v);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(v, -2);
    EXPECT_EQ(drv.only({"MoveTo"}), (Calls{"MoveTo(w, 5, -2)"}));

    // Of these values only 4 suppresses drawing; values outside the usual range, such as 7 and -1,
    // still draw.
    struct Case { int lineType; bool drawn; } cases[] = {{0, true}, {3, true}, {4, false}, {7, true}, {-1, true}};
    int16_t pl[4] = {1, 2, 3, 4};
    for (const Case &k : cases) {
        wm_SetLineType(w, k.lineType);
        drv.clear();
        wm_LineTo(w, 32768 + 10, 40);
        // The pen moves even when line type 4 keeps the line from being drawn.
        wm_GetPen(w, &h, &v);
        EXPECT_EQ(h, -32758);
        EXPECT_EQ(v, 40);
        wm_PolyLine(w, pl, 2, 77);
        wm_GetPen(w, &h, &v);
        EXPECT_EQ(h, -32758); // the polyline leaves the pen alone
        wm_PolyLineRP3(w, 11, 22);
        // Stays empty for line type 4, so any recorded line call fails the comparison.
        Calls want;
        if (k.drawn)
            want = {"LineTo(w, -32758, 40)", "PolyLine(w, " + fmt(static_cast<const void *>(pl)) + ", 2, 77)",
                    "PolyLineRP3(w, 11, 22)"};
        EXPECT_EQ(drv.only({"LineTo", "PolyLine", "PolyLineRP3"}), want) << k.lineType;
    }
}

// ======================================================================= drawing utilities

TEST(AcceptDrawUtil, Local2GlobalCmykAndRectPolygon)
{
    // The offset from the source's top left is scaled and then applied to the target. In the first
    // row half of a 50-wide target is 25, giving 20 + 25 = 45 and 10 + 25 = 35. The rows with 29
    // show truncation toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    struct Case { Rect from, to; int32_t x, y, wx, wy; } cases[] = {
        {R(0, 0, 100, 100), R(10, 20, 60, 70), 50, 50, 45, 35},
        {R(100, 0, 0, 100), R(0, 0, 100, 100), 7, 100, 7, 0},
        {R(100, 0, 0, 100), R(0, 0, 100, 100), 7, 0, 7, 100},
        {R(0, 0, 10, 10), R(0, 0, 29, 29), 1, 1, 2, 2},
        {R(0, 0, 10, 10), R(0, 0, 29, 29), -1, -1, -2, -2},
        {R(0, 0, 100, 100), R(200, 0, 100, 100), 0, 30, 0, 170}, // only to flipped: to.top - dy
    };
    for (const Case &k : cases) {
        int32_t x = k.x, y = k.y;
        drLocal2Global(&k.from, &k.to, &x, &y);
        EXPECT_EQ(x, k.wx);
        EXPECT_EQ(y, k.wy);
    }

    // Black is 1 minus the largest component, and the other inks are 1 minus their component minus
    // black, without dividing by what remains. The second row is spelled out as arithmetic because
    // the comparison is exact and a rounded literal could differ in the last bit.
    struct CCase { double r, g, b, c, m, y, k; } colors[] = {
        {1, 0.5, 0.25, 0, 0.5, 0.75, 0},
        {0.2, 0.4, 0.6, 1.0 - 0.2 - (1.0 - 0.6), 1.0 - 0.4 - (1.0 - 0.6), 0, 1.0 - 0.6},
        {0, 0, 0, 0, 0, 0, 1},
        {1, 1, 1, 0, 0, 0, 0},
    };
    for (const CCase &k : colors) {
        ColorPtr col = create_ColorPtrFromRGB(k.r, k.g, k.b);
        // No valid result is -1, so an output left unwritten would show.
        double c = -1, m = -1, y = -1, kk = -1;
        drRgb2Cmyk(col, &c, &m, &y, &kk);
        EXPECT_EQ(c, k.c);
        EXPECT_EQ(m, k.m);
        EXPECT_EQ(y, k.y);
        EXPECT_EQ(kk, k.k);
        destroy_ColorPtr(col);
    }

    Rect r = R(10, 20, 30, 70000);
    PolyRec *p = drRect2Polygon2(&r);
    // The corners run top left, bottom left, bottom right, top right, without repeating the first.
    // The right side 70000 wraps to 4464.
    EXPECT_EQ(verts(p), (std::vector<int16_t>{20, 10, 20, 30, 4464, 30, 4464, 10}));
    Rect r2 = R(1, 2, 3, 4);
    // Both calls return the same record, so the second result replaces the first. A caller that
    // needs the earlier polygon must copy it before calling again.
    EXPECT_EQ(drRect2Polygon2(&r2), p);
    EXPECT_EQ(verts(p), (std::vector<int16_t>{2, 1, 2, 3, 4, 3, 4, 1}));
}

TEST(AcceptDrawUtil, RenderPolyFaceThenEdge)
{
    RecordingDriver drv;
    WindowRec w = drv.window;
    ColorPtr face = create_ColorPtrFromRGB(0, 1, 0), edge = create_ColorPtrFromRGB(1, 0, 0);
    ColorPtr dm = create_ColorPtrFromRGB(0.5, 0.5, 0.5);
    std::vector<int16_t> v = {0, 0, 5, 0, 0, 5};
    PolyRec poly = poly_of(v);
    const std::string ps = fmt(static_cast<const PolyRec *>(&poly));
    // The three extra arguments get different values, so the expected calls show which one goes
    // where: 6 with the fill, 7 with the frame and 5 with both.
    auto spec = [&](int fk, intptr_t fc, int ek, intptr_t ec) {
        ColorSpec s{};
        s.faceKind = static_cast<int16_t>(fk);
        s.faceColor = fc;
        s.edgeKind = static_cast<int16_t>(ek);
        s.edgeColor = ec;
        s.polyArg = 5;
        s.faceArg = 6;
        s.edgeArg = 7;
        return s;
    };
    const intptr_t fP = reinterpret_cast<intptr_t>(face), eP = reinterpret_cast<intptr_t>(edge);
    // The fill comes before the frame. Kinds other than 0, 1 and 2 still draw but select no color,
    // while kind 0 skips its side even when a color value is present.
    struct Case { ColorSpec s; Calls want; } cases[] = {
        {spec(0, 0, 2, eP), {"SetFGColorPtr(w, " + fmt(edge) + ")", "DrawPoly(w, " + ps + ", 7, 5)"}},
        {spec(1, 4, 0, 0), {"SetFGColormapIndex(w, 4)", "PaintPoly(w, " + ps + ", 6, 5)"}},
        {spec(2, fP, 1, 8),
         {"SetFGColorPtr(w, " + fmt(face) + ")", "PaintPoly(w, " + ps + ", 6, 5)", "SetFGColormapIndex(w, 8)",
          "DrawPoly(w, " + ps + ", 7, 5)"}},
        {spec(3, fP, 5, 8), {"PaintPoly(w, " + ps + ", 6, 5)", "DrawPoly(w, " + ps + ", 7, 5)"}},
        {spec(0, fP, 0, 8), {}},
    };
    for (Case &k : cases) {
        drv.clear();
        drRenderPoly(w, &poly, &k.s);
        EXPECT_EQ(drv.only({"SetFGColorPtr", "SetFGColormapIndex", "PaintPoly", "DrawPoly"}), k.want);
        EXPECT_EQ(k.s.faceArg, 6);
        EXPECT_EQ(k.s.edgeArg, 7);
    }
    // Draw mode 1: no foreground, the used arguments zeroed, still painted and framed.
    wm_SetDrawMode(w, 1, dm);
    ColorSpec s = spec(2, fP, 1, 8);
    drv.clear();
    drRenderPoly(w, &poly, &s);
    EXPECT_EQ(drv.only({"SetFGColorPtr", "SetFGColormapIndex", "PaintPoly", "DrawPoly"}),
              (Calls{"PaintPoly(w, " + ps + ", 0, 5)", "DrawPoly(w, " + ps + ", 0, 5)"}));
    EXPECT_EQ(s.faceArg, 0);
    EXPECT_EQ(s.edgeArg, 0);
    // Only the face side is unused here, so its argument must survive while the edge argument is
    // zeroed.
    ColorSpec s2 = spec(0, 0, 2, eP);
    drRenderPoly(w, &poly, &s2);
    EXPECT_EQ(s2.faceArg, 6); // unused side untouched
    EXPECT_EQ(s2.edgeArg, 0);
    // The window leaves draw mode 1 before dm, the color passed with that mode, is destroyed.
    wm_SetDrawMode(w, 0, nullptr);
    destroy_ColorPtr(face);
    destroy_ColorPtr(edge);
    destroy_ColorPtr(dm);
}

// ======================================================================= Bresenham

TEST(AcceptBresenham, DocumentedRuns)
{
    // Row two keeps every fourth point of a 20-step run. The empty rows cover coinciding ends, a
    // limit of 0 and neighbouring ends with nothing between them.
    struct Case { int x0, y0, x1, y1, maxPoints; std::vector<int16_t> want; } cases[] = {
        {0, 0, 5, 0, 10, {1, 0, 2, 0, 3, 0, 4, 0}},
        {0, 0, 20, 0, 4, {4, 0, 8, 0, 12, 0, 16, 0}},
        {0, 0, 3, 3, 15, {1, 1, 2, 2}},
        {0, 0, 1, 7, 15, {0, 1, 0, 2, 0, 3, 1, 4, 1, 5, 1, 6}},
        {4, 4, 4, 4, 15, {}},
        {0, 0, 9, 2, 0, {}},
        {0, 0, 1, 0, 15, {}},
        {5, 5, 0, 5, 15, {4, 5, 3, 5, 2, 5, 1, 5}},
    };
    for (const Case &k : cases) {
        int16_t p0[2] = {static_cast<int16_t>(k.x0), static_cast<int16_t>(k.y0)};
        int16_t p1[2] = {static_cast<int16_t>(k.x1), static_cast<int16_t>(k.y1)};
        PolyRec *r = uiBresenhamPolygon2(p0, p1, k.maxPoints);
        EXPECT_EQ(verts(r), k.want) << k.x0 << "," << k.y0 << " -> " << k.x1 << "," << k.y1;
    }
}

TEST(AcceptBresenham, MatchesTheWalkOnManySegments)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> c(-60, 60), mp(0, 15);
    for (int iter = 0; iter < 20000; ++iter) {
        const int x0 = c(rng), y0 = c(rng);
        // Dividing by 8 on some iterations yields offsets from -7 to 7, which makes short runs and
        // coinciding ends common.
        const int x1 = x0 + c(rng) / (iter % 4 == 0 ? 8 : 1), y1 = y0 + c(rng) / (iter % 5 == 0 ? 8 : 1);
        const int m = mp(rng);
        int16_t p0[2] = {static_cast<int16_t>(x0), static_cast<int16_t>(y0)};
        int16_t p1[2] = {static_cast<int16_t>(x1), static_cast<int16_t>(y1)};
        PolyRec *r = uiBresenhamPolygon2(p0, p1, m);
        const std::vector<int16_t> want = bresenham_model(x0, y0, x1, y1, m);
        ASSERT_EQ(verts(r), want) << x0 << "," << y0 << " -> " << x1 << "," << y1 << " max " << m;
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        if (steps > 0) {
            // Checks the length without the model: a thinned run has exactly m points, otherwise
            // all steps - 1 inner points are present. Coinciding ends are left out because the
            // formula would give -1.
            ASSERT_EQ(r->count, steps > m ? m : steps - 1);
        }
    }
}
