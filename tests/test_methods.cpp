// The method table: defaults, installers, getters and the dispatch rules of each slot.
#include "fault_injection.h"
#include "recording_driver.h"

#include <gtest/gtest.h>

using qztest::RecordingDriver;
using Calls = std::vector<std::string>;

namespace {
// Pairs a fresh window with a fresh method table and no recording driver. The members are built in
// declaration order, so both exist when the constructor body binds them.
struct Bare {
    MethodRec m = wm_Create();
    WindowRec w = wr_Create();
    Bare() { swr_winMethods(w, m); }
    ~Bare()
    {
        wr_Destroy(w);
        wm_Destroy(m);
    }
};
} // namespace

TEST(MethodTable, FreshTableHasOnlyTheHandlerDefaults)
{
    Bare b;
    wm_KeydownFcn(b.w, 1); // no-op defaults: callable
    wm_KeyupFcn(b.w, 1);
    wm_ButtondownFcn(b.w, 1);
    wm_ButtonmotionFcn(b.w, 1);
    wm_ButtonupFcn(b.w, 1);
    wm_ResizeFcn(b.w);
    wm_ExposeFcn(b.w);
    wm_SetControlTemplateRegion(b.w, nullptr);
    wm_SetLineWidth_fn lw = nullptr;
    // A slot without a default reads back as null until null is installed, which puts a callable
    // default there. The function is then called directly, so the dispatcher plays no part in the
    // result.
    gwm_SetLineWidth(b.m, &lw);
    EXPECT_EQ(lw, nullptr);
    swm_SetLineWidth(b.m, nullptr);
    gwm_SetLineWidth(b.m, &lw);
    ASSERT_NE(lw, nullptr);
    lw(b.w, 1, 2);
    EXPECT_EQ(wm_GetScale(b.w), 1.0);
    EXPECT_EQ(wm_GetLineMarker(b.w), 13);
    EXPECT_EQ(wm_GetMarkerSize(b.w), 1.0);
    EXPECT_EQ(wm_GetDrawMode(b.w), 0);
    EXPECT_EQ(wm_GetLineType(b.w), 0);
    EXPECT_EQ(wm_GetPositionMode(b.w), 0);
}

TEST(MethodTable, NullInstallsTheTablesDefaults)
{
    Bare b;
    swm_IsWindowVisible(b.m, nullptr);
    EXPECT_EQ(wm_IsWindowVisible(b.w), 0);
    swm_PixelWidthPerIn(b.m, nullptr);
    EXPECT_EQ(wm_PixelWidthPerIn(b.w), 0.0);
    swm_GetDriverType(b.m, nullptr); // kept: stays null, the dispatcher answers 0
    EXPECT_EQ(wm_GetDriverType(b.w), 0);
    swm_GetClipRegion(b.m, nullptr);
    EXPECT_EQ(wm_GetClipRegion(b.w), nullptr);
    swm_CreateWinSysBitData(b.m, nullptr);
    EXPECT_EQ(wm_CreateWinSysBitData(b.w, 1, 2, 3, 4), 0);
    // Defaults of one signature are shared.
    swm_PaintRect(b.m, nullptr);
    swm_EraseRect(b.m, nullptr);
    wm_PaintRect_fn paint;
    wm_EraseRect_fn erase;
    gwm_PaintRect(b.m, &paint);
    gwm_EraseRect(b.m, &erase);
    // The two slots can be compared because their function types match, and equality shows that
    // one shared default serves both.
    EXPECT_EQ(paint, erase);
    // Slots that dispatch only when installed.
    wm_SetBGColor(b.w, 3);
    // These calls have no expectation of their own; the test passes if the dispatcher gets through
    // each empty slot without crashing.
    wm_SetLineJoin(b.w, 0);
    wm_SetLineCap(b.w, 0);
    wm_SetFixedMenuBar(b.w, 1);
    wm_BlitOffscreenBuffer(b.w);
    wm_SetOffscreenDrawing(b.w, 1);
    wm_EnableOffscreenDrawing(b.w, 1);
    EXPECT_EQ(wm_DrawStringIntoBitmap(b.w, "x", 0), 0);
    EXPECT_EQ(wm_StringWidth(b.w, "abc"), 0);
}

namespace {
int32_t driver_type(WindowRec) { return 7; }
} // namespace

