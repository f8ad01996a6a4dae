/* Image rendering: resampling of image matrices into device pixmaps, warped images, drawing utilities. */
#ifndef QZGUI_IMAGE_H
#define QZGUI_IMAGE_H

#include "qzgui/host.h"
#include "qzgui/geo.h"
#include "qzgui/color.h"

QZ_BEGIN_DECLS

/* How a true-color driver packs a 32-bit pixel: (r << redShift) + (g << greenShift) +
 * (b << blueShift), each channel 0..max. */
typedef struct TrueColorPixelInfo {
    unsigned char driverData[8]; /* the driver's own; never read by the library */
    double redMax;
    double greenMax;
    double blueMax;
    int32_t redShift;
    int32_t greenShift;
    int32_t blueShift;
} TrueColorPixelInfo;

/* --- interpolation into pixmaps --- */

/* --- visible sub-matrix extraction --- */

/* --- warped images --- */

/* --- drawing utilities --- */

#include "qzgui/wm.h"

/* Maps the point (x, y) from rectangle from to rectangle to, in place; either rectangle may be
 * upside down (top > bottom). */
QZ_API void drLocal2Global(const Rect *from, const Rect *to, int32_t *x, int32_t *y);
/* A new clip region of the window-system layer holding rect; the caller owns it. */
QZ_API void *drRect2ClipRegion(const Rect *rect);
/* The corners (left, top), (left, bottom), (right, bottom), (right, top) in static storage that
 * the next call overwrites. */
QZ_API PolyRec *drRect2Polygon2(const Rect *rect);
/* Full black generation: k is the smallest of c, m, y and is taken out of all three. */
QZ_API void drRgb2Cmyk(ColorPtr color, double *c, double *m, double *y, double *k);
/* Paints the face, then frames the edge, in the colors the ColorSpec names. In draw mode 1 the foreground is left
 * alone and the spec's faceArg / edgeArg are zeroed before use. */
QZ_API void drRenderPoly(WindowRec window, PolyRec *poly, ColorSpec *spec);

QZ_END_DECLS

#endif /* QZGUI_IMAGE_H */
