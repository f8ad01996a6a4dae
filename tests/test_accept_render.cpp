// Acceptance checks of the image resamplers, the one-pass sub-matrix path, warped images,
// polygon pixmaps and triangle warping, through the public interface only. Expected pixels are
// worked out by hand from the documented rules; the two literal models at the end follow the
// documented algorithms step by step and are compared on random shapes.
#include "recording_driver.h"
#include "qzgui/qzgui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using U32 = std::vector<uint32_t>;

constexpr uint32_t S = 0xDEADBEEFu; // sentinel: a pixel nobody should write

// The driver callback takes only the window and the output struct, with no room for user data, so
// the layout a test wants reaches layout_driver through this global. Its value outlives a test,
// which is why each test must set it through use() before asking for pixels.
TrueColorPixelInfo g_layout;

void layout_driver(WindowRec, struct TrueColorPixelInfo *info) { *info = g_layout; }

// Each maximum is the factor that turns an intensity into a channel value, and each shift is the
// bit position that value is moved to. A maximum of 0 removes a channel from the sum, which the
// row-order tests use to read the red plane alone.
TrueColorPixelInfo layout(double rm, double gm, double bm, int32_t rs, int32_t gs, int32_t bs)
{
    TrueColorPixelInfo t{};
    t.redMax = rm;
    t.greenMax = gm;
    t.blueMax = bm;
    t.redShift = rs;
    t.greenShift = gs;
    t.blueShift = bs;
    return t;
}

// The input is planar, with all reds first, then all greens, then all blues. ColorVector's length
// counts doubles rather than colors, so K colors give 3K. The caller owns the returned table and
// must pass it to destroy_ColortablePtr.
ColortablePtr table_of(const std::vector<double> &planar)
{
    ColortablePtr t = create_ColortablePtr();
    ColorVector v = {static_cast<int32_t>(planar.size()), const_cast<double *>(planar.data())};
    set_ColortablePtr_colormap_data(t, &v);
    return t;
}

// n colors of grey intensity (e + 1) / (n + 1), planar.
ColortablePtr grey_table(int n)
{
    std::vector<double> m(3 * static_cast<size_t>(n));
    // For n = 3 the intensities are 0.25, 0.5 and 0.75. The tests built on this table compare
    // indices with the number of colors and never look at the greys themselves.
    for (int c = 0; c < 3; ++c)
        for (int e = 0; e < n; ++e) m[c * n + e] = (e + 1.0) / (n + 1.0);
    return table_of(m);
}

// GoogleTest constructs a fresh fixture for every test, so the driver and its method table start
// new each time. use() may be called repeatedly within one test, as the channel cases do, and the
// latest layout then applies.
struct TrueColorWindow : ::testing::Test {
    qztest::RecordingDriver driver;
    void use(const TrueColorPixelInfo &info)
    {
        g_layout = info;
        swm_GetTrueColorPixelInfo(driver.methods, layout_driver);
    }
};

} // namespace

// --- nearest-neighbour resampling -----------------------------------------------------------

TEST(AcceptResample, CentreRuleAndNarrowing)
{
    struct Case {
        const char *what;
        U32 src;
        uint32_t width;
        double x0, x1;
        U32 expect;
    };
    // A destination pixel i samples the column floor(x0 + (i + 0.5) * (x1 - x0) / width). Reducing
    // 4 to 2 puts the centres at 1.0 and 3.0, hence 20 and 40 rather than 10 and 30. With the
    // start at 5 and a step of 1, the first centre is 5.5, which is column 5.
    const Case cases[] = {
        {"enlarge 4 to 8", {10, 20, 30, 40}, 8, 0, 4, {10, 10, 20, 20, 30, 30, 40, 40}},
        {"reduce 4 to 2", {10, 20, 30, 40}, 2, 0, 4, {20, 40}},
        {"every second from column 1", {0, 1, 2, 3, 4, 5}, 3, 0, 6, {1, 3, 5}},
        {"each column twice", {7, 8, 9}, 6, 0, 3, {7, 7, 8, 8, 9, 9}},
        {"offset start", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, 5, 9, {5, 6, 7, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const double rect[4] = {c.x0, 0, c.x1, 1};
        const uint32_t n = static_cast<uint32_t>(c.src.size());
        U32 d32(c.width, S);
        InterpolateImage32to32(d32.data(), -1, c.width, 1, c.src.data(), nullptr, n, rect);
        EXPECT_EQ(d32, c.expect);
        std::vector<uint16_t> d16(c.width, 0xBEEF);
        InterpolateImage32to16(d16.data(), c.width, 1, c.src.data(), nullptr, n, rect);
        std::vector<uint8_t> d8(c.width, 0xEE);
        InterpolateImage32to8(d8.data(), c.width, 1, c.src.data(), nullptr, n, rect);
        // The narrow variants must pick the same source elements as the 32-bit one and then drop
        // the high bits, so the expected list is cast instead of being written out again for each
        // width.
        for (uint32_t i = 0; i < c.width; ++i) {
            EXPECT_EQ(d16[i], static_cast<uint16_t>(c.expect[i]));
            EXPECT_EQ(d8[i], static_cast<uint8_t>(c.expect[i]));
        }
    }

    // Low 16 and low 8 bits of 70000.
    const uint32_t big[1] = {70000};
    // 70000 - 65536 = 4464 is what 16 bits keep, and 4464 - 17 * 256 = 112 is what 8 bits keep.
    // Saturating would give 65535 and 255 instead.
    const double one[4] = {0, 0, 1, 1};
    uint16_t p16 = 0;
    uint8_t p8 = 0;
    InterpolateImage32to16(&p16, 1, 1, big, nullptr, 1, one);
    InterpolateImage32to8(&p8, 1, 1, big, nullptr, 1, one);
    EXPECT_EQ(p16, 4464);
    EXPECT_EQ(p8, 112);
}

TEST(AcceptResample, InterpolateImageSamplesRelativeToTheFirstColumnAndRow)
{
    // 3 rows of 10, element (r, c) = 100 r + c, row stride 12 (two padding elements).
    U32 src(36, 999);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 10; ++c) src[r * 12 + c] = 100 * r + c;
    // The same rectangle means two things here. InterpolateImage takes the source pointer as
    // already standing on the first sampled column and row, so it starts at element 0.
    // InterpolateImage32to32 applies the origin itself and starts at 100 * 2 + 5 = 205. Swapping
    // one for the other needs the pointer adjusted.
    const double rect[4] = {5, 2, 9, 3};
    U32 a(4, S), b(4, S);
    InterpolateImage(a.data(), -1, 4, 1, src.data(), nullptr, 12, rect, nullptr);
    InterpolateImage32to32(b.data(), -1, 4, 1, src.data(), nullptr, 12, rect);
    EXPECT_EQ(a, (U32{0, 1, 2, 3}));
    EXPECT_EQ(b, (U32{205, 206, 207, 208}));

    // Rows: each source row twice, offsets floor(py) x srcStride.
    const double rows[4] = {0, 0, 2, 3};
    // Three source rows over six output rows give centres at 0.25, 0.75, 1.25 and so on, two per
    // source row. A value of 999 in the result would mean that the padding elements of the 12-wide
    // rows had been read.
    U32 d(12, S);
    InterpolateImage32to32(d.data(), -1, 2, 6, src.data(), nullptr, 12, rows);
    EXPECT_EQ(d, (U32{0, 1, 0, 1, 100, 101, 100, 101, 200, 201, 200, 201}));
}

TEST(AcceptResample, IndexLimitLeavesPixels)
{
    // Indices outside the limit are skipped, not clamped, so the old pixel stays. With a table the
    // limit is its length: 63 is written and 64 is not. Without one the limit is 2147483647,
    // itself excluded, and 0x80000000 must count as a large unsigned value instead of a negative
    // one that would pass.
    const double rect[4] = {0, 0, 4, 1};
    ColortablePtr t = grey_table(64);
    ASSERT_EQ(get_ColortablePtr_colormap_length(t), 64);
    const U32 src = {0, 63, 64, 0xFFFFFFFFu};
    U32 d(4, S);
    InterpolateImage(d.data(), -1, 4, 1, src.data(), nullptr, 4, rect, t);
    EXPECT_EQ(d, (U32{0, 63, S, S}));
    destroy_ColortablePtr(t);

    const U32 wide = {2147483646u, 2147483647u, 0x80000000u, 5};
    U32 e(4, S);
    InterpolateImage(e.data(), -1, 4, 1, wide.data(), nullptr, 4, rect, nullptr);
    EXPECT_EQ(e, (U32{2147483646u, S, S, 5}));
}

TEST(AcceptResample, DestinationStrides)
{
    const U32 src = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18}; // 2 rows of 8
    const double rect[4] = {0, 0, 8, 2};
    struct Case {
        int32_t stride;
        size_t size;
        size_t offset; // where dest points into the buffer
        U32 expect;
    };
    const U32 packed = src;
    // Stride 10 with 8 pixels per row leaves elements 8, 9, 18 and 19 as sentinels. With stride -8
    // the destination pointer is element 8, so the first source row lands in the upper half of the
    // buffer and the second in the lower half. Stride -1 is the exception among negative strides
    // and means tightly packed rows.
    U32 padded(20, S), upward(16, S);
    std::copy(src.begin(), src.begin() + 8, padded.begin());
    std::copy(src.begin() + 8, src.end(), padded.begin() + 10);
    std::copy(src.begin() + 8, src.end(), upward.begin());
    std::copy(src.begin(), src.begin() + 8, upward.begin() + 8);
    const Case cases[] = {
        {-1, 16, 0, packed}, {8, 16, 0, packed}, {10, 20, 0, padded}, {-8, 16, 8, upward}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stride);
        U32 a(c.size, S), b(c.size, S);
        InterpolateImage32to32(a.data() + c.offset, c.stride, 8, 2, src.data(), nullptr, 8, rect);
        InterpolateImage(b.data() + c.offset, c.stride, 8, 2, src.data(), nullptr, 8, rect, nullptr);
        EXPECT_EQ(a, c.expect);
        EXPECT_EQ(b, c.expect);
    }
}

