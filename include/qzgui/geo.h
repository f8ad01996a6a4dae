/* Geometry: integer rectangles, polygons, point-in-shape tests, marker outlines. */
#ifndef QZGUI_GEO_H
#define QZGUI_GEO_H

#include "qzgui/host.h"

QZ_BEGIN_DECLS

/* Vertical coordinates grow downward; nothing keeps a rectangle normal. */
typedef struct Rect {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
} Rect;

/* A point of the rectangle tests: vertical coordinate first. */
typedef struct Point16 {
    int16_t v;
    int16_t h;
} Point16;

/* A polygon: vertex pairs (horizontal first) and their count. */
typedef struct PolyRec {
    int16_t *vertices;
    int32_t count;
} PolyRec;

QZ_API void guiSetRect(Rect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
QZ_API void guiCopyRect(Rect *dst, const Rect *src);
QZ_API int guiPtInRect(Point16 pt, const Rect *rect);
QZ_API int guiPointInRect(Point16 pt, const Rect *rect);
QZ_API void guiOffsetRect(Rect *rect, int32_t dh, int32_t dv);
QZ_API void guiInsetRect(Rect *rect, int32_t dh, int32_t dv);
QZ_API int guiEqualRect(const Rect *a, const Rect *b);
QZ_API int guiSectRect(const Rect *a, const Rect *b, Rect *out);
QZ_API void guiUnionRect(const Rect *a, const Rect *b, Rect *out);
QZ_API int32_t guiRectHeight(const Rect *rect);
QZ_API int32_t guiRectWidth(const Rect *rect);
QZ_API int guiIsEmptyRect(const Rect *rect);
QZ_API int guiAreRectsSameSize(const Rect *a, const Rect *b);

/* --- point-in-shape tests and polygon bounds --- */

/* A point of the shape tests and polygons: horizontal coordinate first. */
typedef struct GeoPoint {
    int16_t h;
    int16_t v;
} GeoPoint;

/* Edge included. */
QZ_API int geoPtInCircle(GeoPoint pt, GeoPoint center, double radius);
/* Strictly inside; a zero half-axis contains nothing. */
QZ_API int geoPtInOval(GeoPoint pt, GeoPoint center, double halfWidth, double halfHeight);
/* The enlarged box is upside down: top holds the largest vertical coordinate. */
QZ_API void geoFindPolyBounds(const PolyRec *poly, double tolerance, Rect *bounds);
/* Membership in the fan of triangles from vertex 0; the tolerance widens only the box test. */
QZ_API int geoPtInPolygon(GeoPoint pt, double tolerance, const PolyRec *poly);
/* Snaps the point in place to the 5-pixel grid, vertical coordinate first. */
QZ_API void grid(GeoPoint *pt);
/* 1 when within 6 pixels in Manhattan distance; 0 when either point is null. */
QZ_API int close_enough(const GeoPoint *p, const GeoPoint *q);

/* --- marker outlines and hit-testing --- */

/* Marker types. */
#define MarkerPlus 0
#define MarkerCircle 1
#define MarkerAsterisk 2
#define MarkerPoint 3
#define MarkerCross 4
#define MarkerSquare 5
#define MarkerDiamond 6
#define MarkerTriangleDown 7
#define MarkerTriangleUp 8
#define MarkerTriangleRight 9
#define MarkerTriangleLeft 10
#define MarkerPentagram 11
#define MarkerHexagram 12
#define MarkerNone 13

/* Room a marker outline needs (the hexagram, closed). */
#define GEO_MARKER_POLY_MAX 13

struct WindowRec_tag;

/* Writes the closed outline of types 5 to 12 into poly (room for GEO_MARKER_POLY_MAX vertices)
 * and sets its count; any other type leaves poly untouched. size is in pixels. */
QZ_API void geoGetMarkerPoly(int32_t type, int16_t size, GeoPoint center, PolyRec *poly);
/* 1 when pt hits a marker of the type drawn at center. size is in points, converted with the
 * window's pixels per point; tolerance is in pixels. Types outside 0 to 12 never hit. */
QZ_API int geoIsPtInMarkerTerritory(struct WindowRec_tag *w, GeoPoint pt, int32_t type, int16_t size,
                                    int32_t tolerance, GeoPoint center);

QZ_END_DECLS

#endif /* QZGUI_GEO_H */
