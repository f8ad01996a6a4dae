// Polygon pixmaps, Gouraud-interpolated scan conversion and interpolated outlines.
#include "poly/poly_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using qzpoly::PixmapView;
using qzpoly::prefetch_bounds;
using qzpoly::value_to_u32;

constexpr int32_t kMissing = -32768;
constexpr int32_t kLocal = 16;

// One non-horizontal polygon edge walked downward by Bresenham steps, one scanline per step.
struct Edge {
    int32_t err;
    int32_t x;
    int32_t y;
    int32_t twoAdx;
    int32_t twoAdy;
    int32_t xStep;
    int32_t yStep;
    int32_t dx;
    int32_t dy;
    int32_t valueSign;
    int32_t xEnd;
    int32_t yEnd;
    int32_t yStart;
    double vStart;
    double dv;
    // Scratch beyond the record: the invariant factors of the per-scanline value. sign * |dv|
    // taken first: multiplying by -1, 0 or 1 is exact whichever product it is applied to, and a
    // zero sign comes only with a zero |dv|.
    double signedAbsDv;
    double height;
    // An x-major edge's x steps on its next scanline beyond the one that leaves it, and the
    // quotient (and its multiple of twoAdy) that gives every later count without a division.
    int32_t run;
    int32_t runQuot;
    int32_t runThreshold;  // -(runQuot * twoAdy)
    int32_t errBase;       // twoAdy - twoAdx
    int32_t xLeft;         // x steps still to take to xEnd
};

int32_t sign_of(int32_t d) { return (d > 0) - (d < 0); }

void setup_edge(Edge &e, int32_t xa, int32_t ya, double va, int32_t xb, int32_t yb, double vb)
{
    int32_t dx = xb - xa;
    int32_t dy = yb - ya;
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
    const int32_t adx = dx < 0 ? -dx : dx;
    e.dx = dx;
    e.dy = dy;
    e.dv = dv;
    e.twoAdx = 2 * adx;
    e.twoAdy = 2 * dy;
    e.xStep = sign_of(dx);
    e.yStep = sign_of(dy);
    e.valueSign = dv > 0.0 ? 1 : (dv < 0.0 ? -1 : (dv == 0.0 ? 0 : 1));
    e.err = e.twoAdx > e.twoAdy ? e.twoAdy - adx : e.twoAdx - dy;
    e.signedAbsDv = static_cast<double>(e.valueSign) * std::fabs(dv);
    e.height = static_cast<double>(dy);
    e.run = 0;
    e.runQuot = 0;
    e.runThreshold = 0;
    e.errBase = e.twoAdy - e.twoAdx;
    e.xLeft = adx;
    if (e.twoAdx > e.twoAdy) {
        // Coordinates are 16-bit, so the numerator fits 32 bits and the shorter division does.
        e.run = e.err < 0 ? static_cast<int32_t>((static_cast<uint32_t>(-e.err) + static_cast<uint32_t>(e.twoAdy) - 1u) /
                                                 static_cast<uint32_t>(e.twoAdy))
                          : 0;
        e.runQuot = (e.twoAdx - e.twoAdy) / e.twoAdy;
        e.runThreshold = -(e.runQuot * e.twoAdy);
    }
}

// Advances the walk to the next scanline; an x-major edge reports the x at which it entered it.
__attribute__((always_inline)) inline void step_edge(Edge &e)
{
    if (e.twoAdx > e.twoAdy) {
        // Bresenham's x steps on one scanline counted at once instead of taken one by one, whose
        // count along an edge defeats prediction: n steps while the error stays negative, then
        // the one that leaves the scanline, unless the edge's end comes first. After a scanline
        // the error is r + twoAdy - twoAdx with 0 <= r < twoAdy, so the next count
        // ceil(-err / twoAdy) is runQuot or one more, decided by one comparison.
        const int32_t n = e.run;
        const int32_t remaining = e.xLeft;
        if (remaining <= n) {
            e.err += remaining * e.twoAdy;
            e.x = e.xEnd;
            e.xLeft = 0;
            e.y = e.yEnd;
            return;
        }
        e.err += n * e.twoAdy + e.errBase;
        e.x += (n + 1) * e.xStep;
        e.xLeft -= n + 1;
        e.y += e.yStep;
        e.run = e.runQuot + (e.err < e.runThreshold ? 1 : 0);
    } else {
        // One iteration always leaves the scanline (yStep is 1); the decision is branch-free
        // because its pattern along an edge defeats prediction.
        if (e.y == e.yEnd) {
            e.x = e.xEnd;
            return;
        }
        const int32_t move = e.err >= 0 ? -1 : 0;
        e.err -= e.twoAdy & move;
        e.x += e.xStep & move;
        e.y += e.yStep;
        e.err += e.twoAdx;
    }
}

