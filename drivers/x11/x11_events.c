/* Events: Expose marks a repaint pending and the repaint runs once the burst is over; a size
 * change reaches the resize handler; key and button events reach the input handlers as XEvent
 * pointers, which the event accessors read. */
#include "x11_internal.h"

#include <string.h>

/* Two presses of one button this close together (milliseconds) make a double click. */
#define DOUBLE_CLICK_MS 400

/* XFindContext returns nonzero when no entry is stored for the window, so an id the driver never
   registered gives null and leaves found unread. */
static X11Surface *surface_of(X11Display *d, Window id)
{
    XPointer found = 0;
    if (XFindContext(d->dpy, id, d->context, &found) != 0)
        return 0;
    return (X11Surface *)found;
}

/* Returns 0 when the event's window has no surface, and 1 otherwise, even for event types that
   fall to the default case. The handlers get the address of the caller's event, so it holds only
   while that event lives; a_copy_event is the way to keep one longer. */
int x11_dispatch_event(X11Display *d, XEvent *e)
{
    X11Surface *s = surface_of(d, e->xany.window);
    WindowRec w;
    if (!s)
        return 0;
    w = s->record;
    switch (e->type) {
    case Expose:
        /* Any number of Expose events before the repaint runs make one repaint. */
        if (!wm_IsExposePending(w))
            wm_SetExposePending(w, 1);
        break;
    case ConfigureNotify:
        /* ConfigureNotify also arrives when a window only moves or is restacked, so the size is
           compared first. The new size is stored before the handler runs, so that drawing or
           reading from the handler already sees it. */
        if (e->xconfigure.width != s->width || e->xconfigure.height != s->height) {
            s->width = e->xconfigure.width;
            s->height = e->xconfigure.height;
            wm_ResizeFcn(w);
        }
        break;
    case KeyPress:
        wm_KeydownFcn(w, (intptr_t)e);
        break;
    case KeyRelease:
        wm_KeyupFcn(w, (intptr_t)e);
        break;
    case ButtonPress:
        wm_ButtondownFcn(w, (intptr_t)e);
        /* Recorded after the handler has returned: a_select_type, called from the handler, must
           still find the press before this one. */
        s->last_click = e->xbutton.time;
        s->last_button = e->xbutton.button;
        break;
    case MotionNotify:
        wm_ButtonmotionFcn(w, (intptr_t)e);
        break;
    case ButtonRelease:
        wm_ButtonupFcn(w, (intptr_t)e);
        break;
    default:
        break;
    }
    return 1;
}

int x11_run_pending_exposes(X11Display *d)
{
    X11Surface *s;
    int ran = 0;
    for (s = d->windows; s; s = s->next) {
        if (wm_IsExposePending(s->record)) {
            wm_ExposeFcn(s->record);
            ++ran;
        }
    }
    /* Sends what the handlers drew; without it the output could stay in Xlib's buffer until some
       later call flushes it. */
    XFlush(d->dpy);
    return ran;
}

int x11_process_events(X11Display *d)
{
    int handled = 0;
    /* XPending is asked before each XNextEvent, so the loop ends on an empty queue instead of
       blocking there. Repaints wait until the queue is drained and so follow any resize in the
       same burst. */
    while (XPending(d->dpy)) {
        XEvent e;
        XNextEvent(d->dpy, &e);
        handled += x11_dispatch_event(d, &e);
    }
    x11_run_pending_exposes(d);
    return handled;
}

/* The pointer leads into the surface itself: the next a_copy_event for this window overwrites what
   it shows. Null until a first event has been copied. */
const XEvent *x11_last_event(WindowRec w)
{
    X11Surface *s = x11_surface(w);
    return s->has_last_event ? &s->last_event : 0;
}

/* ---------------------------------------------------------------------------------------------
 * Accessors: the library hands over the event alone.
 * ------------------------------------------------------------------------------------------- */
static const XEvent *ev(intptr_t event) { return (const XEvent *)event; }

/* y goes in the upper 16 bits and x in the lower: (10, 20) gives 20 * 65536 + 10 = 1310730. The
   masks keep a negative x, as in a drag past the left edge, from spilling into y. */
