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


/* --- averaging and fast quantisation --- */

/* --- variance-minimising quantiser --- */

/* --- dithering --- */

QZ_END_DECLS

#endif /* QZGUI_COLOR_H */
