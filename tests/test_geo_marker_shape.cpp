// Marker outlines.
#include "qzgui/geo.h"
#include "test_marker_model.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

namespace {

using Pts = model::Pts;

GeoPoint P(int h, int v) { return GeoPoint{static_cast<int16_t>(h), static_cast<int16_t>(v)}; }

// rec points into the object's own array, so an Outline is used where it was built; a copy's rec
// would still refer to the source. The filled coordinates and the count of -7 let the tests see
// what was written, and pts() yields nothing while the count is negative.
struct Outline {
    // The extra pair leaves a filled coordinate to read just past the last vertex even when an
    // outline uses all GEO_MARKER_POLY_MAX vertices.
    int16_t xy[2 * GEO_MARKER_POLY_MAX + 2];
    PolyRec rec;
    Outline()
    {
        for (int16_t &c : xy)
            c = 0x5A5A;
        rec.vertices = xy;
        rec.count = -7;
    }
    Pts pts() const
    {
        Pts out;
        for (int i = 0; i < rec.count; ++i)
            out.emplace_back(xy[2 * i], xy[2 * i + 1]);
        return out;
    }
};

using model::w16;

Pts ref_outline(int type, int s, int x, int y) { return model::outline(type, s, x, y); }

} // namespace

TEST(MarkerShape, WorkedOutlines)
{
    // In the wrapping square the offset is 8: 32767 + 8 = 32775 becomes -32761, and -32768 - 8 =
    // -32776 becomes 32760.
    struct Case { int type, size; GeoPoint c; Pts want; } cases[] = {
        {5, 10, P(0, 0), {{-8, -8}, {8, -8}, {8, 8}, {-8, 8}, {-8, -8}}},
        {7, 10, P(0, 0), {{0, 13}, {12, -7}, {-12, -7}, {0, 13}}},
        {8, 10, P(0, 0), {{-12, 7}, {12, 7}, {0, -13}, {-12, 7}}},
        {9, 10, P(0, 0), {{-7, 12}, {13, 0}, {-7, -12}, {-7, 12}}},
        {10, 10, P(0, 0), {{-13, 0}, {7, 12}, {7, -12}, {-13, 0}}},
        {6, 10, P(100, 50), {{100, 63}, {110, 50}, {100, 37}, {90, 50}, {100, 63}}},
        {11, 10, P(0, 0),
         {{-9, -3}, {-2, -3}, {0, -10}, {2, -3}, {9, -3}, {3, 1}, {5, 8}, {0, 4}, {-5, 8}, {-3, 1}, {-9, -3}}},
        {12, 10, P(0, 0),
         {{-8, -5}, {-2, -5}, {0, -10}, {2, -5}, {8, -5}, {5, 0}, {8, 5}, {2, 5}, {0, 10}, {-2, 5}, {-8, 5},
          {-5, 0}, {-8, -5}}},
        // 16-bit storage wraps at the edge of the coordinate range.
        {5, 10, P(32767, -32768), {{32759, 32760}, {-32761, 32760}, {-32761, -32760}, {32759, -32760}, {32759, 32760}}},
        // Negative sizes follow the same arithmetic: B = -13, H = -6, W = -11.
        {7, -10, P(0, 0), {{0, -13}, {-11, 6}, {11, 6}, {0, -13}}},
    };
    for (const Case &c : cases) {
        Outline o;
        geoGetMarkerPoly(c.type, static_cast<int16_t>(c.size), c.c, &o.rec);
        EXPECT_EQ(o.pts(), c.want) << "type " << c.type;
        // Checking the model against the same written-out outlines is what lets the random test
        // below lean on it.
        EXPECT_EQ(o.pts(), ref_outline(c.type, c.size, c.c.h, c.c.v)) << "type " << c.type;
    }
}

TEST(MarkerShape, SizeZeroCollapsesOntoTheCenter)
{
    for (int type = 5; type <= 12; ++type) {
        Outline o;
        geoGetMarkerPoly(type, 0, P(7, -3), &o.rec);
        // Must stop the test on failure: with the count still at -7 the loop would check nothing
        // and the index below would be negative.
        ASSERT_GT(o.rec.count, 0);
        for (auto &p : o.pts())
            EXPECT_EQ(p, std::make_pair(7, -3)) << "type " << type;
        EXPECT_EQ(o.xy[2 * o.rec.count], 0x5A5A) << "writes stop at the count";
    }
}

TEST(MarkerShape, OtherTypesLeaveThePolygonUntouched)
{
    // 4 and 13 sit just outside the range 5 to 12 that has outlines.
    for (int type : {-1, 0, 1, 2, 3, 4, 13, 14, 1000, INT32_MIN}) {
        Outline o;
        int16_t *before = o.rec.vertices;
        geoGetMarkerPoly(type, 10, P(1, 1), &o.rec);
        EXPECT_EQ(o.rec.count, -7) << type;
        EXPECT_EQ(o.rec.vertices, before);
        for (int16_t c : o.xy)
            EXPECT_EQ(c, 0x5A5A);
    }
}

TEST(MarkerShape, CountsAndClosureForEveryType)
{
    // Each count includes the repeated first vertex, so a triangle has 4 and a square 5.
    const int counts[] = {5, 5, 4, 4, 4, 4, 11, 13};
    for (int type = 5; type <= 12; ++type) {
        Outline o;
        geoGetMarkerPoly(type, 23, P(-4, 9), &o.rec);
        // Fatal on mismatch, since front() and back() need a non-empty list.
        ASSERT_EQ(o.rec.count, counts[type - 5]);
        EXPECT_EQ(o.pts().front(), o.pts().back()) << "outline of type " << type << " is closed";
    }
}

TEST(MarkerShape, MatchesIndependentModelOnRandomInputs)
{
    std::mt19937 rng(99);
    // Centers span the whole 16-bit range, so coordinates that wrap are compared too. Sizes stay
    // in that range as well, so the cast below keeps their value.
    std::uniform_int_distribution<int> coord(-32768, 32767), size(-32768, 32767), small(-200, 200);
    for (int iter = 0; iter < 100000; ++iter) {
        int type = 5 + iter % 8;
        int s = iter % 2 ? small(rng) : size(rng);
        GeoPoint c = P(coord(rng), coord(rng));
        Outline o;
        geoGetMarkerPoly(type, static_cast<int16_t>(s), c, &o.rec);
        ASSERT_EQ(o.pts(), ref_outline(type, s, c.h, c.v)) << "type " << type << " size " << s;
    }
}
