// The driver kit's pieces at the edges the drivers' own tests do not reach: every dash phase,
// blocks cut by extreme or inverted rectangles, read-back around the surface's corners, region
// copies of empty lists, and pixel layouts other than 0x00RRGGBB.
#include "driver_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Rect keeps top, left, bottom, right: the cases read left, top, right, bottom.
constexpr Rect ltrb(int32_t l, int32_t t, int32_t r, int32_t b) { return Rect{t, l, b, r}; }

// pos is the dash phase: the number of steps already walked along a line, as the raster driver's
// line() counts them in dash_pos.
struct DashCase {
    int32_t type, width, pos;
    int on;
};

TEST(DriverKitDash, EveryLineTypeWalksItsRunsInPenWidthsAndWraps)
{
    // A phase is divided by the pen width and then wrapped over the sum of the runs. Type 1 has
    // runs 8 and 4, so at width 2 phase 15 is still on (15 / 2 = 7), 16 starts the gap and 24
    // wraps to on. Type 3 at width 256 turns off at 8 * 256 = 2048 and wraps at 16 * 256 = 4096.
    // Widths 0 and -5 count as 1, and types 0, 4 and -1 are on at any phase tried.
    const DashCase cases[] = {
        {0, 1, 0, 1},  {0, 1, 123456, 1}, {4, 1, 9, 1},   {-1, 1, 9, 1},  {1, 1, 0, 1},  {1, 1, 7, 1},
        {1, 1, 8, 0},  {1, 1, 11, 0},     {1, 1, 12, 1},  {1, 0, 8, 0},   {1, -5, 12, 1}, {1, 2, 15, 1},
        {1, 2, 16, 0}, {1, 2, 23, 0},     {1, 2, 24, 1},  {2, 1, 1, 1},   {2, 1, 2, 0},  {2, 1, 4, 1},
        {2, 3, 5, 1},  {2, 3, 6, 0},      {3, 1, 7, 1},   {3, 1, 8, 0},   {3, 1, 10, 0}, {3, 1, 11, 1},
        {3, 1, 12, 1}, {3, 1, 13, 0},     {3, 1, 15, 0},  {3, 1, 16, 1},  {3, 256, 2047, 1}, {3, 256, 2048, 0}, {3, 256, 4095, 0}, {3, 256, 4096, 1},
    };
    for (const DashCase &c : cases)
        EXPECT_EQ(qzkit_dash_on(c.type, c.width, c.pos), c.on)
            << "type " << c.type << " width " << c.width << " pos " << c.pos;
}

TEST(DriverKitDash, RunsAreZeroTerminatedAndSolidHasNone)
{
    const int32_t *dashed = qzkit_dash_runs(1), *dotted = qzkit_dash_runs(2), *dashdot = qzkit_dash_runs(3);
    // Taking one element past the runs brings the terminating zero into the comparison; a walker
    // finds the end of the pattern by it.
    EXPECT_EQ(std::vector<int32_t>(dashed, dashed + 3), (std::vector<int32_t>{8, 4, 0}));
    EXPECT_EQ(std::vector<int32_t>(dotted, dotted + 3), (std::vector<int32_t>{2, 2, 0}));
    EXPECT_EQ(std::vector<int32_t>(dashdot, dashdot + 5), (std::vector<int32_t>{8, 3, 2, 3, 0}));
    // Null stands for a solid line, so a caller has to test for it before walking the runs.
    for (int32_t type : {0, 4, 5, -1})
        EXPECT_EQ(qzkit_dash_runs(type), nullptr) << type;
}

