// Layout of the window and method-table records, shared inside the library.
#pragma once
#include "qzgui/wm.h"

struct WindowRec_tag {
    void *ObjectClass;
    void *winSysData;
    void *winClsData;
    MethodRec winMethods;
    void *DrawingArea;
};

// Driver slots first (one per entry of the slot list), then the drawing state the library
// keeps itself. The record is opaque, so only the library sees this order.
struct MethodRec_tag {
#define QZ_WM_SLOT_MEMBER(name, ret, params, args, nullp, disp) wm_##name##_fn name;
    QZ_WM_SLOTS(QZ_WM_SLOT_MEMBER)
#undef QZ_WM_SLOT_MEMBER

    int32_t PositionMode;
    uint8_t ExposePending;
    double Scale;
    int16_t PenH;
    int16_t PenV;
    int32_t DrawMode;
    ColorPtr DrawModeColor; // owned copy
    int32_t LineType;
    double MarkerSize;
    int32_t LineMarker;
    ColorSpec CurrentColor;
    ColorSpec MarkerColor;
    ColortablePtr InstalledColortable; // not owned
    int32_t SkipResize;
    void *LastClipRegion; // not owned
    void *CurrentEdit;    // not owned
    uint8_t PrintingFlag;
    DeviceFontCache FontCache; // not owned
};

// A null window, or one not yet pointed at a method table, makes every dispatcher a no-op.
inline MethodRec qz_methods(WindowRec w) { return w ? w->winMethods : nullptr; }
#define QZ_WM_METHODS_OR_RETURN(m, w, zero) \
    MethodRec m = qz_methods(w);            \
    if (!m) return zero

namespace qzwm {
// The stand-in for an operation a driver leaves out: does nothing and returns 0 (0.0, null).
// One instance per signature, so slots of one type share it.
template <class F> struct Default;
template <class R, class... A> struct Default<R (*)(A...)> {
    static R call(A...) { return R(); }
};
} // namespace qzwm

// The default of each slot, named after it: what installing null gives. Dispatchers reach a
// slot the driver never installed through it too, so a table left empty never crashes; for a
// slot whose null is kept it is the same do-nothing, return-0 function.
#define QZ_WM_DECLARE_DEFAULT(name, ret, params, args, nullp, disp) \
    constexpr wm_##name##_fn wm_default_##name = &qzwm::Default<wm_##name##_fn>::call;
QZ_WM_SLOTS(QZ_WM_DECLARE_DEFAULT)
#undef QZ_WM_DECLARE_DEFAULT

#define qz_slot(m, name) ((m)->name ? (m)->name : wm_default_##name)
