// The inverse colormap against an exhaustive nearest-color search.
#include "color/dither_internal.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

std::vector<int32_t> exhaustive(const std::vector<int32_t> &map)
{
    const int32_t L = static_cast<int32_t>(map.size() / 3);
    std::vector<int32_t> inv(32768);
    for (int cell = 0; cell < 32768; ++cell) {
        const int cr = cell >> 10, cg = (cell >> 5) & 31, cb = cell & 31;
        long best = -1;
        for (int32_t c = 0; c < L; ++c) {
            long dr = map[c] - (8 * cr + 4), dg = map[L + c] - (8 * cg + 4), db = map[2 * L + c] - (8 * cb + 4);
            long d = dr * dr + dg * dg + db * db;
            if (best < 0 || d < best) best = d, inv[cell] = c;
        }
    }
    return inv;
}

std::vector<int32_t> built(const std::vector<int32_t> &map)
{
    std::vector<int32_t> inv(32768, -1);
    std::vector<uint32_t> dist(32768);
    qzdither::build_inverse_colormap(map.data(), static_cast<int32_t>(map.size() / 3), inv.data(), dist.data());
    return inv;
}

} // namespace

TEST(InverseColormap, IsTheExactNearestColor)
{
    std::mt19937 rng(99);
    for (int colors : {1, 2, 3, 16, 16, 16, 64, 256}) {
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<int32_t> map(3 * colors);
            for (auto &v : map) {
                if (kind == 0) v = static_cast<int32_t>(rng() % 256);
                else if (kind == 1) v = static_cast<int32_t>(rng() % 4) * 85;       // many ties
                else v = 100 + static_cast<int32_t>(rng() % 24);                   // a thin cluster
            }
            ASSERT_EQ(built(map), exhaustive(map)) << colors << " colors, kind " << kind;
        }
    }
}

TEST(InverseColormap, TiesAndShared)
{
    // Centre of cell (0, 0, 0) is (4, 4, 4): colors at 0 and 8 on red are equally far.
    std::vector<int32_t> tie = {8, 0, 4, 4, 4, 4};
    EXPECT_EQ(built(tie)[0], 0);
    std::vector<int32_t> tie2 = {0, 8, 4, 4, 4, 4};
    EXPECT_EQ(built(tie2)[0], 0);
    // Both colors inside cell (0, 0, 0); the one nearer the centre (index 1) names it.
    std::vector<int32_t> shared = {0, 5, 0, 5, 0, 5};
    EXPECT_EQ(built(shared)[0], 1);
}