TEST(DriverKitPen, WidthsAreClampedAndMovesAndTypesRestartTheDash)
{
    // The phase starts at 17, not 0, so that a reset by the width setter would show.
    QzKitPen pen = {3, 4, 1, 1, 17};
    // Widths come in pointer-sized and must be clamped before they are narrowed: where intptr_t
    // has 64 bits, INTPTR_MAX cut to 32 bits would be -1 and end up as 1 instead of 256.
    const struct {
        intptr_t given;
        int32_t kept;
    } widths[] = {{0, 1}, {-5, 1}, {1, 1}, {256, 256}, {257, 256}, {INTPTR_MAX, 256}, {INTPTR_MIN, 1}};
    for (const auto &c : widths) {
        qzkit_pen_set_width(&pen, c.given);
        EXPECT_EQ(pen.line_width, c.kept) << c.given;
        EXPECT_EQ(qzkit_pen_width(&pen), c.kept) << c.given;
    }
    EXPECT_EQ(pen.dash_pos, 17); // the width leaves the phase alone
    qzkit_pen_set_type(&pen, 2);
    EXPECT_EQ(pen.line_type, 2);
    EXPECT_EQ(pen.dash_pos, 0);
    // Setting the type has just cleared the phase, so it is made nonzero again; otherwise the
    // move's own reset could not be seen.
    pen.dash_pos = 9;
    qzkit_pen_move(&pen, -7, 32767);
    EXPECT_EQ(pen.h, -7);
    EXPECT_EQ(pen.v, 32767);
    EXPECT_EQ(pen.dash_pos, 0);
    // A zeroed pen has line_width 0, yet must still draw one pixel wide.
    QzKitPen unset = {};
    EXPECT_EQ(qzkit_pen_width(&unset), 1);
}

// A stride of -1 means rows packed at the block's own width. The last three fields count only
// where ok is 1.
struct SpanCase {
    const char *name;
    int32_t stride;
    Rect d;
    int ok;
    int64_t stride_out, cols, rows;
};

TEST(DriverKitBlit, BlocksAreCutToTheirDestination)
{
    // These limits catch 32-bit subtraction: hi - lo would wrap to -1 and make the full range look
    // empty, while lo - hi would wrap to 1 and make the inverted rectangle look one pixel wide.
    const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    const SpanCase cases[] = {
        {"exact", -1, ltrb(0, 0, 4, 3), 1, 4, 4, 3},
        {"narrower", -1, ltrb(5, 2, 7, 4), 1, 4, 2, 2},
        {"wider than the block", -1, ltrb(0, 0, 100, 100), 1, 4, 4, 3},
        {"padded rows", 6, ltrb(0, 0, 4, 3), 1, 6, 4, 3},
        {"rows shorter than the block", 3, ltrb(0, 0, 4, 3), 0, 0, 0, 0},
        {"negative stride", -2, ltrb(0, 0, 4, 3), 0, 0, 0, 0},
        {"empty", -1, ltrb(2, 2, 2, 2), 0, 0, 0, 0},
        {"inverted", -1, ltrb(10, 10, 0, 0), 0, 0, 0, 0},
        {"whole coordinate range", -1, ltrb(lo, lo, hi, hi), 1, 4, 4, 3},
        {"inverted across the range", -1, ltrb(hi, hi, lo, lo), 0, 0, 0, 0},
    };
    // Room for the widest case, three rows at stride 6.
    const uint32_t pixels[6 * 3] = {};
    for (const SpanCase &c : cases) {
        QzKitBlit32 b = {pixels, nullptr, 4, 3, c.stride};
        QzKitBlitSpan span = {};
        int ok = qzkit_blit_span(&b, &c.d, &span);
        EXPECT_EQ(ok, c.ok) << c.name;
        // The span is compared only when a block was both expected and reported, so a wrong result
        // is not followed by mismatches from an unfilled span.
        if (ok && c.ok) {
            EXPECT_EQ(span.stride, c.stride_out) << c.name;
            EXPECT_EQ(span.cols, c.cols) << c.name;
            EXPECT_EQ(span.rows, c.rows) << c.name;
        }
    }
}

