// Image rendering through the public interface: the window's driver, real color tables and
// allocation failures.
#include "fault_injection.h"
#include "recording_driver.h"
#include "qzgui/qzgui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Checks the pixels and driver calls that image rendering produces for small images whose results
// can be worked out by hand. Tests that need a real pixel layout install fill_layout in the
// recording driver; it hands out the shared g_layout and counts its calls, so a test can also tell
// how often the window was asked. Color tables come from make_table and are destroyed by the test
// that made them. The later tests make chosen allocations fail and read the output buffer to see
// whether anything was drawn.
TrueColorPixelInfo g_layout;
int g_layoutCalls = 0;

void fill_layout(WindowRec, struct TrueColorPixelInfo *info)
{
    // Counted before the copy, so the count tells how often the window's layout was requested,
    // whatever g_layout holds at that moment.
    ++g_layoutCalls;
    *info = g_layout;
}

struct ImageTest : ::testing::Test {
    qztest::RecordingDriver driver;
    void SetUp() override
    {
        // Scale 255 per channel with shifts 16, 8 and 0: a channel value v adds trunc(255 * v),
        // shifted into place. Both globals outlive a test, so they are reset before each one.
        g_layout = TrueColorPixelInfo{{0}, 255.0, 255.0, 255.0, 16, 8, 0};
        g_layoutCalls = 0;
    }
    // A test has to ask for this. Without the call the recording driver's own method stays in
    // place, which DriverThatFillsNothingGivesZeroPixels depends on.
    void useLayoutDriver() { swm_GetTrueColorPixelInfo(driver.methods, fill_layout); }
};

// Values are laid out by column: all reds, then all greens, then all blues. The vector's size is
// therefore three times the number of colors, and {0, 1, 0, 0.5, 1, 0.25} holds the two colors (0,
// 0, 1) and (1, 0.5, 0.25). The caller must destroy the table.
ColortablePtr make_table(const std::vector<double> &colormap)
{
    ColortablePtr t = create_ColortablePtr();
    ColorVector v = {static_cast<int32_t>(colormap.size()), const_cast<double *>(colormap.data())};
    set_ColortablePtr_colormap_data(t, &v);
    return t;
}

} // namespace

TEST_F(ImageTest, TrueColorMatrixAsksTheWindowOnce)
{
    useLayoutDriver();
    const double px[6] = {1.0, 0.0, 0.5, 1.0, 0.0, 0.25}; // 2 x 1: (1, .5, 0) over (0, 1, .25)
    uint32_t *out = uiTrueColorImageMatrixToUint_32(driver.window, px, 2, 1, 0, 1, 0, 2, 0, 1);
    ASSERT_NE(out, nullptr);
    // Fractions are dropped, not rounded: 255 * 0.5 = 127.5 gives 127 and 255 * 0.25 = 63.75 gives
    // 63. The input is stored plane by plane, so this pixel takes px[0], px[2] and px[4].
    EXPECT_EQ(out[0], (255u << 16) + (127u << 8));
    EXPECT_EQ(out[1], (255u << 8) + 63u);
    EXPECT_EQ(g_layoutCalls, 1);
    nyFree(out);
}

TEST_F(ImageTest, DriverThatFillsNothingGivesZeroPixels)
{
    const double px[3] = {1.0, 1.0, 1.0};
    uint32_t *out = uiTrueColorImageMatrixToUint_32(driver.window, px, 1, 1, 0, 1, 0, 1, 0, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], 0u);
    // The driver was asked once but left the layout empty, so even full white input comes out as
    // 0.
    EXPECT_EQ(driver.only({"GetTrueColorPixelInfo"}).size(), 1u);
    nyFree(out);

    const uint8_t rgb[3] = {200, 100, 50};
    const double rect[4] = {0, 0, 1, 1};
    // All bits are set beforehand, so the 0 expected below can only come from a write. The three
    // input bytes are the color itself, which is why no color table is passed.
    uint32_t pixel = 0xFFFFFFFFu;
    ExtractSubMatrixAndInterpolateIntoPixmap(driver.window, &pixel, 4, -1, 1, 1, rgb, 1, 1, 1, 1, 1, 0, 1,
                                             rect, nullptr);
    EXPECT_EQ(pixel, 0u);
}

