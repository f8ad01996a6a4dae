// Image resampling against plain per-pixel versions, and the documented examples.
#include "itest_image_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

using namespace qzimage;

namespace {

const TrueColorPixelInfo kInfo888 = {{0}, 255.0, 255.0, 255.0, 16, 8, 0};
const TrueColorPixelInfo kInfo565 = {{0}, 31.0, 63.0, 31.0, 11, 5, 0};

struct FixedInfo {
    TrueColorPixelInfo info;
    int calls = 0;
    static void fetch(void *ctx, TrueColorPixelInfo *out)
    {
        auto *self = static_cast<FixedInfo *>(ctx);
        ++self->calls;
        *out = self->info;
    }
};

void fetch_nothing(void *, TrueColorPixelInfo *) {}

// A color table with a colormap of L colors and, when dither > 0, a dithermap in use.
struct Table {
    ColortableRec_tag rec{};
    std::vector<double> combined;
    Table(int32_t L, int32_t dither, std::mt19937 &rng)
    {
        std::uniform_real_distribution<double> d(0.0, 1.0);
        const int32_t K = L + dither;
        combined.resize(3 * static_cast<size_t>(K));
        for (double &v : combined) v = d(rng);
        rec.colormap_length = L;
        rec.combined_map_length = K;
        rec.combined_map_data = combined.data();
        rec.UseDithermap = dither > 0;
    }
};

// A destination buffer with room for every row of a (possibly negative or overlapping)
// stride, pre-filled with a pattern; origin is where the first row starts.
template <class T> struct Canvas {
    std::vector<T> buf;
    long origin;
    Canvas(long stride, uint32_t width, uint32_t height, std::mt19937 &rng)
    {
        const long last = height ? (static_cast<long>(height) - 1) * stride : 0;
        const long lo = std::min(0L, last), hi = std::max(0L, last) + width;
        buf.resize(static_cast<size_t>(hi - lo) + 3);
        for (T &v : buf) v = static_cast<T>(rng());
        origin = -lo + 1;
    }
    T *first() { return buf.data() + origin; }
};

} // namespace

// --- packing RGB matrices into true-color pixels ---

TEST(TrueColorMatrix, DocumentedExamples)
{
    FixedInfo fi{kInfo888};
    // One pixel (1.0, 0.5, 0.0): 0.5 x 255 = 127.5 truncates.
    const double px[3] = {1.0, 0.5, 0.0};
    uint32_t *out = true_color_matrix(FixedInfo::fetch, &fi, px, 1, 1, 0, 1, 0, 1, 0, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], (255u << 16) + (127u << 8));
    EXPECT_EQ(fi.calls, 1);
    nyFree(out);

    // Direction 0 with base 9 writes rows 9, 8, ... 0; a 10 x 1 grey ramp shows the order.
    std::vector<double> ramp(30);
    for (int r = 0; r < 10; ++r) ramp[r] = ramp[10 + r] = ramp[20 + r] = r / 255.0 + 1e-9;
    out = true_color_matrix(FixedInfo::fetch, &fi, ramp.data(), 10, 1, 9, 0, 0, 10, 0, 1);
    ASSERT_NE(out, nullptr);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(out[k], 0x010101u * (9 - k)) << k;
    nyFree(out);
}

TEST(TrueColorMatrix, ConversionsAndSpill)
{
    struct Case {
        double value, max;
        int32_t shift;
        uint32_t expected;
    } cases[] = {
        {1.0, 3000000000.0, 0, 3000000000u},          // 2^31 and more keep the top bit
        {1.0, 4294967295.0, 0, 4294967295u},
        {0.5, 4294967296.0, 0, 2147483648u},
        {0.999, 31.0, 3, 30u << 3},                    // truncation, not rounding
        {-0.1, 255.0, 0, static_cast<uint32_t>(-25)}, // no clamping: spills into other bits
        {2.0, 255.0, 8, 510u << 8},
        {1.0, 255.0, 40, 255u << 8},                   // shift counts use their low five bits
    };
    for (const Case &c : cases) {
        FixedInfo fi{{{0}, c.max, 0.0, 0.0, c.shift, 0, 0}};
        const double px[3] = {c.value, 0.0, 0.0};
        uint32_t *out = true_color_matrix(FixedInfo::fetch, &fi, px, 1, 1, 0, 1, 0, 1, 0, 1);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out[0], c.expected) << c.value << " x " << c.max;
        nyFree(out);
    }
    // A driver that fills nothing gives zero pixels, not stack contents.
    const double px[3] = {1.0, 1.0, 1.0};
    uint32_t *out = true_color_matrix(fetch_nothing, nullptr, px, 1, 1, 0, 1, 0, 1, 0, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], 0u);
    nyFree(out);
    // Inverted ranges have no block to return.
    EXPECT_EQ(true_color_matrix(fetch_nothing, nullptr, px, 1, 1, 0, 1, 1, 0, 0, 1), nullptr);
}

TEST(TrueColorMatrix, MatchesReferenceOnRandomInputs)
{
    std::mt19937 rng(11);
    for (int iter = 0; iter < 400; ++iter) {
        const int32_t rows = 1 + rng() % 12, cols = 1 + rng() % 9;
        const bool negM = rng() % 4 == 0;
        std::vector<double> data(3 * static_cast<size_t>(rows) * cols);
        std::uniform_real_distribution<double> d(-0.2, 1.2);
        for (double &v : data) v = d(rng);
        TrueColorPixelInfo info = {{0}, static_cast<double>(rng() % 70000), static_cast<double>(rng() % 300),
                                   static_cast<double>(rng() % 40), static_cast<int32_t>(rng() % 33),
                                   static_cast<int32_t>(rng() % 24), static_cast<int32_t>(rng() % 12)};
        FixedInfo fi{info};
        const int32_t r0 = rng() % rows, r1 = r0 + rng() % (rows - r0 + 1);
        const int32_t c1 = rng() % (cols + 1), c0 = c1 > 0 ? -static_cast<int32_t>(rng() % 3) : 0;
        const int32_t ncols = c1 - c0 > cols ? cols : c1 - c0;
        const int32_t direction = rng() % 3;
        // Rows read: base + r0 + k or base - (r0 + k); keep them inside.
        int32_t base;
        if (direction == 1)
            base = -static_cast<int32_t>(rng() % (r0 + 1));
        else
            base = r1 - 1 + static_cast<int32_t>(rng() % (rows - r1 + 1));
        const int32_t M = negM ? -rows : rows;
        const double *origin = data.data() + (negM ? static_cast<size_t>(ncols > 0 ? ncols - 1 : 0) * rows : 0);
        uint32_t *out = true_color_matrix(FixedInfo::fetch, &fi, origin, M, cols, base, direction, r0, r1, 0, ncols);
        const auto expect = ref::true_color(info, origin, M, cols, base, direction, r0, r1, 0, ncols);
        if (expect.empty()) {
            nyFree(out);
            continue;
        }
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(std::equal(expect.begin(), expect.end(), out)) << "iteration " << iter;
        nyFree(out);
    }
}

// --- nearest-neighbour resampling ---

TEST(Resample, DocumentedExamples)
{
    const uint32_t row[4] = {10, 20, 30, 40};
    const double up[4] = {0, 0, 4, 1};
    uint32_t d8[8] = {};
    InterpolateImage32to32(d8, -1, 8, 1, row, nullptr, 4, up);
    EXPECT_EQ(std::vector<uint32_t>(d8, d8 + 8), (std::vector<uint32_t>{10, 10, 20, 20, 30, 30, 40, 40}));
    uint32_t d2[2] = {};
    InterpolateImage32to32(d2, -1, 2, 1, row, nullptr, 4, up);
    EXPECT_EQ(std::vector<uint32_t>(d2, d2 + 2), (std::vector<uint32_t>{20, 40}));

    // Index variant samples relative to the first column; the others use x0.
    uint32_t wide[12];
    for (uint32_t i = 0; i < 12; ++i) wide[i] = 100 + i;
    const double shifted[4] = {5, 0, 9, 1};
    uint32_t a[4] = {}, b[4] = {};
    InterpolateImage(a, -1, 4, 1, wide, nullptr, 12, shifted, nullptr);
    InterpolateImage32to32(b, -1, 4, 1, wide, nullptr, 12, shifted);
    EXPECT_EQ(std::vector<uint32_t>(a, a + 4), (std::vector<uint32_t>{100, 101, 102, 103}));
    EXPECT_EQ(std::vector<uint32_t>(b, b + 4), (std::vector<uint32_t>{105, 106, 107, 108}));

    // Narrow pixels keep the low bits.
    const uint32_t big = 70000;
    const double one[4] = {0, 0, 1, 1};
    uint16_t s16 = 0;
    uint8_t s8 = 0;
    InterpolateImage32to16(&s16, 1, 1, &big, nullptr, 1, one);
    InterpolateImage32to8(&s8, 1, 1, &big, nullptr, 1, one);
    EXPECT_EQ(s16, 4464);
    EXPECT_EQ(s8, 112);
}

