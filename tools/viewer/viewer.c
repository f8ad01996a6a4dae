/* The figure viewer: the demonstration figure in an X11 window. Resizing the window lays the
 * panels out again in as many columns as fit; clicking a marker of the hit-testing panel
 * highlights it; the toolbar's buttons run callback commands, one of which fails on purpose and
 * is reported while the viewer carries on; an optional BMP file is shown beside the toolbar.
 *
 *   viewer [--self-test] [image.bmp]
 *
 * The library owns no event loop: this program does. --self-test clicks a marker and the failing
 * button with synthetic events and exits 0 when both were handled as described.
 */
#include "bmp_image.h"
#include "figure.h"
#include "toolbar.h"
#include "x11_driver.h"

#include <X11/Xutil.h>

#include <stdio.h>
#include <string.h>

/* Runs the X11 event loop around a single static state, V. main registers the commands and
   handlers, creates the window, loads the optional image and passes each event to the driver,
   which calls the handlers back. Handlers that change what is shown update V and ask for an
   expose, and repaint draws the whole window from V. Toolbar clicks reach the cmd_ functions by
   name through the library's interpreter. The self test advances one step at a time, after
   repaints. */
#define STRIP_PAD 8

static const FigureDriver x11_figure = {x11_window_pack_rgb, x11_blit, x11_destroy_region};

/* Being static, it starts zeroed: no image, no highlight, not quitting. marker is meaningful only
   while highlighted is set, and a null bmp.pixels means there is no image. columns is the layout
   repaint uses, and repaints lets main notice that a repaint has finished. */
static struct Viewer {
    X11Display *display;
    MethodRec methods;
    WindowRec window;
    Toolbar toolbar;
    BmpImage bmp;
    int columns;
    int highlighted;
    FigureMarker marker;
    ColorPtr highlight_color;
    char status[256];
    int quit;
    int repaints;
} V;

/* ---------------------------------------------------------------------------------------------
 * Layout: the figure, then a strip with the toolbar, the status line and the BMP image.
 * ------------------------------------------------------------------------------------------- */
static int32_t strip_height(void)
{
    /* Room for the buttons, padding and the status line: 28 + 16 + 18 = 62 pixels. A 64-pixel
       image needs 64 + 16 = 80 and so sets the height instead. */
    int32_t h = TOOLBAR_HEIGHT + 2 * STRIP_PAD + 18;
    return V.bmp.pixels && V.bmp.height + 2 * STRIP_PAD > h ? V.bmp.height + 2 * STRIP_PAD : h;
}

static void window_size_for(int columns, int32_t *width, int32_t *height)
{
    figure_size(columns, width, height);
    /* Reserves 520 pixels to the left of the image for the buttons and status text. */
    if (V.bmp.pixels && *width < 520 + V.bmp.width)
        *width = 520 + V.bmp.width;
    *height += strip_height();
}

static int columns_for(int32_t width)
{
    /* Whole panels only: the division drops a panel that fits partly. The result is held to
       1..FIGURE_PANELS, so a very narrow window still gets one column. */
    int c = width / FIGURE_PANEL_W;
    return c < 1 ? 1 : c > FIGURE_PANELS ? FIGURE_PANELS : c;
}

static void set_status(const char *text)
{
    size_t n = strlen(text);
    /* Longer text is cut to 255 characters to leave room for the terminating zero. */
    if (n >= sizeof V.status)
        n = sizeof V.status - 1;
    /* memmove also copes with text that points into V.status itself. */
    memmove(V.status, text, n);
    V.status[n] = 0;
    printf("viewer: %s\n", V.status);
    fflush(stdout);
}

/* Small images are shown enlarged by a whole factor (nearest neighbour, through the library's
 * resampler) to about 64 pixels high. */
static void enlarge_image(BmpImage *image)
{
    /* Integer division keeps the factor whole: a height of 20 gives 3 and a result of 60 pixels,
       while 33 or more gives 1 and leaves the image alone. An image that would become wider than
       1024 pixels is not enlarged either. */
    int32_t factor = image->height < 64 ? 64 / image->height : 1;
    double rect[4];
    uint32_t *big;
    if (factor < 2 || (int64_t)image->width * factor > 1024)
        return;
    big = (uint32_t *)utMalloc((size_t)image->width * factor * (size_t)image->height * factor * sizeof(uint32_t));
    /* Without memory for the copy the image simply stays at its original size. */
    if (!big)
        return;
    rect[0] = 0.0;
    rect[1] = 0.0;
    rect[2] = (double)image->width;
    rect[3] = (double)image->height;
    InterpolateImage32to32(big, -1, (uint32_t)(image->width * factor), (uint32_t)(image->height * factor), image->pixels,
                           0, (uint32_t)image->width, rect);
    /* The old pixels are the resampler's source, so they can go only after it has run. The new
       array comes from utMalloc as well, so bmp_image_free releases either one. */
    utFree(image->pixels);
    image->pixels = big;
    image->width *= factor;
    image->height *= factor;
}

