// The reference raster driver, driven through the library's dispatchers.
#include "fault_injection.h"
#include "raster_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Draws into small in-memory canvases through the wm_ and ws_ dispatch functions, then reads
// pixels back and compares them with values worked out by hand. A Canvas sets up the clip layer,
// the method table and the window for a test, and its destructor takes them down in a fixed order.
// Most tests set a foreground color, draw once and check single pixels, a pixel count or a row of
// text. The last ones make chosen allocations fail and check that no half-built window, changed
// region or partly drawn polygon results. Pixels are written as 0xRRGGBB, and an untouched canvas
// is white.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

// A 40 x 30 canvas at 96 dots per inch with the layer's clip regions installed.
struct Canvas {
    MethodRec m = nullptr;
    WindowRec w = nullptr;
    // Owns every color passed to fg, including ones the window no longer uses; they are freed only
    // after the window is gone.
    std::vector<ColorPtr> colors;

    // At 96 dots per inch a point is 96 / 72 = 4/3 pixel, which is where the text and marker sizes
    // in the tests come from.
    explicit Canvas(int32_t width = 40, int32_t height = 30)
    {
        raster_install_ws_layer();
        m = raster_create_methods();
        w = raster_create_window(m, width, height, 96.0);
    }
    ~Canvas()
    {
        // The font cache hangs off the window, so it is released while the window still exists,
        // and the slot is then cleared so that no stale pointer stays behind.
        if (w && wm_GetFontCache(w)) {
            uiDestroyDeviceFontCache(wm_GetFontCache(w));
            wm_SetFontCache(w, nullptr);
        }
        // The library remembers a current window globally. Clearing it first keeps that global
        // from pointing at a destroyed window when the next Canvas is built.
        set_current_Window(nullptr);
        // The window dispatches through the method table, so it goes before the table. The colors
        // go last because the window still refers to one of them.
        raster_destroy_window(w);
        wm_Destroy(m);
        for (ColorPtr c : colors)
            destroy_ColorPtr(c);
    }
    // The window keeps the ColorPtr as its current color, so the canvas keeps it alive.
    void fg(double r, double g, double b)
    {
        // Each call appends a new color instead of replacing the last one, so a test may switch
        // colors midway without freeing the one in use.
        colors.push_back(create_ColorPtrFromRGB(r, g, b));
        wm_SetFGColorPtr(w, colors.back());
    }
    uint32_t at(int32_t x, int32_t y) const { return raster_get_pixel(w, x, y); }
    // Scans the whole canvas, so an exact count also catches stray pixels that a test did not
    // think of probing.
    int count(uint32_t color) const
    {
        int n = 0;
        for (int32_t y = 0; y < raster_height(w); ++y)
            for (int32_t x = 0; x < raster_width(w); ++x)
                n += at(x, y) == color;
        return n;
    }
    // The row as text: '#' for color, '.' for anything else.
    std::string row(int32_t y, int32_t x0, int32_t x1, uint32_t color) const
    {
        // The column range is half open: row(5, 0, 24, c) gives 24 characters for columns 0 to 23.
        std::string s;
        for (int32_t x = x0; x < x1; ++x)
            s += at(x, y) == color ? '#' : '.';
        return s;
    }
};

// Right and bottom are exclusive when painted: rect(2, 3, 7, 9) covers 5 x 6 = 30 pixels.
Rect rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Rect r;
    guiSetRect(&r, left, top, right, bottom);
    return r;
}

struct PixelPoint {
    int32_t x, y;
};

// Every point in inside must come out black and every point in outside white, whichever way the
// count is checked.
struct FillCase {
    const char *name;
    std::function<void(WindowRec)> draw;
    int painted;                    // exact count, or -1 to check the bounds below
    int min_painted, max_painted;
    std::vector<PixelPoint> inside;
    std::vector<PixelPoint> outside;
};