TEST(Resample, IndexLimitAndStrides)
{
    std::mt19937 rng(3);
    Table t64(64, 0, rng);
    const uint32_t idx[4] = {0, 63, 64, 4294967295u};
    const double r[4] = {0, 0, 4, 1};
    uint32_t d[4] = {7, 7, 7, 7};
    InterpolateImage(d, -1, 4, 1, idx, nullptr, 4, r, &t64.rec);
    EXPECT_EQ(std::vector<uint32_t>(d, d + 4), (std::vector<uint32_t>{0, 63, 7, 7}));
    const uint32_t edge[4] = {64, 2147483646u, 2147483647u, 4294967295u};
    uint32_t e[4] = {7, 7, 7, 7};
    InterpolateImage(e, -1, 4, 1, edge, nullptr, 4, r, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(e, e + 4), (std::vector<uint32_t>{64, 2147483646u, 7, 7}));

    // Stride -1 is the width; stride 10 with width 8 leaves two pixels per row; a negative
    // stride fills rows upward.
    uint32_t src[16];
    for (uint32_t i = 0; i < 16; ++i) src[i] = i + 1;
    const double all[4] = {0, 0, 4, 4};
    std::vector<uint32_t> s1(32, 0), s2(32, 0), s10(40, 0), neg(32, 0);
    InterpolateImage32to32(s1.data(), -1, 8, 4, src, nullptr, 4, all);
    InterpolateImage32to32(s2.data(), 8, 8, 4, src, nullptr, 4, all);
    InterpolateImage32to32(s10.data(), 10, 8, 4, src, nullptr, 4, all);
    InterpolateImage32to32(neg.data() + 24, -8, 8, 4, src, nullptr, 4, all);
    EXPECT_EQ(s1, s2);
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(s10[j * 10 + i], s1[j * 8 + i]);
            EXPECT_EQ(neg[(3 - j) * 8 + i], s1[j * 8 + i]);
        }
        EXPECT_EQ(s10[j * 10 + 8], 0u);
        EXPECT_EQ(s10[j * 10 + 9], 0u);
    }

    // Height 0 writes nothing; width 0 writes nothing.
    uint32_t keep[4] = {9, 9, 9, 9};
    InterpolateImage32to32(keep, -1, 4, 0, src, nullptr, 4, all);
    InterpolateImage32to32(keep, -1, 0, 4, src, nullptr, 4, all);
    InterpolateImage(keep, -1, 0, 4, src, nullptr, 4, all, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(keep, keep + 4), (std::vector<uint32_t>{9, 9, 9, 9}));
}

TEST(Resample, MatchesReferenceOnRandomInputs)
{
    std::mt19937 rng(5);
    for (int iter = 0; iter < 3000; ++iter) {
        const uint32_t sw = 1 + rng() % 40, sh = 1 + rng() % 40, srcStride = sw + rng() % 4;
        std::vector<uint32_t> src(static_cast<size_t>(srcStride) * sh);
        for (uint32_t &v : src) v = rng() % 3 == 0 ? rng() : rng() % 100;
        const uint32_t width = rng() % 60, height = rng() % 60;
        const int kind = rng() % 4; // 0 index, 1 to32, 2 to16, 3 to8
        std::uniform_real_distribution<double> ux(0.0, sw - 0.01), uy(0.0, sh - 0.01);
        double rect[4];
        double ax = ux(rng), bx = ux(rng), ay = uy(rng), by = uy(rng);
        if (kind == 0) { // relative positions: only the extent counts, keep it positive
            rect[0] = std::min(ax, bx) * 0.1;
            rect[2] = rect[0] + std::fabs(bx - ax);
            rect[1] = std::min(ay, by) * 0.1;
            rect[3] = rect[1] + std::fabs(by - ay);
        } else {
            rect[0] = ax; rect[2] = bx; rect[1] = ay; rect[3] = by;
            if (rng() % 3 == 0) { // integral steps: whole-row repeats
                rect[0] = 0; rect[2] = sw; rect[1] = 0; rect[3] = sh;
            }
        }
        const int32_t strideChoice = static_cast<int32_t>(rng() % 7);
        long stride = static_cast<long>(width);
        int32_t destStride = -1;
        if (kind < 2 && strideChoice > 0) {
            destStride = static_cast<int32_t>(width) + static_cast<int32_t>(rng() % 7) - 3;
            if (rng() % 2) destStride = -destStride;
            if (destStride == -1) destStride = -2;
            stride = destStride;
        }
        uint32_t limit = 2147483647u;
        std::unique_ptr<Table> table;
        if (kind == 0 && rng() % 2) {
            table.reset(new Table(static_cast<int32_t>(rng() % 120), 0, rng));
            limit = static_cast<uint32_t>(table->rec.colormap_length);
        }
        if (kind <= 1) {
            std::mt19937 fill(iter);
            Canvas<uint32_t> got(stride, width, height, fill);
            std::mt19937 fill2(iter);
            Canvas<uint32_t> want(stride, width, height, fill2);
            if (kind == 0)
                InterpolateImage(got.first(), destStride, width, height, src.data(), nullptr, srcStride, rect,
                                 table ? &table->rec : nullptr);
            else
                InterpolateImage32to32(got.first(), destStride, width, height, src.data(), nullptr, srcStride, rect);
            ref::resample(want.first(), stride, width, height, src.data(), srcStride, rect, kind == 0, kind == 0, limit);
            ASSERT_EQ(got.buf, want.buf) << "iteration " << iter;
        } else if (kind == 2) {
            std::mt19937 fill(iter), fill2(iter);
            Canvas<uint16_t> got(stride, width, height, fill), want(stride, width, height, fill2);
            InterpolateImage32to16(got.first(), width, height, src.data(), nullptr, srcStride, rect);
            ref::resample(want.first(), stride, width, height, src.data(), srcStride, rect, false, false, 0);
            ASSERT_EQ(got.buf, want.buf) << "iteration " << iter;
        } else {
            std::mt19937 fill(iter), fill2(iter);
            Canvas<uint8_t> got(stride, width, height, fill), want(stride, width, height, fill2);
            InterpolateImage32to8(got.first(), width, height, src.data(), nullptr, srcStride, rect);
            ref::resample(want.first(), stride, width, height, src.data(), srcStride, rect, false, false, 0);
            ASSERT_EQ(got.buf, want.buf) << "iteration " << iter;
        }
    }
}

// Large destinations whose rows are whole 64-byte lines apart are written several rows at once,
// without table look-ups for whole-number enlargements; each layout against the reference.
TEST(Resample, LargeDestinationsInWholeLinesMatchReference)
{
    struct Case {
        uint32_t sw, sh, width, height;
        double rect[4];
        int32_t destStride; // -1: the width
        uint32_t shift;     // pixels from a 64-byte boundary to the first one
    };
    const Case cases[] = {
        {1024, 513, 2048, 1026, {0, 0, 1024, 513}, -1, 0},        // 2x, whole lines
        {1024, 513, 2048, 1026, {0, 0, 1024, 513}, -1, 5},        // 2x, ragged ends
        {512, 300, 2048, 1200, {0, 0, 512, 300}, 2064, 9},        // 4x, gaps between rows
        {700, 350, 2100, 1050, {0, 0, 700, 350}, 2112, 0},        // 3x: no 16-column period
        {1600, 900, 2064, 1100, {0.3, 0.7, 1500.9, 800.2}, -2064, 3}, // fractional, bottom up
        {2048, 1030, 2048, 1030, {2048, 0, 0, 1030}, -1, 0},      // mirrored columns
        {2560, 1300, 2048, 1040, {0, 0, 2560, 1300}, 2048, 1},    // reduction
        {1024, 513, 2048, 1026, {0, 0, 1024, 513}, 2051, 0},      // stride of no whole lines
    };
    std::mt19937 rng(11);
    for (const Case &c : cases) {
        std::vector<uint32_t> src(static_cast<size_t>(c.sw) * c.sh);
        for (uint32_t &v : src) v = rng();
        const long stride = c.destStride == -1 ? static_cast<long>(c.width) : c.destStride;
        const long span = (static_cast<long>(c.height) - 1) * (stride < 0 ? -stride : stride) + c.width;
        std::vector<uint32_t> got(static_cast<size_t>(span) + 32, 0xA5A5A5A5u), want = got;
        // Each canvas starts `shift` pixels past a line boundary; compared from that boundary
        // on, with the pixels before the first row and after the last one included.
        auto line = [](std::vector<uint32_t> &b) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(b.data());
            return b.data() + ((64 - at % 64) % 64) / 4;
        };
        uint32_t *g = line(got), *w = line(want);
        const long first = c.shift + (stride < 0 ? span - c.width : 0);
        InterpolateImage32to32(g + first, c.destStride, c.width, c.height, src.data(), nullptr, c.sw, c.rect);
        ref::resample(w + first, stride, c.width, c.height, src.data(), c.sw, c.rect, false, false, 0);
        const std::vector<uint32_t> a(g, g + span + c.shift + 4), b(w, w + span + c.shift + 4);
        ASSERT_EQ(a, b) << c.sw << "x" << c.sh << " to " << c.width << "x" << c.height << " shift " << c.shift;
    }
}

// --- visible sub-matrix extraction ---

namespace {

struct Extract {
    uint32_t pixelSize = 4;
    int32_t destStride = -1;
    uint32_t width = 0, height = 0;
    const void *data = nullptr;
    int32_t ec = 0;
    int rgb = 0, tc = 0;
    uint32_t M = 0, N = 0;
    int32_t flipX = 0, topDown = 1;
    double rect[4] = {0, 0, 0, 0};
    ColortableRec_tag *table = nullptr;
    TrueColorPixelInfo info = kInfo888;

    void run(void *dest, bool fast = true)
    {
        FixedInfo fi{info};
        extract_submatrix(FixedInfo::fetch, &fi, dest, pixelSize, destStride, width, height, data, ec, rgb,
                          tc, M, N, flipX, topDown, rect, table, fast);
        EXPECT_EQ(fi.calls, tc && ec >= 0 && ec <= 2 ? 1 : 0);
    }
    // Every column of an m x w matrix, rows y0 .. y0 + h, through one of the three paths
    // (0 index, 1 colormapped, 2 RGB).
    void columns(uint32_t m, uint32_t w, uint32_t h, uint32_t y0, int path, int32_t elementClass,
                 ColortableRec_tag *t)
    {
        M = m;
        N = width = w;
        height = h;
        ec = elementClass;
        tc = path != 0;
        rgb = path == 2;
        table = t;
        rect[0] = 0;
        rect[2] = w;
        rect[1] = y0;
        rect[3] = y0 + h;
    }
    std::vector<uint32_t> run32(size_t n)
    {
        std::vector<uint32_t> out(n, 0xEEEEEEEEu);
        run(out.data());
        return out;
    }
};

} // namespace

