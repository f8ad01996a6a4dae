// Acceptance checks of the window layer, written against the published contract: every slot of
// the method table (what its installer stores for null, how its dispatcher forwards and guards),
// table creation, copying and destruction, the expose and clip ordering, and the current window.
#include "fault_injection.h"
#include "recording_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

using qztest::fmt;
using qztest::RecordingDriver;
using Calls = std::vector<std::string>;

namespace {

// A method table straight from wm_Create with one window on it.
struct Bare {
    // Declared before the window so that, by member order, the table is created first. The
    // constructor body then attaches it to the window, and from there on a test reaches the same
    // table two ways: through b.m for the installers and getters, and through b.w for the
    // dispatchers.
    MethodRec m = wm_Create();
    WindowRec w = wr_Create();
    // A window from wr_Create has no method table (the current-window test checks that it is
    // null), so it must be attached here before any dispatcher is called on w.
    Bare() { swr_winMethods(w, m); }
    ~Bare()
    {
        // The window goes first, so that it never outlives the table it points to. The tests that
        // build the pair by hand destroy it in the same order.
        wr_Destroy(w);
        wm_Destroy(m);
    }
    // The destructor destroys both records, so a copied Bare would destroy each of them twice.
    Bare(const Bare &) = delete;
    Bare &operator=(const Bare &) = delete;
};

// NaN compares unequal to everything, itself included, so a row holding kVoid has to be recognised
// with std::isnan; a plain == or EXPECT_EQ would fail even when both sides are kVoid.
constexpr double kVoid = std::numeric_limits<double>::quiet_NaN(); // "no result"

// Fixed arguments shared by the rows below (addresses appear in the recorded calls).
const Rect kRect = {2, 1, 4, 3}; // top, left, bottom, right
// Lives at namespace scope, like the other arguments here, so that the capture-free lambdas of the
// rows can name it. The forwarding rows use only its address, which must turn up unchanged in the
// recorded call; its contents are not checked.
Rect g_out;
// Two coordinate pairs stored flat. The recorded form of the polygon is therefore poly[2:1,2 3,4]:
// the count first, then (1,2) and (3,4).
int16_t g_vertices[] = {1, 2, 3, 4};
// The count is in points, not in array elements: 2 for the four numbers of g_vertices. Changing
// one without the other would change or break the expected poly[...] text.
PolyRec g_poly = {g_vertices, 2};
// RenderPoly rows pass this by address, and the forwarding row expects that address back, so the
// field values play no part in the comparison.
ColorSpec g_spec = {ColorKindIndex, ColorKindPtr, 5, 0, 7, 8, 9};
TrueColorPixelInfo g_info;
int16_t g_points[] = {0, 0, 5, 5};
// Supplies four distinct non-null addresses for pointer types the rows have no real object for.
// Because each constant below takes its own element, a dispatcher that mixed up two such arguments
// would show a different address in the recorded call.
int g_dummy[4];
struct FontRec_tag *const kFont = reinterpret_cast<struct FontRec_tag *>(&g_dummy[0]);
void *const kRegion = &g_dummy[1];
ColortablePtr const kTable = reinterpret_cast<ColortablePtr>(&g_dummy[2]);
ColorPtr const kColor = reinterpret_cast<ColorPtr>(&g_dummy[3]); // never dereferenced by these rows

// Takes the pointer as const void * before formatting, so that fonts, regions, point arrays and
// pixel info all go through the same plain-address form of fmt, whatever they point to.
std::string p(const void *ptr) { return fmt(ptr); }
// The text expected for kRect. The initialiser order is top, left, bottom, right, so {2, 1, 4, 3}
// reads as l=1, t=2, r=3, b=4. All four numbers differ, so swapped edges cannot go unnoticed.
const std::string kR = "rect(l=1,t=2,r=3,b=4)";

// One forwarding check: call a dispatcher, then compare what the driver recorded and what came
// back. Adding a slot means adding a row; the loop in the test needs no change as long as the
// label starts with the slot name.
struct ForwardRow {
    // Serves two purposes: it names the row in a failure, and its first word is the slot name
    // handed to set_result. Text after a space, as in "CreateWinSysBitData32 flag 256", is there
    // for the reader only.
    const char *label;
    // Returns double so that one signature covers integer, floating-point and small pointer
    // results. The 32-bit integers used in the rows fit a double exactly, so comparing with ==
    // loses nothing.
    std::function<double(WindowRec)> run; // kVoid when the operation has no result
    // The complete list of calls, not just one that must be among them: an extra driver call fails
    // the row just as a missing one does.
    Calls expected;
    // Read twice: first to configure the driver for rows that have a result, then as the value the
    // dispatcher must give back.
    double result; // what the dispatcher must return (the driver's configured value)
};

} // namespace

