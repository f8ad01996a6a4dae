// Marker drawing through the window's driver: the exact driver calls of every marker type.
#include "qzgui/qzgui.h"
#include "recording_driver.h"
#include "test_marker_model.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

using qztest::fmt;
using qztest::RecordingDriver;
using Calls = std::vector<std::string>;

namespace {

// Compares the driver calls made while markers are drawn with lists written out by hand or
// produced by a reference model. A test sets type, size and colors on the window, then calls
// draw(), which empties the log, draws and returns what the driver recorded; calls made by the
// setters are thus left out. Points are triples of which the third value is not read. For model
// comparisons state() must be taken before draw(), and the foreground kept, because drawing can
// change the current color. The last test swaps the recording driver for one that checks each
// outline as it arrives.
struct Fixture {
    RecordingDriver drv;
    WindowRec w = drv.window;
    ColorPtr frame = create_ColorPtrFromRGB(1, 0, 0);
    ColorPtr fill = create_ColorPtrFromRGB(0, 1, 0);
    ColorPtr fg = create_ColorPtrFromRGB(0, 0, 1);
    // At 72 pixels per inch a marker size in points equals its size in pixels, so the numbers in
    // the tests can be read as pixels.
    Fixture() { drv.set_result("PixelWidthPerIn", 72.0); }
    ~Fixture()
    {
        destroy_ColorPtr(frame);
        destroy_ColorPtr(fill);
        destroy_ColorPtr(fg);
    }
    void markers(int type, double size)
    {
        wm_SetLineMarker(w, type);
        wm_SetMarkerSize(w, size);
    }
    // Unless told otherwise, starts with no foreground recorded, so nothing is restored.
    Calls draw(std::vector<double> pts, int count, bool keepForeground = false)
    {
        // A recorded foreground would add a color call before the final line type, so it is
        // dropped first. Tests of the restore itself pass keepForeground.
        if (!keepForeground)
            wm_SetFGColorPtr(w, nullptr);
        // Has to come after the foreground is dropped and right before drawing, so that the result
        // holds calls of wm_DrawMarkers alone.
        drv.clear();
        wm_DrawMarkers(w, pts.data(), count);
        return drv.calls;
    }
    // Snapshot of what the model needs. Pixels per inch are read from the recording driver's
    // preset result, not through the window, so taking the snapshot does not query the driver.
    model::DrawState state()
    {
        model::DrawState st;
        st.ppi = drv.result("PixelWidthPerIn");
        st.markerSize = wm_GetMarkerSize(w);
        st.type = wm_GetLineMarker(w);
        wm_GetMarkerColor(w, &st.marker);
        wm_GetCurrentColor(w, &st.current);
        st.lineType = wm_GetLineType(w);
        return st;
    }
    std::string c(ColorPtr color) { return "SetFGColorPtr(w, " + fmt(color) + ")"; }
};

// Every expected list opens with the resolution query, then the frame color if there is one, then
// line type 0. It closes with the window's own line type.
const char *kSetup = "PixelWidthPerIn(w)";
const char *kLine0 = "SetLineType(w, 0)";

} // namespace

TEST(MarkerDraw, PlusAtSeventyTwoPixelsPerInch)
{
    Fixture f;
    f.markers(MarkerPlus, 6);
    wm_SetLineMarkerFrameColor(f.w, f.frame);
    // Half of 6 is 3, so the strokes run from 10 - 3 = 7 to 13 across and from 17 to 23 down. The
    // last kLine0 is the restored line type, not a second setup.
    Calls want = {kSetup, f.c(f.frame), kLine0, "MoveTo(w, 7, 20)", "LineTo(w, 13, 20)",
                  "MoveTo(w, 10, 17)", "LineTo(w, 10, 23)", kLine0};
    EXPECT_EQ(f.draw({10, 20}, 1), want);
    int16_t h, v;
    wm_GetPen(f.w, &h, &v);
    // The pen stays at the end of the vertical stroke; drawing does not put it back.
    EXPECT_EQ(h, 10);
    EXPECT_EQ(v, 23);
}

