/* Polygon rasterisation: polygon pixmaps, interpolated fill and outline, Bresenham runs, triangle warping. */
#ifndef QZGUI_POLY_H
#define QZGUI_POLY_H

#include "qzgui/host.h"
#include "qzgui/geo.h"
#include "qzgui/color.h"

QZ_BEGIN_DECLS

/* --- polygon pixmaps and interpolated fill --- */

/*
 * A polygon pixmap is two planes over an inclusive Rect, row-major from its top row: unsigned
 * 32-bit values and a byte mask (1 = written). Both come zeroed from nyCalloc and the caller
 * frees them with nyFree. A coordinate of -32768 marks a missing vertex.
 */

/* Measures poly (missing x and y coordinates ignored independently) and allocates zeroed planes
 * that just cover it. With no usable x or no usable y the Rect is all zeros and both planes are
 * null. A failed allocation raises the host's out-of-memory error with nothing written. */
QZ_API void AllocatePolygonPixmap(const PolyRec *poly, Rect *rect, uint32_t **values, uint8_t **mask);

/* Scan-converts poly, interpolating vertexValues (one double per vertex) along the edges and
 * then along each scanline. Upper edge ends are drawn, lower ones are not. reserved is ignored.
 * Pixels outside rect are never written. */
QZ_API void FillInterpPoly(const PolyRec *poly, const double *vertexValues, const Rect *rect,
                           int32_t reserved, uint32_t *values, uint8_t *mask);

/* Draws the closed outline of poly with interpolated Bresenham lines; an edge touching a vertex
 * whose x is -32768 or whose value is -32768.0 is skipped. Same arguments as FillInterpPoly. */
QZ_API void DrawInterpPoly(const PolyRec *poly, const double *vertexValues, const Rect *rect,
                           int32_t reserved, uint32_t *values, uint8_t *mask);

/* --- Bresenham polygon points --- */

/* Room of the static result of uiBresenhamPolygon2. */
#define UI_BRESENHAM_MAX_POINTS 15

/* The pixels strictly between the vertex pairs p0 and p1 (horizontal, vertical), thinned to
 * maxPoints evenly spread points when there are more steps. Returns static storage that the next
 * call overwrites. maxPoints is held to 0 .. UI_BRESENHAM_MAX_POINTS. */
QZ_API PolyRec *uiBresenhamPolygon2(const int16_t *p0, const int16_t *p1, int32_t maxPoints);

/* --- triangle warping --- */

/*
 * Maps a texture of colormap indices (texH rows of texW entries, row-major) onto the triangle
 * made of the first three vertices of triangle (its count is not read), affinely and with the
 * nearest texel. texCoords holds u (column) and v (row) in texels for each vertex in turn.
 * Indices are clamped below colorCount; each pixel reached gets its index in values and 1 in
 * mask, the planes of a polygon pixmap over rect. reserved is ignored. Pixels outside rect are
 * never written. A failed scratch allocation raises the host's out-of-memory error.
 */
QZ_API void WarpTriangle(const PolyRec *triangle, const Rect *rect, int32_t reserved, uint32_t texH,
                         uint32_t texW, const double *texCoords, const uint32_t *texture,
                         int32_t colorCount, uint32_t *values, uint8_t *mask);

QZ_END_DECLS

#endif /* QZGUI_POLY_H */
