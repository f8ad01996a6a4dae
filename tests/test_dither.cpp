// Dithering to black and white and onto a combined map, against literal models.
#include "qzgui/qzgui.h"
#include "fault_injection.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks DitherPixMap and dither_wrapper index by index against slow reference models that run on
// the same pixels and colors. A Table feeds both sides: the library works from its colortable,
// while the models read cmap and the table's fixed data. DitherPixMap rewrites its buffer in
// place, so the tests keep a copy of the input. dither_wrapper fills a separate index buffer and
// gets the pixel layout through the hook that Window installs, which hands out g_info, so g_info
// must be set before the call. Fixed seeds make the random cases repeatable, and two tests make
// allocations fail.
struct Table {
    ColortablePtr t = create_ColortablePtr();
    std::vector<double> cmap, fixed; // planar copies
    ~Table() { destroy_ColortablePtr(t); }
    // Takes all reds, then all greens, then all blues, so n colors need 3 * n values. The vector
    // handed over points into cmap, which outlives t because the destructor body runs before the
    // members go.
    void colormap(const std::vector<double> &planar)
    {
        cmap = planar;
        ColorVector v{static_cast<int32_t>(planar.size()), cmap.data()};
        set_ColortablePtr_colormap_data(t, &v);
    }
    void add_fixed(double r, double g, double b)
    {
        ColorPtr c = create_ColorPtrFromRGB(r, g, b);
        add_ColorPtr_to_fixed_data(c, t);
        destroy_ColorPtr(c);
    }
    int32_t L() const { return get_ColortablePtr_colormap_length(t); }
    int32_t F() const { return get_ColortablePtr_fixed_length(t); }
};

// Returns n colors in planar order. With levels set, each value is a multiple of 1/255 and so
// falls exactly on an 8-bit level; otherwise values fall between levels and exercise the rounding.
std::vector<double> random_map(std::mt19937 &rng, int n, bool levels = false)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> m(3 * n);
    for (auto &x : m) x = levels ? (rng() % 256) / 255.0 : u(rng);
    return m;
}

// The black-and-white ditherer step by step.
std::vector<uint32_t> reference_bw(std::vector<uint32_t> px, int32_t width, int32_t height, const Table &tab)
{
    // Pixel values below L index the colormap, and L to L + F - 1 index the fixed colors. The
    // model needs at least one row, since the first one is loaded unconditionally.
    int32_t L = tab.L(), F = tab.F();
    const double *fx = get_ColortablePtr_fixed_data(tab.t);
    auto q = [](double x) { return static_cast<int32_t>(x * 255.0 + 0.5); };
    // Finds the first fixed color whose three channels all equal v after rounding to 8 bits. A
    // result of F, one past the last index, means there is none.
    auto find = [&](double v) {
        for (int32_t i = 0; i < F; ++i)
            if (q(fx[i]) == q(v) && q(fx[F + i]) == q(v) && q(fx[2 * F + i]) == q(v)) return i;
        return F;
    };
    int32_t w = find(1.0), k = find(0.0);
    // The direct mapping needs both white and black among the fixed colors and no other index in
    // the image. A single other pixel sends the whole image through the ditherer.
    if (w < F && k < F) {
        bool all = true;
        for (uint32_t p : px) all = all && (p == uint32_t(w + L) || p == uint32_t(k + L));
        if (all) {
            for (auto &p : px) p = p == uint32_t(w + L) ? 0 : 1;
            return px;
        }
    }
    std::vector<int16_t> gray(L + F);
    for (int32_t j = 0; j < L + F; ++j) {
        double r, g, b;
        if (j < L) r = tab.cmap[j], g = tab.cmap[L + j], b = tab.cmap[2 * L + j];
        else r = fx[j - L], g = fx[F + j - L], b = fx[2 * F + j - L];
        // The weighted sum is truncated, not rounded: pure red gives 76.5 and becomes 76, pure
        // green 150.45 becomes 150, and a gray of 0.5 gives 127.5 and becomes 127.
        gray[j] = static_cast<int16_t>(static_cast<int32_t>(r * 0.3 * 255 + g * 0.59 * 255 + b * 0.11 * 255));
    }
    std::vector<int16_t> cur(width), next(width);
    for (int x = 0; x < width; ++x) cur[x] = gray[px[x]];
    for (int y = 0; y < height; ++y) {
        // The next line is loaded before the current one is dithered, because the errors below are
        // added to it. Its pixels still hold color indices, as only line y has been overwritten so
        // far.
        if (y < height - 1)
            for (int x = 0; x < width; ++x) next[x] = gray[px[(y + 1) * width + x]];
        for (int x = 0; x < width; ++x) {
            int32_t v = cur[x];
            // White (0) starts at gray 128: 128 / 256 is 0.5, which std::round takes up to 1,
            // while 127 / 256 rounds to 0 and gives black (1).
            uint32_t out = std::round(v * 0.00390625) >= 1 ? 0 : 1;
            px[y * width + x] = out;
            // The error is the gray level minus the level shown, 255 for white and 0 for black.
            // Integer division truncates each share toward zero, so part is lost: gray 128 turns
            // white with e = -127, and the shares are -55, -39, -23 and -7, which add up to -124.
            int32_t e = out == 0 ? v - 255 : v;
            if (e != 0) {
                if (x < width - 1) {
                    cur[x + 1] = static_cast<int16_t>(cur[x + 1] + (7 * e) / 16);
                    if (y < height - 1) next[x + 1] = static_cast<int16_t>(next[x + 1] + e / 16);
                }
                if (y < height - 1) {
                    next[x] = static_cast<int16_t>(next[x] + (5 * e) / 16);
                    if (x > 0) next[x - 1] = static_cast<int16_t>(next[x - 1] + (3 * e) / 16);
                }
            }
        }
        // The line with the diffused errors becomes the current one. The old line is reused as
        // storage and refilled at the top of the next pass.
        std::swap(cur, next);
    }
    return px;
}

