// Acceptance checks of the variance-minimising quantiser and the two ditherers, with the
// expected boxes, colors and indices worked out by hand from the algorithms.
#include "qzgui/qzgui.h"
#include "fault_injection.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Quantiser

struct Quant {
    std::vector<int32_t> idx;
    std::vector<double> data;
    int32_t length;
};

// Pixels given as 8-bit-exact or free intensities; room for K colors, all 0.0.
Quant quantise(const std::vector<double> &r, const std::vector<double> &g, const std::vector<double> &b, int32_t K,
               int32_t extra_length = 0)
{
    Quant q;
    q.idx.assign(r.size(), -7);
    q.data.assign(3 * static_cast<size_t>(K), 0.0);
    ColorVector map{3 * K + extra_length, q.data.data()};
    vmquant_wrapper(r.data(), g.data(), b.data(), 1, static_cast<int32_t>(r.size()), q.idx.data(), &map);
    q.length = map.length;
    return q;
}

double lv(int v) { return v / 255.0; }

TEST(AcceptVmQuant, TwoColorsSplitOnTheirAxisWithMeansOfExactInputs)
{
    // Same red and blue cells, green at cells 1 and 32: every red cut leaves one part empty and
    // scores the whole box's (r^2+g^2+b^2)/w; the first green cut separates them and scores more.
    // The two low pixels share a cell but not their intensities.
    const std::vector<double> r{0.5, 0.5, 0.51, 0.5}, g{1.0, 0.0, 0.01, 1.0}, b{0.2, 0.2, 0.21, 0.2};
    for (int32_t K : {2, 4, 9}) {
        Quant q = quantise(r, g, b, K);
        EXPECT_EQ(q.length, 6) << K;
        EXPECT_EQ(q.idx, (std::vector<int32_t>{1, 0, 0, 1})) << K;
        // Planar with the stride of the colors made (2), not of K.
        const double want[6] = {(0.0 + 0.5 + 0.51) / 2.0, (0.0 + 0.5 + 0.5) / 2.0, (0.0 + 0.0 + 0.01) / 2.0,
                                (0.0 + 1.0 + 1.0) / 2.0, (0.0 + 0.2 + 0.21) / 2.0, (0.0 + 0.2 + 0.2) / 2.0};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(q.data[i], want[i]) << K << " " << i;
        for (size_t i = 6; i < q.data.size(); ++i) EXPECT_EQ(q.data[i], 0.0) << K << " " << i;
    }
}

TEST(AcceptVmQuant, BoxOrderTiesAndInsertionAfterTheCutBox)
{
    struct Case {
        const char *what;
        std::vector<int> red8; // green and blue 0
        int32_t K;
        std::vector<int32_t> idx;
    };
    // Red cells 1, 2, 31, 32 (coordinates 2, 3, 32, 33): the first cut is at position 2, and both
    // boxes then have variance exactly 0.5 (coordinate moments; 8-bit moments would differ), so
    // the tie goes to box 0. Red cells 1, 16, 32 (coordinates 2, 17, 33): the first cut is at 16
    // (score 180.5 + 1089 against 4 + 1250), leaving {P, Q} as box 0; its cut inserts Q as box 1
    // and R moves up to box 2.
    const Case cases[] = {
        {"four, K=2", {255, 240, 8, 0}, 2, {1, 1, 0, 0}},
        {"four, K=3", {255, 240, 8, 0}, 3, {2, 2, 1, 0}},
        {"four, K=4", {255, 240, 8, 0}, 4, {3, 2, 1, 0}},
        {"four, K=7", {255, 240, 8, 0}, 7, {3, 2, 1, 0}},
        {"three, K=2", {255, 120, 0}, 2, {1, 0, 0}},
        {"three, K=3", {255, 120, 0}, 3, {2, 1, 0}},
        {"three, K=5", {0, 255, 120, 120}, 5, {0, 2, 1, 1}},
    };
    for (const Case &c : cases) {
        std::vector<double> r, z(c.red8.size(), 0.0);
        for (int v : c.red8) r.push_back(lv(v));
        Quant q = quantise(r, z, z, c.K);
        EXPECT_EQ(q.idx, c.idx) << c.what;
        int32_t C = 0;
        for (int32_t k : c.idx) C = k + 1 > C ? k + 1 : C;
        ASSERT_EQ(q.length, 3 * C) << c.what;
        // Each color is the mean of its pixels' exact inputs, in pixel order.
        for (int32_t k = 0; k < C; ++k) {
            double sum = 0.0, n = 0.0;
            for (size_t i = 0; i < r.size(); ++i)
                if (c.idx[i] == k) sum += r[i], n += 1.0;
            EXPECT_EQ(q.data[k], sum / n) << c.what << " color " << k;
            EXPECT_EQ(q.data[C + k], 0.0) << c.what;
            EXPECT_EQ(q.data[2 * C + k], 0.0) << c.what;
        }
    }
}

