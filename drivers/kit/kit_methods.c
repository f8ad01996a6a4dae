/* Method-table pieces that do not depend on the surface. */
#include "driver_kit.h"

/* Null for every slot: the installers store each slot's default (null for those the library
 * tests for null), so a slot a driver has no use for does nothing. */
#define QZKIT_INSTALL_DEFAULT(name, ret, params, args, nullp, disp) swm_##name(m, 0);

void qzkit_install_defaults(MethodRec m) { QZ_WM_SLOTS(QZKIT_INSTALL_DEFAULT) }

int32_t qzkit_always_visible(WindowRec w)
{
    (void)w;
    return 1;
}

/* True-color surfaces have no index plane: there is no indexed image to read. */
intptr_t qzkit_no_indexed_image(WindowRec w, intptr_t a, intptr_t b, intptr_t c, intptr_t d)
{
    (void)w;
    (void)a;
    (void)b;
    (void)c;
    (void)d;
    return 0;
}
