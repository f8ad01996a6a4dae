// Marker drawing throughput: wm_DrawMarkers over 10^6 points through a driver that does nothing
// but count its calls. Also counts host allocations, which must stay at zero.
#include "qzgui/qzgui.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

long g_driverCalls = 0;
long g_allocations = 0;

double ppi(WindowRec) { return 72.0; }
void move(WindowRec, int16_t, int16_t) { ++g_driverCalls; }
void oval(WindowRec, const Rect *) { ++g_driverCalls; }
void render(WindowRec, PolyRec *, ColorSpec *) { ++g_driverCalls; }
void point(WindowRec, int32_t, int32_t) { ++g_driverCalls; }
void join(WindowRec, intptr_t) { ++g_driverCalls; }

void *count_malloc(size_t n) { ++g_allocations; return std::malloc(n); }
void *count_calloc(size_t c, size_t n) { ++g_allocations; return std::calloc(c, n); }

struct Driver {
    MethodRec m = wm_Create();
    WindowRec w = wr_Create();
    ColorPtr frame = create_ColorPtrFromRGB(1, 0, 0);
    ColorPtr fill = create_ColorPtrFromRGB(0, 0, 1);
    Driver()
    {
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
        wr_Destroy(w);
        wm_Destroy(m);
        destroy_ColorPtr(frame);
        destroy_ColorPtr(fill);
    }
};

void BM_DrawMarkers(benchmark::State &state)
{
    const int32_t type = static_cast<int32_t>(state.range(0));
    const double size = static_cast<double>(state.range(1));
    const int32_t n = 1000000;
    std::vector<double> pts(3 * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        pts[3 * i] = (i * 37) % 1920 + 0.25;
        pts[3 * i + 1] = (i * 101) % 1080 + 0.75;
    }
    Driver d;
    wm_SetLineMarker(d.w, type);
    wm_SetMarkerSize(d.w, size);

    qzHostServices previous, counting{};
    qz_host_get_services(&previous);
    counting.ut_malloc = count_malloc;
    counting.ut_calloc = count_calloc;
    counting.ny_malloc = count_malloc;
    counting.ny_calloc = count_calloc;
    qz_host_set_services(&counting);
    g_driverCalls = 0;
    g_allocations = 0;
    for (auto _ : state) {
        wm_DrawMarkers(d.w, pts.data(), n);
        benchmark::ClobberMemory();
    }
    qz_host_set_services(&previous);

    const double iterations = static_cast<double>(state.iterations());
    state.counters["markers/s"] = benchmark::Counter(iterations * n, benchmark::Counter::kIsRate);
    state.counters["driver_calls/s"] =
        benchmark::Counter(static_cast<double>(g_driverCalls), benchmark::Counter::kIsRate);
    state.counters["allocations"] = static_cast<double>(g_allocations);
}

} // namespace

// (marker type, size in points) at 72 pixels per inch.
BENCHMARK(BM_DrawMarkers)
    ->ArgNames({"type", "size"})
    ->Args({MarkerPlus, 8})
    ->Args({MarkerCircle, 8})
    ->Args({MarkerPoint, 4})
    ->Args({MarkerSquare, 8})
    ->Args({MarkerPentagram, 12})
    ->Args({MarkerHexagram, 12})
    ->Args({MarkerAsterisk, 8})
    ->Unit(benchmark::kMillisecond);
