// Rectangle arithmetic.
#include "qzgui/geo.h"

#include <climits>
#include <gtest/gtest.h>

namespace {
// Checks the integer rectangle functions against small hand-worked cases, with this helper
// building a rectangle from left, top, right and bottom. The cases concentrate on shared edges,
// outputs that overwrite an input, the limits of int32_t and rectangles whose sides are reversed.
Rect R(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Rect r;
    guiSetRect(&r, left, top, right, bottom);
    return r;
}
} // namespace

TEST(Rect, SetRectTakesLeftTopRightBottom)
{
    Rect r = R(1, 2, 3, 4);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(r.right, 3);
}

TEST(Rect, PointTestsDifferOnRightAndBottomEdges)
{
    Rect r = R(0, 0, 10, 10);
    // The point gives the vertical coordinate first, so {5, 10} lies on the right edge. The first
    // test excludes the right and bottom edges and the second includes them.
    struct Case { int16_t v, h; int in, point; } cases[] = {
        {5, 10, 0, 1}, {10, 5, 0, 1}, {0, 5, 1, 1}, {5, 0, 1, 1}, {10, 10, 0, 1}, {11, 5, 0, 0}, {-1, 5, 0, 0},
    };
    for (const Case &c : cases) {
        Point16 p{c.v, c.h};
        EXPECT_EQ(guiPtInRect(p, &r), c.in) << c.v << "," << c.h;
        EXPECT_EQ(guiPointInRect(p, &r), c.point) << c.v << "," << c.h;
    }
}

TEST(Rect, SectRectTouchingEdges)
{
    Rect a = R(0, 0, 10, 10);
    Rect side = R(10, 2, 20, 8); // shares a vertical edge
    Rect out;
    // The common part runs from x 10 to 10 and has no width, yet the call reports an intersection;
    // the output may also be null.
    EXPECT_EQ(guiSectRect(&a, &side, &out), 1);
    EXPECT_EQ(guiRectWidth(&out), 0);
    EXPECT_EQ(out.top, 2);
    EXPECT_EQ(out.bottom, 8);
    EXPECT_EQ(guiSectRect(&a, &side, nullptr), 1);

    Rect below = R(2, 10, 8, 20); // shares a horizontal edge
    // Nonzero values go in first, so the comparison below proves that a miss clears the output.
    // Touching along a horizontal edge counts as a miss, unlike the vertical edge above.
    out = R(5, 5, 6, 6);
    EXPECT_EQ(guiSectRect(&a, &below, &out), 0);
    EXPECT_EQ(guiEqualRect(&out, &(const Rect &)R(0, 0, 0, 0)), 1);
    EXPECT_EQ(guiSectRect(&a, &below, nullptr), 0);
}

TEST(Rect, SectAndUnionMayWriteIntoAnInput)
{
    Rect a = R(0, 0, 10, 10), b = R(5, 5, 15, 15);
    EXPECT_EQ(guiSectRect(&a, &b, &a), 1);
    EXPECT_TRUE(guiEqualRect(&a, &(const Rect &)R(5, 5, 10, 10)));
    Rect c = R(0, 0, 10, 10);
    // The output is also the second input, so it must not be written before both have been read.
    guiUnionRect(&c, &b, &b);
    EXPECT_TRUE(guiEqualRect(&b, &(const Rect &)R(0, 0, 15, 15)));
}

TEST(Rect, UnionWithZeroRectIncludesOrigin)
{
    Rect a = R(5, 5, 10, 10), z = R(0, 0, 0, 0), out;
    // An all-zero rectangle is not skipped as empty; it pulls the result out to (0, 0).
    guiUnionRect(&a, &z, &out);
    EXPECT_TRUE(guiEqualRect(&out, &(const Rect &)R(0, 0, 10, 10)));
}

TEST(Rect, ExtremeValuesCompareExactly)
{
    Rect a = R(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), b = R(-1, -1, 1, 1), out;
    EXPECT_EQ(guiSectRect(&a, &b, &out), 1);
    EXPECT_TRUE(guiEqualRect(&out, &b));
    guiUnionRect(&a, &b, &out);
    EXPECT_TRUE(guiEqualRect(&out, &a));
}

TEST(Rect, OffsetInsetAndSizes)
{
    Rect r = R(1, 2, 11, 22);
    guiOffsetRect(&r, 3, -2);
    EXPECT_TRUE(guiEqualRect(&r, &(const Rect &)R(4, 0, 14, 20)));
    // A positive inset shrinks and a negative one grows: left and right become 4 + 2 and 14 - 2,
    // top and bottom 0 - 1 and 20 + 1.
    guiInsetRect(&r, 2, -1);
    EXPECT_TRUE(guiEqualRect(&r, &(const Rect &)R(6, -1, 12, 21)));
    EXPECT_EQ(guiRectWidth(&r), 6);
    EXPECT_EQ(guiRectHeight(&r), 22);
    Rect copy;
    guiCopyRect(&copy, &r);
    EXPECT_TRUE(guiEqualRect(&copy, &r));
}

TEST(Rect, EmptinessAndSameSizeUseSignedExtents)
{
    // Its height is -10. Only an extent of exactly zero counts as empty, so a reversed rectangle
    // does not.
    Rect inverted = R(0, 10, 10, 0); // bottom < top
    EXPECT_EQ(guiIsEmptyRect(&inverted), 0);
    EXPECT_EQ(guiIsEmptyRect(&(const Rect &)R(3, 0, 3, 9)), 1);
    EXPECT_EQ(guiIsEmptyRect(&(const Rect &)R(0, 4, 9, 4)), 1);
    Rect a = R(0, 0, 4, 6), mirror = R(0, 0, -4, -6), moved = R(10, 10, 14, 16);
    EXPECT_EQ(guiAreRectsSameSize(&a, &mirror), 0);
    EXPECT_EQ(guiAreRectsSameSize(&a, &moved), 1);
}
