// The inverse colormap against an exhaustive nearest-color search.
#include "color/dither_internal.h"
#include "qzgui/qzgui.h"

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
            const std::vector<int32_t> want = exhaustive(map);
            // The 512-bit build (where the processor has it) and the plain one.
            for (bool wide : {true, false}) {
                if (wide && qzdither::widest_walk_lines() < 16) continue;
                const bool was = qzdither::set_wide_inverse(wide);
                const std::vector<int32_t> got = built(map);
                qzdither::set_wide_inverse(was);
                ASSERT_EQ(got, want) << colors << " colors, kind " << kind << (wide ? ", 512-bit" : ", plain");
            }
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

// The 32-, 16- and 8-line walks against the portable one, on shapes around their band and lag
// sizes.
namespace {

TrueColorPixelInfo g_pinfo;

TrueColorPixelInfo pinfo(double rm, double gm, double bm, int rs, int gs, int bs)
{
    TrueColorPixelInfo i{};
    i.redMax = rm, i.greenMax = gm, i.blueMax = bm;
    i.redShift = rs, i.greenShift = gs, i.blueShift = bs;
    return i;
}

struct WideWindow {
    MethodRec methods = wm_Create();
    WindowRec window = wr_Create();
    WideWindow()
    {
        swr_winMethods(window, methods);
        swm_GetTrueColorPixelInfo(methods, [](WindowRec, TrueColorPixelInfo *info) { *info = g_pinfo; });
    }
    ~WideWindow()
    {
        wr_Destroy(window);
        wm_Destroy(methods);
    }
};

std::vector<uint32_t> dither_with(int lanes, const WideWindow &w, const std::vector<uint32_t> &px, int32_t width,
                                  int32_t height, ColortablePtr t)
{
    const int was = qzdither::set_walk_lines(lanes);
    std::vector<uint32_t> out(px.size() + 1, 0xABCDu);
    dither_wrapper(w.window, height, width, px.data(), out.data(), t);
    qzdither::set_walk_lines(was);
    EXPECT_EQ(out.back(), 0xABCDu);
    out.pop_back();
    return out;
}

} // namespace

TEST(DitherWrapper, WideWalkMatchesPortableWalk)
{
    std::mt19937 rng(7);
    WideWindow win;
    // Whole-byte channels in any order (decoded in registers), then packed and wide ones, and a
    // byte-wide channel off a byte boundary.
    const TrueColorPixelInfo infos[] = {pinfo(255, 255, 255, 16, 8, 0),   pinfo(255, 255, 255, 0, 8, 16),
                                        pinfo(255, 255, 255, 24, 16, 8),  pinfo(31, 63, 31, 11, 5, 0),
                                        pinfo(1023, 1023, 1023, 20, 10, 0), pinfo(255, 255, 255, 20, 10, 0)};
    // 300: steps past one staging chunk; 194 and 226: steps ending on a chunk's last step for
    // bands of 32 and 16 lines.
    const int32_t widths[] = {1, 2, 7, 14, 15, 16, 17, 30, 31, 33, 194, 200, 226, 300};
    const int32_t heights[] = {1, 7, 8, 9, 15, 16, 17, 31, 33, 48, 49};
    const bool wide512 = qzdither::widest_walk_lines() >= 16;
    int cases = 0;
    for (const auto &info : infos)
        for (int32_t width : widths)
            for (int32_t height : heights) {
                // Shapes past a 16-line band or a staging chunk matter to the 512-bit walks only.
                if ((width == 300 || height >= 48) && !wide512) continue;
                // Chunk ends only the 512-bit walks have: whole-byte channels, 16 lines or more.
                const bool chunk_end = width == 194 || width == 226;
                if (chunk_end && (!wide512 || info.redMax != 255 || info.redShift % 8 != 0 || height < 16)) continue;
                g_pinfo = info;
                const int colors = 1 + static_cast<int>(rng() % 320); // past 256 as well
                std::vector<double> map(3 * colors);
                for (auto &v : map) v = (rng() % 256) / 255.0;
                ColortablePtr t = create_ColortablePtr();
                ColorVector v{static_cast<int32_t>(map.size()), map.data()};
                set_ColortablePtr_colormap_data(t, &v);
                std::vector<uint32_t> px(static_cast<size_t>(width) * height);
                const uint32_t rm = static_cast<uint32_t>(info.redMax), gm = static_cast<uint32_t>(info.greenMax),
                               bm = static_cast<uint32_t>(info.blueMax);
                for (size_t i = 0; i < px.size(); ++i) {
                    const bool smooth = cases % 2 == 1;
                    const uint32_t r = smooth ? static_cast<uint32_t>(i * 3 % (rm + 1)) : rng() % (rm + 1);
                    const uint32_t g = smooth ? static_cast<uint32_t>(i / width % (gm + 1)) : rng() % (gm + 1);
                    const uint32_t b = rng() % (bm + 1);
                    px[i] = (r << info.redShift) | (g << info.greenShift) | (b << info.blueShift) | (rng() & 0x80000000u);
                }
                const std::vector<uint32_t> want = dither_with(0, win, px, width, height, t);
                for (int lanes : {8, 16, 32}) {
                    if (lanes > 8 && !wide512) continue;
                    ASSERT_EQ(dither_with(lanes, win, px, width, height, t), want)
                        << width << "x" << height << " colors " << colors << " lanes " << lanes;
                }
                destroy_ColortablePtr(t);
                ++cases;
            }
    EXPECT_EQ(cases, wide512 ? 828 : 594);
}
