// Bresenham points between two polygon vertices.
#include "qzgui/poly.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

namespace {

using Pts = std::vector<std::pair<int, int>>;

// Copies the points out because the function hands back the same record on each call; this lets a
// test compare two runs. Vertices are interleaved, x at 2i and y at 2i + 1.
Pts run(int x0, int y0, int x1, int y1, int maxPoints)
{
    int16_t p0[2] = {static_cast<int16_t>(x0), static_cast<int16_t>(y0)};
    int16_t p1[2] = {static_cast<int16_t>(x1), static_cast<int16_t>(y1)};
    PolyRec *r = uiBresenhamPolygon2(p0, p1, maxPoints);
    Pts out;
    for (int i = 0; i < r->count; ++i)
        out.emplace_back(r->vertices[2 * i], r->vertices[2 * i + 1]);
    return out;
}

// Keeps the low 16 bits and reads them as signed: 32768 becomes -32768 and 65535 becomes -1.
int16_t w(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// The walk as described, 16-bit throughout, with an unbounded result.
Pts ref_walk(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int maxPoints)
{
    Pts out;
    if (x0 == x1 && y0 == y1)
        return out;
    // The wrapped difference sets the direction. From 32766 to -32767 it is -65533, which wraps to
    // 3, so the walk goes up through 32767 and -32768.
    int16_t dx = w(x1 - x0), dy = w(y1 - y0);
    int16_t sx = dx > 0 ? 1 : dx < 0 ? -1 : 0, sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    // An extent of -32768 stays negative, since its negation wraps back. If both are, steps is
    // negative and nothing is thinned.
    int16_t ax = w(dx < 0 ? -dx : dx), ay = w(dy < 0 ? -dy : dy);
    int16_t steps = ax > ay ? ax : ay;
    bool thin = steps > maxPoints;
    double ratio = steps / (maxPoints + 1.0);
    if (ratio < 1.0)
        ratio = 1.0;
    int j = 0;
    auto wanted = [&](int k) {
        if (!thin)
            return true;
        // j is the number of points kept so far, and the next one is due at step ceil((j + 1) *
        // ratio). For 10 steps and 2 points the ratio is 10/3, giving steps 4 and 7; the following
        // target, 10, is the end vertex, which the walk never offers.
        if (k == static_cast<int>(std::ceil((j + 1) * ratio))) {
            ++j;
            return true;
        }
        return false;
    };
    int16_t x = x0, y = y0;
    int k = 0;
    // The doubled extents are compared after wrapping, so one above 16383 changes sign and may
    // lose to a smaller one. Ties take the y branch.
    if (w(2 * ax) > w(2 * ay)) {
        // The error is tested before it is updated, so a start of 0 moves y on the first step. For
        // (0,0)-(6,-3) it runs 0, -6, 0, and y changes at steps 1 and 3.
        int16_t err = w(2 * ay - ax);
        while (true) {
            x = w(x + sx);
            // Leaving before the point is counted or stored keeps the end vertex out of the
            // result.
            if (x == x1)
                break;
            if (err >= 0) {
                y = w(y + sy);
                err = w(err - 2 * ax);
            }
            err = w(err + 2 * ay);
            if (wanted(++k))
                out.emplace_back(x, y);
        }
    } else {
        // For (0,0)-(1,7) the error runs -5, -3, -1, 1, so x first moves at step 4.
        int16_t err = w(2 * ax - ay);
        while (true) {
            y = w(y + sy);
            if (y == y1)
                break;
            if (err >= 0) {
                x = w(x + sx);
                err = w(err - 2 * ay);
            }
            err = w(err + 2 * ax);
            if (wanted(++k))
                out.emplace_back(x, y);
        }
    }
    return out;
}

} // namespace

TEST(Bresenham, WorkedRuns)
{
    struct Case { int x0, y0, x1, y1, max; Pts want; } cases[] = {
        {0, 0, 5, 0, 10, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {0, 0, 20, 0, 4, {{4, 0}, {8, 0}, {12, 0}, {16, 0}}},
        {0, 0, 3, 3, 15, {{1, 1}, {2, 2}}},
        {0, 0, 1, 7, 15, {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {1, 6}}},
        {5, 5, 0, 5, 15, {{4, 5}, {3, 5}, {2, 5}, {1, 5}}},
        {0, 0, 0, -4, 15, {{0, -1}, {0, -2}, {0, -3}}},
        {0, 0, 1, 0, 15, {}},                      // neighbours: nothing strictly between
        {2, 3, 2, 3, 15, {}},                      // equal vertices
        {0, 0, 9, 0, 0, {}},                       // maxPoints 0
        {0, 0, 10, 0, 2, {{4, 0}, {7, 0}}},        // ratio 10/3: steps 4 and 7
        {0, 0, 3, 0, 2, {{1, 0}, {2, 0}}},         // steps 3 > 2, ratio 1.0: every step
        {0, 0, 6, -3, 15, {{1, -1}, {2, -1}, {3, -2}, {4, -2}, {5, -3}}}, // err starts at 0: y moves at once
        {32766, 0, -32767, 0, 15, {{32767, 0}, {-32768, 0}}}, // wraps across the 16-bit range
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.x0, c.y0, c.x1, c.y1, c.max), c.want)
            << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ") max " << c.max;
    }
}

