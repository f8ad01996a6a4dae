// Marker drawing throughput: wm_DrawMarkers over 10^6 points through a driver that does nothing
// but fold its arguments into a checksum, against a floor loop in the same run that makes the
// same driver calls itself (through the same function pointers, with the outline of each
// polygon marker precomputed once and only translated). Reports vs_floor = floor time / library
// time (1.0 is the floor) and checks both made the same calls. Also counts host allocations,
// which must stay at zero.
#include "qzgui/qzgui.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Stub callbacks fold their arguments into one global checksum, and Driver installs them in a
// method table attached to a window. BM_DrawMarkers runs the library and then floor_loop over the
// same points, clearing the checksum before each and comparing the two results. Counting
// allocators are installed just around the timed loop. The checksum depends on call order, so
// floor_loop must repeat the library's passes in sequence, not merely its set of calls.
uint64_t g_sum = 0;
// Reset before the loop and summed over all its iterations, not per pass.
long g_allocations = 0;

// Multiplying the old sum first makes order count: fold(1, 2) from zero gives 65601, and a
// following fold(3, 4) gives 65601 * 1000003 + 196801, which the reverse order would not. Overflow
// wraps harmlessly in unsigned arithmetic.
inline void fold(int64_t a, int64_t b) { g_sum = g_sum * 1000003u + static_cast<uint64_t>(a * 65599 + b); }

// At 72 pixels per inch a point is a pixel, which is why floor_loop can use the marker size
// unconverted.
double ppi(WindowRec) { return 72.0; }
void move(WindowRec, int16_t h, int16_t v) { fold(h, v); }
void oval(WindowRec, const Rect *r) { fold(r->left + 7 * r->top, r->right + 7 * r->bottom); }
void render(WindowRec, PolyRec *poly, ColorSpec *)
{
    for (int32_t k = 0; k < poly->count; ++k)
        fold(poly->vertices[2 * k], poly->vertices[2 * k + 1]);
}
void point(WindowRec, int32_t h, int32_t v) { fold(h, v); }
// The constant 1 makes a join of 0 leave a trace even on a zero sum.
void join(WindowRec, intptr_t j) { fold(j, 1); }

void *count_malloc(size_t n) { ++g_allocations; return std::malloc(n); }
void *count_calloc(size_t c, size_t n) { ++g_allocations; return std::calloc(c, n); }

struct Driver {
    MethodRec m = wm_Create();
    WindowRec w = wr_Create();
    ColorPtr frame = create_ColorPtrFromRGB(1, 0, 0);
    ColorPtr fill = create_ColorPtrFromRGB(0, 0, 1);
    Driver()
    {
// Sets every listed slot to null, so it must come before the setters below or it would wipe out
// the callbacks they install.
#define QZ_BENCH_DEFAULT(name, ret, params, args, nullp, disp) swm_##name(m, nullptr);
        QZ_WM_SLOTS(QZ_BENCH_DEFAULT)
#undef QZ_BENCH_DEFAULT
        swm_PixelWidthPerIn(m, ppi);
        swm_MoveTo(m, move);
        swm_LineTo(m, move);
        swm_PaintOval(m, oval);
        swm_FrameOval(m, oval);
        swm_PaintDot(m, oval);
        swm_RenderPoly(m, render);
        swm_Point(m, point);
        swm_SetLineJoin(m, join);
        swr_winMethods(w, m);
        wm_SetLineMarkerFrameColor(w, frame);
        wm_SetLineMarkerFillColor(w, fill);
    }
    ~Driver()
    {
        // The window goes first, since it was given the method table and both colors.
        wr_Destroy(w);
        wm_Destroy(m);
        destroy_ColorPtr(frame);
        destroy_ColorPtr(fill);
    }
};

// The driver's operations as a plain loop sees them: pointers it cannot inline.
struct Ops {
    void (*move)(WindowRec, int16_t, int16_t);
    void (*line)(WindowRec, int16_t, int16_t);
    void (*oval)(WindowRec, const Rect *);
    void (*frame)(WindowRec, const Rect *);
    void (*dot)(WindowRec, const Rect *);
    void (*render)(WindowRec, PolyRec *, ColorSpec *);
    void (*point)(WindowRec, int32_t, int32_t);
    void (*join)(WindowRec, intptr_t);
};