// Pixel layout returned by the hook in Window. It is a global because a lambda must capture
// nothing to convert to a plain function pointer.
TrueColorPixelInfo g_info;

// Owns a window and its method table for one test. The window is destroyed first, since it was
// given the methods.
struct Window {
    MethodRec methods = wm_Create();
    WindowRec window = wr_Create();
    Window()
    {
        swr_winMethods(window, methods);
        swm_GetTrueColorPixelInfo(methods, [](WindowRec, TrueColorPixelInfo *info) { *info = g_info; });
        swm_InstallWindowColormap(methods, nullptr); // installed as the no-op default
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

// The true-color ditherer with whole-image planes, an exhaustively searched inverse colormap
// and per-pixel table look-ups, as written.
std::vector<uint32_t> reference_color(const std::vector<uint32_t> &px, int32_t width, int32_t height,
                                      const std::vector<double> &combined, const TrueColorPixelInfo &info)
{
    const int32_t L = static_cast<int32_t>(combined.size() / 3);
    std::vector<int32_t> map(3 * L);
    for (int32_t i = 0; i < 3 * L; ++i) map[i] = static_cast<int32_t>(combined[i] * 255 + 0.5);
    std::vector<int32_t> inv(32768);
    for (int cr = 0; cr < 32; ++cr)
        for (int cg = 0; cg < 32; ++cg)
            for (int cb = 0; cb < 32; ++cb) {
                // Each of the 32 * 32 * 32 cells covers 8 levels per channel and is represented by
                // its center, 8 * c + 4. The strict comparison gives a tie to the lowest color
                // index.
                long best = -1;
                int32_t bi = 0;
                for (int32_t c = 0; c < L; ++c) {
                    long dr = map[c] - (8 * cr + 4), dg = map[L + c] - (8 * cg + 4), db = map[2 * L + c] - (8 * cb + 4);
                    long d = dr * dr + dg * dg + db * db;
                    if (best < 0 || d < best) best = d, bi = c;
                }
                inv[cr * 1024 + cg * 32 + cb] = bi;
            }
    uint32_t maxR = static_cast<uint32_t>(info.redMax), maxG = static_cast<uint32_t>(info.greenMax),
             maxB = static_cast<uint32_t>(info.blueMax);
    // Dividing by the maximum less one makes the top two values both reach 255. For a maximum of
    // 255, 254 scales to 255.5 and is cut to 255, 255 scales to 256 and is clamped later, and 128
    // stays 128.
    double sR = 255.5 / (info.redMax - 1.0), sG = 255.5 / (info.greenMax - 1.0), sB = 255.5 / (info.blueMax - 1.0);
    int tab[4][512];
    const int wts[4] = {1, 3, 5, 7};
    // Row k holds an error's share of wts[k] sixteenths, rounded to nearest with halves away from
    // zero. Errors from -256 to 255 are stored at offset 256.
    for (int k = 0; k < 4; ++k)
        for (int e = -256; e < 256; ++e) tab[k][e + 256] = e >= 0 ? (wts[k] * e + 8) / 16 : -((wts[k] * std::abs(e) + 8) / 16);
    size_t n = px.size();
    std::vector<int32_t> R(n), G(n), B(n);
    for (size_t i = 0; i < n; ++i) {
        R[i] = static_cast<int32_t>(((px[i] >> info.redShift) & maxR) * sR);
        G[i] = static_cast<int32_t>(((px[i] >> info.greenShift) & maxG) * sG);
        B[i] = static_cast<int32_t>(((px[i] >> info.blueShift) & maxB) * sB);
    }
    // Lowering the map by 256 builds the table offset into the subtraction below, so its result is
    // already an index into tab.
    for (auto &v : map) v -= 256;
    std::vector<uint32_t> out(n);
    std::vector<int32_t> *planes[3] = {&R, &G, &B};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            size_t k = static_cast<size_t>(y) * width + x;
            // Errors from earlier neighbors can push a channel out of range. Clamping to 0..255
            // must come first, as it keeps both the cell number and the later index into tab
            // within bounds.
            for (auto *p : planes) (*p)[k] = std::min(255, std::max(0, (*p)[k]));
            // Equals (R / 8) * 1024 + (G / 8) * 32 + B / 8, the order in which inv was filled. For
            // 200, 100, 50 this is 25600 + 384 + 6 = 25990.
            int32_t cell = ((R[k] & ~7) << 7) + ((G[k] & ~7) << 2) + (B[k] >> 3);
            int32_t c = inv[cell];
            out[k] = c;
            for (int ch = 0; ch < 3; ++ch) {
                std::vector<int32_t> &P = *planes[ch];
                // Leaves the error plus 256, between 1 and 511. A value of 100 mapped to 128 gives
                // 100 - (128 - 256) = 228, an error of -28, and the shares are then -12 to the
                // right, -9 below, -5 below left and -2 below right.
                P[k] -= map[ch * L + c];
                int32_t e = P[k];
                if (x < width - 1) P[k + 1] += tab[3][e];
                if (y < height - 1) {
                    P[k + width] += tab[2][e];
                    if (x > 0) P[k + width - 1] += tab[1][e];
                    if (x < width - 1) P[k + width + 1] += tab[0][e];
                }
            }
        }
    return out;
}

// Packs random channel values for kind 0. Any other kind gives a smooth gradient, with red rising
// to the right, green rising downward and blue falling to the right, where diffused errors build
// up over neighboring pixels.
std::vector<uint32_t> random_pixels(std::mt19937 &rng, int32_t width, int32_t height, const TrueColorPixelInfo &info,
                                    int kind)
{
    std::vector<uint32_t> px(static_cast<size_t>(width) * height);
    uint32_t rm = static_cast<uint32_t>(info.redMax), gm = static_cast<uint32_t>(info.greenMax),
             bm = static_cast<uint32_t>(info.blueMax);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint32_t r, g, b;
            if (kind == 0) r = rng() % (rm + 1), g = rng() % (gm + 1), b = rng() % (bm + 1);
            else {
                // An image one pixel wide or high uses the middle value, which avoids a division
                // by zero.
                double fx = width > 1 ? double(x) / (width - 1) : 0.5, fy = height > 1 ? double(y) / (height - 1) : 0.5;
                r = static_cast<uint32_t>(fx * rm), g = static_cast<uint32_t>(fy * gm), b = static_cast<uint32_t>((1 - fx) * bm);
            }
            px[static_cast<size_t>(y) * width + x] = (r << info.redShift) + (g << info.greenShift) + (b << info.blueShift);
        }
    return px;
}

} // namespace

