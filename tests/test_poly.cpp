// Polygon pixmaps: allocation, interpolated fill and interpolated outlines.
#include "qzgui/poly.h"

#include "fault_injection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Planes over a Rect, surrounded by guard entries that no operation may touch.
struct Planes {
    static constexpr size_t kGuard = 64;
    static constexpr uint32_t kValueGuard = 0xDEADBEEFu;
    static constexpr uint8_t kMaskGuard = 0xA5;

    explicit Planes(Rect r) : rect(r)
    {
        count = static_cast<size_t>(r.bottom - r.top + 1) * static_cast<size_t>(r.right - r.left + 1);
        valueStore.assign(count + 2 * kGuard, kValueGuard);
        maskStore.assign(count + 2 * kGuard, kMaskGuard);
        std::fill(valueStore.begin() + kGuard, valueStore.end() - kGuard, 0u);
        std::fill(maskStore.begin() + kGuard, maskStore.end() - kGuard, 0);
    }
    uint32_t *values() { return valueStore.data() + kGuard; }
    uint8_t *mask() { return maskStore.data() + kGuard; }
    size_t at(int x, int y) const
    {
        return static_cast<size_t>(y - rect.top) * static_cast<size_t>(rect.right - rect.left + 1) +
               static_cast<size_t>(x - rect.left);
    }
    uint32_t value(int x, int y) { return values()[at(x, y)]; }
    uint8_t covered(int x, int y) { return mask()[at(x, y)]; }
    bool guards_intact() const
    {
        for (size_t i = 0; i < kGuard; ++i) {
            if (valueStore[i] != kValueGuard || valueStore[valueStore.size() - 1 - i] != kValueGuard) return false;
            if (maskStore[i] != kMaskGuard || maskStore[maskStore.size() - 1 - i] != kMaskGuard) return false;
        }
        return true;
    }
    size_t covered_count()
    {
        size_t n = 0;
        for (size_t i = 0; i < count; ++i) n += mask()[i];
        return n;
    }

    Rect rect;
    size_t count;
    std::vector<uint32_t> valueStore;
    std::vector<uint8_t> maskStore;
};

Rect R(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Rect r;
    guiSetRect(&r, left, top, right, bottom);
    return r;
}

PolyRec Poly(std::vector<int16_t> &pts)
{
    PolyRec p;
    p.vertices = pts.data();
    p.count = static_cast<int32_t>(pts.size() / 2);
    return p;
}

void fill(Planes &pm, std::vector<int16_t> pts, std::vector<double> vals)
{
    PolyRec p = Poly(pts);
    FillInterpPoly(&p, vals.data(), &pm.rect, 0, pm.values(), pm.mask());
}

void draw(Planes &pm, std::vector<int16_t> pts, std::vector<double> vals)
{
    PolyRec p = Poly(pts);
    DrawInterpPoly(&p, vals.data(), &pm.rect, 0, pm.values(), pm.mask());
}

struct Pixel {
    int x, y;
    uint32_t value;
};

} // namespace

TEST(AllocatePolygonPixmap, MeasuresUsableCoordinatesIndependently)
{
    struct Case {
        std::vector<int16_t> pts;
        Rect rect;
        size_t count;
    } cases[] = {
        {{2, 3, -32768, 7, 5, -32768}, R(2, 3, 5, 7), 20},
        {{-4, -2, 6, 9}, R(-4, -2, 6, 9), 11 * 12},
        {{7, 7}, R(7, 7, 7, 7), 1},
        {{32767, 32767, 32767, 32766}, R(32767, 32766, 32767, 32767), 2},
        {{-32767, 0, 32767, 0}, R(-32767, 0, 32767, 0), 65535},
    };
    for (Case &c : cases) {
        PolyRec p = Poly(c.pts);
        Rect r = R(9, 9, 9, 9);
        uint32_t *values = nullptr;
        uint8_t *mask = nullptr;
        AllocatePolygonPixmap(&p, &r, &values, &mask);
        EXPECT_TRUE(guiEqualRect(&r, &c.rect)) << r.left << " " << r.top << " " << r.right << " " << r.bottom;
        ASSERT_NE(values, nullptr);
        ASSERT_NE(mask, nullptr);
        for (size_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(values[i], 0u);
            ASSERT_EQ(mask[i], 0);
        }
        nyFree(values);
        nyFree(mask);
    }
}