TEST_F(ImageTest, ExtractAsksTheDriverOnlyOnTrueColorPaths)
{
    useLayoutDriver();
    std::vector<double> cmap = {0.0, 1.0, 0.0, 0.5, 1.0, 0.25};
    ColortablePtr t = make_table(cmap); // two colors
    const uint8_t img[4] = {0, 1, 1, 7};
    const double rect[4] = {0, 0, 2, 2};
    uint32_t out[4] = {};
    // Output here is color indices, so no layout is needed. The byte 7 lies beyond the two colors
    // and is held to the last one, 1.
    ExtractSubMatrixAndInterpolateIntoPixmap(driver.window, out, 4, -1, 2, 2, img, 1, 0, 0, 2, 2, 0, 1, rect, t);
    EXPECT_EQ(g_layoutCalls, 0);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{0, 1, 1, 1}));
    // Same image with the true color flag set: each index now becomes a packed color, and 7 again
    // ends at the last entry, c1.
    ExtractSubMatrixAndInterpolateIntoPixmap(driver.window, out, 4, -1, 2, 2, img, 1, 0, 1, 2, 2, 0, 1, rect, t);
    EXPECT_EQ(g_layoutCalls, 1);
    const uint32_t c0 = 255u, c1 = (255u << 16) + (127u << 8) + 63u; // (0, 0, 1) and (1, .5, .25)
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{c0, c1, c1, c1}));
    destroy_ColortablePtr(t);
}

TEST_F(ImageTest, DithermapExtendsTheMapForDoubleIndicesOnly)
{
    useLayoutDriver();
    ColortablePtr t = make_table({0.0, 0.0, 0.0});                 // one black colormap entry
    ColorVector dv = {3, nullptr};
    std::vector<double> white = {1.0, 1.0, 1.0};
    dv.data = white.data();
    set_ColortablePtr_dithermap_data(t, &dv);
    set_ColortablePtr_UseDithermap(driver.window, t, 1);            // K = 2, L = 1
    const double rect[4] = {0, 0, 1, 1};
    const double d = 2.0;
    const uint8_t u = 1;
    uint32_t pd = 0, pu = 0;
    // The double index 2.0 reaches the white entry that the dither map adds behind the colormap.
    // The byte index 1 below is held to the colormap's single entry and stays black.
    ExtractSubMatrixAndInterpolateIntoPixmap(driver.window, &pd, 4, -1, 1, 1, &d, 0, 0, 1, 1, 1, 0, 1, rect, t);
    ExtractSubMatrixAndInterpolateIntoPixmap(driver.window, &pu, 4, -1, 1, 1, &u, 1, 0, 1, 1, 1, 0, 1, rect, t);
    EXPECT_EQ(pd, 0xFFFFFFu);
    EXPECT_EQ(pu, 0u);
    destroy_ColortablePtr(t);
}

TEST_F(ImageTest, WarpedUsesTheColormapLength)
{
    ColortablePtr t = make_table(std::vector<double>(3 * 3, 0.5)); // three colors
    // With three colors the valid indices are 0 to 2. The 3 is not clamped as in the extract path;
    // its pixel is skipped and keeps the 9 put there beforehand.
    const uint32_t src[4] = {0, 2, 3, 1};                           // 2 x 2
    const Rect r = {0, 0, 1, 1};
    const int16_t quad[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    const double sr[4] = {0, 0, 2, 2};
    uint32_t out[4] = {9, 9, 9, 9};
    InterpolateImageWarped(out, &r, quad, src, nullptr, 2, sr, t);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{0, 2, 9, 1}));
    destroy_ColortablePtr(t);
}

TEST_F(ImageTest, WarpedReadsOnlyWholeRowsOfTheStride)
{
    // A view 20 columns wide into rows of stride elements, in a block of exactly stride x 20:
    // 20 texels over 10 pixels step one column past the sampled range on the last pixel, which
    // reads the view's padding column when the stride has one and the last column otherwise.
    ColortablePtr t = make_table(std::vector<double>(3 * 4000, 0.5));
    const int16_t quad[8] = {0, 0, 0, 9, 9, 9, 9, 0};
    const double sr[4] = {0, 0, 20, 20};
    const Rect r = {0, 0, 9, 9};
    for (uint32_t stride : {20u, 21u, 32u}) {
        std::vector<uint32_t> src(static_cast<size_t>(stride) * 20);
        // Each texel encodes its own position as 100 * row + column, so a wrong pixel shows which
        // texel was read. For example, the pixel at x = 4, y = 0 must read row 1, column 9, which
        // is 109. The largest value, 1931 at stride 32, is below the 4000 colors, so no texel is
        // skipped for its index.
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(100 * (i / stride) + i % stride);
        std::vector<uint32_t> out(100, 9999u);
        InterpolateImageWarped(out.data(), &r, quad, src.data(), nullptr, stride, sr, t);
        const uint32_t last = stride > 20 ? 20 : 19;
        for (uint32_t y = 0; y < 10; ++y)
            for (uint32_t x = 0; x < 10; ++x)
                ASSERT_EQ(out[y * 10 + x], 100 * (2 * y + 1) + (x < 9 ? 2 * x + 1 : last))
                    << "stride " << stride << " at " << x << "," << y;
    }
    destroy_ColortablePtr(t);
}

// --- allocation failures: nothing drawn or an error raised, and nothing leaked ---

