// FillInterpPoly and DrawInterpPoly against a plain, literal rendition of their algorithms:
// the scanline list rebuilt from the whole edge table and stably sorted on every scanline.
#include "qzgui/poly.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace {
namespace ref {

// Truncation toward zero; 32-bit conversions saturate; values of 2^31 and more go through the
// top bit.
int32_t to_i32(double d)
{
    // NaN is the one value that differs from itself. It would fail both range checks below and
    // reach the cast, which is undefined for it.
    if (d != d) return 0;
    if (d >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    // The limit lies one below the smallest int32_t because the cast truncates: -2147483648.5
    // becomes -2147483648, which still fits, so clamping starts at -2147483649.
    if (d <= -2147483649.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}
// For 3e9 the subtraction leaves 852516352 and the top bit restores 3000000000. For 5e9 the
// remainder is itself too large for int32_t, so to_i32 saturates and the result is 0xFFFFFFFF.
// Negative values keep their two's complement bits, so -10.7 gives 4294967286. NaN fails the
// comparison and ends as 0.
uint32_t to_u32(double v)
{
    if (v >= 2147483648.0) return static_cast<uint32_t>(to_i32(v - 2147483648.0)) | 0x80000000u;
    return static_cast<uint32_t>(to_i32(v));
}

// State of an integer line walk from the upper end (yStart) down to yEnd. step() changes only err,
// x and y. The other fields must stay as make_edge left them, because fill derives the value on
// each scanline afresh from vStart, dv and dy.
struct Edge {
    int32_t err, x, y, twoAdx, twoAdy, xStep, yStep, dx, dy, valueSign, xEnd, yEnd, yStart;
    double vStart, dv;
};

// A borrowed view of row-major planes whose rect includes its right and bottom edges. The mask
// tells a written pixel from an untouched one, which the value cannot do because 0 is also a legal
// result.
struct Pixmap {
    Rect rect;
    uint32_t *values;
    uint8_t *mask;
    void put(int32_t x, int32_t y, double v) const
    {
        // All vertices lie inside the Rect here; anything else is a fault of this rendition.
        if (y < rect.top || y > rect.bottom || x < rect.left || x > rect.right) {
            ADD_FAILURE() << "reference wrote outside at " << x << "," << y;
            return;
        }
        // With a rect from -5 to 60 in both directions a row holds 66 entries, so pixel (0, 0)
        // sits at 5 * 66 + 5 = 335.
        size_t o = static_cast<size_t>(y - rect.top) * static_cast<size_t>(rect.right - rect.left + 1) +
                   static_cast<size_t>(x - rect.left);
        values[o] = to_u32(v);
        mask[o] = 1;
    }
};

// Orients the edge downwards whatever the vertex order. From (0, 5) with value 10 to (4, 2) with
// value 40, dy is -3, so the ends swap: the walk starts at (4, 2) with vStart 40, and dx, dy and
// dv become -4, 3 and -30.
void make_edge(Edge &e, int32_t xa, int32_t ya, double va, int32_t xb, int32_t yb, double vb)
{
    int32_t dx = xb - xa, dy = yb - ya;
    double dv = vb - va;
    e.x = xa;
    e.y = ya;
    e.yStart = ya;
    e.vStart = va;
    e.xEnd = xb;
    e.yEnd = yb;
    if (dy < 0) {
        e.x = xb;
        e.y = yb;
        e.yStart = yb;
        e.vStart = vb;
        e.xEnd = xa;
        e.yEnd = ya;
        dx = -dx;
        dy = -dy;
        dv = -dv;
    }
    e.dx = dx;
    e.dy = dy;
    e.dv = dv;
    e.twoAdx = 2 * std::abs(dx);
    e.twoAdy = 2 * std::abs(dy);
    e.xStep = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    e.yStep = dy > 0 ? 1 : 0;
    // A NaN difference fails all three comparisons and takes the sign 1; the NaN itself still
    // reaches the result through fabs(dv).
    e.valueSign = dv > 0 ? 1 : (dv < 0 ? -1 : (dv == 0 ? 0 : 1));
    // Twice the minor extent minus the major one, the usual starting term of a midpoint line walk.
    // Equal extents count as y-major here and in step(), and the two tests have to agree.
    e.err = e.twoAdx > e.twoAdy ? e.twoAdy - std::abs(dx) : e.twoAdx - std::abs(dy);
}

// Returns false if an x-major walk reaches its end column away from its end row.
bool step(Edge &e)
{
    int32_t from = e.y;
    // An x-major edge may cover several columns per row, so the loop runs until y changes and
    // leaves x at the first column of the new row. For dx 5 and dy 2, err starts at -1 and the
    // rows begin at x = 0, 2 and 4; one more call reaches x = 5 without leaving row 2.
    if (e.twoAdx > e.twoAdy) {
        do {
            if (e.x == e.xEnd) {
                bool landed = e.y == e.yEnd;
                e.y = e.yEnd;
                return landed;
            }
            if (e.err >= 0) {
                e.err -= e.twoAdx;
                e.y += e.yStep;
            }
            e.x += e.xStep;
            e.err += e.twoAdy;
        } while (e.y == from);
    } else {
        do {
            // A finished edge stays on its last row however often it is stepped. Once the scanline
            // has moved on, its y no longer matches and it drops out of the list.
            if (e.y == e.yEnd) {
                e.x = e.xEnd;
                return true;
            }
            if (e.err >= 0) {
                e.err -= e.twoAdy;
                e.x += e.xStep;
            }
            e.y += e.yStep;
            e.err += e.twoAdx;
        } while (e.y == from);
    }
    return true;
}

// Both end pixels get their exact values and only the interior accumulates: from 10 at x = 2 to 40
// at x = 5 the pixels are 10, 20, 30, 40. Computing vl + k * stepv instead could round differently
// and break the bit-for-bit comparison. If both ends share a column, the left value wins.
void span(const Pixmap &pm, int32_t y, int32_t xl, double vl, int32_t xr, double vr)
{
    pm.put(xl, y, vl);
    if (xr <= xl) return;
    double stepv = (vr - vl) / (xr - xl);
    double v = vl;
    for (int32_t x = xl + 1; x <= xr - 1; ++x) {
        v += stepv;
        pm.put(x, y, v);
    }
    pm.put(xr, y, vr);
}

// Even-odd scanline fill: on each row the edges, sorted by x, are paired into left and right ends,
// and span() interpolates between the two. A polygon of two vertices gives the same edge twice and
// so spans one pixel wide.
void fill(const PolyRec &poly, const double *vals, const Pixmap &pm)
{
    const int32_t n = poly.count;
    if (n < 2) return;
    // Each vertex starts at most one edge, so n entries suffice. The vector is never resized,
    // which keeps the pointers in active valid.
    std::vector<Edge> edges(n);
    std::vector<Edge *> active(n);
    int32_t ne = 0;
    auto add = [&](int a, int b) {
        int32_t ya = poly.vertices[2 * a + 1], yb = poly.vertices[2 * b + 1];
        // A horizontal edge crosses no scanline, and its dy of 0 would be a divisor in the value
        // formula below.
        if (ya == yb) return;
        make_edge(edges[ne++], poly.vertices[2 * a], ya, vals[a], poly.vertices[2 * b], yb, vals[b]);
    };
    for (int k = 1; k < n; ++k) add(k - 1, k);
    add(n - 1, 0);
    if (ne == 0) return;
    int32_t y = edges[0].yStart;
    for (int i = 1; i < ne; ++i) y = std::min(y, edges[i].yStart);
    // Edges that have not begun still hold a y below the current row, and finished ones rest on a
    // row above it, so comparing y alone selects the right ones. Collecting them in table order
    // fixes the order of ties for the sort.
    auto rebuild = [&] {
        int32_t na = 0;
        for (int i = 0; i < ne; ++i)
            if (edges[i].y == y) active[na++] = &edges[i];
        return na;
    };
    int32_t na = rebuild();
    while (na > 0) {
        // Stability matters: edges that share an x can carry different values, and their order
        // decides which value starts or ends a span.
        std::stable_sort(active.begin(), active.begin() + na,
                         [](const Edge *a, const Edge *b) { return a->x - b->x < 0; });
        bool rightState = false;
        int32_t lx = 0;
        double lv = 0;
        for (int i = 0; i < na; ++i) {
            Edge &e = *active[i];
            // Rows are half open at the lower end, so an edge from row 0 to row 3 counts on rows
            // 0, 1 and 2. A vertex between two descending edges is thus counted once, which keeps
            // the left and right pairing intact, and the bottom row of the polygon gets no span.
            if (e.yEnd == y) continue;
            // Computed from the start value on every row, so no rounding builds up from row to
            // row. An infinite dv gives NaN on the first row, since infinity times 0 is NaN, and
            // such an end pixel is stored as 0.
            double v = e.vStart + e.valueSign * (std::fabs(e.dv) * (std::abs(y - e.yStart) / static_cast<double>(e.dy)));
            if (!rightState) {
                lx = e.x;
                lv = v;
            } else {
                span(pm, y, lx, lv, e.x, v);
            }
            rightState = !rightState;
        }
        // Edges skipped above as finished are stepped too, which leaves their y unchanged. The
        // list may only be rebuilt after both this loop and the increment of y.
        for (int i = 0; i < na; ++i) step(*active[i]);
        y += 1;
        na = rebuild();
    }
}

// Draws one line by a midpoint walk, in a direction that does not depend on the order of the ends:
// x-major lines run left to right, the others from the larger y to the smaller. Both the choice at
// err ties and the accumulated rounding depend on where the walk starts. The last pixel gets the
// accumulated value, not the exact end value.
void edge(const Pixmap &pm, int32_t xa, int32_t ya, double va, int32_t xb, int32_t yb, double vb)
{
    int32_t adx = std::abs(xb - xa), ady = std::abs(yb - ya);
    // A zero delta yields -1, which has no effect: err then starts negative and never grows, so
    // the minor coordinate does not move.
    int32_t s = ((xb - xa > 0 && yb - ya > 0) || (xb - xa < 0 && yb - ya < 0)) ? 1 : -1;
    double stepv = 0;
    // When both ends coincide neither condition holds, stepv stays 0 and a single pixel is drawn
    // without dividing by zero.
    if (ady >= adx && ady != 0) stepv = (vb - va) / ady;
    if (ady < adx) stepv = (vb - va) / adx;
    if (adx > ady) {
        int32_t x = xa, y = ya;
        double v = va;
        if (xa > xb) {
            x = xb, y = yb, v = vb, stepv = -stepv;
        }
        // From (0, 0) to (4, 2) err starts at 0, and the pixels are (0, 0), (1, 1), (2, 1), (3, 2)
        // and (4, 2).
        int32_t err = 2 * ady - adx;
        pm.put(x, y, v);
        for (int32_t i = 0; i < adx; ++i) {
            v += stepv;
            x += 1;
            if (err >= 0) {
                err += 2 * (ady - adx);
                y += s > 0 ? 1 : -1;
            } else {
                err += 2 * ady;
            }
            pm.put(x, y, v);
        }
    } else {
        int32_t x = xa, y = ya;
        double v = va;
        if (ya < yb) {
            x = xb, y = yb, v = vb, stepv = -stepv;
        }
        int32_t err = 2 * adx - ady;
        pm.put(x, y, v);
        for (int32_t i = 0; i < ady; ++i) {
            v += stepv;
            y -= 1;
            if (err >= 0) {
                err += 2 * (adx - ady);
                x -= s;
            } else {
                err += 2 * adx;
            }
            pm.put(x, y, v);
        }
    }
}

// Draws the closed outline in vertex order, so at a shared vertex the later side overwrites the
// earlier one. The modulo joins the last vertex to the first.
void draw(const PolyRec &poly, const double *vals, const Pixmap &pm)
{
    const int32_t n = poly.count;
    for (int32_t k = 0; k < n; ++k) {
        int32_t m = (k + 1) % n;
        // A value or an x of exactly -32768 drops both sides that meet at that vertex. The y
        // coordinate is not tested, and fill has no such rule.
        if (vals[k] == -32768.0 || vals[m] == -32768.0) continue;
        if (poly.vertices[2 * k] == -32768 || poly.vertices[2 * m] == -32768) continue;
        edge(pm, poly.vertices[2 * k], poly.vertices[2 * k + 1], vals[k], poly.vertices[2 * m], poly.vertices[2 * m + 1], vals[m]);
    }
}

} // namespace ref

// Vertices are stored as x, y pairs, so pts holds twice as many entries as vals. A PolyRec made
// from a Shape points into pts, which must not grow while the record is in use.
struct Shape {
    std::vector<int16_t> pts;
    std::vector<double> vals;
};

// Every random choice comes from one seeded engine, so an extra draw anywhere changes all later
// shapes of that test. The standard leaves the distribution algorithms to the library, so the same
// seed may give other shapes elsewhere; the tests compare with the reference and do not depend on
// particular ones.
class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

    double value(int kind)
    {
        switch (kind) {
        case 0: return real(0, 255);
        case 1: return uniform(0, 4) * 25.0;  // many equal values, many zero steps
        case 2: return real(0, 5e9);           // across 2^31 and beyond 2^32
        case 3: return real(-3e9, 3e9);
        case 4: {
            int r = uniform(0, 9);
            if (r == 0) return std::numeric_limits<double>::quiet_NaN();
            if (r == 1) return std::numeric_limits<double>::infinity();
            if (r == 2) return -std::numeric_limits<double>::infinity();
            return real(-10, 10);
        }
        case 6: {
            // Around the limits below which spans take the unchecked path.
            const double edges[] = {-2e9, 4e9, -2147483000.0, 4294967000.0};
            return edges[uniform(0, 3)] + real(-2e6, 2e6);
        }
        // Kind 5 ends up here: with one constant value dv is 0 on every edge, and each written
        // pixel must be exactly 42.
        default: return 42.0;
        }
    }

    Shape shape()
    {
        Shape s;
        const int kind = uniform(0, 5);
        int n;
        switch (kind) {
        case 0:  // scattered vertices: self-intersections, crossings
            n = uniform(2, 30);
            for (int i = 0; i < n; ++i) push(s, uniform(-20, 60), uniform(-20, 60));
            break;
        case 1: {  // a star: steep edges leaving shared vertices
            int spikes = uniform(3, 40);
            double cx = uniform(0, 100), cy = uniform(0, 100), r0 = real(20, 60), r1 = real(1, 20);
            for (int i = 0; i < 2 * spikes; ++i) {
                // Even vertices lie on the outer radius and odd ones on the inner, half a spike
                // apart in angle.
                double a = i * M_PI / spikes, r = (i % 2) ? r1 : r0;
                push(s, static_cast<int>(std::lround(cx + r * std::cos(a))), static_cast<int>(std::lround(cy + r * std::sin(a))));
            }
            break;
        }
        case 2:  // coarse grid: equal x everywhere, horizontal edges, repeated vertices
            n = uniform(3, 16);
            for (int i = 0; i < n; ++i) push(s, uniform(0, 4) * 5, uniform(0, 4) * 5);
            break;
        case 3:  // a small triangle
            for (int i = 0; i < 3; ++i) push(s, uniform(0, 12), uniform(0, 12));
            break;
        case 4:  // long flat edges (x-major walks)
            n = uniform(3, 6);
            for (int i = 0; i < n; ++i) push(s, uniform(-400, 400), uniform(-6, 6));
            break;
        default:  // narrow and tall
            n = uniform(3, 8);
            for (int i = 0; i < n; ++i) push(s, uniform(0, 3), uniform(-100, 100));
            break;
        }
        // One kind serves the whole shape, so its vertices share a value range.
        const int vk = uniform(0, 6);
        for (size_t i = 0; i < s.pts.size() / 2; ++i) s.vals.push_back(value(vk));
        return s;
    }

private:
    static void push(Shape &s, int x, int y)
    {
        s.pts.push_back(static_cast<int16_t>(x));
        s.pts.push_back(static_cast<int16_t>(y));
    }
    std::mt19937 rng_;
};

// Owns one pair of planes sized for an inclusive Rect and cleared to zero. The result of pixmap()
// points into the vectors and is valid only as long as this object.
struct Planes {
    Rect rect;
    std::vector<uint32_t> values;
    std::vector<uint8_t> mask;
    explicit Planes(Rect r) : rect(r)
    {
        size_t count = static_cast<size_t>(r.bottom - r.top + 1) * static_cast<size_t>(r.right - r.left + 1);
        values.assign(count, 0);
        mask.assign(count, 0);
    }
    ref::Pixmap pixmap() { return {rect, values.data(), mask.data()}; }
};

// Takes the Rect from the library's own allocator and releases the two planes at once, since the
// tests supply their own.
Rect bounds_of(Shape &s)
{
    PolyRec p{s.pts.data(), static_cast<int32_t>(s.pts.size() / 2)};
    Rect r;
    uint32_t *v;
    uint8_t *m;
    AllocatePolygonPixmap(&p, &r, &v, &m);
    nyFree(v);
    nyFree(m);
    return r;
}

} // namespace

