/* Polygon rasterisation: polygon pixmaps, interpolated fill and outline, Bresenham runs, triangle warping. */
#ifndef QZGUI_POLY_H
#define QZGUI_POLY_H

#include "qzgui/host.h"
#include "qzgui/geo.h"
#include "qzgui/color.h"

QZ_BEGIN_DECLS

/* --- polygon pixmaps and interpolated fill --- */

/* --- Bresenham polygon points --- */

/* Room of the static result of uiBresenhamPolygon2. */
#define UI_BRESENHAM_MAX_POINTS 15

/* The pixels strictly between the vertex pairs p0 and p1 (horizontal, vertical), thinned to
 * maxPoints evenly spread points when there are more steps. Returns static storage that the next
 * call overwrites. maxPoints is held to 0 .. UI_BRESENHAM_MAX_POINTS. */
QZ_API PolyRec *uiBresenhamPolygon2(const int16_t *p0, const int16_t *p1, int32_t maxPoints);

/* --- triangle warping --- */

QZ_END_DECLS

#endif /* QZGUI_POLY_H */
