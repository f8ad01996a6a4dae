// Color records.
#include "qzgui/color.h"

#include <cmath>
#include <gtest/gtest.h>

// A new record is black with pixel -1 and gotten 0, and creation from intensities leaves the pixel
// at -1 as well.
TEST(ColorPtr, CreateDefaults)
{
    ColorPtr c = create_ColorPtr();
    EXPECT_EQ(get_ColorPtr_red(c), 0.0);
    EXPECT_EQ(get_ColorPtr_green(c), 0.0);
    EXPECT_EQ(get_ColorPtr_blue(c), 0.0);
    EXPECT_EQ(get_ColorPtr_pixel(c), -1);
    EXPECT_EQ(gotten(c), 0);
    destroy_ColorPtr(c);
    // Null is accepted here; coming back without a crash is the whole check.
    destroy_ColorPtr(nullptr);

    ColorPtr rgb = create_ColorPtrFromRGB(0.25, 0.5, 0.75);
    EXPECT_EQ(get_ColorPtr_red(rgb), 0.25);
    EXPECT_EQ(get_ColorPtr_green(rgb), 0.5);
    EXPECT_EQ(get_ColorPtr_blue(rgb), 0.75);
    EXPECT_EQ(get_ColorPtr_pixel(rgb), -1);
    destroy_ColorPtr(rgb);
}

TEST(ColorPtr, SettersStoreUnchanged)
{
    ColorPtr c = create_ColorPtr();
    set_ColorPtr_pixel(c, 42);
    // 1.5 and -0.5 lie outside 0 to 1, so reading them back shows that the setters do not clamp.
    set_ColorPtr_red(c, 1.5);
    set_ColorPtr_green(c, -0.5);
    set_ColorPtr_blue(c, 0.125);
    EXPECT_EQ(get_ColorPtr_red(c), 1.5);
    EXPECT_EQ(get_ColorPtr_green(c), -0.5);
    EXPECT_EQ(get_ColorPtr_blue(c), 0.125);
    EXPECT_EQ(get_ColorPtr_pixel(c), 42); // intensity changes leave the pixel alone
    destroy_ColorPtr(c);
}

TEST(ColorPtr, CopyAndDuplicate)
{
    ColorPtr src = create_ColorPtrFromRGB(0.1, 0.2, 0.3);
    set_ColorPtr_pixel(src, 7);
    // The copy is a separate record that the caller must destroy, which is why three records are
    // released at the end.
    ColorPtr copy = copy_ColorPtr(src);
    EXPECT_NE(copy, src);
    EXPECT_EQ(get_ColorPtr_pixel(copy), 7);
    EXPECT_EQ(Is_ColorPtrColor_Equal(copy, src), 1);
    EXPECT_EQ(gotten(copy), 0);
    EXPECT_EQ(copy_ColorPtr(nullptr), nullptr);

    ColorPtr dst = create_ColorPtr();
    // Unlike copy_ColorPtr, this fills an existing record: the default pixel -1 of dst becomes 7.
    duplicate_ColorPtr(src, dst);
    EXPECT_EQ(get_ColorPtr_pixel(dst), 7);
    EXPECT_EQ(get_ColorPtr_blue(dst), 0.3);
    destroy_ColorPtr(src);
    destroy_ColorPtr(copy);
    destroy_ColorPtr(dst);
}

TEST(ColorPtr, Comparisons)
{
    ColorPtr a = create_ColorPtrFromRGB(0.1, 0.2, 0.3);
    ColorPtr b = create_ColorPtrFromRGB(0.1, 0.2, 0.3);
    // The pixels now differ, -1 against 99, so the equal results below show that both comparisons
    // look at intensities alone.
    set_ColorPtr_pixel(b, 99);
    EXPECT_EQ(Is_ColorPtrRGB_Equal(a, 0.1, 0.2, 0.3), 1);
    EXPECT_EQ(Is_ColorPtrRGB_Equal(a, 0.1, 0.2, 0.31), 0);
    EXPECT_EQ(Is_ColorPtrColor_Equal(a, b), 1);
    EXPECT_EQ(suIsSameColor(a, b), 1);
    EXPECT_EQ(suIsSameColor(nullptr, nullptr), 1);
    EXPECT_EQ(suIsSameColor(a, nullptr), 0);
    EXPECT_EQ(suIsSameColor(nullptr, a), 0);

    ColorPtr nan = create_ColorPtrFromRGB(std::nan(""), 0, 0);
    // NaN is unequal to itself in plain floating point comparison, yet suIsSameColor reports a
    // record as the same as itself.
    EXPECT_EQ(Is_ColorPtrColor_Equal(nan, nan), 0);
    EXPECT_EQ(suIsSameColor(nan, nan), 1);
    set_ColorPtr_green(b, 0.2 + 1e-17); // within the host tolerance
    EXPECT_EQ(suIsSameColor(a, b), 1);
    set_ColorPtr_green(b, 0.21);
    EXPECT_EQ(suIsSameColor(a, b), 0);
    destroy_ColorPtr(a);
    destroy_ColorPtr(b);
    destroy_ColorPtr(nan);
}