// Every x-major edge reaches its end column on its end row, so a walk never jumps scanlines and
// an edge that leaves the scanline list never comes back.
TEST(PolyReference, EdgeWalkLandsOnItsLowerEnd)
{
    // dy starts at 1 because horizontal edges never enter the edge table. Both signs of dx are
    // covered, with x-major, y-major and diagonal walks.
    for (int dx = -160; dx <= 160; ++dx) {
        for (int dy = 1; dy <= 160; ++dy) {
            ref::Edge e;
            ref::make_edge(e, 0, 0, 0.0, dx, dy, 1.0);
            for (int row = 0; row < dy; ++row) {
                ASSERT_EQ(e.y, row);
                ASSERT_TRUE(ref::step(e)) << dx << "," << dy;
            }
            ASSERT_EQ(e.y, dy);
            ASSERT_TRUE(ref::step(e));
            ASSERT_EQ(e.x, dx);
            ASSERT_EQ(e.y, dy);
        }
    }
}

TEST(PolyReference, FillAndDrawMatchBitForBitOnRandomPolygons)
{
    Generator gen(20240607);
    for (int iter = 0; iter < 4000; ++iter) {
        Shape s = gen.shape();
        PolyRec p{s.pts.data(), static_cast<int32_t>(s.pts.size() / 2)};
        Rect r = bounds_of(s);
        Planes lib(r), want(r);
        const int op = iter % 3;  // fill, draw, or fill then draw on the same planes
        if (op != 1) {
            FillInterpPoly(&p, s.vals.data(), &r, 0, lib.values.data(), lib.mask.data());
            ref::fill(p, s.vals.data(), want.pixmap());
        }
        if (op != 0) {
            DrawInterpPoly(&p, s.vals.data(), &r, 0, lib.values.data(), lib.mask.data());
            ref::draw(p, s.vals.data(), want.pixmap());
        }
        // The masks are compared first: a difference there means the wrong set of pixels, whereas
        // a difference in the values alone points to the arithmetic.
        ASSERT_EQ(lib.mask, want.mask) << "iteration " << iter;
        ASSERT_EQ(lib.values, want.values) << "iteration " << iter;
    }
}