// Every dispatcher that forwards: arguments unchanged and in order, window first (the event
// accessors pass the event alone), the driver's result returned, and the table's guards,
// presets and substitutions applied.
TEST(AcceptSlots, EveryDispatcherForwardsItsArgumentsAndResult)
{
    // The driver writes its own window as "w". Some rows expect a changed argument. Null text
    // arrives as "". Byte-sized flags keep their low 8 bits: 0x1FF becomes 255, 256 becomes 0,
    // 0x102 becomes 2 and -1 becomes 255. Elsewhere values pass whole, so Point keeps -3 and
    // 70000, beyond 16 bits, and the point result 0x10002 is not cut to its low half. Most
    // argument lists use different numbers in each place so that a swapped pair shows.
    const std::vector<ForwardRow> rows = {
        {"SetWindowTitle", [](WindowRec w) { wm_SetWindowTitle(w, "T"); return kVoid; }, {"SetWindowTitle(w, \"T\")"}, kVoid},
        {"SetWindowTitle null", [](WindowRec w) { wm_SetWindowTitle(w, nullptr); return kVoid; }, {"SetWindowTitle(w, \"\")"}, kVoid},
        {"GetDriverType", [](WindowRec w) { return double(wm_GetDriverType(w)); }, {"GetDriverType(w)"}, 3},
        {"CloseWindow", [](WindowRec w) { wm_CloseWindow(w); return kVoid; }, {"CloseWindow(w)"}, kVoid},
        {"GetWindowRect", [](WindowRec w) { wm_GetWindowRect(w, &g_out); return kVoid; }, {"GetWindowRect(w, " + fmt(&g_out) + ")"}, kVoid},
        {"GetWindowOuterRect", [](WindowRec w) { wm_GetWindowOuterRect(w, &g_out); return kVoid; }, {"GetWindowOuterRect(w, " + fmt(&g_out) + ")"}, kVoid},
        {"GetDrawableRect", [](WindowRec w) { wm_GetDrawableRect(w, &g_out); return kVoid; }, {"GetDrawableRect(w, " + fmt(&g_out) + ")"}, kVoid},
        {"GetVisibleRect", [](WindowRec w) { wm_GetVisibleRect(w, &g_out); return kVoid; }, {"GetVisibleRect(w, " + fmt(&g_out) + ")"}, kVoid},
        {"SetWindowRect", [](WindowRec w) { wm_SetWindowRect(w, &kRect); return kVoid; }, {"SetWindowRect(w, " + kR + ")"}, kVoid},
        {"SetWindowOuterRect", [](WindowRec w) { wm_SetWindowOuterRect(w, &kRect); return kVoid; }, {"SetWindowOuterRect(w, " + kR + ")"}, kVoid},
        {"SetDrawableRect", [](WindowRec w) { wm_SetDrawableRect(w, &kRect); return kVoid; }, {"SetDrawableRect(w, " + kR + ")"}, kVoid},
        {"HideWindow", [](WindowRec w) { wm_HideWindow(w); return kVoid; }, {"HideWindow(w)"}, kVoid},
        {"ShowWindow", [](WindowRec w) { wm_ShowWindow(w); return kVoid; }, {"ShowWindow(w)"}, kVoid},
        {"ShowWindowNoActivate", [](WindowRec w) { wm_ShowWindowNoActivate(w); return kVoid; }, {"ShowWindowNoActivate(w)"}, kVoid},
        {"InvalRect", [](WindowRec w) { wm_InvalRect(w, &kRect); return kVoid; }, {"InvalRect(w, " + kR + ")"}, kVoid},
        {"CauseExpose", [](WindowRec w) { wm_CauseExpose(w); return kVoid; }, {"CauseExpose(w)"}, kVoid},
        {"FrameRect", [](WindowRec w) { wm_FrameRect(w, &kRect); return kVoid; }, {"FrameRect(w, " + kR + ")"}, kVoid},
        {"FrameRoundRect", [](WindowRec w) { wm_FrameRoundRect(w, &kRect, 5, -6); return kVoid; }, {"FrameRoundRect(w, " + kR + ", 5, -6)"}, kVoid},
        {"PaintRoundRect", [](WindowRec w) { wm_PaintRoundRect(w, &kRect, 7, 8); return kVoid; }, {"PaintRoundRect(w, " + kR + ", 7, 8)"}, kVoid},
        {"LineTo", [](WindowRec w) { wm_LineTo(w, 11, -12); return kVoid; }, {"LineTo(w, 11, -12)"}, kVoid},
        {"MoveTo", [](WindowRec w) { wm_MoveTo(w, -13, 14); return kVoid; }, {"MoveTo(w, -13, 14)"}, kVoid},
        {"InstallColortable", [](WindowRec w) { wm_InstallColortable(w, kTable); return kVoid; }, {"InstallColortable(w, " + fmt(kTable) + ")"}, kVoid},
        {"SetFGColor", [](WindowRec w) { wm_SetFGColor(w, 21); return kVoid; }, {"SetFGColor(w, 21)"}, kVoid},
        {"SetBGColor", [](WindowRec w) { wm_SetBGColor(w, 22); return kVoid; }, {"SetBGColor(w, 22)"}, kVoid},
        {"SetFGColorPtr", [](WindowRec w) { wm_SetFGColorPtr(w, kColor); return kVoid; }, {"SetFGColorPtr(w, " + fmt(kColor) + ")"}, kVoid},
        {"SetFGColormapIndex", [](WindowRec w) { wm_SetFGColormapIndex(w, -23); return kVoid; }, {"SetFGColormapIndex(w, -23)"}, kVoid},
        {"ColormapIndex2ColorPtr", [](WindowRec w) { wm_ColormapIndex2ColorPtr(w, 24, kColor); return kVoid; }, {"ColormapIndex2ColorPtr(w, 24, " + fmt(kColor) + ")"}, kVoid},
        {"SetBGColorPtr", [](WindowRec w) { wm_SetBGColorPtr(w, kColor); return kVoid; }, {"SetBGColorPtr(w, " + fmt(kColor) + ")"}, kVoid},
        {"SetDrawMode", [](WindowRec w) { wm_SetDrawMode(w, 3, nullptr); return kVoid; }, {"SetDrawMode(w, 3)"}, kVoid},
        {"ChangeCursor", [](WindowRec w) { wm_ChangeCursor(w, 25); return kVoid; }, {"ChangeCursor(w, 25)"}, kVoid},
        {"CreateCustomCursor", [](WindowRec w) { wm_CreateCustomCursor(w, 26); return kVoid; }, {"CreateCustomCursor(w, 26)"}, kVoid},
        {"SetWindowFont", [](WindowRec w) { wm_SetWindowFont(w, kFont); return kVoid; }, {"SetWindowFont(w, " + p(kFont) + ")"}, kVoid},
        {"SetUnadjWindowFont", [](WindowRec w) { wm_SetUnadjWindowFont(w, kFont); return kVoid; }, {"SetUnadjWindowFont(w, " + p(kFont) + ")"}, kVoid},
        {"SetTextAlignment", [](WindowRec w) { wm_SetTextAlignment(w, 1, 2); return kVoid; }, {"SetTextAlignment(w, 1, 2)"}, kVoid},
        {"SetTextRotation", [](WindowRec w) { wm_SetTextRotation(w, 90.5); return kVoid; }, {"SetTextRotation(w, 90.5)"}, kVoid},
        {"DrawPoly", [](WindowRec w) { wm_DrawPoly(w, &g_poly, 1, 2); return kVoid; }, {"DrawPoly(w, poly[2:1,2 3,4], 1, 2)"}, kVoid},
        {"PaintArc", [](WindowRec w) { wm_PaintArc(w, &kRect, 30, 60); return kVoid; }, {"PaintArc(w, " + kR + ", 30, 60)"}, kVoid},
        {"FrameArc", [](WindowRec w) { wm_FrameArc(w, &kRect, 45, 90); return kVoid; }, {"FrameArc(w, " + kR + ", 45, 90)"}, kVoid},
        {"PaintRect", [](WindowRec w) { wm_PaintRect(w, &kRect); return kVoid; }, {"PaintRect(w, " + kR + ")"}, kVoid},
        {"PaintPoly", [](WindowRec w) { wm_PaintPoly(w, &g_poly, 3, 4); return kVoid; }, {"PaintPoly(w, poly[2:1,2 3,4], 3, 4)"}, kVoid},
        {"RenderPoly", [](WindowRec w) { wm_RenderPoly(w, &g_poly, &g_spec); return kVoid; }, {"RenderPoly(w, poly[2:1,2 3,4], " + fmt(static_cast<const ColorSpec *>(&g_spec)) + ")"}, kVoid},
        {"EraseRect", [](WindowRec w) { wm_EraseRect(w, &kRect); return kVoid; }, {"EraseRect(w, " + kR + ")"}, kVoid},
        {"FrameOval", [](WindowRec w) { wm_FrameOval(w, &kRect); return kVoid; }, {"FrameOval(w, " + kR + ")"}, kVoid},
        {"PaintOval", [](WindowRec w) { wm_PaintOval(w, &kRect); return kVoid; }, {"PaintOval(w, " + kR + ")"}, kVoid},
        {"PaintDot", [](WindowRec w) { wm_PaintDot(w, &kRect); return kVoid; }, {"PaintDot(w, " + kR + ")"}, kVoid},
        {"SetWindowStyle", [](WindowRec w) { wm_SetWindowStyle(w, 27); return kVoid; }, {"SetWindowStyle(w, 27)"}, kVoid},
        {"PixelWidthPerIn", [](WindowRec w) { return wm_PixelWidthPerIn(w); }, {"PixelWidthPerIn(w)"}, 72.25},
        {"PixelHeightPerIn", [](WindowRec w) { return wm_PixelHeightPerIn(w); }, {"PixelHeightPerIn(w)"}, 96.5},
        {"PixelsPerPoint", [](WindowRec w) { return wm_PixelsPerPoint(w); }, {"PixelsPerPoint(w)"}, 1.375},
        {"SetLineType", [](WindowRec w) { wm_SetLineType(w, 2); return kVoid; }, {"SetLineType(w, 2)"}, kVoid},
        {"SetLineWidth", [](WindowRec w) { wm_SetLineWidth(w, 3, 4); return kVoid; }, {"SetLineWidth(w, 3, 4)"}, kVoid},
        {"SetLineJoin", [](WindowRec w) { wm_SetLineJoin(w, 2); return kVoid; }, {"SetLineJoin(w, 2)"}, kVoid},
        {"SetLineCap", [](WindowRec w) { wm_SetLineCap(w, 1); return kVoid; }, {"SetLineCap(w, 1)"}, kVoid},
        {"PolyLine", [](WindowRec w) { wm_PolyLine(w, g_points, 2, 9); return kVoid; }, {"PolyLine(w, " + p(g_points) + ", 2, 9)"}, kVoid},
        {"PolyLineRP3", [](WindowRec w) { wm_PolyLineRP3(w, 5, 6); return kVoid; }, {"PolyLineRP3(w, 5, 6)"}, kVoid},
        {"WarpTriangle", [](WindowRec w) { wm_WarpTriangle(w, 1, 2, 3, 4, 5, 6); return kVoid; }, {"WarpTriangle(w, 1, 2, 3, 4, 5, 6)"}, kVoid},
        {"WarpImage", [](WindowRec w) { wm_WarpImage(w, 1, 2, 3, 4, 5, 6, 7, 8, 9); return kVoid; }, {"WarpImage(w, 1, 2, 3, 4, 5, 6, 7, 8, 9)"}, kVoid},
        {"WarpImageTrueColor", [](WindowRec w) { wm_WarpImageTrueColor(w, 9, 8, 7, 6, 5, 4, 3, 2, 1); return kVoid; }, {"WarpImageTrueColor(w, 9, 8, 7, 6, 5, 4, 3, 2, 1)"}, kVoid},
        {"FillInterpPoly", [](WindowRec w) { wm_FillInterpPoly(w, 1, 2, 3); return kVoid; }, {"FillInterpPoly(w, 1, 2, 3)"}, kVoid},
        {"DrawInterpPoly", [](WindowRec w) { wm_DrawInterpPoly(w, 4, 5, 6); return kVoid; }, {"DrawInterpPoly(w, 4, 5, 6)"}, kVoid},
        {"TilbTib", [](WindowRec w) { wm_TilbTib(w, 7, 8, 9); return kVoid; }, {"TilbTib(w, 7, 8, 9)"}, kVoid},
        {"BlitTrue32", [](WindowRec w) { wm_BlitTrue32(w, 1, 2); return kVoid; }, {"BlitTrue32(w, 1, 2)"}, kVoid},
        {"GetTrueColorPixelInfo", [](WindowRec w) { wm_GetTrueColorPixelInfo(w, &g_info); return kVoid; }, {"GetTrueColorPixelInfo(w, " + p(&g_info) + ")"}, kVoid},
        {"WinSysBitBlit", [](WindowRec w) { wm_WinSysBitBlit(w, 3, 4); return kVoid; }, {"WinSysBitBlit(w, 3, 4)"}, kVoid},
        {"CreateWinSysBitData32", [](WindowRec w) { return double(wm_CreateWinSysBitData32(w, 1, 2, 0x1FF)); }, {"CreateWinSysBitData32(w, 1, 2, 255)"}, 4242},
        {"CreateWinSysBitData32 flag 256", [](WindowRec w) { return double(wm_CreateWinSysBitData32(w, 1, 2, 256)); }, {"CreateWinSysBitData32(w, 1, 2, 0)"}, 4242},
        {"CreateWinSysBitData", [](WindowRec w) { return double(wm_CreateWinSysBitData(w, 1, 2, 3, 4)); }, {"CreateWinSysBitData(w, 1, 2, 3, 4)"}, 4343},
        {"FreeWinSysBitData", [](WindowRec w) { wm_FreeWinSysBitData(w, 4343); return kVoid; }, {"FreeWinSysBitData(w, 4343)"}, kVoid},
        {"Point", [](WindowRec w) { wm_Point(w, -3, 70000); return kVoid; }, {"Point(w, -3, 70000)"}, kVoid},
        {"KeydownFcn", [](WindowRec w) { wm_KeydownFcn(w, 31); return kVoid; }, {"KeydownFcn(w, 31)"}, kVoid},
        {"KeyupFcn", [](WindowRec w) { wm_KeyupFcn(w, 32); return kVoid; }, {"KeyupFcn(w, 32)"}, kVoid},
        {"ButtondownFcn", [](WindowRec w) { wm_ButtondownFcn(w, 33); return kVoid; }, {"ButtondownFcn(w, 33)"}, kVoid},
        {"ButtonmotionFcn", [](WindowRec w) { wm_ButtonmotionFcn(w, 34); return kVoid; }, {"ButtonmotionFcn(w, 34)"}, kVoid},
        {"ButtonupFcn", [](WindowRec w) { wm_ButtonupFcn(w, 35); return kVoid; }, {"ButtonupFcn(w, 35)"}, kVoid},
        {"ExposeFcn", [](WindowRec w) { wm_ExposeFcn(w); return kVoid; }, {"ExposeFcn(w)"}, kVoid},
        {"ResizeFcn", [](WindowRec w) { wm_ResizeFcn(w); return kVoid; }, {"ResizeFcn(w)"}, kVoid},
        {"PaintWindowNow", [](WindowRec w) { wm_PaintWindowNow(w); return kVoid; }, {"PaintWindowNow(w)"}, kVoid},
        {"SetWindowResize", [](WindowRec w) { wm_SetWindowResize(w, 1); return kVoid; }, {"SetWindowResize(w, 1)"}, kVoid},
        {"SetWindowBackingStore", [](WindowRec w) { wm_SetWindowBackingStore(w, 2); return kVoid; }, {"SetWindowBackingStore(w, 2)"}, kVoid},
        {"SetFixedMenuBar", [](WindowRec w) { wm_SetFixedMenuBar(w, 3); return kVoid; }, {"SetFixedMenuBar(w, 3)"}, kVoid},
        {"IsWindowVisible", [](WindowRec w) { return double(wm_IsWindowVisible(w)); }, {"IsWindowVisible(w)"}, 1},
        {"SetWindowScrolled", [](WindowRec w) { wm_SetWindowScrolled(w, 4); return kVoid; }, {"SetWindowScrolled(w, 4)"}, kVoid},
        {"GetZPolyMin", [](WindowRec w) { return double(wm_GetZPolyMin(w)); }, {"GetZPolyMin(w)"}, -5},
        {"GetScreenDepth", [](WindowRec w) { return double(wm_GetScreenDepth(w)); }, {"GetScreenDepth(w)"}, 16},
        {"GetVisualType", [](WindowRec w) { return double(wm_GetVisualType(w)); }, {"GetVisualType(w)"}, 4},
        {"GetBGColor", [](WindowRec w) { return double(wm_GetBGColor(w)); }, {"GetBGColor(w)"}, 77},
        {"GetTextExtent", [](WindowRec w) { wm_GetTextExtent(w, "ab", &g_out); return kVoid; }, {"GetTextExtent(w, \"ab\", " + fmt(&g_out) + ")"}, kVoid},
        {"StringHeight", [](WindowRec w) { return double(wm_StringHeight(w)); }, {"StringHeight(w)"}, 12},
        {"StringDescent", [](WindowRec w) { return double(wm_StringDescent(w)); }, {"StringDescent(w)"}, 3},
        {"LineSpacing", [](WindowRec w) { return double(wm_LineSpacing(w)); }, {"LineSpacing(w)"}, 20},
        {"StringWidth", [](WindowRec w) { return double(wm_StringWidth(w, "abc")); }, {"StringWidth(w, \"abc\")"}, 40},
        {"DrawString", [](WindowRec w) { wm_DrawString(w, "x"); return kVoid; }, {"DrawString(w, \"x\")"}, kVoid},
        {"GetDeviceFontExtent", [](WindowRec w) { wm_GetDeviceFontExtent(w, kFont, "ab", 72.5, &g_out); return kVoid; }, {"GetDeviceFontExtent(w, " + p(kFont) + ", \"ab\", 72.5, " + fmt(&g_out) + ")"}, kVoid},
        {"GetDeviceFontExtent null text", [](WindowRec w) { wm_GetDeviceFontExtent(w, kFont, nullptr, 300, &g_out); return kVoid; }, {"GetDeviceFontExtent(w, " + p(kFont) + ", \"\", 300, " + fmt(&g_out) + ")"}, kVoid},
        {"GetClipRegion", [](WindowRec w) { return double(reinterpret_cast<intptr_t>(wm_GetClipRegion(w))); }, {"GetClipRegion(w)"}, 4096},
        {"SetClipRegion", [](WindowRec w) { wm_SetClipRegion(w, kRegion); return kVoid; }, {"SetClipRegion(w, " + p(kRegion) + ")"}, kVoid},
        {"SetControlTemplateRegion", [](WindowRec w) { wm_SetControlTemplateRegion(w, kRegion); return kVoid; }, {"SetControlTemplateRegion(w, " + p(kRegion) + ")"}, kVoid},
        {"SetOffscreenDrawing", [](WindowRec w) { wm_SetOffscreenDrawing(w, 0x102); return kVoid; }, {"SetOffscreenDrawing(w, 2)"}, kVoid},
        {"EnableOffscreenDrawing", [](WindowRec w) { wm_EnableOffscreenDrawing(w, -1); return kVoid; }, {"EnableOffscreenDrawing(w, 255)"}, kVoid},
        {"BlitOffscreenBuffer", [](WindowRec w) { wm_BlitOffscreenBuffer(w); return kVoid; }, {"BlitOffscreenBuffer(w)"}, kVoid},
        {"GetImageTrueColor", [](WindowRec w) { return double(wm_GetImageTrueColor(w, 1, 2)); }, {"GetImageTrueColor(w, 1, 2)"}, 51},
        {"GetImageIndexed", [](WindowRec w) { return double(wm_GetImageIndexed(w, 1, 2, 3, 4)); }, {"GetImageIndexed(w, 1, 2, 3, 4)"}, 52},
        {"IsWindowTrueColor", [](WindowRec w) { return double(wm_IsWindowTrueColor(w)); }, {"IsWindowTrueColor(w)"}, 1},
        {"DrawStringIntoBitmap", [](WindowRec w) { return double(wm_DrawStringIntoBitmap(w, "y", 6)); }, {"DrawStringIntoBitmap(w, \"y\", 6)"}, 53},
        {"DestroyWindow", [](WindowRec w) { wm_DestroyWindow(w); return kVoid; }, {"DestroyWindow(w)"}, kVoid},
        {"CreateToolbar", [](WindowRec w) { return double(wm_CreateToolbar(w)); }, {"CreateToolbar(w)"}, 54},
        {"CreateWSCData", [](WindowRec w) { return double(wm_CreateWSCData(w, 1, 2, 3)); }, {"CreateWSCData(w, 1, 2, 3)"}, 55},
        {"DestroyWSCData", [](WindowRec w) { wm_DestroyWSCData(w, 55); return kVoid; }, {"DestroyWSCData(w, 55)"}, kVoid},
        {"UIMenuFcn", [](WindowRec w) { wm_UIMenuFcn(w, "Edit"); return kVoid; }, {"UIMenuFcn(w, \"Edit\")"}, kVoid},
        {"UIMenuFcn null", [](WindowRec w) { wm_UIMenuFcn(w, nullptr); return kVoid; }, {"UIMenuFcn(w, \"\")"}, kVoid},
        {"get_event_button", [](WindowRec w) { return double(wm_get_event_button(w, 61)); }, {"get_event_button(61)"}, 101},
        {"get_event_type", [](WindowRec w) { return double(wm_get_event_type(w, 62)); }, {"get_event_type(62)"}, 102},
        {"get_event_point", [](WindowRec w) { return double(wm_get_event_point(w, 63)); }, {"get_event_point(63)"}, 0x10002},
        {"get_event_local_point", [](WindowRec w) { return double(wm_get_event_local_point(w, 64)); }, {"get_event_local_point(64)"}, -104},
        {"get_event_screen_point", [](WindowRec w) { return double(wm_get_event_screen_point(w, 65)); }, {"get_event_screen_point(65)"}, 105},
        {"get_event_char", [](WindowRec w) { return double(wm_get_event_char(w, 66)); }, {"get_event_char(66)"}, 'a'},
        {"get_event_time", [](WindowRec w) { return double(wm_get_event_time(w, 67)); }, {"get_event_time(67)"}, 1000000},
        {"get_event_shift_key", [](WindowRec w) { return double(wm_get_event_shift_key(w, 68)); }, {"get_event_shift_key(68)"}, 4},
        {"get_event_select_type", [](WindowRec w) { return double(wm_get_event_select_type(w, 69)); }, {"get_event_select_type(69)"}, 2},
        {"copy_event", [](WindowRec w) { return double(wm_copy_event(w, 70)); }, {"copy_event(70)"}, 700},
    };
    // Each pass sets the driver's answer if the row has one, runs the dispatcher on the driver's
    // window, then checks the calls and the result separately, so one failing row does not hide
    // the others.
    for (const ForwardRow &row : rows) {
        // Adds the label to failures raised inside this pass; without it they would point at the
        // same shared line for every row.
        SCOPED_TRACE(row.label);
        // A new driver for each row, so that neither recorded calls nor configured results carry
        // over. That matters for rows such as DestroyWindow and CloseWindow, after which the
        // window should not be reused.
        RecordingDriver d;
        // Rows without a result hold NaN, and that must not be configured as an answer for the
        // slot.
        if (!std::isnan(row.result)) {
            std::string slot = row.label;
            // Cuts the label at its first space: "CreateWinSysBitData32 flag 256" gives
            // "CreateWinSysBitData32". With no space find returns npos and substr keeps the whole
            // label.
            slot = slot.substr(0, slot.find(' '));
            d.set_result(slot, row.result);
        }
        // The lambda receives the driver's window, whose table is the driver's own, so the call
        // travels from dispatcher to slot to recorder.
        double got = row.run(d.window);
        // Compares count, order, names and arguments in one go. It also relies on d.calls being
        // empty before the dispatcher ran, which holds because the driver is new.
        EXPECT_EQ(d.calls, row.expected);
        // The two cases need different checks since EXPECT_EQ on two NaNs fails. In the first, the
        // lambda just hands kVoid back; in the second, the value has come from the driver through
        // the dispatcher.
        if (std::isnan(row.result))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_EQ(got, row.result);
    }
}

