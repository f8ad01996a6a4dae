// The X11 driver under a private Xvfb: visuals, exact coverage of the primitives it shares with
// the raster driver, colormap cells, expose coalescing, resize, input events and resources.
#include "x11_test_support.h"
#include "raster_driver.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>


#include <functional>
#include <set>

namespace {

// Runs X11 windows on virtual screens and judges them by pixels read back, handler calls, server
// queries and the number of free colormap cells. The X11Visual tests run once on a 24-bit and once
// on an 8-bit screen, with a Session that holds the connection and the method table. Handlers
// write to the global handler_log, which is cleared before a measured step and checked after
// settle has let the events through. The shared drawing steps rely on globals too: the installed
// layer and destroy_region must belong to the driver being drawn, and the colors they set live in
// held until release_held.
const char *const kTrueColor = "640x480x24";
const char *const kPseudoColor = "640x480x8";

// A connection and a method table for one test; windows are the test's.
struct Session {
    X11Display *display = nullptr;
    MethodRec methods = nullptr;
    explicit Session(XvfbServer *server, int options = 0)
    {
        // A failed open leaves display null without stopping the constructor, so users assert on
        // display before they create a window.
        display = x11_open(server->display().c_str(), options);
        methods = x11_create_methods();
    }
    ~Session()
    {
        // The table goes before the connection. Windows use both, so a test destroys its windows
        // before its Session ends.
        wm_Destroy(methods);
        x11_close(display);
    }
};

// Handlers are plain functions that receive no test object, so their results go into this one
// global. The input lines keep the order in which the handlers ran.
struct HandlerLog {
    int exposes = 0;
    int resizes = 0;
    std::vector<std::string> input;
} handler_log;

void count_expose(WindowRec) { ++handler_log.exposes; }
void count_resize(WindowRec) { ++handler_log.resizes; }

// Each input handler writes what the accessors tell of its event.
void log_event(const char *kind, WindowRec w, intptr_t e)
{
    // The point packs x into the low 16 bits and y into the high 16. For 30,20 it is 20 * 65536 +
    // 30 = 1310750; the mask gives 30 and the shift gives 20. Masking after the shift drops the
    // sign bits that a negative value would bring down.
    int32_t p = wm_get_event_point(w, e);
    char line[160];
    snprintf(line, sizeof line, "%s type=%d button=%d at=%d,%d char=%d shift=%d select=%d", kind,
             wm_get_event_type(w, e), wm_get_event_button(w, e), p & 0xFFFF, (p >> 16) & 0xFFFF,
             wm_get_event_char(w, e), wm_get_event_shift_key(w, e), wm_get_event_select_type(w, e));
    handler_log.input.push_back(line);
    EXPECT_EQ(wm_copy_event(w, e), 1);
}
void on_keydown(WindowRec w, intptr_t e) { log_event("keydown", w, e); }
void on_keyup(WindowRec w, intptr_t e) { log_event("keyup", w, e); }
void on_buttondown(WindowRec w, intptr_t e) { log_event("buttondown", w, e); }
void on_buttonup(WindowRec w, intptr_t e) { log_event("buttonup", w, e); }

// The parameter is the screen description handed to shared_xvfb; truecolor() compares its text,
// not its pointer, to choose the expectations that differ between the two visuals.
class X11Visual : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        server = shared_xvfb(GetParam());
        // This check has to precede the Session, whose constructor dereferences the server
        // pointer.
        QZ_REQUIRE_XVFB(server);
        session.reset(new Session(server));
        ASSERT_NE(session->display, nullptr);
        // The log is global and would otherwise still hold the counts of the test before.
        handler_log = HandlerLog();
    }
    bool truecolor() const { return std::string(GetParam()) == kTrueColor; }
    XvfbServer *server = nullptr;
    std::unique_ptr<Session> session;
};