TEST(Bresenham, StaticResultAndEqualVerticesKeepThePointer)
{
    int16_t a[2] = {0, 0}, b[2] = {4, 0};
    PolyRec *first = uiBresenhamPolygon2(a, b, 15);
    ASSERT_EQ(first->count, 3);
    int16_t *points = first->vertices;
    PolyRec *second = uiBresenhamPolygon2(a, a, 15);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->count, 0);
    // Equal vertices reset only the count, so callers must go by count and not by a null pointer.
    EXPECT_EQ(second->vertices, points);
}

TEST(Bresenham, MaxPointsOutsideTheArrayIsHeldToIt)
{
    // 40 steps with a request for 100 points: held to 15, ratio 40 / 16 = 2.5.
    Pts got = run(0, 0, 40, 0, 100);
    ASSERT_EQ(got.size(), 15u);
    // Multiples of 2.5 rounded up: 2.5 to 3, 5, 7.5 to 8, and so on to 37.5 to 38.
    const int steps[] = {3, 5, 8, 10, 13, 15, 18, 20, 23, 25, 28, 30, 33, 35, 38};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(got[i], std::make_pair(steps[i], 0));
    EXPECT_EQ(run(0, 0, 40, 0, 100), run(0, 0, 40, 0, 15));
    EXPECT_TRUE(run(0, 0, 40, 0, -1).empty());
    EXPECT_TRUE(run(0, 0, 40, 0, INT32_MIN).empty());
    // Twelve steps are within the 15 allowed, so all 11 inner points remain.
    EXPECT_EQ(run(0, 0, 12, 0, INT32_MAX).size(), 11u);
}

TEST(Bresenham, WrappedExtentsNeverOverrunTheResult)
{
    // Both extents are -32768, whose doubled values wrap to 0: no thinning, and a walk of
    // 32767 points of which only the first 15 fit.
    Pts want = ref_walk(0, 0, -32768, -32768, 15);
    ASSERT_EQ(want.size(), 32767u);
    want.resize(15);
    EXPECT_EQ(run(0, 0, -32768, -32768, 15), want);
}

TEST(Bresenham, MatchesLiteralWalkOnRandomInputs)
{
    // The fixed seed makes a failing case repeatable.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> near(-30, 30), far(-32768, 32767), mp(0, 15);
    for (int iter = 0; iter < 50000; ++iter) {
        int x0, y0, x1, y1;
        // One case in twenty spans the full 16-bit range to exercise wrapping; the rest keep
        // extents within 30, around the point where thinning begins.
        if (iter % 20 == 0) {
            x0 = far(rng), y0 = far(rng), x1 = far(rng), y1 = far(rng);
        } else {
            x0 = near(rng), y0 = near(rng);
            x1 = x0 + near(rng), y1 = y0 + near(rng);
        }
        int m = mp(rng);
        Pts want = ref_walk(w(x0), w(y0), w(x1), w(y1), m);
        // Wrapped extents can give the unbounded reference more points than the 15 the result
        // holds.
        if (want.size() > 15)
            want.resize(15);
        ASSERT_EQ(run(x0, y0, x1, y1, m), want)
            << "(" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ") max " << m;
    }
}

TEST(Bresenham, ThinnedRunsHaveExactlyMaxPointsOnTheSegment)
{
    for (int len = 1; len <= 60; ++len) {
        for (int m = 0; m <= 15; ++m) {
            Pts got = run(0, 0, len, len / 3, m);
            // Both formulas agree at len = m + 1, where the ratio is 1 and each inner step is
            // kept. For len 10 and m 2 two points are expected, for len 3 and m 15 also two.
            size_t expected = len > m ? static_cast<size_t>(m) : static_cast<size_t>(len - 1);
            ASSERT_EQ(got.size(), expected) << len << " " << m;
            // x is the longer axis here, so it must grow from point to point.
            for (size_t i = 0; i + 1 < got.size(); ++i)
                ASSERT_LT(got[i].first, got[i + 1].first);
        }
    }
}