TEST(AcceptResample, EmptyDestinationsWriteNothing)
{
    const U32 src = {1, 2, 3, 4};
    const double rect[4] = {0, 0, 2, 2};
    // The loop covers 0 x 2 and then 2 x 0, so each dimension is zero once while the other is not.
    // The rectangle stays valid, which leaves the empty size as the only reason to write nothing.
    for (uint32_t w : {0u, 2u}) {
        const uint32_t h = w ? 0u : 2u;
        U32 d(8, S);
        std::vector<uint16_t> d16(8, 0xBEEF);
        std::vector<uint8_t> d8(8, 0xEE);
        InterpolateImage(d.data(), -1, w, h, src.data(), nullptr, 2, rect, nullptr);
        InterpolateImage32to32(d.data(), 4, w, h, src.data(), nullptr, 2, rect);
        InterpolateImage32to16(d16.data(), w, h, src.data(), nullptr, 2, rect);
        InterpolateImage32to8(d8.data(), w, h, src.data(), nullptr, 2, rect);
        EXPECT_EQ(d, U32(8, S));
        EXPECT_EQ(d16, std::vector<uint16_t>(8, 0xBEEF));
        EXPECT_EQ(d8, std::vector<uint8_t>(8, 0xEE));
    }
}

// --- true-color packing of RGB matrices ------------------------------------------------------

TEST_F(TrueColorWindow, PackingRowsColumnsAndDirection)
{
    // red plane holds the row number r + 10 c; green and blue are not counted (maxima 0).
    use(layout(1.0, 0.0, 0.0, 0, 0, 0));
    std::vector<double> data(3 * 20, 0.5);
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 10; ++r) data[r + 10 * c] = r + 10.0 * c;
    struct Case {
        int32_t base, direction, r0, r1, c0, c1;
        U32 expect;
    };
    // With red maximum 1 and shift 0, each output word is the red value, which names the element
    // it came from. Any direction but 1 reads row base - r0 - k, so base 9 and r0 2 give 7 and 6.
    // Direction 1 reads base + r0 + k, so 2 + 1 gives row 3 and the pair 3, 13 across the two
    // columns.
    const Case cases[] = {
        {9, 0, 0, 10, 0, 1, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {9, 5, 2, 4, 0, 1, {7, 6}},          // any direction but 1 turns the rows over
        {2, 1, 1, 3, 0, 2, {3, 13, 4, 14}},  // base + r0 + k, row-major output
        {0, 1, 0, 1, 5, 7, {0, 10}},         // c0 and c1 only set the count
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base * 100 + c.direction * 10 + c.r0);
        // The returned array is allocated by the call and belongs to the caller, who releases it
        // with nyFree. The content check is an EXPECT, so a mismatch still reaches the release.
        uint32_t *out = uiTrueColorImageMatrixToUint_32(driver.window, data.data(), 10, 2, c.base,
                                                        c.direction, c.r0, c.r1, c.c0, c.c1);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(U32(out, out + c.expect.size()), c.expect);
        nyFree(out);
    }

    // A negative M steps backwards from column to column; planes stay |M| x N apart.
    std::vector<double> neg = {0, 1, 2, 3, 4, 5, /*green*/ 0, 0, 0, 0, 0, 0, /*blue*/ 0, 0, 0, 0, 0, 0};
    // The element read for row k and column c is base + k + c * M, here 3 + k - 3c. Row 0
    // therefore gives 3 and then 0. Base 3 is the smallest start that keeps column 1 from reaching
    // below element 0.
    uint32_t *out = uiTrueColorImageMatrixToUint_32(driver.window, neg.data(), -3, 2, 3, 1, 0, 3, 0, 2);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(U32(out, out + 6), (U32{3, 0, 4, 1, 5, 2}));
    nyFree(out);
}

TEST_F(TrueColorWindow, PackingTruncatesWithoutClamping)
{
    use(layout(255.0, 255.0, 255.0, 16, 8, 0));
    struct Case {
        double r, g, b;
        uint32_t expect;
    };
    // Channel values are truncated, never rounded: 0.5 * 255 = 127.5 gives 127 and 0.999 * 255 =
    // 254.745 gives 254. Intensities above 1 are not cut off either: 1.5 * 255 gives 382, which
    // needs nine bits and so sets bit 16, beyond the green field.
    const Case cases[] = {
        {1.0, 0.5, 0.0, (255u << 16) + (127u << 8)},
        {0.25, 0.999, 1.0, (63u << 16) + (254u << 8) + 255u},
        {4.0, 1.5, 0.0, (1020u << 16) + (382u << 8)}, // spills into neighbouring bits
    };
    for (const Case &c : cases) {
        const double px[3] = {c.r, c.g, c.b};
        uint32_t *out = uiTrueColorImageMatrixToUint_32(driver.window, px, 1, 1, 0, 1, 0, 1, 0, 1);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out[0], c.expect) << c.r << " " << c.g << " " << c.b;
        nyFree(out);
    }
    // Products of 2^31 and more keep their top bit.
    use(layout(1.0, 0.0, 0.0, 0, 0, 0));
    // The value lies above 2147483647, so a conversion by way of a signed 32-bit integer could not
    // hold it. The fraction is there to be truncated.
    const double px[3] = {3000000000.5, 0, 0};
    uint32_t *out = uiTrueColorImageMatrixToUint_32(driver.window, px, 1, 1, 0, 1, 0, 1, 0, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], 3000000000u);
    nyFree(out);
}

// --- one-pass sub-matrix extraction -----------------------------------------------------------

namespace {

// Holds the long argument list of the extraction call with defaults for a single double element,
// one-byte pixels, packed rows and no color table, so each test sets only what it is about.
// Element class 0 is double, 1 is 8-bit and 2 is 16-bit. The table is borrowed: the test that
// creates it destroys it.
struct Extract {
    WindowRec window = nullptr;
    uint32_t pixelSize = 1;
    int32_t destStride = -1;
    int32_t elementClass = 0;
    int rgb = 0, trueColor = 0;
    uint32_t M = 1, N = 1;
    int32_t flipX = 0, topDown = 1;
    ColortablePtr table = nullptr;

    // Runs on a buffer of `bytes` bytes of 0xEE and returns it.
    std::vector<uint8_t> run(const void *data, uint32_t width, uint32_t height, const double *rect,
                             size_t bytes, size_t offset = 0) const
    {
        // The 0xEE fill lets a caller tell written bytes from untouched ones. The offset counts
        // bytes whereas destStride counts pixels, which matters once pixelSize is above 1. A
        // negative stride needs an offset large enough for the later rows to stay inside the
        // buffer.
        std::vector<uint8_t> buf(bytes, 0xEE);
        ExtractSubMatrixAndInterpolateIntoPixmap(window, buf.data() + offset, pixelSize, destStride,
                                                 width, height, data, elementClass, rgb, trueColor,
                                                 M, N, flipX, topDown, rect, table);
        return buf;
    }
    // Works only with pixelSize 4 and the packed stride, since the buffer is exactly 4 * width *
    // height bytes. The bytes are copied out with memcpy because a byte buffer must not be read
    // through a uint32_t pointer.
    U32 run32(const void *data, uint32_t width, uint32_t height, const double *rect) const
    {
        std::vector<uint8_t> b = run(data, width, height, rect, 4u * width * height);
        U32 out(static_cast<size_t>(width) * height);
        std::memcpy(out.data(), b.data(), b.size());
        return out;
    }
};

std::vector<uint8_t> B(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

} // namespace

TEST(AcceptExtract, RowOrderAndMirroring)
{
    const double m[4] = {1, 3, 2, 4}; // [1 2; 3 4], column by column
    const double rect[4] = {0, 0, 2, 2};
    struct Case {
        int32_t flipX, topDown;
        std::vector<uint8_t> expect;
    };
    // Double elements are one-based, so the matrix reads as indices 0 1 over 2 3. With topDown 0
    // the bottom row comes first in the buffer, giving 2 3 0 1. Mirroring swaps columns within a
    // row and is independent of the row order, so both together reverse all four.
    const Case cases[] = {
        {0, 1, B({0, 1, 2, 3})}, {0, 0, B({2, 3, 0, 1})}, {1, 1, B({1, 0, 3, 2})},
        {1, 0, B({3, 2, 1, 0})}, {2, 7, B({0, 1, 2, 3})}, // only 1 mirrors, any non-zero is top-down
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flipX * 10 + c.topDown);
        Extract e;
        e.M = 2;
        e.N = 2;
        e.flipX = c.flipX;
        e.topDown = c.topDown;
        EXPECT_EQ(e.run(m, 2, 2, rect, 4), c.expect);
    }
}

