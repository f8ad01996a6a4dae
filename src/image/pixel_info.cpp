// The window's true-color pixel layout, as its driver reports it.
#include "image/image_internal.h"

namespace qzimage {

void window_pixel_info(void *window, TrueColorPixelInfo *info)
{
    (void)window;
    (void)info;
}

} // namespace qzimage
