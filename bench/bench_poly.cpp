// Polygon rasterisation throughput, in pixels per second: Gouraud-interpolated polygon fill and
// texture-mapped triangles, with cairo's comparable fills beside them when it is available.
#include "qzgui/poly.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#ifdef QZ_BENCH_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

// Shapes are generated before timing, and each iteration draws the whole set, through the library
// into a Pixmap or through cairo into an image surface. After the loop an untimed library call
// counts the pixels the same shapes cover, and set_rate turns that count into pixels per second.
// Cairo's results are divided by the library's count too, not by its own coverage, so rates for
// the same shapes compare as times do. The pixmap is not cleared between passes, so clearing costs
// nothing in the figures.
constexpr int kSize = 2048;
constexpr int kTriangles = 10000;

struct Shape {
    // Interleaved x, y pairs: vertex i is at pts[2 * i] and pts[2 * i + 1], so the vertex count is
    // half the size.
    std::vector<int16_t> pts;
    std::vector<double> vals;
    std::vector<double> tex;  // u, v per vertex (triangles only)
};

// A 1000-vertex star around the centre of the pixmap.
Shape star()
{
    Shape s;
    const int spikes = 500;
    for (int i = 0; i < 2 * spikes; ++i) {
        // Even vertices lie at radius 1000 and odd ones at 300, stepping by pi / 500. Vertex 0
        // lands on (2024, 1024), and no coordinate leaves 24 to 2024, inside the 2048-pixel side.
        double a = i * M_PI / spikes, r = (i % 2) ? 300.0 : 1000.0;
        s.pts.push_back(static_cast<int16_t>(std::lround(1024 + r * std::cos(a))));
        s.pts.push_back(static_cast<int16_t>(std::lround(1024 + r * std::sin(a))));
        // Inner vertices stay at 128 while outer ones swing between 0 and 255 in three waves
        // around the star, so values change along every spike.
        s.vals.push_back((i % 2) ? 128.0 : 255.0 * (0.5 + 0.5 * std::sin(a * 3)));
    }
    return s;
}

// Small triangles scattered over the pixmap, or with their centres confined to a spread x spread
// corner so that the touched part of the planes stays in cache.
std::vector<Shape> triangles(int spread = kSize - 41)
{
    // The generator restarts with the same seed on each call, so separate benchmarks with the same
    // spread draw identical triangles.
    std::mt19937 rng(12345);
    // The default spread is 2007, so centres run from 20 to 2027 and vertices, at most 18 away,
    // from 2 to 2045. No triangle needs clipping to the pixmap.
    std::uniform_int_distribution<int> pos(20, 20 + spread), off(-18, 18);
    std::uniform_real_distribution<double> val(0, 255), tex(0, 256);
    std::vector<Shape> out(kTriangles);
    for (Shape &s : out) {
        int cx = pos(rng), cy = pos(rng);
        for (int k = 0; k < 3; ++k) {
            s.pts.push_back(static_cast<int16_t>(cx + off(rng)));
            s.pts.push_back(static_cast<int16_t>(cy + off(rng)));
            s.vals.push_back(val(rng));
            s.tex.push_back(tex(rng));
            s.tex.push_back(tex(rng));
        }
    }
    return out;
}

struct Pixmap {
    Rect rect;
    std::vector<uint32_t> values;
    std::vector<uint8_t> mask;
    Pixmap() : values(static_cast<size_t>(kSize) * kSize), mask(static_cast<size_t>(kSize) * kSize)
    {
        // The edges are inclusive: right = 2047 means 2048 columns, matching the size of the
        // planes.
        guiSetRect(&rect, 0, 0, kSize - 1, kSize - 1);
    }
    void clear()
    {
        std::memset(values.data(), 0, values.size() * 4);
        std::memset(mask.data(), 0, mask.size());
    }
};

// Pixels the library covers for one pass over the shapes: the work unit for every peer.
double covered_fill(const Shape &s)
{
    double n = 0;
    // A fresh pixmap starts with a zero mask, so the sum below holds nothing from the timed
    // passes.
    Pixmap pm;
    // PolyRec takes a non-const pointer, hence the cast on the const shape.
    PolyRec p{const_cast<int16_t *>(s.pts.data()), static_cast<int32_t>(s.pts.size() / 2)};
    FillInterpPoly(&p, s.vals.data(), &pm.rect, 0, pm.values.data(), pm.mask.data());
    for (uint8_t m : pm.mask) n += m;
    return n;
}