// Computed afresh from the edge's start on every scanline, so nothing drifts along the edge. An
// edge is only evaluated on its own scanlines, at or below its start.
double edge_value(const Edge &e, int32_t y)
{
    return e.vStart + e.signedAbsDv * (static_cast<double>(y - e.yStart) / e.height);
}

// edge_value of two edges on scanline y at once: the divisions, one per edge and scanline, are
// independent of one another and of the spans, so they no longer wait in line.
inline void edge_value_pair(const Edge &a, const Edge &b, int32_t y, double *va, double *vb)
{
#if defined(__SSE2__)
    const int32_t da = y - a.yStart, db = y - b.yStart;
    const __m128d d = _mm_set_pd(static_cast<double>(db), static_cast<double>(da));
    const __m128d q = _mm_div_pd(d, _mm_set_pd(b.height, a.height));
    const __m128d v = _mm_add_pd(_mm_set_pd(b.vStart, a.vStart), _mm_mul_pd(_mm_set_pd(b.signedAbsDv, a.signedAbsDv), q));
    _mm_storel_pd(va, v);
    _mm_storeh_pd(vb, v);
#else
    *va = edge_value(a, y);
    *vb = edge_value(b, y);
#endif
}

// edge_value of every active edge on scanline y, two at a time.
void edge_values(const Edge *edges, const int32_t *active, int32_t na, int32_t y, double *out)
{
    int32_t i = 0;
    for (; i + 2 <= na; i += 2) edge_value_pair(edges[active[i]], edges[active[i + 1]], y, out + i, out + i + 1);
    for (; i < na; ++i) out[i] = edge_value(edges[active[i]], y);
}

// Interior pixels of a span, xl + 1 ... xr - 1: count values accumulated from v by step.
struct Interior {
    uint32_t *dst;
    int32_t count;
    double v;
    double step;
};

// Spans of one scanline overlap at most in their end pixels, and spans of different scanlines
// not at all, so interiors can be filled in any order once the ends are written in span order.
// Filling several interiors side by side hides the latency of the serial additions.
template <int L> void run_lanes(Interior *lane, int &nl, Interior *&next, Interior *end)
{
    while (nl == L) {
        int32_t m = lane[0].count;
        for (int i = 1; i < L; ++i) m = std::min(m, lane[i].count);
        double v[L], s[L];
        uint32_t *d[L];
        for (int i = 0; i < L; ++i) {
            v[i] = lane[i].v;
            s[i] = lane[i].step;
            d[i] = lane[i].dst;
        }
        for (int32_t k = 0; k < m; ++k) {
            for (int i = 0; i < L; ++i) {
                v[i] += s[i];
                d[i][k] = static_cast<uint32_t>(static_cast<int64_t>(v[i]));
            }
        }
        for (int i = 0; i < L; ++i) {
            lane[i].v = v[i];
            lane[i].dst += m;
            lane[i].count -= m;
        }
        for (int i = 0; i < nl;) {
            if (lane[i].count != 0) {
                ++i;
            } else if (next != end) {
                lane[i++] = *next++;
            } else {
                lane[i] = lane[nl - 1];
                --nl;
            }
        }
    }
}

class SpanWriter {
public:
    explicit SpanWriter(const PixmapView &view) : view_(view) {}

