// Drawing helpers that need no window: rectangle mapping, clip regions, rectangle polygons, CMYK.
#include "qzgui/image.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Takes the edges in the order top, left, bottom, right, so the vertical edge comes before the
// horizontal one, unlike the x, y order of the points.
Rect R(int32_t top, int32_t left, int32_t bottom, int32_t right) { return Rect{top, left, bottom, right}; }

} // namespace

TEST(DrawLocal2Global, MapsBetweenNormalAndFlippedRectangles)
{
    // A point is scaled by the ratio of the sizes and then moved to the target's origin. In the
    // first row x = 50 gives 50 * 50 / 100 + 20 = 45 and y = 50 gives 50 * 50 / 100 + 10 = 35. A
    // rectangle is flipped when top is greater than bottom. Results cut to 16 bits wrap as signed
    // numbers: 40000 - 65536 = -25536 and 70000 - 65536 = 4464.
    struct Case { Rect from, to; int32_t x, y, wx, wy; } cases[] = {
        {R(0, 0, 100, 100), R(10, 20, 60, 70), 50, 50, 45, 35},
        {R(100, 0, 0, 100), R(0, 0, 100, 100), 0, 100, 0, 0},     // from flipped
        {R(100, 0, 0, 100), R(0, 0, 100, 100), 0, 0, 0, 100},
        {R(0, 0, 100, 100), R(100, 0, 0, 100), 0, 25, 0, 75},     // to flipped
        {R(100, 0, 0, 100), R(200, 0, 0, 100), 0, 25, 0, 50},     // both flipped: from bottom, to bottom
        {R(0, 0, 10, 10), R(0, 0, 29, 29), 1, 1, 2, 2},           // 2.9 truncates to 2
        {R(0, 0, 10, 10), R(0, 0, 29, 29), -1, -1, -2, -2},       // -2.9 truncates to -2
        {R(0, 0, 10, 10), R(0, 0, 10, -10), 3, 0, -3, 0},         // a mirrored to: negative scale
        {R(0, 0, 10, 10), R(0, 40000, 10, 40010), 0, 0, -25536, 0}, // the horizontal sum is 16-bit
        {R(0, 0, 1, 1), R(0, 0, 1, 70000), 1, 0, 4464, 0},        // and so is the scaled offset
        {R(0, 0, 1, 1), R(0, 0, 70000, 1), 0, 1, 0, 4464},        // vertical offset: 16-bit
        {R(40000, 0, 40001, 1), R(40000, 0, 40001, 1), 0, 40000, 0, 40000}, // vertical sum: not reduced
    };
    for (const Case &c : cases) {
        // The function converts the point in place, so it works on copies and the case values stay
        // intact for the failure message.
        int32_t x = c.x, y = c.y;
        drLocal2Global(&c.from, &c.to, &x, &y);
        EXPECT_EQ(x, c.wx) << c.x << "," << c.y;
        EXPECT_EQ(y, c.wy) << c.x << "," << c.y;
    }
}

TEST(DrawLocal2Global, EmptyFromSaturatesInsteadOfFaulting)
{
    // A zero-width source divides by zero; the infinite or NaN offsets convert to the limits.
    Rect from = R(0, 0, 0, 0), to = R(0, 0, 10, 10);
    int32_t x = 5, y = 5;
    drLocal2Global(&from, &to, &x, &y);
    EXPECT_EQ(x, -1); // INT32_MAX keeps its low 16 bits
    // The vertical offset is cut to 16 bits like the horizontal one. Both target edges are 0, so
    // the -1 is not shifted any further.
    EXPECT_EQ(y, -1);
}

namespace {
std::vector<std::string> g_wsLog;
// Only the address matters: it stands for the region handle and lets the union hook recognise it.
int g_region;
void *rec_create() { g_wsLog.push_back("create"); return &g_region; }
// Logs the edges and also whether the region passed in is the one that rec_create returned.
void rec_union(const struct Rect *r, void *region)
{
    g_wsLog.push_back("union " + std::to_string(r->top) + " " + std::to_string(r->left) + " " +
                      std::to_string(r->bottom) + " " + std::to_string(r->right) +
                      (region == &g_region ? " region" : " other"));
}
} // namespace

