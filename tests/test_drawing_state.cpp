// Drawing state kept in the method table: colors, draw mode, line style, markers, resolution,
// screen queries and fixed colors.
#include "fault_injection.h"
#include "recording_driver.h"

#include <gtest/gtest.h>

using qztest::fmt;
using qztest::RecordingDriver;
using Calls = std::vector<std::string>;

namespace {
// Returns the recorded color spec by value, so an expectation can check one field directly. Each
// call reads the table again and shows the state at that moment.
ColorSpec current(WindowRec w)
{
    ColorSpec s;
    wm_GetCurrentColor(w, &s);
    return s;
}
ColorSpec marker(WindowRec w)
{
    ColorSpec s;
    wm_GetMarkerColor(w, &s);
    return s;
}
} // namespace

TEST(DrawingState, ForegroundIsRecordedAndForwarded)
{
    RecordingDriver d;
    ColorPtr c = create_ColorPtrFromRGB(1, 0, 0);
    wm_SetFGColorPtr(d.window, c);
    EXPECT_EQ(current(d.window).faceKind, ColorKindPtr);
    EXPECT_EQ(current(d.window).faceColor, reinterpret_cast<intptr_t>(c));
    // A null foreground is recorded as ColorKindNone with value 0. It adds no entry to the call
    // list compared at the end of the test.
    wm_SetFGColorPtr(d.window, nullptr);
    EXPECT_EQ(current(d.window).faceKind, ColorKindNone);
    EXPECT_EQ(current(d.window).faceColor, 0);
    // A negative index stays ColorKindIndex here and is forwarded as it is. The marker index
    // setters differ: they record a negative index as ColorKindNone.
    wm_SetFGColormapIndex(d.window, -3);
    EXPECT_EQ(current(d.window).faceKind, ColorKindIndex);
    EXPECT_EQ(current(d.window).faceColor, -3);
    wm_SetBGColorPtr(d.window, c);
    wm_SetFGColor(d.window, 4);
    // The log has been running since the driver was created and is compared as a whole, so an
    // extra or reordered call fails as surely as a lost one.
    EXPECT_EQ(d.calls, Calls({"SetFGColorPtr(w, " + fmt(c) + ")", "SetFGColormapIndex(w, -3)",
                              "SetBGColorPtr(w, " + fmt(c) + ")", "SetFGColor(w, 4)"}));
    destroy_ColorPtr(c);
}

TEST(DrawingState, DrawModeOneHoldsTheForeground)
{
    RecordingDriver d;
    ColorPtr c = create_ColorPtrFromRGB(0.5, 0.5, 0.5);
    ColorPtr c2 = create_ColorPtrFromRGB(0.25, 0.5, 0.5);
    // Entering mode 1 with a color makes two driver calls, the mode first and then the foreground.
    wm_SetDrawMode(d.window, 1, c);
    EXPECT_EQ(d.calls, Calls({"SetDrawMode(w, 1)", "SetFGColorPtr(w, " + fmt(c) + ")"}));
    ColorPtr held = wm_GetDrawModeColor(d.window);
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, c); // a private copy
    EXPECT_EQ(Is_ColorPtrColor_Equal(held, c), 1);

    d.clear();
    wm_SetFGColormapIndex(d.window, 5); // recorded only
    ColorPtr probe = create_ColorPtrFromRGB(0.9, 0.9, 0.9);
    // In mode 1 the conversion from index to color does not reach the driver either, as the empty
    // log below shows.
    wm_ColormapIndex2ColorPtr(d.window, 5, probe);
    EXPECT_TRUE(d.calls.empty());
    // The table has moved on to index 5 although the driver was not told, so in mode 1 the
    // recorded foreground and the driver's own can differ.
    EXPECT_EQ(current(d.window).faceKind, ColorKindIndex);
    EXPECT_EQ(current(d.window).faceColor, 5);

    // Same mode, same color within tolerance: nothing at all.
    ColorPtr same = create_ColorPtrFromRGB(0.5, 0.5, 0.5 + 1e-17);
    // The pointer is a different one but the color matches, so the setter decides by value, not by
    // address, that there is nothing to do.
    wm_SetDrawMode(d.window, 1, same);
    EXPECT_TRUE(d.calls.empty());
    // New color in mode 1: the driver hears the mode again but not the foreground.
    wm_SetDrawMode(d.window, 1, c2);
    EXPECT_EQ(d.calls, Calls({"SetDrawMode(w, 1)"}));
    EXPECT_EQ(Is_ColorPtrColor_Equal(wm_GetDrawModeColor(d.window), c2), 1);
    // Passing the held copy back keeps it.
    held = wm_GetDrawModeColor(d.window);
    // The argument is the very object the table holds. A setter that freed its old copy before
    // reading the argument would read freed memory, so the address has to survive the call while
    // the mode still changes to 0.
    wm_SetDrawMode(d.window, 0, held);
    EXPECT_EQ(wm_GetDrawModeColor(d.window), held);
    EXPECT_EQ(wm_GetDrawMode(d.window), 0);
    // A null color leaves the table with no held color, even though the mode itself is not 0.
    wm_SetDrawMode(d.window, 2, nullptr);
    EXPECT_EQ(wm_GetDrawModeColor(d.window), nullptr);
    // Just the colors created by this test are destroyed here. The held copy belongs to the method
    // table and must not be freed by callers.
    for (ColorPtr p : {c, c2, probe, same}) destroy_ColorPtr(p);
}

