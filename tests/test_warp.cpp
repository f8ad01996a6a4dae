// Texture-mapped triangles: fixed-point edge walks and span fills into polygon pixmaps.
#include "qzgui/poly.h"

#include "fault_injection.h"
#include "warp_reference.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

Rect R(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Rect r;
    guiSetRect(&r, left, top, right, bottom);
    return r;
}

// Value and mask planes for one Rect, zeroed inside and framed by 32 patterned elements at both
// ends, so that writes just outside the planes can be detected.
struct Planes {
    static constexpr size_t kGuard = 32;
    Rect rect;
    std::vector<uint32_t> values;
    std::vector<uint8_t> mask;
    explicit Planes(Rect r) : rect(r)
    {
        // Both ends of the Rect are inclusive, hence the + 1: (0, 0, 4, 4) holds 5 x 5 = 25
        // pixels.
        size_t count = static_cast<size_t>(r.bottom - r.top + 1) * static_cast<size_t>(r.right - r.left + 1);
        values.assign(count + 2 * kGuard, 0xFEEDFACEu);
        mask.assign(count + 2 * kGuard, 0x5A);
        std::fill(values.begin() + kGuard, values.end() - kGuard, 0u);
        std::fill(mask.begin() + kGuard, mask.end() - kGuard, 0);
    }
    uint32_t *v() { return values.data() + kGuard; }
    uint8_t *m() { return mask.data() + kGuard; }
    // Row-major offset from the Rect's own corner, so negative coordinates work too. In (0, 0, 4,
    // 4) the pixel (1, 1) is at 6. There is no range check; x and y must lie inside rect.
    size_t at(int x, int y) const
    {
        return static_cast<size_t>(y - rect.top) * (rect.right - rect.left + 1) + static_cast<size_t>(x - rect.left);
    }
    uint32_t value(int x, int y) { return v()[at(x, y)]; }
    int covered(int x, int y) { return m()[at(x, y)]; }
    size_t covered_count()
    {
        size_t n = 0;
        // Adds up the mask bytes, which is a pixel count as long as covered pixels are marked with
        // 1.
        for (size_t i = kGuard; i < mask.size() - kGuard; ++i) n += mask[i];
        return n;
    }
    bool guards_intact() const
    {
        // Walks inwards from both ends at once, checking the leading and trailing guards of the
        // two planes.
        for (size_t i = 0; i < kGuard; ++i)
            if (values[i] != 0xFEEDFACEu || values[values.size() - 1 - i] != 0xFEEDFACEu || mask[i] != 0x5A ||
                mask[mask.size() - 1 - i] != 0x5A)
                return false;
        return true;
    }
};

struct Texture {
    uint32_t h, w;
    std::vector<uint32_t> texels;
};

// texel (c, r) = r * w + c
Texture ramp(uint32_t h, uint32_t w)
{
    Texture t{h, w, std::vector<uint32_t>(static_cast<size_t>(h) * w)};
    for (uint32_t i = 0; i < h * w; ++i) t.texels[i] = i;
    return t;
}

// pts holds x, y pairs and tc holds u, v pairs, both in vertex order. They are taken by value, so
// the library gets pointers to private copies.
void warp(Planes &pm, std::vector<int16_t> pts, std::vector<double> tc, const Texture &t, int32_t colors)
{
    PolyRec tri{pts.data(), 3};
    WarpTriangle(&tri, &pm.rect, 0, t.h, t.w, tc.data(), t.texels.data(), colors, pm.v(), pm.m());
}

// Obtains the bounding Rect from the library's own allocator of polygon planes. The planes
// themselves are not needed and are released at once; the cast is there because PolyRec takes a
// non-const pointer.
Rect bounds(const std::vector<int16_t> &pts)
{
    PolyRec p{const_cast<int16_t *>(pts.data()), 3};
    Rect r;
    uint32_t *v;
    uint8_t *m;
    AllocatePolygonPixmap(&p, &r, &v, &m);
    nyFree(v);
    nyFree(m);
    return r;
}

} // namespace

TEST(WarpTriangle, RampTextureOnRightTriangle)
{
    Texture t = ramp(4, 4);
    Planes pm(R(0, 0, 4, 4));
    // Texture coordinates equal pixel coordinates, so pixel (x, y) should show texel y * 4 + x. At
    // (4, 0) the column 4 is one past the end and is held at 3; at (0, 4) the row is held at 3,
    // giving 12.
    warp(pm, {0, 0, 4, 0, 0, 4}, {0, 0, 4, 0, 0, 4}, t, 256);
    struct Case {
        int x, y;
        uint32_t texel;
    } cases[] = {
        {1, 1, 5}, {4, 0, 3}, {0, 4, 12}, {0, 0, 0}, {3, 1, 7}, {0, 1, 4}, {2, 2, 10},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pm.covered(c.x, c.y), 1) << c.x << "," << c.y;
        EXPECT_EQ(pm.value(c.x, c.y), c.texel) << c.x << "," << c.y;
    }
    // Both edge ends are recorded: the hypotenuse and the bottom vertex are covered.
    for (int y = 0; y <= 4; ++y)
        for (int x = 0; x <= 4; ++x) EXPECT_EQ(pm.covered(x, y), x + y <= 4 ? 1 : 0) << x << "," << y;
    EXPECT_TRUE(pm.guards_intact());
}