TEST(DrawRect2ClipRegion, CreatesThenUnions)
{
    // The empty braces leave every hook null except the two set below, so the conversion can rely
    // on no others.
    qzWindowSystemLayer layer{};
    layer.CreateClipRegion = rec_create;
    layer.UnionRectRegion = rec_union;
    qz_ws_set_layer(&layer);
    g_wsLog.clear();
    Rect r = R(1, 2, 3, 4);
    void *region = drRect2ClipRegion(&r);
    // The layer is a local object, so the default one is put back before the test ends. The last
    // expectation needs the default layer too.
    qz_ws_set_layer(nullptr);
    EXPECT_EQ(region, &g_region);
    EXPECT_EQ(g_wsLog, (std::vector<std::string>{"create", "union 1 2 3 4 region"}));
    EXPECT_EQ(drRect2ClipRegion(&r), nullptr); // the default layer has no regions
}

TEST(DrawRect2Polygon2, CornersInWarpOrderInStaticStorage)
{
    Rect r = R(10, 20, 30, 70000);
    PolyRec *p = drRect2Polygon2(&r);
    ASSERT_EQ(p->count, 4);
    // The vertices are x, y pairs: left top, left bottom, right bottom, right top. Coordinates
    // keep their low 16 bits, so a right edge of 70000 becomes 70000 - 65536 = 4464.
    const int16_t want[] = {20, 10, 20, 30, 4464, 30, 4464, 10};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(p->vertices[i], want[i]) << i;
    Rect s = R(-1, -2, -3, -4);
    // Each call returns the same record and overwrites it, so a caller must finish with one
    // polygon, or copy it, before asking for the next.
    EXPECT_EQ(drRect2Polygon2(&s), p);
    EXPECT_EQ(p->vertices[0], -2);
    EXPECT_EQ(p->vertices[7], -1);
}

TEST(DrawRgb2Cmyk, FullBlackGeneration)
{
    // Black is 1 minus the largest component, and each ink is 1 minus its component minus black.
    // For (0.2, 0.4, 0.6) black is 0.4, cyan 0.4, magenta 0.2 and yellow 0. The results are
    // compared exactly, so some expected values are written as subtractions in that same order to
    // round the same way.
    struct Case { double r, g, b, c, m, y, k; } cases[] = {
        {1, 0.5, 0.25, 0, 0.5, 0.75, 0},
        {0.2, 0.4, 0.6, 1.0 - 0.2 - 0.4, 1.0 - 0.4 - 0.4, 0, 0.4},
        {0, 0, 0, 0, 0, 0, 1},
        {1, 1, 1, 0, 0, 0, 0},
        {0.3, 0.9, 0.9, 0.6, 0, 0, 1.0 - 0.9},
    };
    for (const Case &c : cases) {
        ColorPtr color = create_ColorPtrFromRGB(c.r, c.g, c.b);
        // -1 lies outside the range of the expected results, so an output that was not written
        // would fail the comparison.
        double cc = -1, mm = -1, yy = -1, kk = -1;
        drRgb2Cmyk(color, &cc, &mm, &yy, &kk);
        EXPECT_EQ(cc, c.c);
        EXPECT_EQ(mm, c.m);
        EXPECT_EQ(yy, c.y);
        EXPECT_EQ(kk, c.k);
        destroy_ColorPtr(color);
    }
}

#include "recording_driver.h"

