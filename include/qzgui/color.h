/* Color: color records, color tables, quantisation and dithering. */
#ifndef QZGUI_COLOR_H
#define QZGUI_COLOR_H

#include "qzgui/host.h"

QZ_BEGIN_DECLS

/* One color: red, green, blue in 0.0..1.0, a device pixel (-1: none) and a registration flag. */
typedef struct ColorRec_tag *ColorPtr;

QZ_API ColorPtr create_ColorPtr(void);
QZ_API ColorPtr create_ColorPtrFromRGB(double red, double green, double blue);
QZ_API void destroy_ColorPtr(ColorPtr color);
QZ_API ColorPtr copy_ColorPtr(ColorPtr color);
QZ_API void duplicate_ColorPtr(ColorPtr source, ColorPtr destination);

QZ_API int Is_ColorPtrRGB_Equal(ColorPtr color, double red, double green, double blue);
QZ_API int Is_ColorPtrColor_Equal(ColorPtr a, ColorPtr b);
QZ_API int suIsSameColor(ColorPtr a, ColorPtr b);

QZ_API double get_ColorPtr_red(ColorPtr color);
QZ_API double get_ColorPtr_green(ColorPtr color);
QZ_API double get_ColorPtr_blue(ColorPtr color);
QZ_API int32_t get_ColorPtr_pixel(ColorPtr color);
QZ_API void set_ColorPtr_red(ColorPtr color, double value);
QZ_API void set_ColorPtr_green(ColorPtr color, double value);
QZ_API void set_ColorPtr_blue(ColorPtr color, double value);
QZ_API void set_ColorPtr_pixel(ColorPtr color, int32_t pixel);
/* The registration flag, 0 or 1. */
QZ_API int gotten(ColorPtr color);

/* --- color tables --- */

/* Planar colors: length doubles, first all reds, then all greens, then all blues. */
typedef struct ColorVector {
    int32_t length;
    double *data;
} ColorVector;

/* A window's color table: colormap, optional dithermap, combined map and fixed colors. */
typedef struct ColortableRec_tag *ColortablePtr;

struct WindowRec_tag;

/* Creation tells the window-system layer about the table; destruction releases its handle
 * first and then every array the table owns. */
QZ_API ColortablePtr create_ColortablePtr(void);
QZ_API void destroy_ColortablePtr(ColortablePtr table);

/* Plain accessors: the setters store the value alone and keep no invariant. */
QZ_API void *get_ColortablePtr_wsd(ColortablePtr table);
QZ_API void set_ColortablePtr_wsd(ColortablePtr table, void *wsd);
QZ_API int32_t get_ColortablePtr_colormap_length(ColortablePtr table);
QZ_API void set_ColortablePtr_colormap_length(ColortablePtr table, int32_t length);
QZ_API int32_t get_ColortablePtr_dithermap_length(ColortablePtr table);
QZ_API void set_ColortablePtr_dithermap_length(ColortablePtr table, int32_t length);
QZ_API int32_t get_ColortablePtr_min_colormap_length(ColortablePtr table);
QZ_API void set_ColortablePtr_min_colormap_length(ColortablePtr table, int32_t length);
QZ_API int get_ColortablePtr_share_colors(ColortablePtr table);
/* Stores the low 8 bits. */
QZ_API void set_ColortablePtr_share_colors(ColortablePtr table, int share);
QZ_API int32_t get_ColortablePtr_num_reserved(ColortablePtr table);
QZ_API void set_ColortablePtr_num_reserved(ColortablePtr table, int32_t count);
QZ_API int32_t get_ColortablePtr_fixed_length(ColortablePtr table);
QZ_API void set_ColortablePtr_fixed_length(ColortablePtr table, int32_t length);
QZ_API int32_t get_ColortablePtr_extern_length(ColortablePtr table);
QZ_API void set_ColortablePtr_extern_length(ColortablePtr table, int32_t length);
QZ_API double *get_ColortablePtr_colormap_data(ColortablePtr table);
QZ_API double *get_ColortablePtr_dithermap_data(ColortablePtr table);
/* The combined map as of its last rebuild (read only; the table owns it). */
QZ_API int32_t get_ColortablePtr_combined_map_length(ColortablePtr table);
QZ_API const double *get_ColortablePtr_combined_map_data(ColortablePtr table);