TEST(MarkerDraw, AsteriskDrawsAllPlusesThenAllCrosses)
{
    Fixture f;
    f.markers(MarkerAsterisk, 20); // px 20, half 10, d = trunc(20 / 2.828...) = 7
    wm_SetLineMarkerFrameColorIndex(f.w, 4);
    // The strokes are grouped by shape, not by point: the pluses of both points come first, then
    // both crosses. Around (100, 50) the plus reaches 10 pixels, 90 to 110, and the cross 7, 93 to
    // 107.
    Calls want = {kSetup, "SetFGColormapIndex(w, 4)", kLine0,
                  "MoveTo(w, -10, 0)", "LineTo(w, 10, 0)", "MoveTo(w, 0, -10)", "LineTo(w, 0, 10)",
                  "MoveTo(w, 90, 50)", "LineTo(w, 110, 50)", "MoveTo(w, 100, 40)", "LineTo(w, 100, 60)",
                  "MoveTo(w, -7, -7)", "LineTo(w, 7, 7)", "MoveTo(w, 7, -7)", "LineTo(w, -7, 7)",
                  "MoveTo(w, 93, 43)", "LineTo(w, 107, 57)", "MoveTo(w, 107, 43)", "LineTo(w, 93, 57)",
                  kLine0};
    // The 123 is the unread third value of the first point. The last point may leave its third
    // value out.
    EXPECT_EQ(f.draw({0, 0, 123, 100, 50}, 2), want);
}

TEST(MarkerDraw, PointMarkersBySize)
{
    Fixture f;
    wm_SetLineMarkerFrameColor(f.w, f.frame);
    struct Case { double size; Calls body; } cases[] = {
        {6.0, {"Point(w, 3, 4)"}},                               // px 6.0: single pixels
        {6.5, {"PaintDot(w, rect(l=1,t=2,r=5,b=6))"}},           // radius 1 raised to 2
        {13.0, {"PaintDot(w, rect(l=1,t=2,r=5,b=6))"}},          // radius 2
        {18.5, {"PaintDot(w, rect(l=0,t=1,r=6,b=7))"}},          // radius 3
    };
    for (const Case &c : cases) {
        f.markers(MarkerPoint, c.size);
        Calls want = {kSetup, f.c(f.frame), kLine0};
        want.insert(want.end(), c.body.begin(), c.body.end());
        want.push_back(kLine0);
        // The center (3.7, 4.2) is truncated to (3, 4) before the radius is applied, so radius 2
        // gives 1 to 5 across and 2 to 6 down.
        EXPECT_EQ(f.draw({3.7, 4.2}, 1), want) << c.size;
    }
}

TEST(MarkerDraw, SmallMarkersAreSinglePixelsForEveryType)
{
    Fixture f;
    for (int type : {-3, 0, 1, 2, 3, 4, 5, 9, 12, 13, 14, 99}) {
        f.markers(type, 1.9); // px 1.9, sz 1
        wm_SetLineMarkerFrameColor(f.w, f.frame);
        wm_SetLineMarkerFillColor(f.w, f.fill);
        // Below 2 pixels the shape no longer matters: even types without a shape, such as -3 and
        // 99, give one pixel per point in the frame color. The fill color is set too but not used.
        // Coordinates truncate toward zero, so -2.9 becomes -2.
        Calls want = {kSetup, f.c(f.frame), kLine0, "Point(w, 1, -2)", "Point(w, 30000, 0)", kLine0};
        EXPECT_EQ(f.draw({1.9, -2.9, 0, 30000.5, 0.1}, 2), want) << type;

        // No frame: the fill color draws the pixels, except for the line-shaped and point types.
        wm_SetLineMarkerFrameColor(f.w, nullptr);
        // Unknown types count as fillable here, so -3 and 99 are drawn with the fill color as
        // well.
        bool filled = type != 0 && type != 2 && type != 3 && type != 4;
        want = {kSetup, kLine0};
        if (filled) {
            want.push_back(f.c(f.fill));
            want.push_back("Point(w, 1, -2)");
        }
        want.push_back(kLine0);
        EXPECT_EQ(f.draw({1.9, -2.9}, 1), want) << type;
    }
}