namespace {
// One null-install check. Unlike ForwardRow there is no list of expected calls, because the rule
// is the same for every row: once the slot is nulled the driver must not be reached at all.
struct NullRow {
    const char *label;
    // Receives the table, not the window, because installers work on the table. It may null more
    // than one slot: the LineSpacing row also clears StringHeight and StringDescent, which its
    // dispatcher would otherwise call.
    std::function<void(MethodRec)> install_null;
    std::function<double(WindowRec)> run; // the dispatcher after the null install
    // What run hands back, which is not always the dispatcher's own answer. Where a dispatcher
    // returns nothing but keeps state, the row reads that state afterwards: 1 for the pending flag
    // after InvalRect, 9 for the line type just set, 6 for the colormap index found in the current
    // colour.
    double expected;
};
} // namespace

// Installing null: the table's default (no-op, zero or 0.0) or, where the slot is kept, a null
// the dispatcher tests. Either way the dispatcher is callable and answers 0. The three kept slots
// the driver must supply (GetImageTrueColor, GetImageIndexed, IsWindowTrueColor) are left out.
TEST(AcceptSlots, NullInstallsGiveTheTablesDefaults)
{
    // A real colour for the two fixed-colour rows, which pass it inside an array. It is captured
    // by value as a pointer, so it has to stay alive until the loop over the rows has finished.
    ColorPtr color = create_ColorPtrFromRGB(0.5, 0.25, 0.125);
    // The InstallWindowColormap row checks that exactly this pointer is reported back as the
    // installed colortable, although the slot itself was nulled.
    ColortablePtr table = create_ColortablePtr();
    // The rows show that a null slot silences the driver but not the dispatcher's own bookkeeping:
    // position mode, pending flag, draw mode, line type, current colour and last clip region are
    // still updated, and ExposeFcn still clears a pending flag of 1. Rows that zero their Rect
    // first expect it to stay zero on the right edge. The outer rectangle is the odd one, expected
    // with a bottom of 1 where the drawable one has 0.
    const std::vector<NullRow> rows = {
        {"SetWindowTitle", [](MethodRec m) { swm_SetWindowTitle(m, nullptr); }, [](WindowRec w) { wm_SetWindowTitle(w, "t"); return 0.0; }, 0},
        {"GetDriverType", [](MethodRec m) { swm_GetDriverType(m, nullptr); }, [](WindowRec w) { return double(wm_GetDriverType(w)); }, 0},
        {"CloseWindow", [](MethodRec m) { swm_CloseWindow(m, nullptr); }, [](WindowRec w) { wm_CloseWindow(w); return 0.0; }, 0},
        {"GetWindowRect", [](MethodRec m) { swm_GetWindowRect(m, nullptr); }, [](WindowRec w) { Rect r; wm_GetWindowRect(w, &r); return double(r.right); }, 0},
        {"GetWindowOuterRect", [](MethodRec m) { swm_GetWindowOuterRect(m, nullptr); }, [](WindowRec w) { Rect r; wm_GetWindowOuterRect(w, &r); return double(r.bottom); }, 1},
        {"GetDrawableRect", [](MethodRec m) { swm_GetDrawableRect(m, nullptr); }, [](WindowRec w) { Rect r; wm_GetDrawableRect(w, &r); return double(r.bottom); }, 0},
        {"GetVisibleRect", [](MethodRec m) { swm_GetVisibleRect(m, nullptr); }, [](WindowRec w) { Rect r; wm_GetVisibleRect(w, &r); return double(r.right); }, 0},
        {"SetWindowRect", [](MethodRec m) { swm_SetWindowRect(m, nullptr); }, [](WindowRec w) { wm_SetWindowRect(w, &kRect); return double(wm_GetPositionMode(w)); }, 0},
        {"SetWindowOuterRect", [](MethodRec m) { swm_SetWindowOuterRect(m, nullptr); }, [](WindowRec w) { wm_SetWindowOuterRect(w, &kRect); return double(wm_GetPositionMode(w)); }, 1},
        {"SetDrawableRect", [](MethodRec m) { swm_SetDrawableRect(m, nullptr); }, [](WindowRec w) { wm_SetDrawableRect(w, &kRect); return 0.0; }, 0},
        {"HideWindow", [](MethodRec m) { swm_HideWindow(m, nullptr); }, [](WindowRec w) { wm_HideWindow(w); return 0.0; }, 0},
        {"ShowWindow", [](MethodRec m) { swm_ShowWindow(m, nullptr); }, [](WindowRec w) { wm_ShowWindow(w); return 0.0; }, 0},
        {"ShowWindowNoActivate", [](MethodRec m) { swm_ShowWindowNoActivate(m, nullptr); }, [](WindowRec w) { wm_ShowWindowNoActivate(w); return 0.0; }, 0},
        {"InvalRect", [](MethodRec m) { swm_InvalRect(m, nullptr); }, [](WindowRec w) { wm_InvalRect(w, &kRect); return double(wm_IsExposePending(w)); }, 1},
        {"CauseExpose", [](MethodRec m) { swm_CauseExpose(m, nullptr); }, [](WindowRec w) { wm_CauseExpose(w); return double(wm_IsExposePending(w)); }, 1},
        {"FrameRect", [](MethodRec m) { swm_FrameRect(m, nullptr); }, [](WindowRec w) { wm_FrameRect(w, &kRect); return 0.0; }, 0},
        {"FrameRoundRect", [](MethodRec m) { swm_FrameRoundRect(m, nullptr); }, [](WindowRec w) { wm_FrameRoundRect(w, &kRect, 1, 2); return 0.0; }, 0},
        {"PaintRoundRect", [](MethodRec m) { swm_PaintRoundRect(m, nullptr); }, [](WindowRec w) { wm_PaintRoundRect(w, &kRect, 1, 2); return 0.0; }, 0},
        {"LineTo", [](MethodRec m) { swm_LineTo(m, nullptr); }, [](WindowRec w) { wm_LineTo(w, 1, 2); return 0.0; }, 0},
        {"MoveTo", [](MethodRec m) { swm_MoveTo(m, nullptr); }, [](WindowRec w) { wm_MoveTo(w, 1, 2); return 0.0; }, 0},
        {"InstallColortable", [](MethodRec m) { swm_InstallColortable(m, nullptr); }, [](WindowRec w) { wm_InstallColortable(w, kTable); return 0.0; }, 0},
        {"InstallWindowColormap", [](MethodRec m) { swm_InstallWindowColormap(m, nullptr); }, [table](WindowRec w) { wm_InstallWindowColormap(w, table); return double(wm_GetInstalledColortable(w) == table); }, 1},
        {"AllocateFixedColors", [](MethodRec m) { swm_AllocateFixedColors(m, nullptr); }, [color](WindowRec w) { ColorPtr c[1] = {color}; wm_AllocateFixedColors(w, c, 1, 0); return 0.0; }, 0},
        {"DeallocateFixedColors", [](MethodRec m) { swm_DeallocateFixedColors(m, nullptr); }, [color](WindowRec w) { ColorPtr c[1] = {color}; wm_DeallocateFixedColors(w, c, 1, 0); return 0.0; }, 0},
        {"SetFGColor", [](MethodRec m) { swm_SetFGColor(m, nullptr); }, [](WindowRec w) { wm_SetFGColor(w, 1); return 0.0; }, 0},
        {"SetBGColor", [](MethodRec m) { swm_SetBGColor(m, nullptr); }, [](WindowRec w) { wm_SetBGColor(w, 1); return 0.0; }, 0},
        {"SetFGColorPtr", [](MethodRec m) { swm_SetFGColorPtr(m, nullptr); }, [](WindowRec w) { wm_SetFGColorPtr(w, kColor); ColorSpec s; wm_GetCurrentColor(w, &s); return double(s.faceKind); }, ColorKindPtr},
        {"SetFGColormapIndex", [](MethodRec m) { swm_SetFGColormapIndex(m, nullptr); }, [](WindowRec w) { wm_SetFGColormapIndex(w, 6); ColorSpec s; wm_GetCurrentColor(w, &s); return double(s.faceColor); }, 6},
        {"ColormapIndex2ColorPtr", [](MethodRec m) { swm_ColormapIndex2ColorPtr(m, nullptr); }, [](WindowRec w) { wm_ColormapIndex2ColorPtr(w, 1, kColor); return 0.0; }, 0},
        {"SetBGColorPtr", [](MethodRec m) { swm_SetBGColorPtr(m, nullptr); }, [](WindowRec w) { wm_SetBGColorPtr(w, kColor); return 0.0; }, 0},
        {"SetDrawMode", [](MethodRec m) { swm_SetDrawMode(m, nullptr); }, [](WindowRec w) { wm_SetDrawMode(w, 2, nullptr); return double(wm_GetDrawMode(w)); }, 2},
        {"ChangeCursor", [](MethodRec m) { swm_ChangeCursor(m, nullptr); }, [](WindowRec w) { wm_ChangeCursor(w, 1); return 0.0; }, 0},
        {"CreateCustomCursor", [](MethodRec m) { swm_CreateCustomCursor(m, nullptr); }, [](WindowRec w) { wm_CreateCustomCursor(w, 1); return 0.0; }, 0},
        {"SetWindowFont", [](MethodRec m) { swm_SetWindowFont(m, nullptr); }, [](WindowRec w) { wm_SetWindowFont(w, kFont); return 0.0; }, 0},
        {"SetUnadjWindowFont", [](MethodRec m) { swm_SetUnadjWindowFont(m, nullptr); }, [](WindowRec w) { wm_SetUnadjWindowFont(w, kFont); return 0.0; }, 0},
        {"SetTextAlignment", [](MethodRec m) { swm_SetTextAlignment(m, nullptr); }, [](WindowRec w) { wm_SetTextAlignment(w, 1, 2); return 0.0; }, 0},
        {"SetTextRotation", [](MethodRec m) { swm_SetTextRotation(m, nullptr); }, [](WindowRec w) { wm_SetTextRotation(w, 1.0); return 0.0; }, 0},
        {"DrawPoly", [](MethodRec m) { swm_DrawPoly(m, nullptr); }, [](WindowRec w) { wm_DrawPoly(w, &g_poly, 1, 2); return 0.0; }, 0},
        {"PaintArc", [](MethodRec m) { swm_PaintArc(m, nullptr); }, [](WindowRec w) { wm_PaintArc(w, &kRect, 1, 2); return 0.0; }, 0},
        {"FrameArc", [](MethodRec m) { swm_FrameArc(m, nullptr); }, [](WindowRec w) { wm_FrameArc(w, &kRect, 1, 2); return 0.0; }, 0},
        {"PaintRect", [](MethodRec m) { swm_PaintRect(m, nullptr); }, [](WindowRec w) { wm_PaintRect(w, &kRect); return 0.0; }, 0},
        {"PaintPoly", [](MethodRec m) { swm_PaintPoly(m, nullptr); }, [](WindowRec w) { wm_PaintPoly(w, &g_poly, 1, 2); return 0.0; }, 0},
        {"RenderPoly", [](MethodRec m) { swm_RenderPoly(m, nullptr); }, [](WindowRec w) { wm_RenderPoly(w, &g_poly, &g_spec); return 0.0; }, 0},
        {"EraseRect", [](MethodRec m) { swm_EraseRect(m, nullptr); }, [](WindowRec w) { wm_EraseRect(w, &kRect); return 0.0; }, 0},
        {"FrameOval", [](MethodRec m) { swm_FrameOval(m, nullptr); }, [](WindowRec w) { wm_FrameOval(w, &kRect); return 0.0; }, 0},
        {"PaintOval", [](MethodRec m) { swm_PaintOval(m, nullptr); }, [](WindowRec w) { wm_PaintOval(w, &kRect); return 0.0; }, 0},
        {"PaintDot", [](MethodRec m) { swm_PaintDot(m, nullptr); }, [](WindowRec w) { wm_PaintDot(w, &kRect); return 0.0; }, 0},
        {"SetWindowStyle", [](MethodRec m) { swm_SetWindowStyle(m, nullptr); }, [](WindowRec w) { wm_SetWindowStyle(w, 1); return 0.0; }, 0},
        {"PixelWidthPerIn", [](MethodRec m) { swm_PixelWidthPerIn(m, nullptr); }, [](WindowRec w) { return wm_PixelWidthPerIn(w); }, 0.0},
        {"PixelHeightPerIn", [](MethodRec m) { swm_PixelHeightPerIn(m, nullptr); }, [](WindowRec w) { return wm_PixelHeightPerIn(w); }, 0.0},
        // The 0.0 default, not the screen's pixels per point (set to 2.0 around the table).
        {"PixelsPerPoint", [](MethodRec m) { swm_PixelsPerPoint(m, nullptr); }, [](WindowRec w) { return wm_PixelsPerPoint(w); }, 0.0},
        {"SetLineType", [](MethodRec m) { swm_SetLineType(m, nullptr); }, [](WindowRec w) { wm_SetLineType(w, 9); return double(wm_GetLineType(w)); }, 9},
        {"SetLineWidth", [](MethodRec m) { swm_SetLineWidth(m, nullptr); }, [](WindowRec w) { wm_SetLineWidth(w, 1, 2); return 0.0; }, 0},
        {"SetLineJoin", [](MethodRec m) { swm_SetLineJoin(m, nullptr); }, [](WindowRec w) { wm_SetLineJoin(w, 1); return 0.0; }, 0},
        {"SetLineCap", [](MethodRec m) { swm_SetLineCap(m, nullptr); }, [](WindowRec w) { wm_SetLineCap(w, 1); return 0.0; }, 0},
        {"PolyLine", [](MethodRec m) { swm_PolyLine(m, nullptr); }, [](WindowRec w) { wm_PolyLine(w, g_points, 2, 0); return 0.0; }, 0},
        {"PolyLineRP3", [](MethodRec m) { swm_PolyLineRP3(m, nullptr); }, [](WindowRec w) { wm_PolyLineRP3(w, 1, 2); return 0.0; }, 0},
        {"WarpTriangle", [](MethodRec m) { swm_WarpTriangle(m, nullptr); }, [](WindowRec w) { wm_WarpTriangle(w, 1, 2, 3, 4, 5, 6); return 0.0; }, 0},
        {"WarpImage", [](MethodRec m) { swm_WarpImage(m, nullptr); }, [](WindowRec w) { wm_WarpImage(w, 1, 2, 3, 4, 5, 6, 7, 8, 9); return 0.0; }, 0},
        {"WarpImageTrueColor", [](MethodRec m) { swm_WarpImageTrueColor(m, nullptr); }, [](WindowRec w) { wm_WarpImageTrueColor(w, 1, 2, 3, 4, 5, 6, 7, 8, 9); return 0.0; }, 0},
        {"FillInterpPoly", [](MethodRec m) { swm_FillInterpPoly(m, nullptr); }, [](WindowRec w) { wm_FillInterpPoly(w, 1, 2, 3); return 0.0; }, 0},
        {"DrawInterpPoly", [](MethodRec m) { swm_DrawInterpPoly(m, nullptr); }, [](WindowRec w) { wm_DrawInterpPoly(w, 1, 2, 3); return 0.0; }, 0},
        {"TilbTib", [](MethodRec m) { swm_TilbTib(m, nullptr); }, [](WindowRec w) { wm_TilbTib(w, 1, 2, 3); return 0.0; }, 0},
        {"BlitTrue32", [](MethodRec m) { swm_BlitTrue32(m, nullptr); }, [](WindowRec w) { wm_BlitTrue32(w, 1, 2); return 0.0; }, 0},
        {"GetTrueColorPixelInfo", [](MethodRec m) { swm_GetTrueColorPixelInfo(m, nullptr); }, [](WindowRec w) { wm_GetTrueColorPixelInfo(w, &g_info); return 0.0; }, 0},
        {"WinSysBitBlit", [](MethodRec m) { swm_WinSysBitBlit(m, nullptr); }, [](WindowRec w) { wm_WinSysBitBlit(w, 1, 2); return 0.0; }, 0},
        {"CreateWinSysBitData32", [](MethodRec m) { swm_CreateWinSysBitData32(m, nullptr); }, [](WindowRec w) { return double(wm_CreateWinSysBitData32(w, 1, 2, 1)); }, 0},
        {"CreateWinSysBitData", [](MethodRec m) { swm_CreateWinSysBitData(m, nullptr); }, [](WindowRec w) { return double(wm_CreateWinSysBitData(w, 1, 2, 3, 4)); }, 0},
        {"FreeWinSysBitData", [](MethodRec m) { swm_FreeWinSysBitData(m, nullptr); }, [](WindowRec w) { wm_FreeWinSysBitData(w, 1); return 0.0; }, 0},
        {"Point", [](MethodRec m) { swm_Point(m, nullptr); }, [](WindowRec w) { wm_Point(w, 1, 2); return 0.0; }, 0},
        {"KeydownFcn", [](MethodRec m) { swm_KeydownFcn(m, nullptr); }, [](WindowRec w) { wm_KeydownFcn(w, 1); return 0.0; }, 0},
        {"KeyupFcn", [](MethodRec m) { swm_KeyupFcn(m, nullptr); }, [](WindowRec w) { wm_KeyupFcn(w, 1); return 0.0; }, 0},
        {"ButtondownFcn", [](MethodRec m) { swm_ButtondownFcn(m, nullptr); }, [](WindowRec w) { wm_ButtondownFcn(w, 1); return 0.0; }, 0},
        {"ButtonmotionFcn", [](MethodRec m) { swm_ButtonmotionFcn(m, nullptr); }, [](WindowRec w) { wm_ButtonmotionFcn(w, 1); return 0.0; }, 0},
        {"ButtonupFcn", [](MethodRec m) { swm_ButtonupFcn(m, nullptr); }, [](WindowRec w) { wm_ButtonupFcn(w, 1); return 0.0; }, 0},
        {"ExposeFcn", [](MethodRec m) { swm_ExposeFcn(m, nullptr); }, [](WindowRec w) { wm_SetExposePending(w, 1); wm_ExposeFcn(w); return double(wm_IsExposePending(w)); }, 0},
        {"ResizeFcn", [](MethodRec m) { swm_ResizeFcn(m, nullptr); }, [](WindowRec w) { wm_ResizeFcn(w); return 0.0; }, 0},
        {"PaintWindowNow", [](MethodRec m) { swm_PaintWindowNow(m, nullptr); }, [](WindowRec w) { wm_PaintWindowNow(w); return 0.0; }, 0},
        {"SetWindowResize", [](MethodRec m) { swm_SetWindowResize(m, nullptr); }, [](WindowRec w) { wm_SetWindowResize(w, 1); return 0.0; }, 0},
        {"SetWindowBackingStore", [](MethodRec m) { swm_SetWindowBackingStore(m, nullptr); }, [](WindowRec w) { wm_SetWindowBackingStore(w, 1); return 0.0; }, 0},
        {"SetFixedMenuBar", [](MethodRec m) { swm_SetFixedMenuBar(m, nullptr); }, [](WindowRec w) { wm_SetFixedMenuBar(w, 1); return 0.0; }, 0},
        {"IsWindowVisible", [](MethodRec m) { swm_IsWindowVisible(m, nullptr); }, [](WindowRec w) { return double(wm_IsWindowVisible(w)); }, 0},
        {"SetWindowScrolled", [](MethodRec m) { swm_SetWindowScrolled(m, nullptr); }, [](WindowRec w) { wm_SetWindowScrolled(w, 1); return 0.0; }, 0},
        {"GetZPolyMin", [](MethodRec m) { swm_GetZPolyMin(m, nullptr); }, [](WindowRec w) { return double(wm_GetZPolyMin(w)); }, 0},
        {"GetScreenDepth", [](MethodRec m) { swm_GetScreenDepth(m, nullptr); }, [](WindowRec w) { return double(wm_GetScreenDepth(w)); }, 0},
        {"GetVisualType", [](MethodRec m) { swm_GetVisualType(m, nullptr); }, [](WindowRec w) { return double(wm_GetVisualType(w)); }, 0},
        {"GetBGColor", [](MethodRec m) { swm_GetBGColor(m, nullptr); }, [](WindowRec w) { return double(wm_GetBGColor(w)); }, 0},
        {"GetTextExtent", [](MethodRec m) { swm_GetTextExtent(m, nullptr); }, [](WindowRec w) { Rect r = {0, 0, 0, 0}; wm_GetTextExtent(w, "a", &r); return double(r.right); }, 0},
        {"StringHeight", [](MethodRec m) { swm_StringHeight(m, nullptr); }, [](WindowRec w) { return double(wm_StringHeight(w)); }, 0},
        {"StringDescent", [](MethodRec m) { swm_StringDescent(m, nullptr); }, [](WindowRec w) { return double(wm_StringDescent(w)); }, 0},
        {"LineSpacing", [](MethodRec m) { swm_LineSpacing(m, nullptr); swm_StringHeight(m, nullptr); swm_StringDescent(m, nullptr); }, [](WindowRec w) { return double(wm_LineSpacing(w)); }, 0},
        {"StringWidth", [](MethodRec m) { swm_StringWidth(m, nullptr); }, [](WindowRec w) { return double(wm_StringWidth(w, "abc")); }, 0},
        {"DrawString", [](MethodRec m) { swm_DrawString(m, nullptr); }, [](WindowRec w) { wm_DrawString(w, "abc"); return 0.0; }, 0},
        {"GetDeviceFontExtent", [](MethodRec m) { swm_GetDeviceFontExtent(m, nullptr); }, [](WindowRec w) { Rect r = {0, 0, 0, 0}; wm_GetDeviceFontExtent(w, kFont, "a", 72, &r); return double(r.right); }, 0},
        {"GetClipRegion", [](MethodRec m) { swm_GetClipRegion(m, nullptr); }, [](WindowRec w) { return double(wm_GetClipRegion(w) != nullptr); }, 0},
        {"SetClipRegion", [](MethodRec m) { swm_SetClipRegion(m, nullptr); }, [](WindowRec w) { wm_SetClipRegion(w, kRegion); return double(wm_GetLastClipRegion(w) == kRegion); }, 1},
        {"SetControlTemplateRegion", [](MethodRec m) { swm_SetControlTemplateRegion(m, nullptr); }, [](WindowRec w) { wm_SetControlTemplateRegion(w, kRegion); return 0.0; }, 0},
        {"SetOffscreenDrawing", [](MethodRec m) { swm_SetOffscreenDrawing(m, nullptr); }, [](WindowRec w) { wm_SetOffscreenDrawing(w, 1); return 0.0; }, 0},
        {"EnableOffscreenDrawing", [](MethodRec m) { swm_EnableOffscreenDrawing(m, nullptr); }, [](WindowRec w) { wm_EnableOffscreenDrawing(w, 1); return 0.0; }, 0},
        {"BlitOffscreenBuffer", [](MethodRec m) { swm_BlitOffscreenBuffer(m, nullptr); }, [](WindowRec w) { wm_BlitOffscreenBuffer(w); return 0.0; }, 0},
        {"DrawStringIntoBitmap", [](MethodRec m) { swm_DrawStringIntoBitmap(m, nullptr); }, [](WindowRec w) { return double(wm_DrawStringIntoBitmap(w, "a", 1)); }, 0},
        {"DestroyWindow", [](MethodRec m) { swm_DestroyWindow(m, nullptr); }, [](WindowRec w) { wm_DestroyWindow(w); return double(gwr_winSysData(w) == nullptr); }, 1},
        {"CreateToolbar", [](MethodRec m) { swm_CreateToolbar(m, nullptr); }, [](WindowRec w) { return double(wm_CreateToolbar(w)); }, 0},
        {"CreateWSCData", [](MethodRec m) { swm_CreateWSCData(m, nullptr); }, [](WindowRec w) { return double(wm_CreateWSCData(w, 1, 2, 3)); }, 0},
        {"DestroyWSCData", [](MethodRec m) { swm_DestroyWSCData(m, nullptr); }, [](WindowRec w) { wm_DestroyWSCData(w, 1); return 0.0; }, 0},
        {"UIMenuFcn", [](MethodRec m) { swm_UIMenuFcn(m, nullptr); }, [](WindowRec w) { wm_UIMenuFcn(w, nullptr); return 0.0; }, 0},
        {"get_event_button", [](MethodRec m) { swm_get_event_button(m, nullptr); }, [](WindowRec w) { return double(wm_get_event_button(w, 1)); }, 0},
        {"get_event_type", [](MethodRec m) { swm_get_event_type(m, nullptr); }, [](WindowRec w) { return double(wm_get_event_type(w, 1)); }, 0},
        {"get_event_point", [](MethodRec m) { swm_get_event_point(m, nullptr); }, [](WindowRec w) { return double(wm_get_event_point(w, 1)); }, 0},
        {"get_event_local_point", [](MethodRec m) { swm_get_event_local_point(m, nullptr); }, [](WindowRec w) { return double(wm_get_event_local_point(w, 1)); }, 0},
        {"get_event_screen_point", [](MethodRec m) { swm_get_event_screen_point(m, nullptr); }, [](WindowRec w) { return double(wm_get_event_screen_point(w, 1)); }, 0},
        {"get_event_char", [](MethodRec m) { swm_get_event_char(m, nullptr); }, [](WindowRec w) { return double(wm_get_event_char(w, 1)); }, 0},
        {"get_event_time", [](MethodRec m) { swm_get_event_time(m, nullptr); }, [](WindowRec w) { return double(wm_get_event_time(w, 1)); }, 0},
        {"get_event_shift_key", [](MethodRec m) { swm_get_event_shift_key(m, nullptr); }, [](WindowRec w) { return double(wm_get_event_shift_key(w, 1)); }, 0},
        {"get_event_select_type", [](MethodRec m) { swm_get_event_select_type(m, nullptr); }, [](WindowRec w) { return double(wm_get_event_select_type(w, 1)); }, 0},
        {"copy_event", [](MethodRec m) { swm_copy_event(m, nullptr); }, [](WindowRec w) { return double(wm_copy_event(w, 1)); }, 0},
    };
    // The setting is shared by the whole process, not kept in the table, which is why it is set
    // once around the loop and put back to 1.0 afterwards for the tests that follow.
    ws_SetScreenPixelsPerPoint(2.0);
    for (const NullRow &row : rows) {
        SCOPED_TRACE(row.label);
        // Start from a full driver so that the null install really replaces something.
        RecordingDriver d;
        // Acts on the driver's live table, the one d.window already uses, so the dispatcher called
        // next sees the change.
        row.install_null(d.methods);
        // Drops anything recorded up to this point, so that the emptiness check below covers the
        // dispatcher call alone.
        d.clear();
        // Exact comparison of doubles is fine here: the expected values are small whole numbers,
        // and 0.0 for the pixel measures.
        EXPECT_EQ(row.run(d.window), row.expected);
        // The message operand is evaluated only when the assertion fails, so front() is never
        // called on an empty vector. On failure it names the first driver call that got through.
        EXPECT_TRUE(d.calls.empty()) << d.calls.front();
    }
    ws_SetScreenPixelsPerPoint(1.0);
    // Done after the loop because the rows' lambdas hold these pointers, and by now each driver
    // that was handed them has gone out of scope.
    destroy_ColortablePtr(table);
    destroy_ColorPtr(color);
}