/* ---------------------------------------------------------------------------------------------
 * Handlers the library calls from the driver's events.
 * ------------------------------------------------------------------------------------------- */
static void repaint(WindowRec w)
{
    Rect all, strip;
    int32_t fw, fh;
    guiSetRect(&all, 0, 0, x11_width(w), x11_height(w));
    /* Everything is redrawn from scratch, back to front: the figure, the strip below it, then the
       highlight frame, which must come last to lie on top. */
    wm_EraseRect(w, &all);
    figure_draw(w, V.columns);
    figure_size(V.columns, &fw, &fh);
    guiSetRect(&strip, 0, fh, x11_width(w), fh + strip_height());
    toolbar_draw(&V.toolbar, w, STRIP_PAD, fh + STRIP_PAD);
    /* Relies on the color, font and text alignment that toolbar_draw has just left in the window. */
    wm_MoveTo(w, STRIP_PAD, fh + STRIP_PAD + TOOLBAR_HEIGHT + 14);
    wm_DrawString(w, V.status);
    if (V.bmp.pixels)
        x11_blit(w, V.bmp.pixels, 0, V.bmp.width, V.bmp.height, strip.right - V.bmp.width - STRIP_PAD,
                 fh + STRIP_PAD);
    if (V.highlighted) {
        /* A frame around the marker's square, the marker size plus a margin. */
        int32_t r = (int32_t)(V.marker.size * wm_PixelsPerPoint(w) / 2.0) + 5;
        Rect box;
        /* The extra 1 on the right and bottom keeps the box centered when those edges are
           exclusive. A size that comes to 12 pixels gives r = 6 + 5 = 11 and a box 23 pixels
           across. */
        guiSetRect(&box, V.marker.center.h - r, V.marker.center.v - r, V.marker.center.h + r + 1,
                   V.marker.center.v + r + 1);
        wm_SetFGColorPtr(w, V.highlight_color);
        wm_SetLineWidth(w, 3, 0);
        wm_FrameRect(w, &box);
        wm_SetLineWidth(w, 1, 0);
    }
    /* Counted at the end, so whoever sees the new count can rely on the button rectangles being
       placed. */
    ++V.repaints;
}

static void resized(WindowRec w)
{
    int columns = columns_for(x11_width(w));
    if (columns != V.columns) {
        V.columns = columns;
        set_status("laid out again for the new width");
    }
    /* Needed even when the column count is unchanged, because the image is placed from the
       window's right edge. */
    wm_CauseExpose(w);
}

static void clicked(WindowRec w, intptr_t event)
{
    /* The point arrives as one 32-bit value with x in the low half and y in the high half:
       0x00280064 is x = 100, y = 40. Masking after the shift removes any copies of the sign bit. */
    int32_t p = wm_get_event_point(w, event), x = p & 0xFFFF, y = (p >> 16) & 0xFFFF;
    int button = toolbar_hit(&V.toolbar, x, y);
    /* Larger than the status because the error message below embeds the old status and a label;
       set_status cuts the result to fit. */
    char text[sizeof V.status + 128];
    if (button >= 0) {
        /* Buttons are tried before markers. A failing command has left its own message in
           V.status, which is read into text before set_status replaces it. */
        if (toolbar_run(&V.toolbar, button)) {
            snprintf(text, sizeof text, "\"%s\" raised an error; it was caught and the viewer carries on: %s",
                     toolbar_label(&V.toolbar, button), V.status);
            set_status(text);
        }
    } else if (figure_hit_marker(w, x, y, 1, &V.marker)) {
        V.highlighted = 1;
        snprintf(text, sizeof text, "hit: marker type %d at %d, %d", (int)V.marker.type, (int)V.marker.center.h,
                 (int)V.marker.center.v);
        set_status(text);
    } else {
        V.highlighted = 0;
        snprintf(text, sizeof text, "no marker at %d, %d", (int)x, (int)y);
        set_status(text);
    }
    wm_CauseExpose(w);
}

static void key(WindowRec w, intptr_t event)
{
    int32_t c = wm_get_event_char(w, event);
    /* 27 is Escape. Only the flag is set, so main leaves its loop after the event is dispatched
       and still runs the cleanup. */
    if (c == 'q' || c == 27)
        V.quit = 1;
}

