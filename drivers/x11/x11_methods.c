/* The method table: every operation of the driver, grouped by the file that implements it. The
 * host's own handlers (expose, resize, keys, buttons) are its to install. */
#include "x11_internal.h"

MethodRec x11_create_methods(void)
{
    MethodRec m = wm_Create();
    /* Every slot first takes its default, so an operation this driver has no use for does
     * nothing instead of calling through a null slot. */
    qzkit_install_defaults(m);
    x11_install_window_operations(m);
    x11_install_color_operations(m);
    x11_install_shape_operations(m);
    x11_install_text_operations(m);
    x11_install_image_operations(m);
    x11_install_event_operations(m);
    return m;
}