TEST(AcceptVmQuant, EdgeCases)
{
    { // a thousand pixels of one color: one color whatever K, the color itself
        std::vector<double> r(1000, 0.3), g(1000, 0.6), b(1000, 0.9);
        for (int32_t K : {1, 2, 256}) {
            Quant q = quantise(r, g, b, K);
            EXPECT_EQ(q.length, 3);
            EXPECT_EQ(q.idx, std::vector<int32_t>(1000, 0));
            double mr = 0.0;
            for (int i = 0; i < 1000; ++i) mr += 0.3;
            EXPECT_EQ(q.data[0], mr / 1000.0);
        }
    }
    { // K = 1: the mean of the whole image, every index 0; length 3K + 2 behaves as 3K
        const std::vector<double> r{0.0, 1.0, 0.25}, g{0.5, 0.5, 0.0}, b{1.0, 0.0, 0.125};
        for (int32_t extra : {0, 1, 2}) {
            Quant q = quantise(r, g, b, 1, extra);
            EXPECT_EQ(q.length, 3);
            EXPECT_EQ(q.idx, (std::vector<int32_t>{0, 0, 0}));
            EXPECT_EQ(q.data[0], (0.0 + 0.0 + 1.0 + 0.25) / 3.0);
            EXPECT_EQ(q.data[1], (0.0 + 0.5 + 0.5 + 0.0) / 3.0);
            EXPECT_EQ(q.data[2], (0.0 + 1.0 + 0.0 + 0.125) / 3.0);
            Quant q2 = quantise(r, g, b, 2, extra);
            EXPECT_EQ(q2.length, 6) << extra;
        }
    }
    { // an empty image writes nothing, not even length
        double r = 0.5;
        int32_t idx = -3;
        double data[6] = {9, 9, 9, 9, 9, 9};
        for (auto mn : {std::pair<int32_t, int32_t>{0, 5}, {5, 0}, {0, 0}}) {
            ColorVector map{6, data};
            vmquant_wrapper(&r, &r, &r, mn.first, mn.second, &idx, &map);
            EXPECT_EQ(map.length, 6);
            EXPECT_EQ(idx, -3);
            for (double d : data) EXPECT_EQ(d, 9.0);
        }
    }
}