TEST(Extract, IndexPathExamples)
{
    const double m[4] = {1, 3, 2, 4}; // [1 2; 3 4] column by column
    Extract x;
    x.pixelSize = 1;
    x.width = x.height = 2;
    x.data = m;
    x.M = x.N = 2;
    x.rect[2] = x.rect[3] = 2;
    struct Case {
        int32_t flipX, topDown;
        uint8_t expected[4];
    } cases[] = {{0, 1, {0, 1, 2, 3}}, {0, 0, {2, 3, 0, 1}}, {1, 1, {1, 0, 3, 2}}, {1, 0, {3, 2, 1, 0}},
                 {2, 7, {0, 1, 2, 3}}};
    for (const Case &c : cases) {
        uint8_t out[4] = {9, 9, 9, 9};
        x.flipX = c.flipX;
        x.topDown = c.topDown;
        x.run(out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.expected, c.expected + 4))
            << c.flipX << " " << c.topDown;
    }
}

TEST(Extract, IndexConversions)
{
    std::mt19937 rng(1);
    Table t10(10, 0, rng);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double dv[6] = {0.5, 1.0, 1.5, 2.0, 10 + 3, nan};
    Extract x;
    x.width = 6;
    x.height = 1;
    x.data = dv;
    x.M = 1;
    x.N = 6;
    x.rect[2] = 6;
    x.rect[3] = 1;
    x.table = &t10.rec;
    EXPECT_EQ(x.run32(6), (std::vector<uint32_t>{0, 0, 0, 1, 9, 0}));

    const uint8_t u8[3] = {9, 200, 0};
    x.ec = 1;
    x.data = u8;
    x.width = x.N = 3;
    x.rect[2] = 3;
    EXPECT_EQ(x.run32(3), (std::vector<uint32_t>{9, 9, 0}));
    x.table = nullptr;
    EXPECT_EQ(x.run32(3), (std::vector<uint32_t>{9, 200, 0}));

    const uint16_t u16[3] = {70, 65535, 3};
    x.ec = 2;
    x.data = u16;
    x.pixelSize = 2;
    uint16_t p16[4] = {1, 1, 1, 1};
    x.run(p16);
    EXPECT_EQ(std::vector<uint16_t>(p16, p16 + 4), (std::vector<uint16_t>{70, 65535, 3, 1}));
    x.pixelSize = 3;
    uint8_t p3[12] = {};
    x.run(p3);
    EXPECT_EQ(std::count(p3, p3 + 12, 0), 12);
    x.pixelSize = 4;
    x.ec = 3; // an unknown class draws nothing
    EXPECT_EQ(x.run32(3), std::vector<uint32_t>(3, 0xEEEEEEEEu));
    x.ec = 2;
    x.width = 0;
    EXPECT_EQ(x.run32(3), std::vector<uint32_t>(3, 0xEEEEEEEEu));
    x.width = 3;
    x.height = 0;
    EXPECT_EQ(x.run32(3), std::vector<uint32_t>(3, 0xEEEEEEEEu));
}

TEST(Extract, DirectRgbChannels)
{
    const uint8_t px[3] = {255, 128, 0};
    Extract x;
    x.ec = 1;
    x.rgb = x.tc = 1;
    x.width = x.height = x.M = x.N = 1;
    x.rect[2] = x.rect[3] = 1;
    x.data = px;
    struct Case {
        TrueColorPixelInfo info;
        uint32_t expected;
    } cases8[] = {
        {kInfo565, (31u << 11) + (32u << 5)},
        {kInfo888, (255u << 16) + (128u << 8)},
        {{{0}, 65535, 65535, 65535, 0, 0, 0}, 255u * 256 + 128u * 256},
        {{{0}, 31, 63, 1000, 11, 5, 0}, (31u << 11) + (32u << 5)}, // blue divisor 0: blue 0
    };
    for (const Case &c : cases8) {
        x.info = c.info;
        uint32_t out = 0;
        x.run(&out);
        EXPECT_EQ(out, c.expected) << c.info.redMax << " " << c.info.blueMax;
    }
    const uint16_t p16[3] = {65535, 32768, 257};
    x.ec = 2;
    x.data = p16;
    struct Case16 {
        TrueColorPixelInfo info;
        uint32_t expected;
    } cases16[] = {
        {{{0}, 65535, 65535, 65535, 32, 16, 0}, 65535u + (32768u << 16) + 257u},
        {kInfo888, (255u << 16) + ((32768u / 257) << 8) + 1u},
        {kInfo565, ((65535u / 2114) << 11) + ((32768u / 1040) << 5) + 257u / 2114},
    };
    for (const Case16 &c : cases16) {
        x.info = c.info;
        uint32_t out = 0;
        x.run(&out);
        EXPECT_EQ(out, c.expected);
    }
    const double pd[3] = {1.0, 0.5, 2.0};
    x.ec = 0;
    x.data = pd;
    x.info = kInfo888;
    uint32_t out = 0;
    x.run(&out);
    EXPECT_EQ(out, (255u << 16) + (127u << 8) + 510u);
}

TEST(Extract, ColormappedTrueColor)
{
    std::mt19937 rng(9);
    // Four colors on 100 x 100 pixels build a look-up table, 20000 on 10 x 10 pack directly;
    // the pixels are those of the map either way.
    for (int32_t K : {4, 20000}) {
        Table t(K, 0, rng);
        const uint32_t n = K == 4 ? 100 : 10;
        std::vector<uint8_t> img(static_cast<size_t>(n) * n);
        for (auto &v : img) v = static_cast<uint8_t>(rng() % 4);
        Extract x;
        x.ec = 1;
        x.tc = 1;
        x.width = x.height = x.M = x.N = n;
        x.rect[2] = x.rect[3] = n;
        x.data = img.data();
        x.table = &t.rec;
        const auto out = x.run32(static_cast<size_t>(n) * n);
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t e = img[j + i * n];
                const uint32_t want = (ref::u32(t.combined[e] * 255.0) << 16) +
                                      (ref::u32(t.combined[K + e] * 255.0) << 8) +
                                      ref::u32(t.combined[2 * K + e] * 255.0);
                ASSERT_EQ(out[j * n + i], want);
            }
    }
    // With the dithermap in use, a double index K reaches entry K - 1 while an 8-bit K - 1
    // clamps to the colormap's last entry.
    Table t(6, 3, rng);
    const double d = 9;
    const uint8_t u = 8;
    Extract x;
    x.tc = 1;
    x.width = x.height = x.M = x.N = 1;
    x.rect[2] = x.rect[3] = 1;
    x.table = &t.rec;
    auto color = [&](int e) {
        return (ref::u32(t.combined[e] * 255.0) << 16) + (ref::u32(t.combined[9 + e] * 255.0) << 8) +
               ref::u32(t.combined[18 + e] * 255.0);
    };
    x.data = &d;
    EXPECT_EQ(x.run32(1)[0], color(8));
    x.ec = 1;
    x.data = &u;
    EXPECT_EQ(x.run32(1)[0], color(5));
    // A stale colormap length past the combined map stays on the map's last color.
    t.rec.colormap_length = 50;
    const uint8_t far = 30;
    x.data = &far;
    EXPECT_EQ(x.run32(1)[0], color(8));
    // Without a table, or with an empty map, nothing is drawn.
    x.table = nullptr;
    EXPECT_EQ(x.run32(1)[0], 0xEEEEEEEEu);
    t.rec.combined_map_length = 0;
    x.table = &t.rec;
    EXPECT_EQ(x.run32(1)[0], 0xEEEEEEEEu);
}

TEST(Extract, MatchesReferenceOnRandomInputs)
{
    std::mt19937 rng(17);
    const TrueColorPixelInfo infos[] = {kInfo888, kInfo565, {{0}, 65535, 65535, 65535, 32, 16, 0},
                                        {{0}, 1023, 1023, 1023, 20, 10, 0}, {{0}, 0, 0, 0, 0, 0, 0},
                                        {{0}, 100000, 31, 255, 3, 7, 40}};
    for (int iter = 0; iter < 4000; ++iter) {
        Extract x;
        x.M = 1 + rng() % 70;
        x.N = 1 + rng() % 70;
        x.ec = rng() % 9 == 0 ? 3 : static_cast<int32_t>(rng() % 3);
        x.tc = rng() % 2;
        x.rgb = rng() % 2;
        const uint32_t sizes[] = {1, 2, 4, 4, 3};
        x.pixelSize = x.tc ? 4 : sizes[rng() % 5];
        x.width = rng() % 90;
        x.height = rng() % 90;
        x.flipX = rng() % 3;
        x.topDown = rng() % 3;
        x.info = infos[rng() % 6];
        std::uniform_real_distribution<double> ux(0.0, x.N - 0.01), uy(0.0, x.M - 0.01);
        x.rect[0] = ux(rng);
        x.rect[2] = ux(rng);
        x.rect[1] = uy(rng);
        x.rect[3] = uy(rng);
        if (x.rect[2] < x.rect[0]) std::swap(x.rect[0], x.rect[2]);
        if (x.rect[3] < x.rect[1]) std::swap(x.rect[1], x.rect[3]);
        if (rng() % 3 == 0) {
            x.rect[0] = x.rect[1] = 0;
            x.rect[2] = x.N;
            x.rect[3] = x.M;
        }
        std::unique_ptr<Table> table;
        if (rng() % 4 != 0) {
            table.reset(new Table(1 + rng() % 300, rng() % 2 ? 0 : 1 + rng() % 40, rng));
            x.table = &table->rec;
        }
        const size_t n = static_cast<size_t>(x.M) * x.N * (x.rgb ? 3 : 1);
        std::vector<double> dd(n);
        std::vector<uint8_t> d8(n);
        std::vector<uint16_t> d16(n);
        for (size_t k = 0; k < n; ++k) {
            const uint32_t r = rng();
            if (x.rgb && x.tc)
                dd[k] = (r % 1000) / 900.0 - 0.05;
            else
                dd[k] = r % 17 == 0 ? std::numeric_limits<double>::quiet_NaN() : (r % 4000) / 10.0 - 3;
            d8[k] = static_cast<uint8_t>(r >> 8);
            d16[k] = static_cast<uint16_t>(r >> 8);
        }
        x.data = x.ec == 0 ? static_cast<const void *>(dd.data())
                           : (x.ec == 1 ? static_cast<const void *>(d8.data()) : d16.data());
        const uint32_t wsize = x.tc ? 4 : x.pixelSize;
        long stepPx = x.width;
        const int strideKind = rng() % 5;
        x.destStride = -1;
        if (strideKind >= 2) {
            x.destStride = static_cast<int32_t>(x.width) + static_cast<int32_t>(rng() % 9) - 4;
            if (strideKind == 4) x.destStride = -x.destStride;
            if (x.destStride == -1) x.destStride = 0;
            stepPx = x.destStride;
        }
        const long step = stepPx * static_cast<long>(x.pixelSize);
        std::mt19937 f1(iter), f2(iter);
        Canvas<unsigned char> got(step, x.width * wsize, x.height, f1), want(step, x.width * wsize, x.height, f2);
        x.run(got.first(), rng() % 8 != 0);
        ref::extract(x.info, want.first(), x.pixelSize, x.destStride, x.width, x.height, x.data, x.ec, x.rgb, x.tc,
                     x.M, x.N, x.flipX, x.topDown, x.rect, x.table);
        ASSERT_EQ(got.buf, want.buf) << "iteration " << iter << " ec " << x.ec << " tc " << x.tc << " rgb "
                                     << x.rgb << " ps " << x.pixelSize << " stride " << x.destStride;
    }
}