double covered_triangles(const std::vector<Shape> &tris, bool warp)
{
    // Per-triangle coverage, counted in a small private pixmap around each triangle.
    static std::vector<uint32_t> tex(256 * 256, 7);
    double n = 0;
    for (const Shape &s : tris) {
        PolyRec p{const_cast<int16_t *>(s.pts.data()), 3};
        Rect r;
        uint32_t *v;
        uint8_t *m;
        // Fills in the rectangle and both planes; the planes belong to this loop and are released
        // at its end with nyFree.
        AllocatePolygonPixmap(&p, &r, &v, &m);
        if (warp)
            WarpTriangle(&p, &r, 0, 256, 256, s.tex.data(), tex.data(), 256, v, m);
        else
            FillInterpPoly(&p, s.vals.data(), &r, 0, v, m);
        // Inclusive edges need the + 1: rows 10 to 20 are 11 rows. Counting triangle by triangle
        // lets overlapping pixels count once for each triangle that draws them, which a shared
        // mask would lose.
        size_t count = static_cast<size_t>(r.bottom - r.top + 1) * (r.right - r.left + 1);
        for (size_t i = 0; i < count; ++i) n += m[i];
        nyFree(v);
        nyFree(m);
    }
    return n;
}

void set_rate(benchmark::State &state, double pixels)
{
    // This counter kind multiplies by the iteration count itself, so callers pass the pixels of
    // one pass.
    state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FillInterpPoly_Star(benchmark::State &state)
{
    Shape s = star();
    // With argument 0 all vertices share one value. The outline is the same, so the difference to
    // the shaded run is the cost of varying values.
    if (state.range(0) == 0) std::fill(s.vals.begin(), s.vals.end(), 200.0);
    Pixmap pm;
    PolyRec p{s.pts.data(), static_cast<int32_t>(s.pts.size() / 2)};
    for (auto _ : state) {
        FillInterpPoly(&p, s.vals.data(), &pm.rect, 0, pm.values.data(), pm.mask.data());
        benchmark::ClobberMemory();
    }
    set_rate(state, covered_fill(s));
}
BENCHMARK(BM_FillInterpPoly_Star)->Arg(1)->Arg(0)->ArgName("shaded")->Unit(benchmark::kMillisecond);

void BM_FillInterpPoly_Triangles(benchmark::State &state)
{
    std::vector<Shape> tris = triangles();
    Pixmap pm;
    for (auto _ : state) {
        // One iteration is all 10000 triangles, drawn over each other in the same planes.
        for (Shape &s : tris) {
            PolyRec p{s.pts.data(), 3};
            FillInterpPoly(&p, s.vals.data(), &pm.rect, 0, pm.values.data(), pm.mask.data());
        }
        benchmark::ClobberMemory();
    }
    set_rate(state, covered_triangles(tris, false));
}
BENCHMARK(BM_FillInterpPoly_Triangles)->Unit(benchmark::kMillisecond);

// The same work with the triangles packed into a small corner: the difference to the scattered
// case is the cost of reaching the planes.
void BM_FillInterpPoly_TrianglesCached(benchmark::State &state)
{
    // A spread of 64 keeps vertices within 2 to 102, about 101 x 101 pixels or some 40 KB of
    // values, where the scattered set reaches across 16 MiB.
    std::vector<Shape> tris = triangles(static_cast<int>(state.range(0)));
    Pixmap pm;
    for (auto _ : state) {
        for (Shape &s : tris) {
            PolyRec p{s.pts.data(), 3};
            FillInterpPoly(&p, s.vals.data(), &pm.rect, 0, pm.values.data(), pm.mask.data());
        }
        benchmark::ClobberMemory();
    }
    set_rate(state, covered_triangles(tris, false));
}
BENCHMARK(BM_FillInterpPoly_TrianglesCached)->Arg(64)->Arg(256)->ArgName("spread")->Unit(benchmark::kMillisecond);

void warp_triangles(benchmark::State &state, std::vector<Shape> tris)
{
    std::vector<uint32_t> tex(256 * 256);
    // The product is formed before the shift, so index 1 gives 2654435761 >> 24 = 158.
    for (size_t i = 0; i < tex.size(); ++i) tex[i] = static_cast<uint32_t>(i * 2654435761u >> 24);
    Pixmap pm;
    for (auto _ : state) {
        for (Shape &s : tris) {
            PolyRec p{s.pts.data(), 3};
            WarpTriangle(&p, &pm.rect, 0, 256, 256, s.tex.data(), tex.data(), 256, pm.values.data(), pm.mask.data());
        }
        benchmark::ClobberMemory();
    }
    // Coverage is counted with WarpTriangle itself, so it holds even where its edge rules differ
    // from those of FillInterpPoly.
    set_rate(state, covered_triangles(tris, true));
}

void BM_WarpTriangle(benchmark::State &state) { warp_triangles(state, triangles()); }
BENCHMARK(BM_WarpTriangle)->Unit(benchmark::kMillisecond);

// Packed into a corner, as for FillInterpPoly above: the difference is the cost of reaching the planes.
void BM_WarpTriangleCached(benchmark::State &state) { warp_triangles(state, triangles(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_WarpTriangleCached)->Arg(64)->ArgName("spread")->Unit(benchmark::kMillisecond);

#ifdef QZ_BENCH_HAVE_CAIRO

struct Cairo {
    cairo_surface_t *surface;
    cairo_t *cr;
    Cairo()
    {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
        cr = cairo_create(surface);
        // Without antialiasing a pixel is either filled or not, which matches a fill that works
        // with a plain mask.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    }
    ~Cairo()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void path(const Shape &s)
    {
        cairo_new_path(cr);
        // With no current point the first line_to acts as a move_to, so the first vertex needs no
        // special case.
        for (size_t i = 0; i < s.pts.size(); i += 2) cairo_line_to(cr, s.pts[i], s.pts[i + 1]);
        cairo_close_path(cr);
    }
};

void BM_Cairo_FlatFill_Star(benchmark::State &state)
{
    Shape s = star();
    Cairo c;
    cairo_set_source_rgb(c.cr, 0.2, 0.6, 0.9);
    for (auto _ : state) {
        c.path(s);
        cairo_fill(c.cr);
        // Flushing inside the loop makes any pending drawing finish within the measured time.
        cairo_surface_flush(c.surface);
    }
    set_rate(state, covered_fill(s));
}
BENCHMARK(BM_Cairo_FlatFill_Star)->Unit(benchmark::kMillisecond);

void BM_Cairo_FlatFill_Triangles(benchmark::State &state)
{
    std::vector<Shape> tris = triangles();
    Cairo c;
    cairo_set_source_rgb(c.cr, 0.2, 0.6, 0.9);
    for (auto _ : state) {
        for (const Shape &s : tris) {
            c.path(s);
            cairo_fill(c.cr);
        }
        cairo_surface_flush(c.surface);
    }
    set_rate(state, covered_triangles(tris, false));
}
BENCHMARK(BM_Cairo_FlatFill_Triangles)->Unit(benchmark::kMillisecond);

void add_patch(cairo_pattern_t *mesh, double x0, double y0, double g0, double x1, double y1, double g1, double x2,
               double y2, double g2)
{
    // Only three corners are given; ending the patch closes it with a straight line back to the
    // first, which leaves a triangle.
    cairo_mesh_pattern_begin_patch(mesh);
    cairo_mesh_pattern_move_to(mesh, x0, y0);
    cairo_mesh_pattern_line_to(mesh, x1, y1);
    cairo_mesh_pattern_line_to(mesh, x2, y2);
    // Values from 0 to 255 become equal red, green and blue from 0 to 1, a grey.
    cairo_mesh_pattern_set_corner_color_rgb(mesh, 0, g0 / 255, g0 / 255, g0 / 255);
    cairo_mesh_pattern_set_corner_color_rgb(mesh, 1, g1 / 255, g1 / 255, g1 / 255);
    cairo_mesh_pattern_set_corner_color_rgb(mesh, 2, g2 / 255, g2 / 255, g2 / 255);
    cairo_mesh_pattern_end_patch(mesh);
}

// The star as a fan of Gouraud triangles from its centre, painted through the star's outline.
void BM_Cairo_MeshGouraud_Star(benchmark::State &state)
{
    Shape s = star();
    Cairo c;
    cairo_pattern_t *mesh = cairo_pattern_create_mesh();
    const size_t n = s.pts.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        // The index wraps, so the last fan triangle joins vertex 999 to vertex 0.
        size_t j = (i + 1) % n;
        add_patch(mesh, 1024, 1024, 128, s.pts[2 * i], s.pts[2 * i + 1], s.vals[i], s.pts[2 * j], s.pts[2 * j + 1],
                  s.vals[j]);
    }
    cairo_set_source(c.cr, mesh);
    for (auto _ : state) {
        c.path(s);
        cairo_fill(c.cr);
        cairo_surface_flush(c.surface);
    }
    cairo_pattern_destroy(mesh);
    set_rate(state, covered_fill(s));
}
BENCHMARK(BM_Cairo_MeshGouraud_Star)->Unit(benchmark::kMillisecond);

void BM_Cairo_MeshGouraud_Triangles(benchmark::State &state)
{
    std::vector<Shape> tris = triangles();
    Cairo c;
    cairo_pattern_t *mesh = cairo_pattern_create_mesh();
    for (const Shape &s : tris)
        add_patch(mesh, s.pts[0], s.pts[1], s.vals[0], s.pts[2], s.pts[3], s.vals[1], s.pts[4], s.pts[5], s.vals[2]);
    cairo_set_source(c.cr, mesh);
    for (auto _ : state) {
        // The mesh holds every triangle, so a single paint draws them all and leaves the pixels
        // outside the patches alone.
        cairo_paint(c.cr);
        cairo_surface_flush(c.surface);
    }
    cairo_pattern_destroy(mesh);
    set_rate(state, covered_triangles(tris, false));
}
BENCHMARK(BM_Cairo_MeshGouraud_Triangles)->Unit(benchmark::kMillisecond);

// Each triangle filled from a 256 x 256 texture through the affine map its texture coordinates
// define, with nearest filtering.
void BM_Cairo_TexturedTriangles(benchmark::State &state)
{
    std::vector<Shape> tris = triangles();
    Cairo c;
    cairo_surface_t *tex = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    {
        uint32_t *px = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(tex));
        // Cairo gives the stride in bytes; rows are stepped here in 4-byte pixels.
        const int stride = cairo_image_surface_get_stride(tex) / 4;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) px[y * stride + x] = 0xFF000000u | (static_cast<uint32_t>(x * 977 + y * 131) & 0xFFFFFFu);
        // Cairo must be told that the pixels were written directly, or it may go on using data
        // cached before the writes.
        cairo_surface_mark_dirty(tex);
    }
    cairo_pattern_t *pat = cairo_pattern_create_for_surface(tex);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
    // Pattern matrices map device space to texture space: the inverse of texture -> device.
    std::vector<cairo_matrix_t> maps;
    for (const Shape &s : tris) {
        double u0 = s.tex[0], v0 = s.tex[1], u1 = s.tex[2], v1 = s.tex[3], u2 = s.tex[4], v2 = s.tex[5];
        double x0 = s.pts[0], y0 = s.pts[1], x1 = s.pts[2], y1 = s.pts[3], x2 = s.pts[4], y2 = s.pts[5];
        // Twice the signed area. Vertices are whole numbers, so this is an integer and the test
        // below catches exactly 0: collinear or coincident vertices, for which no map can be
        // solved.
        double det = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
        cairo_matrix_t m;
        if (std::fabs(det) < 1e-9) {
            cairo_matrix_init_identity(&m);
        } else {
            // Cramer's rule on the edges from vertex 0. For (0, 0), (10, 0), (0, 10) with u = 0,
            // 20, 0, xx is 20 * 10 / 100 = 2 texels per pixel.
            double xx = ((u1 - u0) * (y2 - y0) - (u2 - u0) * (y1 - y0)) / det;
            double xy = ((u2 - u0) * (x1 - x0) - (u1 - u0) * (x2 - x0)) / det;
            double yx = ((v1 - v0) * (y2 - y0) - (v2 - v0) * (y1 - y0)) / det;
            double yy = ((v2 - v0) * (x1 - x0) - (v1 - v0) * (x2 - x0)) / det;
            // The offsets make vertex 0 land exactly on (u0, v0). Cairo takes the coefficients
            // column by column, so yx comes before xy.
            cairo_matrix_init(&m, xx, yx, xy, yy, u0 - xx * x0 - xy * y0, v0 - yx * x0 - yy * y0);
        }
        maps.push_back(m);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < tris.size(); ++i) {
            // The matrix is set before the pattern becomes the source, so each fill uses its own
            // triangle's map. The maps were solved before the loop and are not timed.
            cairo_pattern_set_matrix(pat, &maps[i]);
            cairo_set_source(c.cr, pat);
            c.path(tris[i]);
            cairo_fill(c.cr);
        }
        cairo_surface_flush(c.surface);
    }
    cairo_pattern_destroy(pat);
    cairo_surface_destroy(tex);
    set_rate(state, covered_triangles(tris, true));
}
BENCHMARK(BM_Cairo_TexturedTriangles)->Unit(benchmark::kMillisecond);

#endif

} // namespace
