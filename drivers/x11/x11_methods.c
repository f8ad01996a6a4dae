/* The method table: every operation of the driver, grouped by the file that implements it. The
 * host's own handlers (expose, resize, keys, buttons) are its to install. */
#include "x11_internal.h"

/* Every slot first takes its default (null for the slots the library tests for null), so an
 * operation this driver has no use for does nothing instead of calling through a null slot. */
#define X11_INSTALL_DEFAULT(name, ret, params, args, nullp, disp) swm_##name(m, 0);

MethodRec x11_create_methods(void)
{
    MethodRec m = wm_Create();
    QZ_WM_SLOTS(X11_INSTALL_DEFAULT)
    x11_install_window_operations(m);
    x11_install_color_operations(m);
    x11_install_shape_operations(m);
    x11_install_text_operations(m);
    x11_install_image_operations(m);
    x11_install_event_operations(m);
    return m;
}