TEST_P(X11Visual, AnswersFromTheScreen)
{
    WindowRec w = x11_create_window(session->display, session->methods, 40, 30, "visual");
    ASSERT_NE(w, nullptr);
    TrueColorPixelInfo info;
    // Zeroed so that a maximum or a nonzero shift the driver fails to fill in is caught instead of
    // being compared with stack garbage.
    memset(&info, 0, sizeof info);
    wm_GetTrueColorPixelInfo(w, &info);
    EXPECT_EQ(wm_IsWindowTrueColor(w), truecolor() ? 1 : 0);
    EXPECT_EQ(wm_GetScreenDepth(w), truecolor() ? 24 : 8);
    EXPECT_EQ(wm_GetVisualType(w), truecolor() ? TrueColor : PseudoColor);
    // Xvfb's 24-bit visual has the raster canvas's packing; PseudoColor blits take it too.
    EXPECT_EQ(info.redMax, 255.0);
    EXPECT_EQ(info.blueMax, 255.0);
    // With shifts of 16, 8 and 0, red 1, green 2 and blue 3 pack to 65536 + 512 + 3 = 66051.
    EXPECT_EQ(info.redShift, 16);
    EXPECT_EQ(info.greenShift, 8);
    EXPECT_EQ(info.blueShift, 0);
    x11_destroy_window(w);
}

// How the driver being drawn frees the layer's regions.
void (*destroy_region)(void *);

// Drawing steps applied alike to a raster canvas and an X window.
struct Step {
    const char *name;
    bool truecolor_only; // PseudoColor combines cell numbers, not colors
    // The step sees nothing but a WindowRec, so the same function draws through whichever driver
    // made the window.
    std::function<void(WindowRec)> draw;
};

Rect rect(int32_t l, int32_t t, int32_t r, int32_t b)
{
    Rect x;
    guiSetRect(&x, l, t, r, b);
    return x;
}

// The window keeps the ColorPtr it was given, so the last two stay alive.
ColorPtr held[2];
// Index of the slot that fg overwrites next, which holds the older of the two colors.
int next;

// Called after the window is destroyed, since the window may still refer to the last color. The
// index next needs no reset, because with both slots empty either one can be filled first.
void release_held()
{
    destroy_ColorPtr(held[0]);
    destroy_ColorPtr(held[1]);
    held[0] = held[1] = nullptr;
}

// The new color is set before an old one is destroyed, so the window is never left with a freed
// color. With calls A, B and C, the third destroys A and leaves B and C in the slots.
void fg(WindowRec w, double r, double g, double b)
{
    ColorPtr c = create_ColorPtrFromRGB(r, g, b);
    wm_SetFGColorPtr(w, c);
    destroy_ColorPtr(held[next]);
    held[next] = c;
    next = 1 - next;
}