/* ---------------------------------------------------------------------------------------------
 * The toolbar's commands, run by the library's default interpreter.
 * ------------------------------------------------------------------------------------------- */
static void resize_to(int columns)
{
    int32_t width, height;
    window_size_for(columns, &width, &height);
    /* This only asks the X server for a new size. V.columns changes later, when the resulting
       event reaches resized and the columns are worked out from the actual width. */
    XResizeWindow(x11_xdisplay(V.display), x11_window_id(V.window), (unsigned)width, (unsigned)height);
}

static int cmd_fewer(void *data, int nargout, nyArray **result, int nargin, nyArray **argv)
{
    (void)data, (void)nargout, (void)result, (void)nargin, (void)argv;
    resize_to(V.columns > 1 ? V.columns - 1 : 1);
    return 0;
}

static int cmd_more(void *data, int nargout, nyArray **result, int nargin, nyArray **argv)
{
    (void)data, (void)nargout, (void)result, (void)nargin, (void)argv;
    resize_to(V.columns < FIGURE_PANELS ? V.columns + 1 : FIGURE_PANELS);
    return 0;
}

static int cmd_redraw(void *data, int nargout, nyArray **result, int nargin, nyArray **argv)
{
    (void)data, (void)nargout, (void)result, (void)nargin, (void)argv;
    V.highlighted = 0;
    set_status("redrawn");
    wm_CauseExpose(V.window);
    return 0;
}

static int cmd_fail(void *data, int nargout, nyArray **result, int nargin, nyArray **argv)
{
    static const char message[] = "this command always fails";
    (void)data, (void)nargout, (void)result, (void)nargin, (void)argv;
    /* Must precede the raise, since clicked takes the reason from V.status. Writing it directly
       instead of through set_status means only clicked's full message is printed. */
    snprintf(V.status, sizeof V.status, "%s", message);
    nyErrMsgTxt(message);
    return 0;
}

/* The command strings must match the names main registers. The order matters too: self_test_step
   looks for the Fail button at index 3. */
static const ToolSpec tools[] = {
    {"Fewer columns", "viewer_fewer_columns"},
    {"More columns", "viewer_more_columns"},
    {"Redraw", "viewer_redraw"},
    {"Fail", "viewer_fail"},
};

/* ---------------------------------------------------------------------------------------------
 * Self test: synthetic clicks on a marker and on the failing button.
 * ------------------------------------------------------------------------------------------- */
static void send_click(int32_t x, int32_t y)
{
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xbutton.type = ButtonPress;
    e.xbutton.window = x11_window_id(V.window);
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    /* The event goes through the X server and returns by XNextEvent, so it takes the same path
       through dispatch and clicked as a real click. */
    XSendEvent(x11_xdisplay(V.display), x11_window_id(V.window), False, ButtonPressMask, &e);
}

/* One step of the self test after a repaint: 1 done (go on to the next), 0 not yet, -1 failed. */
static int self_test_step(int step)
{
    int32_t fw, fh, x;
    FigureMarker m;
    switch (step) {
    case 0: /* the hit-testing panel's circle, as laid out in 3 columns */
        /* The coordinates hold only for this column count, so the step waits until the layout
           matches. The hit goes into a local marker, leaving V.marker to be set by the click
           itself. */
        if (V.columns != FIGURE_COLUMNS || !figure_hit_marker(V.window, 360 + 68, 640 + 96, 0, &m))
            return 0;
        send_click(m.center.h, m.center.v);
        return 1;
    case 1:
        /* Set by clicked on a marker hit, so it shows that the first click arrived. */
        if (!V.highlighted)
            return 0;
        figure_size(V.columns, &fw, &fh);
        /* Buttons are over 20 pixels wide, so steps of 4 cannot skip one. The first hit lies
           within 4 pixels of the left edge, which keeps x + 2 inside the button. */
        for (x = 0; x < x11_width(V.window); x += 4) {
            if (toolbar_hit(&V.toolbar, x, fh + STRIP_PAD + 4) == 3) { /* "Fail" */
                send_click(x + 2, fh + STRIP_PAD + 4);
                return 1;
            }
        }
        fprintf(stderr, "viewer: self test: no Fail button\n");
        return -1;
    case 2:
        /* This wording comes only from clicked after a failed command, so finding it shows that
           the error was caught and control came back. */
        if (!strstr(V.status, "raised an error"))
            return 0;
        printf("viewer: self test passed\n");
        V.quit = 1;
        return 1;
    default:
        return -1;
    }
}