TEST(MarkerDraw, SmallFillOfAnyOtherKindGoesByIndex)
{
    Fixture f;
    f.markers(MarkerSquare, 0.5);
    // Only the record's own fields can carry a kind other than 0, 1 and 2; reach it through the
    // frame setter's index form and the fill setter's, then check the fill path for kind 1.
    wm_SetLineMarkerFillColorIndex(f.w, 7);
    // With no frame color, nothing is selected between the resolution query and the line type; the
    // fill index is selected only afterwards.
    Calls want = {kSetup, kLine0, "SetFGColormapIndex(w, 7)", "Point(w, 0, 0)", kLine0};
    EXPECT_EQ(f.draw({0.5, 0.5}, 1), want);
}

TEST(MarkerDraw, CircleFillsBeforeFrames)
{
    Fixture f;
    f.markers(MarkerCircle, 10); // half 5; -0.5 - 5 truncates toward zero to -5
    wm_SetLineMarkerFillColor(f.w, f.fill);
    wm_SetLineMarkerFrameColor(f.w, f.frame);
    // All ovals are filled before the first is framed, which takes one color change per pass
    // instead of two per marker. The frame color is selected at the start and again after the
    // fills. The half size is added before truncation: for x = -0.5 the edges are -5.5 and 4.5,
    // giving -5 and 4, an oval 9 pixels wide.
    Calls want = {kSetup, f.c(f.frame), kLine0, f.c(f.fill),
                  "PaintOval(w, rect(l=5,t=15,r=15,b=25))", "PaintOval(w, rect(l=-5,t=-5,r=4,b=5))",
                  f.c(f.frame),
                  "FrameOval(w, rect(l=5,t=15,r=15,b=25))", "FrameOval(w, rect(l=-5,t=-5,r=4,b=5))",
                  kLine0};
    EXPECT_EQ(f.draw({10, 20, 0, -0.5, 0}, 2), want);

    wm_SetLineMarkerFrameColor(f.w, nullptr);
    want = {kSetup, kLine0, f.c(f.fill), "PaintOval(w, rect(l=5,t=15,r=15,b=25))", kLine0};
    EXPECT_EQ(f.draw({10, 20}, 1), want);

    wm_SetLineMarkerFillColor(f.w, nullptr);
    // With neither color, both passes are skipped and only the line type is set and put back.
    EXPECT_EQ(f.draw({10, 20}, 1), (Calls{kSetup, kLine0, kLine0}));
}

TEST(MarkerDraw, LineShapesNeedAFrameColor)
{
    Fixture f;
    wm_SetLineMarkerFillColor(f.w, f.fill);
    for (int type : {MarkerPlus, MarkerAsterisk, MarkerCross, MarkerPoint, MarkerNone}) {
        f.markers(type, 12);
        // A fill color alone gives these types nothing to draw with, and it is not selected
        // either. Size 12 keeps them clear of the single-pixel path.
        EXPECT_EQ(f.draw({10, 20}, 1), (Calls{kSetup, kLine0, kLine0})) << type;
    }
}

