/* The connection: visual choice, TrueColor packing, shared memory, and the fontconfig setting
 * that lets closed fonts release their server glyph sets at once. */
#include "x11_internal.h"

#ifdef QZ_X11_HAVE_XSHM
#include <X11/extensions/XShm.h>
#endif

#include <stdlib.h>
#include <string.h>

/* The channel's maximum and shift from a visual mask of contiguous bits. */
static void channel_of_mask(unsigned long mask, uint32_t *max, int32_t *shift)
{
    int32_t s = 0;
    if (!mask) {
        *max = 0;
        *shift = 0;
        return;
    }
    while (!(mask & 1ul)) {
        mask >>= 1;
        ++s;
    }
    *max = (uint32_t)mask;
    *shift = s;
}

static int choose_visual(X11Display *d)
{
    Visual *v = DefaultVisual(d->dpy, d->screen);
    int depth = DefaultDepth(d->dpy, d->screen);
    XVisualInfo want, *found;
    int n = 0;
    if (v->class == TrueColor && depth >= 15) {
        d->visual = v;
        d->depth = depth;
        d->colormap = DefaultColormap(d->dpy, d->screen);
        d->truecolor = 1;
    } else if (v->class == PseudoColor && depth == 8) {
        d->visual = v;
        d->depth = depth;
        d->colormap = DefaultColormap(d->dpy, d->screen);
        d->truecolor = 0;
    } else {
        memset(&want, 0, sizeof want);
        want.screen = d->screen;
        want.class = TrueColor;
        found = XGetVisualInfo(d->dpy, VisualScreenMask | VisualClassMask, &want, &n);
        if (!found || n < 1 || found[0].depth < 15) {
            if (found)
                XFree(found);
            return 0;
        }
        d->visual = found[0].visual;
        d->depth = found[0].depth;
        XFree(found);
        d->colormap = XCreateColormap(d->dpy, RootWindow(d->dpy, d->screen), d->visual, AllocNone);
        d->truecolor = 1;
    }
    if (d->truecolor) {
        channel_of_mask(d->visual->red_mask, &d->max[0], &d->shift[0]);
        channel_of_mask(d->visual->green_mask, &d->max[1], &d->shift[1]);
        channel_of_mask(d->visual->blue_mask, &d->max[2], &d->shift[2]);
    } else {
        /* Images reach a PseudoColor window as 0x00RRGGBB and are mapped to cells. */
        d->max[0] = d->max[1] = d->max[2] = 255;
        d->shift[0] = 16;
        d->shift[1] = 8;
        d->shift[2] = 0;
    }
    return 1;
}

static int shm_usable(Display *dpy)
{
#ifdef QZ_X11_HAVE_XSHM
    const char *name = DisplayString(dpy);
    /* Shared memory only reaches a server on this machine. */
    if (!name || (name[0] != ':' && strncmp(name, "unix:", 5) != 0))
        return 0;
    return XShmQueryExtension(dpy) ? 1 : 0;
#else
    (void)dpy;
    return 0;
#endif
}

/* The accessors receive the event alone; its display and window lead back to the surface. */
static X11Display *open_displays;

X11Display *x11_open(const char *name, int options)
{
    X11Display *d = (X11Display *)utCalloc(1, sizeof(X11Display));
    FcPattern *defaults;
    if (!d)
        return 0;
    d->dpy = XOpenDisplay(name);
    if (!d->dpy) {
        utFree(d);
        return 0;
    }
    d->screen = DefaultScreen(d->dpy);
    if (!choose_visual(d)) {
        XCloseDisplay(d->dpy);
        utFree(d);
        return 0;
    }
    d->shm = (options & X11_OPEN_NO_SHM) ? 0 : shm_usable(d->dpy);
    d->context = XUniqueContext();
    d->wm_delete = XInternAtom(d->dpy, "WM_DELETE_WINDOW", False);
    /* Xft keeps closed fonts (and their server glyph sets) for reuse unless told not to; the
     * device font cache reopens fonts as it fits them, so keeping none bounds what the server
     * holds for this client. */
    defaults = FcPatternCreate();
    if (defaults) {
        FcPatternAddInteger(defaults, XFT_MAX_UNREF_FONTS, 0);
        if (!XftDefaultSet(d->dpy, defaults))
            FcPatternDestroy(defaults);
    }
    d->next_open = open_displays;
    open_displays = d;
    return d;
}

void x11_close(X11Display *d)
{
    X11Display **link;
    if (!d)
        return;
    for (link = &open_displays; *link; link = &(*link)->next_open) {
        if (*link == d) {
            *link = d->next_open;
            break;
        }
    }
    if (d->colormap != DefaultColormap(d->dpy, d->screen))
        XFreeColormap(d->dpy, d->colormap);
    XCloseDisplay(d->dpy);
    utFree(d);
}

Display *x11_xdisplay(X11Display *d) { return d->dpy; }
int x11_is_truecolor(X11Display *d) { return d->truecolor; }
int x11_uses_shm(X11Display *d) { return d->shm; }

uint32_t x11_pack_rgb(X11Display *d, double red, double green, double blue)
{
    return (x11_channel(red, d->max[0]) << d->shift[0]) | (x11_channel(green, d->max[1]) << d->shift[1]) |
           (x11_channel(blue, d->max[2]) << d->shift[2]);
}

X11Surface *x11_surface(WindowRec w) { return (X11Surface *)gwr_DrawingArea(w); }

X11Surface *x11_surface_of_event(const XEvent *e)
{
    X11Display *d;
    XPointer found = 0;
    for (d = open_displays; d; d = d->next_open)
        if (d->dpy == e->xany.display)
            return XFindContext(d->dpy, e->xany.window, d->context, &found) == 0 ? (X11Surface *)found : 0;
    return 0;
}

WindowRec x11_find_window(X11Display *d, Window id)
{
    XPointer found = 0;
    if (XFindContext(d->dpy, id, d->context, &found) != 0 || !found)
        return 0;
    return ((X11Surface *)found)->record;
}
