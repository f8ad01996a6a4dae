// WarpTriangle's 256-bit span fill and its portable twin, each against the literal walk, and
// against each other where the Rect clips the triangle.
#include "poly/poly_internal.h"

#include "warp_reference.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Input of one warp call. pts holds three x,y pairs, and tc the texture position of the same
// vertices in the same order, column before row; texels has texH * texW entries.
struct Case {
    std::vector<int16_t> pts;
    std::vector<double> tc;
    uint32_t texH, texW;
    std::vector<uint32_t> texels;
    int32_t colors;
};

// Spans from one pixel to a few hundred, so every tail length of the eight-pixel steps occurs.
Case random_case(std::mt19937 &rng, int iter)
{
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int extents[] = {3, 12, 40, 300};
    Case c;
    c.pts.resize(6);
    // The size cycles with iter, so each extent serves a quarter of the run. With extent 3 the
    // coordinates lie in 0..3, which makes repeated and collinear vertices frequent.
    for (auto &p : c.pts) p = static_cast<int16_t>(uni(0, extents[iter % 4]));
    c.texH = static_cast<uint32_t>(uni(1, 80));
    c.texW = static_cast<uint32_t>(uni(1, 80));
    c.texels.resize(static_cast<size_t>(c.texH) * c.texW);
    // Values run to 400 while colors is at most 256, so the cases include texels at or past the
    // colour count.
    for (auto &x : c.texels) x = static_cast<uint32_t>(uni(0, 400));
    c.tc.resize(6);
    for (int k = 0; k < 3; ++k) {
        c.tc[2 * k] = std::uniform_real_distribution<double>(0, c.texW)(rng);
        c.tc[2 * k + 1] = std::uniform_real_distribution<double>(0, c.texH)(rng);
        // The real distribution covers a half-open range, so the far edge is set by hand for about
        // one vertex in eight.
        if (uni(0, 7) == 0) c.tc[2 * k] = c.texW;
    }
    c.colors = uni(0, 2) == 0 ? uni(1, 50) : 256;
    return c;
}

struct Planes {
    std::vector<uint32_t> values;
    std::vector<uint8_t> mask;
    // Both edges count: left 2 and right 5 give four columns. The planes start at zero, so pixels
    // that neither fill writes compare equal. values must stay declared before mask, which takes
    // its length from it.
    explicit Planes(const Rect &r)
        : values(static_cast<size_t>(r.bottom - r.top + 1) * static_cast<size_t>(r.right - r.left + 1)),
          mask(values.size())
    {
    }
};

void warp(const Case &c, const Rect &r, Planes &pm)
{
    PolyRec tri{const_cast<int16_t *>(c.pts.data()), 3};
    WarpTriangle(&tri, &r, 0, c.texH, c.texW, c.tc.data(), c.texels.data(), c.colors, pm.values.data(),
                 pm.mask.data());
}

Rect bounds(const Case &c)
{
    Rect r;
    guiSetRect(&r, std::min({c.pts[0], c.pts[2], c.pts[4]}), std::min({c.pts[1], c.pts[3], c.pts[5]}),
               std::max({c.pts[0], c.pts[2], c.pts[4]}), std::max({c.pts[1], c.pts[3], c.pts[5]}));
    return r;
}

} // namespace

TEST(WarpTriangleLanes, BothSpanFillsMatchTheLiteralWalk)
{
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "portable");
        const bool was = qzpoly::set_wide_warp(wide);
        // Seeding inside the loop gives both settings the same 3000 cases.
        std::mt19937 rng(777);
        for (int iter = 0; iter < 3000; ++iter) {
            const Case c = random_case(rng, iter);
            const Rect r = bounds(c);
            Planes lib(r), want(r);
            warp(c, r, lib);
            qztest::warp_reference(c.pts.data(), r, c.texH, c.texW, c.tc.data(), c.texels.data(), c.colors,
                                   want.values.data(), want.mask.data());
            ASSERT_EQ(lib.mask, want.mask) << "iteration " << iter;
            ASSERT_EQ(lib.values, want.values) << "iteration " << iter;
        }
        qzpoly::set_wide_warp(was);
    }
}

TEST(WarpTriangleLanes, ClippedSpansAgree)
{
    std::mt19937 rng(31);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iter = 0; iter < 1000; ++iter) {
        const Case c = random_case(rng, iter);
        const Rect full = bounds(c);
        Rect sub;
        // The clip starts up to five pixels before the bounds and spans 1 to 41 pixels each way.
        // For bounds 10..22 it starts between 5 and 22, so it can cut the triangle, overhang it or
        // miss it.
        const int l = uni(full.left - 5, full.right), t = uni(full.top - 5, full.bottom);
        guiSetRect(&sub, l, t, l + uni(0, 40), t + uni(0, 40));
        Planes portable(sub), wide(sub);
        const bool was = qzpoly::set_wide_warp(false);
        warp(c, sub, portable);
        qzpoly::set_wide_warp(true);
        warp(c, sub, wide);
        qzpoly::set_wide_warp(was);
        ASSERT_EQ(wide.mask, portable.mask) << "iteration " << iter;
        ASSERT_EQ(wide.values, portable.values) << "iteration " << iter;
    }
}
