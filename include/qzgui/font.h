/* Fonts and text metrics: font records, AFM metrics, kerning, measurement, device fonts. */
#ifndef QZGUI_FONT_H
#define QZGUI_FONT_H

#include "qzgui/host.h"
#include "qzgui/geo.h"
#include "qzgui/color.h"

QZ_BEGIN_DECLS

QZ_END_DECLS

#endif /* QZGUI_FONT_H */
