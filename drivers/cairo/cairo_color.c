/* Colors: packed pixels, ColorPtr records and colorspace indices of the installed color table,
 * the draw mode, and the pixel packing the library asks about. */
#include "cairo_internal.h"

#include <string.h>

static uint32_t channel8(double v)
{
    if (!(v > 0.0)) /* NaN and negatives */
        return 0;
    if (v >= 1.0)
        return 255;
    return (uint32_t)(v * 255.0 + 0.5);
}

uint32_t qzcairo_pack_rgb(double red, double green, double blue)
{
    return (channel8(red) << 16) | (channel8(green) << 8) | channel8(blue);
}

/* Entry i of n planar colors (reds, then greens, then blues). */
static uint32_t planar(const double *data, int32_t n, int32_t i)
{
    return data ? qzcairo_pack_rgb(data[i], data[i + n], data[i + 2 * n]) : 0;
}

/* Colorspace indices: the combined map (colormap, then dithermap), then the fixed colors. The
 * lengths count colors, not doubles. */
static uint32_t index_color(WindowRec w, int32_t index)
{
    ColortablePtr t = wm_GetInstalledColortable(w);
    int32_t combined, fixed;
    if (!t || index < 0)
        return 0;
    combined = get_ColortablePtr_combined_map_length(t);
    fixed = get_ColortablePtr_fixed_length(t);
    if (index < combined)
        return planar(get_ColortablePtr_combined_map_data(t), combined, index);
    if (index - combined < fixed)
        return planar(get_ColortablePtr_fixed_data(t), fixed, index - combined);
    return 0;
}

static uint32_t colorptr_pixel(ColorPtr c)
{
    return c ? qzcairo_pack_rgb(get_ColorPtr_red(c), get_ColorPtr_green(c), get_ColorPtr_blue(c)) : 0;
}

static void c_SetFGColor(WindowRec w, intptr_t color) { qc_surf(w)->fg = (uint32_t)color & 0xFFFFFFu; }
static void c_SetBGColor(WindowRec w, intptr_t color) { qc_surf(w)->bg = (uint32_t)color & 0xFFFFFFu; }
static intptr_t c_GetBGColor(WindowRec w) { return (intptr_t)qc_surf(w)->bg; }
static void c_SetFGColorPtr(WindowRec w, ColorPtr c) { qc_surf(w)->fg = colorptr_pixel(c); }
static void c_SetBGColorPtr(WindowRec w, ColorPtr c) { qc_surf(w)->bg = colorptr_pixel(c); }
static void c_SetFGColormapIndex(WindowRec w, int32_t index) { qc_surf(w)->fg = index_color(w, index); }

static void c_ColormapIndex2ColorPtr(WindowRec w, int32_t index, ColorPtr color)
{
    uint32_t p = index_color(w, index);
    set_ColorPtr_red(color, (double)((p >> 16) & 0xFF) / 255.0);
    set_ColorPtr_green(color, (double)((p >> 8) & 0xFF) / 255.0);
    set_ColorPtr_blue(color, (double)(p & 0xFF) / 255.0);
}

/* Only colors not yet registered arrive here (only registered ones on release). A true-color
 * surface needs no device allocation: registering the color in the window's table makes it a
 * colorspace index. */
static void c_AllocateFixedColors(WindowRec w, ColorPtr *colors, int32_t count, intptr_t arg)
{
    ColortablePtr t = wm_GetInstalledColortable(w);
    int32_t i;
    (void)arg;
    for (i = 0; i < count; ++i) {
        set_ColorPtr_pixel(colors[i], (int32_t)colorptr_pixel(colors[i]));
        if (t)
            add_ColorPtr_to_fixed_data(colors[i], t);
    }
}

static void c_DeallocateFixedColors(WindowRec w, ColorPtr *colors, int32_t count, intptr_t arg)
{
    ColortablePtr t = wm_GetInstalledColortable(w);
    int32_t i;
    (void)arg;
    for (i = 0; t && i < count; ++i)
        remove_ColorPtr_from_fixed_data(colors[i], t);
}

/* Pixmaps the library packs for this window are 0x00RRGGBB, as cairo's RGB24 pixels are. */
static void c_GetTrueColorPixelInfo(WindowRec w, TrueColorPixelInfo *info)
{
    (void)w;
    memset(info->driverData, 0, sizeof info->driverData);
    info->redMax = 255.0;
    info->greenMax = 255.0;
    info->blueMax = 255.0;
    info->redShift = 16;
    info->greenShift = 8;
    info->blueShift = 0;
}

/* Called without a null test: a driver must supply it. */
static int32_t c_IsWindowTrueColor(WindowRec w)
{
    (void)w;
    return 1;
}

static int32_t c_GetScreenDepth(WindowRec w)
{
    (void)w;
    return 24;
}

static void c_SetDrawMode(WindowRec w, int32_t mode) { qc_surf(w)->draw_mode = mode; }

void qc_install_colors(MethodRec m)
{
    swm_SetFGColor(m, c_SetFGColor);
    swm_SetBGColor(m, c_SetBGColor);
    swm_GetBGColor(m, c_GetBGColor);
    swm_SetFGColorPtr(m, c_SetFGColorPtr);
    swm_SetBGColorPtr(m, c_SetBGColorPtr);
    swm_SetFGColormapIndex(m, c_SetFGColormapIndex);
    swm_ColormapIndex2ColorPtr(m, c_ColormapIndex2ColorPtr);
    swm_AllocateFixedColors(m, c_AllocateFixedColors);
    swm_DeallocateFixedColors(m, c_DeallocateFixedColors);
    swm_SetDrawMode(m, c_SetDrawMode);
    swm_GetTrueColorPixelInfo(m, c_GetTrueColorPixelInfo);
    swm_IsWindowTrueColor(m, c_IsWindowTrueColor);
    swm_GetScreenDepth(m, c_GetScreenDepth);
    /* Index colors are looked up in the installed table when they are set: nothing to load. */
    swm_InstallColortable(m, 0);
    swm_InstallWindowColormap(m, 0);
}