// --- warped images ---

namespace {

struct Warp {
    Rect rect;
    int16_t quad[8];
    std::vector<uint32_t> src;
    uint32_t srcStride;
    double sr[4];

    std::vector<uint32_t> run(ColortableRec_tag *table, uint32_t fill = 0xEEEEEEEEu) const
    {
        std::vector<uint32_t> out(static_cast<size_t>(rect.bottom - rect.top + 1) * (rect.right - rect.left + 1), fill);
        InterpolateImageWarped(out.data(), &rect, quad, src.data(), nullptr, srcStride, sr, table);
        return out;
    }
};

Warp square(int side, int texels, double extent)
{
    Warp w;
    w.rect = Rect{0, 0, side - 1, side - 1};
    const int16_t q[8] = {0, 0, 0, static_cast<int16_t>(side - 1), static_cast<int16_t>(side - 1),
                          static_cast<int16_t>(side - 1), static_cast<int16_t>(side - 1), 0};
    std::copy(q, q + 8, w.quad);
    w.srcStride = texels;
    w.src.resize(static_cast<size_t>(texels) * texels);
    for (int r = 0; r < texels; ++r)
        for (int c = 0; c < texels; ++c) w.src[r * texels + c] = 100 * r + c;
    w.sr[0] = w.sr[1] = 0;
    w.sr[2] = w.sr[3] = extent;
    return w;
}

} // namespace

TEST(Warped, DocumentedExamples)
{
    std::mt19937 rng(2);
    Table big(100000, 0, rng);
    // One to one.
    const Warp id = square(10, 10, 10);
    EXPECT_EQ(id.run(&big.rec), id.src);
    // Each texel as a 2 x 2 block.
    const Warp blocks = square(10, 5, 5);
    const auto out = blocks.run(&big.rec);
    for (int r = 0; r < 10; ++r)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(out[r * 10 + x], 100u * (r / 2) + x / 2) << r << "," << x;
    // Indices at or above the colormap length leave the pixel.
    Table small(5, 0, rng);
    const auto partial = id.run(&small.rec);
    for (int r = 0; r < 10; ++r)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(partial[r * 10 + x], r == 0 && x < 5 ? static_cast<uint32_t>(x) : 0xEEEEEEEEu);
    // The same quadrilateral listed the other way round (winding +1) draws the transposed image.
    Warp rev = id;
    const int16_t q[8] = {0, 0, 9, 0, 9, 9, 0, 9};
    std::copy(q, q + 8, rev.quad);
    const auto t = rev.run(&big.rec);
    for (int r = 0; r < 10; ++r)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(t[r * 10 + x], 100u * x + r);
}

TEST(Warped, ReadsStayInsideTheSource)
{
    std::mt19937 rng(4);
    Table big(100000, 0, rng);
    // 20 texels over 10 pixels: the last pixel of each row would step to column 20.
    const Warp w = square(10, 20, 20);
    const auto out = w.run(&big.rec);
    const uint32_t cols[10] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
    for (int r = 0; r < 10; ++r)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(out[r * 10 + x] % 100, cols[x]) << r << "," << x;
    // A one-pixel-wide Rect over many texels.
    Warp thin = square(10, 20, 20);
    thin.rect = Rect{0, 0, 9, 0};
    const int16_t q[8] = {0, 0, 0, 9, 0, 9, 0, 0};
    std::copy(q, q + 8, thin.quad);
    const auto col = thin.run(&big.rec);
    ASSERT_EQ(col.size(), 10u);
    for (uint32_t v : col) EXPECT_LT(v % 100, 20u);
}

TEST(Warped, DegenerateAndUntouchedRows)
{
    std::mt19937 rng(6);
    Table big(100000, 0, rng);
    // All vertices on one column: winding 0, every edge writes both ends.
    Warp line = square(10, 10, 10);
    line.rect = Rect{0, 0, 9, 3};
    const int16_t q[8] = {2, 0, 2, 9, 2, 9, 2, 0};
    std::copy(q, q + 8, line.quad);
    const auto out = line.run(&big.rec);
    for (int r = 0; r < 10; ++r)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out[r * 4 + x] == 0xEEEEEEEEu, x != 2) << r << "," << x;
    // A quadrilateral that reaches only rows 2..5 of a taller Rect leaves the other rows alone.
    Warp part = square(10, 10, 10);
    const int16_t p[8] = {0, 2, 0, 5, 9, 5, 9, 2};
    std::copy(p, p + 8, part.quad);
    part.rect = Rect{2, 0, 9, 9}; // top must be a vertex row
    const auto o2 = part.run(&big.rec);
    for (int r = 4; r < 8; ++r)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(o2[r * 10 + x], 0xEEEEEEEEu);
    // Vertices outside the Rect write nothing outside the value plane.
    Warp out3 = square(10, 10, 10);
    out3.rect = Rect{0, 0, 4, 4};
    const auto o3 = out3.run(&big.rec);
    EXPECT_EQ(o3.size(), 25u);
}

TEST(Warped, MatchesReferenceOnRandomInputs)
{
    std::mt19937 rng(23);
    Table big(100000, 0, rng);
    int clampedCases = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        Warp w;
        const uint32_t sw = 1 + rng() % 30, sh = 1 + rng() % 30;
        w.srcStride = sw + rng() % 3;
        w.src.resize(static_cast<size_t>(w.srcStride) * sh);
        for (auto &v : w.src) v = rng() % 400;
        std::uniform_real_distribution<double> ux(0.0, sw), uy(0.0, sh);
        w.sr[0] = ux(rng);
        w.sr[2] = ux(rng);
        w.sr[1] = uy(rng);
        w.sr[3] = uy(rng);
        if (rng() % 3 == 0) {
            w.sr[0] = w.sr[1] = 0;
            w.sr[2] = sw;
            w.sr[3] = sh;
        }
        // A convex quadrilateral: four sorted angles on an ellipse, listed either way round.
        const double cx = rng() % 40, cy = rng() % 40, ax = 1 + rng() % 30, ay = 1 + rng() % 30;
        double ang[4];
        std::uniform_real_distribution<double> ua(0.0, 2 * M_PI);
        for (double &a : ang) a = ua(rng);
        std::sort(ang, ang + 4);
        const bool reverse = rng() % 2;
        const int rot = rng() % 4;
        int16_t X[4], Y[4];
        for (int k = 0; k < 4; ++k) {
            const double a = ang[reverse ? 3 - k : k];
            X[(k + rot) % 4] = static_cast<int16_t>(std::lround(cx + ax * std::cos(a)));
            Y[(k + rot) % 4] = static_cast<int16_t>(std::lround(cy + ay * std::sin(a)));
        }
        if (rng() % 10 == 0) X[1] = X[0], Y[1] = Y[0]; // a triangle
        for (int k = 0; k < 4; ++k) {
            w.quad[2 * k] = X[k];
            w.quad[2 * k + 1] = Y[k];
        }
        w.rect = Rect{*std::min_element(Y, Y + 4), *std::min_element(X, X + 4), *std::max_element(Y, Y + 4),
                      *std::max_element(X, X + 4)};
        const uint32_t L = rng() % 2 ? 100000 : rng() % 400;
        Table small(static_cast<int32_t>(L % 100000), 0, rng);
        const auto got = w.run(L == 100000 ? &big.rec : &small.rec, 0xEEEEEEEEu);
        std::vector<uint32_t> clamped(got.size(), 0xEEEEEEEEu), literal(got.size(), 0xEEEEEEEEu);
        ref::WarpResult rc, rl;
        ref::warped(clamped.data(), w.rect, w.quad, w.src.data(), w.src.size(), w.srcStride, w.sr, L, true, rc);
        ref::warped(literal.data(), w.rect, w.quad, w.src.data(), w.src.size(), w.srcStride, w.sr, L, false, rl);
        ASSERT_EQ(got, clamped) << "iteration " << iter;
        if (!rl.outside)
            ASSERT_EQ(got, literal) << "iteration " << iter;
        else
            ++clampedCases;
    }
    EXPECT_GT(clampedCases, 0);
}