TEST(AcceptExtract, SamplingUsesTheRectangleAndTheColumnStep)
{
    // 3 x 4 matrix of 8-bit values 10 r + c.
    uint8_t m[12];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) m[r + 3 * c] = static_cast<uint8_t>(10 * r + c);
    Extract e;
    e.elementClass = QZ_IMAGE_UINT8;
    e.M = 3;
    e.N = 4;
    // The rectangle is x0, y0, x1, y1 with the upper ends excluded, so this one covers columns 1
    // and 2 of rows 1 and 2. In the reduction below, the single output row has its centre at 3 / 2
    // = 1.5, hence row 1, and the columns fall on 1 and 3.
    const double inner[4] = {1, 1, 3, 3};
    EXPECT_EQ(e.run(m, 2, 2, inner, 4), B({11, 12, 21, 22}));
    const double reduce[4] = {0, 0, 4, 3};
    EXPECT_EQ(e.run(m, 2, 1, reduce, 2), B({11, 13}));
    const double enlarge[4] = {2, 0, 4, 1};
    EXPECT_EQ(e.run(m, 4, 1, enlarge, 4), B({2, 2, 3, 3}));
}

TEST(AcceptExtract, IndexConversions)
{
    const double rect[4] = {0, 0, 1, 1};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ColortablePtr t10 = grey_table(10);
    struct Case {
        int32_t elementClass;
        double value; // converted to the element class
        bool table;
        uint32_t expect;
    };
    // Doubles are one-based and truncated: 2.9 becomes index 1, and without a table 5.7 becomes 4.
    // Values below 1 and NaN end at index 0, and values past the table at its last index, 9.
    // Without a table 3e9 stops at 2147483646. Integer classes are zero-based, so 9 stays 9, and
    // only a table limits them.
    const Case cases[] = {
        {0, 0.5, true, 0},  {0, 1.0, true, 0},   {0, 1.5, true, 0},  {0, 2.0, true, 1},
        {0, 13.0, true, 9}, {0, nan, true, 0},   {0, -4.0, true, 0}, {0, 10.0, true, 9},
        {0, 10.5, true, 9}, {0, 2.9, true, 1},   {0, 5.7, false, 4}, {0, 3e9, false, 2147483646u},
        {1, 9, true, 9},    {1, 200, true, 9},   {1, 10, true, 9},   {1, 200, false, 200},
        {2, 9, true, 9},    {2, 65535, true, 9}, {2, 65535, false, 65535},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.elementClass << " " << c.value << " " << c.table);
        Extract e;
        e.pixelSize = 4;
        e.elementClass = c.elementClass;
        e.table = c.table ? t10 : nullptr;
        const double d = c.value;
        // The conversion runs only for the matching class. Casting NaN, -4 or 3e9 to an unsigned
        // 8-bit or 16-bit type is undefined behaviour, and the double cases contain all three.
        const uint8_t u8 = static_cast<uint8_t>(c.elementClass == 1 ? c.value : 0);
        const uint16_t u16 = static_cast<uint16_t>(c.elementClass == 2 ? c.value : 0);
        const void *data = c.elementClass == 0 ? static_cast<const void *>(&d)
                           : c.elementClass == 1 ? static_cast<const void *>(&u8)
                                                 : static_cast<const void *>(&u16);
        EXPECT_EQ(e.run32(data, 1, 1, rect), U32{c.expect});
    }
    destroy_ColortablePtr(t10);
}

TEST(AcceptExtract, PixelSizesAndStrides)
{
    const double rect[4] = {0, 0, 1, 1};
    const double v = 70001.0; // index 70000
    Extract e;
    e.pixelSize = 1;
    EXPECT_EQ(e.run(&v, 1, 1, rect, 4), B({112, 0xEE, 0xEE, 0xEE}));
    e.pixelSize = 2;
    // The wider pixels are compared as native integers through memcmp, so the check holds on
    // either byte order. Byte 2 must still be 0xEE, which shows that a two-byte pixel does not
    // write further. A pixel size of 3 is not supported and writes nothing at all.
    const uint16_t low16 = 4464;
    std::vector<uint8_t> two = e.run(&v, 1, 1, rect, 4);
    EXPECT_EQ(std::memcmp(two.data(), &low16, 2), 0);
    EXPECT_EQ(two[2], 0xEE);
    e.pixelSize = 4;
    const uint32_t all = 70000;
    EXPECT_EQ(std::memcmp(e.run(&v, 1, 1, rect, 4).data(), &all, 4), 0);
    e.pixelSize = 3;
    EXPECT_EQ(e.run(&v, 1, 1, rect, 4), B({0xEE, 0xEE, 0xEE, 0xEE}));

    // Strides in pixels; a negative one goes upward; topDown 0 starts at the last row.
    const uint8_t m[4] = {1, 3, 2, 4}; // [1 2; 3 4]
    const double r2[4] = {0, 0, 2, 2};
    Extract s;
    s.elementClass = QZ_IMAGE_UINT8;
    s.M = 2;
    s.N = 2;
    // Two pixels per row with stride 3 leave one gap byte after each row. The last case starts at
    // offset 3 with stride -3, so the first matrix row lands in bytes 3 and 4 and the second in
    // bytes 0 and 1. The buffer then equals the one from topDown 0 with a positive stride.
    s.destStride = 3;
    EXPECT_EQ(s.run(m, 2, 2, r2, 6), B({1, 2, 0xEE, 3, 4, 0xEE}));
    s.topDown = 0;
    EXPECT_EQ(s.run(m, 2, 2, r2, 6), B({3, 4, 0xEE, 1, 2, 0xEE}));
    s.topDown = 1;
    s.destStride = -3;
    EXPECT_EQ(s.run(m, 2, 2, r2, 6, 3), B({3, 4, 0xEE, 1, 2, 0xEE}));
}

TEST(AcceptExtract, NothingWrittenForEmptySizesOrUnknownClasses)
{
    const double m[4] = {1, 3, 2, 4};
    const double rect[4] = {0, 0, 2, 2};
    qztest::RecordingDriver driver;
    for (int trueColor = 0; trueColor < 2; ++trueColor) {
        for (int rgb = 0; rgb < 2; ++rgb) {
            Extract e;
            e.window = driver.window;
            e.pixelSize = 4;
            e.M = 2;
            e.N = 2;
            e.trueColor = trueColor;
            e.rgb = rgb;
            e.table = grey_table(4);
            const std::vector<uint8_t> untouched(16, 0xEE);
            EXPECT_EQ(e.run(m, 0, 2, rect, 16), untouched);
            EXPECT_EQ(e.run(m, 2, 0, rect, 16), untouched);
            // This loop overwrites elementClass, so the empty-size checks have to come before it,
            // while the class is still the valid 0. Otherwise an unknown class could hide a
            // mistake in the size handling.
            for (int32_t cls : {3, -1, 100}) {
                e.elementClass = cls;
                EXPECT_EQ(e.run(m, 2, 2, rect, 16), untouched) << cls;
            }
            destroy_ColortablePtr(e.table);
        }
    }
}