// Fills the shape into planes that start out with noise, so that a pixel written that should not
// be shows up, and compares with the reference.
void fill_on_noise_matches(Shape &s, uint32_t iter)
{
    PolyRec p{s.pts.data(), static_cast<int32_t>(s.pts.size() / 2)};
    Rect r = bounds_of(s);
    Planes lib(r), want(r);
    // The mask noise is 2, 3 or 4, never the 1 that a write stores, so even a stray write is
    // visible. The unsigned product wraps, which spreads the value noise over all 32 bits.
    for (size_t i = 0; i < lib.values.size(); ++i) {
        lib.values[i] = want.values[i] = static_cast<uint32_t>(i) * 2654435761u ^ iter;
        lib.mask[i] = want.mask[i] = static_cast<uint8_t>(2 + i % 3);
    }
    FillInterpPoly(&p, s.vals.data(), &r, 0, lib.values.data(), lib.mask.data());
    ref::fill(p, s.vals.data(), want.pixmap());
    // A failing ASSERT leaves only this function, so callers check HasFatalFailure() before they
    // go on.
    ASSERT_EQ(lib.mask, want.mask) << "iteration " << iter;
    ASSERT_EQ(lib.values, want.values) << "iteration " << iter;
}

// Triangles in every shape the scan meets: ties in x and in y, repeated and collinear vertices,
// one-pixel and one-row triangles, long flat or tall ones reaching the coordinate limits, and any
// vertex order. The planes start out with noise, so a pixel written that should not be shows up.
Shape random_triangle(Generator &gen)
{
    Shape s;
    int x0 = 0, y0 = 0, w = 0, h = 0;
    int kind = gen.uniform(0, 6);
    // Kinds 5 and 6 need planes 65535 pixels long on one side. Four out of five of them become
    // kind 2, so about 6 in 100 triangles remain huge.
    if (kind >= 5 && gen.uniform(0, 4) != 0) kind = 2;  // the huge ones sparingly
    switch (kind) {
    case 0: w = h = 2; break;                     // mostly ties and single pixels
    case 1: w = h = 6; break;
    case 2: w = h = 40; break;
    case 3: w = 600, h = 5; break;                // x-major walks
    case 4: w = 3, h = 500; break;                // steep walks
    // Starting at -32767 keeps clear of -32768 and puts the far end at 32767, the largest int16_t.
    case 5: x0 = -32767, w = 65534, h = 3; break;  // the whole coordinate range
    default: y0 = -32767, w = 2, h = 65534; break;
    }
    for (int i = 0; i < 3; ++i) {
        int x = x0 + gen.uniform(0, w), y = y0 + gen.uniform(0, h);
        if (i > 0 && gen.uniform(0, 7) == 0) {  // share a coordinate with the previous vertex
            if (gen.uniform(0, 1)) x = s.pts[2 * (i - 1)];
            else y = s.pts[2 * (i - 1) + 1];
        }
        s.pts.push_back(static_cast<int16_t>(x));
        s.pts.push_back(static_cast<int16_t>(y));
    }
    const int vk = gen.uniform(0, 6);
    for (int i = 0; i < 3; ++i) s.vals.push_back(gen.value(vk));
    return s;
}