// Varies table contents, image size and pixels over 60 rounds. Ten of them, where rep % 4 is 1 and
// rep % 3 is not 0, hold only white and black and take the direct mapping; the other 50 draw from
// the whole table.
TEST(DitherPixMap, MatchesLiteralModel)
{
    std::mt19937 rng(21);
    int shortcut = 0, dithered = 0;
    for (int rep = 0; rep < 60; ++rep) {
        Table tab;
        tab.colormap(random_map(rng, 1 + static_cast<int>(rng() % 40), rep % 2));
        bool bw = rep % 3 != 0;
        // The optional colors before and after white and black vary where those two sit in the
        // fixed list, so their indices have to be looked up.
        if (rng() % 2) tab.add_fixed(0.3, 0.4, 0.5);
        if (bw) tab.add_fixed(1.0, 1.0, 1.0), tab.add_fixed(0.0, 0.0, 0.0);
        if (rng() % 2) tab.add_fixed(0.9, 0.1, 0.6);
        int32_t w = 1 + static_cast<int32_t>(rng() % 37), h = 1 + static_cast<int32_t>(rng() % 23);
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        uint32_t total = static_cast<uint32_t>(tab.L() + tab.F());
        bool only_bw = bw && rep % 4 == 1;
        ColorPtr white = create_ColorPtrFromRGB(1, 1, 1), black = create_ColorPtr();
        const uint32_t W = fixed_ColorPtr_to_KestalColorspaceIndex(white, tab.t),
                       K = fixed_ColorPtr_to_KestalColorspaceIndex(black, tab.t);
        destroy_ColorPtr(white);
        destroy_ColorPtr(black);
        for (auto &p : px) p = only_bw ? (rng() % 2 ? W : K) : rng() % total;
        // The model takes its pixels by value and got is a copy, so both start from the same input
        // although DitherPixMap overwrites its buffer.
        std::vector<uint32_t> got = px, want = reference_bw(px, w, h, tab);
        DitherPixMap(got.data(), w, h, tab.t);
        ASSERT_EQ(got, want) << "rep " << rep;
        (only_bw ? shortcut : dithered)++;
    }
    EXPECT_GT(shortcut, 5);
    EXPECT_GT(dithered, 30);
}

