/*
 * qzgui_x11: a window-system driver for the X Window System (Xlib, Xft for text, XShm for images
 * when the server offers it), written against the public headers only.
 *
 * The driver opens one connection (X11Display) and creates top-level windows on it; the host
 * owns the event loop and hands every event to x11_dispatch_event, then calls
 * x11_run_pending_exposes once the queue is drained. The library's expose, resize, key and button
 * handlers installed in the window's MethodRec receive what the window system reports.
 *
 * Conventions of this driver
 * --------------------------
 * Visuals: the screen's default visual when it is TrueColor or 8-bit PseudoColor, else a
 *   TrueColor visual of the screen. TrueColor pixels are packed from the visual's masks
 *   (GetTrueColorPixelInfo reports them); PseudoColor pixels are cells of the screen's default
 *   colormap, allocated read-only and shared: the installed color table's combined map (colormap,
 *   then dithermap) when it is installed, fixed colors when they are allocated, and any other
 *   foreground color when it is first used. Every cell is freed again, once per allocation.
 * Colors: channels are rounded to the visual's channel range exactly as the raster driver
 *   rounds them (v x max + 0.5, clamped), so both drivers give a color the same packed value.
 *   SetFGColor and SetBGColor take a packed 0x00RRGGBB value, as in the raster driver.
 * Shapes keep the raster driver's pixel coverage where X can express it exactly: painted and
 *   framed rectangles (frames are line-width pixels thick, inside the rectangle) and points.
 *   Ovals, arcs, round rectangles, polygons and lines are X's own rasterisation (arc angles in
 *   whole degrees from 12 o'clock clockwise; polygons filled with the even-odd rule).
 * Line types: 0 solid, 1 dashed (8 on, 4 off), 2 dotted (2, 2), 3 dash-dot (8, 3, 2, 3), the
 *   lengths multiplied by the line width (XSetDashes); SetLineJoin 0 miter, 1 round, 2 bevel;
 *   SetLineCap 0 butt, 1 round, 2 projecting. Draw mode 1 draws with GXxor.
 * Text: Xft fonts matched by fontconfig from the font name and the AFM style (the URW base-35
 *   fonts stand in for the standard PostScript fonts), sized to the device font's points at the
 *   window's resolution; SetTextAlignment and SetTextRotation as in the raster driver (rotation
 *   by any angle).
 * BlitTrue32(w, source, destination): source is a (const X11Blit32 *), destination a
 *   (const Rect *) whose left and top place the block's first pixel; pixels whose mask byte is 0
 *   are left alone. Pixels are packed as GetTrueColorPixelInfo reports; on PseudoColor each is
 *   shown in the allocated cell of the same color, or the nearest one.
 * GetImageTrueColor(w, rect, out): the window's pixels of a (const Rect *) as 0x00RRGGBB into
 *   out, a (uint32_t *) of rows of the rectangle's width. Returns 1, or 0 when X cannot read them.
 * Clip regions: X regions made by the window-system layer this driver installs
 *   (x11_install_ws_layer); free them with x11_destroy_region once no window uses them.
 * Events: the accessors receive an (XEvent *). get_event_type: the X event type; button: the X
 *   button number; point and local_point: x in the low 16 bits, y in the high 16 bits, window
 *   coordinates; screen_point: the same on the root window; char: the key's Latin-1 character
 *   (0 for none); time: the server time in milliseconds; shift_key: bit 0 Shift, bit 1 Control,
 *   bit 2 Mod1 (Alt); select_type: 0 plain click, 1 Shift (extend), 2 Control or button 3
 *   (alternate), 3 double click (open); copy_event: 1 when the event is kept as the window's last
 *   input event (x11_last_event), else 0.
 * Expose: every Expose event of a window marks its repaint pending (ExposePending); the repaint
 *   runs once per window in x11_run_pending_exposes, however many Expose events the burst had.
 *   ConfigureNotify that changes the size calls the resize handler (which SkipResize holds back).
 */