TEST(MethodTable, InstallingAgainReplaces)
{
    Bare b;
    swm_GetDriverType(b.m, driver_type);
    EXPECT_EQ(wm_GetDriverType(b.w), 7);
    // Installing null removes the earlier function, so the answer drops from 7 back to 0.
    swm_GetDriverType(b.m, nullptr);
    EXPECT_EQ(wm_GetDriverType(b.w), 0);
}

TEST(MethodTable, GettersReturnTheInstalledFunction)
{
    RecordingDriver d;
    wm_SetFGColor_fn fg;
    gwm_SetFGColor(d.methods, &fg);
    // Calling the fetched pointer directly shows that the getter returned the driver's own
    // function, since the call lands in the recorder.
    fg(d.window, 9);
    EXPECT_EQ(d.calls, Calls({"SetFGColor(w, 9)"}));
}

TEST(MethodTable, CreateWithWSIfcnsCopiesTheSixteenHandlers)
{
    RecordingDriver d;
    MethodRec copy = wm_CreateWithWSIfcns(d.methods);
    WindowRec w = wr_Create();
    swr_winMethods(w, copy);
    // Drops whatever was recorded during setup, because the count below must cover only the calls
    // that follow.
    d.clear();
    wm_ExposeFcn(w);
    wm_ResizeFcn(w);
    wm_KeydownFcn(w, 1);
    wm_KeyupFcn(w, 2);
    wm_ButtondownFcn(w, 3);
    wm_ButtonmotionFcn(w, 4);
    wm_ButtonupFcn(w, 5);
    wm_CloseWindow(w);
    wm_DrawStringIntoBitmap(w, "a", 1);
    wm_AllocateFixedColors(w, nullptr, 0, 0);
    wm_CreateWSCData(w, 1, 2, 3);
    wm_DestroyWSCData(w, 4);
    wm_CreateToolbar(w);
    wm_UIMenuFcn(w, nullptr);
    wm_SetFixedMenuBar(w, 1);
    // Fifteen dispatchers are called above, and the fixed color request has a count of zero, which
    // leaves fourteen.
    EXPECT_EQ(d.calls.size(), 14u); // AllocateFixedColors with nothing to allocate calls nothing
    // This window isn't the driver's own, so its text is built with fmt instead of the usual "w".
    EXPECT_EQ(d.calls.back(), "SetFixedMenuBar(" + qztest::fmt(w) + ", 1)");
    // Nothing else is copied: the drawing slots are null and the state is fresh.
    wm_PaintRect_fn paint;
    gwm_PaintRect(copy, &paint);
    EXPECT_EQ(paint, nullptr);
    EXPECT_EQ(wm_GetLineMarker(w), 13);
    wr_Destroy(w);
    wm_Destroy(copy);
}

TEST(MethodTable, CreateRaisesOutOfMemory)
{
    qztest::AllocationFaults faults(1);
    try {
        wm_Create();
        // FAIL() ends the test at once, so a normal return from wm_Create can't pass unnoticed.
        FAIL() << "expected an error";
    } catch (const qzgui::HostError &e) {
        EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
    }
}

TEST(Dispatch, RectangleGettersPresetTheRectangle)
{
    Bare b;
    Rect r;
    swm_GetWindowRect(b.m, nullptr);
    swm_GetWindowOuterRect(b.m, nullptr);
    swm_GetDrawableRect(b.m, nullptr);
    swm_GetVisibleRect(b.m, nullptr);
    // The fives are sentinels: a dispatcher that left the rectangle alone would be caught. The
    // outer rectangle is preset to 0, 0, 1, 1, while the other three become all zeros.
    guiSetRect(&r, 5, 5, 5, 5);
    wm_GetWindowOuterRect(b.w, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1);
    EXPECT_EQ(r.bottom, 1);
    void (*getters[])(WindowRec, Rect *) = {wm_GetWindowRect, wm_GetDrawableRect, wm_GetVisibleRect};
    for (auto get : getters) {
        guiSetRect(&r, 5, 5, 5, 5);
        get(b.w, &r);
        // The OR of the four sides is zero only when each side is zero.
        EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    }
}

namespace {
// Starts at -1, which is neither of the expected modes, so a driver function that didn't run would
// show.
int32_t g_mode_seen = -1;
// Stands in for the driver and reads the mode during the call, since checking it afterwards
// wouldn't prove the order.
void remember_mode(WindowRec w, const Rect *) { g_mode_seen = wm_GetPositionMode(w); }
} // namespace