    void span(int32_t y, int32_t xl, double vl, int32_t xr, double vr)
    {
        if (!view_.has_row(y)) return;
        if (xr <= xl) {
            view_.put(xl, y, value_to_u32(vl));
            return;
        }
        const int32_t len = xr - xl;
        const double step = (vr - vl) / static_cast<double>(len);
        if (!view_.has_col(xl) || !view_.has_col(xr)) {
            clipped(y, xl, vl, xr, vr, step);
            return;
        }
        const size_t o = view_.offset(xl, y);
        uint32_t *vp = view_.values + o;
        vp[0] = value_to_u32(vl);
        vp[len] = value_to_u32(vr);
        uint8_t *mp = view_.mask + o;
        mp[0] = 1;
        mp[len] = 1;
        if (len < 2) return;
        if (step == 0.0) {
            std::fill(vp + 1, vp + len, value_to_u32(vl));
            std::memset(mp + 1, 1, static_cast<size_t>(len) - 1);
        } else if (safe(vl) && safe(vr)) {
            if (len > kShortInterior) {
                std::memset(mp + 1, 1, static_cast<size_t>(len) - 1);
                jobs_[njobs_++] = Interior{vp + 1, len - 1, vl, step};
                if (njobs_ == kJobs) flush();
            } else {
                double v = vl;
                for (int32_t i = 1; i < len; ++i) {
                    v += step;
                    vp[i] = static_cast<uint32_t>(static_cast<int64_t>(v));
                    mp[i] = 1;
                }
            }
        } else {
            std::memset(mp + 1, 1, static_cast<size_t>(len) - 1);
            double v = vl;
            for (int32_t i = 1; i < len; ++i) {
                v += step;
                vp[i] = value_to_u32(v);
            }
        }
    }

    // span() for a caller that knows both ends lie inside the planes' columns and both values
    // inside tame(): the short spans that dominate thin shapes skip every clipping and range test.
    void inside(int32_t y, int32_t xl, double vl, int32_t xr, double vr)
    {
        const size_t o = view_.offset(view_.left, y);
        inside_row(view_.values + o, view_.mask + o, view_.left, y, xl, vl, xr, vr);
    }

    // inside() with the row's start in both planes given: a caller that keeps them in locals
    // spares their reloading after every mask store, which as a byte store may alias anything.
    void inside_row(uint32_t *vrow, uint8_t *mrow, int64_t left, int32_t y, int32_t xl, double vl, int32_t xr,
                    double vr)
    {
        const int32_t len = xr - xl;
        if (len > kShortInterior) {
            span(y, xl, vl, xr, vr);
            return;
        }
        const size_t o = static_cast<size_t>(xl - left);
        uint32_t *vp = vrow + o;
        uint8_t *mp = mrow + o;
        vp[0] = static_cast<uint32_t>(static_cast<int64_t>(vl));
        mp[0] = 1;
        if (len <= 0) return;
        vp[len] = static_cast<uint32_t>(static_cast<int64_t>(vr));
        mp[len] = 1;
        // A zero step accumulates to vl itself, which is what the constant fill writes.
        const double step = (vr - vl) / static_cast<double>(len);
        double v = vl;
        for (int32_t i = 1; i < len; ++i) {
            v += step;
            vp[i] = static_cast<uint32_t>(static_cast<int64_t>(v));
            mp[i] = 1;
        }
    }

    // Values from which edge interpolation cannot leave safe(): every edge value lies between
    // (within rounding) the values of the edge's ends.
    static bool tame(double v) { return v > -2000000000.0 && v < 4000000000.0; }

    void flush()
    {
        Interior *next = jobs_, *end = jobs_ + njobs_;
        Interior lane[4];
        int nl = 0;
        while (nl < 4 && next != end) lane[nl++] = *next++;
        run_lanes<4>(lane, nl, next, end);
        run_lanes<3>(lane, nl, next, end);
        run_lanes<2>(lane, nl, next, end);
        run_lanes<1>(lane, nl, next, end);
        njobs_ = 0;
    }

private:
    static constexpr int kJobs = 256;
    // Short interiors are cheaper filled at once than queued for the side-by-side fill.
    static constexpr int32_t kShortInterior = 16;