// Kept slots are stored as null, so the dispatchers that test them behave as "never supplied";
// the no-op slots that wm_GetDeviceFontExtent and wm_PixelsPerPoint test get a function instead.
TEST(AcceptSlots, KeptSlotsFallBackWhileDefaultedSlotsDoNot)
{
    // Keeps the full driver this time, so that the fallback's own calls can be seen in the record.
    RecordingDriver d;
    // 12 and 3 are chosen to add up to 15, a value neither slot returns alone, so the result
    // proves that both were asked and summed.
    d.set_result("StringHeight", 12);
    d.set_result("StringDescent", 3);
    swm_LineSpacing(d.methods, nullptr); // kept: the sum of height and descent
    EXPECT_EQ(wm_LineSpacing(d.window), 15);
    // The fallback asks for the height before the descent, and each once. LineSpacing itself is
    // absent because its slot now holds null.
    EXPECT_EQ(d.calls, Calls({"StringHeight(w)", "StringDescent(w)"}));

    // Never installed on a fresh table: the fallbacks of the text run.
    Bare b;
    // A value other than 1.0 and 0.0, so the next check can tell the screen's setting apart from
    // both the usual setting and the slot's default.
    ws_SetScreenPixelsPerPoint(1.5);
    EXPECT_EQ(wm_PixelsPerPoint(b.w), 1.5);
    // From here the slot holds the table's default function and no longer null. The dispatcher
    // therefore calls it and returns its 0.0; a null install is not the same as never having
    // installed anything, which gave 1.5 just above.
    swm_PixelsPerPoint(b.m, nullptr);
    EXPECT_EQ(wm_PixelsPerPoint(b.w), 0.0);
    // Puts back the process-wide value, since later tests do not set it themselves.
    ws_SetScreenPixelsPerPoint(1.0);
}

