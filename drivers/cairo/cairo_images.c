/* Pixel blocks: painted as image patterns, so vector output carries them as images. */
#include "cairo_internal.h"

static void c_BlitTrue32(WindowRec w, intptr_t source, intptr_t destination)
{
    QcSurface *s = qc_surf(w);
    const QzCairoBlit32 *b = (const QzCairoBlit32 *)source;
    const Rect *d = (const Rect *)destination;
    int64_t stride, cols, rows, x, y;
    cairo_surface_t *img;
    unsigned char *data;
    int istride;
    if (!b || !d || !b->pixels || b->width <= 0 || b->height <= 0)
        return;
    stride = b->stride == -1 ? b->width : b->stride;
    if (stride < b->width)
        return;
    cols = (int64_t)d->right - d->left < b->width ? (int64_t)d->right - d->left : b->width;
    rows = (int64_t)d->bottom - d->top < b->height ? (int64_t)d->bottom - d->top : b->height;
    if (cols <= 0 || rows <= 0 || cols > 32767 || rows > 32767)
        return;
    /* Masked pixels become transparent; ARGB32 is premultiplied, so they are all zero. */
    img = cairo_image_surface_create(b->mask ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, (int)cols, (int)rows);
    data = cairo_image_surface_get_data(img);
    if (!data) {
        cairo_surface_destroy(img);
        nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    }
    istride = cairo_image_surface_get_stride(img);
    for (y = 0; y < rows; ++y) {
        uint32_t *row = (uint32_t *)(data + y * istride);
        for (x = 0; x < cols; ++x) {
            size_t at = (size_t)(y * stride + x);
            row[x] = (!b->mask || b->mask[at]) ? 0xFF000000u | (b->pixels[at] & 0xFFFFFFu) : 0u;
        }
    }
    cairo_surface_mark_dirty(img);
    cairo_save(s->cr);
    cairo_set_source_surface(s->cr, img, d->left, d->top);
    cairo_pattern_set_filter(cairo_get_source(s->cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(s->cr, d->left, d->top, (double)cols, (double)rows);
    cairo_fill(s->cr);
    cairo_restore(s->cr);
    cairo_surface_destroy(img);
}

/* GetImageTrueColor(w, rect, out): the pixels of rect (cut to the surface; the rest of out is left
 * alone) into out, rows of rect's width. Vector surfaces have no pixels to read. */
static intptr_t c_GetImageTrueColor(WindowRec w, intptr_t rect, intptr_t out)
{
    QcSurface *s = qc_surf(w);
    const Rect *r = (const Rect *)rect;
    uint32_t *dst = (uint32_t *)out;
    int64_t x, y, width = (int64_t)r->right - r->left;
    if (s->kind != QC_IMAGE)
        return 0;
    for (y = r->top < 0 ? 0 : r->top; y < r->bottom && y < s->height; ++y)
        for (x = r->left < 0 ? 0 : r->left; x < r->right && x < s->width; ++x)
            dst[(size_t)((y - r->top) * width + (x - r->left))] = qzcairo_get_pixel(w, (int32_t)x, (int32_t)y);
    return 1;
}

/* True-color surfaces have no colormap: there is no indexed image to read. */
static intptr_t c_GetImageIndexed(WindowRec w, intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    (void)w;
    (void)a;
    (void)b;
    (void)c;
    (void)d;
    return 0;
}

void qc_install_images(MethodRec m)
{
    swm_BlitTrue32(m, c_BlitTrue32);
    swm_GetImageTrueColor(m, c_GetImageTrueColor);
    swm_GetImageIndexed(m, c_GetImageIndexed);
}