    // The accumulated interior values stay within a fraction of a unit of the segment between
    // its ends, so ends well inside the 64-bit conversion's exact range make every pixel safe.
    static bool safe(double v) { return v > -2147483000.0 && v < 4294967000.0; }

    void clipped(int32_t y, int32_t xl, double vl, int32_t xr, double vr, double step)
    {
        view_.put(xl, y, value_to_u32(vl));
        const int64_t last = std::min<int64_t>(static_cast<int64_t>(xr) - 1, view_.right);
        double v = vl;
        for (int64_t x = static_cast<int64_t>(xl) + 1; x <= last; ++x) {
            v += step;
            view_.put(x, y, value_to_u32(v));
        }
        view_.put(xr, y, value_to_u32(vr));
    }

    const PixmapView &view_;
    Interior jobs_[kJobs];
    int njobs_ = 0;
};

// True when every span of the polygon can take SpanWriter::inside(): edge walks never leave the
// columns their ends span, so vertices inside the planes' columns keep every span end there.
bool fits(const PixmapView &view, const int16_t *p, const double *vv, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
        if (!view.has_col(p[2 * static_cast<size_t>(k)]) || !SpanWriter::tame(vv[k])) return false;
    return true;
}

bool before(const Edge *edges, int32_t a, int32_t b)
{
    return edges[a].x < edges[b].x || (edges[a].x == edges[b].x && a < b);
}

// The edges of one scanline, kept in ascending x and, for equal x, in edge-table order: the order
// a stable sort of the scanline's edges in table order would give. Each key packs an edge's x and
// table index, so one comparison of a contiguous array decides.
void sort_by_keys(int64_t *keys, int32_t *list, int32_t n)
{
    for (int32_t i = 1; i < n; ++i) {
        const int64_t key = keys[i];
        if (key > keys[i - 1]) continue;
        const int32_t k = list[i];
        int32_t j = i;
        while (j > 0 && key < keys[j - 1]) {
            keys[j] = keys[j - 1];
            list[j] = list[j - 1];
            --j;
        }
        keys[j] = key;
        list[j] = k;
    }
}

// x, then table index: the order before() defines, as one comparison.
inline int64_t order_key(int32_t x, int32_t k)
{
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(x)) << 32) | k;
}

// The edges that continue onto the next scanline, in the order they are stepped, with what the
// scan needs to know about them: whether they are still in order, and whether keys holds their
// sort keys (a caller that only checks the order leaves them to be filled for a sort).
struct Kept {
    int64_t *keys;
    int32_t *active;
    int32_t count = 0;
    int64_t prevKey = INT64_MIN;
    bool inOrder = true;
    bool keyed = true;

    // Steps edge k of scanline y and keeps it when it continues. Writing never overtakes reading:
    // the list is rewritten in place from its start.
    __attribute__((always_inline)) void step(Edge &e, int32_t k, int32_t y)
    {
        step_edge(e);
        if (e.y != y + 1) return;
        const int64_t key = order_key(e.x, k);
        inOrder &= key > prevKey;
        prevKey = key;
        keys[count] = key;
        active[count++] = k;
    }

    // Sorts the kept edges when stepping put them out of order.
    void sort(const Edge *edges)
    {
        if (inOrder) return;
        if (!keyed)
            for (int32_t i = 0; i < count; ++i) keys[i] = order_key(edges[active[i]].x, active[i]);
        sort_by_keys(keys, active, count);
    }
};

