/*
 * qzgui_driver_kit: the pieces every window-system driver of this tree writes the same way, kept
 * once. C99 on the public headers only, with no window-system or drawing-library dependency.
 *
 * Colors are packed 0x00RRGGBB unless a function says otherwise; intensities run from 0 to 1 and
 * are rounded (v x max + 0.5) and clamped, NaN giving 0.
 */
#ifndef QZGUI_DRIVER_KIT_H
#define QZGUI_DRIVER_KIT_H

#include "qzgui/qzgui.h"

QZ_BEGIN_DECLS

/* ---- Colors (kit_color.c) ---------------------------------------------------------------- */
/* One intensity as a channel value of 0..max. */
uint32_t qzkit_channel(double v, uint32_t max);
/* Three intensities packed as 0x00RRGGBB. */
uint32_t qzkit_pack_rgb(double red, double green, double blue);
/* A ColorPtr's color packed as 0x00RRGGBB; 0 for null. */
uint32_t qzkit_colorptr_rgb(ColorPtr c);
/* Entry i of n planar colors (all reds, then greens, then blues); 0 for null data. */
uint32_t qzkit_planar_rgb(const double *data, int32_t n, int32_t i);
/* The color of a colorspace index of the window's installed table: the combined map (colormap,
 * then dithermap), then the fixed colors. 0 (black) for unknown indices or no table. */
uint32_t qzkit_index_rgb(WindowRec w, int32_t index);
/* The ColormapIndex2ColorPtr operation: the index's color as intensities k / 255. */
void qzkit_index_to_colorptr(WindowRec w, int32_t index, ColorPtr color);

/* ---- True-color pixels (kit_truecolor.c) --------------------------------------------------- */
/* A true-color pixel layout: channel maxima and shifts, red, green, blue. */
typedef struct QzKitPixelFormat {
    uint32_t max[3];
    int32_t shift[3];
} QzKitPixelFormat;
/* 0x00RRGGBB: maxima 255, shifts 16, 8, 0. */
extern const QzKitPixelFormat qzkit_rgb24;
/* Intensities packed in a format. */
uint32_t qzkit_pack_pixel(const QzKitPixelFormat *f, double red, double green, double blue);
/* Fills the library's pixel info from a format (driver data zeroed). */
void qzkit_pixel_info(const QzKitPixelFormat *f, TrueColorPixelInfo *info);
/* Installs GetTrueColorPixelInfo (0x00RRGGBB), IsWindowTrueColor (1), GetScreenDepth (24), and
 * no colortable loading: for surfaces that store 0x00RRGGBB pixels and look index colors up
 * when they are set. */
void qzkit_install_rgb24(MethodRec m);

/* ---- Fixed colors of true-color surfaces (kit_fixed_colors.c) ------------------------------ */
/* AllocateFixedColors and DeallocateFixedColors where a color's pixel is its 0x00RRGGBB value:
 * registering it in the installed table makes it a colorspace index. */
void qzkit_allocate_fixed_rgb(WindowRec w, ColorPtr *colors, int32_t count, intptr_t arg);
void qzkit_deallocate_fixed_rgb(WindowRec w, ColorPtr *colors, int32_t count, intptr_t arg);

/* ---- Line types (kit_dash.c) ----------------------------------------------------------------- */
/* The on/off run lengths of a line type, zero-terminated: 1 dashed (8, 4), 2 dotted (2, 2),
 * 3 dash-dot (8, 3, 2, 3); null for solid (0) and any other type. Lengths are in pen widths. */
const int32_t *qzkit_dash_runs(int32_t line_type);
/* Whether step pos (0 or more) along a line of that type and width (below 1: 1) is drawn. */
int qzkit_dash_on(int32_t line_type, int32_t width, int32_t pos);