int main(int argc, char **argv)
{
    const char *bmp_path = 0;
    int self_test = 0, step = 0, ok = 1, i;
    int32_t width, height;
    Atom wm_delete;
    char error[300];
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--self-test") == 0)
            self_test = 1;
        else if (argv[i][0] == '-') {
            fprintf(stderr, "usage: viewer [--self-test] [image.bmp]\n");
            return 2;
        } else
            bmp_path = argv[i];
    }
    V.display = x11_open(0, 0);
    if (!V.display) {
        fprintf(stderr, "viewer: cannot open the X display (is DISPLAY set?)\n");
        return 1;
    }
    x11_install_ws_layer();
    qz_interp_register_function("viewer_fewer_columns", cmd_fewer, 0);
    qz_interp_register_function("viewer_more_columns", cmd_more, 0);
    qz_interp_register_function("viewer_redraw", cmd_redraw, 0);
    qz_interp_register_function("viewer_fail", cmd_fail, 0);
    V.methods = x11_create_methods();
    swm_ExposeFcn(V.methods, repaint);
    swm_ResizeFcn(V.methods, resized);
    swm_ButtondownFcn(V.methods, clicked);
    swm_KeydownFcn(V.methods, key);
    toolbar_create(&V.toolbar, tools, (int)(sizeof tools / sizeof tools[0]));
    V.highlight_color = create_ColorPtrFromRGB(0.95, 0.2, 0.1);
    V.columns = FIGURE_COLUMNS;

    /* The window first: the image's pixels are packed for its visual. */
    figure_size(V.columns, &width, &height);
    V.window = x11_create_window(V.display, V.methods, width, height + TOOLBAR_HEIGHT, "libqzgui figure viewer");
    if (!V.window) {
        fprintf(stderr, "viewer: cannot create the window\n");
        return 1;
    }
    x11_set_resolution(V.window, FIGURE_DPI);
    if (bmp_path) {
        if (bmp_image_read(bmp_path, V.window, x11_window_pack_rgb, &V.bmp, error, sizeof error) != 0) {
            fprintf(stderr, "viewer: %s\n", error);
            /* A bad image skips the event loop but not the cleanup, and the exit status becomes 1. */
            ok = 0;
        }
    }
    if (V.bmp.pixels)
        enlarge_image(&V.bmp);
    /* The image can widen the window and deepen the strip, so the final size is known only after
       loading and enlarging. */
    window_size_for(V.columns, &width, &height);
    XResizeWindow(x11_xdisplay(V.display), x11_window_id(V.window), (unsigned)width, (unsigned)height);
    set_current_Window(V.window);
    figure_begin(V.window, &x11_figure);
    set_status(V.bmp.pixels ? "click a marker of the hit-testing panel; the BMP image is on the right"
                            : "click a marker of the hit-testing panel");
    wm_ShowWindow(V.window);
    wm_delete = XInternAtom(x11_xdisplay(V.display), "WM_DELETE_WINDOW", False);

    while (ok && !V.quit) {
        XEvent e;
        /* Taken before dispatch, because a repaint may happen either there or while the pending
           exposes are run. */
        int before = V.repaints;
        XNextEvent(x11_xdisplay(V.display), &e);
        /* The window manager's close request ends the loop normally, so the cleanup below still
           runs. */
        if (e.type == ClientMessage && (Atom)e.xclient.data.l[0] == wm_delete)
            break;
        x11_dispatch_event(V.display, &e);
        /* Repainting waits until the queue is empty, so a burst of events, as when a window edge
           is dragged, is not held up by a full redraw after each one. */
        if (!XPending(x11_xdisplay(V.display)))
            x11_run_pending_exposes(V.display);
        if (self_test && V.repaints > before) {
            int done = self_test_step(step);
            if (done < 0)
                ok = 0;
            /* Moves on only when a step reports 1. A step that returns 0 is tried again after the
               next repaint, which the clicks it sent bring about through clicked's expose. */
            step += done > 0;
        }
    }

    figure_end(V.window);
    set_current_Window(0);
    /* The window goes before the toolbar and the highlight color because it records the colors it
       is given. Its methods follow, and the display connection is closed last. */
    x11_destroy_window(V.window);
    toolbar_destroy(&V.toolbar);
    destroy_ColorPtr(V.highlight_color);
    bmp_image_free(&V.bmp);
    wm_Destroy(V.methods);
    qz_interp_clear_functions();
    x11_close(V.display);
    return ok ? 0 : 1;
}
