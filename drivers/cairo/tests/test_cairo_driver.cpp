// The cairo driver's own conventions: text alignment and rotation about the pen, failures that
// leave the window as it was, and what vector windows answer where an image window has pixels.
#include "cairo_driver.h"
#include "fault_injection.h"
#include "ink_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using Box = qzcairo_test::InkBox;

Box ink(WindowRec w, int32_t width, int32_t height) { return qzcairo_test::ink_box(w, width, height); }

// Each test gets its own method table and a white 200 by 200 image window at 96 dpi, with the
// cairo layer installed for the duration and the previous one restored at the end.
class CairoDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        qz_ws_get_layer(&saved_);
        qzcairo_install_ws_layer();
        m_ = qzcairo_create_methods();
        w_ = qzcairo_create_image_window(m_, W, H, 96.0);
        ASSERT_NE(w_, nullptr);
        font_ = create_font();
        font_set_size(font_, 14.0);
    }
    void TearDown() override
    {
        // The font cache is taken from the window, so it is destroyed and detached while the
        // window still exists. The method table follows the window, and the driver's fonts are
        // released last.
        uiDestroyDeviceFontCache(wm_GetFontCache(w_));
        wm_SetFontCache(w_, nullptr);
        set_current_Window(nullptr);
        qzcairo_destroy_window(w_);
        wm_Destroy(m_);
        destroy_font(font_);
        qz_ws_set_layer(&saved_);
        qzcairo_release_fonts();
    }
    // The ink of text drawn at the pen (100, 100) with an alignment and rotation.
    Box text(int32_t h, int32_t v, double degrees)
    {
        Rect all;
        guiSetRect(&all, 0, 0, W, H);
        // Erasing first leaves only this call's text in the measured box, so one test can draw
        // several times.
        wm_EraseRect(w_, &all);
        uiSetWindowFont(w_, font_);
        wm_SetTextAlignment(w_, h, v);
        wm_SetTextRotation(w_, degrees);
        wm_MoveTo(w_, 100, 100);
        wm_DrawString(w_, "Hamburg");
        return ink(w_, W, H);
    }
    static const int32_t W = 200, H = 200;
    qzWindowSystemLayer saved_;
    MethodRec m_ = nullptr;
    WindowRec w_ = nullptr;
    FontRec *font_ = nullptr;
};

TEST_F(CairoDriver, AlignmentShiftsTheTextByItsWidthAndAfmHeights)
{
    const Box base = text(0, 0, 0.0);
    // The metrics are read after the first text() call because that call selects the font they
    // belong to.
    const int32_t width = wm_StringWidth(w_, "Hamburg"), ascent = wm_StringHeight(w_),
                  descent = wm_StringDescent(w_);
    struct Case {
        int32_t h, v, dx, dy;
    };
    // Offsets are in pixels with y growing downwards, so aligning to the top moves the ink down by
    // the ascent. Integer halves drop the fraction: a width of 61 gives -30.
    const Case cases[] = {{1, 0, -width / 2, 0}, {2, 0, -width, 0},     {0, 1, 0, ascent},
                          {0, 2, 0, (ascent - descent) / 2}, {0, 3, 0, -descent}, {2, 1, -width, ascent}};
    // Comparing opposite sides of the box shows that the text moved as a whole without changing
    // size.
    for (const Case &c : cases) {
        Box b = text(c.h, c.v, 0.0);
        EXPECT_EQ(b.left - base.left, c.dx) << c.h << "," << c.v;
        EXPECT_EQ(b.right - base.right, c.dx) << c.h << "," << c.v;
        EXPECT_EQ(b.top - base.top, c.dy) << c.h << "," << c.v;
        EXPECT_EQ(b.bottom - base.bottom, c.dy) << c.h << "," << c.v;
    }
}

