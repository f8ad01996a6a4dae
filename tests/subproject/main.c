/* Uses the library and its raster driver through the targets a parent project gets. */
#include "raster_driver.h"

#include <stdio.h>
#include <string.h>

#if !defined(QZGUI_VERSION_MAJOR) || QZGUI_VERSION < QZGUI_VERSION_AT(1, 0, 0)
#error "the version macros are missing"
#endif

int main(void)
{
    MethodRec methods = raster_create_methods();
    WindowRec w = raster_create_window(methods, 8, 8, 72.0);
    Rect r;
    int ok;
    guiSetRect(&r, 0, 0, 8, 8);
    wm_PaintRect(w, &r);
    ok = strcmp(libqzgui_version, QZGUI_VERSION_STRING) == 0 && raster_width(w) == 8;
    raster_destroy_window(w);
    wm_Destroy(methods);
    printf("%s\n", ok ? "parent project: ok" : "parent project: FAILED");
    return ok ? 0 : 1;
}