TEST(MarkerDraw, PolygonMarkersRenderTheirHalfSizeOutline)
{
    Fixture f;
    f.markers(MarkerSquare, 20); // half 10, D = ceil(7.8) = 8
    wm_SetLineMarkerFillColorIndex(f.w, 3);
    wm_SetLineMarkerFrameColor(f.w, f.frame);
    ColorSpec spec;
    // The driver receives fill and frame together in this spec, so no color call appears between
    // the polygons. The expected text is built from the same window state.
    wm_GetMarkerColor(f.w, &spec);
    std::string s = fmt(&spec);
    Calls want = {kSetup, f.c(f.frame), kLine0,
                  "SetLineJoin(w, 0)", "RenderPoly(w, poly[5:92,42 108,42 108,58 92,58 92,42], " + s + ")",
                  "SetLineJoin(w, 0)", "RenderPoly(w, poly[5:-9,-8 7,-8 7,8 -9,8 -9,-8], " + s + ")",
                  kLine0};
    EXPECT_EQ(f.draw({100.9, 50.9, 0, -1.5, 0.2}, 2), want);

    // Without any color the driver still receives the outline; it decides from the spec.
    wm_SetLineMarkerFillColor(f.w, nullptr);
    wm_SetLineMarkerFrameColor(f.w, nullptr);
    // Resolution query, line type, line join, polygon, line type.
    EXPECT_EQ(f.draw({0, 0}, 1).size(), 5u);
}

TEST(MarkerDraw, TypesWithoutAShapeDrawNothing)
{
    Fixture f;
    wm_SetLineMarkerFrameColor(f.w, f.frame);
    wm_SetLineMarkerFillColor(f.w, f.fill);
    f.markers(MarkerHexagram, 20);
    f.draw({0, 0}, 1); // leaves an outline in the shared marker polygon
    for (int type : {-1, 14, 1000, INT32_MIN, MarkerNone}) {
        f.markers(type, 20);
        // At this size a type without a shape adds no call after the setup, and must not render
        // the hexagram again. The single-pixel path for tiny markers does draw such types.
        EXPECT_EQ(f.draw({5, 5}, 1), (Calls{kSetup, f.c(f.frame), kLine0, kLine0})) << type;
    }
}

TEST(MarkerDraw, RestoresForegroundAndLineType)
{
    Fixture f;
    f.markers(MarkerPlus, 6);
    wm_SetLineMarkerFrameColor(f.w, f.frame);

    wm_SetLineType(f.w, LineTypeNone);
    // The foreground must be in place before drawing and draw() told to keep it, otherwise there
    // would be nothing to restore.
    wm_SetFGColorPtr(f.w, f.fg);
    Calls got = f.draw({10, 20}, 1, true);
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[4], "LineTo(w, 13, 20)"); // lines are drawn with type 0 meanwhile
    EXPECT_EQ(got[7], f.c(f.fg));
    EXPECT_EQ(got[8], kLine0);             // type 4 reaches the driver as 0
    // The window keeps its own value although the driver was given 0, so reading it back must
    // still return LineTypeNone.
    EXPECT_EQ(wm_GetLineType(f.w), LineTypeNone);
    ColorSpec cur;
    wm_GetCurrentColor(f.w, &cur);
    EXPECT_EQ(cur.faceKind, ColorKindPtr);
    EXPECT_EQ(cur.faceColor, reinterpret_cast<intptr_t>(f.fg));

    // Second round with a foreground given by colormap index: it has to come back as an index, not
    // as a color pointer.
    wm_SetLineType(f.w, 2);
    wm_SetFGColormapIndex(f.w, 9);
    got = f.draw({10, 20}, 1, true);
    EXPECT_EQ(got[got.size() - 2], "SetFGColormapIndex(w, 9)");
    EXPECT_EQ(got.back(), "SetLineType(w, 2)");

    // With no foreground recorded, the last marker color stays selected.
    wm_SetFGColorPtr(f.w, nullptr);
    got = f.draw({10, 20}, 1, true);
    EXPECT_EQ(got.back(), "SetLineType(w, 2)");
    EXPECT_EQ(got[got.size() - 2], "LineTo(w, 10, 23)");
    wm_GetCurrentColor(f.w, &cur);
    EXPECT_EQ(cur.faceKind, ColorKindPtr);
    EXPECT_EQ(cur.faceColor, reinterpret_cast<intptr_t>(f.frame));
}