// Dispatchers whose slot the table lets them test: with the slot never installed they call
// nothing and answer 0.
TEST(AcceptSlots, GuardedDispatchersOnAFreshTable)
{
    // Only wm_Create has touched this table, so a slot is either null or one of the no-ops
    // installed at creation. The RecordingDriver is left out because it fills the slots.
    Bare b;
    // Any non-null address serves; the test never reads it back. wr_Create leaves this field null.
    swr_winSysData(b.w, &b);
    // This call and the ones after it, down to BlitOffscreenBuffer, have no result to compare. The
    // check is that they return at all: calling through a null slot would end the test program.
    wm_SetBGColor(b.w, 1);
    wm_SetLineJoin(b.w, 1);
    wm_SetLineCap(b.w, 1);
    wm_SetFixedMenuBar(b.w, 1);
    wm_SetOffscreenDrawing(b.w, 1);
    wm_EnableOffscreenDrawing(b.w, 1);
    wm_BlitOffscreenBuffer(b.w);
    EXPECT_EQ(wm_GetDriverType(b.w), 0);
    // The ten accessors share one signature, which lets a single loop cover them. A new accessor
    // of the same shape only needs adding to this list.
    int32_t (*accessors[])(WindowRec, intptr_t) = {
        wm_get_event_button, wm_get_event_type, wm_get_event_point, wm_get_event_local_point,
        wm_get_event_screen_point, wm_get_event_char, wm_get_event_time, wm_get_event_shift_key,
        wm_get_event_select_type, wm_copy_event};
    // The event passed is 0xFF rather than 0, so an accessor that wrongly handed its argument back
    // could not be mistaken for one that answers 0.
    for (auto get : accessors) EXPECT_EQ(get(b.w, 0xFF), 0);
    // Handlers wm_Create installs as no-ops.
    wm_KeydownFcn(b.w, 1);
    // As with the key-down call before it, returning normally is the whole check for these input
    // handlers.
    wm_KeyupFcn(b.w, 1);
    wm_ButtondownFcn(b.w, 1);
    wm_ButtonmotionFcn(b.w, 1);
    wm_ButtonupFcn(b.w, 1);
    // Raised first so that the 0 read afterwards must come from wm_ExposeFcn; on a fresh table the
    // flag would be 0 anyway. The clearing is thus shown to happen even when the handler does
    // nothing.
    wm_SetExposePending(b.w, 1);
    wm_ExposeFcn(b.w);
    EXPECT_EQ(wm_IsExposePending(b.w), 0);
    wm_ResizeFcn(b.w);
    // Takes a made-up region address, so this call must not look at what the region points to.
    wm_SetControlTemplateRegion(b.w, kRegion);
}