TEST(Dispatch, PositionModeIsSetBeforeTheDriverRuns)
{
    Bare b;
    swm_SetWindowRect(b.m, remember_mode);
    swm_SetWindowOuterRect(b.m, remember_mode);
    Rect r = {0, 0, 1, 1};
    // The outer call goes first because a fresh table already has mode 0. Once the mode is 1,
    // seeing 0 in the second call proves that it was set again.
    wm_SetWindowOuterRect(b.w, &r);
    EXPECT_EQ(g_mode_seen, 1);
    wm_SetWindowRect(b.w, &r);
    EXPECT_EQ(g_mode_seen, 0);
}

TEST(Dispatch, ShowAndDestroyWindowFollowWinSysData)
{
    RecordingDriver d;
    swr_winSysData(d.window, nullptr);
    wm_ShowWindow(d.window);
    wm_ShowWindowNoActivate(d.window);
    EXPECT_TRUE(d.calls.empty());
    // Only the address is used, as a non-null value that lets the show calls through.
    int sys;
    swr_winSysData(d.window, &sys);
    wm_ShowWindow(d.window);
    wm_ShowWindowNoActivate(d.window);
    wm_DestroyWindow(d.window);
    EXPECT_EQ(d.calls, Calls({"ShowWindow(w)", "ShowWindowNoActivate(w)", "DestroyWindow(w)"}));
    // Destroying the window also clears its system data, so the second destroy below runs with
    // null.
    EXPECT_EQ(gwr_winSysData(d.window), nullptr);
    wm_DestroyWindow(d.window); // always calls the driver
    EXPECT_EQ(d.calls.size(), 4u);
}

TEST(Dispatch, ForwardsArgumentsInOrder)
{
    RecordingDriver d;
    Rect r;
    guiSetRect(&r, 1, 2, 3, 4);
    // Canned results differ from the defaults of 0, so a dispatcher that dropped the driver's
    // return value would fail.
    d.set_result("CreateWinSysBitData32", 77);
    d.set_result("IsWindowTrueColor", 1);
    d.set_result("PixelHeightPerIn", 96.5);
    wm_FrameRoundRect(d.window, &r, 5, 6);
    wm_SetWindowTitle(d.window, nullptr);
    wm_UIMenuFcn(d.window, "File");
    // Only the low byte of the last argument reaches the driver: 0x1FF arrives as 255, and 0x102
    // further down arrives as 2.
    EXPECT_EQ(wm_CreateWinSysBitData32(d.window, 1, 2, 0x1FF), 77);
    EXPECT_EQ(wm_IsWindowTrueColor(d.window), 1);
    EXPECT_EQ(wm_PixelHeightPerIn(d.window), 96.5);
    wm_SetOffscreenDrawing(d.window, 0x102);
    wm_WarpTriangle(d.window, 1, 2, 3, 4, 5, 6);
    // Comparing the whole list checks the order of calls as well as their arguments, including the
    // null title that arrives as an empty string.
    EXPECT_EQ(d.calls, Calls({"FrameRoundRect(w, rect(l=1,t=2,r=3,b=4), 5, 6)", "SetWindowTitle(w, \"\")",
                              "UIMenuFcn(w, \"File\")", "CreateWinSysBitData32(w, 1, 2, 255)",
                              "IsWindowTrueColor(w)", "PixelHeightPerIn(w)", "SetOffscreenDrawing(w, 2)",
                              "WarpTriangle(w, 1, 2, 3, 4, 5, 6)"}));
}

TEST(Dispatch, StateAccessors)
{
    Bare b;
    // 257 is 0x101, and the flag reads back as 1, the value of its low byte.
    wm_SetPrintingFlag(b.w, 257);
    EXPECT_EQ(wm_GetPrintingFlag(b.w), 1);
    wm_SetScale(b.w, 2.5);
    EXPECT_EQ(wm_GetScale(b.w), 2.5);
    int edit;
    // The table hands back the same pointer, so an address of any local object is enough here.
    wm_SetCurrentEdit(b.w, &edit);
    EXPECT_EQ(wm_GetCurrentEdit(b.w), &edit);
    wm_SetPositionMode(b.w, 1);
    EXPECT_EQ(wm_GetPositionMode(b.w), 1);
}
