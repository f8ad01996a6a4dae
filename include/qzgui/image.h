/* Image rendering: resampling of image matrices into device pixmaps, warped images, drawing utilities. */
#ifndef QZGUI_IMAGE_H
#define QZGUI_IMAGE_H

#include "qzgui/host.h"
#include "qzgui/geo.h"
#include "qzgui/color.h"

QZ_BEGIN_DECLS

QZ_END_DECLS

#endif /* QZGUI_IMAGE_H */
