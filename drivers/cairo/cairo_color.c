/* Colors: packed pixels, ColorPtr records and colorspace indices of the installed color table,
 * the draw mode, and the pixel packing the library asks about. */
#include "cairo_internal.h"

uint32_t qzcairo_pack_rgb(double red, double green, double blue) { return qzkit_pack_rgb(red, green, blue); }

static void c_SetFGColor(WindowRec w, intptr_t color) { qc_surf(w)->fg = (uint32_t)color & 0xFFFFFFu; }
static void c_SetBGColor(WindowRec w, intptr_t color) { qc_surf(w)->bg = (uint32_t)color & 0xFFFFFFu; }
static intptr_t c_GetBGColor(WindowRec w) { return (intptr_t)qc_surf(w)->bg; }
static void c_SetFGColorPtr(WindowRec w, ColorPtr c) { qc_surf(w)->fg = qzkit_colorptr_rgb(c); }
static void c_SetBGColorPtr(WindowRec w, ColorPtr c) { qc_surf(w)->bg = qzkit_colorptr_rgb(c); }
static void c_SetFGColormapIndex(WindowRec w, int32_t index) { qc_surf(w)->fg = qzkit_index_rgb(w, index); }

static void c_SetDrawMode(WindowRec w, int32_t mode) { qc_surf(w)->draw_mode = mode; }

void qc_install_colors(MethodRec m)
{
    swm_SetFGColor(m, c_SetFGColor);
    swm_SetBGColor(m, c_SetBGColor);
    swm_GetBGColor(m, c_GetBGColor);
    swm_SetFGColorPtr(m, c_SetFGColorPtr);
    swm_SetBGColorPtr(m, c_SetBGColorPtr);
    swm_SetFGColormapIndex(m, c_SetFGColormapIndex);
    swm_ColormapIndex2ColorPtr(m, qzkit_index_to_colorptr);
    swm_AllocateFixedColors(m, qzkit_allocate_fixed_rgb);
    swm_DeallocateFixedColors(m, qzkit_deallocate_fixed_rgb);
    swm_SetDrawMode(m, c_SetDrawMode);
    /* Pixmaps the library packs for this window are 0x00RRGGBB, as cairo's RGB24 pixels are. */
    qzkit_install_rgb24(m);
}