namespace {
// Four functions that do nothing; the getter test cares about their addresses only. Each signature
// has to match the function type of its slot, or the install would not compile.
void line_width_a(WindowRec, intptr_t, intptr_t) {}
void paint_rect_a(WindowRec, const Rect *) {}
void erase_rect_a(WindowRec, const Rect *) {}
void fg_color_a(WindowRec, intptr_t) {}
} // namespace

// The four getters: null before any install, the default after a null install, the function
// itself after a real install, and the latest install wins.
TEST(AcceptSlots, GettersReportTheInstalledFunction)
{
    // The test moves through three stages on one table: nothing installed, a real function
    // installed, then null installed over it. The order matters, because the last stage also shows
    // that a later install replaces an earlier one.
    Bare b;
    // Each variable starts out holding a real function, so the null expected below must have been
    // written by the getter and cannot be left over from the start.
    wm_SetLineWidth_fn lw = line_width_a;
    wm_PaintRect_fn pr = paint_rect_a;
    wm_EraseRect_fn er = erase_rect_a;
    wm_SetFGColor_fn fg = fg_color_a;
    // The getters report through an out-parameter and take the table, not the window. They read
    // the slot as it stands, without putting a default in place of null.
    gwm_SetLineWidth(b.m, &lw);
    gwm_PaintRect(b.m, &pr);
    gwm_EraseRect(b.m, &er);
    gwm_SetFGColor(b.m, &fg);
    EXPECT_EQ(lw, nullptr);
    EXPECT_EQ(pr, nullptr);
    EXPECT_EQ(er, nullptr);
    EXPECT_EQ(fg, nullptr);

    // Installs go to the same table the getters read, and no window is involved.
    swm_SetLineWidth(b.m, line_width_a);
    swm_PaintRect(b.m, paint_rect_a);
    swm_EraseRect(b.m, erase_rect_a);
    swm_SetFGColor(b.m, fg_color_a);
    gwm_SetLineWidth(b.m, &lw);
    gwm_PaintRect(b.m, &pr);
    gwm_EraseRect(b.m, &er);
    gwm_SetFGColor(b.m, &fg);
    // Checks identity: the slot stores the function itself, not a wrapper around it.
    EXPECT_EQ(lw, &line_width_a);
    EXPECT_EQ(pr, &paint_rect_a);
    EXPECT_EQ(er, &erase_rect_a);
    EXPECT_EQ(fg, &fg_color_a);

    // For these four slots a null install stores a callable default, unlike the kept slots, which
    // store the null.
    swm_SetLineWidth(b.m, nullptr);
    swm_PaintRect(b.m, nullptr);
    swm_EraseRect(b.m, nullptr);
    swm_SetFGColor(b.m, nullptr);
    gwm_SetLineWidth(b.m, &lw);
    gwm_PaintRect(b.m, &pr);
    gwm_EraseRect(b.m, &er);
    gwm_SetFGColor(b.m, &fg);
    // ASSERT rather than EXPECT, because the pointers are called directly below and a null one
    // would crash instead of failing the test.
    ASSERT_NE(lw, nullptr);
    ASSERT_NE(pr, nullptr);
    ASSERT_NE(er, nullptr);
    ASSERT_NE(fg, nullptr);
    // Not null is not enough by itself, since the function from the previous stage is not null
    // either; this shows that it was really replaced.
    EXPECT_NE(pr, &paint_rect_a);
    lw(b.w, 1, 2); // the defaults do nothing
    pr(b.w, &kRect);
    er(b.w, &kRect);
    fg(b.w, 3);
}