TEST(RasterDriver, FilledShapesPaintThePixelsWhoseCentresLieInside)
{
    // Coordinates are x, y pairs, so six numbers make three points. The arrays are static so that
    // the lambdas below can use them without a capture.
    static int16_t triangle[] = {0, 0, 10, 0, 0, 10};
    static int16_t square[] = {20, 5, 30, 5, 30, 15, 20, 15};
    // The triangle's 45 follows from the centre rule: pixel (x, y) has its centre at (x + 0.5, y +
    // 0.5), which lies inside when x + y is at most 8, giving 9 + 8 + ... + 1. Centres on the
    // slanted edge, such as that of (9, 0), are left out. Curved shapes get bounds around their
    // area instead: the 10 x 10 oval covers about 78.5 and the half disc of radius 10 about 157.
    const std::vector<FillCase> cases = {
        {"rect", [](WindowRec w) { Rect r = rect(2, 3, 7, 9); wm_PaintRect(w, &r); }, 30, 0, 0,
         {{2, 3}, {6, 8}}, {{1, 3}, {7, 3}, {2, 2}, {2, 9}}},
        {"oval 10x10", [](WindowRec w) { Rect r = rect(10, 10, 20, 20); wm_PaintOval(w, &r); }, -1, 72, 86,
         {{14, 14}, {10, 15}, {19, 14}, {15, 10}}, {{10, 10}, {19, 10}, {10, 19}, {19, 19}}},
        {"triangle", [](WindowRec w) { PolyRec p{triangle, 3}; wm_PaintPoly(w, &p, 0, 0); }, 45, 0, 0,
         {{0, 0}, {8, 0}, {0, 8}, {4, 4}}, {{9, 0}, {0, 9}, {5, 5}}},
        {"square polygon", [](WindowRec w) { PolyRec p{square, 4}; wm_PaintPoly(w, &p, 0, 0); }, 100, 0, 0,
         {{20, 5}, {29, 14}}, {{30, 5}, {20, 15}, {19, 5}}},
        {"round rect", [](WindowRec w) { Rect r = rect(0, 0, 20, 10); wm_PaintRoundRect(w, &r, 8, 8); }, -1, 180,
         199, {{0, 5}, {10, 0}, {19, 5}}, {{0, 0}, {19, 0}, {0, 9}, {19, 9}}},
        {"pie, right half", [](WindowRec w) { Rect r = rect(0, 0, 20, 20); wm_PaintArc(w, &r, 0, 180); }, -1, 140,
         175, {{15, 10}, {11, 2}}, {{4, 10}, {8, 2}}},
        {"dot", [](WindowRec w) { Rect r = rect(4, 4, 8, 8); wm_PaintDot(w, &r); }, -1, 10, 16, {{5, 5}, {6, 6}},
         {{4, 4}, {7, 7}}},
    };
    // Each case gets a fresh canvas, so the count belongs to one shape alone.
    for (const FillCase &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas k;
        k.fg(0, 0, 0);
        c.draw(k.w);
        const int n = k.count(kBlack);
        if (c.painted >= 0)
            EXPECT_EQ(n, c.painted);
        else {
            EXPECT_GE(n, c.min_painted);
            EXPECT_LE(n, c.max_painted);
        }
        for (const PixelPoint &p : c.inside)
            EXPECT_EQ(k.at(p.x, p.y), kBlack) << p.x << "," << p.y;
        for (const PixelPoint &p : c.outside)
            EXPECT_EQ(k.at(p.x, p.y), kWhite) << p.x << "," << p.y;
    }
}

TEST(RasterDriver, OvalsAreSymmetricAndFramesStayInsideTheirRectangle)
{
    Canvas k;
    k.fg(0, 0, 0);
    Rect r = rect(5, 5, 25, 17);
    wm_PaintOval(k.w, &r);
    // Columns 5 to 24 mirror as 29 - x, so 5 pairs with 24; rows 5 to 16 mirror as 21 - y, so 5
    // pairs with 16. Painting one pixel too many on one side would break a pair.
    for (int32_t y = 5; y < 17; ++y)
        for (int32_t x = 5; x < 25; ++x) {
            EXPECT_EQ(k.at(x, y), k.at(29 - x, y)) << x << "," << y;
            EXPECT_EQ(k.at(x, y), k.at(x, 21 - y)) << x << "," << y;
        }

    Canvas f;
    f.fg(0, 0, 0);
    // With a pen wider than one pixel the frame has to grow inward: (12, 10) is the last pixel
    // inside the rectangle and is inked, while (13, 3) is just outside and stays white.
    wm_SetLineWidth(f.w, 2, 0);
    Rect fr = rect(3, 3, 13, 11);
    wm_FrameRect(f.w, &fr);
    EXPECT_EQ(f.count(kBlack), 10 * 8 - 6 * 4); // a ring two pixels wide inside the rectangle
    EXPECT_EQ(f.at(3, 3), kBlack);
    EXPECT_EQ(f.at(12, 10), kBlack);
    EXPECT_EQ(f.at(5, 5), kWhite);
    EXPECT_EQ(f.at(13, 3), kWhite);
}

