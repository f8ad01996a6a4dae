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
    int16_t *points;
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

/* --- marker outlines and hit-testing --- */

QZ_END_DECLS

#endif /* QZGUI_GEO_H */
