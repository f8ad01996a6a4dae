/* Filled and framed shapes as cairo paths. A frame is the band of line-width pixels inside the
 * shape: the outline and the outline inset by the width, filled with the even-odd rule. */
#include "cairo_internal.h"

#include <math.h>

#define QC_PI 3.14159265358979323846

/* Far beyond any surface, and small enough that no inset below can overflow. */
static double tame(int32_t v)
{
    const int32_t limit = 1 << 29;
    return v > limit ? limit : v < -limit ? -limit : v;
}

/* A closed round-rectangle path (corner radii rx, ry; 0 for square corners) of l, t, r, b. */
static void round_rect_path(cairo_t *cr, double l, double t, double r, double b, double rx, double ry)
{
    if (rx <= 0.0 || ry <= 0.0) {
        cairo_rectangle(cr, l, t, r - l, b - t);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_save(cr);
    cairo_translate(cr, r - rx, t + ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, -QC_PI / 2, 0);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, r - rx, b - ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0, QC_PI / 2);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, l + rx, b - ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, QC_PI / 2, QC_PI);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, l + rx, t + ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, QC_PI, 3 * QC_PI / 2);
    cairo_restore(cr);
    cairo_close_path(cr);
}

enum { PAINT = 0, FRAME = 1 };

/* Paints or frames rect with corner radii (rx, ry), cut down to half the rectangle. With an arc,
 * only the part between start and start + extent degrees (clockwise from 12 o'clock). */
static void shape(WindowRec w, const Rect *given, double rx, double ry, int frame, int arc, double start,
                  double extent)
{
    QcSurface *s = qc_surf(w);
    cairo_t *cr = s->cr;
    double l = tame(given->left), t = tame(given->top), r = tame(given->right), b = tame(given->bottom);
    double halfw = (r - l) / 2.0, halfh = (b - t) / 2.0, lw = s->line_width < 1 ? 1 : s->line_width;
    if (r <= l || b <= t)
        return;
    rx = rx > halfw ? halfw : rx;
    ry = ry > halfh ? halfh : ry;
    cairo_save(cr);
    if (arc && fabs(extent) < 360.0) {
        /* The wedge, reaching past the outline, cuts the shape to the arc's angles. */
        double a0 = start, a1 = start + extent;
        if (extent < 0.0) {
            a0 = start + extent;
            a1 = start;
        }
        cairo_save(cr);
        cairo_translate(cr, l + halfw, t + halfh);
        cairo_scale(cr, halfw, halfh);
        cairo_move_to(cr, 0, 0);
        cairo_arc(cr, 0, 0, 2, (a0 - 90.0) * QC_PI / 180.0, (a1 - 90.0) * QC_PI / 180.0);
        cairo_close_path(cr);
        cairo_restore(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr);
    }
    round_rect_path(cr, l, t, r, b, rx, ry);
    if (frame && r - lw > l + lw && b - lw > t + lw)
        round_rect_path(cr, l + lw, t + lw, r - lw, b - lw, rx - lw, ry - lw);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    qc_draw(s, QC_FILL);
    cairo_restore(cr);
}

static void c_PaintRect(WindowRec w, const Rect *r) { shape(w, r, 0, 0, PAINT, 0, 0, 0); }
static void c_FrameRect(WindowRec w, const Rect *r) { shape(w, r, 0, 0, FRAME, 0, 0, 0); }
static void c_PaintOval(WindowRec w, const Rect *r) { shape(w, r, 1e9, 1e9, PAINT, 0, 0, 0); }
static void c_FrameOval(WindowRec w, const Rect *r) { shape(w, r, 1e9, 1e9, FRAME, 0, 0, 0); }

static void c_PaintRoundRect(WindowRec w, const Rect *r, intptr_t ow, intptr_t oh)
{
    shape(w, r, (double)ow / 2.0, (double)oh / 2.0, PAINT, 0, 0, 0);
}

static void c_FrameRoundRect(WindowRec w, const Rect *r, intptr_t ow, intptr_t oh)
{
    shape(w, r, (double)ow / 2.0, (double)oh / 2.0, FRAME, 0, 0, 0);
}

static void c_PaintArc(WindowRec w, const Rect *r, intptr_t start, intptr_t extent)
{
    shape(w, r, 1e9, 1e9, PAINT, 1, (double)start, (double)extent);
}

static void c_FrameArc(WindowRec w, const Rect *r, intptr_t start, intptr_t extent)
{
    shape(w, r, 1e9, 1e9, FRAME, 1, (double)start, (double)extent);
}

/* Erasing paints the background, whatever the draw mode. */
static void c_EraseRect(WindowRec w, const Rect *r)
{
    QcSurface *s = qc_surf(w);
    uint32_t fg = s->fg;
    int32_t mode = s->draw_mode;
    s->fg = s->bg;
    s->draw_mode = 0;
    shape(w, r, 0, 0, PAINT, 0, 0, 0);
    s->fg = fg;
    s->draw_mode = mode;
}

/* Marker drawing paints dots of larger point markers this way. */
static void c_PaintDot(WindowRec w, const Rect *r) { c_PaintOval(w, r); }

static void c_Point(WindowRec w, int32_t h, int32_t v)
{
    QcSurface *s = qc_surf(w);
    cairo_rectangle(s->cr, h, v, 1, 1);
    qc_draw(s, QC_FILL);
}

/* Vertices are pixel corners; the even-odd fill covers the pixels whose centres lie inside. */
static void c_PaintPoly(WindowRec w, PolyRec *poly, intptr_t arg, intptr_t polyArg)
{
    QcSurface *s = qc_surf(w);
    const int16_t *p = poly->vertices;
    int32_t i;
    (void)arg;
    (void)polyArg;
    if (poly->count < 3)
        return;
    for (i = 0; i < poly->count; ++i)
        cairo_line_to(s->cr, p[2 * i], p[2 * i + 1]);
    cairo_close_path(s->cr);
    cairo_save(s->cr);
    cairo_set_fill_rule(s->cr, CAIRO_FILL_RULE_EVEN_ODD);
    qc_draw(s, QC_FILL);
    cairo_restore(s->cr);
}

/* Polygon markers arrive with the marker ColorSpec: drRenderPoly fills with PaintPoly in the face
 * color and frames with DrawPoly in the edge color; marker drawing restores the foreground. */
static void c_RenderPoly(WindowRec w, PolyRec *poly, ColorSpec *spec) { drRenderPoly(w, poly, spec); }

void qc_install_shapes(MethodRec m)
{
    swm_PaintRect(m, c_PaintRect);
    swm_FrameRect(m, c_FrameRect);
    swm_EraseRect(m, c_EraseRect);
    swm_PaintRoundRect(m, c_PaintRoundRect);
    swm_FrameRoundRect(m, c_FrameRoundRect);
    swm_PaintOval(m, c_PaintOval);
    swm_FrameOval(m, c_FrameOval);
    swm_PaintArc(m, c_PaintArc);
    swm_FrameArc(m, c_FrameArc);
    swm_PaintDot(m, c_PaintDot);
    swm_Point(m, c_Point);
    swm_PaintPoly(m, c_PaintPoly);
    swm_RenderPoly(m, c_RenderPoly);
}