TEST(MarkerDraw, NothingDrawnForNoPointsButStateStillCycles)
{
    // Without points only the frame selection, line type and restore reach the driver: no fill
    // color is selected, so a window without a foreground keeps none.
    Fixture f;
    // A fillIndex of 0 stands for no fill color at all.
    struct Case { int type; double size; bool frame; int fillIndex; bool foreground; } cases[] = {
        {MarkerCircle, 10, true, 0, true},
        {MarkerCircle, 10, false, 3, false},
        {MarkerCircle, 10, true, 3, false},
        {MarkerSquare, 1, false, 3, false}, // the small-marker path would select the fill too
        {MarkerPlus, 8, true, 0, true},
    };
    for (const Case &c : cases) {
        f.markers(c.type, c.size);
        wm_SetLineMarkerFrameColor(f.w, c.frame ? f.frame : nullptr);
        if (c.fillIndex)
            wm_SetLineMarkerFillColorIndex(f.w, c.fillIndex);
        else
            wm_SetLineMarkerFillColor(f.w, nullptr);
        wm_SetFGColorPtr(f.w, c.foreground ? f.fg : nullptr);
        Calls want = {kSetup};
        if (c.frame)
            want.push_back(f.c(f.frame));
        want.push_back(kLine0);
        if (c.foreground)
            want.push_back(f.c(f.fg));
        want.push_back(kLine0);
        for (int count : {0, -5}) {
            // Set again for each count: with a frame color and no foreground, the first run leaves
            // the frame color selected, and the second would then find a foreground to restore.
            wm_SetFGColorPtr(f.w, c.foreground ? f.fg : nullptr);
            EXPECT_EQ(f.draw({}, count, true), want) << c.type << " " << count;
            ColorSpec cur;
            wm_GetCurrentColor(f.w, &cur);
            // What stays current is the foreground if there was one, else the frame color, else
            // nothing.
            EXPECT_EQ(cur.faceKind, c.foreground || c.frame ? ColorKindPtr : ColorKindNone) << c.type;
            EXPECT_EQ(cur.faceColor, reinterpret_cast<intptr_t>(c.foreground ? f.fg : c.frame ? f.frame : nullptr));
        }
    }
}

TEST(MarkerDraw, CoordinatesSaturateAndWrap)
{
    Fixture f;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    f.markers(MarkerNone, 1);
    wm_SetLineMarkerFrameColor(f.w, f.frame);
    // Single pixels get the full 32-bit value. Out of range numbers and infinities go to the
    // nearer limit, and a NaN goes by its sign bit: nan to the largest value, -nan to the
    // smallest. 65541 passes unchanged.
    Calls got = f.draw({nan, -nan, 0, inf, -inf, 0, 3e9, -3e9, 0, 65536.0 + 5, -2147483648.9}, 4);
    Calls want = {kSetup, f.c(f.frame), kLine0,
                  "Point(w, 2147483647, -2147483648)", "Point(w, 2147483647, -2147483648)",
                  "Point(w, 2147483647, -2147483648)", "Point(w, 65541, -2147483648)", kLine0};
    EXPECT_EQ(got, want);

    f.markers(MarkerPlus, 6); // strokes keep the low 16 bits
    // 65536 + 10 keeps 10 in its low 16 bits, and 10 - 3 gives 7. The NaN becomes 2147483647,
    // whose low 16 bits read as -1.
    got = f.draw({65536.0 + 10, nan}, 1);
    EXPECT_EQ(got[3], "MoveTo(w, 7, -1)");
    EXPECT_EQ(got[4], "LineTo(w, 13, -1)");

    // A marker size beyond the 16-bit range wraps to a small whole size.
    f.markers(MarkerPlus, 65536.0 + 0.5);
    got = f.draw({0, 0}, 1);
    // The wrapped size is 0, so the plus turns into a single pixel.
    EXPECT_EQ(got[3], "Point(w, 0, 0)");
}