TEST(RasterDriver, ClipRegionsAreUnionsOfRectangles)
{
    Canvas k;
    void *region = ws_CreateClipRegion();
    ASSERT_NE(region, nullptr);
    // The third rectangle has left equal to right, so it holds no pixels even though it is six
    // rows high.
    Rect a = rect(0, 0, 5, 5), b = rect(10, 10, 20, 12), empty = rect(3, 3, 3, 9);
    ws_UnionRectRegion(&a, region);
    ws_UnionRectRegion(&b, region);
    ws_UnionRectRegion(&empty, region); // adds nothing
    EXPECT_EQ(raster_region_count(region), 2);
    // The window hands back the very pointer it was given, so the region must stay alive for as
    // long as it is installed.
    wm_SetClipRegion(k.w, region);
    EXPECT_EQ(wm_GetClipRegion(k.w), region);
    k.fg(0, 0, 0);
    Rect all = rect(0, 0, 40, 30);
    wm_PaintRect(k.w, &all);
    // The fill covers the whole canvas, so what is left is the region itself: 5 x 5 pixels from
    // the first rectangle and 10 x 2 from the second.
    EXPECT_EQ(k.count(kBlack), 25 + 20);
    EXPECT_EQ(k.at(4, 4), kBlack);
    EXPECT_EQ(k.at(5, 4), kWhite);
    EXPECT_EQ(k.at(19, 11), kBlack);
    EXPECT_EQ(k.at(19, 12), kWhite);

    // The library's own helper builds its region through the same layer.
    void *one = drRect2ClipRegion(&b);
    EXPECT_EQ(raster_region_count(one), 1);
    wm_SetClipRegion(k.w, one);
    // Red separates this fill from the black one. Only the 20 pixels of the second rectangle
    // change, and (4, 4) stays black because the new region replaces the old one.
    k.fg(1, 0, 0);
    wm_PaintRect(k.w, &all);
    EXPECT_EQ(k.count(0xFF0000), 20);
    EXPECT_EQ(k.at(4, 4), kBlack);

    wm_SetClipRegion(k.w, nullptr); // no clipping
    wm_PaintRect(k.w, &all);
    EXPECT_EQ(k.count(0xFF0000), 40 * 30);
    // Both regions belong to the test and are destroyed only after the window has been given a
    // null region.
    raster_destroy_region(region);
    raster_destroy_region(one);
}

TEST(RasterDriver, LineTypesDrawTheirDashPatterns)
{
    struct Case {
        int32_t type;
        int32_t width;
        const char *pixels; // row 5, columns 0..23, from (0, 5) to (23, 5)
    };
    // Type 1 repeats 8 pixels on and 4 off, type 2 repeats 2 on and 2 off, and type 3 repeats 8
    // on, 3 off, 2 on, 3 off. For the last case a run of 16 ends at column 15, where the pen also
    // covers column 16, so 17 pixels are inked before the gap.
    const Case cases[] = {
        {0, 1, "########################"},
        {1, 1, "########....########...."},
        {2, 1, "##..##..##..##..##..##.."},
        {3, 1, "########...##...########"},
        {4, 1, "........................"}, // the library draws nothing for line type 4
        {7, 1, "########################"}, // other types draw solid
        {1, 2, "#################......."}, // runs of 16 and 8; the 2 x 2 pen reaches one further
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Canvas k;
        k.fg(0, 0, 0);
        wm_SetLineType(k.w, c.type);
        wm_SetLineWidth(k.w, c.width, 0);
        // The line starts at the pen position and includes both end points, so 0 to 23 yields 24
        // columns.
        wm_MoveTo(k.w, 0, 5);
        wm_LineTo(k.w, 23, 5);
        EXPECT_EQ(k.row(5, 0, 24, kBlack), c.pixels);
        // A square pen: width 2 also covers the next row, width 1 nothing else.
        EXPECT_EQ(k.row(6, 0, 24, kBlack), c.width == 2 ? c.pixels : "........................");
        // The row above stays clear at both widths, which shows that the pen extends downward from
        // the line.
        EXPECT_EQ(k.row(4, 0, 24, kBlack), "........................");
    }
}

