/* Shared records of the X11 driver's files: the connection, one window's drawing surface, and the
 * helpers the files use from each other. Nothing here is part of the driver's interface. */
#ifndef QZGUI_X11_INTERNAL_H
#define QZGUI_X11_INTERNAL_H

#include "x11_driver.h"

#include <X11/Xutil.h>
#include <X11/Xft/Xft.h>

typedef struct X11Surface X11Surface;

/* One allocated read-only cell of a PseudoColor colormap: the color asked for (0x00RRGGBB) and
 * the pixel the server gave. */
typedef struct X11Cell {
    uint32_t rgb;
    unsigned long pixel;
} X11Cell;

/* A growable list of cells, each freed once when the list is released. */
typedef struct X11CellList {
    X11Cell *cells;
    int32_t count;
    int32_t capacity;
} X11CellList;

struct X11Display {
    Display *dpy;
    int screen;
    Visual *visual;
    int depth;
    Colormap colormap;
    int truecolor;
    /* TrueColor packing: channel maxima and shifts from the visual's masks. */
    uint32_t max[3];
    int32_t shift[3];
    int shm;
    XContext context; /* X window -> X11Surface */
    X11Surface *windows; /* every window of the display, newest first */
    Atom wm_delete;
    X11Display *next_open; /* every open display, for the event accessors */
};

struct X11Surface {
    X11Display *display;
    WindowRec record;
    X11Surface *next;
    Window window;
    GC gc;
    int32_t width;
    int32_t height;
    double dpi;
    unsigned long fg; /* X pixel */
    unsigned long bg;
    uint32_t fg_rgb; /* 0x00RRGGBB of the foreground, for text */
    int32_t draw_mode;
    int32_t line_type;
    int32_t line_width;
    int line_cap;
    int line_join;
    int32_t pen_h;
    int32_t pen_v;
    Region clip; /* not owned */
    /* PseudoColor cells: the installed table's combined map, and other colors used. */
    X11CellList map_cells;
    X11CellList extra_cells;
    /* Text. */
    XftFont *font;
    double font_points;
    char *font_family;
    int font_style; /* AFM style: bit 0 bold, bit 1 italic */
    int font_afm;   /* AFM metric index, -1 for none */
    double rotation; /* degrees counter-clockwise */
    XftFont *rotated; /* the font under the rotation, opened on demand */
    int32_t align_h;
    int32_t align_v;
    XftDraw *draw;
    /* Input. */
    XEvent last_event;
    int has_last_event;
    Time last_click;
    unsigned int last_button;
};

X11Surface *x11_surface(WindowRec w);
/* The surface an event of any open display belongs to, or null. */
X11Surface *x11_surface_of_event(const XEvent *e);

/* Colors (x11_color.c). */
uint32_t x11_channel(double v, uint32_t max);
unsigned long x11_pixel_of_rgb(X11Surface *s, uint32_t rgb, int allocate);
uint32_t x11_rgb_of_colorptr(ColorPtr c);
void x11_release_cells(X11Display *d, X11CellList *list);
void x11_install_color_operations(MethodRec m);

/* Shapes and lines (x11_shapes.c), text (x11_text.c), images (x11_image.c), geometry and
 * windows (x11_window.c), events (x11_events.c). */
void x11_install_shape_operations(MethodRec m);
void x11_install_text_operations(MethodRec m);
void x11_text_release(X11Surface *s);
void x11_install_image_operations(MethodRec m);
void x11_install_window_operations(MethodRec m);
void x11_install_event_operations(MethodRec m);
/* Applies the surface's clip region to its graphics context and text drawing. */
void x11_apply_clip(X11Surface *s);

#endif /* QZGUI_X11_INTERNAL_H */
