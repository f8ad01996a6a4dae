/* Painting a path in the foreground color: directly, or combined by exclusive-or in draw
 * mode 1 (cairo has no bitwise operator, so the path is rendered into a mask first). */
#include "cairo_internal.h"

QcSurface *qc_surf(WindowRec w) { return (QcSurface *)gwr_DrawingArea(w); }

void qc_set_source(cairo_t *cr, uint32_t rgb)
{
    cairo_set_source_rgb(cr, (double)((rgb >> 16) & 0xFF) / 255.0, (double)((rgb >> 8) & 0xFF) / 255.0,
                         (double)(rgb & 0xFF) / 255.0);
}

void qc_apply_clip(const QcSurface *s, cairo_t *cr)
{
    int32_t i;
    if (s->clip.count < 0)
        return;
    for (i = 0; i < s->clip.count; ++i) {
        const Rect *r = &s->clip.rects[i];
        cairo_rectangle(cr, r->left, r->top, (double)r->right - r->left, (double)r->bottom - r->top);
    }
    /* An empty region clips everything away. */
    if (s->clip.count == 0)
        cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
}

/* Renders the path into an 8-bit mask with the same pen and clip, then flips the foreground's
 * bits in every covered pixel. */
static void xor_path(QcSurface *s, int how)
{
    cairo_t *cr = s->cr;
    cairo_path_t *path;
    cairo_surface_t *mask = cairo_image_surface_create(CAIRO_FORMAT_A8, s->width, s->height);
    cairo_t *m = cairo_create(mask);
    double dashes[8], offset;
    int n = cairo_get_dash_count(cr), x, y;
    unsigned char *mp, *cp;
    int mstride, cstride;
    /* In device space, which on an image surface is window pixels. */
    cairo_save(cr);
    cairo_identity_matrix(cr);
    path = cairo_copy_path(cr);
    cairo_restore(cr);
    cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
    qc_apply_clip(s, m);
    cairo_append_path(m, path);
    cairo_set_fill_rule(m, cairo_get_fill_rule(cr));
    cairo_set_line_width(m, cairo_get_line_width(cr));
    cairo_set_line_cap(m, cairo_get_line_cap(cr));
    cairo_set_line_join(m, cairo_get_line_join(cr));
    if (n > 0 && n <= 8) {
        cairo_get_dash(cr, dashes, &offset);
        cairo_set_dash(m, dashes, n, offset);
    }
    if (how == QC_STROKE)
        cairo_stroke(m);
    else
        cairo_fill(m);
    cairo_surface_flush(mask);
    cairo_surface_flush(s->surface);
    mp = cairo_image_surface_get_data(mask);
    cp = cairo_image_surface_get_data(s->surface);
    mstride = cairo_image_surface_get_stride(mask);
    cstride = cairo_image_surface_get_stride(s->surface);
    for (y = 0; mp && cp && y < s->height; ++y)
        for (x = 0; x < s->width; ++x)
            if (mp[y * mstride + x])
                ((uint32_t *)(cp + y * cstride))[x] ^= s->fg & 0xFFFFFFu;
    cairo_surface_mark_dirty(s->surface);
    cairo_destroy(m);
    cairo_surface_destroy(mask);
    cairo_path_destroy(path);
    cairo_new_path(cr);
}

void qc_draw(QcSurface *s, int how)
{
    cairo_t *cr = s->cr;
    if (s->draw_mode == 1 && s->kind == QC_IMAGE) {
        xor_path(s, how);
        return;
    }
    cairo_save(cr);
    qc_set_source(cr, s->fg);
    /* Vector output has no pixels to flip: the difference operator shows rubber bands alike. */
    if (s->draw_mode == 1)
        cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
    if (how == QC_STROKE)
        cairo_stroke(cr);
    else
        cairo_fill(cr);
    cairo_restore(cr);
}