TEST(PolyReference, TrianglesMatchBitForBit)
{
    Generator gen(31337);
    for (uint32_t iter = 0; iter < 30000; ++iter) {
        Shape s = random_triangle(gen);
        fill_on_noise_matches(s, iter);
        if (HasFatalFailure()) return;
    }
}

// Many overlapping triangles drawn one after another into one pixmap, as a mesh is drawn, and
// a pixmap smaller than the triangles so that the scan runs outside it.
TEST(PolyReference, TriangleSequencesAndClippingMatch)
{
    Generator gen(4242);
    Rect r;
    guiSetRect(&r, -5, -5, 60, 60);
    // These planes are never cleared between iterations, so each triangle has to leave the pixels
    // of earlier ones alone wherever it does not write.
    Planes lib(r), want(r);
    for (int iter = 0; iter < 6000; ++iter) {
        Shape s;
        for (int i = 0; i < 3; ++i) {
            s.pts.push_back(static_cast<int16_t>(gen.uniform(-20, 80)));
            s.pts.push_back(static_cast<int16_t>(gen.uniform(-20, 80)));
        }
        const int vk = gen.uniform(0, 6);
        for (int i = 0; i < 3; ++i) s.vals.push_back(gen.value(vk));
        PolyRec p{s.pts.data(), 3};
        if (iter % 2 == 0) {
            FillInterpPoly(&p, s.vals.data(), &r, 0, lib.values.data(), lib.mask.data());
            // The reference cannot clip, so it fills a pixmap large enough for the whole triangle.
            // Only the pixels marked in its mask are then copied, because the others must keep
            // what earlier triangles left in want.
            Rect full = bounds_of(s);
            Planes whole(full);
            ref::fill(p, s.vals.data(), whole.pixmap());
            for (int y = std::max(r.top, full.top); y <= std::min(r.bottom, full.bottom); ++y) {
                for (int x = std::max(r.left, full.left); x <= std::min(r.right, full.right); ++x) {
                    size_t w = static_cast<size_t>(y - full.top) * (full.right - full.left + 1) + (x - full.left);
                    size_t o = static_cast<size_t>(y - r.top) * (r.right - r.left + 1) + (x - r.left);
                    if (whole.mask[w]) {
                        want.values[o] = whole.values[w];
                        want.mask[o] = 1;
                    }
                }
            }
        } else {
            // Inside the pixmap: the reference can draw directly.
            for (int16_t &c : s.pts) c = static_cast<int16_t>(std::min(60, std::max(-5, static_cast<int>(c))));
            FillInterpPoly(&p, s.vals.data(), &r, 0, lib.values.data(), lib.mask.data());
            ref::fill(p, s.vals.data(), want.pixmap());
        }
        ASSERT_EQ(lib.mask, want.mask) << "iteration " << iter;
        ASSERT_EQ(lib.values, want.values) << "iteration " << iter;
    }
}