TEST(MarkerDraw, DrawModeOneHoldsTheForeground)
{
    Fixture f;
    wm_SetDrawMode(f.w, 1, f.fg);
    f.markers(MarkerCircle, 10);
    wm_SetLineMarkerFrameColor(f.w, f.frame);
    wm_SetLineMarkerFillColor(f.w, f.fill);
    Calls got = f.draw({10, 20}, 1);
    // In draw mode 1 neither the frame nor the fill selection reaches the driver. What is left is
    // the resolution query, two line types, one painted oval and one framed oval.
    EXPECT_EQ(f.drv.only({"SetFGColorPtr", "SetFGColormapIndex"}), Calls{});
    EXPECT_EQ(got.size(), 5u);
}

TEST(MarkerDraw, SingleMarkerAtAnIntegerPoint)
{
    Fixture f;
    f.markers(MarkerDiamond, 12);
    wm_SetLineMarkerFrameColor(f.w, f.frame);
    wm_SetFGColormapIndex(f.w, 2);
    // The foreground is kept, so the comparison also covers its restore. That restore leaves the
    // window ready for the second call under the same conditions.
    Calls one = f.draw({-7, 32767}, 1, true);
    f.drv.clear();
    wm_DrawMarker(f.w, -7, 32767);
    EXPECT_EQ(f.drv.calls, one);
    f.drv.clear();
    // 65539 keeps 3 in its low 16 bits. The diamond then reaches 6 to each side, -3 to 9, and 7 up
    // and down. Its polygon is the fifth call, after resolution, frame color, line type and line
    // join.
    wm_DrawMarker(f.w, 65536 + 3, 0); // 16 bits again for the center; half 6, B = 7
    ASSERT_EQ(f.drv.calls.size(), 7u);
    EXPECT_NE(f.drv.calls[4].find("poly[5:3,7 9,0 3,-7 -3,0 3,7]"), std::string::npos) << f.drv.calls[4];
}

TEST(MarkerDraw, MatchesReferenceModelOnRandomInputs)
{
    Fixture f;
    ColorPtr colors[] = {f.frame, f.fill, f.fg};
    // The fixed seed repeats the same inputs on each run with a given standard library. Changing
    // the order of the draws below changes every later case.
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> type(-2, 15), kind(0, 2), count(0, 4), lt(0, 6), pick(0, 2);
    std::uniform_real_distribution<double> size(0.0, 40.0), coord(-40000.0, 40000.0), local(-100.0, 100.0);
    const double ppis[] = {72.0, 96.0, 100.5, 0.0, 300.0};
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), -1e10, 65535.5, -32768.5};
    for (int iter = 0; iter < 6000; ++iter) {
        f.drv.set_result("PixelWidthPerIn", ppis[iter % 5]);
        // Every 50th round uses a special size, 20 rounds for each of the six. As 50 is a multiple
        // of 5, these rounds fall on the first resolution, 72.
        f.markers(type(rng), iter % 50 == 0 ? specials[iter / 50 % 6] : size(rng));
        // Kind 2 sets a color pointer, 1 a colormap index from 1 to 3, and 0 no color.
        auto setColor = [&](int k, void (*byPtr)(WindowRec, ColorPtr), void (*byIndex)(WindowRec, int32_t)) {
            if (k == 2)
                byPtr(f.w, colors[pick(rng)]);
            else if (k == 1)
                byIndex(f.w, pick(rng) + 1);
            else
                byPtr(f.w, nullptr);
        };
        setColor(kind(rng), wm_SetLineMarkerFrameColor, wm_SetLineMarkerFrameColorIndex);
        setColor(kind(rng), wm_SetLineMarkerFillColor, wm_SetLineMarkerFillColorIndex);
        setColor(kind(rng), wm_SetFGColorPtr, wm_SetFGColormapIndex);
        wm_SetLineType(f.w, lt(rng));
        int n = count(rng);
        std::vector<double> pts;
        for (int i = 0; i < 3 * n; ++i)
            pts.push_back(iter % 7 == 0 ? coord(rng) : iter % 31 == 0 ? specials[i % 6] : local(rng));
        pts.push_back(0); // room for the unread third value of the last point
        // Must precede the draw below, which can leave another current color behind.
        model::DrawState st = f.state();
        Calls want = model::draw(st, pts.data(), n);
        ASSERT_EQ(f.draw(pts, n, true), want) << "iter " << iter << " type " << st.type << " size " << st.markerSize;
        // The model covers the calls; this checks that the window's own line type also survives
        // the drawing.
        ASSERT_EQ(wm_GetLineType(f.w), st.lineType);
    }
}

