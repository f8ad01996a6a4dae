// Expose protocol with its error trap, resize suppression, clip regions, event accessors,
// window text and the pen.
#include "recording_driver.h"

#include <cstring>
#include <gtest/gtest.h>

using qztest::RecordingDriver;
using Calls = std::vector<std::string>;

TEST(Expose, CauseExposeIsCoalescedUntilTheExposeRuns)
{
    RecordingDriver d;
    wm_CauseExpose(d.window);
    // The first request is still pending, so this one is absorbed without a driver call.
    wm_CauseExpose(d.window);
    EXPECT_EQ(d.calls, Calls({"CauseExpose(w)"}));
    EXPECT_EQ(wm_IsExposePending(d.window), 1);
    Rect r = {0, 0, 2, 2};
    wm_InvalRect(d.window, &r); // always reaches the driver
    EXPECT_EQ(d.calls.size(), 2u);
    // Running the expose clears the pending flag, which lets the next request through to the
    // driver.
    wm_ExposeFcn(d.window);
    EXPECT_EQ(wm_IsExposePending(d.window), 0);
    wm_CauseExpose(d.window);
    EXPECT_EQ(d.calls, Calls({"CauseExpose(w)", "InvalRect(w, rect(l=0,t=0,r=2,b=2))", "ExposeFcn(w)",
                              "CauseExpose(w)"}));
    // The flag keeps only its low 8 bits: 0x1FF becomes 0xFF, which is 255.
    wm_SetExposePending(d.window, 0x1FF);
    EXPECT_EQ(wm_IsExposePending(d.window), 255);
    d.clear();
    // This route runs the handler straight from the method table and leaves the pending flag as it
    // was, unlike wm_ExposeFcn.
    CallExposeFromMethodRec(d.window, d.methods);
    EXPECT_EQ(d.calls, Calls({"ExposeFcn(w)"}));
    EXPECT_EQ(wm_IsExposePending(d.window), 255);
}

namespace {
utExceptionFcn g_fcn_inside = nullptr;
int g_depth_inside = -1;
// Saves the error state that surrounds a running handler, then raises an error. The test compares
// the saved values afterwards, when that state has already been undone.
void failing_expose(WindowRec)
{
    g_fcn_inside = utGetExceptionFcn();
    g_depth_inside = ut_cleanup_boundary_depth(utGetErrorContext());
    nyErrMsgTxt("Expose failed: bad handle");
}
// Does nothing; its address lets the test recognise that the caller's exception function was put
// back.
void marker_exception_fcn(void) {}
} // namespace

TEST(Expose, AnErrorInTheHandlerIsRaisedAgainAfterTheStateIsRestored)
{
    RecordingDriver d;
    swm_ExposeFcn(d.methods, failing_expose);
    utExceptionFcn before = utSetExceptionFcn(marker_exception_fcn);
    int depth_before = ut_cleanup_boundary_depth(utGetErrorContext());
    unsigned char jump_before[UT_SETJMP_DATA_SIZE];
    // Fills the jump data with a known pattern, so a restore that misses even one byte shows up in
    // the comparison below.
    std::memset(utGetSetjmpData(), 0x5A, UT_SETJMP_DATA_SIZE);
    std::memcpy(jump_before, utGetSetjmpData(), sizeof jump_before);

    // Makes an expose pending first, so that the later check for 0 proves the failed run cleared
    // it.
    wm_CauseExpose(d.window);
    try {
        wm_ExposeFcn(d.window);
        FAIL() << "the error must reach the caller";
    } catch (const qzgui::HostError &e) {
        EXPECT_STREQ(e.what(), "Expose failed: bad handle");
    }
    // During the handler errors go to utLongjmpFcn and the cleanup depth is one higher. Both must
    // be back at their old values by the time the error reaches the caller.
    EXPECT_EQ(g_fcn_inside, &utLongjmpFcn);
    EXPECT_EQ(g_depth_inside, depth_before + 1);
    EXPECT_EQ(utGetExceptionFcn(), &marker_exception_fcn);
    EXPECT_EQ(ut_cleanup_boundary_depth(utGetErrorContext()), depth_before);
    EXPECT_EQ(std::memcmp(utGetSetjmpData(), jump_before, sizeof jump_before), 0);
    // The flag has to be cleared on failure too. Left set, it would absorb each later request and
    // the window would get no further expose from CauseExpose.
    EXPECT_EQ(wm_IsExposePending(d.window), 0);
    d.clear();
    wm_CauseExpose(d.window);
    EXPECT_EQ(d.calls, Calls({"CauseExpose(w)"}));
    // The exception function outlives this test, so the one found at the start is put back.
    utSetExceptionFcn(before);
}