TEST(AllocatePolygonPixmap, NoUsableCoordinateGivesZeroRectAndNullPlanes)
{
    std::vector<int16_t> cases[] = {
        {1, -32768, 5, -32768},     // every y missing
        {-32768, 1, -32768, 5},     // every x missing
        {},                         // no vertex at all
    };
    for (auto &pts : cases) {
        PolyRec p = Poly(pts);
        Rect r = R(1, 2, 3, 4);
        uint32_t *values = reinterpret_cast<uint32_t *>(&r);
        uint8_t *mask = reinterpret_cast<uint8_t *>(&r);
        AllocatePolygonPixmap(&p, &r, &values, &mask);
        Rect zero = R(0, 0, 0, 0);
        EXPECT_TRUE(guiEqualRect(&r, &zero));
        EXPECT_EQ(values, nullptr);
        EXPECT_EQ(mask, nullptr);
    }
}

TEST(AllocatePolygonPixmap, FailedAllocationRaisesAndLeavesOutputsAlone)
{
    std::vector<int16_t> pts = {0, 0, 30, 0, 30, 20};
    PolyRec p = Poly(pts);
    qztest::sweep_allocations(
        [&] {
            Rect r = R(1, 2, 3, 4);
            uint32_t *values = nullptr;
            uint8_t *mask = nullptr;
            try {
                AllocatePolygonPixmap(&p, &r, &values, &mask);
            } catch (const qzgui::HostError &e) {
                EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
                Rect unchanged = R(1, 2, 3, 4);
                EXPECT_TRUE(guiEqualRect(&r, &unchanged));
                EXPECT_EQ(values, nullptr);
                EXPECT_EQ(mask, nullptr);
                throw;
            }
            nyFree(values);
            nyFree(mask);
        },
        [](long, bool) {});
}