// The steps also run one after another in a single window, so a step that changes the line width,
// draw mode or clip region puts it back. The foreground is not restored; the comparison loop sets
// it to black before each step, because some steps set no color of their own.
const Step kExactSteps[] = {
    {"painted rectangle", false, [](WindowRec w) { fg(w, 0.85, 0.3, 0.25); Rect r = rect(3, 4, 30, 20); wm_PaintRect(w, &r); }},
    {"thin frame", false, [](WindowRec w) { fg(w, 0.1, 0.1, 0.1); Rect r = rect(5, 22, 40, 40); wm_FrameRect(w, &r); }},
    {"thick frame", false, [](WindowRec w) {
         fg(w, 0.2, 0.4, 0.85);
         wm_SetLineWidth(w, 3, 0);
         Rect r = rect(33, 2, 60, 30);
         wm_FrameRect(w, &r);
         wm_SetLineWidth(w, 1, 0);
     }},
    {"frame thicker than its rectangle", false, [](WindowRec w) {
         fg(w, 0.5, 0.2, 0.6);
         // Two sides of 4 make 8, more than the rectangle's width of 50 - 44 = 6, so the left and
         // right sides must overlap without spilling out differently in the two drivers.
         wm_SetLineWidth(w, 4, 0);
         Rect r = rect(44, 34, 50, 46);
         wm_FrameRect(w, &r);
         wm_SetLineWidth(w, 1, 0);
     }},
    {"points", false, [](WindowRec w) { fg(w, 0.0, 0.6, 0.0); for (int i = 0; i < 10; ++i) wm_Point(w, 2 + 3 * i, 45); }},
    {"erased rectangle", false, [](WindowRec w) { Rect r = rect(10, 8, 20, 14); wm_EraseRect(w, &r); }},
    {"colormap index", false, [](WindowRec w) { wm_SetFGColormapIndex(w, 2); Rect r = rect(52, 40, 64, 48); wm_PaintRect(w, &r); }},
    {"exclusive-or mode", true, [](WindowRec w) {
         ColorPtr c = create_ColorPtrFromRGB(1.0, 1.0, 1.0);
         wm_SetDrawMode(w, 1, c);
         // The band spans the full width at rows 10 to 15, so in the combined run it crosses
         // pixels painted by earlier steps as well as plain background.
         Rect r = rect(0, 10, 64, 16);
         wm_PaintRect(w, &r);
         wm_SetDrawMode(w, 0, c);
         destroy_ColorPtr(c);
     }},
    {"clip region", false, [](WindowRec w) {
         void *region = ws_CreateClipRegion();
         // The two clip areas lie apart, 20 by 10 and 10 by 48, so a driver that clipped to their
         // bounding box would paint pixels between them. The rectangle painted through them covers
         // the whole 64 by 48 canvas.
         Rect a = rect(0, 30, 20, 40), b = rect(25, 0, 35, 48), all = rect(0, 0, 64, 48);
         ws_UnionRectRegion(&a, region);
         ws_UnionRectRegion(&b, region);
         wm_SetClipRegion(w, region);
         fg(w, 0.9, 0.6, 0.1);
         wm_PaintRect(w, &all);
         // The clip is removed before the region is destroyed, so the window does not keep a freed
         // region.
         wm_SetClipRegion(w, nullptr);
         // The region was created through the installed layer, so it has to be freed by the same
         // driver's function.
         destroy_region(region);
     }},
};

// Four colors no colormap holds before. Each channel lies a quarter step above an 8-bit level,
// so rounding and truncating to 8 bits agree and each entry needs one cell.
double level(int n) { return (n + 0.25) / 255.0; }

ColortablePtr four_color_table()
{
    // Twelve values make four colors of three channels. level(51) is 51.25 / 255, which scales
    // back to 51.25 and becomes 51 whether rounded or truncated.
    double data[12] = {level(51), level(229), level(64), level(140), level(25), level(77),
                       level(191), level(115), level(242), level(13), level(32), level(166)};
    ColorVector v;
    v.length = 12;
    v.data = data;
    ColortablePtr t = create_ColortablePtr();
    set_ColortablePtr_colormap_data(t, &v);
    return t;
}