TEST(DitherPixMap, EdgeCases)
{
    Table tab;
    // Six planar colors: 0 to 2 are pure red, green and blue, and 3 to 5 are grays that become
    // levels 127, 128 and 129, on both sides of the threshold.
    tab.colormap({1.0, 0.0, 0.0, 0.5, 0.502, 0.506, 0.0, 1.0, 0.0, 0.5, 0.502, 0.506, 0.0, 0.0, 1.0, 0.5, 0.502, 0.506});
    tab.add_fixed(1.0, 1.0, 1.0); // colorspace 6
    tab.add_fixed(0.0, 0.0, 0.0); // colorspace 7
    struct Case {
        const char *what;
        std::vector<uint32_t> in;
        int32_t w;
        std::vector<uint32_t> out;
    } cases[] = {
        {"white and black only: direct", {6, 7, 7, 6, 6, 6}, 3, {0, 1, 1, 0, 0, 0}},
        {"one other index: dithered after undo", {6, 7, 6, 6, 3, 6}, 3, {0, 1, 0, 0, 1, 0}},
        {"gray 127 is black", {3}, 1, {1}},
        {"gray 129 is white", {5}, 1, {0}},
        {"gray 128 is white", {4}, 1, {0}},
        {"red 76, green 150, blue 28", {0, 1, 2}, 3, {1, 0, 1}},
    };
    // The literal results are checked against the library and the model, so a mistake shared by
    // both would still show. In the last case red 76 turns black and passes on 33, green becomes
    // 183 and turns white, and its error of -72 passes on -31, leaving blue at -3, black.
    for (const Case &c : cases) {
        std::vector<uint32_t> px = c.in;
        DitherPixMap(px.data(), c.w, static_cast<int32_t>(px.size()) / c.w, tab.t);
        EXPECT_EQ(px, c.out) << c.what;
        EXPECT_EQ(reference_bw(c.in, c.w, static_cast<int32_t>(c.in.size()) / c.w, tab), c.out) << c.what;
    }
    // the gray levels themselves: a 1-pixel line followed by a white pixel shows the error
    std::vector<uint32_t> empty{9, 9};
    DitherPixMap(empty.data(), 0, 2, tab.t);
    DitherPixMap(empty.data(), 2, 0, tab.t);
    EXPECT_EQ(empty, (std::vector<uint32_t>{9, 9}));
}