TEST_F(TrueColorWindow, DirectRgbChannels)
{
    struct Case {
        const char *what;
        TrueColorPixelInfo info;
        int32_t elementClass;
        double r, g, b;
        uint32_t expect;
    };
    const TrueColorPixelInfo l888 = layout(255, 255, 255, 16, 8, 0);
    const TrueColorPixelInfo l565 = layout(31, 63, 31, 11, 5, 0);
    // Three 16-bit channels do not fit side by side in 32 bits, so they all sit at shift 0 and the
    // packed value is their sum, for example 1000 + 0 + 7 = 1007.
    const TrueColorPixelInfo l16 = layout(65535, 65535, 65535, 0, 0, 0);
    // Integer input is scaled by whole factors. On 5-6-5, 8-bit red is divided by 255 / 31 = 8 and
    // green by 255 / 63 = 4, so 128 gives 32. 16-bit input on 8-bit channels is divided by 65535 /
    // 255 = 257, so 256 gives 0 where a shift by eight would give 1. Widening 8 to 16 bits
    // multiplies by 256.
    const Case cases[] = {
        {"8-bit on 5-6-5 divides", l565, 1, 255, 128, 0, (31u << 11) + (32u << 5)},
        {"8-bit on 8-8-8 passes", l888, 1, 200, 100, 50, (200u << 16) + (100u << 8) + 50u},
        {"8-bit on 16-bit channels", l16, 1, 3, 0, 1, 3u * 256u + 256u},
        {"16-bit on 16-bit channels", l16, 2, 1000, 0, 7, 1007u},
        {"16-bit on 8-8-8", l888, 2, 65535, 25700, 256, (255u << 16) + (100u << 8) + 0u},
        {"16-bit on 5-6-5", l565, 2, 65535, 65535, 4228, (31u << 11) + (63u << 5) + 2u},
        {"double truncates", l888, 0, 1.0, 0.5, 0.25, (255u << 16) + (127u << 8) + 63u},
        {"double spills", l888, 0, 2.0, 0, 0, 510u << 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        use(c.info);
        const double d[3] = {c.r, c.g, c.b};
        // Converting a double that does not fit straight to uint8_t is undefined, while narrowing
        // an int wraps in a defined way. The 16-bit cases hold 65535, which passes through the
        // 8-bit array as 255; that array is then simply not the one handed over.
        auto i = [](double v) { return static_cast<int>(v); }; // wrapped below, never out of range
        const uint8_t u8[3] = {static_cast<uint8_t>(i(c.r)), static_cast<uint8_t>(i(c.g)), static_cast<uint8_t>(i(c.b))};
        const uint16_t u16[3] = {static_cast<uint16_t>(i(c.r)), static_cast<uint16_t>(i(c.g)),
                                 static_cast<uint16_t>(i(c.b))};
        const void *data = c.elementClass == 0 ? static_cast<const void *>(d)
                           : c.elementClass == 1 ? static_cast<const void *>(u8)
                                                 : static_cast<const void *>(u16);
        Extract e;
        e.window = driver.window;
        e.pixelSize = 4;
        e.elementClass = c.elementClass;
        e.rgb = 1;
        e.trueColor = 1;
        const double rect[4] = {0, 0, 1, 1};
        EXPECT_EQ(e.run32(data, 1, 1, rect), U32{c.expect});
    }
}

TEST_F(TrueColorWindow, ColormappedTrueColorWithAndWithoutLookUpTable)
{
    use(layout(255, 255, 255, 16, 8, 0));
    auto pack = [](const std::vector<double> &map, uint32_t K, uint32_t e) {
        return (static_cast<uint32_t>(map[e] * 255.0) << 16) + (static_cast<uint32_t>(map[K + e] * 255.0) << 8) +
               static_cast<uint32_t>(map[2 * K + e] * 255.0);
    };
    struct Case {
        uint32_t K, side;
    };
    // The three shapes set the map size against the pixel count: 4 colors for 10000 pixels, 20000
    // colors for 100 pixels, and 4 colors for one pixel. Whatever method the extraction chooses
    // for them, the pixels must be identical to packing each color directly.
    for (const Case &c : {Case{4, 100}, Case{20000, 10}, Case{4, 1}}) {
        SCOPED_TRACE(c.K);
        std::vector<double> map(3 * static_cast<size_t>(c.K));
        for (uint32_t e = 0; e < c.K; ++e) {
            // The periods 7, 11 and 5 differ between the planes, so a mix-up of planes or a wrong
            // plane offset changes the packed color. The factor 0.9 makes some blue products
            // fractional, such as 0.25 * 0.9 * 255 = 57.375, so truncation counts.
            map[e] = (e % 7) / 6.0;
            map[c.K + e] = (e % 11) / 10.0;
            map[2 * c.K + e] = (e % 5) / 4.0 * 0.9;
        }
        ColortablePtr t = table_of(map);
        ASSERT_EQ(get_ColortablePtr_combined_map_length(t), static_cast<int32_t>(c.K));
        const uint32_t n = c.side * c.side;
        std::vector<uint16_t> idx(n);
        std::vector<double> didx(n);
        U32 expect16(n), expectD(n);
        for (uint32_t k = 0; k < n; ++k) {
            idx[k] = static_cast<uint16_t>((k * 37u) % (c.K + 3)); // some past the map
            // Every third element is K + 5, past the map, and has to clamp to the last color. The
            // others run from 1 to K because double indices are one-based, unlike the 16-bit array
            // filled beside them.
            didx[k] = (k % 3 == 0) ? c.K + 5.0 : 1.0 + (k * 13u) % c.K;
        }
        for (uint32_t j = 0; j < c.side; ++j)
            for (uint32_t i = 0; i < c.side; ++i) {
                // Matrix elements are stored column by column but pixels row by row, so pixel (i,
                // j) takes element j + i * side. Even on a square image, leaving out this
                // transposition would shuffle the picture.
                const uint32_t k = j + i * c.side; // element under pixel (i, j)
                expect16[j * c.side + i] = pack(map, c.K, std::min<uint32_t>(idx[k], c.K - 1));
                const double v = didx[k];
                const uint32_t e = v > c.K ? c.K - 1 : (v > 1.0 ? static_cast<uint32_t>(v) - 1 : 0);
                expectD[j * c.side + i] = pack(map, c.K, e);
            }
        Extract e;
        e.window = driver.window;
        e.pixelSize = 4;
        e.trueColor = 1;
        e.M = e.N = c.side;
        e.table = t;
        const double rect[4] = {0, 0, static_cast<double>(c.side), static_cast<double>(c.side)};
        e.elementClass = QZ_IMAGE_UINT16;
        EXPECT_EQ(e.run32(idx.data(), c.side, c.side, rect), expect16);
        e.elementClass = QZ_IMAGE_DOUBLE;
        EXPECT_EQ(e.run32(didx.data(), c.side, c.side, rect), expectD);
        destroy_ColortablePtr(t);
    }
}

// --- warped images ---------------------------------------------------------------------------

namespace {

// The documented row-table construction and texel walk, step by step. Returns false when the
// walk would read outside the texels of the sampling rectangle or divide by a zero denominator.
bool warped_model(U32 &dest, const Rect &rect, const int16_t *quad, const U32 &src, uint32_t srcStride,
                  uint32_t srcRows, const double *sr, uint32_t L)
{
    const double x0 = sr[0], y0 = sr[1], x1 = sr[2], y1 = sr[3];
    const int top = rect.top, left = rect.left;
    // The rectangle includes its right and bottom edges, hence the + 1 in both sizes. Row and
    // column numbers from here on are relative to top and left, so the quadrilateral must lie
    // inside the rectangle or the tables below are indexed out of range.
    const int rows = rect.bottom - rect.top + 1, W = rect.right - rect.left + 1;
    int X[4], Y[4];
    for (int k = 0; k < 4; ++k) {
        X[k] = quad[2 * k];
        Y[k] = quad[2 * k + 1];
    }
    // The sign of the cross product of the first three corners that are not on one line gives the
    // winding. The upright quadrilateral (0,0), (0,9), (9,9), (9,0) gives 9 * -9 - 0 = -81, so -1.
    // It stays 0 only when all three triples tried are collinear.
    int wind = 0;
    const int tr[3][3] = {{0, 1, 2}, {1, 2, 3}, {2, 3, 0}};
    for (const auto &t : tr) {
        const int m = t[0], j = t[1], k = t[2];
        const long cr = static_cast<long>(X[k] - X[j]) * (Y[m] - Y[j]) - static_cast<long>(X[m] - X[j]) * (Y[k] - Y[j]);
        if (cr != 0) {
            wind = cr > 0 ? 1 : -1;
            break;
        }
    }
    // The start column begins at W and the end column at 0. A row that no edge reaches therefore
    // keeps start > end and is passed over later, which leaves its pixels as they were.
    std::vector<int> xS(rows, W), xE(rows, 0);
    std::vector<double> uS(rows, x1), uE(rows, x0), vS(rows, y1), vE(rows, y0);
    // Edges are visited from the first corner on the top row, with corner 3 as the remaining
    // choice when none of the first three is there. The order matters because two edges can write
    // the same table row, and the later one wins.
    int start = 3;
    for (int k = 0; k < 3; ++k)
        if (Y[k] == top) {
            start = k;
            break;
        }
    // Moves the texture coordinate half a step inward from the border of the rectangle, measured
    // on the neighbouring edge. Ten texels across corners 9 pixels apart give 10 / 2 / 10 = 0.5,
    // the centre of the first texel.
    auto inset = [&](double R, int a, int b) { return R / 2 / (std::abs(X[a] - X[b]) + 1); };
    for (int e = 0; e < 4; ++e) {
        const int c = (start + e) % 4, n = (c + 1) % 4, p = (c + 3) % 4, q = (n + 1) % 4;
        const int dx = X[n] - X[c], dy = Y[n] - Y[c];
        // A horizontal edge adds no rows of its own, since its two ends are also ends of the
        // neighbouring edges, and dx / dy below would divide by zero.
        if (dy == 0) continue;
        const int sg = dy > 0 ? 1 : -1, ady = std::abs(dy);
        double uc, du, vc, dv, s;
        // Edge 0 follows x0 from y0 to y1, edge 1 follows y1, edge 2 returns along x1 and edge 3
        // along y0. The coordinate along the edge advances in equal steps from half a step in,
        // while the other one drifts between the insets of the two ends. With 10 texels on 10
        // rows, v runs 0.5, 1.5 and so on to 9.5.
        switch (c) {
        case 0:
            uc = x0 + inset(x1 - x0, p, c);
            du = (x0 + inset(x1 - x0, n, q) - uc) / ady;
            s = (y1 - y0) / (ady + 1);
            vc = y0 + s / 2;
            dv = s;
            break;
        case 1:
            s = (x1 - x0) / (ady + 1);
            uc = x0 + s / 2;
            du = s;
            vc = y1 - inset(y1 - y0, p, c);
            dv = (y1 - inset(y1 - y0, n, q) - vc) / ady;
            break;
        case 2:
            uc = x1 - inset(x1 - x0, p, c);
            du = (x1 - inset(x1 - x0, n, q) - uc) / ady;
            s = -(y1 - y0) / (ady + 1);
            vc = y1 + s / 2;
            dv = s;
            break;
        default:
            s = -(x1 - x0) / (ady + 1);
            uc = x1 + s / 2;
            du = s;
            vc = y0 + inset(y1 - y0, p, c);
            dv = (y0 + inset(y1 - y0, n, q) - vc) / ady;
            break;
        }
        // The winding tells which side an edge bounds. With -1, the downward edge 0 of the upright
        // quadrilateral fills the start table and the upward edge 2 the end table. With no
        // winding, every edge fills both, so each row has equal start and end columns.
        const bool toS = wind == 0 || (dy > 0 && wind == -1) || (dy < 0 && wind == 1);
        const bool toE = wind == 0 || (dy > 0 && wind == 1) || (dy < 0 && wind == -1);
        for (int k = 0; k <= ady; ++k) {
            const int row = Y[c] - top + sg * k;
            // Only the offset from the starting corner is truncated, so columns round towards the
            // corner the edge starts from: an offset of 1.5 gives 1 and -1.5 gives -1. Adding X[c]
            // - left before the cast would round differently for edges that run to the left.
            const int x = (X[c] - left) + static_cast<int>(static_cast<double>(sg * k) * (static_cast<double>(dx) / dy));
            const double u = uc + k * du, v = vc + k * dv;
            if (toS) xS[row] = x, uS[row] = u, vS[row] = v;
            if (toE) xE[row] = x, uE[row] = u, vE[row] = v;
        }
    }
    // Reads the literal walk makes inside the source buffer must match; beyond it (past the row
    // stride, or past the sampled rows, whose end is the only row bound known) is the library's.
    const long cLo = 0, cHi = static_cast<long>(srcStride) - 1;
    const long rLo = 0, rHi = static_cast<long>(std::ceil(std::max(y0, y1))) - 1;
    if (cLo < 0 || rLo < 0 || cHi >= static_cast<long>(srcStride) || rHi >= static_cast<long>(srcRows)) return false;
    for (int r = 0; r < rows; ++r) {
        if (xS[r] > xE[r]) continue;
        const int n = xE[r] - xS[r];
        // State of an integer walk along one texture axis, entry 0 for columns and entry 1 for
        // rows. It holds the first texel, the number of texels touched, the direction, the running
        // error and the threshold D at which the error moves the position.
        struct Ax {
            long first, count, dir, err, D;
        } a[2];
        const double ss[2] = {uS[r], vS[r]}, ee[2] = {uE[r], vE[r]};
        for (int k = 0; k < 2; ++k) {
            const double s = ss[k], e = ee[k];
            double frac;
            a[k].first = static_cast<long>(s);
            if (e >= s) {
                a[k].count = static_cast<long>(e) - static_cast<long>(s) + 1;
                a[k].dir = 1;
                frac = s - std::floor(s);
            } else {
                a[k].count = static_cast<long>(s) - static_cast<long>(e) + 1;
                a[k].dir = -1;
                frac = std::ceil(s) - s;
            }
            a[k].err = a[k].D = 0;
            // An axis that stays within one texel keeps D at 0 and is never stepped. This also
            // avoids dividing by e - s when both ends are equal.
            if (a[k].count > 1) {
                // Worked for five texels over ten pixels: s = 0.25, e = 4.75 and n = 9 give a
                // ratio of 9 * 5 / 4.5 = 10, so err = 2 and D = 10. Adding 5 per pixel makes 7,
                // which stays, then 12, which moves on and leaves 2, so each texel covers two
                // pixels.
                const double ratio = n * a[k].count / std::fabs(e - s);
                a[k].err = static_cast<long>(frac * ratio);
                a[k].D = static_cast<long>(ratio);
            }
        }
        long col = a[0].first, row = a[1].first;
        for (int x = xS[r]; x <= xE[r]; ++x) {
            // Past the sampled texels the walk's overshoot is the library's to settle.
            if (col < cLo || row < rLo || col > cHi || row > rHi) return false;
            const uint32_t t = src[row * srcStride + col];
            if (t < L) dest[static_cast<size_t>(r) * W + x] = t;
            // Leaves before stepping past the last pixel. A row of one pixel has n = 0 and thus D
            // = 0, and without this line it would run into the zero-denominator return although
            // nothing remains to be drawn.
            if (x == xE[r]) break;
            if (a[0].count != 1) {
                if (a[0].D == 0) return false;
                // While count is at most D, a pixel advances by one texel at most. Otherwise the
                // walk jumps count / D texels and carries the remainder in the error: count 7 and
                // D 3 move 2 texels each time, plus one more whenever the remainder of 1 has
                // filled D.
                if (a[0].count <= a[0].D) {
                    a[0].err += a[0].count;
                    if (a[0].err >= a[0].D) col += a[0].dir, a[0].err -= a[0].D;
                } else {
                    const long qq = a[0].count / a[0].D, rem = a[0].count - qq * a[0].D;
                    a[0].err += rem;
                    if (a[0].err >= a[0].D) col += a[0].dir, a[0].err -= a[0].D;
                    col += qq * a[0].dir;
                }
            }
            // The row axis has no jump for count above D: it moves by at most one texel row per
            // pixel and lets the error pile up. Making it symmetrical with the column axis would
            // change the expected pixels.
            if (a[1].count != 1) {
                a[1].err += a[1].count;
                if (a[1].err >= a[1].D) row += a[1].dir, a[1].err -= a[1].D;
            }
        }
    }
    // The result in dest is complete only when this is reached. A false return can come in the
    // middle of a row, so the caller has to discard the partly filled buffer.
    return true;
}

// Every texel states its own position as mul * row + column. The values are unique only while mul
// is at least the number of columns.
U32 ramp(uint32_t rows, uint32_t cols, uint32_t mul = 100)
{
    U32 s(static_cast<size_t>(rows) * cols);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) s[r * cols + c] = mul * r + c;
    return s;
}

Rect R(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Rect r;
    guiSetRect(&r, left, top, right, bottom);
    return r;
}

} // namespace