// Every step, and all of them in turn, cover exactly the raster driver's pixels.
TEST_P(X11Visual, SharedPrimitivesCoverTheRasterPixels)
{
    const int32_t W = 64, H = 48;
    ColortablePtr table = four_color_table();
    // The loop goes one past the last step on purpose. With nine steps, k from 0 to 8 draws one
    // step alone, and k = 9 draws steps 0 to 8 in turn. Both windows are new in each round, so a
    // failure of a single step cannot come from an earlier one.
    for (size_t k = 0; k <= sizeof kExactSteps / sizeof kExactSteps[0]; ++k) {
        const bool all = k == sizeof kExactSteps / sizeof kExactSteps[0];
        SCOPED_TRACE(all ? "every step" : kExactSteps[k].name);
        MethodRec rm = raster_create_methods();
        WindowRec r = raster_create_window(rm, W, H, 96.0);
        WindowRec x = x11_create_window(session->display, session->methods, W, H, "exact");
        ASSERT_NE(x, nullptr);
        // X keeps no pixels for an unmapped window, so it must be on screen before anything is
        // drawn.
        map_and_wait(session->display, x);
        // Both windows get the same table, so that the colormap index step means the same color in
        // each.
        wm_InstallWindowColormap(r, table);
        wm_InstallWindowColormap(x, table);
        // The layer and destroy_region are switched together, here and again before the X window
        // is drawn, because regions are created through one and freed through the other.
        raster_install_ws_layer();
        destroy_region = raster_destroy_region;
        auto wanted = [&](size_t s) { return truecolor() || !kExactSteps[s].truecolor_only; };
        // A step that does not apply to this visual has no round of its own. The windows and the
        // table are freed here because continue passes over the cleanup below; no color is held
        // yet, as nothing was drawn.
        if (!all && !wanted(k)) {
            x11_destroy_window(x);
            raster_destroy_window(r);
            wm_Destroy(rm);
            continue;
        }
        for (size_t s = all ? 0 : k; s <= (all ? k - 1 : k); ++s) {
            // Black is set even for a step that is then left out, so both windows go through the
            // same sequence of colors.
            fg(r, 0, 0, 0);
            if (wanted(s))
                kExactSteps[s].draw(r);
        }
        x11_install_ws_layer();
        destroy_region = x11_destroy_region;
        for (size_t s = all ? 0 : k; s <= (all ? k - 1 : k); ++s) {
            fg(x, 0, 0, 0);
            if (wanted(s))
                kExactSteps[s].draw(x);
        }
        std::vector<uint32_t> got = grab(x);
        // Counts each differing pixel but reports just the first three, which keeps a wholly wrong
        // picture from flooding the output. Pixels are stored row by row: 3,4 is at 4 * 64 + 3 =
        // 259.
        int wrong = 0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t i = 0; i < W; ++i)
                if (got[static_cast<size_t>(y * W + i)] != raster_get_pixel(r, i, y) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << i << "," << y << ": x11 " << std::hex << got[static_cast<size_t>(y * W + i)]
                                  << " raster " << raster_get_pixel(r, i, y);
        EXPECT_EQ(wrong, 0);
        x11_destroy_window(x);
        raster_destroy_window(r);
        wm_Destroy(rm);
        release_held();
    }
    destroy_ColortablePtr(table);
}

// Rubber banding: drawing twice in exclusive-or mode gives back what was there, on either visual
// (PseudoColor combines cell numbers, so only the round trip is the same as the raster driver's).
TEST_P(X11Visual, ExclusiveOrTwiceRestoresTheWindow)
{
    WindowRec w = x11_create_window(session->display, session->methods, 48, 32, "xor");
    map_and_wait(session->display, w);
    x11_install_ws_layer();
    destroy_region = x11_destroy_region;
    // The steps serve here as a varied background. What falls outside the 48 by 32 window is cut
    // off, which does no harm as the window is compared with itself.
    for (const Step &step : kExactSteps)
        if (!step.truecolor_only)
            step.draw(w);
    const std::vector<uint32_t> before = grab(w);
    ColorPtr c = create_ColorPtrFromRGB(0.3, 0.7, 0.2);
    wm_SetDrawMode(w, 1, c);
    Rect band = rect(5, 0, 30, 32);
    wm_PaintRect(w, &band);
    // Without this check, a band that painted nothing would pass the restore test below.
    EXPECT_NE(grab(w), before);
    // Combining with the same value twice cancels out: 0x12 ^ 0x0F is 0x1D, and 0x1D ^ 0x0F is
    // 0x12 again. The rectangle, color and mode must therefore stay the same between the two
    // paints.
    wm_PaintRect(w, &band);
    EXPECT_EQ(grab(w), before);
    wm_SetDrawMode(w, 0, c);
    // The color is released after the draw mode is back to 0, when drawing no longer combines with
    // it.
    destroy_ColorPtr(c);
    x11_destroy_window(w);
    release_held();
}

