/* The method table: every operation of the driver, grouped by the file that implements it. The
 * host's own handlers (expose, resize, keys, buttons) are its to install. */
#include "x11_internal.h"

MethodRec x11_create_methods(void)
{
    MethodRec m = wm_Create();
    x11_install_window_operations(m);
    x11_install_color_operations(m);
    x11_install_shape_operations(m);
    x11_install_text_operations(m);
    x11_install_image_operations(m);
    x11_install_event_operations(m);
    return m;
}