TEST(Resize, SkipResizeSuppressesAndReturnsThePreviousValue)
{
    RecordingDriver d;
    // The return value is the earlier setting, so a caller can suppress resizing for a while and
    // then restore what it found.
    EXPECT_EQ(wm_SkipResize(d.window, 1), 0);
    wm_ResizeFcn(d.window);
    EXPECT_TRUE(d.calls.empty());
    EXPECT_EQ(wm_SkipResize(d.window, 0), 1);
    wm_ResizeFcn(d.window);
    EXPECT_EQ(d.calls, Calls({"ResizeFcn(w)"}));
}

TEST(Clipping, LastClipRegionIsRecordedFirst)
{
    RecordingDriver d;
    int region;
    // The driver's answer differs from the address of region, which tells the two getters apart:
    // one returns the recorded region, the other asks the driver.
    d.set_result("GetClipRegion", 1234);
    wm_SetClipRegion(d.window, &region);
    EXPECT_EQ(wm_GetLastClipRegion(d.window), &region);
    EXPECT_EQ(wm_GetClipRegion(d.window), reinterpret_cast<void *>(1234));
    EXPECT_EQ(d.calls, Calls({"SetClipRegion(w, " + qztest::fmt(static_cast<const void *>(&region)) + ")",
                              "GetClipRegion(w)"}));
}

TEST(Events, AccessorsConvertAndPassOnlyTheEvent)
{
    RecordingDriver d;
    // The three results show three conversions: the character is a signed 8-bit value, so 0xFF
    // becomes -1; the shift key is an unsigned one, so 0x1FF becomes 255; the time passes through
    // whole.
    d.set_result("get_event_char", 0xFF);
    d.set_result("get_event_shift_key", 0x1FF);
    d.set_result("get_event_time", 123456);
    EXPECT_EQ(wm_get_event_char(d.window, 42), -1);
    EXPECT_EQ(wm_get_event_shift_key(d.window, 42), 255);
    EXPECT_EQ(wm_get_event_time(d.window, 42), 123456);
    EXPECT_EQ(d.calls, Calls({"get_event_char(42)", "get_event_shift_key(42)", "get_event_time(42)"}));

    MethodRec m = wm_Create();
    WindowRec w = wr_Create();
    swr_winMethods(w, m);
    int32_t (*accessors[])(WindowRec, intptr_t) = {
        wm_get_event_button, wm_get_event_type,  wm_get_event_point,    wm_get_event_local_point,
        wm_get_event_screen_point, wm_get_event_char, wm_get_event_time, wm_get_event_shift_key,
        wm_get_event_select_type, wm_copy_event};
    // On a table with no driver operations set, all ten accessors answer 0.
    for (auto get : accessors) EXPECT_EQ(get(w, 1), 0);
    // Setting a null operation leaves the accessor callable, and it still answers 0.
    swm_get_event_button(m, nullptr);
    EXPECT_EQ(wm_get_event_button(w, 1), 0);
    wr_Destroy(w);
    wm_Destroy(m);
}

TEST(WindowText, GuardsAndSubstitutions)
{
    RecordingDriver d;
    d.set_result("DrawStringIntoBitmap", 9);
    wm_DrawString(d.window, "");
    wm_DrawString(d.window, nullptr);
    // Returns 0 for empty or null text without asking the driver, whose prepared answer would be
    // 9.
    EXPECT_EQ(wm_DrawStringIntoBitmap(d.window, "", 1), 0);
    EXPECT_EQ(wm_DrawStringIntoBitmap(d.window, nullptr, 1), 0);
    EXPECT_TRUE(d.calls.empty());
    wm_DrawString(d.window, "A");
    EXPECT_EQ(wm_DrawStringIntoBitmap(d.window, "A", 1), 9);
    // Measuring differs from drawing: null text is replaced by an empty string and the call still
    // reaches the driver.
    wm_StringWidth(d.window, nullptr);
    Rect e;
    wm_GetTextExtent(d.window, nullptr, &e);
    EXPECT_EQ(d.calls, Calls({"DrawString(w, \"A\")", "DrawStringIntoBitmap(w, \"A\", 1)", "StringWidth(w, \"\")",
                              "GetTextExtent(w, \"\", " + qztest::fmt(&e) + ")"}));
}