// Truncates toward zero and goes through 32 bits, because converting an out-of-range double
// straight to int16_t is undefined.
inline int16_t i16(double v) { return static_cast<int16_t>(static_cast<int32_t>(v)); }

void floor_strokes(const Ops &op, WindowRec w, const double *pts, int32_t n, double a, bool cross)
{
    // Points are x, y, z triples and z is not read. For a plus at (64.25, 64.75) with a = 4 the
    // calls are move (60, 64), line (68, 64), move (64, 60), line (64, 68).
    for (int32_t i = 0; i < n; ++i) {
        const double x = pts[3 * i], y = pts[3 * i + 1];
        if (cross) {
            op.move(w, i16(x - a), i16(y - a));
            op.line(w, i16(x + a), i16(y + a));
            op.move(w, i16(x + a), i16(y - a));
            op.line(w, i16(x - a), i16(y + a));
        } else {
            op.move(w, i16(x - a), i16(y));
            op.line(w, i16(x + a), i16(y));
            op.move(w, i16(x), i16(y - a));
            op.line(w, i16(x), i16(y + a));
        }
    }
}

void floor_rects(void (*fn)(WindowRec, const Rect *), WindowRec w, const double *pts, int32_t n, double r)
{
    for (int32_t i = 0; i < n; ++i) {
        const double x = pts[3 * i], y = pts[3 * i + 1];
        Rect rect;
        rect.left = static_cast<int32_t>(x - r);
        rect.top = static_cast<int32_t>(y - r);
        rect.right = static_cast<int32_t>(x + r);
        rect.bottom = static_cast<int32_t>(y + r);
        fn(w, &rect);
    }
}

// The same driver calls as wm_DrawMarkers for the benchmark's markers (frame and fill colors
// set, positive coordinates), made directly.
void floor_loop(const Ops &op, Driver &d, int32_t type, double size, const double *pts, int32_t n)
{
    WindowRec w = d.w;
    const double px = size;
    // Both arm lengths are cut to whole pixels before use: size 8 gives half = 4 and cross = 2,
    // from 8 / 2.828 = 2.83.
    const double half = static_cast<int16_t>(px * 0.5);
    const double cross = static_cast<int16_t>(px / (std::sqrt(2.0) * 2.0));
    if ((px <= 6.0 && type == MarkerPoint) || static_cast<int16_t>(px) <= 1) {
        for (int32_t i = 0; i < n; ++i)
            op.point(w, static_cast<int32_t>(pts[3 * i]), static_cast<int32_t>(pts[3 * i + 1]));
    } else if (type == MarkerPlus || type == MarkerAsterisk) {
        // An asterisk is two passes over the whole array, all the pluses and then all the crosses,
        // not one marker at a time.
        floor_strokes(op, w, pts, n, half, false);
        if (type == MarkerAsterisk)
            floor_strokes(op, w, pts, n, cross, true);
    } else if (type == MarkerCross) {
        floor_strokes(op, w, pts, n, cross, true);
    } else if (type == MarkerPoint) {
        // Here px is above 6, so r is at least 1. Sizes below 12 give 1, which is raised to 2;
        // size 12 gives 2 directly.
        const int16_t r = static_cast<int16_t>(px / 6.0);
        floor_rects(op.dot, w, pts, n, r == 1 ? 2 : r);
    } else if (type == MarkerCircle) {
        // All the filled ovals come before the first frame.
        floor_rects(op.oval, w, pts, n, half);
        floor_rects(op.frame, w, pts, n, half);
    } else {
        int16_t shape[2 * GEO_MARKER_POLY_MAX], out[2 * GEO_MARKER_POLY_MAX];
        PolyRec poly = {shape, 0};
        const int16_t far = 10000; // positive coordinates truncate as they translate
        // The outline is built once around (10000, 10000) and the centre subtracted below, so a
        // vertex at 9996 becomes the offset -4.
        geoGetMarkerPoly(type, static_cast<int16_t>(half), GeoPoint{far, far}, &poly);
        const int32_t k2 = 2 * poly.count;
        for (int32_t k = 0; k < k2; ++k)
            shape[k] = static_cast<int16_t>(shape[k] - far);
        PolyRec placed = {out, poly.count};
        ColorSpec spec;
        wm_GetMarkerColor(w, &spec);
        for (int32_t i = 0; i < n; ++i) {
            const int16_t c[2] = {i16(pts[3 * i]), i16(pts[3 * i + 1])};
            // Even k are horizontal and odd k vertical, so k & 1 picks the matching centre
            // coordinate.
            for (int32_t k = 0; k < k2; ++k)
                out[k] = static_cast<int16_t>(shape[k] + c[k & 1]);
            op.join(w, 0);
            op.render(w, &placed, &spec);
        }
    }
}