TEST(RasterDriver, LinesReachBothEndsAndPolygonsCloseTheirOutline)
{
    Canvas k;
    k.fg(0, 0, 0);
    // Columns 2 to 9 are 8 in all, so a count of 8 means no column is skipped or inked twice with
    // a neighbour.
    wm_MoveTo(k.w, 2, 2);
    wm_LineTo(k.w, 9, 6); // shallow: one pixel per column
    EXPECT_EQ(k.count(kBlack), 8);
    EXPECT_EQ(k.at(2, 2), kBlack);
    EXPECT_EQ(k.at(9, 6), kBlack);

    Canvas p;
    p.fg(0, 0, 0);
    // Only three points are given; the edge from (5, 15) back to (5, 5) has to be added by the
    // call. The second edge runs along x + y = 20, and (7, 7) lies within the outline, so a filled
    // polygon would fail there.
    int16_t tri[] = {5, 5, 15, 5, 5, 15};
    PolyRec poly{tri, 3};
    wm_DrawPoly(p.w, &poly, 0, 0);
    EXPECT_EQ(p.at(10, 5), kBlack);  // first edge
    EXPECT_EQ(p.at(10, 10), kBlack); // second edge
    EXPECT_EQ(p.at(5, 10), kBlack);  // the closing edge
    EXPECT_EQ(p.at(7, 7), kWhite);
}

TEST(RasterDriver, TextWidthsGrowWithTheFontSizeAndTheDeviceFontIsFitted)
{
    Canvas k(200, 60);
    FontRec *f = create_font();
    const char *text = "abcd";
    struct Case {
        double points;
        int32_t width, ascent, descent;
    };
    // At 96 dots per inch 10.5 points are 14 pixels: the face's own cell of 8 x 14.
    const Case cases[] = {{10.5, 32, 11, 3}, {21.0, 64, 22, 6}, {5.25, 16, 6, 2}, {0.0, 0, 0, 0}};
    // Widths scale with the cell: 21 points are 28 pixels, twice the face, so four characters take
    // 4 x 16 = 64. At 5.25 points the halves 5.5 and 1.5 come out as 6 and 2, making the line
    // spacing 8 and not 7.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.points);
        font_set_size(f, c.points);
        // The rectangle starts with nines so that the zero-size case proves the call writes its
        // result; an untouched top would give -9 where 0 is expected.
        Rect e = rect(9, 9, 9, 9);
        wm_GetDeviceFontExtent(k.w, f, text, 96.0, &e);
        EXPECT_EQ(e.right - e.left, c.width);
        // The extent is relative to the baseline, with y growing downward, so the ascent is the
        // negated top and the descent is the bottom.
        EXPECT_EQ(-e.top, c.ascent);
        EXPECT_EQ(e.bottom, c.descent);
        wm_SetWindowFont(k.w, f);
        EXPECT_EQ(wm_StringWidth(k.w, text), c.width);
        EXPECT_EQ(wm_LineSpacing(k.w), c.ascent + c.descent);
    }
    // Twice the resolution measures twice as wide.
    font_set_size(f, 10.5);
    Rect e{};
    // 10.5 points at 192 dots per inch are 28 pixels, the same cell as 21 points at 96.
    wm_GetDeviceFontExtent(k.w, f, text, 192.0, &e);
    EXPECT_EQ(e.right - e.left, 64);

    // The device font cache fits the size until the alphabet is as wide as its AFM width.
    font_set_name(f, "Times");
    font_set_size(f, 12.0);
    int index = -1;
    // Without an AFM index there is no target width to compare with, so the test stops here if the
    // name is not found.
    ASSERT_EQ(guiDetermineAFMindex(f, &index), 1);
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const double target = guiStringWidthDPI(alphabet, 1, index, 12.0, 96.0);
    // The device font is not destroyed here; the window's font cache is taken down by the Canvas
    // destructor.
    FontRec *device = uiGetDeviceFont(k.w, f);
    Rect fitted{};
    wm_GetDeviceFontExtent(k.w, device, alphabet, 96.0, &fitted);
    // The font size can only be fitted approximately, so the widths may differ by up to 1.2
    // percent of the target.
    EXPECT_LT(std::fabs((fitted.right - fitted.left) - target) / target, 0.012);
    destroy_font(f);
}