// One scanline of the general scan when every span end lies inside the planes and no active edge
// ends on it: the sorted list pairs up, each pair is one span, and the values of a pair come
// from one paired division. Every edge here continues onto the next scanline, so the list stays
// as it is and only its order is checked, in locals (the mask stores could alias a Kept).
void pair_row(const PixmapView &view, SpanWriter &writer, Edge *edges, int32_t *active, int32_t na, int32_t y,
              Kept &kept)
{
    // The row's starts in locals, which the mask stores cannot alias.
    const int64_t left = view.left;
    uint32_t *vrow = view.values + view.offset(left, y);
    uint8_t *mrow = view.mask + view.offset(left, y);
    const int32_t next = y + 1;
    int64_t prevKey = INT64_MIN;
    bool inOrder = true, stay = true;
    int32_t i = 0;
    for (; i + 2 <= na; i += 2) {
        const int32_t ka = active[i], kb = active[i + 1];
        Edge &a = edges[ka];
        Edge &b = edges[kb];
        double va, vb;
        edge_value_pair(a, b, y, &va, &vb);
        writer.inside_row(vrow, mrow, left, y, a.x, va, b.x, vb);
        step_edge(a);
        step_edge(b);
        const int64_t keyA = order_key(a.x, ka), keyB = order_key(b.x, kb);
        inOrder &= (keyA > prevKey) & (keyB > keyA);
        prevKey = keyB;
        stay &= (a.y == next) & (b.y == next);
    }
    // A lone last edge opens a span that nothing closes.
    if (i < na) {
        Edge &e = edges[active[i]];
        step_edge(e);
        inOrder &= order_key(e.x, active[i]) > prevKey;
        stay &= e.y == next;
    }
    kept.keyed = false;
    if (stay) {
        kept.count = na;
        kept.inOrder = inOrder;
        return;
    }
    // An edge that left the scanline sequence early: keep the others and let them be sorted.
    int32_t m = 0;
    for (int32_t j = 0; j < na; ++j) {
        const int32_t k = active[j];
        active[m] = k;
        m += edges[k].y == next ? 1 : 0;
    }
    kept.count = m;
    kept.inOrder = false;
}

// An edge whose lower end is scanline y draws nothing on it and continues no further: leaving
// such edges out of the list first lets the scanline pair up like one on which none ends.
int32_t drop_ending(const Edge *edges, int32_t *active, int32_t na, int32_t y)
{
    int32_t m = 0;
    for (int32_t i = 0; i < na; ++i) {
        const int32_t k = active[i];
        active[m] = k;
        m += edges[k].yEnd != y ? 1 : 0;
    }
    return m;
}

// Builds the edge table of the polygon's vertex pairs in order, leaving out horizontal pairs.
int32_t build_edges(Edge *edges, const int16_t *p, const double *vv, int32_t n)
{
    int32_t ne = 0;
    auto add = [&](int32_t a, int32_t b) {
        const int32_t ya = p[2 * static_cast<size_t>(a) + 1], yb = p[2 * static_cast<size_t>(b) + 1];
        if (ya == yb) return;
        setup_edge(edges[ne++], p[2 * static_cast<size_t>(a)], ya, vv[a], p[2 * static_cast<size_t>(b)], yb, vv[b]);
    };
    for (int32_t k = 1; k < n; ++k) add(k - 1, k);
    add(n - 1, 0);
    return ne;
}

// Scanlines [y0, y1) on which exactly the edges a and b (table indices ia, ib) are drawn: the span
// runs from the one sorted first by x, ties going to the earlier table entry. False when an edge
// leaves the scanline sequence early, which a Bresenham walk that ends on its endpoint never does.
bool triangle_part(const PixmapView &view, SpanWriter &writer, Edge *edges, int32_t ia, int32_t ib, int32_t y0,
                   int32_t y1, bool inside)
{
    Edge &a = edges[ia];
    Edge &b = edges[ib];
    if (inside && view.has_row(y0) && view.has_row(y1 - 1)) {
        // The planes' rows in locals, which the mask stores cannot alias.
        const int64_t left = view.left;
        const size_t width = static_cast<size_t>(view.width);
        uint32_t *vrow = view.values + view.offset(left, y0);
        uint8_t *mrow = view.mask + view.offset(left, y0);
        for (int32_t y = y0; y < y1; ++y, vrow += width, mrow += width) {
            const double va = edge_value(a, y);
            const double vb = edge_value(b, y);
            const bool aFirst = a.x < b.x || (a.x == b.x && ia < ib);
            const int32_t xl = aFirst ? a.x : b.x, xr = aFirst ? b.x : a.x;
            const double vl = aFirst ? va : vb, vr = aFirst ? vb : va;
            writer.inside_row(vrow, mrow, left, y, xl, vl, xr, vr);
            step_edge(a);
            step_edge(b);
            if (a.y != y + 1 || b.y != y + 1) return false;
        }
        return true;
    }
    for (int32_t y = y0; y < y1; ++y) {
        if (view.has_row(y)) {
            double va, vb;
            edge_value_pair(a, b, y, &va, &vb);
            const bool aFirst = a.x < b.x || (a.x == b.x && ia < ib);
            const int32_t xl = aFirst ? a.x : b.x, xr = aFirst ? b.x : a.x;
            const double vl = aFirst ? va : vb, vr = aFirst ? vb : va;
            if (inside)
                writer.inside(y, xl, vl, xr, vr);
            else
                writer.span(y, xl, vl, xr, vr);
        }
        step_edge(a);
        step_edge(b);
        if (a.y != y + 1 || b.y != y + 1) return false;
    }
    return true;
}