// Destinations past the caches take the streaming path, rows wider than its buffer included.
TEST(Resample, LargeDestinationsMatchReference)
{
    std::mt19937 rng(29);
    struct Case {
        int bits;
        uint32_t sw, sh, width, height;
        int32_t stride; // 32-bit only; -1 is the width
        double rect[4];
    } cases[] = {
        {32, 700, 600, 5000, 500, -1, {0, 0, 700, 600}},
        {32, 2000, 40, 1600, 1400, -1604, {3.5, 1, 1999, 39}},
        {16, 3000, 300, 4500, 1000, -1, {0, 0, 3000, 300}},
        {8, 5000, 100, 9000, 1000, -1, {10, 0, 4990, 100}},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> src(static_cast<size_t>(c.sw) * c.sh);
        for (auto &v : src) v = rng();
        const long stride = c.stride == -1 ? static_cast<long>(c.width) : c.stride;
        std::mt19937 f1(1), f2(1);
        if (c.bits == 32) {
            Canvas<uint32_t> got(stride, c.width, c.height, f1), want(stride, c.width, c.height, f2);
            InterpolateImage32to32(got.first(), c.stride, c.width, c.height, src.data(), nullptr, c.sw, c.rect);
            ref::resample(want.first(), stride, c.width, c.height, src.data(), c.sw, c.rect, false, false, 0);
            EXPECT_TRUE(got.buf == want.buf) << c.width << "x" << c.height;
        } else if (c.bits == 16) {
            Canvas<uint16_t> got(stride, c.width, c.height, f1), want(stride, c.width, c.height, f2);
            InterpolateImage32to16(got.first(), c.width, c.height, src.data(), nullptr, c.sw, c.rect);
            ref::resample(want.first(), stride, c.width, c.height, src.data(), c.sw, c.rect, false, false, 0);
            EXPECT_TRUE(got.buf == want.buf) << c.width << "x" << c.height;
        } else {
            Canvas<uint8_t> got(stride, c.width, c.height, f1), want(stride, c.width, c.height, f2);
            InterpolateImage32to8(got.first(), c.width, c.height, src.data(), nullptr, c.sw, c.rect);
            ref::resample(want.first(), stride, c.width, c.height, src.data(), c.sw, c.rect, false, false, 0);
            EXPECT_TRUE(got.buf == want.buf) << c.width << "x" << c.height;
        }
    }
}

// One destination row per source row: whole runs of each column are converted at once and
// tiles go out in 8 x 8 blocks. Sizes around the block and tile edges, both flips, negative
// and padded strides, every element class, path and conversion corner.
TEST(Extract, UnitRowStepMatchesReference)
{
    std::mt19937 rng(41);
    const TrueColorPixelInfo infos[] = {kInfo888, kInfo565, {{0}, 65535, 65535, 65535, 32, 16, 0},
                                        {{0}, 4.5e9, 1023, 0, 1, 10, 20}, {{0}, 100000, 31, 255, 3, 7, 40}};
    const uint32_t heights[] = {8, 63, 64, 65, 130, 137};
    for (int iter = 0; iter < 600; ++iter) {
        Extract x;
        x.height = heights[rng() % 6];
        x.M = x.height + rng() % 20;
        x.N = 1 + rng() % 150;
        x.width = 1 + rng() % 150;
        x.ec = static_cast<int32_t>(rng() % 3);
        x.tc = rng() % 3 != 0;
        x.rgb = rng() % 2;
        const uint32_t sizes[] = {1, 2, 4};
        x.pixelSize = x.tc ? 4 : sizes[rng() % 3];
        x.flipX = rng() % 2;
        x.topDown = rng() % 2;
        x.info = infos[rng() % 5];
        const uint32_t y0 = rng() % (x.M - x.height + 1);
        x.rect[0] = 0;
        x.rect[2] = x.N;
        x.rect[1] = y0;
        x.rect[3] = y0 + x.height;
        std::unique_ptr<Table> table;
        if (rng() % 5 != 0) {
            table.reset(new Table(static_cast<int32_t>(rng() % 300), rng() % 2 ? 0 : 1 + rng() % 40, rng));
            if (table->rec.combined_map_length == 0) table.reset(new Table(1, 0, rng));
            x.table = &table->rec;
        }
        const size_t n = static_cast<size_t>(x.M) * x.N * (x.rgb ? 3 : 1);
        std::vector<double> dd(n);
        std::vector<uint8_t> d8(n);
        std::vector<uint16_t> d16(n);
        const double specials[] = {std::numeric_limits<double>::quiet_NaN(), -1e300, 1e300, 2147483648.0,
                                   4294967295.5, 4294967296.0, -2147483648.5, -2147483649.0, 1.0, 0.0};
        for (size_t k = 0; k < n; ++k) {
            const uint32_t r = rng();
            if (r % 23 == 0)
                dd[k] = specials[r % 10];
            else if (x.rgb && x.tc)
                dd[k] = (r % 1000) / 900.0 - 0.05;
            else
                dd[k] = (r % 4000) / 10.0 - 3;
            d8[k] = static_cast<uint8_t>(r >> 8);
            d16[k] = static_cast<uint16_t>(r >> 8);
        }
        x.data = x.ec == 0 ? static_cast<const void *>(dd.data())
                           : (x.ec == 1 ? static_cast<const void *>(d8.data()) : d16.data());
        const uint32_t wsize = x.tc ? 4 : x.pixelSize;
        long stepPx = x.width;
        x.destStride = -1;
        if (rng() % 2) {
            x.destStride = static_cast<int32_t>(x.width + rng() % 9);
            if (rng() % 2) x.destStride = -x.destStride;
            stepPx = x.destStride;
        }
        const long step = stepPx * static_cast<long>(x.pixelSize);
        std::mt19937 f1(iter), f2(iter);
        Canvas<unsigned char> got(step, x.width * wsize, x.height, f1), want(step, x.width * wsize, x.height, f2);
        x.run(got.first());
        ref::extract(x.info, want.first(), x.pixelSize, x.destStride, x.width, x.height, x.data, x.ec, x.rgb, x.tc,
                     x.M, x.N, x.flipX, x.topDown, x.rect, x.table);
        ASSERT_EQ(got.buf, want.buf) << "iteration " << iter << " ec " << x.ec << " tc " << x.tc << " rgb "
                                     << x.rgb << " ps " << x.pixelSize << " stride " << x.destStride;
    }
}

namespace {

// Random streamed extractions against the reference, widths 1 to maxWidth, each written in
// column strips of one of the given widths.
void streamed_vs_reference(uint32_t seed, int iterations, uint32_t maxWidth, std::vector<uint32_t> strips)
{
    struct Threshold {
        uint64_t saved = extract_stream_bytes;
        uint32_t savedStrips = extract_strip_columns;
        Threshold() { extract_stream_bytes = 0; }
        ~Threshold()
        {
            extract_stream_bytes = saved;
            extract_strip_columns = savedStrips;
        }
    } threshold;
    std::mt19937 rng(seed);
    const TrueColorPixelInfo infos[] = {kInfo888, kInfo565, {{0}, 65535, 65535, 65535, 32, 16, 0},
                                        {{0}, 4.5e9, 1023, 0, 1, 10, 20}};
    const uint32_t heights[] = {8, 16, 120, 128, 136, 256, 263, 512, 520};
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(), -1e300, 1e300, 2147483648.0,
                               4294967296.0, -2147483649.0, 1.0, 0.0, 1.5, 299.0};
    for (int iter = 0; iter < iterations; ++iter) {
        extract_strip_columns = strips.size() == 1 ? strips[0] : strips[rng() % strips.size()];
        Extract x;
        x.height = heights[rng() % 9];
        x.width = 1 + rng() % maxWidth;
        x.M = x.height + rng() % 9;
        x.N = 1 + rng() % 90;
        x.ec = static_cast<int32_t>(rng() % 3);
        x.tc = rng() % 4 != 0;
        x.rgb = rng() % 3 == 0;
        x.pixelSize = 4;
        x.flipX = rng() % 2;
        x.topDown = rng() % 2;
        x.info = infos[rng() % 4];
        const uint32_t y0 = rng() % (x.M - x.height + 1);
        x.rect[0] = 0;
        x.rect[2] = x.N;
        x.rect[1] = y0;
        x.rect[3] = y0 + x.height;
        std::unique_ptr<Table> table;
        if (rng() % 6 != 0) {
            table.reset(new Table(1 + static_cast<int32_t>(rng() % 300), rng() % 2 ? 0 : 1 + rng() % 40, rng));
            if (rng() % 4 == 0) table->rec.colormap_length = table->rec.combined_map_length + 1 + rng() % 500;
            x.table = &table->rec;
        }
        const size_t n = static_cast<size_t>(x.M) * x.N * (x.rgb ? 3 : 1);
        std::vector<double> dd(n);
        std::vector<uint8_t> d8(n);
        std::vector<uint16_t> d16(n);
        for (size_t k = 0; k < n; ++k) {
            const uint32_t r = rng();
            if (r % 19 == 0)
                dd[k] = specials[r % 10];
            else if (x.rgb && x.tc)
                dd[k] = (r % 1000) / 900.0 - 0.05;
            else
                dd[k] = (r % 4000) / 10.0 - 3;
            d8[k] = static_cast<uint8_t>(r >> 8);
            d16[k] = static_cast<uint16_t>(r % 3 == 0 ? r >> 8 : r % 700);
        }
        x.data = x.ec == 0 ? static_cast<const void *>(dd.data())
                           : (x.ec == 1 ? static_cast<const void *>(d8.data()) : d16.data());
        // Strides of whole cache lines stream; others show the fallback is seamless.
        int32_t stepPx = static_cast<int32_t>((x.width + 15) / 16 * 16 + 16 * (rng() % 2));
        if (rng() % 4 == 0) stepPx += 1 + rng() % 3;
        if (rng() % 2) stepPx = -stepPx;
        x.destStride = stepPx;
        const long step = static_cast<long>(stepPx) * 4;
        // A byte buffer shifted by whole pixels puts the first row at any offset in its line.
        std::mt19937 f1(iter), f2(iter);
        Canvas<unsigned char> got(step, x.width * 4 + 67, x.height, f1), want(step, x.width * 4 + 67, x.height, f2);
        const uintptr_t a = reinterpret_cast<uintptr_t>(got.first());
        const uint32_t shift = static_cast<uint32_t>((4 - a % 4) % 4 + 4 * (rng() % 16));
        x.run(got.first() + shift);
        ref::extract(x.info, want.first() + shift, x.pixelSize, x.destStride, x.width, x.height, x.data, x.ec,
                     x.rgb, x.tc, x.M, x.N, x.flipX, x.topDown, x.rect, x.table);
        ASSERT_EQ(got.buf, want.buf) << "iteration " << iter << " ec " << x.ec << " tc " << x.tc << " rgb "
                                     << x.rgb << " stride " << x.destStride << " shift " << shift << " width "
                                     << x.width << " strips " << extract_strip_columns;
    }
}

} // namespace