TEST(RasterDriver, DrawStringPaintsInsideItsExtentAtTheAlignedOrigin)
{
    struct Case {
        intptr_t horizontal, vertical;
        double rotation;
        int32_t dx, dy; // where the box of the text lands relative to the pen
        int32_t w, h;   // its size: three cells of 8 x 14, 11 pixels of them above the baseline
    };
    // Unrotated, the box spans x 0 to 23 and y -11 to 2 around the pen. Horizontal 1 and 2 shift
    // it left by half and by all of its 24 pixels; vertical 1 puts its top at the pen and 3 its
    // bottom. Rotation turns the pixel offsets: 180 degrees negates them, giving x -23 to 0 and y
    // -2 to 11, hence dx -23 and dy -2.
    const Case cases[] = {{0, 0, 0, 0, -11, 24, 14},  {2, 0, 0, -24, -11, 24, 14}, {1, 1, 0, -12, 0, 24, 14},
                          {0, 3, 0, 0, -14, 24, 14},  {0, 0, 90, -11, -23, 14, 24}, // reads upward
                          {0, 0, 180, -23, -2, 24, 14}, {0, 0, -90, -2, 0, 14, 24}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.horizontal << "/" << c.vertical << "/" << c.rotation);
        Canvas k(100, 60);
        k.fg(0, 0, 0);
        wm_SetTextRotation(k.w, c.rotation);
        wm_SetTextAlignment(k.w, c.horizontal, c.vertical);
        wm_MoveTo(k.w, 40, 30);
        wm_DrawString(k.w, "HHH");
        // The limits start out of range, so maxx is still -1 if nothing was painted and the
        // assertion below stops the case.
        int32_t minx = 1000, maxx = -1, miny = 1000, maxy = -1;
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 100; ++x)
                if (k.at(x, y) == kBlack) {
                    minx = std::min(minx, x);
                    maxx = std::max(maxx, x);
                    miny = std::min(miny, y);
                    maxy = std::max(maxy, y);
                }
        ASSERT_GE(maxx, 0);
        EXPECT_GE(minx, 40 + c.dx);
        EXPECT_LT(maxx, 40 + c.dx + c.w);
        EXPECT_GE(miny, 30 + c.dy);
        EXPECT_LT(maxy, 30 + c.dy + c.h);
        // Two cells are 16 pixels wide, so a spread above 16 has to reach into the third,
        // whichever axis the text runs along.
        EXPECT_GT(std::max(maxx - minx, maxy - miny), 16); // the letters spread over all three cells
    }
}

TEST(RasterDriver, BlitTrue32HonoursMaskRectangleCanvasAndClip)
{
    Canvas k(20, 10);
    const uint32_t pixels[] = {0x112233, 0x445566, 0x778899, 0xFF000000u | 0xAABBCC, 0x010203, 0x040506};
    const uint8_t mask[] = {1, 0, 1, 1, 1, 1};
    // The fields are pixels, mask, width, height and row stride; a stride of -1 means tightly
    // packed rows, so the second row starts at pixels[3].
    RasterBlit32 b{pixels, mask, 3, 2, -1};
    // The rectangle is far larger than the 3 x 2 block. It places the block at (4, 5) and limits
    // it, but does not stretch it.
    Rect at = rect(4, 5, 100, 100);
    wm_BlitTrue32(k.w, reinterpret_cast<intptr_t>(&b), reinterpret_cast<intptr_t>(&at));
    EXPECT_EQ(k.at(4, 5), 0x112233u);
    EXPECT_EQ(k.at(5, 5), kWhite); // masked out
    EXPECT_EQ(k.at(6, 5), 0x778899u);
    EXPECT_EQ(k.at(4, 6), 0xAABBCCu); // the byte above the channels is not part of the pixel
    EXPECT_EQ(k.at(6, 6), 0x040506u);
    EXPECT_EQ(k.at(7, 5), kWhite);
    // Reading back: the block and the white canvas around it.
    uint32_t back[8] = {};
    // Four columns by two rows fill the eight entries row by row. The masked pixel at (5, 5) reads
    // back as white, third in the first row.
    Rect read = rect(3, 5, 7, 7);
    EXPECT_EQ(wm_GetImageTrueColor(k.w, reinterpret_cast<intptr_t>(&read), reinterpret_cast<intptr_t>(back)), 1);
    const uint32_t expected[8] = {kWhite, 0x112233, kWhite, 0x778899, kWhite, 0xAABBCC, 0x010203, 0x040506};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(back[i], expected[i]) << i;

    // Cut to the destination rectangle and to the canvas, with a row stride of 3.
    RasterBlit32 whole{pixels, nullptr, 2, 2, 3};
    Rect narrow = rect(-1, 0, 0, 9); // one column, left of the canvas
    wm_BlitTrue32(k.w, reinterpret_cast<intptr_t>(&whole), reinterpret_cast<intptr_t>(&narrow));
    // Only (19, 9) of this rectangle lies on the canvas, so a single pixel, the block's first, is
    // drawn.
    Rect corner = rect(19, 9, 30, 30);
    wm_BlitTrue32(k.w, reinterpret_cast<intptr_t>(&whole), reinterpret_cast<intptr_t>(&corner));
    EXPECT_EQ(k.at(19, 9), 0x112233u);
    // Six pixels differ from white: five from the masked block, since one of its six was masked
    // out, and the corner. The narrow blit therefore added none.
    EXPECT_EQ(k.count(kWhite), 20 * 10 - 6);

    // Clip regions apply to blits too.
    Canvas c(20, 10);
    void *region = ws_CreateClipRegion();
    Rect keep = rect(5, 5, 6, 6);
    ws_UnionRectRegion(&keep, region);
    wm_SetClipRegion(c.w, region);
    RasterBlit32 all{pixels, nullptr, 3, 2, -1};
    // The block starts at (4, 5), so the one pixel let through, (5, 5), receives pixels[1], which
    // was masked out in the first blit.
    wm_BlitTrue32(c.w, reinterpret_cast<intptr_t>(&all), reinterpret_cast<intptr_t>(&at));
    EXPECT_EQ(c.count(kWhite), 20 * 10 - 1);
    EXPECT_EQ(c.at(5, 5), 0x445566u);
    // The clip is removed before the region is destroyed because the canvas outlives it.
    wm_SetClipRegion(c.w, nullptr);
    raster_destroy_region(region);
}