// A burst of Expose events makes one repaint; none makes none.
TEST_P(X11Visual, ExposeBurstRepaintsOnce)
{
    swm_ExposeFcn(session->methods, count_expose);
    WindowRec w = x11_create_window(session->display, session->methods, 50, 40, "expose");
    map_and_wait(session->display, w);
    Display *dpy = x11_xdisplay(session->display);
    const struct {
        int events;
        int repaints;
    } cases[] = {{0, 0}, {1, 1}, {12, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.events);
        // Mapping the window can cause a repaint of its own, so the count starts again for each
        // case.
        handler_log.exposes = 0;
        for (int i = 0; i < c.events; ++i) {
            XEvent e;
            memset(&e, 0, sizeof e);
            e.xexpose.type = Expose;
            e.xexpose.window = x11_window_id(w);
            e.xexpose.x = i;
            e.xexpose.width = 5;
            e.xexpose.height = 5;
            // In an X Expose event, count tells how many more of the series follow. For 12 events
            // it runs from 11 down to 0, so the last one marks the end of the burst.
            e.xexpose.count = c.events - 1 - i;
            XSendEvent(dpy, x11_window_id(w), False, ExposureMask, &e);
        }
        settle(session->display);
        EXPECT_EQ(handler_log.exposes, c.repaints);
        EXPECT_EQ(wm_IsExposePending(w), 0);
    }
    // Requests for a repaint while one is pending reach the window system once.
    handler_log.exposes = 0;
    wm_CauseExpose(w);
    wm_CauseExpose(w);
    settle(session->display);
    EXPECT_EQ(handler_log.exposes, 1);
    x11_destroy_window(w);
}

void failing_expose(WindowRec)
{
    // Counted before the error is raised, because nyErrMsgTxt leaves the function by an exception.
    ++handler_log.exposes;
    nyErrMsgTxt("the repaint failed");
}

// A repaint that raises reaches the loop's caller with its message, leaves nothing pending, and
// the next request for a repaint is honoured.
TEST_P(X11Visual, AFailingRepaintLeavesNothingPending)
{
    swm_ExposeFcn(session->methods, failing_expose);
    WindowRec w = x11_create_window(session->display, session->methods, 30, 30, "failing");
    // Shown and synced without handling events: XSync with False leaves the Expose in the queue,
    // so the first failing repaint happens in the settle inside the try block.
    wm_ShowWindow(w);
    XSync(x11_xdisplay(session->display), False);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        handler_log.exposes = 0;
        // Stays empty if nothing is thrown, so a swallowed error fails the comparison below.
        std::string message;
        try {
            settle(session->display);
        } catch (const qzgui::HostError &e) {
            message = e.message();
        }
        EXPECT_EQ(message, "the repaint failed");
        EXPECT_EQ(handler_log.exposes, 1);
        EXPECT_EQ(wm_IsExposePending(w), 0);
        // Asks for the next round's repaint. Round 0 answers the Expose from showing the window,
        // round 1 answers the request made at the end of round 0, and the request made at the end
        // of round 1 is left for the succeeding handler.
        wm_CauseExpose(w);
    }
    // The last request is answered by a repaint that succeeds.
    swm_ExposeFcn(session->methods, count_expose);
    handler_log.exposes = 0;
    settle(session->display);
    EXPECT_EQ(handler_log.exposes, 1);
    x11_destroy_window(w);
}

