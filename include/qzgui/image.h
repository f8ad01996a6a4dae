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

/* Packs rows r0..r1-1 (source row base + r0 + k when direction is 1, base - (r0 + k) otherwise)
 * of the first c1 - c0 columns of an RGB matrix of doubles (three column-major planes of |M| x N,
 * M the step between columns) into row-major 32-bit pixels laid out as the window's driver
 * reports. Returns a block from nyCalloc that the caller frees with nyFree (null when that
 * allocation fails). */
QZ_API uint32_t *uiTrueColorImageMatrixToUint_32(struct WindowRec_tag *window, const double *data,
                                                 int32_t M, int32_t N, int32_t base,
                                                 int32_t direction, int32_t r0, int32_t r1,
                                                 int32_t c0, int32_t c1);

/* Nearest-neighbour resampling of a row-major matrix of 32-bit values (srcStride elements per
 * row) into a pixmap of width x height pixels. rect is {x0, y0, x1, y1} in source elements.
 * destStride is in pixels, -1 meaning width; a negative stride fills rows upward. reserved is
 * ignored. */

/* Copies colormap indices, leaving pixels whose index is not below the colormap length of table
 * (2147483647 without a table). Samples relative to the first source column and row given. */
QZ_API void InterpolateImage(uint32_t *dest, int32_t destStride, uint32_t width, uint32_t height,
                             const uint32_t *src, const void *reserved, uint32_t srcStride,
                             const double *rect, ColortablePtr table);
QZ_API void InterpolateImage32to32(uint32_t *dest, int32_t destStride, uint32_t width,
                                   uint32_t height, const uint32_t *src, const void *reserved,
                                   uint32_t srcStride, const double *rect);
/* Keep the low 16 or 8 bits of every sample; rows of exactly width pixels. */
QZ_API void InterpolateImage32to16(uint16_t *dest, uint32_t width, uint32_t height,
                                   const uint32_t *src, const void *reserved, uint32_t srcStride,
                                   const double *rect);
QZ_API void InterpolateImage32to8(uint8_t *dest, uint32_t width, uint32_t height,
                                  const uint32_t *src, const void *reserved, uint32_t srcStride,
                                  const double *rect);

/* --- visible sub-matrix extraction --- */

/* Element classes of the image matrices the one-pass path reads. */
#define QZ_IMAGE_DOUBLE 0
#define QZ_IMAGE_UINT8 1
#define QZ_IMAGE_UINT16 2

/* Samples the part rect = {x0, y0, x1, y1} of an M x N column-major image matrix (one plane of
 * indices, or three planes of intensities when imageIsRGB) and writes it as device pixels into
 * width x height pixels of pixelSize bytes at dest. destStride is in pixels (-1: width). flipX
 * mirrors the rows; topDown 0 writes the first sampled row last. Double indices are 1-based,
 * integer ones 0-based. table is required when windowIsTrueColor is set and imageIsRGB is not. */
QZ_API void ExtractSubMatrixAndInterpolateIntoPixmap(
    struct WindowRec_tag *window, void *dest, uint32_t pixelSize, int32_t destStride,
    uint32_t width, uint32_t height, const void *data, int32_t elementClass, int imageIsRGB,
    int windowIsTrueColor, uint32_t M, uint32_t N, int32_t flipX, int32_t topDown,
    const double *rect, ColortablePtr table);

/* --- warped images --- */

/* Maps the sampling rectangle {x0, y0, x1, y1} of a row-major matrix of colormap indices onto
 * the convex quadrilateral quad (four x, y pairs: corners (x0, y0), (x0, y1), (x1, y1), (x1, y0)
 * in turn) and writes it into the value plane of rect ((bottom - top + 1) rows of
 * right - left + 1 values). Pixels whose index is not below the colormap length of table keep
 * their content. reserved is ignored.
 * The caller's source block holds srcStride x rows elements for every row the walk can reach:
 * rows 0 to ceil(max(y0, y1)) - 1 (at least row 0), each read anywhere in its srcStride
 * elements, because the walk may step one column past the sampled range and is only kept
 * below the stride (it is not given a width). A view into a wider matrix therefore needs its
 * last row complete to the stride, not only to its last sampled column. */
QZ_API void InterpolateImageWarped(uint32_t *dest, const Rect *rect, const int16_t *quad,
                                   const uint32_t *src, const void *reserved, uint32_t srcStride,
                                   const double *samplingRect, ColortablePtr table);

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
