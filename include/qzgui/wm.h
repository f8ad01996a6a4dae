/* Window-manager dispatch: window records, the method table, drawing state, events, text,
 * markers. */
#ifndef QZGUI_WM_H
#define QZGUI_WM_H

#include "qzgui/host.h"
#include "qzgui/geo.h"
#include "qzgui/color.h"

QZ_BEGIN_DECLS

typedef struct WindowRec_tag *WindowRec;
typedef struct MethodRec_tag *MethodRec;

/* Color kinds of a ColorSpec. */
#define ColorKindNone 0
#define ColorKindIndex 1
#define ColorKindPtr 2

/* A face and an edge color (index or ColorPtr, as the kind says) and the three integers passed
 * to the driver's polygon painting. The colors are pointer-sized so a ColorPtr fits. */
typedef struct ColorSpec {
    int16_t faceKind;
    int16_t edgeKind;
    intptr_t faceColor;
    intptr_t edgeColor;
    int32_t polyArg;
    int32_t faceArg;
    int32_t edgeArg;
} ColorSpec;

QZ_END_DECLS

#endif /* QZGUI_WM_H */
