// Hit-testing of markers.
#include "qzgui/qzgui.h"
#include "recording_driver.h"
#include "test_marker_model.h"

#include <gtest/gtest.h>
#include <random>

using qztest::RecordingDriver;

namespace {
GeoPoint P(int h, int v) { return GeoPoint{static_cast<int16_t>(h), static_cast<int16_t>(v)}; }

struct Fixture {
    RecordingDriver drv;
    explicit Fixture(double pixelsPerPoint = 1.0) { drv.set_result("PixelsPerPoint", pixelsPerPoint); }
    int hit(GeoPoint pt, int type, int size, int tol, GeoPoint c)
    {
        return geoIsPtInMarkerTerritory(drv.window, pt, type, static_cast<int16_t>(size), tol, c);
    }
};
} // namespace

TEST(MarkerHit, PlusBars)
{
    Fixture f;
    GeoPoint c = P(100, 50);
    // Size 10: half 5; the bars are t + 1 wide (t = tolerance / 2) and half + 1 long, but nothing
    // beyond the reach half + tolerance hits.
    struct Case { int dh, dv, tol, in; } cases[] = {
        {5, 1, 0, 1},  {2, 2, 0, 0},  {-5, -1, 0, 1}, {1, -5, 0, 1}, {0, 0, 0, 1},
        {6, 1, 0, 0},  {6, 1, 1, 1},  {6, 2, 1, 0},   // reach, then bar length half + 1 = 6
        {7, 0, 2, 0},  {2, 2, 2, 1},  {3, 3, 3, 0},   {3, 3, 4, 1}, {3, 3, 5, 1},
    };
    for (const Case &k : cases)
        EXPECT_EQ(f.hit(P(c.h + k.dh, c.v + k.dv), MarkerPlus, 10, k.tol, c), k.in)
            << k.dh << "," << k.dv << " tol " << k.tol;
}

TEST(MarkerHit, CrossAndAsterisk)
{
    Fixture f;
    GeoPoint c = P(0, 0);
    // Size 20, tolerance 0: half 10, u = 7.07, P = 7, Q = 9, A = 2. The cross outline is tested as
    // the fan from its first vertex (-7, 9), which also covers the notch between the lower arms.
    struct Case { int h, v, plus, cross, asterisk; } cases[] = {
        {0, 0, 1, 1, 1},  {6, -7, 0, 1, 1}, {0, -7, 1, 0, 1}, {3, 0, 1, 0, 1},
        {2, 0, 1, 1, 1},  {4, 8, 0, 1, 1},  {10, 10, 0, 0, 0}, {-9, -7, 0, 1, 1}, {9, -9, 0, 0, 0},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(f.hit(P(k.h, k.v), MarkerPlus, 20, 0, c), k.plus) << k.h << "," << k.v;
        EXPECT_EQ(f.hit(P(k.h, k.v), MarkerCross, 20, 0, c), k.cross) << k.h << "," << k.v;
        EXPECT_EQ(f.hit(P(k.h, k.v), MarkerAsterisk, 20, 0, c), k.asterisk) << k.h << "," << k.v;
    }
}

TEST(MarkerHit, CirclesAndPoints)
{
    Fixture f;
    GeoPoint c = P(10, 10);
    // Radius half + tolerance + 1, edge included; the reach half + tolerance applies first.
    EXPECT_EQ(f.hit(P(13, 14), MarkerCircle, 8, 0, c), 1);  // half 4: radius 5, exactly on it
    EXPECT_EQ(f.hit(P(14, 14), MarkerCircle, 8, 0, c), 0);
    EXPECT_EQ(f.hit(P(16, 18), MarkerCircle, 10, 4, c), 1); // radius 10, (6, 8) on it
    EXPECT_EQ(f.hit(P(17, 18), MarkerCircle, 10, 4, c), 0);
    EXPECT_EQ(f.hit(P(16, 10), MarkerCircle, 10, 0, c), 0); // inside the radius 6, beyond the reach 5
    // Point of size 30: radius 30 / 6 + 0 + 1 = 6.
    EXPECT_EQ(f.hit(P(16, 10), MarkerPoint, 30, 0, c), 1);
    EXPECT_EQ(f.hit(P(17, 10), MarkerPoint, 30, 0, c), 0);
    EXPECT_EQ(f.hit(P(14, 14), MarkerPoint, 30, 0, c), 1);
    EXPECT_EQ(f.hit(P(15, 14), MarkerPoint, 30, 0, c), 0);
}