TEST_F(CairoDriver, RotationTurnsTheTextCounterClockwiseAboutThePen)
{
    const Box u = text(0, 0, 0.0);
    // (x, y) relative to the pen turns into (y, -x) at 90 degrees, (-x, -y) at 180.
    Box r = text(0, 0, 90.0);
    // If the upright ink has its top at 90, 10 above the pen, the turned ink has its left side at
    // 100 + (90 - 100) = 90. One pixel of tolerance allows for rounding in the turned glyphs.
    EXPECT_NEAR(r.left, 100 + (u.top - 100), 1);
    EXPECT_NEAR(r.right, 100 + (u.bottom - 100), 1);
    EXPECT_NEAR(r.top, 100 - (u.right - 100), 1);
    EXPECT_NEAR(r.bottom, 100 - (u.left - 100), 1);
    r = text(0, 0, 180.0);
    EXPECT_NEAR(r.left, 100 - (u.right - 100), 1);
    EXPECT_NEAR(r.top, 100 - (u.bottom - 100), 1);
}

TEST_F(CairoDriver, AFailedClipCopyLeavesTheClipInForce)
{
    Rect r;
    void *left = ws_CreateClipRegion(), *right = ws_CreateClipRegion();
    guiSetRect(&r, 0, 0, 50, H);
    ws_UnionRectRegion(&r, left);
    guiSetRect(&r, 150, 0, W, H);
    ws_UnionRectRegion(&r, right);
    wm_SetClipRegion(w_, left);
    {
        qztest::AllocationFaults faults(1); // the copy of the new region's rectangles
        EXPECT_THROW(wm_SetClipRegion(w_, right), qzgui::HostError);
    }
    // The window must still report the old region and also draw through it: painting the whole
    // window blackens x = 10, inside the left band, and leaves x = 160 white, though the refused
    // region would have covered it.
    EXPECT_EQ(wm_GetClipRegion(w_), left);
    guiSetRect(&r, 0, 0, W, H);
    wm_PaintRect(w_, &r);
    EXPECT_EQ(qzcairo_get_pixel(w_, 10, 10), 0u);
    EXPECT_EQ(qzcairo_get_pixel(w_, 160, 10), 0xFFFFFFu);
    // The window hands back the region pointer it was given, so the clip is removed before the
    // regions are freed.
    wm_SetClipRegion(w_, nullptr);
    qzcairo_destroy_region(left);
    qzcairo_destroy_region(right);
}

TEST_F(CairoDriver, AFailedGlyphBufferRaisesBeforeDrawing)
{
    // The text has to be long enough for drawing it to need an allocation, or the injected failure
    // would never be met.
    const std::string longText(300, 'x');
    wm_MoveTo(w_, 0, 100);
    {
        qztest::AllocationFaults faults(1);
        EXPECT_THROW(wm_DrawString(w_, longText.c_str()), qzgui::HostError);
    }
    EXPECT_TRUE(ink(w_, W, H).empty());
}

TEST(CairoVectorWindow, HasNoPixelsToReadOrWriteAsPng)
{
    char path[] = "/tmp/qzcairoXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    MethodRec m = qzcairo_create_methods();
    WindowRec w = qzcairo_create_pdf_window(m, path, 20, 20, 72.0);
    ASSERT_NE(w, nullptr);
    Rect r;
    guiSetRect(&r, 0, 0, 2, 2);
    // The sevens are a marker: finding one unchanged shows that the refused read did not write to
    // the buffer.
    uint32_t out[4] = {7, 7, 7, 7};
    EXPECT_EQ(wm_GetImageTrueColor(w, intptr_t(&r), intptr_t(out)), 0);
    EXPECT_EQ(out[0], 7u);
    // The page was painted white on creation, so 0 here means there is no pixel to read, not a
    // color found on the page.
    EXPECT_EQ(qzcairo_get_pixel(w, 1, 1), 0u);
    EXPECT_EQ(qzcairo_write_png(w, "/tmp/never-written.png"), 0);
    EXPECT_TRUE(qzcairo_finish(w));
    qzcairo_destroy_window(w);
    wm_Destroy(m);
    qzcairo_release_fonts();
    close(fd);
    std::remove(path);
}

} // namespace
