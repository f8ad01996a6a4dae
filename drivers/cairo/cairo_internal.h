/* What the files of the cairo driver share: the window's surface record and its helpers. */
#ifndef QZGUI_CAIRO_INTERNAL_H
#define QZGUI_CAIRO_INTERNAL_H

#include "cairo_driver.h"

#include <cairo.h>

QZ_BEGIN_DECLS

enum { QC_IMAGE = 0, QC_PDF = 1, QC_SVG = 2 };

typedef struct QcRegion {
    int32_t count;
    int32_t capacity;
    Rect *rects;
} QcRegion;

typedef struct QcSurface {
    int kind;
    int32_t width;
    int32_t height;
    double dpi;
    cairo_surface_t *surface;
    cairo_t *cr;
    uint32_t fg;
    uint32_t bg;
    int32_t draw_mode;
    int32_t line_type;
    int32_t line_width;
    int32_t line_join;
    int32_t line_cap;
    int32_t dash_pos; /* pixel steps walked since the last MoveTo */
    int32_t pen_h;
    int32_t pen_v;
    QcRegion clip; /* a copy of the rectangles of the region in force; count -1: none */
    void *clip_handle; /* the region in force, as it was given */
    int font_index; /* AFM metric index of the window's font */
    double font_points;
    int32_t align_h;
    int32_t align_v;
    double rotation; /* degrees counter-clockwise */
} QcSurface;

/* The surface hangs off DrawingArea: winSysData is cleared by wm_DestroyWindow. */
QcSurface *qc_surf(WindowRec w);

/* Draws the current path of s->cr in the foreground: filled (even-odd) or stroked with the
 * context's pen, honouring the draw mode and the clip. Clears the path. */
enum { QC_FILL = 0, QC_STROKE = 1 };
void qc_draw(QcSurface *s, int how);
/* Sets the source to a packed 0x00RRGGBB color. */
void qc_set_source(cairo_t *cr, uint32_t rgb);
/* Applies the window's clip rectangles to a context drawing in window pixels. */
void qc_apply_clip(const QcSurface *s, cairo_t *cr);

/* Sets the window's font by AFM metric index and size in points, as SetWindowFont does for a
 * font record; reaches the families no font name selects (Helvetica-Narrow). */
void qc_set_font_index(WindowRec w, int index, double points);

/* Installers of the operations each file defines. */
void qc_install_colors(MethodRec m);
void qc_install_shapes(MethodRec m);
void qc_install_lines(MethodRec m);
void qc_install_text(MethodRec m);
void qc_install_images(MethodRec m);
void qc_install_clip(MethodRec m);

QZ_END_DECLS

#endif /* QZGUI_CAIRO_INTERNAL_H */