TEST(DrawingState, LineTypes)
{
    RecordingDriver d;
    // Each row gives the requested type, the expected wmi_IsRealLineType answer and the driver
    // call. Types 0 and 3 pass through unchanged, while 4, 7 and -1 reach the driver as 0.
    struct Case { int32_t type; int real; const char *sent; } cases[] = {
        {0, 1, "SetLineType(w, 0)"}, {3, 1, "SetLineType(w, 3)"}, {4, 0, "SetLineType(w, 0)"},
        {7, 0, "SetLineType(w, 0)"}, {-1, 0, "SetLineType(w, 0)"},
    };
    for (const Case &c : cases) {
        d.clear();
        EXPECT_EQ(wmi_IsRealLineType(c.type), c.real);
        wm_SetLineType(d.window, c.type);
        // The table keeps the type that was asked for, not the one sent: after setting 7 the
        // getter answers 7 although the driver heard 0.
        EXPECT_EQ(wm_GetLineType(d.window), c.type);
        EXPECT_EQ(d.calls, Calls({c.sent}));
    }
}

TEST(DrawingState, MarkerSettingsAreRecordedOnly)
{
    RecordingDriver d;
    ColorPtr c = create_ColorPtr();
    wm_SetLineMarker(d.window, 5);
    wm_SetMarkerSize(d.window, 7.5);
    wm_SetLineMarkerFillColor(d.window, c);
    wm_SetLineMarkerFrameColorIndex(d.window, 9);
    EXPECT_TRUE(d.calls.empty());
    EXPECT_EQ(wm_GetLineMarker(d.window), 5);
    EXPECT_EQ(wm_GetMarkerSize(d.window), 7.5);
    ColorSpec s = marker(d.window);
    EXPECT_EQ(s.faceKind, ColorKindPtr);
    // The marker color is stored as the caller's own pointer, unlike the draw mode color, which is
    // copied. The color therefore has to outlive its use through the table.
    EXPECT_EQ(s.faceColor, reinterpret_cast<intptr_t>(c));
    EXPECT_EQ(s.edgeKind, ColorKindIndex);
    EXPECT_EQ(s.edgeColor, 9);
    // A negative marker index means no color, yet the raw number stays in the value field, here -1
    // for the edge and -4 for the face. Readers must look at the kind before they use the value.
    wm_SetLineMarkerFrameColorIndex(d.window, -1);
    wm_SetLineMarkerFillColorIndex(d.window, -4);
    s = marker(d.window);
    EXPECT_EQ(s.edgeKind, ColorKindNone);
    EXPECT_EQ(s.edgeColor, -1);
    EXPECT_EQ(s.faceKind, ColorKindNone);
    EXPECT_EQ(s.faceColor, -4);
    wm_SetLineMarkerFrameColor(d.window, c);
    // Clearing by null pointer also gives ColorKindNone, but with the value 0 instead of a
    // leftover index.
    wm_SetLineMarkerFillColor(d.window, nullptr);
    s = marker(d.window);
    EXPECT_EQ(s.edgeKind, ColorKindPtr);
    EXPECT_EQ(s.faceKind, ColorKindNone);
    EXPECT_EQ(s.faceColor, 0);
    destroy_ColorPtr(c);
}