TEST(WindowText, LineSpacingAndDeviceExtentFallbacks)
{
    RecordingDriver d;
    d.set_result("StringHeight", 12);
    d.set_result("StringDescent", 3);
    d.set_result("LineSpacing", 20);
    EXPECT_EQ(wm_LineSpacing(d.window), 20);
    swm_LineSpacing(d.methods, nullptr);
    // Without a LineSpacing operation the result is height plus descent, 12 + 3 = 15.
    EXPECT_EQ(wm_LineSpacing(d.window), 15);

    // A made-up address that may be passed along but must not be dereferenced.
    struct FontRec_tag *font = reinterpret_cast<struct FontRec_tag *>(0x10);
    Rect e = {0, 0, 0, 0};
    d.clear();
    wm_GetDeviceFontExtent(d.window, font, "ab", 72.0, &e);
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.calls[0].rfind("GetDeviceFontExtent(w, ", 0), 0u);
    swm_GetDeviceFontExtent(d.methods, nullptr); // installs the no-op: still a driver call
    d.clear();
    wm_GetDeviceFontExtent(d.window, font, "ab", 72.0, &e);
    // The installed no-op counts as an operation, so the route that sets the font and measures the
    // text is not taken and the log stays empty.
    EXPECT_TRUE(d.calls.empty());
}

namespace {
std::vector<std::string> g_text_log;
void set_unadj_font(WindowRec, struct FontRec_tag *) { g_text_log.push_back("SetUnadjWindowFont"); }
void text_extent(WindowRec, const char *text, Rect *e)
{
    g_text_log.push_back(std::string("GetTextExtent ") + text);
    guiSetRect(e, 0, 0, 10, 12);
}
} // namespace

TEST(WindowText, DeviceExtentWithoutDriverOperationSetsTheFont)
{
    MethodRec m = wm_Create();
    WindowRec w = wr_Create();
    swr_winMethods(w, m);
    swm_SetUnadjWindowFont(m, set_unadj_font);
    swm_GetTextExtent(m, text_extent);
    Rect e;
    // A new table has no device extent operation, so the font is set first and the text measured
    // with it afterwards. The null text arrives as an empty string, hence nothing after the space
    // in the log.
    wm_GetDeviceFontExtent(w, reinterpret_cast<struct FontRec_tag *>(0x20), nullptr, 300.0, &e);
    EXPECT_EQ(g_text_log, Calls({"SetUnadjWindowFont", "GetTextExtent "}));
    EXPECT_EQ(guiRectWidth(&e), 10);
    wr_Destroy(w);
    wm_Destroy(m);
}

TEST(Pen, CoordinatesKeepTheirLow16BitsAndLineType4DrawsNothing)
{
    RecordingDriver d;
    // 65536 + 5 keeps its low 16 bits, 5, and -1 fits as it is.
    wm_MoveTo(d.window, 65536 + 5, -1);
    int16_t h, v;
    wm_GetPen(d.window, &h, &v);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(v, -1);
    wm_SetLineType(d.window, 4);
    d.clear();
    wm_LineTo(d.window, 40000, 7);
    wm_PolyLine(d.window, nullptr, 0, 0);
    wm_PolyLineRP3(d.window, 1, 2);
    EXPECT_TRUE(d.calls.empty());
    wm_GetPen(d.window, &h, &v);
    // The pen moves to the end of the line although nothing was drawn: 40000 - 65536 = -25536 for
    // h, and 7 for v.
    EXPECT_EQ(h, static_cast<int16_t>(40000 - 65536));
    EXPECT_EQ(v, 7);
    // With a real line type the same calls reach the driver again.
    wm_SetLineType(d.window, 1);
    d.clear();
    wm_LineTo(d.window, 3, 4);
    wm_PolyLineRP3(d.window, 1, 2);
    EXPECT_EQ(d.calls, Calls({"LineTo(w, 3, 4)", "PolyLineRP3(w, 1, 2)"}));
}
