/* Clip regions of the window-system layer (lists of rectangles) and their use as cairo clips. */
#include "cairo_internal.h"

void qzcairo_destroy_region(void *region) { qzkit_region_destroy(region); }

void qzcairo_install_ws_layer(void) { qzkit_install_ws_regions(qzkit_region_create, qzkit_region_union_rect); }

/* The library records the region first (wm_GetLastClipRegion) and then hands it over. The
 * rectangles are copied, so nothing changes when the copy cannot be made. */
static void c_SetClipRegion(WindowRec w, void *region)
{
    QcSurface *s = qc_surf(w);
    QzKitRegion copy;
    copy.count = -1;
    copy.capacity = 0;
    copy.rects = 0;
    if (region)
        qzkit_region_copy((const QzKitRegion *)region, &copy);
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
