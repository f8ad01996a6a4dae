// Layout of the color table record, shared by the color, window and rendering code.
#pragma once
#include "qzgui/color.h"

struct ColortableRec_tag {
    double *colormap_data;
    int32_t colormap_length;
    int32_t min_colormap_length;
    double *dithermap_data;
    int32_t dithermap_length;
    double *combined_map_data;
    int32_t combined_map_length;
    uint8_t UseDithermap;
    double *fixed_data;
    int32_t fixed_length;
    int32_t *fixed_usage;
    void *extern_data;
    int32_t extern_length;
    void *wsd;
    uint8_t colormap_installed;
    uint8_t dithermap_installed;
    uint8_t share_colors;
    int32_t num_reserved;
};

/* Rebuilds combined_map_data from the colormap and, when UseDithermap is set, the dithermap;
 * clears colormap_installed. The table is unchanged if the allocation raises. */
void update_ColortablePtr_combined_map(ColortablePtr table);
