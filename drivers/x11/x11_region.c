/* Clip regions of the window-system layer as X regions: the library makes them through
 * ws_CreateClipRegion and ws_UnionRectRegion, and the driver hands them to the server. */
#include "x11_internal.h"

static void *x11_create_region(void)
{
    return (void *)XCreateRegion();
}

static void x11_union_rect_region(const Rect *rect, void *region)
{
    XRectangle r;
    int64_t w, h;
    if (!region || !rect || rect->right <= rect->left || rect->bottom <= rect->top)
        return;
    /* X rectangles are 16-bit; drawing coordinates are too, so nothing reachable is lost. */
    r.x = (short)(rect->left < -32768 ? -32768 : rect->left > 32767 ? 32767 : rect->left);
    r.y = (short)(rect->top < -32768 ? -32768 : rect->top > 32767 ? 32767 : rect->top);
    w = (int64_t)rect->right - r.x;
    h = (int64_t)rect->bottom - r.y;
    if (w <= 0 || h <= 0)
        return;
    r.width = (unsigned short)(w > 65535 ? 65535 : w);
    r.height = (unsigned short)(h > 65535 ? 65535 : h);
    XUnionRectWithRegion(&r, (Region)region, (Region)region);
}

void x11_install_ws_layer(void)
{
    qzWindowSystemLayer layer;
    qz_ws_get_layer(&layer);
    layer.CreateClipRegion = x11_create_region;
    layer.UnionRectRegion = x11_union_rect_region;
    qz_ws_set_layer(&layer);
}

void x11_destroy_region(void *region)
{
    if (region)
        XDestroyRegion((Region)region);
}
