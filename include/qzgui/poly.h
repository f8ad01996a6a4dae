/* Polygon rasterisation: polygon pixmaps, interpolated fill and outline, Bresenham runs, triangle warping. */
#ifndef QZGUI_POLY_H
#define QZGUI_POLY_H

#include "qzgui/host.h"
#include "qzgui/geo.h"
#include "qzgui/color.h"

QZ_BEGIN_DECLS

/* --- polygon pixmaps and interpolated fill --- */

/* --- Bresenham polygon points --- */

/* --- triangle warping --- */

QZ_END_DECLS

#endif /* QZGUI_POLY_H */