TEST(DrawingState, PixelsPerPointFallsBackToTheScreen)
{
    // A plain table from wm_Create is used instead of the recording driver, so that the answer of
    // an untouched table can be seen.
    MethodRec m = wm_Create();
    WindowRec w = wr_Create();
    swr_winMethods(w, m);
    EXPECT_EQ(wm_PixelsPerPoint(w), 1.0);
    ws_SetScreenPixelsPerPoint(1.25);
    EXPECT_EQ(wm_PixelsPerPoint(w), 1.25);
    swm_PixelsPerPoint(m, nullptr); // the 0.0 default, not the screen value
    EXPECT_EQ(wm_PixelsPerPoint(w), 0.0);
    // The screen value is shared by all windows, so it is put back to 1.0 for the tests that
    // follow.
    ws_SetScreenPixelsPerPoint(1.0);
    wr_Destroy(w);
    wm_Destroy(m);
}

namespace {
// Host callback that reports that there is no root object.
void *no_root() { return nullptr; }
} // namespace

TEST(DrawingState, ScreenDepthAndVisualType)
{
    RecordingDriver d;
    d.set_result("GetScreenDepth", 16);
    d.set_result("GetVisualType", 4);
    EXPECT_EQ(wm_GetScreenDepth(d.window), 16); // root property unset
    // Once the root property is set it wins over the driver's 16, and it can answer for a null
    // window too.
    qz_gh_set_root_int("ScreenDepth", 24);
    EXPECT_EQ(wm_GetScreenDepth(d.window), 24);
    EXPECT_EQ(wm_GetScreenDepth(nullptr), 24);
    qz_gh_reset_root();
    // With neither a root property nor a window to ask, the depth falls back to 8.
    EXPECT_EQ(wm_GetScreenDepth(nullptr), 8);
    qzGraphicsHost gh = {};
    // A host without a root object has to behave like an unset property: 8 for a null window, the
    // driver's 16 for a real one.
    gh.get_root_object = no_root;
    qz_gh_set_host(&gh);
    EXPECT_EQ(wm_GetScreenDepth(nullptr), 8);
    EXPECT_EQ(wm_GetScreenDepth(d.window), 16);
    // The host setting is shared and gh is local to this test, so gh is detached before it goes
    // out of scope.
    qz_gh_set_host(nullptr);
    EXPECT_EQ(wm_GetVisualType(nullptr), 2);
    EXPECT_EQ(wm_GetVisualType(d.window), 4);
}

namespace {
// Owns n colors for the length of a scope. The red parts are i / 64, which a double holds exactly,
// so the colors are distinct: with n = 21 they run from 0 to 0.3125. The struct must not be
// copied, because both copies would destroy the same colors.
struct Colors {
    std::vector<ColorPtr> list;
    explicit Colors(int n)
    {
        for (int i = 0; i < n; ++i) list.push_back(create_ColorPtrFromRGB(i / 64.0, 0, 0));
    }
    ~Colors()
    {
        for (ColorPtr c : list) destroy_ColorPtr(c);
    }
};
} // namespace

TEST(FixedColors, AllocateSkipsRegisteredColorsAndUsesAHeapListAbove20)
{
    RecordingDriver d;
    Colors few(3);
    wm_AllocateFixedColors(d.window, few.list.data(), 3, 7);
    ASSERT_EQ(d.calls.size(), 1u);
    // The address of the filtered list is not known to the test, so just the end of the logged
    // call, with the count and the last argument, is matched.
    EXPECT_NE(d.calls[0].find(", 3, 7)"), std::string::npos);

    // 21 is the smallest count above the limit of 20, the point where the list needs an
    // allocation.
    Colors many(21);
    d.clear();
    {
        qztest::AllocationFaults faults;
        wm_AllocateFixedColors(d.window, many.list.data(), 21, 0);
        EXPECT_EQ(faults.allocations(), 1); // the list
        // Nothing may remain allocated after the call, so the list has to be freed before the
        // function returns.
        EXPECT_EQ(faults.live_ut(), 0);
    }
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_NE(d.calls[0].find(", 21, 0)"), std::string::npos);

    // Makes the first allocation fail. Allocating colors has no way round a missing list, so the
    // failure comes out as a HostError.
    qztest::AllocationFaults failing(1);
    EXPECT_THROW(wm_AllocateFixedColors(d.window, many.list.data(), 21, 0), qzgui::HostError);
}

