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

inline MethodRec qz_methods(WindowRec w) { return w->winMethods; }