// Large destinations go out through cache-line-sized non-temporal stores once every row shares
// its alignment; a narrow first tile brings the rest onto line boundaries. The threshold is
// lowered so that small images take that path: row starts at every 4-byte offset, strides of
// whole lines (both signs) and not, heights around the tile and block edges, look-up-table
// colors with the map shorter than the colormap length claims.
TEST(Extract, StreamedTilesMatchReference) { streamed_vs_reference(59, 300, 80, {extract_strip_columns}); }

// The same, wide enough to be written in several column strips: strip edges at and off line
// boundaries, after a narrow first tile or not, in rows with and without a shared alignment.
TEST(Extract, ColumnStripsMatchReference) { streamed_vs_reference(61, 200, 300, {32, 64, 96, 160}); }

// Three-plane sources take strips on rows without a shared alignment too when their columns
// are long; the bound is lowered so that the small images above reach that path.
TEST(Extract, PlaneStripsMatchReference)
{
    struct Rows {
        uint32_t saved = extract_plane_strip_rows;
        Rows() { extract_plane_strip_rows = 0; }
        ~Rows() { extract_plane_strip_rows = saved; }
    } rows;
    streamed_vs_reference(67, 200, 300, {32, 64, 96, 160});
}

// Columns and destination rows a power of two of bytes apart (and just beside one) take
// different memory paths at full size, with the default streaming threshold: every element
// class and path, against the plain reference.
TEST(Extract, PowerOfTwoStepsMatchReference)
{
    std::mt19937 rng(67);
    struct Case { uint32_t M, width; } cases[] = {{1024, 1024}, {1000, 1000}, {1032, 1032}, {1024, 1032}, {1032, 1024}};
    for (const Case &c : cases) {
        Table table(256, 0, rng);
        const uint32_t height = 264;
        const size_t n = static_cast<size_t>(c.M) * c.width * 3;
        std::vector<double> dd(n);
        std::vector<uint8_t> d8(n);
        std::vector<uint16_t> d16(n);
        for (size_t k = 0; k < n; ++k) {
            const uint32_t r = rng();
            dd[k] = (r % 2600) / 10.0;
            d8[k] = static_cast<uint8_t>(r >> 8);
            d16[k] = static_cast<uint16_t>(r >> 8);
        }
        for (int path = 0; path < 3; ++path) {
            for (int32_t ec = 0; ec < 3; ++ec) {
                Extract x;
                x.columns(c.M, c.width, height, 3, path, ec, &table.rec);
                std::vector<double> unit;
                if (x.rgb && ec == 0) {
                    unit.resize(n);
                    for (size_t k = 0; k < n; ++k) unit[k] = dd[k] / 260.0;
                }
                x.data = ec == 0 ? (x.rgb ? unit.data() : dd.data())
                                 : (ec == 1 ? static_cast<const void *>(d8.data()) : d16.data());
                std::vector<uint32_t> got(static_cast<size_t>(c.width) * height, 1u), want = got;
                x.run(got.data());
                ref::extract(x.info, reinterpret_cast<unsigned char *>(want.data()), x.pixelSize, x.destStride, x.width, x.height, x.data, x.ec,
                             x.rgb, x.tc, x.M, x.N, x.flipX, x.topDown, x.rect, x.table);
                ASSERT_EQ(got, want) << "M " << c.M << " width " << c.width << " path " << path << " ec " << ec;
            }
        }
    }
}

// Rows 4 KiB apart at every pixel size (32-bit pixels in wide tiles, narrower ones assembled
// in a band of rows, then copied out, or, too few rows for either, streamed in the tiles of
// cached destinations), colormaps around 256 colors (look-ups from registers up to there) and
// strides a few pixels off a whole line with the streaming threshold lowered: every element
// class, both flips and both vertical orders, against the plain reference.
// Random sources of every element class over n elements: indices that also fall outside the
// table (below 1, past 256, fractional), unit intensities a little beyond 0..1, and 16-bit
// values mostly small with some large ones.
struct Sources {
    std::vector<double> dd, unit;
    std::vector<uint8_t> d8;
    std::vector<uint16_t> d16;
    Sources(size_t n, std::mt19937 &rng) : dd(n), unit(n), d8(n), d16(n)
    {
        for (size_t k = 0; k < n; ++k) {
            const uint32_t r = rng();
            dd[k] = (r % 3200) / 10.0 - 5;
            unit[k] = (r % 1000) / 900.0 - 0.05;
            d8[k] = static_cast<uint8_t>(r >> 8);
            d16[k] = static_cast<uint16_t>(r % 5 == 0 ? r >> 8 : r % 320);
        }
    }
    const void *data(int32_t ec, bool rgb) const
    {
        return ec == 0 ? static_cast<const void *>(rgb ? unit.data() : dd.data())
                       : (ec == 1 ? static_cast<const void *>(d8.data()) : d16.data());
    }
};

TEST(Extract, BandsLookUpsAndOddStridesMatchReference)
{
    struct Case {
        uint32_t pixelSize, width, height, strideExtra;
        int32_t L, K;
        bool stream;
    } cases[] = {{1, 4096, 70, 0, 300, 300, false}, {2, 2048, 64, 0, 200, 200, false},
                 {4, 1024, 130, 0, 256, 256, false},  {4, 1024, 65, 0, 255, 255, false},
                 {4, 1024, 64, 0, 257, 257, false},   {4, 1024, 40, 0, 256, 256, false},
                 {4, 300, 40, 1, 256, 256, true},
                 {4, 700, 24, 3, 300, 255, true},     {4, 129, 16, 2, 40, 20, true},
                 {4, 1000, 100, 24, 256, 256, false}, {4, 2040, 67, 8, 300, 255, false},
                 {4, 1024, 75, 0, 40, 20, false},     {4, 1021, 72, 3, 256, 256, false}};
    std::mt19937 rng(71);
    for (const Case &c : cases) {
        struct Threshold {
            uint64_t saved = extract_stream_bytes;
            explicit Threshold(bool low) { if (low) extract_stream_bytes = 0; }
            ~Threshold() { extract_stream_bytes = saved; }
        } threshold(c.stream);
        Table table(c.L, c.K - c.L, rng);
        const uint32_t M = c.height + 5;
        const size_t n = static_cast<size_t>(M) * c.width * 3;
        const Sources src(n, rng);
        for (int path = 0; path < 3; ++path) {
            if (path != 0 && c.pixelSize != 4) continue;
            for (int32_t ec = 0; ec < 3; ++ec) {
                Extract x;
                x.pixelSize = c.pixelSize;
                x.columns(M, c.width, c.height, 2, path, ec, &table.rec);
                x.destStride = static_cast<int32_t>(c.width + c.strideExtra);
                if (rng() % 2) x.destStride = -x.destStride;
                x.flipX = rng() % 2;
                x.topDown = rng() % 2;
                x.data = src.data(ec, x.rgb);
                const long step = static_cast<long>(x.destStride) * x.pixelSize;
                std::mt19937 f1(ec), f2(ec);
                const uint32_t rowBytes = x.width * x.pixelSize + 16 * x.pixelSize;
                Canvas<unsigned char> got(step, rowBytes, x.height, f1), want(step, rowBytes, x.height, f2);
                // Row starts at a whole pixel, anywhere in a line.
                const uintptr_t a = reinterpret_cast<uintptr_t>(got.first());
                const uint32_t shift =
                    static_cast<uint32_t>((x.pixelSize - a % x.pixelSize) % x.pixelSize + x.pixelSize * (rng() % 16));
                x.run(got.first() + shift);
                ref::extract(x.info, want.first() + shift, x.pixelSize, x.destStride, x.width, x.height, x.data,
                             x.ec, x.rgb, x.tc, x.M, x.N, x.flipX, x.topDown, x.rect, x.table);
                ASSERT_EQ(got.buf, want.buf) << "width " << c.width << " ps " << c.pixelSize << " path " << path
                                             << " ec " << ec << " stride " << x.destStride;
            }
        }
    }
}

// Cached destinations whose sides are not whole tiles nor whole blocks of 8: the last tile
// of each row and column of tiles, every element class and path, both flips and vertical
// orders, strides a few pixels past the width, against the plain reference.
TEST(Extract, CachedTileEdgesMatchReference)
{
    struct Case { uint32_t M, width, height; } cases[] = {
        {500, 500, 500}, {305, 261, 300}, {270, 70, 263}, {520, 37, 517}, {140, 203, 133}};
    std::mt19937 rng(73);
    for (const Case &c : cases) {
        Table table(256, 0, rng);
        const size_t n = static_cast<size_t>(c.M) * c.width * 3;
        const Sources src(n, rng);
        for (int path = 0; path < 3; ++path) {
            for (int32_t ec = 0; ec < 3; ++ec) {
                Extract x;
                x.columns(c.M, c.width, c.height, rng() % (c.M - c.height + 1), path, ec, &table.rec);
                x.destStride = static_cast<int32_t>(c.width + rng() % 4);
                x.flipX = rng() % 2;
                x.topDown = rng() % 2;
                x.data = src.data(ec, x.rgb);
                const size_t size = static_cast<size_t>(x.destStride) * c.height;
                std::vector<uint32_t> got(size, 7u), want = got;
                x.run(got.data());
                ref::extract(x.info, reinterpret_cast<unsigned char *>(want.data()), x.pixelSize, x.destStride,
                             x.width, x.height, x.data, x.ec, x.rgb, x.tc, x.M, x.N, x.flipX, x.topDown, x.rect,
                             x.table);
                ASSERT_EQ(got, want) << "M " << c.M << " width " << c.width << " height " << c.height << " path "
                                     << path << " ec " << ec;
            }
        }
    }
}

