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

QZ_END_DECLS

#endif /* QZGUI_IMAGE_H */