TEST(AcceptWarped, DocumentedShapes)
{
    ColortablePtr t = grey_table(256);
    {
        SCOPED_TRACE("upright quadrilateral copies one to one");
        const U32 src = ramp(10, 10, 10);
        // Corners are x, y pairs in the order top left, bottom left, bottom right, top right,
        // matching texture corners (x0,y0), (x0,y1), (x1,y1) and (x1,y0). Ten pixels for ten
        // texels in each direction make the copy exact.
        const int16_t quad[8] = {0, 0, 0, 9, 9, 9, 9, 0};
        const double sr[4] = {0, 0, 10, 10};
        U32 d(100, S);
        const Rect r = R(0, 0, 9, 9);
        InterpolateImageWarped(d.data(), &r, quad, src.data(), nullptr, 10, sr, t);
        EXPECT_EQ(d, src);
    }
    {
        SCOPED_TRACE("5 x 5 source shows 2 x 2 blocks");
        const U32 src = ramp(5, 5, 10);
        const int16_t quad[8] = {0, 0, 0, 9, 9, 9, 9, 0};
        const double sr[4] = {0, 0, 5, 5};
        U32 d(100, S), expect(100);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) expect[y * 10 + x] = 10 * (y / 2) + x / 2;
        const Rect r = R(0, 0, 9, 9);
        InterpolateImageWarped(d.data(), &r, quad, src.data(), nullptr, 5, sr, t);
        EXPECT_EQ(d, expect);
    }
    {
        SCOPED_TRACE("degenerate quadrilateral writes both ends of each row");
        const U32 src = ramp(4, 4, 10);
        const int16_t quad[8] = {0, 0, 0, 3, 0, 3, 0, 0};
        const double sr[4] = {0, 0, 4, 4};
        U32 d(4, S);
        const Rect r = R(0, 0, 0, 3);
        InterpolateImageWarped(d.data(), &r, quad, src.data(), nullptr, 4, sr, t);
        // All corners have x 0, so the inset is 4 / 2 / 1 = 2 texels from either side and every
        // row samples column 2. The rows sit at v = 0.5, 1.5, 2.5 and 3.5, which gives 10 * row +
        // 2.
        EXPECT_EQ(d, (U32{2, 12, 22, 32}));
    }
    {
        SCOPED_TRACE("rows no edge reaches stay untouched; indices past the map leave pixels");
        U32 src = ramp(4, 4, 10);
        src[0] = 256;          // at the colormap length
        src[5] = 0xFFFFFFFFu;  // far past it
        // The quadrilateral covers columns 1 to 4 and rows 2 to 5 of a larger rectangle, one pixel
        // per texel, so texel (c, r) falls on pixel (1 + c, 2 + r). That mapping gives the three
        // single pixels checked at the end.
        const int16_t quad[8] = {1, 2, 1, 5, 4, 5, 4, 2};
        const double sr[4] = {0, 0, 4, 4};
        const Rect r = R(0, 0, 5, 7);
        U32 d(48, S), expect(48, S);
        ASSERT_TRUE(warped_model(expect, r, quad, src, 4, 4, sr, 256));
        InterpolateImageWarped(d.data(), &r, quad, src.data(), nullptr, 4, sr, t);
        EXPECT_EQ(d, expect);
        for (int y : {0, 1, 6, 7})
            for (int x = 0; x < 6; ++x) EXPECT_EQ(d[y * 6 + x], S) << x << "," << y;
        EXPECT_EQ(d[2 * 6 + 1], S); // texel (0, 0) holds 256
        EXPECT_EQ(d[3 * 6 + 2], S); // texel (1, 1) holds 0xFFFFFFFF
        EXPECT_EQ(d[2 * 6 + 2], 1u);
    }
    destroy_ColortablePtr(t);
}

