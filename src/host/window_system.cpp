// Default window-system layer: no window system, so no-ops and null handles.
#include "qzgui/host.h"
#include "host/layer.h"

namespace {
// Keeps one live table of window-system callbacks and forwards the ws_ entry points through it.
// The table starts as a copy of the stubs here, so each forwarder has something to call before a
// layer is set. Setting a layer passes the live table, the stubs and the caller's table to
// install_layer; the getter copies the live table out.
void no_set_current(struct WindowRec_tag *) {}
void *no_create_wsd(struct ColortableRec_tag *) { return nullptr; }
void no_destroy_wsd(struct ColortableRec_tag *) {}
void no_free_font(struct FontRec_tag *) {}
void *no_create_region() { return nullptr; }
void no_union(const struct Rect *, void *) {}

// The initialisers are positional, so their order must match the field order of
// qzWindowSystemLayer.
const qzWindowSystemLayer kDefaults = {no_set_current, no_create_wsd, no_destroy_wsd,
                                       no_free_font,   no_create_region, no_union};
qzWindowSystemLayer g_layer = kDefaults;

} // namespace

extern "C" {

void qz_ws_set_layer(const qzWindowSystemLayer *layer)
{
    qzhost::install_layer(g_layer, kDefaults, layer);
}

void qz_ws_get_layer(qzWindowSystemLayer *out) { *out = g_layer; }

void ws_set_current_Window(struct WindowRec_tag *window) { g_layer.set_current_Window(window); }
void *ws_create_ColortablePtr_wsd(struct ColortableRec_tag *t) { return g_layer.create_ColortablePtr_wsd(t); }
void ws_destroy_ColortablePtr_wsd(struct ColortableRec_tag *t) { g_layer.destroy_ColortablePtr_wsd(t); }
void ws_FreeSystemFont(struct FontRec_tag *font) { g_layer.FreeSystemFont(font); }
void *ws_CreateClipRegion(void) { return g_layer.CreateClipRegion(); }
void ws_UnionRectRegion(const struct Rect *rect, void *region) { g_layer.UnionRectRegion(rect, region); }

} // extern "C"