// Triangles, the bulk of mesh drawing, without the active-list bookkeeping: above the middle
// vertex the two edges from the top vertex are drawn, below it the long edge and the lower one.
// The spans are those of the general scan. False, with nothing written that the general scan
// would not write identically, when the edges do not have that shape.
bool fill_triangle(const PixmapView &view, const int16_t *p, const double *vv)
{
    Edge edges[3];
    const int32_t ne = build_edges(edges, p, vv, 3);
    if (ne == 0) return true;
    SpanWriter writer(view);
    const bool inside = fits(view, p, vv, 3);
    bool done = false;
    if (ne == 2) {
        if (edges[0].yStart == edges[1].yStart && edges[0].yEnd == edges[1].yEnd)
            done = triangle_part(view, writer, edges, 0, 1, edges[0].yStart, edges[0].yEnd, inside);
    } else if (ne == 3) {
        // The top vertex starts two edges; the shorter of them ends where the third starts.
        int32_t top = 0;
        for (int32_t k = 1; k < 3; ++k)
            if (edges[k].yStart < edges[top].yStart) top = k;
        int32_t i1 = (top + 1) % 3, i2 = (top + 2) % 3;
        int32_t other = edges[i1].yStart == edges[top].yStart ? i1 : i2;
        const int32_t lower = 3 - top - other;
        int32_t upper = top, longEdge = other;
        if (edges[other].yEnd < edges[top].yEnd) upper = other, longEdge = top;
        if (edges[other].yStart == edges[top].yStart && edges[lower].yStart == edges[upper].yEnd &&
            edges[lower].yEnd == edges[longEdge].yEnd && edges[upper].yEnd < edges[longEdge].yEnd) {
            const int32_t yTop = edges[top].yStart, yMid = edges[upper].yEnd, yBottom = edges[longEdge].yEnd;
            done = triangle_part(view, writer, edges, upper, longEdge, yTop, yMid, inside) &&
                   triangle_part(view, writer, edges, lower, longEdge, yMid, yBottom, inside);
        }
    }
    writer.flush();
    return done;
}