TEST(RasterDriver, PixelInfoMatchesTheCanvasSoLibraryPixmapsBlitUnchanged)
{
    Canvas k(4, 2);
    EXPECT_EQ(wm_IsWindowTrueColor(k.w), 1);
    TrueColorPixelInfo info{};
    wm_GetTrueColorPixelInfo(k.w, &info);
    EXPECT_EQ(info.redMax, 255.0);
    EXPECT_EQ(info.greenMax, 255.0);
    EXPECT_EQ(info.blueMax, 255.0);
    // Red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7 is the canvas's own layout, so a
    // pixmap composed from this information needs no conversion.
    EXPECT_EQ(info.redShift, 16);
    EXPECT_EQ(info.greenShift, 8);
    EXPECT_EQ(info.blueShift, 0);

    // An RGB matrix of doubles (one row of two pixels) through the library's one-pass path.
    const double rgb[] = {1.0, 0.0, 0.5, 0.0, 0.0, 1.0};
    uint32_t out[2] = {};
    const double sampling[] = {0, 0, 2, 1};
    ExtractSubMatrixAndInterpolateIntoPixmap(k.w, out, 4, -1, 2, 1, rgb, QZ_IMAGE_DOUBLE, 1, 1, 1, 2, 0, 1,
                                             sampling, nullptr);
    RasterBlit32 b{out, nullptr, 2, 1, -1};
    Rect at = rect(1, 1, 3, 2);
    wm_BlitTrue32(k.w, reinterpret_cast<intptr_t>(&b), reinterpret_cast<intptr_t>(&at));
    // The matrix is planar: both reds, then both greens, then both blues. The first pixel is thus
    // (1.0, 0.5, 0.0), and 0.5 x 255 = 127.5 is cut to 0x7F on this path.
    EXPECT_EQ(k.at(1, 1), 0xFF7F00u);
    EXPECT_EQ(k.at(2, 1), 0x0000FFu);
}

