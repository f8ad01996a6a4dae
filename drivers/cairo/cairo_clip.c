/* Clip regions of the window-system layer (lists of rectangles) and their use as cairo clips. */
#include "cairo_internal.h"

#include <string.h>

static void *create_region(void) { return utCalloc(1, sizeof(QcRegion)); }

void qzcairo_destroy_region(void *region)
{
    QcRegion *r = (QcRegion *)region;
    if (!r)
        return;
    utFree(r->rects);
    utFree(r);
}

/* Grows rects to hold count + 1; raises before anything changes. */
static void grow(QcRegion *r)
{
    int32_t capacity;
    Rect *grown;
    if (r->count < r->capacity)
        return;
    capacity = r->capacity ? 2 * r->capacity : 4;
    grown = (Rect *)utMallocWithCheck((size_t)capacity * sizeof(Rect));
    if (r->count)
        memcpy(grown, r->rects, (size_t)r->count * sizeof(Rect));
    utFree(r->rects);
    r->rects = grown;
    r->capacity = capacity;
}

static void union_rect_region(const Rect *rect, void *region)
{
    QcRegion *r = (QcRegion *)region;
    if (!r || !rect || rect->right <= rect->left || rect->bottom <= rect->top)
        return;
    grow(r);
    r->rects[r->count++] = *rect;
}

void qzcairo_install_ws_layer(void)
{
    qzWindowSystemLayer layer;
    qz_ws_get_layer(&layer);
    layer.CreateClipRegion = create_region;
    layer.UnionRectRegion = union_rect_region;
    qz_ws_set_layer(&layer);
}

/* The library records the region first (wm_GetLastClipRegion) and then hands it over. The
 * rectangles are copied, so nothing changes when the copy cannot be made. */
static void c_SetClipRegion(WindowRec w, void *region)
{
    QcSurface *s = qc_surf(w);
    const QcRegion *r = (const QcRegion *)region;
    QcRegion copy;
    copy.count = -1;
    copy.capacity = 0;
    copy.rects = 0;
    if (r) {
        if (r->count > 0) {
            copy.rects = (Rect *)utMallocWithCheck((size_t)r->count * sizeof(Rect));
            memcpy(copy.rects, r->rects, (size_t)r->count * sizeof(Rect));
        }
        copy.count = r->count;
        copy.capacity = r->count;
    }
    utFree(s->clip.rects);
    s->clip = copy;
    s->clip_handle = region;
    cairo_reset_clip(s->cr);
    qc_apply_clip(s, s->cr);
}

static void *c_GetClipRegion(WindowRec w) { return qc_surf(w)->clip_handle; }

void qc_install_clip(MethodRec m)
{
    swm_SetClipRegion(m, c_SetClipRegion);
    swm_GetClipRegion(m, c_GetClipRegion);
}