// A fresh table: every state field at its initial value.
TEST(AcceptTable, FreshStateMatchesTheInitialValues)
{
    // No installs and no setters run before the reads, so the values seen are those wm_Create left
    // in the table.
    Bare b;
    EXPECT_EQ(wm_GetPositionMode(b.w), 0);
    EXPECT_EQ(wm_IsExposePending(b.w), 0);
    EXPECT_EQ(wm_GetScale(b.w), 1.0);
    // Starts at -1 so that the zeros below prove wm_GetPen wrote both outputs.
    int16_t h = -1, v = -1;
    wm_GetPen(b.w, &h, &v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(wm_GetDrawMode(b.w), 0);
    EXPECT_EQ(wm_GetDrawModeColor(b.w), nullptr);
    EXPECT_EQ(wm_GetLineType(b.w), 0);
    EXPECT_EQ(wm_GetMarkerSize(b.w), 1.0);
    // The initial marker is 13, not 0. The template-copy test relies on the same number to show
    // that a marker set on the template does not travel.
    EXPECT_EQ(wm_GetLineMarker(b.w), 13);
    // The current colour and the marker colour are read through getters of the same signature, so
    // both can be held to the same seven zero fields.
    for (auto get : {wm_GetCurrentColor, wm_GetMarkerColor}) {
        ColorSpec s;
        // Fills the struct with non-zero bytes first. A field the getter failed to write would
        // read as repeated 0x5A bytes and not as 0, so stale memory cannot pass for a correct
        // initial value.
        std::memset(&s, 0x5A, sizeof s);
        get(b.w, &s);
        EXPECT_EQ(s.faceKind, 0);
        EXPECT_EQ(s.edgeKind, 0);
        EXPECT_EQ(s.faceColor, 0);
        EXPECT_EQ(s.edgeColor, 0);
        EXPECT_EQ(s.polyArg, 0);
        EXPECT_EQ(s.faceArg, 0);
        EXPECT_EQ(s.edgeArg, 0);
    }
    EXPECT_EQ(wm_GetInstalledColortable(b.w), nullptr);
    // wm_SkipResize stores its argument and returns the previous value, so reading the setting
    // means writing one. Passing 0 writes back the value expected there and leaves the state as it
    // was.
    EXPECT_EQ(wm_SkipResize(b.w, 0), 0);
    EXPECT_EQ(wm_GetLastClipRegion(b.w), nullptr);
    EXPECT_EQ(wm_GetCurrentEdit(b.w), nullptr);
    EXPECT_EQ(wm_GetPrintingFlag(b.w), 0);
    EXPECT_EQ(wm_GetFontCache(b.w), nullptr);
}

// The copy takes exactly the sixteen window-system handlers of the template, as they are, and
// nothing else: not the other slots and not the state.
TEST(AcceptTable, CreateWithWSIfcnsCopiesTheSixteenHandlersOnly)
{
    // The template must have its slots filled, otherwise a handler that was not copied could not
    // be told from one that was null to begin with.
    RecordingDriver d;
    // This and the following setters move the template's state away from its initial values, for
    // example the marker from 13 to 2 and the scale from 1.0 to 3.0. Without that, the check for
    // fresh state at the end would pass even if the copy carried the state along.
    wm_SetLineMarker(d.window, 2);
    wm_SetScale(d.window, 3.0);
    wm_SetMarkerSize(d.window, 4.0);
    wm_SetPrintingFlag(d.window, 1);
    wm_SetExposePending(d.window, 1);
    // Would hold back resizes if it were copied, so the ResizeFcn row below doubles as a check
    // that it is not.
    wm_SkipResize(d.window, 1);
    wm_SetPositionMode(d.window, 1);
    wm_SetLineType(d.window, 4);
    // Only its address is used, as a recognisable non-null value for the font cache and later for
    // the window's system data. It is never read.
    int cache;
    wm_SetFontCache(d.window, reinterpret_cast<DeviceFontCache>(&cache));

    // The result is a separate table that this test owns. The template still belongs to d, so copy
    // needs its own wm_Destroy.
    MethodRec copy = wm_CreateWithWSIfcns(d.methods);
    WindowRec w = wr_Create();
    swr_winMethods(w, copy);
    swr_winSysData(w, &cache);
    // The driver writes "w" for its own window only; any other window appears as an address. The
    // copied handlers still record into d, so the address in the call proves that the copy's
    // window was passed on.
    const std::string cw = fmt(w);
    ColorPtr colors[1] = {create_ColorPtr()};

    // A check of one copied handler. The lambdas capture by reference, which is fine because they
    // run within this same scope.
    struct Row {
        const char *label;
        std::function<void()> run;
        // Compared as a prefix of the single recorded call, so AllocateFixedColors can leave off
        // the arguments after the window. An empty string means that no call at all is expected.
        std::string expected;
    } rows[] = {
        {"DrawStringIntoBitmap", [&] { wm_DrawStringIntoBitmap(w, "a", 1); }, "DrawStringIntoBitmap(" + cw + ", \"a\", 1)"},
        {"ExposeFcn", [&] { wm_ExposeFcn(w); }, "ExposeFcn(" + cw + ")"},
        {"ResizeFcn", [&] { wm_ResizeFcn(w); }, "ResizeFcn(" + cw + ")"}, // SkipResize not copied
        {"KeydownFcn", [&] { wm_KeydownFcn(w, 1); }, "KeydownFcn(" + cw + ", 1)"},
        {"KeyupFcn", [&] { wm_KeyupFcn(w, 2); }, "KeyupFcn(" + cw + ", 2)"},
        {"ButtondownFcn", [&] { wm_ButtondownFcn(w, 3); }, "ButtondownFcn(" + cw + ", 3)"},
        {"ButtonmotionFcn", [&] { wm_ButtonmotionFcn(w, 4); }, "ButtonmotionFcn(" + cw + ", 4)"},
        {"ButtonupFcn", [&] { wm_ButtonupFcn(w, 5); }, "ButtonupFcn(" + cw + ", 5)"},
        {"CloseWindow", [&] { wm_CloseWindow(w); }, "CloseWindow(" + cw + ")"},
        {"AllocateFixedColors", [&] { wm_AllocateFixedColors(w, colors, 1, 6); }, "AllocateFixedColors(" + cw},
        {"DeallocateFixedColors", [&] { wm_DeallocateFixedColors(w, colors, 1, 7); }, ""}, // nothing registered
        {"CreateWSCData", [&] { wm_CreateWSCData(w, 1, 2, 3); }, "CreateWSCData(" + cw + ", 1, 2, 3)"},
        {"DestroyWSCData", [&] { wm_DestroyWSCData(w, 8); }, "DestroyWSCData(" + cw + ", 8)"},
        {"CreateToolbar", [&] { wm_CreateToolbar(w); }, "CreateToolbar(" + cw + ")"},
        {"UIMenuFcn", [&] { wm_UIMenuFcn(w, "m"); }, "UIMenuFcn(" + cw + ", \"m\")"},
        {"SetFixedMenuBar", [&] { wm_SetFixedMenuBar(w, 9); }, "SetFixedMenuBar(" + cw + ", 9)"},
    };
    // There is one row for each of the sixteen copied handlers, so a handler dropped from the copy
    // fails under its own label.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // One driver serves all rows here, so its record has to be emptied before each of them.
        d.clear();
        row.run();
        // DeallocateFixedColors is the row that lands here. An empty prefix would match any call,
        // so this case needs a check of its own.
        if (row.expected.empty()) {
            EXPECT_TRUE(d.calls.empty());
        } else {
            // Has to stop the test when it fails, because the next line reads element 0.
            ASSERT_EQ(d.calls.size(), 1u);
            // rfind with position 0 looks only at the start of the string, so a result of 0 means
            // "begins with". The complete call is printed on failure.
            EXPECT_EQ(d.calls[0].rfind(row.expected, 0), 0u) << d.calls[0];
        }
    }

    // Other slots are not copied: the guarded ones call nothing, the getters see null.
    d.clear();
    // These slots are filled in the template. If the copy had taken them, the calls would appear
    // in d.calls, which must still be empty at the end of the group.
    wm_SetBGColor(w, 1);
    wm_SetLineJoin(w, 1);
    wm_SetLineCap(w, 1);
    wm_BlitOffscreenBuffer(w);
    wm_SetOffscreenDrawing(w, 1);
    wm_EnableOffscreenDrawing(w, 1);
    // The template's own functions would also have recorded the call, so the 0 here and the empty
    // record further down support each other.
    EXPECT_EQ(wm_GetDriverType(w), 0);
    EXPECT_EQ(wm_get_event_type(w, 1), 0);
    EXPECT_EQ(wm_copy_event(w, 1), 0);
    EXPECT_TRUE(d.calls.empty());
    wm_SetLineWidth_fn lw;
    wm_PaintRect_fn pr;
    wm_EraseRect_fn er;
    wm_SetFGColor_fn fg;
    // Asks the copy's table, not the template's.
    gwm_SetLineWidth(copy, &lw);
    gwm_PaintRect(copy, &pr);
    gwm_EraseRect(copy, &er);
    gwm_SetFGColor(copy, &fg);
    // Null, and not the default function that a null install would store: wm_CreateWithWSIfcns
    // leaves these slots exactly as on a table where nothing was installed.
    EXPECT_EQ(lw, nullptr);
    EXPECT_EQ(pr, nullptr);
    EXPECT_EQ(er, nullptr);
    EXPECT_EQ(fg, nullptr);

    // State starts fresh.
    EXPECT_EQ(wm_GetLineMarker(w), 13);
    // Each value checked in this group differs from the one set on the template earlier, so a
    // match can only mean that the copy started afresh.
    EXPECT_EQ(wm_GetScale(w), 1.0);
    EXPECT_EQ(wm_GetMarkerSize(w), 1.0);
    EXPECT_EQ(wm_GetPrintingFlag(w), 0);
    EXPECT_EQ(wm_GetPositionMode(w), 0);
    EXPECT_EQ(wm_GetLineType(w), 0);
    EXPECT_EQ(wm_GetFontCache(w), nullptr);
    // The template holds 1 here. The 0 returned is the copy's previous value, shown by the swap
    // that wm_SkipResize performs.
    EXPECT_EQ(wm_SkipResize(w, 0), 0);

    // The colour was created by this test, and passing it to the allocate and deallocate calls did
    // not hand it over.
    destroy_ColorPtr(colors[0]);
    // Window before table, as in Bare. The driver destroys its own window and table when it goes
    // out of scope.
    wr_Destroy(w);
    wm_Destroy(copy);
}

// A template whose copied slots were never installed passes its nulls on: the guarded ones stay
// silent on the copy.
TEST(AcceptTable, CreateWithWSIfcnsCopiesNullsAsTheyAre)
{
    // Its table comes straight from wm_Create, so the slots taken over are a mix of nulls and
    // no-op handlers.
    Bare t;
    MethodRec copy = wm_CreateWithWSIfcns(t.m);
    WindowRec w = wr_Create();
    swr_winMethods(w, copy);
    // The slot was null in the template and is null in the copy, so the dispatcher answers 0
    // without calling anything. SetFixedMenuBar on the next line follows the same path but has no
    // result to check.
    EXPECT_EQ(wm_DrawStringIntoBitmap(w, "a", 1), 0);
    wm_SetFixedMenuBar(w, 1);
    // The template's no-op handlers come along.
    wm_KeydownFcn(w, 1);
    // Completes without a call through null, which shows that the creation-time handlers were
    // copied as well as the nulls.
    wm_ExposeFcn(w);
    wm_ResizeFcn(w);
    wr_Destroy(w);
    wm_Destroy(copy);

    // Set up only now, after the template and the first copy exist, so that the failure falls on
    // the call inside the try block and not on the preparation.
    qztest::AllocationFaults faults(1);
    try {
        // The result is not kept because the call must not return normally.
        wm_CreateWithWSIfcns(t.m);
        // Reached only if no error was raised. It keeps the test from passing silently when the
        // allocation succeeds.
        FAIL() << "expected the out-of-memory error";
    } catch (const qzgui::HostError &e) {
        // Checks the error number as well as the type, since HostError also carries other
        // failures, such as the driver errors raised in the expose test.
        EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
    }
}

// wm_Destroy frees the table and its draw-mode copy, and nothing the host still owns.
TEST(AcceptTable, DestroyFreesOnlyWhatTheTableOwns)
{
    // The colortable, the cache and the colour are made before the allocation counter is set up,
    // so they do not count in its totals. The zeros expected later therefore speak only of memory
    // taken for the window, the table and what the table made for itself.
    ColortablePtr table = create_ColortablePtr();
    utSet cache = utCreateSet();
    ColorPtr mine = create_ColorPtrFromRGB(0.1, 0.2, 0.3);
    // Only the addresses matter; they are handed over as a clip region and an edit pointer and are
    // never read as ints.
    int region, edit;
    {
        // Built without an argument, the guard is used here only for its counts of live blocks,
        // not to force a failure.
        qztest::AllocationFaults faults;
        MethodRec m = wm_Create();
        WindowRec w = wr_Create();
        swr_winMethods(w, m);
        // These null installs put the table's defaults, or a tested null, into the slots that the
        // dispatchers below go through. No driver is present in this test to supply them.
        swm_SetDrawMode(m, nullptr);
        swm_SetFGColorPtr(m, nullptr);
        swm_SetClipRegion(m, nullptr);
        wm_SetDrawMode(w, 1, mine); // the table now holds a copy
        // From here to the marker fill colour, the table is given pointers to things the caller
        // keeps. Each one is a chance for wm_Destroy to free too much, which the checks after the
        // block would show.
        wm_InstallWindowColormap(w, table);
        wm_SetFontCache(w, cache);
        wm_SetClipRegion(w, &region);
        wm_SetCurrentEdit(w, &edit);
        wm_SetFGColorPtr(w, mine);
        wm_SetLineMarkerFillColor(w, mine);
        // Makes sure the counter has moved: with more than two blocks live now, the zero after the
        // destroys means memory was given back and not that nothing was ever counted.
        EXPECT_GT(faults.live_ut(), 2);
        wr_Destroy(w);
        wm_Destroy(m);
        // Zero rather than merely fewer: the draw-mode copy must go together with the table,
        // although the test never frees it itself.
        EXPECT_EQ(faults.live_ut(), 0);
        // The second allocator is counted separately, so it needs its own check.
        EXPECT_EQ(faults.live_ny(), 0);
    }
    // Still the caller's and intact.
    utAddElementToSet(cache, &region);
    // Starting from null asks for the first element. The set was empty before, so getting back the
    // address just added shows that it still works after the table that referred to it was
    // destroyed.
    EXPECT_EQ(utGetNextSetElement(cache, nullptr), &region);
    // The table had its own copy of this colour for the draw mode and also saw the original as the
    // foreground and marker fill colour. An unchanged green of 0.2 shows that the original was
    // left alone.
    EXPECT_EQ(get_ColorPtr_green(mine), 0.2);
    utDestroySet(cache);
    destroy_ColorPtr(mine);
    destroy_ColortablePtr(table);
}

