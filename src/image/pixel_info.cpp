// The window's true-color pixel layout, as its driver reports it.
#include "image/image_internal.h"
#include "qzgui/wm.h"

namespace qzimage {

void window_pixel_info(void *window, TrueColorPixelInfo *info)
{
    wm_GetTrueColorPixelInfo(static_cast<WindowRec>(window), info);
}

} // namespace qzimage