TEST(AcceptVmQuant, SameCellSameIndexAndMeansOnRandomImages)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int rep = 0; rep < 6; ++rep) {
        const int32_t m = 7 + rep, n = 11 + 3 * rep;
        const size_t N = static_cast<size_t>(m) * n;
        std::vector<double> r(N), g(N), b(N);
        for (size_t i = 0; i < N; ++i) {
            // Few distinct cells in some images so that C < K happens.
            r[i] = rep % 2 ? (rng() % 4) / 3.0 * 0.99 + u(rng) * 0.01 : u(rng);
            g[i] = u(rng) * (rep % 2 ? 0.02 : 1.0);
            b[i] = u(rng);
        }
        const int32_t K = 3 + 9 * rep;
        std::vector<int32_t> idx(N, -1);
        std::vector<double> data(3 * K, 0.0);
        ColorVector map{3 * K, data.data()};
        vmquant_wrapper(r.data(), g.data(), b.data(), m, n, idx.data(), &map);
        const int32_t C = map.length / 3;
        ASSERT_EQ(map.length % 3, 0);
        ASSERT_GE(C, 1);
        ASSERT_LE(C, K);
        auto cell = [&](size_t i) {
            auto q = [](double x) { return static_cast<int32_t>(x * 255 + 0.5) >> 3; };
            return q(r[i]) + 32 * q(g[i]) + 1024 * q(b[i]);
        };
        std::vector<int32_t> of_cell(32768, -1);
        std::vector<double> sr(C, 0.0), sg(C, 0.0), sb(C, 0.0), cnt(C, 0.0);
        for (size_t i = 0; i < N; ++i) {
            ASSERT_GE(idx[i], 0);
            ASSERT_LT(idx[i], C);
            int32_t &o = of_cell[cell(i)];
            if (o < 0) o = idx[i];
            EXPECT_EQ(o, idx[i]) << "pixel " << i;
            sr[idx[i]] += r[i], sg[idx[i]] += g[i], sb[idx[i]] += b[i], cnt[idx[i]] += 1.0;
        }
        for (int32_t k = 0; k < C; ++k) {
            ASSERT_GT(cnt[k], 0.0) << "a color of no pixels";
            EXPECT_EQ(data[k], sr[k] / cnt[k]);
            EXPECT_EQ(data[C + k], sg[k] / cnt[k]);
            EXPECT_EQ(data[2 * C + k], sb[k] / cnt[k]);
        }
    }
}