/* Ownership-transferring accessors: the setter frees the current block (utFree) and keeps the
 * new one, a utMalloc-family block or null. Neither touches a length or fixed_usage. */
QZ_API double *get_ColortablePtr_fixed_data(ColortablePtr table);
QZ_API void set_ColortablePtr_fixed_data(ColortablePtr table, double *array);
QZ_API void *get_ColortablePtr_extern_data(ColortablePtr table);
QZ_API void set_ColortablePtr_extern_data(ColortablePtr table, void *array);

/* Replace the colormap or dithermap with a copy of vector (length / 3 planar colors). Every
 * value must lie in 0.0..1.0 (NaN passes); otherwise a host error is raised and the table is
 * left as it was. A user interrupt during the update takes effect once the table is whole. */
QZ_API void set_ColortablePtr_colormap_data(ColortablePtr table, const ColorVector *vector);
QZ_API void set_ColortablePtr_dithermap_data(ColortablePtr table, const ColorVector *vector);
/* flag is taken as 8 bits; a change rebuilds the combined map and reinstalls the table into
 * window (wm_InstallWindowColormap). */
QZ_API void set_ColortablePtr_UseDithermap(struct WindowRec_tag *window, ColortablePtr table,
                                           int flag);

/* Fixed colors, matched by their 8-bit quantised intensities. */
/* Position of the first matching fixed color, or fixed_length (0 for an empty list). */
QZ_API int32_t fixed_ColorPtr_to_index(ColorPtr color, ColortablePtr table);
/* fixed_ColorPtr_to_index + combined_map_length. */
QZ_API int32_t fixed_ColorPtr_to_KestalColorspaceIndex(ColorPtr color, ColortablePtr table);
/* Reference count of the fixed color at a valid position. */
QZ_API int32_t fixed_index_to_usage(int32_t index, ColortablePtr table);
/* Registers one more use of color (a new entry keeps its exact intensities); sets gotten. */
QZ_API void add_ColorPtr_to_fixed_data(ColorPtr color, ColortablePtr table);
/* Releases one use and returns the position the color had; the entry goes with its last use,
 * moving later entries down by one. Clears gotten. A color with no entry changes no count and
 * gives fixed_length. */
QZ_API int32_t remove_ColorPtr_from_fixed_data(ColorPtr color, ColortablePtr table);


/* --- averaging and fast quantisation --- */

struct WindowRec_tag;
struct TrueColorPixelInfo;

/* Averages the combined-map colors at the given positions (doubles, truncated) into
 * result[0..2] (red, green, blue). A count of 0 gives NaNs. */
QZ_API void avgRGBColor(const double *indices, uint32_t count, ColortablePtr table, double *result);

/* Replaces each pixel of a true-color buffer by the device pixel of one of at most 64 fixed colors
 * allocated in the window. Returns 0 on success (*colors: a utMalloc'd array of *ncolors records,
 * owned by the caller) and 1 when the buffer holds more than 64 distinct values (buffer unchanged,
 * *colors null, *ncolors 0). */
QZ_API int32_t fast_quantize(int32_t width, int32_t height, uint32_t *pixels, ColorPtr **colors,
                             int32_t *ncolors, struct WindowRec_tag *window, intptr_t allocArg,
                             const struct TrueColorPixelInfo *info);

/* --- variance-minimising quantiser --- */

/* Reduces an m x n image given as three intensity planes to at most map->length / 3 colors.
 * indices receives each pixel's color number; map->data the colors (planar, stride = number of
 * colors made) and map->length three times their number. An empty image writes nothing. */
QZ_API void vmquant_wrapper(const double *red, const double *green, const double *blue, int32_t m,
                            int32_t n, int32_t *indices, ColorVector *map);

/* --- dithering --- */

/* Dithers a buffer of colorspace indices of the table to 0 (white) and 1 (black) in place. */
QZ_API void DitherPixMap(uint32_t *pixels, int32_t width, int32_t height, ColortablePtr table);

/* Error-diffuses a buffer of true-color pixels (decoded with the window's TrueColorPixelInfo)
 * onto the table's combined map; indices receives one combined-map index per pixel. */
QZ_API void dither_wrapper(struct WindowRec_tag *window, int32_t height, int32_t width,
                           const uint32_t *pixels, uint32_t *indices, ColortablePtr table);

QZ_END_DECLS

#endif /* QZGUI_COLOR_H */
