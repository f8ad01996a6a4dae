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

/* Renders the path as a group of coverage only, under every clip in force (the region's and a
 * shape's own), then flips the foreground's bits in every covered pixel. */
static void xor_path(QcSurface *s, int how)
{
    cairo_t *cr = s->cr;
    cairo_pattern_t *group;
    cairo_surface_t *mask = 0;
    double ox = 0.0, oy = 0.0;
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 1.0);
    if (how == QC_STROKE)
        cairo_stroke(cr);
    else
        cairo_fill(cr);
    group = cairo_pop_group(cr);
    if (cairo_pattern_get_surface(group, &mask) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(mask) == CAIRO_SURFACE_TYPE_IMAGE) {
        unsigned char *mp, *cp;
        int mw, mh, mstride, cstride, x, y;
        cairo_surface_flush(mask);
        cairo_surface_flush(s->surface);
        /* The group covers the clip's extents; its device offset places it on the window. */
        cairo_surface_get_device_offset(mask, &ox, &oy);
        mp = cairo_image_surface_get_data(mask);
        cp = cairo_image_surface_get_data(s->surface);
        mw = cairo_image_surface_get_width(mask);
        mh = cairo_image_surface_get_height(mask);
        mstride = cairo_image_surface_get_stride(mask);
        cstride = cairo_image_surface_get_stride(s->surface);
        for (y = 0; mp && cp && y < mh; ++y) {
            int cy = y - (int)oy;
            if (cy < 0 || cy >= s->height)
                continue;
            for (x = 0; x < mw; ++x) {
                int cx = x - (int)ox;
                if (cx >= 0 && cx < s->width && mp[y * mstride + x] >= 128)
                    ((uint32_t *)(cp + cy * cstride))[cx] ^= s->fg & 0xFFFFFFu;
            }
        }
        cairo_surface_mark_dirty(s->surface);
    }
    cairo_pattern_destroy(group);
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