TEST_P(X11Visual, ResizeReachesTheHandlerUnlessSkipped)
{
    swm_ResizeFcn(session->methods, count_resize);
    WindowRec w = x11_create_window(session->display, session->methods, 50, 40, "resize");
    map_and_wait(session->display, w);
    // Each width differs from the one before, 50 to 80 to 120 to 60, because the server reports no
    // change for a resize to the same size.
    const struct {
        int skip;
        int32_t width;
        int resizes;
    } cases[] = {{0, 80, 1}, {1, 120, 0}, {0, 60, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        handler_log.resizes = 0;
        int32_t previous = wm_SkipResize(w, c.skip);
        XResizeWindow(x11_xdisplay(session->display), x11_window_id(w), static_cast<unsigned>(c.width), 45);
        settle(session->display);
        EXPECT_EQ(handler_log.resizes, c.resizes);
        // Checked for the skipped case as well: at width 120 the handler is not called, yet the
        // window's recorded size must follow the server.
        EXPECT_EQ(x11_width(w), c.width);
        EXPECT_EQ(x11_height(w), 45);
        wm_SkipResize(w, previous);
    }
    x11_destroy_window(w);
}

// Real input through XTest reaches the handlers, and the accessors read it.
TEST_P(X11Visual, KeyAndButtonEventsReachTheHandlers)
{
    Display *dpy = x11_xdisplay(session->display);
    int a, b, c, d;
    if (!XTestQueryExtension(dpy, &a, &b, &c, &d))
        GTEST_SKIP() << "the X server has no XTest extension";
    swm_KeydownFcn(session->methods, on_keydown);
    swm_KeyupFcn(session->methods, on_keyup);
    swm_ButtondownFcn(session->methods, on_buttondown);
    swm_ButtonupFcn(session->methods, on_buttonup);
    WindowRec w = x11_create_window(session->display, session->methods, 100, 80, "input");
    map_and_wait(session->display, w);
    // The server sends key events to the focus window, so focus is given explicitly rather than
    // left to chance.
    XSetInputFocus(dpy, x11_window_id(w), RevertToParent, CurrentTime);
    // These are screen coordinates, while the handlers report window coordinates. Both read 30,20
    // because the window's origin lies at the origin of the screen.
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), 30, 20, CurrentTime);
    KeyCode key = XKeysymToKeycode(dpy, XK_a), shift = XKeysymToKeycode(dpy, XK_Shift_L);
    XTestFakeKeyEvent(dpy, key, True, CurrentTime);
    XTestFakeKeyEvent(dpy, key, False, CurrentTime);
    XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
    XTestFakeButtonEvent(dpy, 3, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 3, False, CurrentTime);
    // Two presses of one button sent together: the server stamps them well inside a double click.
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    settle(session->display);
    // X reports modifiers as they were just before an event, so pressing Shift reads shift=0 and
    // releasing it shift=1. The key gives char=97, the code of a, while Shift alone gives 0. A
    // press reads select=1 with Shift held, 2 for button 3, 0 for a plain button 1 and 3 for the
    // second of two quick presses, whose release reads 0 again.
    const std::vector<std::string> want = {
        "keydown type=2 button=0 at=30,20 char=97 shift=0 select=0",
        "keyup type=3 button=0 at=30,20 char=97 shift=0 select=0",
        "keydown type=2 button=0 at=30,20 char=0 shift=0 select=0",
        "buttondown type=4 button=1 at=30,20 char=0 shift=1 select=1",
        "buttonup type=5 button=1 at=30,20 char=0 shift=1 select=1",
        "keyup type=3 button=0 at=30,20 char=0 shift=1 select=0",
        "buttondown type=4 button=3 at=30,20 char=0 shift=0 select=2",
        "buttonup type=5 button=3 at=30,20 char=0 shift=0 select=2",
        "buttondown type=4 button=1 at=30,20 char=0 shift=0 select=0",
        "buttonup type=5 button=1 at=30,20 char=0 shift=0 select=0",
        "buttondown type=4 button=1 at=30,20 char=0 shift=0 select=3",
        "buttonup type=5 button=1 at=30,20 char=0 shift=0 select=0",
    };
    // Comparing the whole list also catches missing, extra or reordered events.
    EXPECT_EQ(handler_log.input, want);
    // The handlers kept each event; the last one stays readable after they returned.
    ASSERT_NE(x11_last_event(w), nullptr);
    EXPECT_EQ(x11_last_event(w)->type, ButtonRelease);
    x11_destroy_window(w);
}

