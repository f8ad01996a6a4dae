// Caller-supplied sizes, counts, indices and coordinates at their extremes: zero, negative,
// huge, infinite and NaN. Each operation must give its documented result, or at least a defined
// one (the sanitizer build checks that no undefined behaviour happens on the way).
#include "fault_injection.h"
#include "recording_driver.h"

#include "qzgui/qzgui.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Doubles a caller might pass where a size, position or factor is expected.
const double kOddDoubles[] = {0.0, -0.0, -1.0, 0.5, 1e300, -1e300, kInf, -kInf, kNaN, -kNaN,
                              2147483648.0, -2147483649.0, 4294967296.0, 65536.5, -32768.5, 1e-310};
// 32-bit integers at and around every boundary the library narrows to.
const int32_t kOddInts[] = {0, 1, -1, 2, 15, 16, 255, 256, 32767, 32768, -32768, -32769, 65535, 65536,
                            INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
// Marker sizes are int16_t, so the marker tests loop over this table of 16-bit limits and their
// neighbors instead of kOddInts.
const int16_t kOdd16[] = {0, 1, -1, 32767, -32768, 32766, -32767, 255, -256};

// The hit tests return an int. Comparing with 0 and 1 also rejects other nonzero answers, which a
// plain truth check would accept.
bool is_truth(int v) { return v == 0 || v == 1; }

// ---- rectangles ------------------------------------------------------------------------

TEST(BadInputRect, ArithmeticWrapsAtTheThirtyTwoBitLimits)
{
    // An offset adds dh to both left and right, while an inset adds it to left and subtracts it
    // from right; dv does the same for top and bottom. In the third row the inset right edge is 10
    // - INT32_MIN = 2147483658, which wraps to INT32_MIN + 10, the same value the offset gives.
    const struct {
        int32_t left, top, right, bottom, dh, dv;
        int32_t off_left, off_top, off_right, off_bottom;   // after guiOffsetRect
        int32_t in_left, in_top, in_right, in_bottom;       // after guiInsetRect
    } cases[] = {
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 1, 1, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN,
         INT32_MIN, INT32_MIN, INT32_MAX - 1, INT32_MAX - 1},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, -1, -1, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX,
         INT32_MAX, INT32_MAX, INT32_MIN + 1, INT32_MIN + 1},
        {0, 0, 10, 10, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN + 10, INT32_MIN + 10,
         INT32_MIN, INT32_MIN, INT32_MIN + 10, INT32_MIN + 10},
    };
    for (const auto &c : cases) {
        Rect r, s;
        guiSetRect(&r, c.left, c.top, c.right, c.bottom);
        // The copy is taken before guiOffsetRect changes r in place, so the inset starts from the
        // same corners as the offset.
        s = r;
        guiOffsetRect(&r, c.dh, c.dv);
        EXPECT_EQ(r.left, c.off_left);
        EXPECT_EQ(r.top, c.off_top);
        EXPECT_EQ(r.right, c.off_right);
        EXPECT_EQ(r.bottom, c.off_bottom);
        guiInsetRect(&s, c.dh, c.dv);
        EXPECT_EQ(s.left, c.in_left);
        EXPECT_EQ(s.top, c.in_top);
        EXPECT_EQ(s.right, c.in_right);
        EXPECT_EQ(s.bottom, c.in_bottom);
    }

    // Widths and heights of rectangles that span more than 2^31 wrap too.
    Rect wide;
    guiSetRect(&wide, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    // INT32_MAX - INT32_MIN is 2^32 - 1, which wraps to -1 in 32 bits.
    EXPECT_EQ(guiRectWidth(&wide), -1);
    EXPECT_EQ(guiRectHeight(&wide), -1);
    Rect unit;
    guiSetRect(&unit, 0, 0, -1, -1);
    // The unit rectangle runs from 0 to -1, so its width and height are -1 as well. The two count
    // as the same size because the wrapped sizes are what is compared.
    EXPECT_EQ(guiAreRectsSameSize(&wide, &unit), 1);

    // Intersection and union compare exactly over the whole range.
    Rect a, b, out;
    guiSetRect(&a, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    // This rectangle lies wholly inside a, so the intersection must be b itself and the union a.
    // Comparing edges by subtracting them would overflow here and could pick the wrong one.
    guiSetRect(&b, INT32_MAX - 1, -5, INT32_MAX, 5);
    EXPECT_EQ(guiSectRect(&a, &b, &out), 1);
    EXPECT_TRUE(guiEqualRect(&out, &b));
    guiUnionRect(&a, &b, &out);
    EXPECT_TRUE(guiEqualRect(&out, &a));
    Point16 corner = {32767, -32768};
    EXPECT_EQ(guiPointInRect(corner, &a), 1);
    EXPECT_EQ(guiPtInRect(corner, &a), 1);
}

// ---- point tests, polygons and markers ---------------------------------------------------

TEST(BadInputGeometry, ShapeTestsAnswerZeroOrOneForAnyRadiusAndTolerance)
{
    int16_t tri[] = {0, 0, 10, 0, 0, 10};
    int16_t far[] = {-32768, -32768, 32767, -32768, 32767, 32767, -32768, 32767};
    // Only the first two entries are real areas. The counts 0, -1 and INT32_MIN must keep the
    // vertex loop from running, and a count of 2 leaves a single line. The bounds calls below pick
    // entries 0 and 3 by position, so the order matters.
    PolyRec polys[] = {{tri, 3}, {far, 4}, {tri, 0}, {tri, -1}, {tri, INT32_MIN}, {tri, 2}};
    const GeoPoint points[] = {{0, 0}, {3, 3}, {-32768, -32768}, {32767, 32767}, {32767, -32768}};
    for (double d : kOddDoubles) {
        SCOPED_TRACE(d);
        for (GeoPoint p : points) {
            EXPECT_TRUE(is_truth(geoPtInCircle(p, GeoPoint{0, 0}, d)));
            EXPECT_TRUE(is_truth(geoPtInOval(p, GeoPoint{0, 0}, d, d)));
            EXPECT_TRUE(is_truth(geoPtInOval(p, GeoPoint{-32768, 32767}, 1.0, d)));
            for (const PolyRec &poly : polys) EXPECT_TRUE(is_truth(geoPtInPolygon(p, d, &poly)));
        }
        Rect bounds;
        // The bounds are not checked here, since most of these tolerances have no sensible result.
        // The calls are made for the conversion of d to integer edges, which must be defined even
        // for NaN and 1e300.
        geoFindPolyBounds(&polys[0], d, &bounds);
        geoFindPolyBounds(&polys[3], d, &bounds);
    }
    // A polygon with no vertices (or a negative count) contains nothing at any tolerance.
    for (int32_t count : {0, -1, INT32_MIN}) {
        PolyRec empty = {tri, count};
        // With a tolerance of 1e300 any edge at all would be near enough to the point, so 0 shows
        // that no edge was looked at.
        EXPECT_EQ(geoPtInPolygon(GeoPoint{0, 0}, 1e300, &empty), 0);
        Rect bounds;
        geoFindPolyBounds(&empty, 0.0, &bounds);
        // With no vertex to narrow them, the bounds stay at the opposite ends of the 16-bit range,
        // moved by one: top is -32767 and left is 32766, an inside-out rectangle.
        EXPECT_EQ(bounds.top, -32768 + 1);
        EXPECT_EQ(bounds.left, 32767 - 1);
    }
    // An infinite radius holds every point; a NaN one none.
    EXPECT_EQ(geoPtInCircle(GeoPoint{-32768, 32767}, GeoPoint{32767, -32768}, kInf), 1);
    // The point is the center itself, at distance 0, but every ordered comparison with NaN is
    // false.
    EXPECT_EQ(geoPtInCircle(GeoPoint{0, 0}, GeoPoint{0, 0}, kNaN), 0);
}

TEST(BadInputGeometry, MarkerOutlinesAtExtremeSizesAndCenters)
{
    // Room for 13 vertices of two coordinates each, the largest count accepted below. The buffer
    // has no slack, so a marker with more vertices would write past its end.
    int16_t vertices[2 * 13];
    for (int32_t type : {-1, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, INT32_MAX, INT32_MIN}) {
        for (int16_t size : kOdd16) {
            for (GeoPoint c : {GeoPoint{0, 0}, GeoPoint{32767, 32767}, GeoPoint{-32768, -32768}}) {
                // No marker has a negative vertex count, so -99 still being there afterwards shows
                // that geoGetMarkerPoly left the record alone.
                PolyRec poly = {vertices, -99};
                geoGetMarkerPoly(type, size, c, &poly);
                if (type < 5 || type > 12) {
                    EXPECT_EQ(poly.count, -99) << type; // nothing written for non-polygon types
                } else {
                    EXPECT_GE(poly.count, 4);
                    EXPECT_LE(poly.count, 13);
                }
            }
        }
    }
}

TEST(BadInputGeometry, MarkerHitTestsAtExtremeSizesTolerancesAndResolutions)
{
    qztest::RecordingDriver rec;
    for (double ppp : {1.0, 0.0, -3.0, 1e300, kInf, kNaN, 40000.0}) {
        // The resolution is something the window's driver answers, so the odd values are planted
        // as the recorded answer and not passed as an argument.
        rec.set_result("PixelsPerPoint", ppp);
        for (int32_t type : {-1, 0, 1, 2, 3, 4, 5, 11, 12, 13, 14, INT32_MIN}) {
            for (int16_t size : kOdd16) {
                // 65536 has no bits set in its low half, so a tolerance cut to 16 bits would turn
                // into 0.
                for (int32_t tol : {0, 1, -1, 7, INT32_MAX, INT32_MIN, 65536}) {
                    EXPECT_TRUE(is_truth(geoIsPtInMarkerTerritory(rec.window, GeoPoint{5, 5}, type, size, tol,
                                                                  GeoPoint{0, 0})));
                    // The two points sit at opposite corners of the coordinate range. Each
                    // difference is 65535 in size, which does not fit an int16_t.
                    EXPECT_TRUE(is_truth(geoIsPtInMarkerTerritory(rec.window, GeoPoint{-32768, 32767}, type,
                                                                  size, tol, GeoPoint{32767, -32768})));
                }
            }
        }
    }
}

TEST(BadInputGeometry, GridAndClosenessAtTheSixteenBitLimits)
{
    // The expected values fit adding 2, dividing by 5 with truncation toward zero, and multiplying
    // by 5 again. So 32764 gives 32766 / 5 = 6553 and then 32765, while -32764 gives -32762 / 5 =
    // -6552 and then -32760. The sum 32767 + 2 has to be formed in more than 16 bits.
    const struct {
        int16_t in, out;
    } cases[] = {{32767, 32765}, {32764, 32765}, {-32768, -32765}, {-32764, -32760}, {0, 0}};
    for (const auto &c : cases) {
        GeoPoint p = {c.in, c.in};
        grid(&p);
        EXPECT_EQ(p.h, c.out) << c.in;
        EXPECT_EQ(p.v, c.out) << c.in;
    }
    GeoPoint a = {-32768, -32768}, b = {32767, 32767};
    // The coordinates differ by -65535, which would become 1 if it were cut to 16 bits and make
    // the farthest corners look like neighbors.
    EXPECT_EQ(close_enough(&a, &b), 0);
    EXPECT_EQ(close_enough(&a, &a), 1);
}

// ---- marker drawing and the pen -----------------------------------------------------------

TEST(BadInputMarkers, DrawingAtAnySizeAndPositionRestoresTheState)
{
    qztest::RecordingDriver rec;
    rec.set_result("PixelWidthPerIn", 72.0);
    // Three different colors are used so that restoring the frame or fill color by mistake would
    // show in the check on the current color.
    ColorPtr frame = create_ColorPtrFromRGB(1.0, 0.0, 0.0);
    ColorPtr fill = create_ColorPtrFromRGB(0.0, 1.0, 0.0);
    ColorPtr fg = create_ColorPtrFromRGB(0.0, 0.0, 1.0);
    wm_SetLineMarkerFrameColor(rec.window, frame);
    wm_SetLineMarkerFillColor(rec.window, fill);
    wm_SetFGColorPtr(rec.window, fg);
    wm_SetLineType(rec.window, 4);
    std::vector<double> points;
    // Each x is paired with four values of y, and every point takes three doubles, so 16 x 4 = 64
    // points are drawn per call.
    for (double x : kOddDoubles) {
        for (double y : {0.0, kNaN, -1e300, 32767.0}) {
            points.push_back(x);
            points.push_back(y);
            points.push_back(0.0);
        }
    }
    const int32_t n = static_cast<int32_t>(points.size() / 3);
    for (int32_t type : {-1, 0, 1, 2, 3, 4, 5, 8, 11, 12, 13, 14, INT32_MAX, INT32_MIN}) {
        for (double size : kOddDoubles) {
            SCOPED_TRACE(std::to_string(type) + " at size " + std::to_string(size));
            wm_SetLineMarker(rec.window, type);
            wm_SetMarkerSize(rec.window, size);
            wm_DrawMarkers(rec.window, points.data(), n);
            ColorSpec cur;
            wm_GetCurrentColor(rec.window, &cur);
            // Drawing selects the marker's own colors on the way. Afterwards the current color
            // must again be the foreground set above, held as a pointer in an integer field.
            EXPECT_EQ(cur.faceKind, 2);
            EXPECT_EQ(cur.faceColor, reinterpret_cast<intptr_t>(fg));
        }
    }
    // Counts of zero and below draw nothing, but the colors and line type are still saved,
    // selected and restored.
    for (int32_t count : {0, -1, INT32_MIN}) {
        // Earlier calls are dropped from the record, so the counts below belong to this one
        // drawing.
        rec.clear();
        wm_SetLineMarker(rec.window, 5);
        wm_SetMarkerSize(rec.window, 10.0);
        wm_DrawMarkers(rec.window, points.data(), count);
        EXPECT_TRUE(rec.only({"RenderPoly", "Point", "PaintOval", "FrameOval", "LineTo", "PaintDot"}).empty());
        // One call selects a line type for the markers and the second puts the saved one back.
        EXPECT_EQ(rec.only({"SetLineType"}).size(), 2u);
    }
    // The window state refers to these colors by pointer during all the drawing above, so they can
    // only be destroyed at the end.
    destroy_ColorPtr(frame);
    destroy_ColorPtr(fill);
    destroy_ColorPtr(fg);
}

TEST(BadInputMarkers, PenAndSmallStateFieldsKeepTheirLowBits)
{
    qztest::RecordingDriver rec;
    for (int32_t v : kOddInts) {
        wm_MoveTo(rec.window, v, v);
        wm_LineTo(rec.window, v, v);
        wm_SetPrintingFlag(rec.window, v);
        // Only the low byte of the flag is kept: -1 reads back as 255, and 256 reads back as 0
        // although it was nonzero when set.
        EXPECT_EQ(wm_GetPrintingFlag(rec.window), v & 0xff);
        wm_SetExposePending(rec.window, v);
        EXPECT_EQ(wm_IsExposePending(rec.window), v & 0xff);
    }
    // Pass-through counts reach the driver unchanged; the library does not read the points.
    for (int32_t count : {0, -1, INT32_MIN, INT32_MAX}) wm_PolyLine(rec.window, nullptr, count, 0);
}

// ---- fixed color lists --------------------------------------------------------------------

TEST(BadInputColor, FixedColorListsOfNoColors)
{
    qztest::RecordingDriver rec;
    for (int32_t count : {0, -1, -21, INT32_MIN}) {
        SCOPED_TRACE(count);
        rec.clear();
        // A new counter is made for each count, so the checks on allocations and live blocks cover
        // this round only.
        qztest::AllocationFaults faults;
        wm_AllocateFixedColors(rec.window, nullptr, count, 0);
        // A negative count multiplied into a byte size would turn into an enormous unsigned
        // request, so the count has to be tested before the allocator is called.
        EXPECT_EQ(faults.allocations(), 0);
        wm_DeallocateFixedColors(rec.window, nullptr, count, 0);
        EXPECT_TRUE(rec.only({"AllocateFixedColors", "DeallocateFixedColors"}).empty());
        EXPECT_EQ(faults.live_ut(), 0);
    }
}

TEST(BadInputColor, ColorVectorsShorterThanOneColor)
{
    ColortablePtr t = create_ColortablePtr();
    double values[3] = {0.5, 0.5, 0.5};
    // A vector's length counts doubles, not colors. Three make one color, so lengths 1 and 2
    // divide down to 0 colors.
    for (int32_t length : {0, 1, 2}) {
        ColorVector v = {length, values};
        set_ColortablePtr_colormap_data(t, &v);
        EXPECT_EQ(get_ColortablePtr_colormap_length(t), 0);
        set_ColortablePtr_dithermap_data(t, &v);
        EXPECT_EQ(get_ColortablePtr_dithermap_length(t), 0);
    }
    // NaN intensities pass the range check and never match a fixed color they were not made of.
    double nan3[3] = {kNaN, kNaN, kNaN};
    ColorVector v = {3, nan3};
    set_ColortablePtr_colormap_data(t, &v);
    EXPECT_EQ(get_ColortablePtr_colormap_length(t), 1);
    for (double d : kOddDoubles) {
        ColorPtr c = create_ColorPtrFromRGB(d, d, d);
        add_ColorPtr_to_fixed_data(c, t);
        // NaN is unequal even to itself, so a lookup by intensities alone would miss the color
        // just added. It must still return an index inside the list.
        const int32_t index = fixed_ColorPtr_to_index(c, t);
        EXPECT_GE(index, 0);
        EXPECT_LT(index, get_ColortablePtr_fixed_length(t));
        // Taking the color out again gives back the index it was found at and keeps it from being
        // matched in the next round. The length of 0 after the loop confirms that nothing stayed
        // behind.
        EXPECT_EQ(remove_ColorPtr_from_fixed_data(c, t), index);
        destroy_ColorPtr(c);
    }
    EXPECT_EQ(get_ColortablePtr_fixed_length(t), 0);
    destroy_ColortablePtr(t);
}

// ---- fonts and text metrics -------------------------------------------------------------

TEST(BadInputFont, MetricsOfIndicesOutsideTheTables)
{
    // Valid indices run from 0 to 43, the range guiDetermineAFMindex is held to further down, so
    // 44 is the first one past the end and -1 the last one before the start.
    const int indices[] = {-1, 44, 45, 1000, INT_MAX, INT_MIN};
    // Bytes such as \xff and \x80 are negative where char is signed. Used directly as a table
    // index they would reach in front of the table.
    const char *texts[] = {"", "AV", "\xff\x80\x01", "T\xad"};
    for (int index : indices) {
        SCOPED_TRACE(index);
        EXPECT_NE(guiGetAfmFontName(index), nullptr);
        for (const char *text : texts) {
            const uint32_t w = guiStringWidthDPI(text, 1, index, 10.0, 72.0);
            EXPECT_EQ(guiStringWidthDPI(text, 1, index, 10.0, 72.0), w); // defined: the same each time
            EXPECT_EQ(guiAfmStringKerning(text, index), 0);
            // Neither value can be -7 after the call for an empty text, so the two checks for 0
            // also show that both outputs were written.
            int ascent = -7, descent = -7;
            guiStringExtremeAscentDescentDPI(text, &ascent, &descent, 0, index, 10.0, 72.0);
            if (!*text) {
                EXPECT_EQ(ascent, 0);
                EXPECT_EQ(descent, 0);
            }
        }
        guiStringHeightDPI(index, 10.0, 72.0);
        guiStringDescentDPI(index, 10.0, 72.0);
    }
}

TEST(BadInputFont, MeasuresOfAnySizeAndResolution)
{
    // The long text makes the sum of letter widths large too, so that overflow is tried in the sum
    // as well as in the scale factors.
    std::string longtext(100000, 'W');
    for (double size : kOddDoubles) {
        for (double dpi : kOddDoubles) {
            guiStringWidthDPI("Hello", 0, 12, size, dpi);
            guiStringWidthDPI(longtext.c_str(), 1, 12, size, dpi);
            guiStringHeightDPI(12, size, dpi);
            guiStringDescentDPI(12, size, dpi);
            int a = 0, d = 0;
            guiStringExtremeAscentDescentDPI("gx", &a, &d, 0, 12, size, dpi);
        }
    }
    // Negative and zero sizes measure nothing wide (the width is unsigned).
    EXPECT_EQ(guiStringWidthPoints("AV", 0, 12, 0.0), 0u);
    // Converting a negative double or a NaN to an unsigned integer is undefined in C++, so the
    // width has to be brought to 0 before the conversion.
    EXPECT_EQ(guiStringWidthPoints("AV", 0, 12, -10.0), 0u);
    EXPECT_EQ(guiStringWidthPoints("AV", 0, 12, kNaN), 0u);

    // Font sizes that round outside an int still give a point size.
    FontRec *f = create_font();
    for (double size : kOddDoubles) {
        font_set_size(f, size);
        font_get_pointsize(f);
        // The size must come back exactly as given, even where the rounded point size cannot
        // follow it. NaN needs its own branch because it never equals itself.
        EXPECT_TRUE(std::isnan(size) ? std::isnan(font_get_size(f)) : font_get_size(f) == size);
    }
    destroy_font(f);
}

TEST(BadInputFont, LongAndOddFontNames)
{
    FontRec *f = create_font();
    // Lengths 127 and 128 lie on either side of the point where a 128-byte buffer, terminator
    // included, would overflow by one.
    const std::string names[] = {"", " ", std::string(127, ' '), std::string(128, 'a'), std::string(100000, 'b'),
                                 "\xff\xfe", "Helvetica" + std::string(500, ' ') + "Narrow"};
    for (const std::string &name : names) {
        font_set_name(f, name.c_str());
        for (int weight : {INT_MIN, -1, 2, 3, INT_MAX}) {
            for (int angle : {INT_MIN, 1, 2, INT_MAX}) {
                font_set_weight(f, weight);
                font_set_angle(f, angle);
                // The start value of -1 fails the lower bound, so the check also catches a call
                // that returns without setting an index.
                int index = -1;
                guiDetermineAFMindex(f, &index);
                EXPECT_GE(index, 0);
                // Every combination must end at one of the 44 fonts, even when the name, weight
                // and angle fit none of them.
                EXPECT_LE(index, 43);
            }
        }
    }
    destroy_font(f);
}

// ---- drawing helpers and Bresenham points -----------------------------------------------

TEST(BadInputDrawing, PointMappingBetweenExtremeRectangles)
{
    Rect from, to;
    guiSetRect(&from, 0, 0, 1, 1);
    guiSetRect(&to, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    for (int32_t v : kOddInts) {
        int32_t x = v, y = v;
        drLocal2Global(&from, &to, &x, &y);
        // drLocal2Global changes its coordinates in place, so the mapping in the other direction
        // gets fresh copies. The results are not compared; both mappings only have to be defined,
        // although one rectangle is 2^32 - 1 wide and the other 1.
        int32_t x2 = v, y2 = v;
        drLocal2Global(&to, &from, &x2, &y2);
    }
}

TEST(BadInputDrawing, BresenhamPointsBetweenAnyTwoVertices)
{
    const int16_t ends[][2] = {{0, 0}, {32767, 32767}, {-32768, -32768}, {32767, -32768}, {-32768, 32767},
                               {1, 7}, {-32768, 0}};
    for (const auto &p0 : ends) {
        for (const auto &p1 : ends) {
            for (int32_t max = 0; max <= 15; ++max) {
                PolyRec *r = uiBresenhamPolygon2(p0, p1, max);
                ASSERT_NE(r, nullptr);
                EXPECT_GE(r->count, 0);
                EXPECT_LE(r->count, 15);
                // Extents past 16383 wrap in the 16-bit walk; below that no points are asked for.
                const int32_t dx = p1[0] - p0[0], dy = p1[1] - p0[1];
                // Asking for no points gives none only for short extents. Among these vertices
                // that means a vertex paired with itself, or (0, 0) paired with (1, 7).
                if (max == 0 && std::abs(dx) < 16384 && std::abs(dy) < 16384) { EXPECT_EQ(r->count, 0); }
            }
        }
    }
}

} // namespace

namespace {

// Stated caller preconditions are checked in debug builds.
#ifndef NDEBUG
TEST(BadInputDeathTest, DebugBuildsAssertStatedPreconditions)
{
    // In this style each death check starts the test program again and runs this test up to the
    // failing statement, so the setup before it must be repeatable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ColortablePtr t = create_ColortablePtr();
    // A new table has no fixed colors, so index 0 is already one past the end.
    EXPECT_DEATH(fixed_index_to_usage(0, t), "fixed-color list");
    EXPECT_DEATH(fixed_index_to_usage(-1, t), "fixed-color list");
    double values[3] = {0.5, 0.5, 0.5};
    // -3 is a multiple of three, so the sign is the only thing wrong with this length.
    ColorVector v = {-3, values};
    EXPECT_DEATH(set_ColortablePtr_colormap_data(t, &v), "length is a count");
    // The failing calls ran in child processes, so the table still exists in this one and has to
    // be freed.
    destroy_ColortablePtr(t);
    Bump *b = CreateBump(3, 2, 0, 0);
    // The first index is the row. The bump is 3 wide and 2 high, so 2 would be a valid column but
    // lies past rows 0 and 1.
    EXPECT_DEATH(GetBumpBit(b, 2, 0), "a cell of the bump");
    EXPECT_DEATH(SetBumpBit(b, 0, -1, 1), "a cell of the bump");
    DestroyBump(b);
}
#endif

} // namespace
