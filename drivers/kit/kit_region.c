/* Clip regions of the window-system layer kept as growable lists of rectangles. */
#include "driver_kit.h"

#include <string.h>

void *qzkit_region_create(void)
{
    /* The library stores the handle without testing it; a null region clips nothing. */
    return utCalloc(1, sizeof(QzKitRegion));
}

void qzkit_region_destroy(void *region)
{
    QzKitRegion *r = (QzKitRegion *)region;
    if (!r)
        return;
    utFree(r->rects);
    utFree(r);
}

int32_t qzkit_region_count(const void *region)
{
    return region ? ((const QzKitRegion *)region)->count : 0;
}

void qzkit_region_union_rect(const Rect *rect, void *region)
{
    QzKitRegion *r = (QzKitRegion *)region;
    if (!r || !rect || rect->right <= rect->left || rect->bottom <= rect->top)
        return;
    if (r->count == r->capacity) {
        int32_t capacity = r->capacity ? 2 * r->capacity : 4;
        /* Raises before anything changes, so a failed union leaves the region as it was. */
        Rect *grown = (Rect *)utMallocWithCheck((size_t)capacity * sizeof(Rect));
        if (r->count)
            memcpy(grown, r->rects, (size_t)r->count * sizeof(Rect));
        utFree(r->rects);
        r->rects = grown;
        r->capacity = capacity;
    }
    r->rects[r->count++] = *rect;
}

int qzkit_region_contains(const QzKitRegion *r, int32_t x, int32_t y)
{
    int32_t i;
    for (i = 0; i < r->count; ++i) {
        const Rect *q = &r->rects[i];
        if (x >= q->left && x < q->right && y >= q->top && y < q->bottom)
            return 1;
    }
    return 0;
}

void qzkit_region_copy(const QzKitRegion *from, QzKitRegion *to)
{
    Rect *rects = 0;
    if (from->count > 0) {
        rects = (Rect *)utMallocWithCheck((size_t)from->count * sizeof(Rect));
        memcpy(rects, from->rects, (size_t)from->count * sizeof(Rect));
    }
    to->count = from->count;
    to->capacity = from->count;
    to->rects = rects;
}

void qzkit_install_ws_regions(void *(*create)(void), void (*union_rect)(const Rect *, void *))
{
    qzWindowSystemLayer layer;
    qz_ws_get_layer(&layer);
    layer.CreateClipRegion = create;
    layer.UnionRectRegion = union_rect;
    qz_ws_set_layer(&layer);
}
