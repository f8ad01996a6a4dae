/* Windows: creation and destruction, title, showing and hiding, geometry, resolution, cursor. */
#include "x11_internal.h"

#include <X11/cursorfont.h>

#include <string.h>

/* Takes the resolution from the horizontal axis alone: 1920 pixels across 508 mm give 1920 * 25.4
   / 508 = 96. A server may report a width of 0 mm, which would divide by zero, so 96 is assumed
   then. */
static double screen_dpi(X11Display *d)
{
    double mm = (double)DisplayWidthMM(d->dpy, d->screen);
    if (!(mm > 0.0))
        return 96.0;
    return (double)DisplayWidth(d->dpy, d->screen) * 25.4 / mm;
}

/* Returns 0 for a null display, a size outside 1 to 32767 or a failed allocation. Both allocations
   come before the first X request, so a failure leaves nothing on the server to undo. The new
   window stays unmapped until one of the show methods runs. */
WindowRec x11_create_window(X11Display *d, MethodRec methods, int32_t width, int32_t height, const char *title)
{
    X11Surface *s;
    WindowRec w;
    XSetWindowAttributes a;
    XGCValues gv;
    if (!d || width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return 0;
    s = (X11Surface *)utCalloc(1, sizeof(X11Surface));
    w = s ? wr_Create() : 0;
    if (!w) {
        utFree(s);
        return 0;
    }
    s->display = d;
    s->record = w;
    s->width = width;
    s->height = height;
    s->dpi = screen_dpi(d);
    s->line_width = 1;
    memset(&a, 0, sizeof a);
    a.colormap = d->colormap;
    /* An explicit border pixel is needed even with a border width of 0: the default copies the
       parent's border, which fails with BadMatch when the depths differ. */
    a.border_pixel = 0;
    a.background_pixel = WhitePixel(d->dpy, d->screen);
    /* Keeps the existing pixels anchored at the top left on a resize; the default gravity discards
       them. */
    a.bit_gravity = NorthWestGravity;
    a.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                   ButtonReleaseMask | ButtonMotionMask;
    s->window = XCreateWindow(d->dpy, RootWindow(d->dpy, d->screen), 0, 0, (unsigned)width, (unsigned)height, 0,
                              d->depth, InputOutput, d->visual,
                              CWColormap | CWBorderPixel | CWBackPixel | CWBitGravity | CWEventMask, &a);
    memset(&gv, 0, sizeof gv);
    /* Copies made with this GC then send no GraphicsExpose or NoExpose events. */
    gv.graphics_exposures = False;
    s->gc = XCreateGC(d->dpy, s->window, GCGraphicsExposures, &gv);
    XSetWMProtocols(d->dpy, s->window, &d->wm_delete, 1);
    XStoreName(d->dpy, s->window, title ? title : "");
    /* Ties the window id to its surface, so code that holds only an event's window can look the
       surface up. x11_destroy_window removes the entry. */
    XSaveContext(d->dpy, s->window, d->context, (XPointer)s);
    s->next = d->windows;
    d->windows = s;
    swr_winMethods(w, methods);
    swr_winSysData(w, s);
    swr_DrawingArea(w, s);
    /* White background, black foreground, as the raster driver starts. */
    wm_SetBGColor(w, 0xFFFFFF);
    wm_SetFGColor(w, 0x000000);
    return w;
}

/* Everything that hangs on the window (list entry, text drawing state, colour cells, context
   entry, GC) goes before the window itself, and the surface is freed last because each step reads
   it. A record without a surface is simply destroyed. */
void x11_destroy_window(WindowRec w)
{
    X11Surface *s, **link;
    X11Display *d;
    if (!w)
        return;
    s = x11_surface(w);
    if (s) {
        d = s->display;
        /* Walking the address of each link lets the head of the list be unlinked like any other
           entry. */
        for (link = &d->windows; *link; link = &(*link)->next) {
            if (*link == s) {
                *link = s->next;
                break;
            }
        }
        x11_text_release(s);
        x11_release_cells(d, &s->map_cells);
        x11_release_cells(d, &s->extra_cells);
        XDeleteContext(d->dpy, s->window, d->context);
        XFreeGC(d->dpy, s->gc);
        XDestroyWindow(d->dpy, s->window);
        /* Waits until the server has handled the requests above; False keeps events already
           queued. */
        XSync(d->dpy, False);
        utFree(s);
    }
    wr_Destroy(w);
}

void x11_set_resolution(WindowRec w, double dpi)
{
    /* Zero, negative and NaN values fail this test and leave the old resolution in force. */
    if (dpi > 0.0)
        x11_surface(w)->dpi = dpi;
}

Window x11_window_id(WindowRec w) { return x11_surface(w)->window; }
int32_t x11_width(WindowRec w) { return x11_surface(w)->width; }
int32_t x11_height(WindowRec w) { return x11_surface(w)->height; }

static void g_SetWindowTitle(WindowRec w, const char *title)
{
    X11Surface *s = x11_surface(w);
    XStoreName(s->display->dpy, s->window, title);
}

/* Drawing coordinates: the window's own pixels. */
static void g_GetWindowRect(WindowRec w, Rect *rect)
{
    guiSetRect(rect, 0, 0, x11_surface(w)->width, x11_surface(w)->height);
}

/* The window's place on the screen. */
static void g_GetWindowOuterRect(WindowRec w, Rect *rect)
{
    X11Surface *s = x11_surface(w);
    Window child;
    int x = 0, y = 0;
    /* Translating the window's own origin to root coordinates gives the true place even when a
       window manager has put the window inside a frame. */
    XTranslateCoordinates(s->display->dpy, s->window, RootWindow(s->display->dpy, s->display->screen), 0, 0, &x, &y,
                          &child);
    guiSetRect(rect, x, y, x + s->width, y + s->height);
}

/* Both rectangles place the window on the screen (no frame is drawn around it here). */
static void g_SetWindowRect(WindowRec w, const Rect *rect)
{
    X11Surface *s = x11_surface(w);
    int32_t width = rect->right - rect->left, height = rect->bottom - rect->top;
    /* X refuses a zero size with BadValue, and a negative one would turn huge in the unsigned
       casts below. */
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return;
    XMoveResizeWindow(s->display->dpy, s->window, rect->left, rect->top, (unsigned)width, (unsigned)height);
}

static void g_ShowWindow(WindowRec w)
{
    X11Surface *s = x11_surface(w);
    XMapRaised(s->display->dpy, s->window);
}

static void g_ShowWindowNoActivate(WindowRec w)
{
    X11Surface *s = x11_surface(w);
    /* Unlike XMapRaised, this leaves the stacking order alone. */
    XMapWindow(s->display->dpy, s->window);
}

static void g_HideWindow(WindowRec w)
{
    X11Surface *s = x11_surface(w);
    XUnmapWindow(s->display->dpy, s->window);
}

static int32_t g_IsWindowVisible(WindowRec w)
{
    X11Surface *s = x11_surface(w);
    XWindowAttributes a;
    if (!XGetWindowAttributes(s->display->dpy, s->window, &a))
        return 0;
    /* A mapped window with an unmapped ancestor is not viewable and counts as hidden. */
    return a.map_state == IsViewable;
}

static double g_PixelsPerInch(WindowRec w) { return x11_surface(w)->dpi; }
static double g_PixelsPerPoint(WindowRec w) { return x11_surface(w)->dpi / 72.0; }

/* The cursor argument is a glyph of the standard cursor font (XC_left_ptr, XC_crosshair...). The
 * font is opened here rather than by XCreateFontCursor, which keeps it open for the connection's
 * lifetime: the window keeps the cursor, and nothing else stays behind. */
static void g_ChangeCursor(WindowRec w, intptr_t shape)
{
    X11Surface *s = x11_surface(w);
    Display *dpy = s->display->dpy;
    XColor black, white;
    Font font;
    Cursor c;
    /* Cursor font glyphs come in pairs, an even shape followed by its mask: XC_left_ptr is 68 and
       its mask 69. An odd number would name a mask. */
    if (shape < 0 || shape >= XC_num_glyphs || (shape & 1))
        return;
    font = XLoadFont(dpy, "cursor");
    memset(&black, 0, sizeof black);
    memset(&white, 0, sizeof white);
    white.red = white.green = white.blue = 0xFFFF;
    c = XCreateGlyphCursor(dpy, font, font, (unsigned int)shape, (unsigned int)shape + 1, &black, &white);
    /* The server keeps the glyphs as long as the cursor needs them, and likewise the cursor while
       the window uses it, so both ids can be given up at once. */
    XUnloadFont(dpy, font);
    XDefineCursor(dpy, s->window, c);
    XFreeCursor(dpy, c);
}

static void g_PaintWindowNow(WindowRec w)
{
    X11Surface *s = x11_surface(w);
    /* Runs the repaint directly instead of waiting for an Expose event; the flush then sends the
       drawing out. */
    wm_ExposeFcn(w);
    XFlush(s->display->dpy);
}

/* The repaint follows from the Expose event the cleared area produces. */
static void g_CauseExpose(WindowRec w)
{
    X11Surface *s = x11_surface(w);
    /* Zero width and height reach to the window's far edges, so the whole window is cleared. */
    XClearArea(s->display->dpy, s->window, 0, 0, 0, 0, True);
}

static void g_InvalRect(WindowRec w, const Rect *r)
{
    X11Surface *s = x11_surface(w);
    /* An empty rectangle must stop here, because XClearArea would read a zero width or height as
       "up to the edge". */
    if (r->right <= r->left || r->bottom <= r->top)
        return;
    XClearArea(s->display->dpy, s->window, r->left, r->top, (unsigned)(r->right - r->left),
               (unsigned)(r->bottom - r->top), True);
}

static void g_CloseWindow(WindowRec w) { g_HideWindow(w); }

/* The library clears winSysData afterwards; the surface stays until x11_destroy_window. */
static void g_DestroyWindow(WindowRec w) { g_HideWindow(w); }

void x11_install_window_operations(MethodRec m)
{
    swm_SetWindowTitle(m, g_SetWindowTitle);
    swm_GetWindowRect(m, g_GetWindowRect);
    swm_GetDrawableRect(m, g_GetWindowRect);
    swm_GetVisibleRect(m, g_GetWindowRect);
    swm_GetWindowOuterRect(m, g_GetWindowOuterRect);
    swm_SetWindowRect(m, g_SetWindowRect);
    swm_SetWindowOuterRect(m, g_SetWindowRect);
    swm_ShowWindow(m, g_ShowWindow);
    swm_ShowWindowNoActivate(m, g_ShowWindowNoActivate);
    swm_HideWindow(m, g_HideWindow);
    swm_CloseWindow(m, g_CloseWindow);
    swm_DestroyWindow(m, g_DestroyWindow);
    swm_IsWindowVisible(m, g_IsWindowVisible);
    /* Both axes report the same value, since the surface keeps a single resolution. */
    swm_PixelWidthPerIn(m, g_PixelsPerInch);
    swm_PixelHeightPerIn(m, g_PixelsPerInch);
    swm_PixelsPerPoint(m, g_PixelsPerPoint);
    swm_ChangeCursor(m, g_ChangeCursor);
    swm_PaintWindowNow(m, g_PaintWindowNow);
    swm_CauseExpose(m, g_CauseExpose);
    swm_InvalRect(m, g_InvalRect);
}
