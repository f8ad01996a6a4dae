/* The demonstration figure: nine panels, each showing one part of the library, drawn through any
 * driver. The demonstration program, the viewer and the driver comparison tests all draw it.
 *
 *   figure_begin(w, &driver);   makes the figure's colormap (installed into w) and label font
 *   figure_draw(w, columns);    draws every panel, laid out in that many columns
 *   figure_end(w);              frees what figure_begin made and the window's device font cache
 *
 * The figure keeps one window at a time; w must be the current window while it draws.
 */
#ifndef QZGUI_DEMO_FIGURE_H
#define QZGUI_DEMO_FIGURE_H

#include "qzgui/qzgui.h"

QZ_BEGIN_DECLS

#define FIGURE_PANEL_W 360
#define FIGURE_PANEL_H 320
#define FIGURE_PANELS 9
#define FIGURE_COLUMNS 3
#define FIGURE_DPI 96.0
/* Entries of the figure's colormap. */
#define FIGURE_MAP_N 64

/* What the figure needs from the driver beyond the method table. */
typedef struct FigureDriver {
    /* Packs intensities in 0..1 into a 32-bit pixel the way GetTrueColorPixelInfo describes. */
    uint32_t (*pack_rgb)(WindowRec w, double red, double green, double blue);
    /* Draws height rows of width packed pixels with the first at (x, y); mask is null or one
     * byte per pixel, and pixels whose byte is 0 are left alone. */
    void (*blit)(WindowRec w, const uint32_t *pixels, const uint8_t *mask, int32_t width, int32_t height,
                 int32_t x, int32_t y);
    /* Frees a region made by ws_CreateClipRegion once no window uses it. */
    void (*destroy_region)(void *region);
} FigureDriver;

/* A marker of the hit-testing panel. */
typedef struct FigureMarker {
    int32_t type;
    int32_t size; /* points */
    GeoPoint center;
} FigureMarker;

void figure_begin(WindowRec w, const FigureDriver *driver);
void figure_draw(WindowRec w, int columns);
void figure_end(WindowRec w);
/* The figure's size in pixels when laid out in that many columns. */
void figure_size(int columns, int32_t *width, int32_t *height);
/* 1 when (x, y) hits a marker of the hit-testing panel as last laid out, within tolerance
 * pixels, and then *hit (when not null) describes it; 0 otherwise. */
int figure_hit_marker(WindowRec w, int32_t x, int32_t y, int32_t tolerance, FigureMarker *hit);

QZ_END_DECLS

#endif /* QZGUI_DEMO_FIGURE_H */
