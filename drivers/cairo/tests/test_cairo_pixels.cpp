// The cairo image surface against the raster driver on the demonstration's non-text primitives.
// Rectangles, frames, points, blits, clipping and axis-parallel lines (solid and dashed) match
// pixel for pixel. Curved outlines, slanted lines and polygon edges follow cairo's coverage rule
// (a pixel is painted when its centre lies inside the path; a stroke is the band of half the line
// width either side of the line), which differs from Bresenham steps and the raster driver's
// centre tests only in pixels on the edge of a shape.
#include "pixel_compare.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>

using qzcairo_test::compare;
using qzcairo_test::draw_both;

namespace {

Rect rect_of(int32_t l, int32_t t, int32_t r, int32_t b)
{
    Rect x;
    guiSetRect(&x, l, t, r, b);
    return x;
}

void fg(WindowRec w, uint32_t rgb)
{
    ColorPtr c = create_ColorPtrFromRGB(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
    wm_SetFGColorPtr(w, c);
    wm_SetFGColorPtr(w, nullptr); // the window must not keep the ColorPtr it is about to lose
    destroy_ColorPtr(c);
}

struct Case {
    const char *name;
    bool exact; // pixel for pixel; otherwise only edge pixels may differ
    int64_t at_most; // differing pixels allowed when not exact
    void (*draw)(WindowRec);
};

void paint_rect(WindowRec w) { Rect r = rect_of(10, 10, 100, 70); fg(w, 0xD94D40); wm_PaintRect(w, &r); }
void frame_rect(WindowRec w)
{
    fg(w, 0x1A1A1A);
    for (int lw = 1; lw <= 3; ++lw) {
        wm_SetLineWidth(w, lw, 0);
        Rect r = rect_of(10 + 40 * lw, 10, 40 + 40 * lw, 70);
        wm_FrameRect(w, &r);
    }
}
void erase_rect(WindowRec w) { Rect r = rect_of(0, 0, 50, 50); fg(w, 0x00FF00); wm_PaintRect(w, &r); r = rect_of(10, 5, 30, 45); wm_EraseRect(w, &r); }
void points(WindowRec w) { fg(w, 0x2040A0); for (int i = 0; i < 40; ++i) wm_Point(w, 5 + 3 * i, 5 + (i * 7) % 50); }
void hv_lines(WindowRec w)
{
    for (int t = 0; t <= 3; ++t)
        for (int lw = 1; lw <= 3; ++lw) {
            fg(w, 0x3366CC);
            wm_SetLineType(w, t);
            wm_SetLineWidth(w, lw, 0);
            int32_t y = 8 + t * 28 + lw * 7;
            wm_MoveTo(w, 10, y);
            wm_LineTo(w, 120, y);
            wm_LineTo(w, 120, y + 4); // the pattern continues round the corner
            wm_MoveTo(w, 140 + t * 12 + lw * 3, 10);
            wm_LineTo(w, 140 + t * 12 + lw * 3, 110);
        }
}
void blit(WindowRec w)
{
    static uint32_t px[30 * 20];
    static uint8_t mask[30 * 20];
    for (int i = 0; i < 30 * 20; ++i) {
        px[i] = raster_pack_rgb((i % 30) / 29.0, (i / 30) / 19.0, 0.5);
        mask[i] = uint8_t((i % 30 + i / 30) % 3 != 0);
    }
    qzcairo_test::blit(w, px, nullptr, 30, 20, rect_of(5, 5, 35, 25));
    qzcairo_test::blit(w, px, mask, 30, 20, rect_of(50, 12, 70, 30)); // cut to the rectangle
}
void clipped(WindowRec w)
{
    void *region = ws_CreateClipRegion();
    Rect r = rect_of(10, 10, 60, 50);
    ws_UnionRectRegion(&r, region);
    r = rect_of(70, 30, 110, 90);
    ws_UnionRectRegion(&r, region);
    wm_SetClipRegion(w, region);
    fg(w, 0x993366);
    r = rect_of(0, 0, 120, 100);
    wm_PaintRect(w, &r);
    wm_SetClipRegion(w, nullptr);
    qzcairo_test::destroy_region(region);
}
void exclusive_or(WindowRec w)
{
    Rect r = rect_of(10, 10, 80, 60);
    fg(w, 0x3366CC);
    wm_PaintRect(w, &r);
    ColorPtr c = create_ColorPtrFromRGB(1.0, 1.0, 0.0);
    wm_SetDrawMode(w, 1, c);
    r = rect_of(40, 30, 120, 90);
    wm_PaintRect(w, &r);
    wm_MoveTo(w, 5, 70);
    wm_LineTo(w, 150, 70);
    r = rect_of(60, 5, 100, 45);
    wm_PaintRect(w, &r);
    wm_PaintRect(w, &r); // twice: the canvas is as before
    r = rect_of(130, 10, 200, 80);
    wm_PaintArc(w, &r, 90, 180); // cut to its angles
    wm_SetDrawMode(w, 0, nullptr);
    destroy_ColorPtr(c);
}

void ovals(WindowRec w)
{
    Rect r = rect_of(10, 10, 100, 70);
    fg(w, 0x3366D9);
    wm_PaintOval(w, &r);
    fg(w, 0x1A1A1A);
    wm_SetLineWidth(w, 3, 0);
    r = rect_of(110, 10, 200, 70);
    wm_FrameOval(w, &r);
    r = rect_of(10, 80, 120, 140);
    wm_FrameRoundRect(w, &r, 24, 24);
    wm_SetLineWidth(w, 1, 0);
    r = rect_of(130, 80, 240, 140);
    fg(w, 0x339944);
    wm_PaintRoundRect(w, &r, 30, 30);
}
void arcs(WindowRec w)
{
    Rect r = rect_of(10, 10, 100, 90);
    fg(w, 0xE6991A);
    wm_PaintArc(w, &r, 45, 270);
    fg(w, 0x803399);
    wm_SetLineWidth(w, 2, 0);
    r = rect_of(110, 10, 200, 90);
    wm_FrameArc(w, &r, 0, 120);
}
void slanted(WindowRec w)
{
    fg(w, 0x202020);
    for (int t = 0; t <= 36; t += 3) {
        double a = t * 3.14159265358979 / 36;
        wm_MoveTo(w, 120, 110);
        wm_LineTo(w, int32_t(120 + 100 * std::cos(a)), int32_t(110 - 100 * std::sin(a)));
    }
}
void star(WindowRec w)
{
    int16_t v[10];
    for (int k = 0; k < 5; ++k) {
        double a = -3.14159265358979 / 2 + k * 4 * 3.14159265358979 / 5;
        v[2 * k] = int16_t(60 + 45 * std::cos(a));
        v[2 * k + 1] = int16_t(55 + 45 * std::sin(a));
    }
    PolyRec p{v, 5};
    fg(w, 0xF2CC33);
    wm_PaintPoly(w, &p, 0, 0);
    fg(w, 0x4D3300);
    wm_DrawPoly(w, &p, 0, 0);
}

void markers(WindowRec w)
{
    ColorPtr frame = create_ColorPtrFromRGB(0.1, 0.1, 0.15), fill = create_ColorPtrFromRGB(0.95, 0.55, 0.1);
    static const double sizes[] = {3.0, 6.0, 10.0, 0.5};
    wm_SetLineMarkerFrameColor(w, frame);
    for (int type = 0; type <= 12; ++type)
        for (int col = 0; col < 4; ++col) {
            double pt[3] = {12.0 + type * 18, 15.0 + col * 30, 0.0};
            wm_SetLineMarker(w, type);
            wm_SetMarkerSize(w, sizes[col]);
            wm_SetLineMarkerFillColor(w, col == 1 ? nullptr : fill);
            wm_DrawMarkers(w, pt, 1);
        }
    wm_SetLineMarkerFillColor(w, nullptr);
    wm_SetLineMarkerFrameColor(w, nullptr);
    destroy_ColorPtr(frame);
    destroy_ColorPtr(fill);
}

const Case cases[] = {
    {"PaintRect", true, 0, paint_rect},     {"FrameRect widths 1-3", true, 0, frame_rect},
    {"EraseRect", true, 0, erase_rect},     {"Point", true, 0, points},
    {"horizontal and vertical lines, every type and width", true, 0, hv_lines},
    {"BlitTrue32 with and without mask", true, 0, blit},
    {"clip region of two rectangles", true, 0, clipped},
    {"exclusive-or in draw mode 1", false, 12, exclusive_or},
    {"ovals and round rectangles", false, 40, ovals},
    {"arcs", false, 12, arcs},
    {"slanted lines", false, 140, slanted},
    {"star polygon painted and framed", false, 60, star},
    {"every marker type, filled and framed", false, 150, markers},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class CairoPixels : public ::testing::TestWithParam<Case> {};

TEST_P(CairoPixels, MatchesTheRasterDriver)
{
    const Case &c = GetParam();
    auto pair = draw_both(250, 150, 96.0, c.draw);
    auto d = compare(pair);
    if (c.exact) {
        EXPECT_EQ(d.differing, 0) << c.name;
    } else {
        EXPECT_EQ(d.off_boundary, 0) << c.name << ": a differing pixel away from every edge";
        EXPECT_LE(d.differing, c.at_most) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Primitives, CairoPixels, ::testing::ValuesIn(cases), [](const auto &info) {
    std::string name;
    for (const char *c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
});

} // namespace

namespace {

// The whole demonstration figure with its text left out (DrawString does nothing in both).
TEST(CairoFigure, NonTextPrimitivesDifferOnlyOnEdges)
{
    int32_t width, height;
    figure_size(FIGURE_COLUMNS, &width, &height);
    auto pair = draw_both(
        width, height, FIGURE_DPI,
        [](WindowRec w) {
            set_current_Window(w);
            figure_begin(w, qzcairo_test::figure_driver());
            figure_draw(w, FIGURE_COLUMNS);
            figure_end(w);
            set_current_Window(nullptr);
        },
        [](MethodRec m) { swm_DrawString(m, nullptr); });
    auto d = compare(pair);
    EXPECT_EQ(d.off_boundary, 0);
    EXPECT_LE(d.differing, 1000);
    qzcairo_release_fonts();
}

} // namespace