// Title, placement, hiding and showing reach the server; a move alone is no resize.
TEST_P(X11Visual, WindowsAreTitledPlacedHiddenAndShown)
{
    swm_ResizeFcn(session->methods, count_resize);
    WindowRec w = x11_create_window(session->display, session->methods, 50, 40, "first");
    Display *dpy = x11_xdisplay(session->display);
    map_and_wait(session->display, w);
    wm_SetWindowTitle(w, "libqzgui window");
    char *name = nullptr;
    XSync(dpy, False);
    ASSERT_TRUE(XFetchName(dpy, x11_window_id(w), &name));
    EXPECT_STREQ(name, "libqzgui window");
    // XFetchName allocates the string, and the caller has to free it with XFree.
    XFree(name);
    // The first place is 100 by 50, a change from 50 by 40. The second is 100 by 50 again at
    // another position, so it must not count as a resize. The third shrinks the window to 40 by
    // 20.
    const struct {
        Rect place;
        int resizes;
    } cases[] = {{rect(30, 40, 130, 90), 1}, {rect(60, 10, 160, 60), 0}, {rect(60, 10, 100, 30), 1}};
    for (const auto &c : cases) {
        handler_log.resizes = 0;
        wm_SetWindowRect(w, &c.place);
        // The new placement comes back from the server as an event, so it is let through before
        // the rectangle and the count are read.
        settle(session->display);
        Rect outer;
        wm_GetWindowOuterRect(w, &outer);
        EXPECT_EQ(outer.left, c.place.left);
        EXPECT_EQ(outer.top, c.place.top);
        EXPECT_EQ(outer.right, c.place.right);
        EXPECT_EQ(outer.bottom, c.place.bottom);
        EXPECT_EQ(handler_log.resizes, c.resizes);
    }
    EXPECT_EQ(wm_IsWindowVisible(w), 1);
    wm_HideWindow(w);
    settle(session->display);
    EXPECT_EQ(wm_IsWindowVisible(w), 0);
    map_and_wait(session->display, w);
    EXPECT_EQ(wm_IsWindowVisible(w), 1);
    x11_destroy_window(w);
}

INSTANTIATE_TEST_SUITE_P(Screens, X11Visual, ::testing::Values(kTrueColor, kPseudoColor),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                             // Names the two runs by visual where the test names would otherwise
                             // end in an index.
                             return std::string(p.param) == kTrueColor ? "TrueColor" : "PseudoColor";
                         });

// ---------------------------------------------------------------------------------------------
// PseudoColor cells: shared, counted, released.
// ---------------------------------------------------------------------------------------------

// Free cells of the default colormap, counted by a second client that fills and empties it.
int free_cells(X11Display *driver, const std::string &name)
{
    XSync(x11_xdisplay(driver), False); // the driver's frees are sent, not waited for
    Display *dpy = XOpenDisplay(name.c_str());
    // Set apart from 0, which would mean a full colormap.
    if (!dpy)
        return -1;
    Colormap cmap = DefaultColormap(dpy, DefaultScreen(dpy));
    std::vector<unsigned long> got;
    // Cells allocated read-only are shared between clients that ask for the same color, so a cell
    // is used up just when the color is new. The counter v gives a different color each time, in
    // 8-bit levels: 0 is (1,1,3), 17 is (3,3,3) and 256 is (1,1,5). Multiplying by 257 widens a
    // level to 16 bits, so 3 becomes 0x0303.
    for (unsigned v = 0;; ++v) {
        XColor c;
        memset(&c, 0, sizeof c);
        // Colors nobody else asks for: odd blue levels of a dim red-green grid.
        c.red = static_cast<unsigned short>(((v % 16) * 2 + 1) * 257);
        c.green = static_cast<unsigned short>(((v / 16) % 16 * 2 + 1) * 257);
        c.blue = static_cast<unsigned short>((v / 256 * 2 + 3) * 257);
        c.flags = DoRed | DoGreen | DoBlue;
        // The count ends at the first refused color. The limit is tested first and ends the loop
        // if the server never refuses one.
        if (v >= 4096 || !XAllocColor(dpy, cmap, &c))
            break;
        got.push_back(c.pixel);
    }
    if (!got.empty())
        XFreeColors(dpy, cmap, got.data(), static_cast<int>(got.size()), 0);
    // Closing performs a final sync, so the cells are free again before the next count or
    // allocation by the driver.
    XCloseDisplay(dpy);
    return static_cast<int>(got.size());
}