TEST(DriverKitBlit, NullOrEmptyBlocksDrawNothing)
{
    const uint32_t pixel = 0;
    const Rect d = ltrb(0, 0, 1, 1);
    QzKitBlitSpan span;
    QzKitBlit32 none = {nullptr, nullptr, 1, 1, -1}, flat = {&pixel, nullptr, 1, 0, -1}, thin = {&pixel, nullptr, 0, 1, -1};
    EXPECT_EQ(qzkit_blit_span(nullptr, &d, &span), 0);
    EXPECT_EQ(qzkit_blit_span(&none, &d, &span), 0);
    EXPECT_EQ(qzkit_blit_span(&flat, &d, &span), 0);
    EXPECT_EQ(qzkit_blit_span(&thin, &d, &span), 0);
    // This block is drawable, which leaves the null rectangle as the sole reason for the refusal.
    QzKitBlit32 one = {&pixel, nullptr, 1, 1, -1};
    EXPECT_EQ(qzkit_blit_span(&one, nullptr, &span), 0);
}

// Each value names the place it was read from: x 3, y 2 gives 0x203. The surface pointer is
// ignored, so the test can pass null.
uint32_t coordinates(const void *, int32_t x, int32_t y) { return static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x); }

TEST(DriverKitReadBack, OnlyThePixelsInsideTheSurfaceAreWrittenAtTheirPlaceInTheRectangle)
{
    const uint32_t untouched = 0xDEADBEEF;
    const struct {
        // Output is indexed from the rectangle's own corner, not from the cut one. The first case
        // is 3 wide and starts at (-1, -2), so surface pixel (0, 0) lands in row 2, column 1, at
        // index 2 * 3 + 1 = 7.
        Rect r;
        std::vector<uint32_t> want; // rows of the rectangle's width
    } cases[] = {
        // Over the top-left corner of a 5 x 4 surface.
        {ltrb(-1, -2, 2, 1),
         {untouched, untouched, untouched, untouched, untouched, untouched, untouched, 0x000, 0x001}},
        // Over the bottom-right corner.
        {ltrb(3, 2, 6, 5), {0x203, 0x204, untouched, 0x303, 0x304, untouched, untouched, untouched, untouched}},
        // Wholly outside, and empty.
        {ltrb(5, 0, 7, 1), {untouched, untouched}},
        {ltrb(2, 2, 2, 3), {}},
    };
    for (const auto &c : cases) {
        std::vector<uint32_t> out(c.want.size(), untouched);
        qzkit_read_rect(&c.r, 5, 4, out.data(), coordinates, nullptr);
        EXPECT_EQ(out, c.want) << c.r.left << "," << c.r.top << " - " << c.r.right << "," << c.r.bottom;
    }
    Rect cut;
    // The sides are 4000000000 apart, more than an int32_t holds, so the cut must not depend on a
    // 32-bit width.
    const Rect far = {-2000000000, -2000000000, 2000000000, 2000000000};
    ASSERT_EQ(qzkit_cut_to_surface(&far, 5, 4, &cut), 1);
    EXPECT_EQ(cut.left, 0);
    EXPECT_EQ(cut.top, 0);
    EXPECT_EQ(cut.right, 5);
    EXPECT_EQ(cut.bottom, 4);
}