TEST(AcceptWarped, MatchesTheDocumentedWalkOnRandomConvexQuadrilaterals)
{
    std::mt19937 rng(20240611);
    ColortablePtr t = grey_table(200);
    int compared = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        std::uniform_int_distribution<int> pos(0, 30), jit(-4, 4), coin(0, 1);
        const int ax = pos(rng), ay = pos(rng), w = 1 + pos(rng), h = 1 + pos(rng);
        int16_t quad[8] = {
            static_cast<int16_t>(ax + jit(rng)), static_cast<int16_t>(ay + jit(rng)),
            static_cast<int16_t>(ax + jit(rng)), static_cast<int16_t>(ay + h + jit(rng)),
            static_cast<int16_t>(ax + w + jit(rng)), static_cast<int16_t>(ay + h + jit(rng)),
            static_cast<int16_t>(ax + w + jit(rng)), static_cast<int16_t>(ay + jit(rng))};
        if (coin(rng)) // mirrored: the other winding
            for (int k = 0; k < 4; ++k) quad[2 * k] = static_cast<int16_t>(80 - quad[2 * k]);
        // Convex and not self-intersecting: every turn has the same sign.
        int sign = 0;
        bool convex = true;
        // The sign of the turn at every corner must agree, which rejects dented and crossed
        // shapes. Turns of zero are ignored, so shapes with three corners on a line, or with
        // corners that coincide, stay in the sample.
        for (int k = 0; k < 4 && convex; ++k) {
            const int a = k, b = (k + 1) % 4, c = (k + 2) % 4;
            const long cr = static_cast<long>(quad[2 * b] - quad[2 * a]) * (quad[2 * c + 1] - quad[2 * b + 1]) -
                            static_cast<long>(quad[2 * b + 1] - quad[2 * a + 1]) * (quad[2 * c] - quad[2 * b]);
            const int s = (cr > 0) - (cr < 0);
            if (s == 0) continue;
            if (sign == 0) sign = s;
            convex = s == sign;
        }
        if (!convex) continue;
        // The rectangle has to be the exact bounding box of the corners, because the model indexes
        // its row tables by the distance of a corner from the top.
        int16_t l = 32767, tp = 32767, rt = -32768, bt = -32768;
        for (int k = 0; k < 4; ++k) {
            l = std::min(l, quad[2 * k]);
            rt = std::max(rt, quad[2 * k]);
            tp = std::min(tp, quad[2 * k + 1]);
            bt = std::max(bt, quad[2 * k + 1]);
        }
        std::uniform_real_distribution<double> org(0, 3), ext(1, 14);
        const double sx0 = org(rng), sy0 = org(rng);
        const double sr[4] = {sx0, sy0, sx0 + ext(rng), sy0 + ext(rng)};
        // A generous source, so that the walk's overshoot past its last texel stays inside.
        const uint32_t cols = static_cast<uint32_t>(std::ceil(sr[2])) + 3;
        const uint32_t rows = static_cast<uint32_t>(std::ceil(sr[3])) + 3;
        U32 src = ramp(rows, cols, 1000);
        for (size_t k = 0; k < src.size(); k += 7) src[k] = 200 + static_cast<uint32_t>(k); // past the map
        const Rect r = R(l, tp, rt, bt);
        const size_t n = static_cast<size_t>(rt - l + 1) * (bt - tp + 1);
        U32 expect(n, S), got(n, S);
        // Shapes for which the model reads outside the sampled texels or meets a zero denominator
        // are dropped before the library is called. The partly filled expectation is rebuilt on
        // the next iteration.
        if (!warped_model(expect, r, quad, src, cols, rows, sr, 200)) continue;
        InterpolateImageWarped(got.data(), &r, quad, src.data(), nullptr, cols, sr, t);
        if (got != expect) {
            for (size_t k = 0; k < n; ++k)
                if (got[k] != expect[k])
                    ADD_FAILURE() << "pixel " << k % (rt - l + 1) << "," << k / (rt - l + 1) << " got " << got[k]
                                  << " model " << expect[k];
            FAIL() << "iteration " << iter << " quad " << quad[0] << "," << quad[1] << " " << quad[2] << ","
                   << quad[3] << " " << quad[4] << "," << quad[5] << " " << quad[6] << "," << quad[7] << " rect "
                   << sr[0] << " " << sr[1] << " " << sr[2] << " " << sr[3];
        }
        ++compared;
    }
    // The convexity test and the model's refusals both drop iterations without a failure. This
    // floor keeps the test from passing when almost nothing was compared.
    EXPECT_GT(compared, 1000);
    destroy_ColortablePtr(t);
}

// --- polygon pixmaps -------------------------------------------------------------------------

namespace {

// Owns the two arrays that AllocatePolygonPixmap hands out and releases them with nyFree; copying
// is disabled because two owners would free them twice. The mask tells a pixel drawn with value 0
// from one that was never drawn.
struct Pixmap {
    Rect rect{};
    uint32_t *values = nullptr;
    uint8_t *mask = nullptr;
    explicit Pixmap(const std::vector<int16_t> &xy)
    {
        PolyRec p = {const_cast<int16_t *>(xy.data()), static_cast<int32_t>(xy.size() / 2)};
        AllocatePolygonPixmap(&p, &rect, &values, &mask);
    }
    ~Pixmap()
    {
        nyFree(values);
        nyFree(mask);
    }
    Pixmap(const Pixmap &) = delete;
    Pixmap &operator=(const Pixmap &) = delete;
    int W() const { return rect.right - rect.left + 1; }
    // The bounds are inclusive, so even the all-zero rectangle of a polygon without usable points
    // counts as one pixel. In that case both arrays are null, so values and mask have to be
    // checked before this count is used to read them.
    size_t count() const { return static_cast<size_t>(W()) * (rect.bottom - rect.top + 1); }
    size_t at(int x, int y) const { return static_cast<size_t>(y - rect.top) * W() + (x - rect.left); }
    uint32_t v(int x, int y) const { return values[at(x, y)]; }
    int m(int x, int y) const { return mask[at(x, y)]; }
};

void fill(const std::vector<int16_t> &xy, const std::vector<double> &vals, Pixmap &pm)
{
    PolyRec p = {const_cast<int16_t *>(xy.data()), static_cast<int32_t>(xy.size() / 2)};
    FillInterpPoly(&p, vals.data(), &pm.rect, 0, pm.values, pm.mask);
}

void draw(const std::vector<int16_t> &xy, const std::vector<double> &vals, Pixmap &pm)
{
    PolyRec p = {const_cast<int16_t *>(xy.data()), static_cast<int32_t>(xy.size() / 2)};
    DrawInterpPoly(&p, vals.data(), &pm.rect, 0, pm.values, pm.mask);
}

// The covered pixels as "x,y=value" strings, row by row.
std::vector<std::string> covered(const Pixmap &pm)
{
    std::vector<std::string> out;
    for (int y = pm.rect.top; y <= pm.rect.bottom; ++y)
        for (int x = pm.rect.left; x <= pm.rect.right; ++x)
            if (pm.m(x, y)) out.push_back(std::to_string(x) + "," + std::to_string(y) + "=" + std::to_string(pm.v(x, y)));
    return out;
}

} // namespace