void draw_edge(const PixmapView &view, int32_t xa, int32_t ya, double va, int32_t xb, int32_t yb, double vb)
{
    const int32_t ddx = xb - xa, ddy = yb - ya;
    const int32_t adx = ddx < 0 ? -ddx : ddx;
    const int32_t ady = ddy < 0 ? -ddy : ddy;
    const int32_t s = ((ddx > 0 && ddy > 0) || (ddx < 0 && ddy < 0)) ? 1 : -1;
    if (adx == 0 && ady == 0) {
        view.put(xa, ya, value_to_u32(va));
        return;
    }
    double step = ady >= adx ? (vb - va) / static_cast<double>(ady) : (vb - va) / static_cast<double>(adx);
    int32_t x, y;
    double v;
    if (adx > ady) {
        if (xa <= xb) {
            x = xa, y = ya, v = va;
        } else {
            x = xb, y = yb, v = vb;
            step = -step;
        }
        const int32_t dy = s > 0 ? 1 : -1;
        int32_t err = 2 * ady - adx;
        view.put(x, y, value_to_u32(v));
        for (int32_t i = 0; i < adx; ++i) {
            v += step;
            x += 1;
            if (err >= 0) {
                err += 2 * (ady - adx);
                y += dy;
            } else {
                err += 2 * ady;
            }
            view.put(x, y, value_to_u32(v));
        }
    } else {
        if (ya >= yb) {
            x = xa, y = ya, v = va;
        } else {
            x = xb, y = yb, v = vb;
            step = -step;
        }
        int32_t err = 2 * adx - ady;
        view.put(x, y, value_to_u32(v));
        for (int32_t i = 0; i < ady; ++i) {
            v += step;
            y -= 1;
            if (err >= 0) {
                err += 2 * (adx - ady);
                x -= s;
            } else {
                err += 2 * adx;
            }
            view.put(x, y, value_to_u32(v));
        }
    }
}

} // namespace

extern "C" {

void AllocatePolygonPixmap(const PolyRec *poly, Rect *rect, uint32_t **values, uint8_t **mask)
{
    if (!rect || !values || !mask) return;
    int32_t xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
    const int32_t n = (poly && poly->vertices) ? poly->count : 0;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t x = poly->vertices[2 * static_cast<size_t>(k)];
        const int32_t y = poly->vertices[2 * static_cast<size_t>(k) + 1];
        if (x != kMissing) {
            xMin = std::min(xMin, x);
            xMax = std::max(xMax, x);
        }
        if (y != kMissing) {
            yMin = std::min(yMin, y);
            yMax = std::max(yMax, y);
        }
    }
    // -32768 is never a usable coordinate, so a maximum still there means none was seen.
    if (xMax == kMissing || yMax == kMissing) {
        guiSetRect(rect, 0, 0, 0, 0);
        *values = nullptr;
        *mask = nullptr;
        return;
    }
    const size_t count = static_cast<size_t>(yMax - yMin + 1) * static_cast<size_t>(xMax - xMin + 1);
    uint32_t *v = static_cast<uint32_t *>(nyCalloc(count, sizeof(uint32_t)));
    if (!v) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    uint8_t *m = static_cast<uint8_t *>(nyCalloc(count, 1));
    if (!m) {
        nyFree(v);
        nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    }
    guiSetRect(rect, xMin, yMin, xMax, yMax);
    *values = v;
    *mask = m;
}