// A host whose errors jump straight out, running no destructor: a failed look-up table for
// the colormapped path must leave no scratch behind and the destination untouched.
namespace {

std::jmp_buf g_jump;
int g_raised = 0;
long g_liveNy = 0;
void *no_ut(size_t) { return nullptr; }
void *count_ny(size_t n)
{
    ++g_liveNy;
    return std::malloc(n);
}
void free_ny(void *p)
{
    if (p) --g_liveNy;
    std::free(p);
}
[[noreturn]] void jump_number(int number)
{
    g_raised = number;
    std::longjmp(g_jump, 1);
}

bool extract_jumped(Extract &x, uint32_t *dest)
{
    if (setjmp(g_jump) != 0) return true;
    x.run(dest);
    return false;
}

} // namespace

TEST(Extract, FailedLookUpTableFreesScratchBeforeRaising)
{
    std::mt19937 rng(71);
    Table table(4, 0, rng);
    std::vector<double> data(20 * 20, 2.0);
    Extract x;
    x.width = x.height = x.M = x.N = 20;
    x.tc = 1;
    x.table = &table.rec;
    x.data = data.data();
    x.rect[2] = x.rect[3] = 20;
    std::vector<uint32_t> dest(400, 7u);
    qzHostServices s = {};
    s.ut_malloc = no_ut;
    s.ny_malloc = count_ny;
    s.ny_free = free_ny;
    s.raise_number = jump_number;
    qz_host_set_services(&s);
    g_liveNy = 0;
    g_raised = 0;
    const bool jumped = extract_jumped(x, dest.data());
    qz_host_set_services(nullptr);
    EXPECT_TRUE(jumped);
    EXPECT_EQ(g_raised, QZ_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(g_liveNy, 0);
    EXPECT_EQ(dest, std::vector<uint32_t>(400, 7u));
}

// Runs body with the 512-bit conversions as this machine has them, then without, and puts
// the switch back whichever way body ends.
template <class F> void with_and_without_512(F body)
{
    struct Wide {
        bool saved = extract_narrow_512;
        ~Wide() { extract_narrow_512 = saved; }
    } restore;
    for (const bool wide : {restore.saved, false}) {
        extract_narrow_512 = wide;
        body(wide);
    }
}

// 8- and 16-bit indices, on the index path and through colormaps of at most 256 colors, with
// and without the 512-bit conversions: column runs of 64 and more elements with remainders,
// indices past the colormap and the table, maps with a dithermap, tiles with edges of fewer
// than 8 rows or columns, the streamed tiles of rows 4 KiB apart, both flips and vertical
// orders, against the plain reference.
TEST(Extract, ByteLookUpsMatchReference)
{
    struct Case { uint32_t M, width, height; int32_t L, dither; } cases[] = {
        {300, 90, 200, 256, 0}, {270, 70, 263, 200, 0}, {140, 130, 131, 255, 1},
        {1024, 1024, 72, 100, 60}, {520, 37, 517, 300, 0}, {66, 300, 64, 16, 0}};
    std::mt19937 rng(79);
    with_and_without_512([&](bool wide) {
        for (const Case &c : cases) {
            Table table(c.L, c.dither, rng);
            const size_t n = static_cast<size_t>(c.M) * c.width;
            const Sources src(n, rng);
            for (int k = 0; k < 4; ++k) {
                const int32_t ec = 1 + k % 2;
                const int path = k / 2;
                Extract x;
                // The last case's index path has no table: nothing to clamp to.
                const bool noTable = &c == &cases[5] && path == 0;
                x.columns(c.M, c.width, c.height, rng() % (c.M - c.height + 1), path, ec,
                          noTable ? nullptr : &table.rec);
                x.destStride = c.width % 1024 == 0 ? -1 : static_cast<int32_t>(c.width + rng() % 4);
                x.flipX = rng() % 2;
                x.topDown = rng() % 2;
                x.data = src.data(ec, false);
                const size_t size = static_cast<size_t>(x.destStride < 0 ? c.width : x.destStride) * c.height;
                std::vector<uint32_t> got(size, 7u), want = got;
                x.run(got.data());
                ref::extract(x.info, reinterpret_cast<unsigned char *>(want.data()), x.pixelSize, x.destStride,
                             x.width, x.height, x.data, x.ec, x.rgb, x.tc, x.M, x.N, x.flipX, x.topDown, x.rect,
                             x.table);
                ASSERT_EQ(got, want) << "M " << c.M << " width " << c.width << " path " << path << " ec " << ec
                                     << " 512-bit " << wide;
            }
        }
    });
}

// Rows a multiple of 1 KiB but not of 4 KiB apart (512, 768, 1280 and 1536 pixels, or narrower
// destinations on such strides) with 8- and 16-bit indices, on the index path and through
// colormaps, with and without the 512-bit conversions: row starts at every pixel offset in their
// line, sides that leave edge tiles, both flips and vertical orders, against the plain reference.
TEST(Extract, KibRowStepsMatchReference)
{
    struct Case { uint32_t M, width, height; int32_t stride; } cases[] = {
        {512, 512, 64, -1},  {600, 512, 130, 512},   {520, 500, 75, 512},   {1536, 1536, 72, -1},
        {700, 300, 64, 1536}, {800, 768, 200, -1}, {400, 700, 129, 768}, {300, 1270, 66, 1280}};
    std::mt19937 rng(83);
    with_and_without_512([&](bool wide) {
        for (const Case &c : cases) {
            Table table(rng() % 2 ? 256 : 300, rng() % 2 ? 40 : 0, rng);
            const Sources src(static_cast<size_t>(c.M) * c.width, rng);
            for (int k = 0; k < 4; ++k) {
                Extract x;
                const int32_t ec = 1 + k % 2;
                x.columns(c.M, c.width, c.height, rng() % (c.M - c.height + 1), k / 2, ec, &table.rec);
                x.destStride = c.stride;
                if (c.stride != -1 && rng() % 2) x.destStride = -c.stride;
                x.flipX = rng() % 2;
                x.topDown = rng() % 2;
                x.data = src.data(ec, false);
                const long step = (x.destStride == -1 ? static_cast<long>(c.width) : x.destStride) * 4L;
                std::mt19937 f1(k), f2(k);
                Canvas<unsigned char> got(step, x.width * 4 + 67, x.height, f1), want(step, x.width * 4 + 67, x.height, f2);
                const uintptr_t a = reinterpret_cast<uintptr_t>(got.first());
                const uint32_t shift = static_cast<uint32_t>((4 - a % 4) % 4 + 4 * (rng() % 16));
                x.run(got.first() + shift);
                ref::extract(x.info, want.first() + shift, x.pixelSize, x.destStride, x.width, x.height, x.data,
                             x.ec, x.rgb, x.tc, x.M, x.N, x.flipX, x.topDown, x.rect, x.table);
                ASSERT_EQ(got.buf, want.buf) << "M " << c.M << " width " << c.width << " stride " << x.destStride
                                             << " path " << k / 2 << " ec " << ec << " shift " << shift
                                             << " 512-bit " << wide;
            }
        }
    });
}

namespace {

// Every destination streamed for the test's length; the streamed writers' and look-ups'
// switches are restored afterwards.
struct AllStreamed {
    uint64_t bytes = extract_stream_bytes;
    bool wide = extract_staggered_512, narrow = extract_narrow_512;
    AllStreamed() { extract_stream_bytes = 0; }
    ~AllStreamed()
    {
        extract_stream_bytes = bytes;
        extract_staggered_512 = wide;
        extract_narrow_512 = narrow;
    }
};

} // namespace

// Rows that do not share their line alignment (strides of whole lines plus 1 to 15 pixels,
// the first row at any 4-byte offset), wide enough for tiles between a row's first and last,
// heights with and without a partial last block of 8: both writers of such rows (the 512-bit
// one is only taken where the processor has it), narrow elements on the index and
// colormapped paths, both flips and vertical orders, against the plain reference.
TEST(Extract, UnalignedRowsBothWritersMatchReference)
{
    const AllStreamed streamed;
    std::mt19937 rng(73);
    Table small(200, 0, rng), large(300, 20, rng);
    const uint32_t heights[] = {8, 24, 128, 136, 133};
    for (int iter = 0; iter < 60; ++iter) {
        Extract x;
        x.width = 129 + rng() % 300;
        x.height = heights[iter % 5];
        x.M = x.height + rng() % 5;
        x.N = x.width;
        x.ec = 1 + iter % 2;
        x.tc = (iter / 2) % 2;
        x.table = rng() % 2 ? &small.rec : &large.rec;
        x.flipX = rng() % 2;
        x.topDown = rng() % 2;
        const uint32_t y0 = rng() % (x.M - x.height + 1);
        x.rect[0] = 0;
        x.rect[2] = x.N;
        x.rect[1] = y0;
        x.rect[3] = y0 + x.height;
        const Sources src(static_cast<size_t>(x.M) * x.N, rng);
        x.data = src.data(x.ec, false);
        int32_t stepPx = static_cast<int32_t>((x.width + 15) / 16 * 16 + 1 + iter % 15);
        if (rng() % 2) stepPx = -stepPx;
        x.destStride = stepPx;
        const long step = static_cast<long>(stepPx) * 4;
        const uint32_t shiftSeed = static_cast<uint32_t>(rng() % 16);
        for (bool wide : {false, true}) {
            extract_staggered_512 = wide;
            std::mt19937 f1(iter), f2(iter);
            Canvas<unsigned char> got(step, x.width * 4 + 67, x.height, f1), want(step, x.width * 4 + 67, x.height, f2);
            const uintptr_t a = reinterpret_cast<uintptr_t>(got.first());
            const uint32_t shift = static_cast<uint32_t>((4 - a % 4) % 4 + 4 * shiftSeed);
            x.run(got.first() + shift);
            ref::extract(x.info, want.first() + shift, x.pixelSize, x.destStride, x.width, x.height, x.data, x.ec,
                         x.rgb, x.tc, x.M, x.N, x.flipX, x.topDown, x.rect, x.table);
            ASSERT_EQ(got.buf, want.buf) << "iteration " << iter << " ec " << x.ec << " tc " << x.tc << " width "
                                         << x.width << " height " << x.height << " stride " << stepPx << " shift "
                                         << shift << " wide " << wide;
        }
    }
}

// 8- and 16-bit indices on the colormapped path into streamed destinations, looked up from
// the table's byte planes where the processor has byte permutations and the other ways too:
// colors that fill all four bytes of a pixel, maps of up to 256 colors and longer, 16-bit
// indices past them, runs shorter and longer than 64, rows sampled one by one and two apart,
// row strides of the width, of whole lines and of neither.
TEST(Extract, StreamedByteLookUpsMatchReference)
{
    const AllStreamed streamed;
    std::mt19937 rng(79);
    const TrueColorPixelInfo infos[] = {kInfo888, {{0}, 255, 255, 255, 24, 12, 0}, {{0}, 4.5e9, 1023, 0, 1, 10, 20}};
    const uint32_t heights[] = {63, 64, 128, 136, 200};
    for (int iter = 0; iter < 40; ++iter) {
        Table table(1 + static_cast<int32_t>(rng() % 300), rng() % 2 ? 0 : 1 + static_cast<int32_t>(rng() % 40), rng);
        Extract x;
        x.width = 16 + rng() % 200;
        x.height = heights[iter % 5];
        const uint32_t rowStep = iter % 4 == 3 ? 2 : 1;
        x.M = x.height * rowStep + rng() % 70;
        x.N = x.width;
        x.ec = 1 + iter / 20;
        x.tc = 1;
        x.table = &table.rec;
        x.info = infos[iter % 3];
        x.flipX = rng() % 2;
        x.topDown = rng() % 2;
        const uint32_t y0 = rng() % (x.M - x.height * rowStep + 1);
        x.rect[0] = 0;
        x.rect[2] = x.N;
        x.rect[1] = y0;
        x.rect[3] = y0 + x.height * rowStep;
        const Sources src(static_cast<size_t>(x.M) * x.N, rng);
        x.data = src.data(x.ec, false);
        const int32_t lines = static_cast<int32_t>((x.width + 15) / 16 * 16);
        const int32_t strides[] = {-1, lines, lines + 3};
        x.destStride = strides[rng() % 3];
        const long step = static_cast<long>(x.destStride == -1 ? static_cast<int32_t>(x.width) : x.destStride) * 4;
        for (bool planes : {streamed.narrow, false}) {
            extract_narrow_512 = planes;
            std::mt19937 f1(iter), f2(iter);
            Canvas<uint32_t> got(step / 4, x.width, x.height, f1), want(step / 4, x.width, x.height, f2);
            x.run(got.first());
            ref::extract(x.info, reinterpret_cast<unsigned char *>(want.first()), x.pixelSize, x.destStride, x.width,
                         x.height, x.data, x.ec, x.rgb, x.tc, x.M, x.N, x.flipX, x.topDown, x.rect, x.table);
            ASSERT_EQ(got.buf, want.buf) << "iteration " << iter << " ec " << x.ec << " width " << x.width << " height "
                                         << x.height << " stride " << x.destStride << " planes " << planes;
        }
    }
}

// Double elements on the edges of every conversion (NaN, infinities, the ends of the 32-bit
// ranges, values about 1 and the colormap length), through the index, colormapped and RGB
// paths, with the 512-bit conversions and with the 256-bit ones: both match the reference.
TEST(Extract, DoubleEdgesMatchReferenceAtBothVectorWidths)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double edges[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 0.0, -0.0, 5e-324, 0.5, 1.0,
                            1.0000000000000002, 1.5, 2.0, 255.5, 256.0, 256.5, 299.0, 300.5, 2147483646.5,
                            2147483647.0, 2147483647.5, 2147483648.0, 2147483648.5, 4294967295.5, 4294967296.0,
                            -0.5, -1.0, -1.5, -2147483648.0, -2147483648.5, -2147483649.0, -2147483649.5, 1e300,
                            -1e300};
    const TrueColorPixelInfo infos[] = {{{0}, 1, 1, 1, 0, 0, 0}, kInfo888, {{0}, 1, 65535, 0.5, 0, 16, 33}};
    struct Case {
        int path;
        int32_t colors; // 0: no table
        uint32_t pixelSize;
    };
    const Case cases[] = {{0, 0, 4}, {0, 300, 1}, {0, 256, 4}, {1, 256, 4}, {1, 200, 4}, {1, 300, 4},
                          {1, 1, 4}, {2, 0, 4}};
    std::mt19937 rng(83);
    const bool was = extract_double_512;
    for (const Case &c : cases)
        for (const TrueColorPixelInfo &info : infos)
            for (uint32_t m : {8u, 16u, 37u, 64u}) {
                const uint32_t w = 1 + rng() % 20;
                std::vector<double> data(static_cast<size_t>(m) * w * (c.path == 2 ? 3 : 1));
                for (double &v : data)
                    v = rng() % 3 ? edges[rng() % (sizeof edges / sizeof edges[0])] : (rng() % 70000) / 100.0 - 50;
                std::unique_ptr<Table> table;
                Extract x;
                if (c.colors) table.reset(new Table(c.colors, 0, rng));
                x.columns(m, w, m, 0, c.path, 0, table ? &table->rec : nullptr);
                x.pixelSize = c.pixelSize;
                x.info = info;
                x.data = data.data();
                std::vector<unsigned char> want(static_cast<size_t>(m) * w * c.pixelSize, 0xEE);
                ref::extract(x.info, want.data(), x.pixelSize, x.destStride, x.width, x.height, x.data,
                             x.ec, x.rgb, x.tc, x.M, x.N, x.flipX, x.topDown, x.rect, x.table);
                for (bool wide : {true, false}) {
                    extract_double_512 = wide;
                    std::vector<unsigned char> got(want.size(), 0xEE);
                    x.run(got.data());
                    ASSERT_EQ(got, want) << "path " << c.path << " colors " << c.colors << " M " << m
                                         << " wide " << wide << " info " << (&info - infos);
                }
            }
    extract_double_512 = was;
}