TEST(DriverKitRegion, UnionKeepsNonEmptyRectanglesAndContainsIsHalfOpen)
{
    void *handle = qzkit_region_create();
    ASSERT_NE(handle, nullptr);
    // The second rectangle has no width and the third has its left beyond its right; neither may
    // be stored, which leaves a count of 2.
    const Rect rects[] = {ltrb(0, 0, 2, 2), ltrb(5, 5, 5, 9), ltrb(4, 4, 3, 6), ltrb(10, 0, 12, 1)};
    for (const Rect &r : rects)
        qzkit_region_union_rect(&r, handle);
    qzkit_region_union_rect(nullptr, handle);
    qzkit_region_union_rect(&rects[0], nullptr);
    EXPECT_EQ(qzkit_region_count(handle), 2);
    EXPECT_EQ(qzkit_region_count(nullptr), 0);
    const QzKitRegion *r = static_cast<const QzKitRegion *>(handle);
    EXPECT_TRUE(qzkit_region_contains(r, 1, 1));
    EXPECT_FALSE(qzkit_region_contains(r, 2, 1));
    EXPECT_TRUE(qzkit_region_contains(r, 11, 0));
    EXPECT_FALSE(qzkit_region_contains(r, 11, 1));
    EXPECT_FALSE(qzkit_region_contains(r, 5, 6));

    // The target starts with junk values, which the copy must overwrite rather than rely on.
    QzKitRegion copy = {-1, 0, nullptr};
    qzkit_region_copy(r, &copy);
    ASSERT_EQ(copy.count, 2);
    EXPECT_EQ(copy.capacity, 2);
    EXPECT_NE(copy.rects, r->rects);
    EXPECT_EQ(copy.rects[1].left, 10);
    // The copy has its own array, which the caller frees; the handle's array stays with the handle
    // until it is destroyed.
    utFree(copy.rects);

    // Copying an empty list must reset the stale fields and leave a null array, so there is
    // nothing to free afterwards.
    QzKitRegion empty = {0, 0, nullptr}, from_empty = {-1, 7, nullptr};
    qzkit_region_copy(&empty, &from_empty);
    EXPECT_EQ(from_empty.count, 0);
    EXPECT_EQ(from_empty.capacity, 0);
    EXPECT_EQ(from_empty.rects, nullptr);
    qzkit_region_destroy(handle);
    qzkit_region_destroy(nullptr);
}

TEST(DriverKitPixels, FormatsOtherThanRgb24RoundAndClampEachChannel)
{
    // Channel maxima come first, then shifts, each in the order red, green, blue.
    const QzKitPixelFormat rgb565 = {{31, 63, 31}, {11, 5, 0}};
    const double nan = std::nan("");
    EXPECT_EQ(qzkit_pack_pixel(&rgb565, 1.0, 1.0, 1.0), 0xFFFFu);
    // Halves round up: 0.5 * 31 = 15.5 becomes 16, and 0.5 * 63 = 31.5 becomes 32.
    EXPECT_EQ(qzkit_pack_pixel(&rgb565, 0.5, 0.5, 0.5), (16u << 11) | (32u << 5) | 16u);
    // NaN and negative values become 0 and 2.0 is held at the maximum, so just the blue field is
    // set, to 31.
    EXPECT_EQ(qzkit_pack_pixel(&rgb565, nan, -1.0, 2.0), 31u);
    EXPECT_EQ(qzkit_pack_pixel(&qzkit_rgb24, 0.2, 0.4, 0.6), qzkit_pack_rgb(0.2, 0.4, 0.6));
    EXPECT_EQ(qzkit_pack_rgb(0.2, 0.4, 0.6), 0x336699u);
    EXPECT_EQ(qzkit_planar_rgb(nullptr, 1, 0), 0u);
    // Whole planes follow one another, here two pixels each: red 1.0 0.0, green 0.0 1.0, blue 0.0
    // 0.2. Pixel 1 is therefore (0, 1, 0.2), and 0.2 * 255 = 51 = 0x33.
    const double planar[6] = {1.0, 0.0, 0.0, 1.0, 0.0, 0.2};
    EXPECT_EQ(qzkit_planar_rgb(planar, 2, 1), 0x00FF33u);

    TrueColorPixelInfo info;
    // Filling with a nonzero byte first exposes any checked field the call leaves unwritten,
    // including driverData, which must come back as zeros.
    std::memset(&info, 0xAB, sizeof info);
    qzkit_pixel_info(&rgb565, &info);
    EXPECT_EQ(info.redMax, 31.0);
    EXPECT_EQ(info.greenMax, 63.0);
    EXPECT_EQ(info.blueMax, 31.0);
    EXPECT_EQ(info.redShift, 11);
    EXPECT_EQ(info.greenShift, 5);
    EXPECT_EQ(info.blueShift, 0);
    for (size_t i = 0; i < sizeof info.driverData; ++i)
        EXPECT_EQ(reinterpret_cast<const unsigned char *>(info.driverData)[i], 0) << i;
}

} // namespace