TEST(RasterDriver, IndexColorsComeFromTheInstalledColorspace)
{
    Canvas k(8, 1);
    ColortablePtr t = create_ColortablePtr();
    double cmap[] = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0}; // red, green
    double dmap[] = {0.0, 0.0, 1.0};                 // blue
    // The lengths count doubles, not colors: 6 for two colors and 3 for one.
    ColorVector cv{6, cmap}, dv{3, dmap};
    set_ColortablePtr_colormap_data(t, &cv);
    set_ColortablePtr_dithermap_data(t, &dv);
    wm_InstallWindowColormap(k.w, t);
    ColorPtr grey = create_ColorPtrFromRGB(0.5, 0.5, 0.5);
    add_ColorPtr_to_fixed_data(grey, t);

    struct Case {
        int32_t index;
        uint32_t pixel;
    };
    // Every call uses its own column, so each check reads a pixel that no earlier index has
    // painted.
    auto paint = [&](const Case &c, int32_t x) {
        wm_SetFGColormapIndex(k.w, c.index);
        wm_Point(k.w, x, 0);
        EXPECT_EQ(k.at(x, 0), c.pixel) << "index " << c.index;
    };
    // Without the dithermap in use, index 2 is the first fixed color.
    const Case before[] = {{0, 0xFF0000}, {1, 0x00FF00}, {2, 0x808080}, {3, 0}, {-1, 0}};
    // Index 2 follows the two colormap entries. Grey 0.5 becomes 0x80 here, rounded up, unlike in
    // the pixmap path. Indices 3 and -1 match no color and paint black.
    for (int i = 0; i < 5; ++i)
        paint(before[i], i);
    // With the dithermap in use its one color takes index 2, and the fixed color moves up to 3.
    wm_InstallWindowDithermap(k.w, t, 1);
    const Case after[] = {{2, 0x0000FF}, {3, 0x808080}};
    paint(after[0], 5);
    paint(after[1], 6);

    ColorPtr out = create_ColorPtr();
    wm_ColormapIndex2ColorPtr(k.w, 1, out);
    EXPECT_EQ(get_ColorPtr_red(out), 0.0);
    EXPECT_EQ(get_ColorPtr_green(out), 1.0);
    EXPECT_EQ(get_ColorPtr_blue(out), 0.0);

    // The table refers to the fixed color, so the color is taken out before it is destroyed.
    remove_ColorPtr_from_fixed_data(grey, t);
    destroy_ColorPtr(out);
    destroy_ColorPtr(grey);
    set_current_Window(nullptr);
    destroy_ColortablePtr(t);
}

TEST(RasterDriver, PolygonMarkersAreFilledAndFramedThroughRenderPoly)
{
    Canvas k(40, 40);
    ColorPtr fill = create_ColorPtrFromRGB(0, 0, 1), frame = create_ColorPtrFromRGB(1, 0, 0);
    // Green differs from both marker colors, so the fill at the end can show which foreground is
    // current.
    k.fg(0, 1, 0);
    wm_SetLineMarker(k.w, MarkerSquare);
    wm_SetMarkerSize(k.w, 15.0); // 20 pixels at 96 dots per inch: half 10, square of side 2 x 8
    wm_SetLineMarkerFillColor(k.w, fill);
    wm_SetLineMarkerFrameColor(k.w, frame);
    wm_DrawMarker(k.w, 20, 20);
    EXPECT_EQ(k.at(20, 20), 0x0000FFu);
    EXPECT_EQ(k.at(12, 20), 0xFF0000u); // the left edge, x - 8
    EXPECT_EQ(k.at(28, 28), 0xFF0000u); // the bottom right corner
    // The frame's right edge runs through x = 20 + 8 = 28, so 29 is the first column outside.
    EXPECT_EQ(k.at(29, 20), kWhite);
    // The foreground is restored after the markers.
    Rect r = rect(0, 0, 2, 2);
    wm_PaintRect(k.w, &r);
    EXPECT_EQ(k.at(0, 0), 0x00FF00u);
    // The window must not be left holding marker colors that are about to be destroyed.
    wm_SetLineMarkerFillColor(k.w, nullptr);
    wm_SetLineMarkerFrameColor(k.w, nullptr);
    destroy_ColorPtr(fill);
    destroy_ColorPtr(frame);
}

TEST(RasterDriver, ExclusiveOrModeUndoesItself)
{
    Canvas k(10, 10);
    ColorPtr c = create_ColorPtrFromRGB(1.0, 1.0, 0.0);
    wm_SetDrawMode(k.w, 1, c);
    Rect r = rect(2, 2, 6, 6);
    wm_PaintRect(k.w, &r);
    // 0xFFFFFF xor 0xFFFF00 is 0x0000FF, and a second xor with 0xFFFF00 gives 0xFFFFFF again, so
    // the whole canvas ends up white.
    EXPECT_EQ(k.at(3, 3), 0x0000FFu); // white xor yellow
    wm_PaintRect(k.w, &r);
    EXPECT_EQ(k.count(kWhite), 100);
    wm_SetDrawMode(k.w, 0, nullptr);
    destroy_ColorPtr(c);
}