TEST(AcceptVmQuant, OutOfMemoryMessagesAndNoOutput)
{
    const std::vector<double> r{0.0, 1.0, 0.5}, g{0.0, 1.0, 0.2}, b{0.0, 0.0, 0.9};
    std::vector<std::string> messages;
    qztest::sweep_allocations(
        [&] {
            std::vector<int32_t> idx(3, -5);
            std::vector<double> data(12, 0.0);
            ColorVector map{12, data.data()};
            try {
                vmquant_wrapper(r.data(), g.data(), b.data(), 3, 1, idx.data(), &map);
            } catch (const qzgui::HostError &e) {
                messages.push_back(e.message());
                EXPECT_EQ(map.length, 12);
                EXPECT_EQ(idx, std::vector<int32_t>(3, -5));
                throw;
            }
        },
        [](long, bool) {});
    // Ten working arrays in the wrapper, then the three pixel-channel arrays.
    ASSERT_EQ(messages.size(), 13u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(messages[i], "Out of memory.  Try reducing dimensions of [Qr Qg Qb]");
    for (size_t i = 10; i < 13; ++i) EXPECT_EQ(messages[i], "Out of memory");
}

// ---------------------------------------------------------------------------------------------
// Dithering

struct Table {
    ColortablePtr t = create_ColortablePtr();
    ~Table() { destroy_ColortablePtr(t); }
    void colormap(std::vector<double> planar)
    {
        ColorVector v{static_cast<int32_t>(planar.size()), planar.data()};
        set_ColortablePtr_colormap_data(t, &v);
    }
    void add_fixed(double r, double g, double b)
    {
        ColorPtr c = create_ColorPtrFromRGB(r, g, b);
        add_ColorPtr_to_fixed_data(c, t);
        destroy_ColorPtr(c);
    }
};

int gray_of(double r, double g, double b) { return static_cast<int>(r * 0.3 * 255 + g * 0.59 * 255 + b * 0.11 * 255); }

// An intensity whose gray (x, x, x) has the given level.
double gray_level(int level)
{
    for (int n = 0; n <= 2550; ++n)
        if (gray_of(n / 2550.0, n / 2550.0, n / 2550.0) == level) return n / 2550.0;
    ADD_FAILURE() << "no gray " << level;
    return 0.0;
}

TEST(AcceptDitherPixMap, HandWorkedImages)
{
    struct Case {
        const char *what;
        std::vector<std::vector<double>> colors; // combined map, one (r, g, b) each
        int32_t width, height;
        std::vector<uint32_t> px, out;
    };
    const double g127 = 0.5;
    const Case cases[] = {
        // 127 black (e 127): right 182 white (e -73); below: 127+39-13 = 153 white (e -102),
        // 127+7-22 = 112, then 112-44 = 68 black.
        {"2x2 of gray 127", {{g127, g127, g127}}, 2, 2, {0, 0, 0, 0}, {1, 0, 0, 1}},
        {"one pixel 129", {{gray_level(129), gray_level(129), gray_level(129)}}, 1, 1, {0}, {0}},
        {"one pixel 127", {{g127, g127, g127}}, 1, 1, {0}, {1}},
        {"one pixel 128", {{gray_level(128), gray_level(128), gray_level(128)}}, 1, 1, {0}, {0}},
        // 253 white leaves -2: 7 x -2 / 16 truncates to 0, so 128 stays white.
        {"quotient truncates", {{gray_level(253), gray_level(253), gray_level(253)}, {gray_level(128), gray_level(128), gray_level(128)}}, 2, 1, {0, 1}, {0, 0}},
        // red is 76: 5 x 76 / 16 = 23 below, so 104 ends at 127 (77 would give 128).
        {"red is 76", {{1, 0, 0}, {gray_level(104), gray_level(104), gray_level(104)}}, 1, 2, {0, 1}, {1, 1}},
        // green is 150 (white, e -105): 5 x -105 / 16 = -32 below, 160 ends at 128.
        {"green is 150", {{0, 1, 0}, {gray_level(160), gray_level(160), gray_level(160)}}, 1, 2, {0, 1}, {0, 0}},
        // blue is 28: 7/16 is 12 (27 gives 11), 5/16 is 8 (29 gives 9).
        {"blue is 28, right", {{0, 0, 1}, {gray_level(116), gray_level(116), gray_level(116)}}, 2, 1, {0, 1}, {1, 0}},
        {"blue is 28, below", {{0, 0, 1}, {gray_level(119), gray_level(119), gray_level(119)}}, 1, 2, {0, 1}, {1, 1}},
        // 1/16 below-right: 127 black (e 127) sends 55 right (200 ends at 255, error 0) and 39
        // below (216 ends at 255); the last pixel, 121, gets 127 / 16 = 7 and ends white.
        {"1/16 below-right",
         {{g127, g127, g127}, {gray_level(200), gray_level(200), gray_level(200)},
          {gray_level(216), gray_level(216), gray_level(216)}, {gray_level(121), gray_level(121), gray_level(121)}},
         2, 2, {0, 1, 2, 3}, {1, 0, 0, 0}},
        // 3/16 below-left: top right 127 black sends 381 / 16 = 23 to 105, which ends white.
        {"3/16 below-left",
         {{1, 1, 1}, {g127, g127, g127}, {gray_level(105), gray_level(105), gray_level(105)}, {0, 0, 0}},
         2, 2, {0, 1, 2, 3}, {0, 1, 0, 1}},
    };
    for (const Case &c : cases) {
        Table tab;
        std::vector<double> planar;
        const size_t L = c.colors.size();
        planar.resize(3 * L);
        for (size_t j = 0; j < L; ++j)
            for (int ch = 0; ch < 3; ++ch) planar[ch * L + j] = c.colors[j][ch];
        tab.colormap(planar);
        std::vector<uint32_t> px = c.px;
        DitherPixMap(px.data(), c.width, c.height, tab.t);
        EXPECT_EQ(px, c.out) << c.what;
    }
}

TEST(AcceptDitherPixMap, BlackAndWhiteShortcutAndItsUndo)
{
    // Colormap: 0 gray 127, 1 white. Fixed list: black (position 0), white (position 1), so the
    // colorspace indices are K = 2 and W = 3.
    Table tab;
    tab.colormap({0.5, 1.0, 0.5, 1.0, 0.5, 1.0});
    tab.add_fixed(0.0, 0.0, 0.0);
    tab.add_fixed(1.0, 1.0, 1.0);
    ASSERT_EQ(get_ColortablePtr_combined_map_length(tab.t), 2);
    struct Case {
        const char *what;
        int32_t width, height;
        std::vector<uint32_t> px, out;
    };
    const Case cases[] = {
        {"only white and black", 3, 2, {3, 2, 2, 3, 3, 2}, {0, 1, 1, 0, 0, 1}},
        // The fourth pixel stops the shortcut; the first three go back to K, W, W (not to the
        // map colors 1 and 0 that their replacements would name) and everything is dithered.
        {"undo", 2, 2, {2, 3, 3, 0}, {1, 0, 0, 1}},
        {"first pixel breaks", 3, 1, {0, 3, 2}, {1, 0, 1}},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> px = c.px;
        DitherPixMap(px.data(), c.width, c.height, tab.t);
        EXPECT_EQ(px, c.out) << c.what;
    }
    // Without black in the fixed list there is no shortcut: white fixed colors dither to 0 anyway,
    // but a fixed color of gray 127 is dithered, not taken for black.
    Table half;
    half.colormap({1.0, 1.0, 1.0});
    half.add_fixed(1.0, 1.0, 1.0);
    half.add_fixed(0.5, 0.5, 0.5);
    std::vector<uint32_t> px{1, 2, 1, 0};
    DitherPixMap(px.data(), 4, 1, half.t);
    // 255 white; 127 black (e 127, 7/16 = 55); 255 + 55 white (e 55, 7/16 = 24); 255 + 24 white.
    EXPECT_EQ(px, (std::vector<uint32_t>{0, 1, 0, 0}));
}

TrueColorPixelInfo g_info;

struct Window {
    MethodRec methods = wm_Create();
    WindowRec window = wr_Create();
    Window()
    {
        swr_winMethods(window, methods);
        swm_GetTrueColorPixelInfo(methods, [](WindowRec, TrueColorPixelInfo *info) { *info = g_info; });
    }
    ~Window()
    {
        wr_Destroy(window);
        wm_Destroy(methods);
    }
};

TrueColorPixelInfo info_of(double rm, double gm, double bm, int rs, int gs, int bs)
{
    TrueColorPixelInfo i{};
    i.redMax = rm, i.greenMax = gm, i.blueMax = bm;
    i.redShift = rs, i.greenShift = gs, i.blueShift = bs;
    return i;
}

std::vector<double> red_map(const std::vector<int> &red8)
{
    std::vector<double> m(3 * red8.size(), 0.0);
    for (size_t i = 0; i < red8.size(); ++i) m[i] = red8[i] / 255.0;
    return m;
}

TEST(AcceptDitherWrapper, RoundedSharesReachEachNeighbour)
{
    // Map reds 0 and 16: cells 0 (values 0..7) name color 0, cells 1 and up (8..) color 1. Pixels
    // are red channel values with redMax 255; up to 169 they scale to themselves. A pixel of 0..7
    // has error = value, one of 8..15 error = value - 16. The target sits next to a cell border.
    Window win;
    g_info = info_of(255, 255, 255, 16, 8, 0);
    Table tab;
    tab.colormap(red_map({0, 16}));
    struct Case {
        const char *what;
        int32_t width, height;
        std::vector<uint32_t> red, idx;
    };
    const Case cases[] = {
        {"7/16 of 2 is 1", 2, 1, {2, 7}, {0, 1}},
        {"7/16 of 1 is 0", 2, 1, {1, 7}, {0, 0}},
        {"7/16 of -2 is -1", 2, 1, {14, 8}, {1, 0}},
        {"7/16 of 7 is 3", 2, 1, {7, 5}, {0, 1}},
        {"7/16 of 7 is not 4", 2, 1, {7, 4}, {0, 0}},
        {"5/16 of 5 is 2", 1, 2, {5, 6}, {0, 1}},
        {"5/16 of -5 is -2", 1, 2, {11, 9}, {1, 0}},
        // source top right; the bottom-right pixel ends at 0 + 1 - 4 = -3, clamped to 0
        {"3/16 of 3 is 1", 2, 2, {0, 3, 7, 0}, {0, 0, 1, 0}},
        {"3/16 of -3 is -1", 2, 2, {0, 13, 8, 0}, {0, 1, 0, 0}},
        // source top left; its 7/16 and 5/16 shares bring the other two exactly onto color 0
        {"1/16 of -8 is -1", 2, 2, {8, 4, 3, 8}, {1, 0, 0, 0}},
        {"1/16 of 7 is 0", 2, 2, {7, 13, 14, 7}, {0, 1, 1, 0}},
        // the shares of the last column do not wrap to the next line's first pixel
        {"no wrap", 2, 2, {0, 7, 4, 0}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> px;
        for (uint32_t v : c.red) px.push_back(v << 16);
        std::vector<uint32_t> idx(px.size() + 1, 77u);
        dither_wrapper(win.window, c.height, c.width, px.data(), idx.data(), tab.t);
        EXPECT_EQ(idx.back(), 77u) << c.what;
        idx.pop_back();
        EXPECT_EQ(idx, c.idx) << c.what;
    }
}

TEST(AcceptDitherWrapper, DecodingScalingAndInverseColormap)
{
    Window win;
    struct Case {
        const char *what;
        TrueColorPixelInfo info;
        std::vector<double> map;
        uint32_t pixel;
        uint32_t idx;
    };
    const Case cases[] = {
        // 5-bit red at bit 10: 16 scales by 255.5 / 30 to 136 (cell 17, color 140); dividing by
        // 31 would give 131 (cell 16, color 128).
        {"divisor is max - 1", info_of(31, 31, 31, 10, 5, 0), red_map({128, 140}), 16u << 10, 1},
        {"divisor, below", info_of(31, 31, 31, 10, 5, 0), red_map({128, 140}), 15u << 10, 0},
        {"green channel", info_of(255, 255, 255, 16, 8, 0), {0, 0, 0, 200 / 255.0, 0, 0}, 200u << 8, 1},
        {"blue channel", info_of(255, 255, 255, 16, 8, 0), {0, 0, 0, 0, 0, 200 / 255.0}, 200u, 1},
        {"red channel", info_of(255, 255, 255, 16, 8, 0), {0, 200 / 255.0, 0, 0, 0, 0}, 200u << 16, 1},
        {"other bits masked", info_of(31, 31, 31, 0, 5, 10), red_map({0, 255}), 0xFFFF8000u, 0},
        // map reds 5 and 0 in cell 0 (centre 4): the pixel equal to color 1 still gets color 0
        {"nearer the centre", info_of(255, 255, 255, 16, 8, 0), red_map({5, 0}), 0u, 0},
        {"tie, lower index", info_of(255, 255, 255, 16, 8, 0), red_map({2, 6}), 4u << 16, 0},
        {"tie, lower index again", info_of(255, 255, 255, 16, 8, 0), red_map({6, 2}), 0u, 0},
        {"three colors", info_of(255, 255, 255, 16, 8, 0),
         {200 / 255.0, 0, 0, 0, 200 / 255.0, 0, 0, 0, 200 / 255.0}, (190u << 8) | 10u, 1},
    };
    for (const Case &c : cases) {
        g_info = c.info;
        Table tab;
        tab.colormap(c.map);
        uint32_t px = c.pixel, idx = 99;
        dither_wrapper(win.window, 1, 1, &px, &idx, tab.t);
        EXPECT_EQ(idx, c.idx) << c.what;
    }
}

} // namespace