void FillInterpPoly(const PolyRec *poly, const double *vertexValues, const Rect *rect, int32_t reserved,
                    uint32_t *values, uint8_t *mask)
{
    (void)reserved;
    if (!poly || !poly->vertices || !vertexValues || poly->count < 2) return;
    PixmapView view;
    if (!view.init(rect, values, mask)) return;
    const int32_t n = poly->count;
    if (n <= kLocal) prefetch_bounds(view, poly->vertices, n);
    if (n == 3 && fill_triangle(view, poly->vertices, vertexValues)) return;

    // Small polygons (quadrilaterals of meshes) keep their scratch on the stack.
    Edge localEdges[kLocal];
    int32_t localLists[2 * kLocal];
    double localValues[kLocal];
    int64_t localKeys[kLocal];
    int32_t localEnds[kLocal];
    Edge *edges = localEdges;
    int32_t *lists = localLists;
    double *edgeValues = localValues;
    int64_t *keys = localKeys;
    int32_t *ends = localEnds;
    if (n > kLocal) {
        edges = static_cast<Edge *>(nyCalloc(static_cast<size_t>(n), sizeof(Edge)));
        if (!edges) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
        // The two index lists and, after them, the scanline's edge values, sort keys and the
        // sorted lower ends: one block.
        static_assert(2 * sizeof(int32_t) == sizeof(double), "values follow the lists");
        static_assert(2 * sizeof(int32_t) == sizeof(int64_t), "keys follow the values");
        lists = static_cast<int32_t *>(nyCalloc(7 * static_cast<size_t>(n), sizeof(int32_t)));
        if (!lists) {
            nyFree(edges);
            nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
        }
        edgeValues = reinterpret_cast<double *>(lists + 2 * static_cast<size_t>(n));
        keys = reinterpret_cast<int64_t *>(lists + 4 * static_cast<size_t>(n));
        ends = lists + 6 * static_cast<size_t>(n);
    }

    const int16_t *p = poly->vertices;
    const int32_t ne = build_edges(edges, p, vertexValues, n);

    // Edges join the scanline list when the scan reaches their upper end and leave it after their
    // lower end; between, they stay sorted by x with ties in table order.
    int32_t *active = lists;
    int32_t *pending = lists + n;
    for (int32_t i = 0; i < ne; ++i) pending[i] = i;
    std::sort(pending, pending + ne, [edges](int32_t a, int32_t b) {
        return edges[a].yStart < edges[b].yStart || (edges[a].yStart == edges[b].yStart && a < b);
    });
    // Every edge is on the list on the scanline of its lower end, so the pairwise fill must leave
    // edges out first exactly on the scanlines that are some edge's lower end.
    for (int32_t i = 0; i < ne; ++i) ends[i] = edges[i].yEnd;
    std::sort(ends, ends + ne);

    SpanWriter writer(view);
    const bool inside = fits(view, p, vertexValues, n);
    int32_t na = 0, next = 0, nextEnd = 0;
    int32_t y = ne > 0 ? edges[pending[0]].yStart : 0;
    while (ne > 0) {
        while (next < ne && edges[pending[next]].yStart == y) {
            const int32_t k = pending[next++];
            int32_t j = na++;
            while (j > 0 && before(edges, k, active[j - 1])) {
                active[j] = active[j - 1];
                --j;
            }
            active[j] = k;
        }
        if (na == 0) break;

        const bool visible = view.has_row(y);
        Kept kept{keys, active};
        while (nextEnd < ne && ends[nextEnd] < y) ++nextEnd;
        if (visible && inside) {
            if (nextEnd < ne && ends[nextEnd] == y) na = drop_ending(edges, active, na, y);
            pair_row(view, writer, edges, active, na, y, kept);
        } else {
            // The walk reads each edge before stepping it, so one pass does both. A visible
            // scanline reaches here only when some span end may lie outside the planes.
            if (visible) edge_values(edges, active, na, y, edgeValues);
            bool right = false;
            int32_t lx = 0;
            double lv = 0.0;
            for (int32_t i = 0; i < na; ++i) {
                const int32_t k = active[i];
                Edge &e = edges[k];
                if (visible && e.yEnd != y) {
                    const double v = edgeValues[i];
                    if (right) {
                        writer.span(y, lx, lv, e.x, v);
                    } else {
                        lx = e.x;
                        lv = v;
                    }
                    right = !right;
                }
                kept.step(e, k, y);
            }
        }
        na = kept.count;
        kept.sort(edges);
        ++y;
    }
    writer.flush();
    if (edges != localEdges) {
        nyFree(lists);
        nyFree(edges);
    }
}

void DrawInterpPoly(const PolyRec *poly, const double *vertexValues, const Rect *rect, int32_t reserved,
                    uint32_t *values, uint8_t *mask)
{
    (void)reserved;
    if (!poly || !poly->vertices || !vertexValues || poly->count < 1) return;
    PixmapView view;
    if (!view.init(rect, values, mask)) return;
    const int16_t *p = poly->vertices;
    const int32_t n = poly->count;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t m = k + 1 < n ? k + 1 : 0;
        const size_t a = 2 * static_cast<size_t>(k), b = 2 * static_cast<size_t>(m);
        if (vertexValues[k] == -32768.0 || vertexValues[m] == -32768.0) continue;
        if (p[a] == kMissing || p[b] == kMissing) continue;
        draw_edge(view, p[a], p[a + 1], vertexValues[k], p[b], p[b + 1], vertexValues[m]);
    }
}

} // extern "C"