TEST(RasterDriver, WindowsAreCreatedWhole)
{
    MethodRec m = raster_create_methods();
    // A zero width, a negative height, a zero resolution and a size of 2^60 pixels are each
    // refused with null instead of an exception.
    EXPECT_EQ(raster_create_window(m, 0, 10, 96.0), nullptr);
    EXPECT_EQ(raster_create_window(m, 10, -1, 96.0), nullptr);
    EXPECT_EQ(raster_create_window(m, 10, 10, 0.0), nullptr);
    EXPECT_EQ(raster_create_window(m, 1 << 30, 1 << 30, 96.0), nullptr);
    // Every allocation failing in turn: either a whole window or none, and nothing left behind.
    for (long failing = 1;; ++failing) {
        // The injector lives for one round and fails the allocation numbered failing. The loop
        // ends with the first round in which nothing failed, so it needs no knowledge of how many
        // allocations a window takes.
        qztest::AllocationFaults faults(failing);
        WindowRec w = nullptr;
        try {
            w = raster_create_window(m, 8, 4, 72.0);
        } catch (const qzgui::HostError &e) {
            // A failed creation may return null or throw. Either is accepted, provided the error
            // number is that of exhausted memory.
            EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
        }
        if (w) {
            EXPECT_EQ(raster_width(w), 8);
            EXPECT_EQ(raster_height(w), 4);
            EXPECT_EQ(raster_get_pixel(w, 7, 3), kWhite);
            EXPECT_EQ(wm_PixelsPerPoint(w), 1.0);
            raster_destroy_window(w);
        } else {
            // A missing window is only acceptable if an allocation really was made to fail.
            EXPECT_TRUE(faults.failed());
        }
        // By now the window has been destroyed or was never made, so neither allocator may have a
        // block outstanding.
        EXPECT_EQ(faults.live_ut(), 0) << failing;
        EXPECT_EQ(faults.live_ny(), 0) << failing;
        if (!faults.failed())
            break;
    }
    wm_Destroy(m);
}

TEST(RasterDriver, AFailedRegionUnionLeavesTheRegionAsItWas)
{
    // No Canvas is built here, so the test has to install the layer that the ws_ region functions
    // work through.
    raster_install_ws_layer();
    void *region = ws_CreateClipRegion();
    Rect r = rect(0, 0, 4, 4);
    // The same rectangle is added each time and still counted, so a region keeps duplicates and
    // does not merge them.
    for (int i = 0; i < 4; ++i)
        ws_UnionRectRegion(&r, region);
    {
        qztest::AllocationFaults faults(1); // the fifth rectangle needs a larger list
        EXPECT_THROW(ws_UnionRectRegion(&r, region), qzgui::HostError);
    }
    EXPECT_EQ(raster_region_count(region), 4);
    // With the injector out of scope the same call succeeds, which shows that the region is still
    // usable after the failure.
    ws_UnionRectRegion(&r, region);
    EXPECT_EQ(raster_region_count(region), 5);
    raster_destroy_region(region);
}

TEST(RasterDriver, LargePolygonsRaiseOnExhaustedScratchBeforeDrawing)
{
    Canvas k(20, 20);
    std::vector<int16_t> ring;
    // The points go round a circle of radius 8 about (10, 10), so the ring stays within 2 to 18 on
    // a 20 x 20 canvas. The cast drops fractions, so some neighbouring points coincide.
    for (int i = 0; i < 100; ++i) {
        const double a = i * 2.0 * 3.14159265358979 / 100;
        ring.push_back(static_cast<int16_t>(10 + 8 * std::cos(a)));
        ring.push_back(static_cast<int16_t>(10 + 8 * std::sin(a)));
    }
    // The record points into the vector's storage, so the vector must not grow from here on.
    PolyRec poly{ring.data(), 100};
    k.fg(0, 0, 0);
    {
        qztest::AllocationFaults faults(1);
        EXPECT_THROW(wm_PaintPoly(k.w, &poly, 0, 0), qzgui::HostError);
        EXPECT_EQ(faults.live_ny(), 0);
    }
    // All 400 pixels are still white: the scratch memory is obtained before the first pixel is
    // written, so a failure cannot leave a partial shape.
    EXPECT_EQ(k.count(kWhite), 400);
    wm_PaintPoly(k.w, &poly, 0, 0);
    EXPECT_EQ(k.at(10, 10), kBlack);
}

} // namespace
