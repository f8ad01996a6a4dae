/* Colors as the drivers receive them: intensities, ColorPtr records, planar color vectors and
 * colorspace indices of the installed color table. */
#include "driver_kit.h"

uint32_t qzkit_channel(double v, uint32_t max)
{
    if (!(v > 0.0)) /* NaN and negatives */
        return 0;
    if (v >= 1.0)
        return max;
    return (uint32_t)(v * (double)max + 0.5);
}

uint32_t qzkit_pack_rgb(double red, double green, double blue)
{
    return (qzkit_channel(red, 255) << 16) | (qzkit_channel(green, 255) << 8) | qzkit_channel(blue, 255);
}

uint32_t qzkit_colorptr_rgb(ColorPtr c)
{
    return c ? qzkit_pack_rgb(get_ColorPtr_red(c), get_ColorPtr_green(c), get_ColorPtr_blue(c)) : 0;
}

uint32_t qzkit_planar_rgb(const double *data, int32_t n, int32_t i)
{
    return data ? qzkit_pack_rgb(data[i], data[i + n], data[i + 2 * n]) : 0;
}

/* The lengths count colors, while a ColorVector's length counts doubles. */
uint32_t qzkit_index_rgb(WindowRec w, int32_t index)
{
    ColortablePtr t = wm_GetInstalledColortable(w);
    int32_t combined, fixed;
    if (!t || index < 0)
        return 0;
    combined = get_ColortablePtr_combined_map_length(t);
    fixed = get_ColortablePtr_fixed_length(t);
    if (index < combined)
        return qzkit_planar_rgb(get_ColortablePtr_combined_map_data(t), combined, index);
    if (index - combined < fixed)
        return qzkit_planar_rgb(get_ColortablePtr_fixed_data(t), fixed, index - combined);
    return 0;
}

void qzkit_index_to_colorptr(WindowRec w, int32_t index, ColorPtr color)
{
    uint32_t p = qzkit_index_rgb(w, index);
    set_ColorPtr_red(color, (double)((p >> 16) & 0xFF) / 255.0);
    set_ColorPtr_green(color, (double)((p >> 8) & 0xFF) / 255.0);
    set_ColorPtr_blue(color, (double)(p & 0xFF) / 255.0);
}