TEST(DrawRenderPoly, FaceThenEdgeWithTheirColors)
{
    qztest::RecordingDriver drv;
    WindowRec w = drv.window;
    ColorPtr red = create_ColorPtrFromRGB(1, 0, 0);
    int16_t xy[] = {0, 0, 5, 0, 5, 5};
    PolyRec poly{xy, 3};
    const std::string p = qztest::fmt(&poly);
    const std::string cred = qztest::fmt(red);
    // Kind 0 draws nothing, 1 selects a colormap index and 2 a color pointer. The face is painted
    // before the edge is drawn, and each color is set just before its own call.
    struct Case { int16_t faceKind, edgeKind; std::vector<std::string> want; } cases[] = {
        {0, 2, {"SetFGColorPtr(w, " + cred + ")", "DrawPoly(w, " + p + ", 30, 10)"}},
        {1, 1, {"SetFGColormapIndex(w, 7)", "PaintPoly(w, " + p + ", 20, 10)", "SetFGColormapIndex(w, 8)",
                "DrawPoly(w, " + p + ", 30, 10)"}},
        {2, 0, {"SetFGColorPtr(w, " + cred + ")", "PaintPoly(w, " + p + ", 20, 10)"}},
        {3, 5, {"PaintPoly(w, " + p + ", 20, 10)", "DrawPoly(w, " + p + ", 30, 10)"}}, // unknown kinds set nothing
        {0, 0, {}},
    };
    for (const Case &c : cases) {
        // The value field has to match its kind: an index (7 or 8) for kind 1, a pointer
        // otherwise. The last three numbers are the polygon, face and edge arguments. Each drawing
        // call passes its own argument first and the polygon argument, 10, after it.
        ColorSpec spec{c.faceKind, c.edgeKind, c.faceKind == 1 ? 7 : reinterpret_cast<intptr_t>(red),
                       c.edgeKind == 1 ? 8 : reinterpret_cast<intptr_t>(red), 10, 20, 30};
        drv.clear();
        drRenderPoly(w, &poly, &spec);
        EXPECT_EQ(drv.calls, c.want) << c.faceKind << "/" << c.edgeKind;
        // Outside draw mode 1 the caller's spec comes back with its arguments unchanged.
        EXPECT_EQ(spec.faceArg, 20);
        EXPECT_EQ(spec.edgeArg, 30);
    }
    // The foreground is left at the last color set (the face of the third case), not restored.
    ColorSpec cur;
    wm_GetCurrentColor(w, &cur);
    EXPECT_EQ(cur.faceKind, ColorKindPtr);
    EXPECT_EQ(cur.faceColor, reinterpret_cast<intptr_t>(red));
    destroy_ColorPtr(red);
}

TEST(DrawRenderPoly, DrawModeOneZeroesTheArgumentsAndKeepsTheForeground)
{
    qztest::RecordingDriver drv;
    WindowRec w = drv.window;
    ColorPtr xorColor = create_ColorPtrFromRGB(0, 0, 0);
    ColorPtr red = create_ColorPtrFromRGB(1, 0, 0);
    // Set before the log is cleared, so the calls made on entering mode 1 stay out of the
    // comparison.
    wm_SetDrawMode(w, 1, xorColor);
    int16_t xy[] = {0, 0, 5, 0, 5, 5};
    PolyRec poly{xy, 3};
    const std::string p = qztest::fmt(&poly);
    ColorSpec spec{2, 1, reinterpret_cast<intptr_t>(red), 4, 10, 20, 30};
    drv.clear();
    drRenderPoly(w, &poly, &spec);
    // Neither the red face nor edge index 4 reaches the driver, and both side arguments arrive as
    // 0 while the polygon argument stays 10.
    EXPECT_EQ(drv.calls, (std::vector<std::string>{"PaintPoly(w, " + p + ", 0, 10)", "DrawPoly(w, " + p + ", 0, 10)"}));
    // The zeros are written into the caller's spec, so a spec used in mode 1 no longer has its
    // face and edge arguments for a later drawing.
    EXPECT_EQ(spec.faceArg, 0);
    EXPECT_EQ(spec.edgeArg, 0);
    EXPECT_EQ(spec.polyArg, 10);

    ColorSpec faceOnly{1, 0, 4, 0, 1, 2, 3};
    drRenderPoly(w, &poly, &faceOnly);
    EXPECT_EQ(faceOnly.faceArg, 0);
    EXPECT_EQ(faceOnly.edgeArg, 3); // the unused side is left alone
    destroy_ColorPtr(red);
    destroy_ColorPtr(xorColor);
}