TEST(MarkerHit, OutlinesUseTheFullSize)
{
    Fixture f(2.0); // 5 points at 2 pixels per point: S = 10, half 5, square D = 8
    GeoPoint c = P(0, 0);
    EXPECT_EQ(f.hit(P(8, 8), MarkerSquare, 5, 0, c), 0);   // on the outline, beyond the reach
    EXPECT_EQ(f.hit(P(8, 8), MarkerSquare, 5, 3, c), 1);
    EXPECT_EQ(f.hit(P(-8, 3), MarkerSquare, 5, 3, c), 1);
    EXPECT_EQ(f.hit(P(9, 0), MarkerSquare, 5, 5, c), 0);   // in the tolerance box, not the shape
    EXPECT_EQ(f.hit(P(0, 12), MarkerTriangleDown, 5, 8, c), 1); // apex at (0, 13)
    EXPECT_EQ(f.hit(P(0, -12), MarkerTriangleDown, 5, 8, c), 0);
    EXPECT_EQ(f.hit(P(0, -12), MarkerTriangleUp, 5, 8, c), 1);
    EXPECT_EQ(f.drv.only({"PixelsPerPoint"}).size(), 7u);
}

TEST(MarkerHit, TypesWithoutAShapeNeverHit)
{
    Fixture f;
    GeoPoint c = P(0, 0);
    ASSERT_EQ(f.hit(P(1, 1), MarkerHexagram, 40, 5, c), 1); // leaves an outline behind
    for (int type : {MarkerNone, -1, 14, 1000})
        EXPECT_EQ(f.hit(P(1, 1), type, 40, 5, c), 0) << type;
}

TEST(MarkerHit, ScreenPixelsPerPointWhenTheDriverHasNone)
{
    MethodRec m = wm_Create();
    WindowRec w = wr_Create();
    swr_winMethods(w, m);
    GeoPoint c = P(0, 0);
    ws_SetScreenPixelsPerPoint(2.0); // S 20, half 10
    EXPECT_EQ(geoIsPtInMarkerTerritory(w, P(10, 0), MarkerCircle, 10, 0, c), 1);
    EXPECT_EQ(geoIsPtInMarkerTerritory(w, P(11, 0), MarkerCircle, 10, 0, c), 0);
    ws_SetScreenPixelsPerPoint(1.0); // S 10, half 5
    EXPECT_EQ(geoIsPtInMarkerTerritory(w, P(5, 0), MarkerCircle, 10, 0, c), 1);
    EXPECT_EQ(geoIsPtInMarkerTerritory(w, P(6, 0), MarkerCircle, 10, 0, c), 0);
    swm_PixelsPerPoint(m, nullptr); // the 0.0 default: every marker has size 0
    EXPECT_EQ(geoIsPtInMarkerTerritory(w, P(1, 0), MarkerCircle, 10, 0, c), 0);
    EXPECT_EQ(geoIsPtInMarkerTerritory(w, P(1, 0), MarkerCircle, 10, 1, c), 1);
    wr_Destroy(w);
    wm_Destroy(m);
}

TEST(MarkerHit, ExtremeTolerancesDoNotOverflow)
{
    Fixture f;
    GeoPoint c = P(0, 0);
    EXPECT_EQ(f.hit(P(32767, -32768), MarkerCircle, 10, INT32_MAX, c), 1);
    EXPECT_EQ(f.hit(P(1, 0), MarkerCircle, 10, INT32_MIN, c), 0);
    EXPECT_EQ(f.hit(P(0, 0), MarkerPlus, 10, INT32_MAX, c),
              model::hit(1.0, 0, 0, MarkerPlus, 10, INT32_MAX, 0, 0));
    EXPECT_EQ(f.hit(P(5, 5), MarkerCross, 10, INT32_MAX, c),
              model::hit(1.0, 5, 5, MarkerCross, 10, INT32_MAX, 0, 0));
}

TEST(MarkerHit, MatchesReferenceModelOnRandomInputs)
{
    Fixture f;
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> type(-1, 14), size(0, 60), tol(0, 12), off(-40, 40), pos(-32768, 32767);
    std::uniform_real_distribution<double> ppp(0.5, 3.0);
    for (int iter = 0; iter < 100000; ++iter) {
        double scale = iter % 100 == 0 ? 1e6 : ppp(rng);
        f.drv.set_result("PixelsPerPoint", scale);
        int t = type(rng), s = iter % 13 == 0 ? -size(rng) : size(rng), k = tol(rng);
        GeoPoint c = iter % 9 == 0 ? P(pos(rng), pos(rng)) : P(off(rng), off(rng));
        GeoPoint pt = P(c.h + off(rng), c.v + off(rng));
        ASSERT_EQ(f.hit(pt, t, s, k, c), model::hit(scale, pt.h, pt.v, t, s, k, c.h, c.v))
            << "iter " << iter << " type " << t << " size " << s << " tol " << k;
    }
}