TEST_F(ImageTest, ResamplersWithoutAColumnTableDrawNothing)
{
    const uint32_t src[4] = {1, 2, 3, 4};
    const double rect[4] = {0, 0, 2, 2};
    qztest::AllocationFaults faults(1);
    // The destinations start at zero while the sources hold 1 to 4, so an untouched buffer can be
    // told from a drawn one.
    uint32_t d32[4] = {};
    uint16_t d16[4] = {};
    uint8_t d8[4] = {};
    InterpolateImage(d32, -1, 2, 2, src, nullptr, 2, rect, nullptr);
    EXPECT_TRUE(faults.failed());
    // The failure is armed again before each call, so that every resampler meets it on its own
    // first allocation.
    faults.fail_at(1);
    InterpolateImage32to32(d32, -1, 2, 2, src, nullptr, 2, rect);
    faults.fail_at(1);
    InterpolateImage32to16(d16, 2, 2, src, nullptr, 2, rect);
    faults.fail_at(1);
    InterpolateImage32to8(d8, 2, 2, src, nullptr, 2, rect);
    EXPECT_EQ(std::count(d32, d32 + 4, 0u), 4);
    EXPECT_EQ(std::count(d16, d16 + 4, 0), 4);
    EXPECT_EQ(std::count(d8, d8 + 4, 0), 4);
    EXPECT_EQ(faults.live_ny(), 0);
    // With 0 no allocation fails. The same call now copies the image, which shows that the zeros
    // above came from the failure and not from the arguments.
    faults.fail_at(0);
    InterpolateImage32to32(d32, -1, 2, 2, src, nullptr, 2, rect);
    EXPECT_EQ(std::vector<uint32_t>(d32, d32 + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(faults.live_ny(), 0);
}

TEST_F(ImageTest, TrueColorMatrixFailureReturnsNull)
{
    useLayoutDriver();
    const double px[3] = {1.0, 1.0, 1.0};
    qztest::AllocationFaults faults(1);
    EXPECT_EQ(uiTrueColorImageMatrixToUint_32(driver.window, px, 1, 1, 0, 1, 0, 1, 0, 1), nullptr);
    // The allocation comes before the layout query, so a failed one never reaches the driver.
    EXPECT_EQ(g_layoutCalls, 0);
    EXPECT_EQ(faults.live_ny(), 0);
}

TEST_F(ImageTest, ExtractAllocationSweep)
{
    useLayoutDriver();
    ColortablePtr t = make_table({0.0, 1.0, 0.0, 1.0, 0.0, 1.0});
    std::vector<uint8_t> img(16 * 16, 1);
    const double rect[4] = {0, 0, 16, 16};
    std::vector<uint32_t> out(256, 7);
    qztest::sweep_allocations(
        [&] {
            // Refilled for every run, since a completed run would otherwise leave its pixels for
            // the next check.
            std::fill(out.begin(), out.end(), 7u);
            ExtractSubMatrixAndInterpolateIntoPixmap(driver.window, out.data(), 4, -1, 16, 16, img.data(), 1, 0,
                                                     1, 16, 16, 0, 1, rect, t);
        },
        [&](long index, bool threw) {
            if (index == 1) { // the column table: nothing drawn, nothing raised
                EXPECT_FALSE(threw);
                EXPECT_EQ(std::count(out.begin(), out.end(), 7u), 256);
            } else if (index == 2) { // the look-up table: the host's error
                EXPECT_TRUE(threw);
            } else {
                // Past these two allocations the run must complete. Every image byte is 1, which
                // is white in this two-color table.
                EXPECT_FALSE(threw);
                EXPECT_EQ(std::count(out.begin(), out.end(), 0xFFFFFFu), 256);
            }
        });
    destroy_ColortablePtr(t);
}

TEST_F(ImageTest, WarpedAllocationSweepLeavesNothingBehind)
{
    ColortablePtr t = make_table(std::vector<double>(3 * 4, 0.5));
    const uint32_t src[4] = {0, 1, 2, 3};
    const Rect r = {0, 0, 1, 1};
    const int16_t quad[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    const double sr[4] = {0, 0, 2, 2};
    uint32_t out[4];
    long failures = 0;
    qztest::sweep_allocations(
        [&] {
            std::fill(out, out + 4, 9u);
            InterpolateImageWarped(out, &r, quad, src, nullptr, 2, sr, t);
        },
        [&](long, bool threw) {
            if (threw) {
                ++failures;
                // A failure at any of the row tables must come before the first pixel is written,
                // so all four 9s are still there.
                EXPECT_EQ(std::count(out, out + 4, 9u), 4);
            } else {
                EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{0, 1, 2, 3}));
            }
        });
    EXPECT_EQ(failures, 6); // the six row-table arrays
    destroy_ColortablePtr(t);
}
