/* The shape slots of the method table as calls of one driver function, for drivers that draw
 * every rectangle, round rectangle, oval and arc the same way:
 *
 *   void shape(WindowRec w, const Rect *r, double rx, double ry, int frame, int arc,
 *              double start, double extent);
 *
 * rx, ry are corner radii (1e9 for ovals and arcs: the function cuts them to half the size),
 * frame is 0 to paint and 1 to frame, and with arc set only the part from start to
 * start + extent degrees is drawn. QZKIT_SHAPE_SLOTS(prefix, shape) defines the slot functions
 * and static void prefix##_install_shape_slots(MethodRec m), which installs PaintRect, FrameRect,
 * PaintRoundRect, FrameRoundRect, PaintOval, FrameOval, PaintArc, FrameArc and PaintDot (marker
 * drawing paints dots as ovals). */
#ifndef QZGUI_KIT_SHAPE_SLOTS_H
#define QZGUI_KIT_SHAPE_SLOTS_H

#include "driver_kit.h"

#define QZKIT_SHAPE_SLOTS(prefix, shape)                                                               \
    static void prefix##_PaintRect(WindowRec w, const Rect *r) { shape(w, r, 0, 0, 0, 0, 0, 0); }      \
    static void prefix##_FrameRect(WindowRec w, const Rect *r) { shape(w, r, 0, 0, 1, 0, 0, 0); }      \
    static void prefix##_PaintOval(WindowRec w, const Rect *r) { shape(w, r, 1e9, 1e9, 0, 0, 0, 0); }  \
    static void prefix##_FrameOval(WindowRec w, const Rect *r) { shape(w, r, 1e9, 1e9, 1, 0, 0, 0); }  \
    static void prefix##_PaintRoundRect(WindowRec w, const Rect *r, intptr_t ow, intptr_t oh)          \
    {                                                                                                  \
        shape(w, r, (double)ow / 2.0, (double)oh / 2.0, 0, 0, 0, 0);                                   \
    }                                                                                                  \
    static void prefix##_FrameRoundRect(WindowRec w, const Rect *r, intptr_t ow, intptr_t oh)          \
    {                                                                                                  \
        shape(w, r, (double)ow / 2.0, (double)oh / 2.0, 1, 0, 0, 0);                                   \
    }                                                                                                  \
    static void prefix##_PaintArc(WindowRec w, const Rect *r, intptr_t start, intptr_t extent)         \
    {                                                                                                  \
        shape(w, r, 1e9, 1e9, 0, 1, (double)start, (double)extent);                                   \
    }                                                                                                  \
    static void prefix##_FrameArc(WindowRec w, const Rect *r, intptr_t start, intptr_t extent)         \
    {                                                                                                  \
        shape(w, r, 1e9, 1e9, 1, 1, (double)start, (double)extent);                                   \
    }                                                                                                  \
    static void prefix##_install_shape_slots(MethodRec m)                                              \
    {                                                                                                  \
        swm_PaintRect(m, prefix##_PaintRect);                                                          \
        swm_FrameRect(m, prefix##_FrameRect);                                                          \
        swm_PaintRoundRect(m, prefix##_PaintRoundRect);                                                \
        swm_FrameRoundRect(m, prefix##_FrameRoundRect);                                                \
        swm_PaintOval(m, prefix##_PaintOval);                                                          \
        swm_FrameOval(m, prefix##_FrameOval);                                                          \
        swm_PaintArc(m, prefix##_PaintArc);                                                            \
        swm_FrameArc(m, prefix##_FrameArc);                                                            \
        swm_PaintDot(m, prefix##_PaintOval);                                                           \
    }

#endif /* QZGUI_KIT_SHAPE_SLOTS_H */