TEST(AcceptPolygonPixmap, Allocation)
{
    {
        // -32768 marks a missing coordinate, and each coordinate is judged by itself. The second
        // vertex has no x but still contributes y 7, and the third has no y but still contributes
        // x 5. The box is 2 to 5 by 3 to 7, which makes 4 * 5 = 20 pixels.
        Pixmap pm({2, 3, -32768, 7, 5, -32768});
        EXPECT_EQ(pm.rect.left, 2);
        EXPECT_EQ(pm.rect.top, 3);
        EXPECT_EQ(pm.rect.right, 5);
        EXPECT_EQ(pm.rect.bottom, 7);
        ASSERT_NE(pm.values, nullptr);
        ASSERT_NE(pm.mask, nullptr);
        ASSERT_EQ(pm.count(), 20u);
        for (size_t k = 0; k < 20; ++k) {
            EXPECT_EQ(pm.values[k], 0u);
            EXPECT_EQ(pm.mask[k], 0);
        }
    }
    // No usable y, no usable x and no vertices at all are treated alike: a zero rectangle and null
    // arrays. The destructor then hands those nulls to nyFree.
    for (const std::vector<int16_t> &xy :
         {std::vector<int16_t>{4, -32768, 9, -32768}, std::vector<int16_t>{-32768, 4, -32768, 9},
          std::vector<int16_t>{}}) {
        Pixmap pm(xy);
        EXPECT_EQ(pm.rect.top, 0);
        EXPECT_EQ(pm.rect.left, 0);
        EXPECT_EQ(pm.rect.bottom, 0);
        EXPECT_EQ(pm.rect.right, 0);
        EXPECT_EQ(pm.values, nullptr);
        EXPECT_EQ(pm.mask, nullptr);
    }
}

TEST(AcceptPolygonPixmap, SquareFillsTopRowsWithEdgeValues)
{
    const std::vector<int16_t> sq = {0, 0, 10, 0, 10, 10, 0, 10};
    Pixmap pm(sq);
    // The values are 0 at both top corners and 100 at both bottom ones, so either side edge has 10
    // * y on row y and the span between them is constant. Row 10 belongs to the lower ends of the
    // edges and is left out of a fill.
    fill(sq, {0, 0, 100, 100}, pm);
    for (int y = 0; y <= 10; ++y)
        for (int x = 0; x <= 10; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            EXPECT_EQ(pm.m(x, y), y < 10 ? 1 : 0);
            if (y < 10) {
                EXPECT_EQ(pm.v(x, y), static_cast<uint32_t>(10 * y));
            }
        }
}

TEST(AcceptPolygonPixmap, ApexSpansAndTruncation)
{
    // Apex (5, 0) between two upper edges: one pixel with the vertex value; the bottom
    // scanline (a horizontal edge at the lower ends) stays empty.
    const std::vector<int16_t> tri = {5, 0, 9, 4, 1, 4};
    Pixmap pm(tri);
    fill(tri, {50.7, 90, 10}, pm);
    EXPECT_EQ(covered(pm).front(), "5,0=50");
    for (int x = 1; x <= 9; ++x) EXPECT_EQ(pm.m(x, 0), x == 5 ? 1 : 0);
    for (int x = 1; x <= 9; ++x) EXPECT_EQ(pm.m(x, 4), 0);
    // Row 2: the left edge (5,0)-(1,4) is at x 3 with value 50.7 - 40.7 / 2 = 30.35; the right
    // edge at x 7 with 70.35; the span interpolates between them by repeated addition.
    EXPECT_EQ(pm.v(3, 2), 30u);
    EXPECT_EQ(pm.v(7, 2), 70u);
    // The step between the edges is (70.35 - 30.35) / 4 = 10, so the pixel two to the right of the
    // left edge holds 50.35, stored as 50.
    EXPECT_EQ(pm.v(5, 2), 50u);

    // 3.9 and 4.2 are stored as 3 and 4.
    const std::vector<int16_t> one = {3, 3};
    Pixmap p1(one);
    draw(one, {3.9}, p1);
    EXPECT_EQ(covered(p1), (std::vector<std::string>{"3,3=3"}));
    draw(one, {4.2}, p1);
    EXPECT_EQ(covered(p1), (std::vector<std::string>{"3,3=4"}));
}