TEST(FillInterpPoly, SquareFillsTopRowsNotBottomRow)
{
    Planes pm(R(0, 0, 10, 10));
    fill(pm, {0, 0, 10, 0, 10, 10, 0, 10}, {0, 0, 100, 100});
    for (int y = 0; y <= 10; ++y) {
        for (int x = 0; x <= 10; ++x) {
            if (y == 10) {
                EXPECT_EQ(pm.covered(x, y), 0) << x << "," << y;
                EXPECT_EQ(pm.value(x, y), 0u);
            } else {
                EXPECT_EQ(pm.covered(x, y), 1) << x << "," << y;
                EXPECT_EQ(pm.value(x, y), static_cast<uint32_t>(10 * y)) << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(pm.guards_intact());
}

TEST(FillInterpPoly, ApexAndSpanEndsAndTruncation)
{
    struct Case {
        const char *name;
        std::vector<int16_t> pts;
        std::vector<double> vals;
        std::vector<Pixel> expect;   // covered pixels with their values
        std::vector<Pixel> uncovered;
    } cases[] = {
        // Two upper edges meeting at the apex: one pixel there with the apex value; the lower
        // vertices' scanline stays empty.
        {"apex", {5, 0, 10, 10, 0, 10}, {7, 0, 0}, {{5, 0, 7}}, {{4, 0, 0}, {6, 0, 0}, {5, 10, 0}, {0, 10, 0}}},
        // 3.9 and 4.2 at the ends of a two-pixel span.
        {"truncation", {0, 0, 1, 0, 1, 2, 0, 2}, {3.9, 4.2, 4.2, 3.9}, {{0, 0, 3}, {1, 0, 4}, {0, 1, 3}, {1, 1, 4}}, {{0, 2, 0}}},
        // Interior values accumulate 0.1 by repeated addition (ten steps give 0.999...), while
        // the span's end gets the end value itself.
        {"accumulation", {0, 0, 100, 0, 100, 1, 0, 1}, {0, 10, 10, 0},
         {{0, 0, 0}, {10, 0, 0}, {20, 0, 2}, {99, 0, 9}, {100, 0, 10}}, {{0, 1, 0}}},
        // Values of 2^31 and more are stored as unsigned; negative ones wrap; beyond 2^32 and
        // NaN saturate.
        {"large", {0, 0, 0, 1, 1, 1, 1, 0}, {3e9, 3e9, 4294967295.5, 4294967295.5}, {{0, 0, 3000000000u}, {1, 0, 4294967295u}}, {}},
        {"negative", {0, 0, 0, 1, 1, 1, 1, 0}, {-1.5, -1.5, -2147483648.0, -2147483648.0}, {{0, 0, 0xFFFFFFFFu}, {1, 0, 0x80000000u}}, {}},
        {"saturate", {0, 0, 0, 1, 1, 1, 1, 0}, {1e10, 1e10, -1e10, -1e10}, {{0, 0, 0xFFFFFFFFu}, {1, 0, 0x80000000u}}, {}},
        {"nan", {0, 0, 0, 1, 1, 1, 1, 0}, {NAN, NAN, NAN, NAN}, {{0, 0, 0u}, {1, 0, 0u}}, {}},
        // A local maximum vertex draws nothing on its scanline.
        {"local max", {0, 0, 4, 4, 8, 0}, {1, 1, 1}, {{0, 0, 1}, {8, 0, 1}, {2, 2, 1}, {6, 2, 1}, {3, 3, 1}, {5, 3, 1}}, {{4, 4, 0}, {0, 1, 0}}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Planes pm(R(0, 0, 100, 10));
        fill(pm, c.pts, c.vals);
        for (const Pixel &p : c.expect) {
            EXPECT_EQ(pm.covered(p.x, p.y), 1) << p.x << "," << p.y;
            EXPECT_EQ(pm.value(p.x, p.y), p.value) << p.x << "," << p.y;
        }
        for (const Pixel &p : c.uncovered) EXPECT_EQ(pm.covered(p.x, p.y), 0) << p.x << "," << p.y;
        EXPECT_TRUE(pm.guards_intact());
    }
    // The apex case covers exactly the triangle's rows 0 ... 9.
    Planes pm(R(0, 0, 10, 10));
    fill(pm, {5, 0, 10, 10, 0, 10}, {7, 0, 0});
    for (int x = 0; x <= 10; ++x) EXPECT_EQ(pm.covered(x, 10), 0);
}

// Two steep edges leave the apex (5, 0) and share x = 5 on rows 0 ... 4. The one-pixel span there
// takes the value of the edge that comes first in the edge table.
TEST(FillInterpPoly, EqualXEdgesKeepEdgeTableOrder)
{
    struct Case {
        std::vector<int16_t> pts;
        std::vector<double> vals;
        int perRow;  // value of pixel (5, y) = perRow * y
    } cases[] = {
        {{5, 0, 6, 10, 4, 10}, {0, 100, 200}, 10},  // first edge goes to (6, 10), value 100
        {{5, 0, 4, 10, 6, 10}, {0, 200, 100}, 20},  // first edge goes to (4, 10), value 200
        {{6, 10, 4, 10, 5, 0}, {100, 200, 0}, 20},  // table: (4,10)-(5,0) before (5,0)-(6,10)
    };
    for (Case &c : cases) {
        Planes pm(R(0, 0, 10, 10));
        fill(pm, c.pts, c.vals);
        for (int y = 0; y <= 4; ++y) {
            EXPECT_EQ(pm.covered(5, y), 1);
            EXPECT_EQ(pm.value(5, y), static_cast<uint32_t>(c.perRow * y)) << "row " << y;
            EXPECT_EQ(pm.covered(4, y), 0);
            EXPECT_EQ(pm.covered(6, y), 0);
        }
    }
}

TEST(FillInterpPoly, FewerThanTwoVerticesOrUnusableArgumentsDrawNothing)
{
    Planes pm(R(0, 0, 4, 4));
    std::vector<int16_t> one = {1, 1};
    std::vector<int16_t> tri = {0, 0, 4, 0, 0, 4};
    std::vector<double> vals = {5, 5, 5};
    PolyRec p1 = Poly(one), p3 = Poly(tri), empty{nullptr, 3};
    FillInterpPoly(&p1, vals.data(), &pm.rect, 0, pm.values(), pm.mask());
    FillInterpPoly(&empty, vals.data(), &pm.rect, 0, pm.values(), pm.mask());
    FillInterpPoly(&p3, nullptr, &pm.rect, 0, pm.values(), pm.mask());
    FillInterpPoly(&p3, vals.data(), &pm.rect, 0, nullptr, pm.mask());
    FillInterpPoly(&p3, vals.data(), &pm.rect, 0, pm.values(), nullptr);
    Rect inverted = R(4, 4, 0, 0);
    FillInterpPoly(&p3, vals.data(), &inverted, 0, pm.values(), pm.mask());
    DrawInterpPoly(&p3, vals.data(), &inverted, 0, pm.values(), pm.mask());
    DrawInterpPoly(&p3, vals.data(), &pm.rect, 0, nullptr, pm.mask());
    EXPECT_EQ(pm.covered_count(), 0u);
    EXPECT_TRUE(pm.guards_intact());
}

TEST(FillInterpPoly, FailedScratchAllocationRaisesBeforeDrawing)
{
    // A polygon large enough to need scratch from the host's allocator.
    Planes pm(R(0, 0, 40, 40));
    std::vector<int16_t> pts;
    std::vector<double> vals;
    for (int i = 0; i < 40; ++i) {
        double a = i * M_PI / 20, r = (i % 2) ? 8.0 : 19.0;
        pts.push_back(static_cast<int16_t>(std::lround(20 + r * std::cos(a))));
        pts.push_back(static_cast<int16_t>(std::lround(20 + r * std::sin(a))));
        vals.push_back(i);
    }
    PolyRec p = Poly(pts);
    long failures = 0;
    qztest::sweep_allocations(
        [&] {
            try {
                FillInterpPoly(&p, vals.data(), &pm.rect, 0, pm.values(), pm.mask());
            } catch (const qzgui::HostError &e) {
                EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
                EXPECT_EQ(pm.covered_count(), 0u);
                throw;
            }
            EXPECT_GT(pm.covered_count(), 0u);
        },
        [&](long, bool threw) { failures += threw; });
    EXPECT_EQ(failures, 2);
}

TEST(DrawInterpPoly, InterpolatedBresenhamEdges)
{
    struct Case {
        const char *name;
        std::vector<int16_t> pts;
        std::vector<double> vals;
        std::vector<Pixel> expect;  // exactly the covered pixels
    } cases[] = {
        // err starts at 0, so the first step moves down; the return edge retraces it.
        {"x-major", {0, 0, 4, 2}, {0, 4}, {{0, 0, 0}, {1, 1, 1}, {2, 1, 2}, {3, 2, 3}, {4, 2, 4}}},
        // y-major walks up from the lower end.
        {"y-major", {0, 0, 1, 3}, {0, 30}, {{0, 0, 0}, {0, 1, 10}, {1, 2, 20}, {1, 3, 30}}},
        {"single vertex", {3, 4}, {9.7}, {{3, 4, 9}}},
        // The edges touching a vertex with value -32768.0 are skipped.
        {"missing value", {0, 0, 4, 0, 4, 4}, {1, -32768.0, 2}, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 2}}},
        // Likewise for a vertex with x = -32768.
        {"missing x", {0, 0, -32768, 0, 4, 4}, {1, 5, 2}, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 2}}},
        {"diagonal down-left", {4, 0, 0, 4}, {0, 40}, {{4, 0, 0}, {3, 1, 10}, {2, 2, 20}, {1, 3, 30}, {0, 4, 40}}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Planes pm(R(0, 0, 6, 6));
        draw(pm, c.pts, c.vals);
        for (const Pixel &p : c.expect) {
            EXPECT_EQ(pm.covered(p.x, p.y), 1) << p.x << "," << p.y;
            EXPECT_EQ(pm.value(p.x, p.y), p.value) << p.x << "," << p.y;
        }
        EXPECT_EQ(pm.covered_count(), c.expect.size());
        EXPECT_TRUE(pm.guards_intact());
    }
}

TEST(DrawInterpPoly, LaterEdgesReplaceEarlierValues)
{
    // The closing edge (4, 0) -> (0, 0) is drawn last and rewrites the shared pixels.
    Planes pm(R(0, 0, 4, 4));
    draw(pm, {0, 0, 4, 0}, {0, 40});
    for (int x = 0; x <= 4; ++x) EXPECT_EQ(pm.value(x, 0), static_cast<uint32_t>(10 * x));
    Planes pm2(R(0, 0, 4, 4));
    draw(pm2, {0, 0, 4, 0, 4, 0}, {0, 40, 80});
    EXPECT_EQ(pm2.value(4, 0), 80u);  // the closing edge starts from the third vertex's value
}

// Vertices outside the Rect break the caller's contract; the planes must still not be written
// outside, and every pixel inside gets what it would get in a large enough pixmap.
TEST(PolygonPixmap, VerticesOutsideTheRectAreClipped)
{
    struct Case {
        std::vector<int16_t> pts;
        std::vector<double> vals;
    } cases[] = {
        {{-30, -5, 40, 2, 25, 30, -10, 18}, {0, 1000, 2000, 500}},
        {{5, -32768, 8, 9, 2, 9}, {3, 4, 5}},
        {{-32767, 3, 32767, 4, 0, 12}, {1e6, 2e6, 0}},
        {{3, 3, 6, 3, 6, 7}, {10, 20, 30}},  // entirely inside: a control
    };
    const Rect small = R(0, 0, 9, 9);
    for (Case &c : cases) {
        for (int op = 0; op < 2; ++op) {
            // A pixmap large enough for every coordinate, including missing ones.
            Rect bounds = small;
            for (size_t i = 0; i < c.pts.size(); i += 2) {
                bounds.left = std::min<int32_t>(bounds.left, c.pts[i]);
                bounds.right = std::max<int32_t>(bounds.right, c.pts[i]);
                bounds.top = std::min<int32_t>(bounds.top, c.pts[i + 1]);
                bounds.bottom = std::max<int32_t>(bounds.bottom, c.pts[i + 1]);
            }
            Planes clipped(small);
            Planes full(bounds);
            if (op == 0) {
                fill(clipped, c.pts, c.vals);
                fill(full, c.pts, c.vals);
            } else {
                draw(clipped, c.pts, c.vals);
                draw(full, c.pts, c.vals);
            }
            EXPECT_TRUE(clipped.guards_intact());
            EXPECT_TRUE(full.guards_intact());
            for (int y = 0; y <= 9; ++y)
                for (int x = 0; x <= 9; ++x) {
                    ASSERT_EQ(clipped.covered(x, y), full.covered(x, y)) << op << " " << x << "," << y;
                    ASSERT_EQ(clipped.value(x, y), full.value(x, y)) << op << " " << x << "," << y;
                }
        }
    }
}