TEST(DitherPixMap, AllocationFailuresLeaveTheBuffer)
{
    Table tab;
    tab.colormap({0.2, 0.7, 0.2, 0.7, 0.2, 0.7});
    tab.add_fixed(1.0, 1.0, 1.0);
    tab.add_fixed(0.0, 0.0, 0.0);
    // Indices 2 and 3 are white and black, so the first four pixels would suit the direct mapping.
    // The 1 in fifth place rules it out and forces dithering.
    std::vector<uint32_t> px{2, 3, 2, 3, 1, 0, 2, 3, 2};
    std::vector<uint32_t> warm = px;
    DitherPixMap(warm.data(), 3, 3, tab.t); // the lookup color is made once, here
    int raised = 0;
    qztest::sweep_allocations(
        [&] {
            std::vector<uint32_t> buf = px;
            try {
                DitherPixMap(buf.data(), 3, 3, tab.t);
                EXPECT_EQ(buf, warm);
            } catch (const qzgui::HostError &e) {
                ++raised;
                EXPECT_EQ(e.message(), "Out of memory");
                // A failed call must leave the caller's pixels exactly as they were, even though
                // the work is done in place. The exception is then passed on so that the sweep
                // sees it too.
                EXPECT_EQ(buf, px);
                throw;
            }
        },
        [&](long, bool) {});
    EXPECT_EQ(raised, 3);
    // Checks for leaks with the failure placed at different points. The live counts are read while
    // faults is still in scope, whether or not the call threw.
    for (long fail = 0; fail <= 3; ++fail) {
        qztest::AllocationFaults faults(fail);
        std::vector<uint32_t> buf = px;
        try {
            DitherPixMap(buf.data(), 3, 3, tab.t);
        } catch (const qzgui::HostError &) {
        }
        EXPECT_EQ(faults.live_ny(), 0);
        EXPECT_EQ(faults.live_ut(), 0);
    }
}

// Runs 7 pixel layouts, 5 map sizes and 2 kinds of image, 70 cases in all. The layouts cover
// swapped channel order, channels of 2 to 12 bits and unused low bits, and 300 colors gives
// indices that do not fit in a byte.
TEST(DitherWrapper, MatchesLiteralModel)
{
    std::mt19937 rng(33);
    Window win;
    const TrueColorPixelInfo infos[] = {info_of(255, 255, 255, 16, 8, 0), info_of(31, 63, 31, 11, 5, 0),
                                        info_of(255, 255, 255, 0, 8, 16), info_of(1023, 1023, 1023, 20, 10, 0),
                                        info_of(7, 7, 3, 5, 2, 0), info_of(4095, 4095, 255, 20, 8, 0),
                                        info_of(255, 255, 255, 24, 16, 8)};
    int cases = 0;
    for (const auto &info : infos)
        for (int colors : {1, 2, 16, 256, 300})
            for (int rep = 0; rep < 2; ++rep) {
                Table tab;
                tab.colormap(random_map(rng, colors, rep == 1));
                int32_t w = 1 + static_cast<int32_t>(rng() % 41), h = 1 + static_cast<int32_t>(rng() % 19);
                // Gradient images are at least 21 by 7, leaving room for errors to spread.
                if (rep == 1) w += 20, h += 6;
                std::vector<uint32_t> px = random_pixels(rng, w, h, info, rep);
                g_info = info;
                // The extra last element is a marker: if it changes, the library wrote past the
                // end of the image.
                std::vector<uint32_t> got(px.size() + 1, 0xDEADu);
                // dither_wrapper takes the height before the width, while reference_color takes
                // the width first.
                dither_wrapper(win.window, h, w, px.data(), got.data(), tab.t);
                std::vector<uint32_t> want = reference_color(px, w, h, tab.cmap, info);
                ASSERT_EQ(got.back(), 0xDEADu);
                got.pop_back();
                ASSERT_EQ(got, want) << "colors " << colors << " size " << w << "x" << h;
                ++cases;
            }
    EXPECT_EQ(cases, 70);
}

TEST(DitherWrapper, UsesTheCombinedMap)
{
    std::mt19937 rng(8);
    Window win;
    g_info = info_of(255, 255, 255, 16, 8, 0);
    Table tab;
    tab.colormap(random_map(rng, 5));
    std::vector<double> dm = random_map(rng, 4);
    ColorVector v{static_cast<int32_t>(dm.size()), dm.data()};
    set_ColortablePtr_dithermap_data(tab.t, &v);
    set_ColortablePtr_UseDithermap(win.window, tab.t, 1);
    // The expected map joins the two maps channel by channel: 5 reds, then 4 reds, then the same
    // for green and blue. Indices 0 to 4 thus mean the colormap and 5 to 8 the dither map.
    // Appending one whole planar map to the other would mix up the channels.
    std::vector<double> combined;
    for (int c = 0; c < 3; ++c) {
        combined.insert(combined.end(), tab.cmap.begin() + 5 * c, tab.cmap.begin() + 5 * (c + 1));
        combined.insert(combined.end(), dm.begin() + 4 * c, dm.begin() + 4 * (c + 1));
    }
    std::vector<uint32_t> px = random_pixels(rng, 30, 20, g_info, 1), got(px.size());
    dither_wrapper(win.window, 20, 30, px.data(), got.data(), tab.t);
    EXPECT_EQ(got, reference_color(px, 30, 20, combined, g_info));
}