TEST(AcceptPolygonPixmap, InterpolatedOutlines)
{
    struct Case {
        const char *what;
        std::vector<int16_t> xy;
        std::vector<double> vals;
        std::vector<std::string> expect;
    };
    // At (1, 0.5) the x-major line is midway between two rows and takes the lower one at once,
    // whereas the y-major line at (0.5, 1) keeps x 0. A missing coordinate or value removes both
    // edges at its vertex. In the last case the diagonal back to vertex 0 remains, with 5 + 4 / 3
    // = 6.33 stored as 6.
    const Case cases[] = {
        {"x-major edge steps down first", {0, 0, 4, 2}, {0, 4}, {"0,0=0", "1,1=1", "2,1=2", "3,2=3", "4,2=4"}},
        {"y-major edge", {0, 0, 2, 4}, {0, 8}, {"0,0=0", "0,1=2", "1,2=4", "1,3=6", "2,4=8"}},
        {"missing value skips its edges", {0, 0, 3, 0, 3, 3}, {1, 4, -32768.0}, {"0,0=1", "1,0=2", "2,0=3", "3,0=4"}},
        {"missing x skips its edges", {0, 0, 3, 0, -32768, 3, 3, 3}, {5, 5, 5, 9},
         {"0,0=5", "1,0=5", "2,0=5", "3,0=5", "1,1=6", "2,2=7", "3,3=9"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Pixmap pm(c.xy);
        draw(c.xy, c.vals, pm);
        EXPECT_EQ(covered(pm), c.expect);
    }
}

namespace {

// The documented scanline conversion with an edge list, rebuilt and sorted on every scanline.
struct ModelEdge {
    // Integer line-stepping state: x and y are the current position, and err decides when the
    // minor axis moves. The value is worked out from vStart and dv for each scanline instead of
    // being accumulated, so no rounding error builds up down an edge.
    int err, x, y, twoAdx, twoAdy, xStep, yStep, dx, dy, valueSign, xEnd, yEnd, yStart;
    double vStart, dv;
};

void fill_model(const std::vector<int16_t> &xy, const std::vector<double> &vals, const Rect &rect,
                std::vector<uint32_t> &values, std::vector<uint8_t> &mask)
{
    const int n = static_cast<int>(vals.size());
    const int W = rect.right - rect.left + 1;
    // Going through int64_t truncates towards zero and gives a negative value a defined wrap to 32
    // bits, where a direct cast of a negative double to an unsigned type would be undefined.
    auto put = [&](int x, int y, double v) {
        const size_t o = static_cast<size_t>(y - rect.top) * W + (x - rect.left);
        values[o] = static_cast<uint32_t>(static_cast<int64_t>(v));
        mask[o] = 1;
    };
    std::vector<ModelEdge> edges;
    auto add = [&](int a, int b) {
        int xa = xy[2 * a], ya = xy[2 * a + 1], xb = xy[2 * b], yb = xy[2 * b + 1];
        double va = vals[a], vb = vals[b];
        // Horizontal edges never enter the list: the spans between the other edges cover their
        // rows, and dy would be zero in the value formula. A polygon made only of such edges fills
        // nothing.
        if (ya == yb) return;
        ModelEdge e{};
        int dx = xb - xa, dy = yb - ya;
        double dv = vb - va;
        e.x = xa, e.y = ya, e.yStart = ya, e.vStart = va, e.xEnd = xb, e.yEnd = yb;
        // Each edge is turned to run downward, with the position, the start value and the sign of
        // all three differences swapped together. The stepping and the value formula both depend
        // on y growing from yStart to yEnd.
        if (dy < 0) {
            e.x = xb, e.y = yb, e.yStart = yb, e.vStart = vb, e.xEnd = xa, e.yEnd = ya;
            dx = -dx, dy = -dy, dv = -dv;
        }
        e.dx = dx, e.dy = dy, e.dv = dv;
        e.twoAdx = 2 * std::abs(dx), e.twoAdy = 2 * dy;
        e.xStep = (dx > 0) - (dx < 0), e.yStep = 1;
        e.valueSign = dv > 0 ? 1 : (dv < 0 ? -1 : (dv == 0 ? 0 : 1));
        // The starting error is twice the minor extent less the major one. For dx 4 and dy 2 it is
        // 4 - 4 = 0, and since the stepping tests for err >= 0, the very first step already moves
        // down.
        e.err = e.twoAdx > e.twoAdy ? e.twoAdy - std::abs(dx) : e.twoAdx - dy;
        edges.push_back(e);
    };
    for (int k = 1; k < n; ++k) add(k - 1, k);
    add(n - 1, 0);
    if (edges.empty()) return;
    int y = edges[0].yStart;
    for (const ModelEdge &e : edges) y = std::min(y, e.yStart);
    // An edge takes part in a scanline while its own y equals it. A finished edge keeps y at yEnd
    // and so drops out on the next scanline, and the loop ends at the first scanline that no edge
    // reaches.
    for (;; ++y) {
        std::vector<int> active;
        for (int k = 0; k < static_cast<int>(edges.size()); ++k)
            if (edges[k].y == y) active.push_back(k);
        if (active.empty()) break;
        // The sort must be stable. Edges that meet at an apex have equal x, and their insertion
        // order decides which of them is the left one and so supplies the value of the single
        // pixel drawn there.
        std::stable_sort(active.begin(), active.end(), [&](int a, int b) { return edges[a].x < edges[b].x; });
        bool right = false;
        int lx = 0;
        double lv = 0;
        for (int k : active) {
            const ModelEdge &e = edges[k];
            // An edge does not count on its own last scanline. Where one edge ends and the next
            // begins, the vertex is then counted once and the left-right pairing stays in step;
            // this is also why the bottom row of a polygon remains empty.
            if (e.yEnd == y) continue;
            const double v = e.vStart + e.valueSign * (std::fabs(e.dv) * (std::abs(y - e.yStart) / static_cast<double>(e.dy)));
            if (right) {
                put(lx, y, lv);
                if (e.x > lx) {
                    // Inner pixels are reached by adding the step repeatedly, and the right end
                    // takes the edge value itself. Computing lv + k * step instead could round
                    // differently and truncate to another integer, which the exact comparison
                    // would report.
                    const double step = (v - lv) / (e.x - lx);
                    double a = lv;
                    for (int x = lx + 1; x < e.x; ++x) put(x, y, a += step);
                    put(e.x, y, v);
                }
            } else {
                lx = e.x, lv = v;
            }
            right = !right;
        }
        for (int k : active) {
            ModelEdge &e = edges[k];
            const int from = e.y;
            // A flat edge may cross several columns on one scanline, so it is stepped until y
            // changes. With dx 4 and dy 2 from (0, 0) it stands at x 1 on row 1 and at x 3 on row
            // 2. At the last column y is set to yEnd directly, which ends the loop even when no
            // further row follows.
            if (e.twoAdx > e.twoAdy) {
                do {
                    if (e.x == e.xEnd) {
                        e.y = e.yEnd;
                        break;
                    }
                    if (e.err >= 0) e.err -= e.twoAdx, e.y += e.yStep;
                    e.x += e.xStep;
                    e.err += e.twoAdy;
                } while (e.y == from);
            } else {
                do {
                    if (e.y == e.yEnd) {
                        e.x = e.xEnd;
                        break;
                    }
                    if (e.err >= 0) e.err -= e.twoAdy, e.x += e.xStep;
                    e.y += e.yStep;
                    e.err += e.twoAdx;
                } while (e.y == from);
            }
        }
    }
}

} // namespace

TEST(AcceptPolygonPixmap, FillMatchesTheDocumentedScanConversion)
{
    std::mt19937 rng(7);
    for (int iter = 0; iter < 1500; ++iter) {
        // Odd iterations draw up to 24 vertices from a 13 x 13 grid, which makes shared points,
        // horizontal edges and equal x positions frequent. Even ones spread over 61 x 61 and give
        // longer edges and spans.
        std::uniform_int_distribution<int> nv(2, 24), coord(0, iter % 2 ? 12 : 60);
        std::uniform_real_distribution<double> val(0, 1000);
        const int n = nv(rng);
        std::vector<int16_t> xy(2 * n);
        std::vector<double> vals(n);
        for (int k = 0; k < n; ++k) {
            xy[2 * k] = static_cast<int16_t>(coord(rng));
            xy[2 * k + 1] = static_cast<int16_t>(coord(rng));
            vals[k] = val(rng);
        }
        Pixmap pm(xy);
        ASSERT_NE(pm.values, nullptr);
        std::vector<uint32_t> ev(pm.count(), 0);
        std::vector<uint8_t> em(pm.count(), 0);
        fill_model(xy, vals, pm.rect, ev, em);
        fill(xy, vals, pm);
        // The mask is compared first, so a difference in coverage is reported as such and not as
        // wrong values. The value arrays are compared in full, including uncovered pixels, which
        // must still hold the zeros from the allocation.
        ASSERT_EQ(std::vector<uint8_t>(pm.mask, pm.mask + pm.count()), em) << "iteration " << iter;
        ASSERT_EQ(std::vector<uint32_t>(pm.values, pm.values + pm.count()), ev) << "iteration " << iter;
    }
}

// --- triangle warping ------------------------------------------------------------------------

namespace {

// A triangle with one u, v pair per vertex, given in texels, and a 4 x 4 texture whose texel
// values tell column and row. Every run works on a new pixmap, so a case can change one field and
// run again.
struct Warp {
    std::vector<int16_t> tri;
    std::vector<double> uv;
    uint32_t texH = 4, texW = 4;
    U32 texture = ramp(4, 4, 4); // texel (c, r) = 4 r + c
    int32_t colorCount = 256;

    std::vector<std::string> run(const Rect *over = nullptr) const
    {
        Pixmap pm(tri);
        // Replaces the bounding box by a given rectangle. The new buffers come from nyCalloc
        // because the Pixmap destructor releases them with nyFree, and they must start at zero
        // because covered() reads the whole mask.
        if (over) {
            nyFree(pm.values);
            nyFree(pm.mask);
            pm.rect = *over;
            pm.values = static_cast<uint32_t *>(nyCalloc(pm.count(), 4));
            pm.mask = static_cast<uint8_t *>(nyCalloc(pm.count(), 1));
        }
        PolyRec p = {const_cast<int16_t *>(tri.data()), 3};
        WarpTriangle(&p, &pm.rect, 0, texH, texW, uv.data(), texture.data(), colorCount, pm.values, pm.mask);
        return covered(pm);
    }
    // Repeats the whole warp for each pixel asked about and returns the sentinel when the pixel is
    // not covered. The key ends in the equals sign, so asking for 1,1 cannot match an entry for
    // 1,10.
    uint32_t at(int x, int y) const
    {
        for (const std::string &s : run())
            if (s.rfind(std::to_string(x) + "," + std::to_string(y) + "=", 0) == 0)
                return static_cast<uint32_t>(std::stoul(s.substr(s.find('=') + 1)));
        return S;
    }
};

} // namespace

TEST(AcceptWarpTriangle, DocumentedCases)
{
    Warp right;
    right.tri = {0, 0, 4, 0, 0, 4};
    right.uv = {0, 0, 4, 0, 0, 4};
    // Texture coordinates equal pixel positions here, so pixel (1, 1) takes texel 4 * 1 + 1 = 5.
    // Pixel (0, 4) lies one row past the texture and clamps to row 3, which gives 4 * 3 = 12.
    EXPECT_EQ(right.at(1, 1), 5u);
    EXPECT_EQ(right.at(4, 0), 3u); // column 4 clamps to 3
    EXPECT_EQ(right.at(0, 4), 12u);
    EXPECT_EQ(right.at(0, 0), 0u);

    Warp none = right;
    none.colorCount = 0;
    EXPECT_TRUE(none.run().empty());
    none.colorCount = -3;
    EXPECT_TRUE(none.run().empty());

    // One pixel: the walk records vertex 0 first and the ties keep it. 3.5 texels is 1835008
    // in fixed point, column 3; 1.99 is row 1.
    Warp dot;
    dot.tri = {2, 1, 2, 1, 2, 1};
    dot.uv = {3.5, 1.99, 0, 0, 0, 0};
    EXPECT_EQ(dot.run(), (std::vector<std::string>{"2,1=7"}));
    // The stored texel is limited to colorCount - 1, so 300 becomes 255. The changed texel stays
    // for the next check, which is unaffected because it reads texel 15.
    dot.texture[7] = 300; // clamped below colorCount
    EXPECT_EQ(dot.run(), (std::vector<std::string>{"2,1=255"}));
    dot.uv = {4.0, 4.0, 0, 0, 0, 0}; // texW and texH land on the last texel
    EXPECT_EQ(dot.run(), (std::vector<std::string>{"2,1=15"}));

    // A missing vertex leaves out its two edges; the third still draws a line of texels.
    Warp line;
    line.tri = {0, 0, -32768, 0, 3, 3};
    line.uv = {0.5, 0.5, 1, 1, 3.5, 3.5};
    const Rect r = R(0, 0, 3, 3);
    // Along the remaining edge both coordinates go from 0.5 to 3.5 over three steps, so pixel (k,
    // k) samples texel (k, k), whose value is 4k + k = 5k.
    EXPECT_EQ(line.run(&r), (std::vector<std::string>{"0,0=0", "1,1=5", "2,2=10", "3,3=15"}));
}

TEST(AcceptWarpTriangle, ApexScanlinesHoldOnePixel)
{
    Warp apex;
    apex.tri = {2, 0, 4, 3, 0, 3};
    apex.uv = {2.5, 0.5, 3.5, 3.5, 0.5, 3.5};
    const std::vector<std::string> got = apex.run();
    // Calling front() on an empty vector is undefined, so the test has to stop here if nothing was
    // drawn. The apex then takes its own vertex's texel, column 2 of row 0.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "2,0=2");
    for (int x = 0; x <= 4; ++x) EXPECT_EQ(apex.at(x, 0) != S, x == 2) << x;
    // Both endpoints of every edge are drawn: the bottom row is covered from 0 to 4.
    EXPECT_EQ(apex.at(0, 3), 12u);
    EXPECT_EQ(apex.at(4, 3), 15u);
}