void BM_DrawMarkers(benchmark::State &state)
{
    const int32_t type = static_cast<int32_t>(state.range(0));
    const double size = static_cast<double>(state.range(1));
    const int32_t n = 1000000;
    std::vector<double> pts(3 * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        pts[3 * i] = (i * 37) % 1920 + 64.25; // clear of zero, where the floor's outlines
        pts[3 * i + 1] = (i * 101) % 1080 + 64.75; // would truncate differently
    }
    Driver d;
    wm_SetLineMarker(d.w, type);
    wm_SetMarkerSize(d.w, size);
    Ops op = {move, move, oval, oval, oval, render, point, join};
    // Makes the pointers opaque to the compiler, so the floor pays for indirect calls as the
    // library does.
    benchmark::DoNotOptimize(op);

    qzHostServices previous, counting{};
    qz_host_get_services(&previous);
    // The driver was created before this swap and is destroyed after the services are restored, so
    // its own allocations do not count.
    counting.ut_malloc = count_malloc;
    counting.ut_calloc = count_calloc;
    counting.ny_malloc = count_malloc;
    counting.ny_calloc = count_calloc;
    qz_host_set_services(&counting);
    g_allocations = 0;
    using clock = std::chrono::steady_clock;
    double libSeconds = 0, floorSeconds = 0;
    bool same = true;
    for (auto _ : state) {
        g_sum = 0;
        const auto t0 = clock::now();
        wm_DrawMarkers(d.w, pts.data(), n);
        const auto t1 = clock::now();
        const uint64_t libSum = g_sum;
        g_sum = 0;
        floor_loop(op, d, type, size, pts.data(), n);
        const auto t2 = clock::now();
        // One differing pass keeps this false for the rest of the run.
        same = same && g_sum == libSum;
        libSeconds += std::chrono::duration<double>(t1 - t0).count();
        floorSeconds += std::chrono::duration<double>(t2 - t1).count();
        // Only the library's share is reported as time; the floor enters through vs_floor alone.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    qz_host_set_services(&previous);

    const double iterations = static_cast<double>(state.iterations());
    state.counters["markers/s"] = benchmark::Counter(iterations * n, benchmark::Counter::kIsRate);
    // If the floor takes 2 ms and the library 4 ms, this is 0.5.
    state.counters["vs_floor"] = floorSeconds / libSeconds;
    state.counters["same_calls"] = same ? 1 : 0;
    state.counters["allocations"] = static_cast<double>(g_allocations);
}

} // namespace

// (marker type, size in points) at 72 pixels per inch.
BENCHMARK(BM_DrawMarkers)
    ->ArgNames({"type", "size"})
    ->Args({MarkerPlus, 8})
    ->Args({MarkerAsterisk, 8})
    ->Args({MarkerCross, 8})
    ->Args({MarkerCircle, 8})
    ->Args({MarkerPoint, 4})
    ->Args({MarkerPoint, 12})
    ->Args({MarkerSquare, 8})
    ->Args({MarkerDiamond, 8})
    ->Args({MarkerTriangleDown, 8})
    ->Args({MarkerTriangleUp, 8})
    ->Args({MarkerTriangleRight, 8})
    ->Args({MarkerTriangleLeft, 8})
    ->Args({MarkerPentagram, 12})
    ->Args({MarkerHexagram, 12})
    ->Args({MarkerSquare, 1}) // the small-marker path: single pixels
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