TEST(DitherWrapper, EdgeCases)
{
    Window win;
    g_info = info_of(255, 255, 255, 16, 8, 0);
    { // nothing to map onto, or nothing to map: indices untouched
        Table empty;
        std::vector<uint32_t> px{1, 2, 3, 4}, idx(4, 9);
        dither_wrapper(win.window, 2, 2, px.data(), idx.data(), empty.t);
        EXPECT_EQ(idx, std::vector<uint32_t>(4, 9));
        Table one;
        one.colormap({0.5, 0.5, 0.5});
        dither_wrapper(win.window, 0, 2, px.data(), idx.data(), one.t);
        dither_wrapper(win.window, 2, 0, px.data(), idx.data(), one.t);
        EXPECT_EQ(idx, std::vector<uint32_t>(4, 9));
        // With a single color each pixel must get index 0, which also shows that the 9s above
        // stayed because of the empty sizes and not because of the table.
        dither_wrapper(win.window, 2, 2, px.data(), idx.data(), one.t);
        EXPECT_EQ(idx, std::vector<uint32_t>(4, 0));
    }
    { // 254 and 255 both scale to 255, 128 stays 128: first pixel maps to the exact map color
        Table tab;
        tab.colormap({128 / 255.0, 1.0, 0.0, 0.0, 0.0, 0.0});
        std::vector<uint32_t> idx(1);
        // Each pair holds a packed pixel, with only red set, and the index expected for it.
        for (auto c : {std::pair<uint32_t, uint32_t>{128u << 16, 0}, {254u << 16, 1}, {255u << 16, 1}}) {
            dither_wrapper(win.window, 1, 1, &c.first, idx.data(), tab.t);
            EXPECT_EQ(idx[0], c.second);
        }
    }
    { // channel maxima of 1 or less are defined: 1-bit channels scale to 0 and 255
        g_info = info_of(1, 1, 0.5, 2, 1, 0);
        Table tab;
        // Color 0 is black and color 1 is yellow. Pixel 6 has its red and green bits set and maps
        // to yellow; bit 0, the blue position, does not change the outcome for 7 or 1.
        tab.colormap({0.0, 1.0, 0.0, 1.0, 0.0, 0.0});
        std::vector<uint32_t> px{0u, 6u, 7u, 1u}, idx(4);
        dither_wrapper(win.window, 1, 4, px.data(), idx.data(), tab.t);
        EXPECT_EQ(idx, (std::vector<uint32_t>{0, 1, 1, 0}));
    }
}

TEST(DitherWrapper, AllocationFailuresFreeEverything)
{
    Window win;
    g_info = info_of(255, 255, 255, 16, 8, 0);
    std::mt19937 rng(2);
    Table tab;
    tab.colormap(random_map(rng, 16));
    std::vector<uint32_t> px = random_pixels(rng, 9, 7, g_info, 0), want(px.size());
    // The run without failures supplies the expected indices for every sweep pass that succeeds.
    dither_wrapper(win.window, 7, 9, px.data(), want.data(), tab.t);
    int raised = 0;
    qztest::sweep_allocations(
        [&] {
            std::vector<uint32_t> idx(px.size(), 5);
            try {
                dither_wrapper(win.window, 7, 9, px.data(), idx.data(), tab.t);
                EXPECT_EQ(idx, want);
            } catch (const qzgui::HostError &e) {
                ++raised;
                EXPECT_EQ(e.message(), "Out of memory");
                // After a failure the output must still hold the fill value throughout, so a
                // caller never sees a partly written image.
                EXPECT_EQ(idx, std::vector<uint32_t>(px.size(), 5));
                throw;
            }
        },
        [&](long, bool) {});
    // Only a lower bound is set on the number of failing runs. The actual count then drives the
    // leak check below, which therefore follows the number of allocations.
    EXPECT_GE(raised, 5);
    for (long fail = 0; fail <= raised; ++fail) {
        qztest::AllocationFaults faults(fail);
        std::vector<uint32_t> idx(px.size());
        try {
            dither_wrapper(win.window, 7, 9, px.data(), idx.data(), tab.t);
        } catch (const qzgui::HostError &) {
        }
        EXPECT_EQ(faults.live_ny(), 0);
    }
}