TEST(X11Colormap, CellsAreSharedAndReleased)
{
    XvfbServer *server = shared_xvfb(kPseudoColor);
    QZ_REQUIRE_XVFB(server);
    Session session(server);
    ASSERT_NE(session.display, nullptr);
    const int start = free_cells(session.display, server->display());
    // Makes sure there is room for the cells the test takes, and also stops on the -1 of a failed
    // count.
    ASSERT_GT(start, 16);
    ColortablePtr table = four_color_table();
    WindowRec a = x11_create_window(session.display, session.methods, 20, 20, "a");
    WindowRec b = x11_create_window(session.display, session.methods, 20, 20, "b");
    // Both windows start with black and white; the table adds its four colors once for both.
    const int base = free_cells(session.display, server->display());
    wm_InstallWindowColormap(a, table);
    EXPECT_EQ(free_cells(session.display, server->display()), base - 4);
    wm_InstallWindowColormap(b, table);
    EXPECT_EQ(free_cells(session.display, server->display()), base - 4);

    // Two colors that are not in the table, so allocating them takes the count from base - 4 to
    // base - 6.
    ColorPtr fixed[2] = {create_ColorPtrFromRGB(0.3, 0.2, 0.1), create_ColorPtrFromRGB(0.6, 0.7, 0.8)};
    wm_AllocateFixedColors(a, fixed, 2, 0);
    EXPECT_EQ(gotten(fixed[0]), 1);
    EXPECT_EQ(free_cells(session.display, server->display()), base - 6);
    wm_DeallocateFixedColors(a, fixed, 2, 0);
    EXPECT_EQ(gotten(fixed[0]), 0);
    EXPECT_EQ(free_cells(session.display, server->display()), base - 4);

    x11_destroy_window(a);
    // Window b still uses the four table colors, so destroying a frees none of them.
    EXPECT_EQ(free_cells(session.display, server->display()), base - 4);
    x11_destroy_window(b);
    // Back to the count from before either window existed, so the black and white cells are
    // released as well.
    EXPECT_EQ(free_cells(session.display, server->display()), start);
    destroy_ColorPtr(fixed[0]);
    destroy_ColorPtr(fixed[1]);
    destroy_ColortablePtr(table);
}

// Index colors are rounded to 8 bits and image pixmaps truncated: an entry between the two gets a
// cell for each, so both show exactly; reinstalling releases the cells of the table before.
TEST(X11Colormap, EntriesGetACellPerColorTheyShowAs)
{
    XvfbServer *server = shared_xvfb(kPseudoColor);
    QZ_REQUIRE_XVFB(server);
    Session session(server);
    ASSERT_NE(session.display, nullptr);
    WindowRec w = x11_create_window(session.display, session.methods, 20, 20, "cells");
    const int base = free_cells(session.display, server->display());
    // In 8-bit levels the first entry is 40.25, 90.25, 150.25, which is (40,90,150) either way. In
    // the second, red 40.75 rounds to 41 and truncates to 40. In the third all channels differ,
    // (42,92,152) against (41,91,151), and that still makes two cells, because cells are counted
    // per color and not per channel.
    const struct {
        double red, green, blue;
        int cells;
    } cases[] = {
        {level(40), level(90), level(150), 1},
        {(40 + 0.75) / 255.0, level(90), level(150), 2},
        {(41 + 0.75) / 255.0, (91 + 0.5) / 255.0, (151 + 0.9) / 255.0, 2},
    };
    ColortablePtr previous = nullptr;
    map_and_wait(session.display, w);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cells);
        double data[3] = {c.red, c.green, c.blue};
        ColorVector v;
        v.length = 3;
        v.data = data;
        ColortablePtr t = create_ColortablePtr();
        set_ColortablePtr_colormap_data(t, &v);
        // The new table is installed before the previous one is destroyed, as the window uses the
        // old one until then.
        wm_InstallWindowColormap(w, t);
        destroy_ColortablePtr(previous);
        previous = t;
        // Measured from the same base each time, so cells left over from the previous table would
        // make the count too low.
        EXPECT_EQ(free_cells(session.display, server->display()), base - c.cells);
        // Painted by index, the entry shows its rounded color.
        wm_SetFGColormapIndex(w, 0);
        Rect r;
        guiSetRect(&r, 0, 0, 20, 20);
        wm_PaintRect(w, &r);
        // The pixel read back is a packed color, not a cell number. For the second case it is the
        // rounded (41,90,150), or 0x295A96.
        EXPECT_EQ(grab(w)[0], raster_pack_rgb(c.red, c.green, c.blue));
    }
    // The window goes first because the last table is still installed in it.
    x11_destroy_window(w);
    destroy_ColortablePtr(previous);
}

} // namespace
