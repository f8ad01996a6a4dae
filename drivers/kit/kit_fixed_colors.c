/* Fixed colors on true-color surfaces. The library hands over only the colors not yet registered
 * (on release only the registered ones); no device allocation is needed, the pixel value is the
 * packed color. */
#include "driver_kit.h"

void qzkit_allocate_fixed_rgb(WindowRec w, ColorPtr *colors, int32_t count, intptr_t arg)
{
    ColortablePtr t = wm_GetInstalledColortable(w);
    int32_t i;
    (void)arg;
    for (i = 0; i < count; ++i) {
        set_ColorPtr_pixel(colors[i], (int32_t)qzkit_colorptr_rgb(colors[i]));
        if (t)
            add_ColorPtr_to_fixed_data(colors[i], t);
    }
}

void qzkit_deallocate_fixed_rgb(WindowRec w, ColorPtr *colors, int32_t count, intptr_t arg)
{
    ColortablePtr t = wm_GetInstalledColortable(w);
    int32_t i;
    (void)arg;
    for (i = 0; t && i < count; ++i)
        remove_ColorPtr_from_fixed_data(colors[i], t);
}