#ifndef QZGUI_X11_DRIVER_H
#define QZGUI_X11_DRIVER_H

#include "qzgui/qzgui.h"

#include <X11/Xlib.h>

QZ_BEGIN_DECLS

typedef struct X11Display X11Display;

/* A block of packed pixels for BlitTrue32 (the raster driver's layout). */
typedef struct X11Blit32 {
    const uint32_t *pixels; /* height rows of width pixels, rows stride pixels apart */
    const uint8_t *mask;    /* null, or one byte per pixel with the same layout: 0 skips */
    int32_t width;
    int32_t height;
    int32_t stride; /* -1 stands for width */
} X11Blit32;

/* Options of x11_open. */
#define X11_OPEN_NO_SHM 1 /* put images with XPutImage even where XShm is offered */

/* Opens a connection (null name: $DISPLAY). Null when the server cannot be reached or offers
 * neither a TrueColor nor an 8-bit PseudoColor visual. */
X11Display *x11_open(const char *name, int options);
/* Closes the connection; every window must have been destroyed. */
void x11_close(X11Display *display);
Display *x11_xdisplay(X11Display *display);
/* 1 TrueColor, 0 PseudoColor. */
int x11_is_truecolor(X11Display *display);
/* 1 when images go through shared memory. */
int x11_uses_shm(X11Display *display);

/* Installs the window-system layer's clip regions (ws_CreateClipRegion, ws_UnionRectRegion)
 * as X regions, keeping the layer's other entries. */
void x11_install_ws_layer(void);
void x11_destroy_region(void *region);

/* A method table with every operation of this driver installed (wm_Create never fails). The
 * host installs its own expose, resize, key and button handlers into it. */
MethodRec x11_create_methods(void);
/* A window of width x height pixels (1 to 32767 each) using methods, not yet shown, cleared to
 * white with a black foreground. Its resolution is the screen's. Null when X or memory fails. */
WindowRec x11_create_window(X11Display *display, MethodRec methods, int32_t width, int32_t height,
                            const char *title);
/* Frees the cells, fonts, graphics context and window, then the window record; the method
 * table and clip region stay the caller's. */
void x11_destroy_window(WindowRec w);
/* Replaces the screen's resolution (dots per inch, above 0) for the window's text and markers. */
void x11_set_resolution(WindowRec w, double dpi);
Window x11_window_id(WindowRec w);
int32_t x11_width(WindowRec w);
int32_t x11_height(WindowRec w);
/* The window record of an X window of this display, or null. */
WindowRec x11_find_window(X11Display *display, Window id);

/* Hands one event to the window it belongs to. Returns 1 when the event was for a window of
 * this driver. */
int x11_dispatch_event(X11Display *display, XEvent *event);
/* Runs the expose handler of every window whose repaint is pending. Returns how many ran. A
 * host error raised by a repaint reaches the caller (that window is no longer pending; windows
 * after it still are, for the next call). */
int x11_run_pending_exposes(X11Display *display);
/* Dispatches every queued event, then runs the pending repaints; returns the events handled. */
int x11_process_events(X11Display *display);
/* The window's last input event kept by copy_event, or null. */
const XEvent *x11_last_event(WindowRec w);

/* Packs intensities in 0..1 as this display's TrueColor pixels (rounded, clamped); on
 * PseudoColor the 0x00RRGGBB value. */
uint32_t x11_pack_rgb(X11Display *display, double red, double green, double blue);

/* The same for the display of a window. */
uint32_t x11_window_pack_rgb(WindowRec w, double red, double green, double blue);
/* BlitTrue32 of a block of width x height packed pixels (rows of width) with its first pixel
 * at (x, y); mask is null or one byte per pixel, 0 leaving the window's pixel alone. */
void x11_blit(WindowRec w, const uint32_t *pixels, const uint8_t *mask, int32_t width, int32_t height, int32_t x,
              int32_t y);

QZ_END_DECLS

#endif /* QZGUI_X11_DRIVER_H */