namespace {
// A driver that refuses the region. nyErrMsgTxt does not return; it surfaces as the
// qzgui::HostError the test expects, so control leaves the dispatcher in the middle of the driver
// call.
void rejecting_clip(WindowRec, void *) { nyErrMsgTxt("bad region"); }
// Fails in the same way for the two expose requests, to show what the dispatcher has and has not
// done by the time the driver is called.
void failing_inval(WindowRec, const Rect *) { nyErrMsgTxt("inval failed"); }
void failing_cause(WindowRec) { nyErrMsgTxt("cause failed"); }
// -1 means that the handler has not run. The test uses 7 and 3 as flag values, so the three cases
// cannot be confused.
int32_t g_pending_seen = -1;
// Looks at the flag from inside the handler, the only place where one can see whether it is
// cleared before or after the call.
void expose_reads_pending(WindowRec w) { g_pending_seen = wm_IsExposePending(w); }
int g_resize_calls = 0;
// Installed as the resize handler and also, on a second table, as an expose handler, since both
// slots take just a window. The test resets the counter before each use.
void counting_resize(WindowRec) { ++g_resize_calls; }
} // namespace

// The order of state updates around the driver call: the clip region is recorded before the
// driver runs, the pending flag is set only after the driver's request returns, and the expose
// handler still sees the flag set while it runs.
TEST(AcceptExpose, StateUpdatesAroundTheDriverCall)
{
    // A plain table is enough, because the test installs just the handlers whose timing it wants
    // to observe.
    Bare b;
    int region;
    swm_SetClipRegion(b.m, rejecting_clip);
    EXPECT_THROW(wm_SetClipRegion(b.w, &region), qzgui::HostError);
    // The driver threw, yet the region is on record. That is possible only if the dispatcher
    // stored it before making the call; storing it afterwards would leave null here.
    EXPECT_EQ(wm_GetLastClipRegion(b.w), &region);

    swm_InvalRect(b.m, failing_inval);
    EXPECT_THROW(wm_InvalRect(b.w, &kRect), qzgui::HostError);
    // The opposite order from the clip region: the exception skipped the step that sets the flag,
    // so a request the driver could not carry out does not leave an expose pending.
    EXPECT_EQ(wm_IsExposePending(b.w), 0);
    swm_CauseExpose(b.m, failing_cause);
    EXPECT_THROW(wm_CauseExpose(b.w), qzgui::HostError);
    // CauseExpose follows the same rule as InvalRect, and the flag was still 0 from the check
    // before, so a 1 here could only come from this call.
    EXPECT_EQ(wm_IsExposePending(b.w), 0);

    swm_ExposeFcn(b.m, expose_reads_pending);
    // An unusual value instead of 1, so that the handler can be seen to find the very value stored
    // and not just some non-zero flag.
    wm_SetExposePending(b.w, 7);
    wm_ExposeFcn(b.w);
    // Together with the next check this fixes the order: the handler runs while the flag is still
    // 7, and only then is it cleared to 0.
    EXPECT_EQ(g_pending_seen, 7);
    EXPECT_EQ(wm_IsExposePending(b.w), 0);
    // The direct call leaves the flag alone, whatever its value.
    wm_SetExposePending(b.w, 3);
    // Resets the marker so that the 3 seen next must come from this call and not from the earlier
    // one.
    g_pending_seen = -1;
    // Skips the clearing that wm_ExposeFcn does. Callers who use this route and want the flag down
    // must clear it themselves.
    CallExposeFromMethodRec(b.w, b.m);
    EXPECT_EQ(g_pending_seen, 3);
    EXPECT_EQ(wm_IsExposePending(b.w), 3);

    // CallExposeFromMethodRec uses the given table, not the window's.
    Bare other;
    // The window b.w keeps its own table, whose expose handler is still expose_reads_pending. Only
    // a call through other.m can raise the counter.
    swm_ExposeFcn(other.m, counting_resize);
    g_resize_calls = 0;
    CallExposeFromMethodRec(b.w, other.m);
    EXPECT_EQ(g_resize_calls, 1);

    // SkipResize keeps any value; only 0 lets resizes through.
    swm_ResizeFcn(b.m, counting_resize);
    // The previous check left the counter at 1.
    g_resize_calls = 0;
    // Returns the old value, 0, and stores -2. A negative number shows that the setting is kept as
    // given and not reduced to 0 or 1.
    EXPECT_EQ(wm_SkipResize(b.w, -2), 0);
    wm_ResizeFcn(b.w);
    // Gives back the -2 stored before and lets resizes through again from the next call on.
    EXPECT_EQ(wm_SkipResize(b.w, 0), -2);
    wm_ResizeFcn(b.w);
    // Two resizes were dispatched, one while the setting was -2 and one after it went back to 0. A
    // count of 1 means that just the second reached the handler.
    EXPECT_EQ(g_resize_calls, 1);
}

// Event accessors keep only the low 8 bits where the table says so and pass the rest unchanged.
TEST(AcceptEvents, ConversionsOfTheDriversValue)
{
    // One driver value and the three results it must give. The character is the low byte read as
    // signed, the shift state the low byte read as unsigned, and the time the whole value. For
    // 0x80 that makes -128, 128 and 128; for 0x141 the low byte is 0x41, so 65, 65 and 321; for -2
    // the low byte is 0xFE, so -2, 254 and -2.
    struct Case {
        // A double because that is what set_result is given throughout these tests; all the values
        // used are whole.
        double driver;
        int32_t ch, shift, time;
    } cases[] = {
        {0xFF, -1, 255, 0xFF},   {0x80, -128, 128, 0x80}, {0x7F, 127, 127, 0x7F},
        {0x141, 0x41, 0x41, 0x141}, {-2, -2, 254, -2},     {0, 0, 0, 0},
    };
    // Shared by all cases, since each pass sets all three results again before reading them.
    // Recorded calls pile up but are not looked at here.
    RecordingDriver d;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.driver);
        // The same number goes to all three slots, so differences between the answers can only
        // come from the dispatchers' conversions.
        d.set_result("get_event_char", c.driver);
        d.set_result("get_event_shift_key", c.driver);
        d.set_result("get_event_time", c.driver);
        // 0x7F and 0x80 are the two sides of the sign change: 127 stays as it is, while the next
        // value up turns into -128.
        EXPECT_EQ(wm_get_event_char(d.window, 1), c.ch);
        EXPECT_EQ(wm_get_event_shift_key(d.window, 1), c.shift);
        EXPECT_EQ(wm_get_event_time(d.window, 1), c.time);
    }
}

namespace {
// Collects the windows in the order in which the layer is told about them, null included, so that
// the test can check both the number and the sequence of notices.
std::vector<WindowRec> g_ws_seen;
void ws_record(struct WindowRec_tag *w) { g_ws_seen.push_back(w); }
} // namespace

// The current window and its font cache, in the order the library fixes: recorded first, then the
// cache selected, then the window-system layer told.
TEST(AcceptWindow, CurrentWindowOrderAndCache)
{
    // The empty initialiser zeroes the whole structure, so the one hook assigned next is the only
    // one present.
    qzWindowSystemLayer layer = {};
    layer.set_current_Window = ws_record;
    // Replaces the process-wide layer with a local variable, so it has to be taken off again
    // before this function returns, which the last line of the test does.
    qz_ws_set_layer(&layer);
    g_ws_seen.clear();

    WindowRec w = wr_Create();
    // Stops here on failure, because the accessors below work on this window.
    ASSERT_NE(w, nullptr);
    // A new window starts with five null fields. The null method table in particular means that no
    // dispatcher may be used on it until swr_winMethods has run.
    EXPECT_EQ(gwr_ObjectClass(w), nullptr);
    EXPECT_EQ(gwr_winSysData(w), nullptr);
    EXPECT_EQ(gwr_winClsData(w), nullptr);
    EXPECT_EQ(gwr_winMethods(w), nullptr);
    EXPECT_EQ(gwr_DrawingArea(w), nullptr);

    int cache;
    MethodRec m = wm_Create();
    swr_winMethods(w, m);
    wm_SetFontCache(w, reinterpret_cast<DeviceFontCache>(&cache));
    // Clears whatever cache was selected earlier, so that the one found after set_current_Window
    // must have been selected by that call.
    uiSetDeviceFontCache(nullptr);
    // The cache is found by way of the window's method table, so both the table and its font cache
    // have to be in place before this call.
    set_current_Window(w);
    EXPECT_EQ(get_current_Window(), w);
    // The function swaps and returns the old value, so it is the means of reading the selection
    // too. Passing nullptr leaves nothing selected, which the following check depends on.
    EXPECT_EQ(uiSetDeviceFontCache(nullptr), reinterpret_cast<DeviceFontCache>(&cache));
    // uiSetDeviceFontCache returns what it replaced, null included.
    EXPECT_EQ(uiSetDeviceFontCache(reinterpret_cast<DeviceFontCache>(&cache)), nullptr);
    // Now a cache is selected, put there by the check above, so the null read next shows that
    // having no current window also means having no cache.
    set_current_Window(nullptr);
    EXPECT_EQ(uiSetDeviceFontCache(nullptr), nullptr);
    // Exactly two notices, one for each set_current_Window call, with the null one passed on as
    // well. The direct cache swaps in between caused none.
    EXPECT_EQ(g_ws_seen, std::vector<WindowRec>({w, nullptr}));

    wr_Destroy(w); // not current
    // Still two: destroying a window that is not the current one gives the layer nothing to hear
    // about. That is why the current window was set to null before the destroy.
    EXPECT_EQ(g_ws_seen.size(), 2u);
    wm_Destroy(m);
    // Removes the layer while the local it refers to still exists, and keeps later tests from
    // calling ws_record.
    qz_ws_set_layer(nullptr);
}

// The two exported identification strings: four dot-separated numbers; month abbreviation, day
// and four-digit year separated by spaces.
TEST(AcceptLibrary, VersionAndBuildDateStrings)
{
    // Both pointers are dereferenced by sscanf below, so a null has to stop the test here.
    ASSERT_NE(libqzgui_version, nullptr);
    ASSERT_NE(libqzgui_build_date, nullptr);
    unsigned a, b, c, e;
    // Catches whatever might follow the last number. If sscanf manages to fill it, the count goes
    // up by one and the comparison fails.
    char tail;
    EXPECT_EQ(std::sscanf(libqzgui_version, "%u.%u.%u.%u%c", &a, &b, &c, &e, &tail), 4) << libqzgui_version;
    // Room for the seven characters that %7s may store plus the terminator. Reading more than
    // three lets an overlong month name reach the length check instead of being cut to fit.
    char month[8];
    unsigned day, year;
    // ASSERT because month, day and year are read below and would be unset after a partial match.
    // Numeric conversions skip leading blanks, so a day padded with a second space is accepted as
    // well.
    ASSERT_EQ(std::sscanf(libqzgui_build_date, "%7s %u %u%c", month, &day, &year, &tail), 3) << libqzgui_build_date;
    const std::string months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
    // Needed along with the search below, which on its own would also accept a fragment such as
    // "an".
    EXPECT_EQ(std::strlen(month), 3u);
    // %7s stops at white space, so month contains no blank. A three-letter piece of this list
    // without a blank can only be one whole abbreviation, since pieces that straddle two names
    // include the space between them.
    EXPECT_NE(months.find(month), std::string::npos);
    EXPECT_GE(day, 1u);
    EXPECT_LE(day, 31u);
    // Together with the upper limit this enforces four digits: 999 and 10000 both fail.
    EXPECT_GE(year, 1000u);
    EXPECT_LE(year, 9999u);
}