TEST(PolyReference, LargeStarMatches)
{
    // Many edges on every scanline, with ties at each inner vertex.
    for (int spikes : {250, 500}) {
        Shape s;
        for (int i = 0; i < 2 * spikes; ++i) {
            double a = i * M_PI / spikes, r = (i % 2) ? 150.0 : 900.0;
            s.pts.push_back(static_cast<int16_t>(std::lround(1000 + r * std::cos(a))));
            s.pts.push_back(static_cast<int16_t>(std::lround(1000 + r * std::sin(a))));
            // The large gap between inner and outer values makes a swapped pair of tied edges show
            // up in the pixels.
            s.vals.push_back((i % 2) ? 10.0 : 1e6 + i);
        }
        PolyRec p{s.pts.data(), static_cast<int32_t>(s.pts.size() / 2)};
        Rect r = bounds_of(s);
        Planes lib(r), want(r);
        FillInterpPoly(&p, s.vals.data(), &r, 0, lib.values.data(), lib.mask.data());
        ref::fill(p, s.vals.data(), want.pixmap());
        ASSERT_EQ(lib.mask, want.mask);
        ASSERT_EQ(lib.values, want.values);
    }
}

// Polygons with more edges than the small-polygon scratch holds, on planes that start out with
// noise: jittered stars (crossing spikes, edges changing order between scanlines, ties at shared
// vertices) and scattered vertices, so that spans of every short length and every ordering case
// of the many-edge scan are compared.
TEST(PolyReference, ManyEdgePolygonsOnNoisyPlanesMatch)
{
    Generator gen(8086);
    for (uint32_t iter = 0; iter < 400; ++iter) {
        Shape s;
        if (iter % 2 == 0) {
            // At least 9 spikes give 18 vertices, and the scattered branch starts at 17.
            const int spikes = gen.uniform(9, 80);
            const double cx = gen.uniform(0, 300), cy = gen.uniform(0, 300);
            const double r0 = gen.real(30, 100), r1 = gen.real(1, 30);
            const int jitter = gen.uniform(0, 6);
            for (int i = 0; i < 2 * spikes; ++i) {
                const double a = i * M_PI / spikes, r = (i % 2) ? r1 : r0;
                s.pts.push_back(static_cast<int16_t>(std::lround(cx + r * std::cos(a)) + gen.uniform(-jitter, jitter)));
                s.pts.push_back(static_cast<int16_t>(std::lround(cy + r * std::sin(a)) + gen.uniform(-jitter, jitter)));
            }
        } else {
            const int n = gen.uniform(17, 60), w = gen.uniform(4, 120);
            for (int i = 0; i < n; ++i) {
                s.pts.push_back(static_cast<int16_t>(gen.uniform(0, w)));
                s.pts.push_back(static_cast<int16_t>(gen.uniform(0, 120)));
            }
        }
        const int vk = gen.uniform(0, 6);
        for (size_t i = 0; i < s.pts.size() / 2; ++i) s.vals.push_back(gen.value(vk));
        fill_on_noise_matches(s, iter);
        if (HasFatalFailure()) return;
    }
}