TEST(FixedColors, NothingToReleaseCallsNothing)
{
    RecordingDriver d;
    Colors none(4); // none registered: nothing to release
    wm_DeallocateFixedColors(d.window, none.list.data(), 4, 1);
    EXPECT_TRUE(d.calls.empty());
    // A count of zero also ends without a driver call.
    wm_AllocateFixedColors(d.window, none.list.data(), 0, 1);
    EXPECT_TRUE(d.calls.empty());

    WindowRec bare = wr_Create(); // no method table: returns at once
    wm_DeallocateFixedColors(bare, none.list.data(), 4, 1);
    wr_Destroy(bare);
}

TEST(FixedColors, RegisteredColorsAreReleasedInOneCallOrOneByOneWithoutMemory)
{
    RecordingDriver d;
    Colors c(3);
    ColortablePtr table = create_ColortablePtr();
    // Colors 0 and 2 are registered and 1 is not, so the two operations pick opposite parts of the
    // same array: allocation passes on 1 color, release passes on 2.
    add_ColorPtr_to_fixed_data(c.list[0], table);
    add_ColorPtr_to_fixed_data(c.list[2], table);
    wm_AllocateFixedColors(d.window, c.list.data(), 3, 0); // only the unregistered one
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_NE(d.calls[0].find(", 1, 0)"), std::string::npos);
    d.clear();
    wm_DeallocateFixedColors(d.window, c.list.data(), 3, 5);
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_NE(d.calls[0].find(", 2, 5)"), std::string::npos);
    d.clear();
    {
        // With the first allocation failing, the release does not throw as the allocation does. It
        // goes on without a list.
        qztest::AllocationFaults faults(1);
        wm_DeallocateFixedColors(d.window, c.list.data(), 3, 5);
    }
    // Each fallback call points straight into the caller's array, at elements 0 and 2, with a
    // count of 1, so no separate list is needed.
    EXPECT_EQ(d.calls, Calls({"DeallocateFixedColors(w, " + fmt(&c.list[0]) + ", 1, 5)",
                              "DeallocateFixedColors(w, " + fmt(&c.list[2]) + ", 1, 5)"}));
    // The colors leave the table before the table is destroyed, and the destructor of c frees them
    // last.
    remove_ColorPtr_from_fixed_data(c.list[0], table);
    remove_ColorPtr_from_fixed_data(c.list[2], table);
    destroy_ColortablePtr(table);
}

TEST(ColorTables, InstallingRecordsTheTableAndItsFlags)
{
    RecordingDriver d;
    ColortablePtr table = create_ColortablePtr();
    wm_InstallWindowColormap(d.window, table);
    EXPECT_EQ(wm_GetInstalledColortable(d.window), table);
    d.clear();
    wm_InstallWindowDithermap(d.window, table, 0x100); // low 8 bits: 0, unchanged: nothing
    EXPECT_TRUE(d.calls.empty());
    // Planar order holds all reds, then all greens, then all blues, so the two colors are (0,
    // 0.25, 0.75) and (1, 0.5, 1).
    double map[] = {0.0, 1.0, 0.25, 0.5, 0.75, 1.0}; // two planar colors
    ColorVector v = {6, map};
    set_ColortablePtr_colormap_data(table, &v);
    set_ColortablePtr_dithermap_data(table, &v);
    // The dithermap already has data, but while its flag is 0 only the two colormap entries count.
    EXPECT_EQ(get_ColortablePtr_combined_map_length(table), 2);
    // Changing the flag from 0 to 1 installs the colormap again, and the combined map grows to 2 +
    // 2 = 4 colors.
    wm_InstallWindowDithermap(d.window, table, 1);
    EXPECT_EQ(d.calls, Calls({"InstallWindowColormap(w, " + fmt(table) + ")"}));
    ASSERT_EQ(get_ColortablePtr_combined_map_length(table), 4);
    const double *combined = get_ColortablePtr_combined_map_data(table);
    // The combined map is planar as well: each component lists its colormap values and then its
    // dithermap values. Both maps hold the same data here, so every pair appears twice.
    const double want[] = {0.0, 1.0, 0.0, 1.0, 0.25, 0.5, 0.25, 0.5, 0.75, 1.0, 0.75, 1.0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(combined[i], want[i]) << i;
    destroy_ColortablePtr(table);
}
