/* Cutting pixel blocks and read-back rectangles to what a surface can take. */
#include "driver_kit.h"

int qzkit_blit_span(const QzKitBlit32 *b, const Rect *d, QzKitBlitSpan *span)
{
    if (!b || !d || !b->pixels || b->width <= 0 || b->height <= 0)
        return 0;
    /* Only -1 is replaced; another negative stride fails the next test, since width is positive
       here. */
    span->stride = b->stride == -1 ? b->width : b->stride;
    if (span->stride < b->width)
        return 0;
    /* Widening before the subtraction keeps very wide rectangles from overflowing int32_t. A
       40-pixel row cut to a destination 25 wide gives 25 columns; an inverted destination gives a
       negative count, which the return rejects. */
    span->cols = (int64_t)d->right - d->left < b->width ? (int64_t)d->right - d->left : b->width;
    span->rows = (int64_t)d->bottom - d->top < b->height ? (int64_t)d->bottom - d->top : b->height;
    return span->cols > 0 && span->rows > 0;
}

int qzkit_cut_to_surface(const Rect *r, int32_t width, int32_t height, Rect *cut)
{
    cut->left = r->left < 0 ? 0 : r->left;
    cut->top = r->top < 0 ? 0 : r->top;
    cut->right = r->right > width ? width : r->right;
    cut->bottom = r->bottom > height ? height : r->bottom;
    return cut->right > cut->left && cut->bottom > cut->top;
}

void qzkit_read_rect(const Rect *r, int32_t width, int32_t height, uint32_t *out,
                     uint32_t (*pixel)(const void *surface, int32_t x, int32_t y), const void *surface)
{
    int64_t row = (int64_t)r->right - r->left;
    Rect cut;
    int32_t x, y;
    if (!qzkit_cut_to_surface(r, width, height, &cut))
        return;
    /* Indices count from r's corner, not the cut's: with r from (-2, 0) to (3, 2), row is 5 and
       surface pixel (0, 1) goes to out[7]. */
    for (y = cut.top; y < cut.bottom; ++y)
        for (x = cut.left; x < cut.right; ++x)
            out[(size_t)(((int64_t)y - r->top) * row + ((int64_t)x - r->left))] = pixel(surface, x, y);
}