// Integer RGB planes holding every 8-bit or 16-bit value, with channel maxima that scale up,
// divide by small and large divisors (1 and 0 among them) or give nothing: every value of
// every channel matches the reference.
TEST(Extract, IntegerRgbEveryValueMatchesReference)
{
    const TrueColorPixelInfo infos[] = {kInfo888,
                                        kInfo565,
                                        {{0}, 65535, 65535, 65535, 0, 0, 0},
                                        {{0}, 65536, 1, 40000, 16, 0, 8},
                                        {{0}, 3, 0.9, 1.5, 0, 10, 20},
                                        {{0}, 7, 100, 1023, 29, 3, 40},
                                        {{0}, 0, 2e-6, 0.25, 1, 2, 3},
                                        {{0}, 196608, 300000, 65536 * 5, 0, 8, 16}};
    for (int32_t ec : {1, 2}) {
        const uint32_t side = ec == 1 ? 16 : 256, n = side * side;
        std::vector<uint8_t> d8(3 * n);
        std::vector<uint16_t> d16(3 * n);
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t k = 0; k < n; ++k) {
                d8[c * n + k] = static_cast<uint8_t>(k + c * 77);
                d16[c * n + k] = static_cast<uint16_t>(k + c * 12345);
            }
        for (const TrueColorPixelInfo &info : infos) {
            Extract x;
            x.columns(side, side, side, 0, 2, ec, nullptr);
            x.info = info;
            x.data = ec == 1 ? static_cast<const void *>(d8.data()) : d16.data();
            std::vector<uint32_t> want(n, 0xEEEEEEEEu);
            ref::extract(x.info, reinterpret_cast<unsigned char *>(want.data()), x.pixelSize, x.destStride, x.width, x.height, x.data, x.ec, x.rgb,
                         x.tc, x.M, x.N, x.flipX, x.topDown, x.rect, x.table);
            ASSERT_EQ(x.run32(n), want) << "ec " << ec << " info " << (&info - infos);
        }
    }
}

// Three-plane (RGB) images of every element class on rows a multiple of 1 KiB but not of 4 KiB
// apart, which take the wider cached tiles too: row starts at every pixel offset in their line,
// sides that leave edge tiles, both flips and vertical orders, doubles at both vector widths,
// against the plain reference.
TEST(Extract, KibRowStepsOfRgbMatchReference)
{
    struct Case { uint32_t M, width, height; int32_t stride; } cases[] = {
        {512, 512, 64, -1}, {520, 500, 75, 512}, {800, 768, 130, -1}, {300, 1270, 66, 1280}};
    std::mt19937 rng(89);
    const bool was = extract_double_512;
    for (const Case &c : cases) {
        const Sources src(3 * static_cast<size_t>(c.M) * c.width, rng);
        for (int32_t ec = 0; ec < 3; ++ec) {
            for (const bool wide : {was, false}) {
                extract_double_512 = wide;
                Extract x;
                x.columns(c.M, c.width, c.height, rng() % (c.M - c.height + 1), 2, ec, nullptr);
                x.destStride = c.stride;
                if (c.stride != -1 && rng() % 2) x.destStride = -c.stride;
                x.flipX = rng() % 2;
                x.topDown = rng() % 2;
                x.data = src.data(ec, true);
                const long step = (x.destStride == -1 ? static_cast<long>(c.width) : x.destStride) * 4L;
                std::mt19937 f1(ec), f2(ec);
                Canvas<unsigned char> got(step, x.width * 4 + 67, x.height, f1),
                    want(step, x.width * 4 + 67, x.height, f2);
                const uintptr_t a = reinterpret_cast<uintptr_t>(got.first());
                const uint32_t shift = static_cast<uint32_t>((4 - a % 4) % 4 + 4 * (rng() % 16));
                x.run(got.first() + shift);
                ref::extract(x.info, want.first() + shift, x.pixelSize, x.destStride, x.width, x.height, x.data,
                             x.ec, x.rgb, x.tc, x.M, x.N, x.flipX, x.topDown, x.rect, x.table);
                extract_double_512 = was;
                ASSERT_EQ(got.buf, want.buf) << "M " << c.M << " width " << c.width << " stride " << x.destStride
                                             << " ec " << ec << " shift " << shift << " 512-bit " << wide;
            }
        }
    }
}