/* ---- The pen (kit_pen.c) --------------------------------------------------------------------- */
/* Where lines start, and how they are drawn. */
typedef struct QzKitPen {
    int32_t h;
    int32_t v;
    int32_t line_type;  /* 0 to 3: the library keeps type 4 to itself */
    int32_t line_width; /* pixels, 1 to 256 once set */
    int32_t dash_pos;   /* steps walked since the last MoveTo or SetLineType */
} QzKitPen;
/* MoveTo: the pen goes to (h, v) and the dash pattern restarts. */
void qzkit_pen_move(QzKitPen *p, int32_t h, int32_t v);
/* SetLineType: the dash pattern restarts too. */
void qzkit_pen_set_type(QzKitPen *p, int32_t type);
/* SetLineWidth: clamped to 1..256. */
void qzkit_pen_set_width(QzKitPen *p, intptr_t width);
/* The width drawn: at least 1. */
int32_t qzkit_pen_width(const QzKitPen *p);

/* ---- Clip regions as rectangle lists (kit_region.c) ---------------------------------------- */
typedef struct QzKitRegion {
    int32_t count;
    int32_t capacity;
    Rect *rects;
} QzKitRegion;
/* The window-system layer's CreateClipRegion: an empty list from utCalloc (null when short). */
void *qzkit_region_create(void);
void qzkit_region_destroy(void *region);
int32_t qzkit_region_count(const void *region);
/* The layer's UnionRectRegion: appends a non-empty rect; raises before anything changes. */
void qzkit_region_union_rect(const Rect *rect, void *region);
/* Whether pixel (x, y) lies in one of the rectangles. */
int qzkit_region_contains(const QzKitRegion *r, int32_t x, int32_t y);
/* Copies the rectangles of from into *to, which it overwrites (the caller frees to->rects);
 * raises before anything changes. */
void qzkit_region_copy(const QzKitRegion *from, QzKitRegion *to);
/* Installs a region implementation into the window-system layer, keeping its other entries. */
void qzkit_install_ws_regions(void *(*create)(void), void (*union_rect)(const Rect *, void *));

/* ---- Pixel blocks (kit_blit.c) --------------------------------------------------------------- */
/* A block of packed true-color pixels for BlitTrue32, as the drivers take it. */
typedef struct QzKitBlit32 {
    const uint32_t *pixels; /* height rows of width pixels, rows stride pixels apart */
    const uint8_t *mask;    /* null, or one byte per pixel with the same layout: 0 skips */
    int32_t width;
    int32_t height;
    int32_t stride; /* -1 stands for width */
} QzKitBlit32;
/* What of a block a destination rectangle takes: cols x rows pixels, rows stride apart. */
typedef struct QzKitBlitSpan {
    int64_t stride;
    int64_t cols;
    int64_t rows;
} QzKitBlitSpan;
/* Cuts block b to destination d (its left and top place the first pixel). 0 when there is
 * nothing to draw: null or empty block, stride shorter than a row, or an empty cut. */
int qzkit_blit_span(const QzKitBlit32 *b, const Rect *d, QzKitBlitSpan *span);
/* The part of r inside a width x height surface into *cut; 0 when that is empty. */
int qzkit_cut_to_surface(const Rect *r, int32_t width, int32_t height, Rect *cut);
/* GetImageTrueColor's copy: the pixels of r inside a width x height surface, read through
 * pixel, into out (rows of r's width; what lies outside is left alone). */
void qzkit_read_rect(const Rect *r, int32_t width, int32_t height, uint32_t *out,
                     uint32_t (*pixel)(const void *surface, int32_t x, int32_t y), const void *surface);

/* ---- Method tables (kit_methods.c) --------------------------------------------------------- */
/* Installs every slot's default (null), so a slot a driver leaves out does nothing. */
void qzkit_install_defaults(MethodRec m);
/* Slot bodies every driver answers alike. */
int32_t qzkit_always_visible(WindowRec w);
intptr_t qzkit_no_indexed_image(WindowRec w, intptr_t a, intptr_t b, intptr_t c, intptr_t d);

QZ_END_DECLS

#endif /* QZGUI_DRIVER_KIT_H */