// Strokes at coordinates on both sides of where the plain conversion stops being exact for a
// marker's whole reach, and with sizes whose half wraps, in runs mixing them with ordinary points.
TEST(MarkerDraw, StrokesAtTheEdgesOfTheRangeMatchReferenceModel)
{
    Fixture f;
    wm_SetLineMarkerFrameColor(f.w, f.frame);
    const double edge = 2147483648.0 - 65536.0;
    const double coords[] = {edge, -edge, edge - 1, -edge + 1, std::nextafter(edge, 0.0), edge + 0.5,
                             2147483647.5, -2147483648.5, 2147483647.0 - 32768.0, -2147483648.0 + 32768.0,
                             std::numeric_limits<double>::quiet_NaN(), 12.75, -3.25, 0.0};
    const double sizes[] = {8, 23.9, 65535.0, 65536.0 + 4, 2.0 * 65536 - 2};
    std::vector<double> pts;
    for (double x : coords)
        for (double y : coords)
            pts.insert(pts.end(), {x, y, 0});
    // 14 coordinates paired with each other give 196 points, all drawn in one run, so extreme and
    // ordinary values meet in either coordinate.
    const int n = static_cast<int>(pts.size() / 3);
    for (int type : {MarkerPlus, MarkerAsterisk, MarkerCross}) {
        for (double size : sizes) {
            f.markers(type, size);
            // Taken anew for each run: no foreground is set here, so the first run leaves the
            // frame color as the current one and the later runs restore it.
            model::DrawState st = f.state();
            ASSERT_EQ(f.draw(pts, n, true), model::draw(st, pts.data(), n)) << type << " " << size;
        }
    }
}

#include "fault_injection.h"

TEST(MarkerDraw, DrawingAllocatesNothing)
{
    Fixture f;
    wm_SetLineMarkerFrameColor(f.w, f.frame);
    wm_SetLineMarkerFillColor(f.w, f.fill);
    std::vector<double> pts;
    // 300 values make 100 points, matching the count passed below.
    for (int i = 0; i < 300; ++i)
        pts.push_back(i * 1.5);
    for (int type = -1; type <= 14; ++type) {
        f.markers(type, 16);
        // Created inside the loop, after the setters, so each type is counted by itself and only
        // the drawing and the hit test are covered.
        qztest::AllocationFaults faults(1); // any allocation would fail, and be counted
        wm_DrawMarkers(f.w, pts.data(), 100);
        GeoPoint p{3, 4};
        geoIsPtInMarkerTerritory(f.w, p, type, 16, 2, p);
        EXPECT_EQ(faults.allocations(), 0) << type;
    }
}

