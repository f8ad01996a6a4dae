// Default graphics-host services of the font records: property text through the root object
// and conversion of font sizes between units.
#include "qzgui/host.h"
#include "host/layer.h"
#include "qzgui/geo.h"
#include "qzgui/wm.h"

namespace {

const char *default_get_pointer(double handle, const char *property)
{
    // Only the root object has a handle here.
    if (handle != 0.0 || !property) return nullptr;
    return goGetString(get_root_object(), property);
}

void default_release_pointer(double, const char *, const char *) {}

// Scale of one unit in points along one axis; extent is the reference's pixel extent.
double unit_in_points(int units, double extent, double ppp)
{
    switch (units) {
    case 0: return 72.0;
    case 1: return 72.0 / 2.54;
    case 2: return extent / ppp;
    case 4: return 1.0 / ppp;
    default: return 1.0; // points, and codes this layer does not know
    }
}

void default_convert(double *rect, int from, int to, const struct Rect *reference)
{
    if (from == to) return;
    double ppp = ws_GetScreenPixelsPerPoint();
    double width = reference ? static_cast<double>(reference->right) - reference->left : 0.0;
    double height = reference ? static_cast<double>(reference->bottom) - reference->top : 0.0;
    for (int i = 0; i < 4; ++i) {
        double extent = (i % 2 == 0) ? width : height;
        rect[i] = rect[i] * unit_in_points(from, extent, ppp) / unit_in_points(to, extent, ppp);
    }
}

const qzFontHost kDefaults = {default_get_pointer, default_release_pointer, default_convert};
qzFontHost g_host = kDefaults;


} // namespace

extern "C" {

void qz_fh_set_host(const qzFontHost *host)
{
    qzhost::install_layer(g_host, kDefaults, host);
}

void qz_fh_get_host(qzFontHost *out) { *out = g_host; }

const char *hGetPointer(double handle, const char *property) { return g_host.hGetPointer(handle, property); }

void hReleasePointer(double handle, const char *property, const char *text)
{
    g_host.hReleasePointer(handle, property, text);
}

void convert_kestalRect(double *rect, int from, int to, const struct Rect *reference)
{
    g_host.convert_kestalRect(rect, from, to, reference);
}

void utOutOfMemoryCheck(const void *ptr)
{
    if (!ptr) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
}

} // extern "C"
