/* Lines through pixel centres: the pen, dashed line types counted in pixel steps, polylines and
 * polygon outlines. */
#include "cairo_internal.h"

#include <math.h>
#include <stdlib.h>

static const int32_t dash_1[] = {8, 4, 0};
static const int32_t dash_2[] = {2, 2, 0};
static const int32_t dash_3[] = {8, 3, 2, 3, 0};

static const int32_t *dash_runs(const QcSurface *s)
{
    return s->line_type == 1 ? dash_1 : s->line_type == 2 ? dash_2 : s->line_type == 3 ? dash_3 : 0;
}

static int32_t pen_width(const QcSurface *s) { return s->line_width < 1 ? 1 : s->line_width; }

/* Where a pen of width lw centred on pixel x lies: odd widths on the centre, even ones half a
 * pixel towards larger coordinates, as a square pen of lw pixels covers them. */
static double centre(const QcSurface *s, int32_t x) { return x + 0.5 + ((pen_width(s) % 2) ? 0.0 : 0.5); }

/* Whether the step at position pos along a dashed line is drawn. */
static int dash_on(const QcSurface *s, int32_t pos)
{
    const int32_t *runs = dash_runs(s);
    int32_t unit = pen_width(s), total = 0, i;
    if (!runs)
        return 1;
    for (i = 0; runs[i]; ++i)
        total += runs[i] * unit;
    pos %= total;
    for (i = 0; runs[i]; ++i) {
        if (pos < runs[i] * unit)
            return (i % 2) == 0;
        pos -= runs[i] * unit;
    }
    return 0;
}

/* One segment. A dash of k steps covers k pen positions; cairo's square caps reach half a width
 * beyond the first and last, so on-runs are k - 1 steps long and off-runs k + 1. */
static void segment(QcSurface *s, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    cairo_t *cr = s->cr;
    int32_t dx = abs(x1 - x0), dy = abs(y1 - y0), steps = (dx > dy ? dx : dy) + 1;
    const int32_t *runs = dash_runs(s);
    int32_t lw = pen_width(s);
    cairo_save(cr);
    cairo_set_line_width(cr, lw);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    if (steps == 1) {
        /* A single pen position: the pen's square. */
        if (dash_on(s, s->dash_pos)) {
            cairo_rectangle(cr, centre(s, x0) - lw / 2.0, centre(s, y0) - lw / 2.0, lw, lw);
            qc_draw(s, QC_FILL);
        }
    } else {
        if (runs) {
            double unit = hypot((double)(x1 - x0), (double)(y1 - y0)) / (double)(steps - 1), d[4];
            int32_t i, n = 0, period = 0;
            for (i = 0; runs[i]; ++i) {
                d[n++] = (double)(runs[i] * lw + (i % 2 ? 1 : -1)) * unit;
                period += runs[i] * lw;
            }
            cairo_set_dash(cr, d, n, (double)(s->dash_pos % period) * unit);
        }
        cairo_move_to(cr, centre(s, x0), centre(s, y0));
        cairo_line_to(cr, centre(s, x1), centre(s, y1));
        qc_draw(s, QC_STROKE);
    }
    cairo_restore(cr);
    s->dash_pos += steps;
}

/* The library keeps its own copy of the pen; the driver keeps the one it draws from. */
static void c_MoveTo(WindowRec w, int16_t h, int16_t v)
{
    QcSurface *s = qc_surf(w);
    s->pen_h = h;
    s->pen_v = v;
    s->dash_pos = 0;
}

/* Never called with line type 4: the library skips LineTo then. */
static void c_LineTo(WindowRec w, int16_t h, int16_t v)
{
    QcSurface *s = qc_surf(w);
    segment(s, s->pen_h, s->pen_v, h, v);
    s->pen_h = h;
    s->pen_v = v;
}

/* Receives 0 to 3 only: the library maps every other type to 0. */
static void c_SetLineType(WindowRec w, int32_t type)
{
    qc_surf(w)->line_type = type;
    qc_surf(w)->dash_pos = 0;
}

static void c_SetLineWidth(WindowRec w, intptr_t width, intptr_t unused)
{
    (void)unused;
    qc_surf(w)->line_width = width < 1 ? 1 : width > 256 ? 256 : (int32_t)width;
}

/* PostScript codes; marker drawing sets join 0 before each polygon marker. */
static void c_SetLineJoin(WindowRec w, intptr_t join) { qc_surf(w)->line_join = (int32_t)join; }
static void c_SetLineCap(WindowRec w, intptr_t cap) { qc_surf(w)->line_cap = (int32_t)cap; }

/* Strokes the open (or closed) path through count vertex pairs with the window's join and cap. */
static void outline(QcSurface *s, const int16_t *p, int32_t count, int closed)
{
    cairo_t *cr = s->cr;
    const int32_t *runs = dash_runs(s);
    int32_t i, lw = pen_width(s);
    cairo_save(cr);
    cairo_set_line_width(cr, lw);
    cairo_set_line_join(cr, s->line_join == 1   ? CAIRO_LINE_JOIN_ROUND
                            : s->line_join == 2 ? CAIRO_LINE_JOIN_BEVEL
                                                : CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, s->line_cap == 0   ? CAIRO_LINE_CAP_BUTT
                           : s->line_cap == 1 ? CAIRO_LINE_CAP_ROUND
                                              : CAIRO_LINE_CAP_SQUARE);
    if (runs) {
        double d[4];
        int32_t n = 0;
        for (i = 0; runs[i]; ++i)
            d[n++] = (double)(runs[i] * lw);
        cairo_set_dash(cr, d, n, 0.0);
    }
    for (i = 0; i < count; ++i)
        cairo_line_to(cr, centre(s, p[2 * i]), centre(s, p[2 * i + 1]));
    if (closed)
        cairo_close_path(cr);
    qc_draw(s, QC_STROKE);
    cairo_restore(cr);
}

static void c_DrawPoly(WindowRec w, PolyRec *poly, intptr_t arg, intptr_t polyArg)
{
    QcSurface *s = qc_surf(w);
    const int16_t *p = poly->vertices;
    int32_t n = poly->count;
    (void)arg;
    (void)polyArg;
    if (n < 1)
        return;
    s->dash_pos = 0;
    if (n == 1)
        segment(s, p[0], p[1], p[0], p[1]);
    else
        outline(s, p, n, n > 2);
}

/* points: count vertex pairs, horizontal first. The pen is not moved. */
static void c_PolyLine(WindowRec w, const int16_t *points, int32_t count, intptr_t arg)
{
    QcSurface *s = qc_surf(w);
    (void)arg;
    s->dash_pos = 0;
    if (count >= 2)
        outline(s, points, count, 0);
}

void qc_install_lines(MethodRec m)
{
    swm_MoveTo(m, c_MoveTo);
    swm_LineTo(m, c_LineTo);
    swm_PolyLine(m, c_PolyLine);
    swm_DrawPoly(m, c_DrawPoly);
    swm_SetLineType(m, c_SetLineType);
    swm_SetLineWidth(m, c_SetLineWidth);
    swm_SetLineJoin(m, c_SetLineJoin);
    swm_SetLineCap(m, c_SetLineCap);
}
