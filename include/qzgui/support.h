/* Support records and files: BMP reader, bumps, object types, toolbar records, file-selection filters. */
#ifndef QZGUI_SUPPORT_H
#define QZGUI_SUPPORT_H

#include "qzgui/host.h"
#include "qzgui/geo.h"
#include "qzgui/color.h"

QZ_BEGIN_DECLS

QZ_END_DECLS

#endif /* QZGUI_SUPPORT_H */