TEST(WarpTriangle, FixedPointAndClamps)
{
    // The three vertices share one texture position, so the whole triangle must take a single
    // texel and one expected value is enough per case. At (1, 1) that is entry 1 * 4 + 1 = 5 of
    // the list, where the clamp cases put their 300, 255 and 9. One step of 13.19 is 2^-19: 3 -
    // 2^-20 scales to 1572863.5 and rounds up to 3.0, while 3 - 3 * 2^-21 scales to 1572863.25 and
    // stays in column 2.
    struct Case {
        const char *name;
        std::vector<double> tc;
        std::vector<uint32_t> texels;  // 2 rows of 4
        int32_t colors;
        uint32_t expect;               // every covered pixel
    } cases[] = {
        // 3.5 texels is 1835008 in 13.19: column 3.
        {"column 3.5", {3.5, 0, 3.5, 0, 3.5, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, 256, 3},
        // A coordinate of exactly texW or texH lands on the last texel.
        {"at width", {4, 2, 4, 2, 4, 2}, {0, 1, 2, 3, 4, 5, 6, 7}, 256, 7},
        {"index clamp", {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 300, 0, 0}, 256, 255},
        {"index below", {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 255, 0, 0}, 256, 255},
        {"one color", {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 9, 0, 0}, 1, 0},
        // Coordinates round half away from zero to 13.19, then saturate to 32 bits; the columns
        // of a negative or saturated position wrap past the last one and clamp there.
        {"half a step below 3", {3 - 0x1p-20, 0, 3 - 0x1p-20, 0, 3 - 0x1p-20, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, 256, 3},
        {"under half a step below 3", {3 - 0x3p-21, 0, 3 - 0x3p-21, 0, 3 - 0x3p-21, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, 256, 2},
        {"half a step below 0", {-0x1p-20, 0, -0x1p-20, 0, -0x1p-20, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, 256, 3},
        {"under half a step below 0", {-0x1p-21, 0, -0x1p-21, 0, -0x1p-21, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, 256, 0},
        {"beyond 32 bits", {1e10, 0, 1e10, 0, 1e10, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, 256, 3},
        {"below 32 bits", {-1e10, 0, -1e10, 0, -1e10, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, 256, 3},
        {"not a number", {NAN, 0, NAN, 0, NAN, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, 256, 0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Texture t{2, 4, c.texels};
        Planes pm(R(0, 0, 6, 6));
        warp(pm, {1, 1, 5, 2, 2, 5}, c.tc, t, c.colors);
        // Keeps the loop below from passing merely because nothing was drawn.
        EXPECT_GT(pm.covered_count(), 10u);
        for (int y = 0; y <= 6; ++y)
            for (int x = 0; x <= 6; ++x)
                if (pm.covered(x, y)) {
                    ASSERT_EQ(pm.value(x, y), c.expect) << x << "," << y;
                }
    }
}

TEST(WarpTriangle, NothingDrawnWithoutColorsTextureOrPlanes)
{
    Texture t = ramp(4, 4);
    std::vector<int16_t> pts = {0, 0, 4, 0, 0, 4};
    std::vector<double> tc = {0, 0, 4, 0, 0, 4};
    PolyRec tri{pts.data(), 3};
    Planes pm(R(0, 0, 4, 4));
    // The calls share one set of planes and spoil one argument at a time: color count, texture
    // height, texture width, texels, value plane, Rect. A single count at the end covers them
    // together.
    WarpTriangle(&tri, &pm.rect, 0, 4, 4, tc.data(), t.texels.data(), 0, pm.v(), pm.m());
    WarpTriangle(&tri, &pm.rect, 0, 4, 4, tc.data(), t.texels.data(), -5, pm.v(), pm.m());
    WarpTriangle(&tri, &pm.rect, 0, 0, 4, tc.data(), t.texels.data(), 16, pm.v(), pm.m());
    WarpTriangle(&tri, &pm.rect, 0, 4, 0, tc.data(), t.texels.data(), 16, pm.v(), pm.m());
    WarpTriangle(&tri, &pm.rect, 0, 4, 4, tc.data(), nullptr, 16, pm.v(), pm.m());
    // The mask is still valid here, yet it must stay empty when there is no value plane.
    WarpTriangle(&tri, &pm.rect, 0, 4, 4, tc.data(), t.texels.data(), 16, nullptr, pm.m());
    Rect inverted = R(4, 4, 0, 0);
    WarpTriangle(&tri, &inverted, 0, 4, 4, tc.data(), t.texels.data(), 16, pm.v(), pm.m());
    EXPECT_EQ(pm.covered_count(), 0u);
}

TEST(WarpTriangle, ApexScanlineAndMissingVertices)
{
    Texture t = ramp(8, 8);
    {
        // The apex (3, 0) is alone on its scanline and takes its own texel (u 5, v 1 -> 13).
        Planes pm(R(0, 0, 6, 6));
        warp(pm, {3, 0, 6, 6, 0, 6}, {5, 1, 7, 7, 0, 7}, t, 256);
        EXPECT_EQ(pm.covered(3, 0), 1);
        EXPECT_EQ(pm.value(3, 0), 13u);
        EXPECT_EQ(pm.covered(2, 0) + pm.covered(4, 0), 0);
    }
    {
        // x = -32768 at vertex 1 leaves out edges 0-1 and 1-2; edge 2-0 is a line of texels.
        Planes pm(R(0, 0, 6, 6));
        // The surviving edge runs from (4, 4) to (0, 0) with matching texture coordinates, so
        // pixel (x, x) takes texel 8x + x; (2, 2) gives 18.
        warp(pm, {0, 0, -32768, 3, 4, 4}, {0, 0, 7, 7, 4, 4}, t, 256);
        std::vector<std::pair<int, int>> line = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
        EXPECT_EQ(pm.covered_count(), line.size());
        for (auto [x, y] : line) {
            EXPECT_EQ(pm.covered(x, y), 1);
            EXPECT_EQ(pm.value(x, y), static_cast<uint32_t>(x * 8 + x));
        }
    }
    {
        // All three edges left out: nothing.
        Planes pm(R(0, 0, 6, 6));
        warp(pm, {-32768, 0, 3, -32768, 4, 4}, {0, 0, 7, 7, 4, 4}, t, 256);
        EXPECT_EQ(pm.covered_count(), 0u);  // every edge touches a missing coordinate
    }
}

// Random triangles whose corners lie within width x height (a missing coordinate now and then),
// on random textures, drawn by the library and by the literal walk over their bounds.
void compare_with_literal_walk(uint32_t seed, int iterations, int width, int height)
{
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iter = 0; iter < iterations; ++iter) {
        std::vector<int16_t> pts(6);
        // Every fourth triangle is 12 times larger, up to 300 pixels a side for a 25 x 25 range,
        // which also exercises tall shapes.
        const int scale = iter % 4 == 0 ? 12 : 1;
        for (int k = 0; k < 3; ++k) {
            pts[2 * k] = static_cast<int16_t>(uni(0, width * scale));
            pts[2 * k + 1] = static_cast<int16_t>(uni(0, height * scale));
        }
        // One of the six coordinates becomes the missing mark, so both missing x and missing y
        // occur over a long run.
        if (iter % 37 == 0) pts[uni(0, 5)] = -32768;
        Texture t{static_cast<uint32_t>(uni(1, 64)), static_cast<uint32_t>(uni(1, 64)), {}};
        t.texels.resize(static_cast<size_t>(t.h) * t.w);
        // Texels go up to 400, beyond the largest color count of 256, so that the index clamp is
        // exercised.
        for (auto &x : t.texels) x = static_cast<uint32_t>(uni(0, 400));
        std::vector<double> tc(6);
        for (int k = 0; k < 3; ++k) {
            tc[2 * k] = std::uniform_real_distribution<double>(0, t.w)(rng);
            tc[2 * k + 1] = std::uniform_real_distribution<double>(0, t.h)(rng);
            // A random real seldom hits an end of the range exactly, so u is set to the full
            // width, and v to 0, about one time in eight.
            if (uni(0, 7) == 0) tc[2 * k] = t.w;
            if (uni(0, 7) == 0) tc[2 * k + 1] = 0;
        }
        const int32_t colors = uni(1, 3) == 1 ? uni(1, 50) : 256;
        Rect r = bounds(pts);
        Planes lib(r), want(r);
        PolyRec tri{pts.data(), 3};
        WarpTriangle(&tri, &r, 0, t.h, t.w, tc.data(), t.texels.data(), colors, lib.v(), lib.m());
        qztest::warp_reference(pts.data(), r, t.h, t.w, tc.data(), t.texels.data(), colors, want.v(), want.m());
        // The whole vectors are compared, guards included, so a stray write by one side into the
        // frame shows up as a difference as well.
        ASSERT_EQ(lib.mask, want.mask) << "iteration " << iter;
        ASSERT_EQ(lib.values, want.values) << "iteration " << iter;
    }
}

TEST(WarpTriangle, MatchesLiteralWalkOnRandomTriangles) { compare_with_literal_walk(4242, 5000, 25, 25); }

// Triangles far wider than tall: many pixels on each scanline of an edge, horizontal edges, and
// slopes close to whole numbers of pixels per scanline.
TEST(WarpTriangle, ShallowEdgesMatchLiteralWalk) { compare_with_literal_walk(977, 2000, 60, 3); }

// Negative pixel coordinates are ordinary positions: a triangle moved left and up by a whole
// number of pixels, with its Rect, gives the same planes (an empty mark of x = -1 would drop the
// scanlines that lie left of x = 0).
TEST(WarpTriangle, NegativeCoordinatesDrawLikeShiftedOnes)
{
    std::mt19937 rng(99);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Texture t = ramp(16, 16);
    for (int iter = 0; iter < 500; ++iter) {
        std::vector<int16_t> pts(6);
        for (auto &p : pts) p = static_cast<int16_t>(uni(0, 30));
        std::vector<double> tc(6);
        for (auto &c : tc) c = std::uniform_real_distribution<double>(0, 16)(rng);
        // Corners lie in 0 to 30 and shifts in -60 to 0, so moved triangles may be wholly
        // negative, straddle zero or stay put.
        const int sx = uni(-60, 0), sy = uni(-60, 0);
        std::vector<int16_t> moved = pts;
        for (int k = 0; k < 3; ++k) {
            moved[2 * k] = static_cast<int16_t>(moved[2 * k] + sx);
            moved[2 * k + 1] = static_cast<int16_t>(moved[2 * k + 1] + sy);
        }
        Rect r = bounds(pts), rm = bounds(moved);
        Planes a(r), b(rm);
        warp(a, pts, tc, t, 256);
        warp(b, moved, tc, t, 256);
        // Vector equality also compares sizes, so a bounding Rect that changed its pixel count
        // under the shift would fail here.
        ASSERT_EQ(a.mask, b.mask) << iter;
        ASSERT_EQ(a.values, b.values) << iter;
    }
}

TEST(WarpTriangle, VerticesOutsideTheRectAreClipped)
{
    Texture t = ramp(16, 16);
    std::mt19937 rng(5);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iter = 0; iter < 500; ++iter) {
        std::vector<int16_t> pts(6);
        for (auto &p : pts) p = static_cast<int16_t>(uni(-30, 60));
        std::vector<double> tc(6);
        for (auto &c : tc) c = std::uniform_real_distribution<double>(0, 16)(rng);
        Rect full = bounds(pts);
        // The small Rect may lie inside the triangle's bounds, overlap them or miss them
        // completely; it is at most 16 pixels on a side.
        int l = uni(-10, 40), top = uni(-10, 40);
        Rect sub = R(l, top, l + uni(0, 15), top + uni(0, 15));
        Planes whole(full), part(sub);
        warp(whole, pts, tc, t, 256);
        warp(part, pts, tc, t, 256);
        ASSERT_TRUE(part.guards_intact());
        for (int y = sub.top; y <= sub.bottom; ++y)
            for (int x = sub.left; x <= sub.right; ++x) {
                // Inside the bounds, clipping must not alter coverage or texels compared with the
                // full drawing; outside them nothing may be drawn. The test also guards the
                // lookup, because whole has no pixels beyond full.
                bool in = x >= full.left && x <= full.right && y >= full.top && y <= full.bottom;
                ASSERT_EQ(part.covered(x, y), in ? whole.covered(x, y) : 0) << iter << " " << x << "," << y;
                ASSERT_EQ(part.value(x, y), in ? whole.value(x, y) : 0u) << iter << " " << x << "," << y;
            }
    }
}

TEST(WarpTriangle, FailedScratchAllocationRaisesBeforeDrawing)
{
    // Tall enough to need scratch from the host's allocator.
    Texture t = ramp(4, 4);
    // The planes are shared by the runs of the sweep, so the zero count checked on failure also
    // requires that no earlier run has drawn.
    Planes pm(R(0, 0, 8, 300));
    long failures = 0;
    qztest::sweep_allocations(
        [&] {
            try {
                warp(pm, {0, 0, 8, 2, 3, 300}, {0, 0, 4, 0, 2, 4}, t, 16);
            } catch (const qzgui::HostError &e) {
                EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
                EXPECT_EQ(pm.covered_count(), 0u);
                throw;
            }
            EXPECT_GT(pm.covered_count(), 0u);
        },
        [&](long, bool threw) { failures += threw; });
    // Exactly one run fails, so this triangle takes a single allocation that can fail.
    EXPECT_EQ(failures, 1);
}
