// Marker outlines.
#include "qzgui/geo.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

namespace {

using Pts = std::vector<std::pair<int, int>>;

GeoPoint P(int h, int v) { return GeoPoint{static_cast<int16_t>(h), static_cast<int16_t>(v)}; }

struct Outline {
    int16_t xy[2 * GEO_MARKER_POLY_MAX + 2];
    PolyRec rec;
    Outline()
    {
        for (int16_t &c : xy)
            c = 0x5A5A;
        rec.points = xy;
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

int16_t w16(long v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// The outlines as the table lists them, computed independently of the library.
Pts ref_outline(int type, int s, int x, int y)
{
    int B = static_cast<int>(s * 1.333);
    int H = static_cast<int>(std::ceil(B * 0.5));
    int W = static_cast<int>(std::ceil(B * 0.866));
    Pts v;
    switch (type) {
    case 5: {
        int D = static_cast<int>(std::ceil(s * 0.78));
        v = {{x - D, y - D}, {x + D, y - D}, {x + D, y + D}, {x - D, y + D}, {x - D, y - D}};
        break;
    }
    case 6: v = {{x, y + B}, {x + s, y}, {x, y - B}, {x - s, y}, {x, y + B}}; break;
    case 7: v = {{x, y + B}, {x + W, y - H}, {x - W, y - H}, {x, y + B}}; break;
    case 8: v = {{x - W, y + H}, {x + W, y + H}, {x, y - B}, {x - W, y + H}}; break;
    case 9: v = {{x - H, y + W}, {x + B, y}, {x - H, y - W}, {x - H, y + W}}; break;
    case 10: v = {{x - B, y}, {x + H, y + W}, {x + H, y - W}, {x - B, y}}; break;
    case 11: {
        const double p1 = 0.95106, p2 = 0.58779, p3 = 0.30902, p4 = 0.80902, r = 0.4;
        double X = x, Y = y, S = s;
        auto T = [](double d) { return static_cast<int>(d); };
        int v0 = T(Y - p3 * S), v5 = T(Y + (r * p3) * S), v6 = T(Y + p4 * S);
        v = {{T(X - p1 * S), v0},       {T(X - (r * p2) * S), v0}, {x, y - s},
             {T(X + (r * p2) * S), v0}, {T(X + p1 * S), v0},       {T(X + (r * p1) * S), v5},
             {T(X + p2 * S), v6},       {x, T(Y + r * S)},         {T(X - p2 * S), v6},
             {T(X - (r * p1) * S), v5}, {T(X - p1 * S), v0}};
        break;
    }
    case 12: {
        int a = static_cast<int>(0.8660254 * s), b = static_cast<int>(0.5 * s);
        int c = static_cast<int>(0.288675 * s), d = static_cast<int>(1.0 * s);
        v = {{x - a, y - b}, {x - c, y - b}, {x, y - d}, {x + c, y - b}, {x + a, y - b},
             {x + b, y},     {x + a, y + b}, {x + c, y + b}, {x, y + d}, {x - c, y + b},
             {x - a, y + b}, {x - b, y},     {x - a, y - b}};
        break;
    }
    default: break;
    }
    for (auto &p : v)
        p = {w16(p.first), w16(p.second)};
    return v;
}

} // namespace

TEST(MarkerShape, WorkedOutlines)
{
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
        EXPECT_EQ(o.pts(), ref_outline(c.type, c.size, c.c.h, c.c.v)) << "type " << c.type;
    }
}

TEST(MarkerShape, SizeZeroCollapsesOntoTheCenter)
{
    for (int type = 5; type <= 12; ++type) {
        Outline o;
        geoGetMarkerPoly(type, 0, P(7, -3), &o.rec);
        ASSERT_GT(o.rec.count, 0);
        for (auto &p : o.pts())
            EXPECT_EQ(p, std::make_pair(7, -3)) << "type " << type;
        EXPECT_EQ(o.xy[2 * o.rec.count], 0x5A5A) << "writes stop at the count";
    }
}

TEST(MarkerShape, OtherTypesLeaveThePolygonUntouched)
{
    for (int type : {-1, 0, 1, 2, 3, 4, 13, 14, 1000, INT32_MIN}) {
        Outline o;
        int16_t *before = o.rec.points;
        geoGetMarkerPoly(type, 10, P(1, 1), &o.rec);
        EXPECT_EQ(o.rec.count, -7) << type;
        EXPECT_EQ(o.rec.points, before);
        for (int16_t c : o.xy)
            EXPECT_EQ(c, 0x5A5A);
    }
}

TEST(MarkerShape, CountsAndClosureForEveryType)
{
    const int counts[] = {5, 5, 4, 4, 4, 4, 11, 13};
    for (int type = 5; type <= 12; ++type) {
        Outline o;
        geoGetMarkerPoly(type, 23, P(-4, 9), &o.rec);
        ASSERT_EQ(o.rec.count, counts[type - 5]);
        EXPECT_EQ(o.pts().front(), o.pts().back()) << "outline of type " << type << " is closed";
    }
}

TEST(MarkerShape, MatchesIndependentModelOnRandomInputs)
{
    std::mt19937 rng(99);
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