static int32_t pack_point(int x, int y) { return (int32_t)(((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF)); }

/* Button and motion events have the same layout from the window up to the state field, so the
   accessors read all three types through xbutton. */
static int is_pointer(const XEvent *e)
{
    return e->type == ButtonPress || e->type == ButtonRelease || e->type == MotionNotify;
}

static int is_key(const XEvent *e) { return e->type == KeyPress || e->type == KeyRelease; }

static int32_t a_type(intptr_t event) { return ev(event)->type; }

static int32_t a_button(intptr_t event)
{
    /* Motion is left out although is_pointer accepts it: a motion event has no button field at
       that place. */
    const XEvent *e = ev(event);
    return e->type == ButtonPress || e->type == ButtonRelease ? (int32_t)e->xbutton.button : 0;
}

static int32_t a_point(intptr_t event)
{
    const XEvent *e = ev(event);
    if (is_pointer(e))
        return pack_point(e->xbutton.x, e->xbutton.y);
    if (is_key(e))
        return pack_point(e->xkey.x, e->xkey.y);
    return 0;
}

static int32_t a_screen_point(intptr_t event)
{
    const XEvent *e = ev(event);
    if (is_pointer(e))
        return pack_point(e->xbutton.x_root, e->xbutton.y_root);
    if (is_key(e))
        return pack_point(e->xkey.x_root, e->xkey.y_root);
    return 0;
}

static int32_t a_char(intptr_t event)
{
    /* XLookupString wants a non-const event, hence the copy. Only the first byte is returned, and
       the unsigned char cast keeps bytes above 127 positive. Keys that yield no text, such as the
       arrows, give 0. */
    XKeyEvent copy;
    char buffer[8];
    KeySym sym;
    const XEvent *e = ev(event);
    if (!is_key(e))
        return 0;
    copy = e->xkey;
    if (XLookupString(&copy, buffer, (int)sizeof buffer, &sym, 0) < 1)
        return 0;
    return (int32_t)(unsigned char)buffer[0];
}

static int32_t a_time(intptr_t event)
{
    const XEvent *e = ev(event);
    if (is_pointer(e))
        return (int32_t)e->xbutton.time;
    if (is_key(e))
        return (int32_t)e->xkey.time;
    return 0;
}

/* X reports the modifiers and buttons as they were just before the event, so pressing Shift itself
   does not yet show ShiftMask. */
static unsigned int state_of(const XEvent *e)
{
    return is_pointer(e) ? e->xbutton.state : is_key(e) ? e->xkey.state : 0;
}

static int32_t a_shift_key(intptr_t event)
{
    /* Bits add up: Shift with Control gives 1 + 2 = 3, and Mod1 alone gives 4. */
    unsigned int state = state_of(ev(event));
    return (int32_t)(((state & ShiftMask) ? 1 : 0) | ((state & ControlMask) ? 2 : 0) | ((state & Mod1Mask) ? 4 : 0));
}

/* The double click is tested first and wins over modifiers. Presses of button 1 at 1000 and 1300
   are 300 ms apart, so the second returns 3; at 1400 the difference is 400 and it does not. After
   that Shift gives 1, Control or the third button 2, and a plain click 0. */
static int32_t a_select_type(intptr_t event)
{
    const XEvent *e = ev(event);
    X11Surface *s = x11_surface_of_event(e);
    unsigned int state = state_of(e);
    if (e->type != ButtonPress && e->type != ButtonRelease)
        return 0;
    /* The window's previous press is still the recorded one while the handler runs. */
    if (e->type == ButtonPress && s && s->last_button == e->xbutton.button && s->last_click != 0 &&
        e->xbutton.time - s->last_click < DOUBLE_CLICK_MS)
        return 3;
    if (state & ShiftMask)
        return 1;
    if ((state & ControlMask) || e->xbutton.button == Button3)
        return 2;
    return 0;
}

/* Keeps a copy of the event with its window, for the host to read after the handler returns. */
static int32_t a_copy_event(intptr_t event)
{
    const XEvent *e = ev(event);
    X11Surface *s = x11_surface_of_event(e);
    if (!s)
        return 0;
    s->last_event = *e;
    s->has_last_event = 1;
    return 1;
}

/* Point and local point share one accessor, since X already reports x and y relative to the
   event's window. */
void x11_install_event_operations(MethodRec m)
{
    swm_get_event_type(m, a_type);
    swm_get_event_button(m, a_button);
    swm_get_event_point(m, a_point);
    swm_get_event_local_point(m, a_point);
    swm_get_event_screen_point(m, a_screen_point);
    swm_get_event_char(m, a_char);
    swm_get_event_time(m, a_time);
    swm_get_event_shift_key(m, a_shift_key);
    swm_get_event_select_type(m, a_select_type);
    swm_copy_event(m, a_copy_event);
}