namespace {

// Checks every outline the driver receives against the outline function at the same center.
struct OutlineCheck {
    int32_t type = 0;
    int16_t half = 0;
    // Borrowed from the test's vector, which must stay in place and unchanged while a run is
    // drawn.
    const double *pts = nullptr;
    // Index of the point the next outline belongs to. This relies on outlines arriving in the
    // order of the points, one for each.
    int32_t next = 0;
    int32_t mismatches = 0;
};
// The driver functions receive no pointer of the test's own, so the expected values reach
// check_outline through this global. It has to be set before each run.
OutlineCheck g_check;

double ppi72(WindowRec) { return 72.0; }
void check_outline(WindowRec, PolyRec *poly, ColorSpec *)
{
    OutlineCheck &c = g_check;
    const int32_t i = c.next++;
    int16_t v[2 * GEO_MARKER_POLY_MAX];
    PolyRec want = {v, 0};
    // The center is cut to 16 bits as the drawing code must do it, so centers beyond that range
    // are expected to wrap.
    geoGetMarkerPoly(c.type, c.half, GeoPoint{model::t16(c.pts[3 * i]), model::t16(c.pts[3 * i + 1])}, &want);
    // Counts are compared first, so that memcmp runs only when both outlines hold the same number
    // of vertices, two 16-bit values each.
    if (want.count != poly->count ||
        std::memcmp(v, poly->vertices, sizeof(int16_t) * 2 * static_cast<size_t>(want.count)) != 0)
        ++c.mismatches;
}

} // namespace

TEST(MarkerDraw, LongRunsOfPolygonMarkersMatchTheOutlineFunction)
{
    // Long runs take a faster path than single markers; every size up to 2000 pixels and a
    // sampling beyond, with centers crowded where outline coordinates cross zero and spread
    // over the whole 16-bit range and beyond.
    MethodRec m = wm_Create();
    WindowRec w = wr_Create();
    swr_winMethods(w, m);
#define QZ_TEST_DEFAULT(name, ret, params, args, nullp, disp) swm_##name(m, nullptr);
    // Sets a null function in every listed slot. The functions the test needs are installed after
    // this pass, so that it cannot clear them again.
    QZ_WM_SLOTS(QZ_TEST_DEFAULT)
#undef QZ_TEST_DEFAULT
    swm_PixelWidthPerIn(m, ppi72);
    swm_RenderPoly(m, check_outline);
    swm_SetLineJoin(m, nullptr);
    ColorPtr frame = create_ColorPtrFromRGB(1, 0, 0);
    wm_SetLineMarkerFrameColor(w, frame);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> wide(-70000.0, 70000.0);
    const int n = 256;
    std::vector<double> pts(3 * n);
    // Half sizes 1 to 2000 are all tried, then every 13th up to 12049. That still fits the 16-bit
    // half of OutlineCheck.
    for (int half = 1; half <= 12050; half += half < 2000 ? 1 : 13) {
        // Reaches a little beyond the marker's own extent on both sides of zero. For half 9 the
        // centers range from -15 to 15, so outlines there cross the axes.
        std::uniform_int_distribution<int> near(-(half * 4 / 3) - 3, half * 4 / 3 + 3);
        for (int i = 0; i < n; ++i) {
            const bool crowded = i < n / 2;
            // The first 128 points are crowded near zero, with fractions added to test truncation
            // on both sides of it. The rest are spread wide, and every 17th of them gets the
            // lowest 16-bit value as its y.
            pts[3 * i] = crowded ? near(rng) + (i % 4) * 0.25 : wide(rng);
            pts[3 * i + 1] = crowded ? near(rng) - (i % 3) * 0.5 : i % 17 == 0 ? -32768.0 : wide(rng);
        }
        for (int type = MarkerSquare; type <= MarkerHexagram; ++type) {
            g_check = OutlineCheck{type, static_cast<int16_t>(half), pts.data(), 0, 0};
            wm_SetLineMarker(w, type);
            // The extra 0.5 must be lost when the size is halved: half 1 gives size 2.5, which is
            // still above the single-pixel limit and yields half 1 again.
            wm_SetMarkerSize(w, 2.0 * half + 0.5);
            wm_DrawMarkers(w, pts.data(), n);
            // Checked before the mismatches, because a skipped outline would shift all later
            // comparisons to the wrong point.
            ASSERT_EQ(g_check.next, n) << type << " " << half;
            ASSERT_EQ(g_check.mismatches, 0) << type << " " << half;
        }
    }
    // The window goes first, while the driver and the frame color it was set up with still exist.
    wr_Destroy(w);
    wm_Destroy(m);
    destroy_ColorPtr(frame);
}