// A Rect smaller than the polygon: the pixels inside are those of a large enough pixmap.
TEST(PolyReference, ClippedRectMatchesCroppedReference)
{
    Generator gen(77);
    for (int iter = 0; iter < 1500; ++iter) {
        Shape s = gen.shape();
        PolyRec p{s.pts.data(), static_cast<int32_t>(s.pts.size() / 2)};
        Rect full = bounds_of(s);
        Rect sub;
        // The corner may fall up to three pixels outside the polygon's bounds, so some clips miss
        // it partly or wholly.
        int l = gen.uniform(full.left - 3, full.right + 3), t = gen.uniform(full.top - 3, full.bottom + 3);
        guiSetRect(&sub, l, t, l + gen.uniform(0, 20), t + gen.uniform(0, 20));
        Planes whole(full), part(sub);
        if (iter % 2 == 0) {
            ref::fill(p, s.vals.data(), whole.pixmap());
            FillInterpPoly(&p, s.vals.data(), &sub, 0, part.values.data(), part.mask.data());
        } else {
            ref::draw(p, s.vals.data(), whole.pixmap());
            DrawInterpPoly(&p, s.vals.data(), &sub, 0, part.values.data(), part.mask.data());
        }
        for (int y = sub.top; y <= sub.bottom; ++y) {
            for (int x = sub.left; x <= sub.right; ++x) {
                size_t o = static_cast<size_t>(y - sub.top) * (sub.right - sub.left + 1) + (x - sub.left);
                bool inside = y >= full.top && y <= full.bottom && x >= full.left && x <= full.right;
                // The index is computed only for pixels inside full; elsewhere a negative
                // difference would wrap in size_t. Pixels beyond full must still hold the initial
                // 0.
                size_t w = inside ? static_cast<size_t>(y - full.top) * (full.right - full.left + 1) + (x - full.left) : 0;
                ASSERT_EQ(part.mask[o], inside ? whole.mask[w] : 0) << iter << " " << x << "," << y;
                ASSERT_EQ(part.values[o], inside ? whole.values[w] : 0u) << iter << " " << x << "," << y;
            }
        }
    }
}
