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

struct FontRec_tag;
struct TrueColorPixelInfo;
/* A window's device font cache: a pointer set of fitted fonts. */
typedef utSet DeviceFontCache;

/* Color kinds of a ColorSpec. */
#define ColorKindNone 0
#define ColorKindIndex 1
#define ColorKindPtr 2

/* Line type that suppresses line drawing; marker type meaning no marker. */
#define LineTypeNone 4
#define MarkerNone 13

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

/* ---------------------------------------------------------------------------------------------
 * Window records and the current window.
 * ------------------------------------------------------------------------------------------- */
QZ_API WindowRec wr_Create(void);
QZ_API void wr_Destroy(WindowRec window);

QZ_API void swr_ObjectClass(WindowRec window, void *value);
QZ_API void *gwr_ObjectClass(WindowRec window);
QZ_API void swr_winSysData(WindowRec window, void *value);
QZ_API void *gwr_winSysData(WindowRec window);
QZ_API void swr_winClsData(WindowRec window, void *value);
QZ_API void *gwr_winClsData(WindowRec window);
QZ_API void swr_winMethods(WindowRec window, MethodRec value);
QZ_API MethodRec gwr_winMethods(WindowRec window);
QZ_API void swr_DrawingArea(WindowRec window, void *value);
QZ_API void *gwr_DrawingArea(WindowRec window);

QZ_API void set_current_Window(WindowRec window);
QZ_API WindowRec get_current_Window(void);
/* Makes cache (may be null) the current device font cache; returns the one it replaced. */
QZ_API DeviceFontCache uiSetDeviceFontCache(DeviceFontCache cache);

/* ---------------------------------------------------------------------------------------------
 * The method table.
 *
 * QZ_WM_SLOTS lists every driver operation once, in table order:
 *   X(name, result type, driver parameters, argument names, null policy, dispatch)
 * null policy: what the installer stores for a null function: NOOP (does nothing, returns 0 or
 *   null), ZERO (returns 0), DZERO (returns 0.0) or KEPT (null is stored).
 * dispatch: FWD (wm_<name> forwards its arguments), GUARD (forwards only when the slot is
 *   non-null, else returns 0), OWN (wm_<name> is declared below with its own rules).
 * For each slot this header declares the function type wm_<name>_fn and the installer
 * swm_<name>(methodRec, fn); FWD and GUARD slots also get their dispatcher wm_<name>.
 *
 * A slot the driver never installed behaves as its default (what installing null gives; for a
 * KEPT slot: does nothing and returns 0), while the gwm_ getters still report null for it.
 * wm_PixelsPerPoint keeps its own fallback, the screen's pixels per point. Every wm_ operation
 * on a null window, or on one not pointed at a method table, does nothing and returns 0, except
 * wm_GetScreenDepth (8), wm_GetVisualType (2) and wm_PixelsPerPoint (the screen's value).
 * QZ_WM_DEFAULT_TEXT_<null policy> says in words what each policy's default does.
 * ------------------------------------------------------------------------------------------- */
#define QZ_WM_DEFAULT_TEXT_NOOP "does nothing (returns 0 or null if it has a result)"
#define QZ_WM_DEFAULT_TEXT_ZERO "returns 0 (a null handle)"
#define QZ_WM_DEFAULT_TEXT_DZERO "returns 0.0"
#define QZ_WM_DEFAULT_TEXT_KEPT "null is stored; the dispatcher then does nothing and returns 0"
#define QZ_WM_W WindowRec w
#define QZ_WM_A4 intptr_t a, intptr_t b, intptr_t c, intptr_t d
#define QZ_WM_SLOTS(X)                                                                                  \
    X(SetWindowTitle, void, (QZ_WM_W, const char *title), (w, title), NOOP, OWN)                        \
    X(GetDriverType, int32_t, (QZ_WM_W), (w), KEPT, GUARD)                                             \
    X(CloseWindow, void, (QZ_WM_W), (w), NOOP, FWD)                                                     \
    X(GetWindowRect, void, (QZ_WM_W, Rect *rect), (w, rect), NOOP, OWN)                                 \
    X(GetWindowOuterRect, void, (QZ_WM_W, Rect *rect), (w, rect), NOOP, OWN)                            \
    X(GetDrawableRect, void, (QZ_WM_W, Rect *rect), (w, rect), NOOP, OWN)                               \
    X(GetVisibleRect, void, (QZ_WM_W, Rect *rect), (w, rect), NOOP, OWN)                                \
    X(SetWindowRect, void, (QZ_WM_W, const Rect *rect), (w, rect), NOOP, OWN)                           \
    X(SetWindowOuterRect, void, (QZ_WM_W, const Rect *rect), (w, rect), NOOP, OWN)                      \
    X(SetDrawableRect, void, (QZ_WM_W, const Rect *rect), (w, rect), NOOP, FWD)                         \
    X(HideWindow, void, (QZ_WM_W), (w), NOOP, FWD)                                                      \
    X(ShowWindow, void, (QZ_WM_W), (w), NOOP, OWN)                                                      \
    X(ShowWindowNoActivate, void, (QZ_WM_W), (w), NOOP, OWN)                                            \
    X(InvalRect, void, (QZ_WM_W, const Rect *rect), (w, rect), NOOP, OWN)                               \
    X(CauseExpose, void, (QZ_WM_W), (w), NOOP, OWN)                                                     \
    X(FrameRect, void, (QZ_WM_W, const Rect *rect), (w, rect), NOOP, FWD)                               \
    X(FrameRoundRect, void, (QZ_WM_W, const Rect *rect, intptr_t a, intptr_t b), (w, rect, a, b), NOOP, FWD) \
    X(PaintRoundRect, void, (QZ_WM_W, const Rect *rect, intptr_t a, intptr_t b), (w, rect, a, b), NOOP, FWD) \
    X(LineTo, void, (QZ_WM_W, int16_t h, int16_t v), (w, h, v), NOOP, OWN)                              \
    X(MoveTo, void, (QZ_WM_W, int16_t h, int16_t v), (w, h, v), NOOP, OWN)                              \
    X(InstallColortable, void, (QZ_WM_W, ColortablePtr table), (w, table), NOOP, FWD)                   \
    X(InstallWindowColormap, void, (QZ_WM_W, ColortablePtr table), (w, table), NOOP, OWN)               \
    X(AllocateFixedColors, void, (QZ_WM_W, ColorPtr *colors, int32_t count, intptr_t arg), (w, colors, count, arg), NOOP, OWN) \
    X(DeallocateFixedColors, void, (QZ_WM_W, ColorPtr *colors, int32_t count, intptr_t arg), (w, colors, count, arg), NOOP, OWN) \
    X(SetFGColor, void, (QZ_WM_W, intptr_t color), (w, color), NOOP, FWD)                               \
    X(SetBGColor, void, (QZ_WM_W, intptr_t color), (w, color), NOOP, GUARD)                             \
    X(SetFGColorPtr, void, (QZ_WM_W, ColorPtr color), (w, color), NOOP, OWN)                            \
    X(SetFGColormapIndex, void, (QZ_WM_W, int32_t index), (w, index), NOOP, OWN)                        \
    X(ColormapIndex2ColorPtr, void, (QZ_WM_W, int32_t index, ColorPtr color), (w, index, color), NOOP, OWN) \
    X(SetBGColorPtr, void, (QZ_WM_W, ColorPtr color), (w, color), NOOP, FWD)                            \
    X(SetDrawMode, void, (QZ_WM_W, int32_t mode), (w, mode), NOOP, OWN)                                 \
    X(ChangeCursor, void, (QZ_WM_W, intptr_t cursor), (w, cursor), NOOP, FWD)                           \
    X(CreateCustomCursor, void, (QZ_WM_W, intptr_t cursorData), (w, cursorData), NOOP, FWD)             \
    X(SetWindowFont, void, (QZ_WM_W, struct FontRec_tag *font), (w, font), NOOP, FWD)                   \
    X(SetUnadjWindowFont, void, (QZ_WM_W, struct FontRec_tag *font), (w, font), NOOP, FWD)              \
    X(SetTextAlignment, void, (QZ_WM_W, intptr_t a, intptr_t b), (w, a, b), NOOP, FWD)                  \
    X(SetTextRotation, void, (QZ_WM_W, double rotation), (w, rotation), NOOP, FWD)                      \
    X(DrawPoly, void, (QZ_WM_W, PolyRec *poly, intptr_t a, intptr_t b), (w, poly, a, b), NOOP, FWD)     \
    X(PaintArc, void, (QZ_WM_W, const Rect *rect, intptr_t a, intptr_t b), (w, rect, a, b), NOOP, FWD)  \
    X(FrameArc, void, (QZ_WM_W, const Rect *rect, intptr_t a, intptr_t b), (w, rect, a, b), NOOP, FWD)  \
    X(PaintRect, void, (QZ_WM_W, const Rect *rect), (w, rect), NOOP, FWD)                               \
    X(PaintPoly, void, (QZ_WM_W, PolyRec *poly, intptr_t a, intptr_t b), (w, poly, a, b), NOOP, FWD)    \
    X(RenderPoly, void, (QZ_WM_W, PolyRec *poly, ColorSpec *colorSpec), (w, poly, colorSpec), NOOP, FWD) \
    X(EraseRect, void, (QZ_WM_W, const Rect *rect), (w, rect), NOOP, FWD)                               \
    X(FrameOval, void, (QZ_WM_W, const Rect *rect), (w, rect), NOOP, FWD)                               \
    X(PaintOval, void, (QZ_WM_W, const Rect *rect), (w, rect), NOOP, FWD)                               \
    X(PaintDot, void, (QZ_WM_W, const Rect *rect), (w, rect), NOOP, FWD)                                \
    X(SetWindowStyle, void, (QZ_WM_W, intptr_t style), (w, style), NOOP, FWD)                           \
    X(PixelWidthPerIn, double, (QZ_WM_W), (w), DZERO, FWD)                                              \
    X(PixelHeightPerIn, double, (QZ_WM_W), (w), DZERO, FWD)                                             \
    X(PixelsPerPoint, double, (QZ_WM_W), (w), DZERO, OWN)                                               \
    X(SetLineType, void, (QZ_WM_W, int32_t type), (w, type), NOOP, OWN)                                 \
    X(SetLineWidth, void, (QZ_WM_W, intptr_t a, intptr_t b), (w, a, b), NOOP, FWD)                      \
    X(SetLineJoin, void, (QZ_WM_W, intptr_t join), (w, join), NOOP, GUARD)                              \
    X(SetLineCap, void, (QZ_WM_W, intptr_t cap), (w, cap), NOOP, GUARD)                                 \
    X(PolyLine, void, (QZ_WM_W, const int16_t *points, int32_t count, intptr_t arg), (w, points, count, arg), NOOP, OWN) \
    X(PolyLineRP3, void, (QZ_WM_W, intptr_t a, intptr_t b), (w, a, b), NOOP, OWN)                       \
    X(WarpTriangle, void, (QZ_WM_W, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f), (w, a, b, c, d, e, f), NOOP, FWD) \
    X(WarpImage, void, (QZ_WM_W, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g, intptr_t h, intptr_t i), (w, a, b, c, d, e, f, g, h, i), NOOP, FWD) \
    X(WarpImageTrueColor, void, (QZ_WM_W, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g, intptr_t h, intptr_t i), (w, a, b, c, d, e, f, g, h, i), NOOP, FWD) \
    X(FillInterpPoly, void, (QZ_WM_W, intptr_t a, intptr_t b, intptr_t c), (w, a, b, c), NOOP, FWD)     \
    X(DrawInterpPoly, void, (QZ_WM_W, intptr_t a, intptr_t b, intptr_t c), (w, a, b, c), NOOP, FWD)     \
    X(TilbTib, void, (QZ_WM_W, intptr_t a, intptr_t b, intptr_t c), (w, a, b, c), NOOP, FWD)            \
    X(BlitTrue32, void, (QZ_WM_W, intptr_t a, intptr_t b), (w, a, b), NOOP, FWD)                        \
    X(GetTrueColorPixelInfo, void, (QZ_WM_W, struct TrueColorPixelInfo *info), (w, info), NOOP, FWD)   \
    X(WinSysBitBlit, void, (QZ_WM_W, intptr_t a, intptr_t b), (w, a, b), NOOP, FWD)                     \
    X(CreateWinSysBitData32, intptr_t, (QZ_WM_W, intptr_t a, intptr_t b, uint8_t flag), (w, a, b, flag), ZERO, OWN) \
    X(CreateWinSysBitData, intptr_t, (QZ_WM_W, QZ_WM_A4), (w, a, b, c, d), ZERO, FWD)                   \
    X(FreeWinSysBitData, void, (QZ_WM_W, intptr_t handle), (w, handle), NOOP, FWD)                      \
    X(Point, void, (QZ_WM_W, int32_t h, int32_t v), (w, h, v), NOOP, FWD)                               \
    X(KeydownFcn, void, (QZ_WM_W, intptr_t event), (w, event), NOOP, FWD)                               \
    X(KeyupFcn, void, (QZ_WM_W, intptr_t event), (w, event), NOOP, FWD)                                 \
    X(ButtondownFcn, void, (QZ_WM_W, intptr_t event), (w, event), NOOP, FWD)                            \
    X(ButtonmotionFcn, void, (QZ_WM_W, intptr_t event), (w, event), NOOP, FWD)                          \
    X(ButtonupFcn, void, (QZ_WM_W, intptr_t event), (w, event), NOOP, FWD)                              \
    X(ExposeFcn, void, (QZ_WM_W), (w), NOOP, OWN)                                                       \
    X(ResizeFcn, void, (QZ_WM_W), (w), NOOP, OWN)                                                       \
    X(PaintWindowNow, void, (QZ_WM_W), (w), NOOP, FWD)                                                  \
    X(SetWindowResize, void, (QZ_WM_W, intptr_t flag), (w, flag), NOOP, FWD)                            \
    X(SetWindowBackingStore, void, (QZ_WM_W, intptr_t flag), (w, flag), NOOP, FWD)                      \
    X(SetFixedMenuBar, void, (QZ_WM_W, intptr_t flag), (w, flag), NOOP, GUARD)                          \
    X(IsWindowVisible, int32_t, (QZ_WM_W), (w), ZERO, FWD)                                              \
    X(SetWindowScrolled, void, (QZ_WM_W, intptr_t flag), (w, flag), NOOP, FWD)                          \
    X(GetZPolyMin, int32_t, (QZ_WM_W), (w), ZERO, FWD)                                                  \
    X(GetScreenDepth, int32_t, (QZ_WM_W), (w), ZERO, OWN)                                               \
    X(GetVisualType, int32_t, (QZ_WM_W), (w), ZERO, OWN)                                                \
    X(GetBGColor, intptr_t, (QZ_WM_W), (w), ZERO, FWD)                                                  \
    X(GetTextExtent, void, (QZ_WM_W, const char *text, Rect *extent), (w, text, extent), NOOP, OWN)     \
    X(StringHeight, int32_t, (QZ_WM_W), (w), ZERO, GUARD)                                                 \
    X(StringDescent, int32_t, (QZ_WM_W), (w), ZERO, GUARD)                                                \
    X(LineSpacing, int32_t, (QZ_WM_W), (w), KEPT, OWN)                                                  \
    X(StringWidth, int32_t, (QZ_WM_W, const char *text), (w, text), ZERO, OWN)                          \
    X(DrawString, void, (QZ_WM_W, const char *text), (w, text), NOOP, OWN)                              \
    X(GetDeviceFontExtent, void, (QZ_WM_W, struct FontRec_tag *font, const char *text, double dpi, Rect *extent), (w, font, text, dpi, extent), NOOP, OWN) \
    X(GetClipRegion, void *, (QZ_WM_W), (w), ZERO, FWD)                                                 \
    X(SetClipRegion, void, (QZ_WM_W, void *region), (w, region), NOOP, OWN)                             \
    X(SetControlTemplateRegion, void, (QZ_WM_W, void *region), (w, region), NOOP, FWD)                  \
    X(SetOffscreenDrawing, void, (QZ_WM_W, uint8_t flag), (w, flag), KEPT, OWN)                         \
    X(EnableOffscreenDrawing, void, (QZ_WM_W, uint8_t flag), (w, flag), KEPT, OWN)                      \
    X(BlitOffscreenBuffer, void, (QZ_WM_W), (w), KEPT, GUARD)                                           \
    X(GetImageTrueColor, intptr_t, (QZ_WM_W, intptr_t a, intptr_t b), (w, a, b), KEPT, FWD)             \
    X(GetImageIndexed, intptr_t, (QZ_WM_W, QZ_WM_A4), (w, a, b, c, d), KEPT, FWD)                       \
    X(IsWindowTrueColor, int32_t, (QZ_WM_W), (w), KEPT, FWD)                                            \
    X(DrawStringIntoBitmap, intptr_t, (QZ_WM_W, const char *text, intptr_t arg), (w, text, arg), ZERO, OWN) \
    X(DestroyWindow, void, (QZ_WM_W), (w), NOOP, OWN)                                                   \
    X(CreateToolbar, intptr_t, (QZ_WM_W), (w), ZERO, FWD)                                               \
    X(CreateWSCData, intptr_t, (QZ_WM_W, intptr_t a, intptr_t b, intptr_t c), (w, a, b, c), ZERO, FWD) \
    X(DestroyWSCData, void, (QZ_WM_W, intptr_t handle), (w, handle), NOOP, FWD)                         \
    X(UIMenuFcn, void, (QZ_WM_W, const char *text), (w, text), NOOP, OWN)                               \
    X(get_event_button, int32_t, (intptr_t event), (event), KEPT, OWN)                                  \
    X(get_event_type, int32_t, (intptr_t event), (event), KEPT, OWN)                                    \
    X(get_event_point, int32_t, (intptr_t event), (event), KEPT, OWN)                                   \
    X(get_event_local_point, int32_t, (intptr_t event), (event), KEPT, OWN)                             \
    X(get_event_screen_point, int32_t, (intptr_t event), (event), KEPT, OWN)                            \
    X(get_event_char, int32_t, (intptr_t event), (event), KEPT, OWN)                                    \
    X(get_event_time, int32_t, (intptr_t event), (event), KEPT, OWN)                                    \
    X(get_event_shift_key, int32_t, (intptr_t event), (event), KEPT, OWN)                               \
    X(get_event_select_type, int32_t, (intptr_t event), (event), KEPT, OWN)                             \
    X(copy_event, int32_t, (intptr_t event), (event), KEPT, OWN)

#define QZ_WM_DECLARE_FN_TYPE(name, ret, params, args, nullp, disp) typedef ret(*wm_##name##_fn) params;
#define QZ_WM_DECLARE_INSTALLER(name, ret, params, args, nullp, disp) \
    QZ_API void swm_##name(MethodRec methodRec, wm_##name##_fn fn);
#define QZ_WM_DECLARE_DISPATCH_FWD(name, ret, params) QZ_API ret wm_##name params;
#define QZ_WM_DECLARE_DISPATCH_GUARD(name, ret, params) QZ_API ret wm_##name params;
#define QZ_WM_DECLARE_DISPATCH_OWN(name, ret, params)
#define QZ_WM_DECLARE_DISPATCH(name, ret, params, args, nullp, disp) \
    QZ_WM_DECLARE_DISPATCH_##disp(name, ret, params)

QZ_WM_SLOTS(QZ_WM_DECLARE_FN_TYPE)
QZ_WM_SLOTS(QZ_WM_DECLARE_INSTALLER)
QZ_WM_SLOTS(QZ_WM_DECLARE_DISPATCH)

/* A new method table: every slot null except the input, expose, resize and control-template
 * handlers, which hold the no-op default. Never returns null (raises on exhaustion). */
QZ_API MethodRec wm_Create(void);
QZ_API void wm_Destroy(MethodRec methodRec);
/* A new table carrying the window-system handlers of template (copied as they are). */
QZ_API MethodRec wm_CreateWithWSIfcns(MethodRec templateRec);

/* The function installed in a slot (the default if null was installed, null if never). */
QZ_API void gwm_SetLineWidth(MethodRec methodRec, wm_SetLineWidth_fn *out);
QZ_API void gwm_PaintRect(MethodRec methodRec, wm_PaintRect_fn *out);
QZ_API void gwm_EraseRect(MethodRec methodRec, wm_EraseRect_fn *out);
QZ_API void gwm_SetFGColor(MethodRec methodRec, wm_SetFGColor_fn *out);

/* ---------------------------------------------------------------------------------------------
 * Dispatchers with rules of their own.
 * ------------------------------------------------------------------------------------------- */

/* Windows. A null title is passed as "". Rectangle getters preset the rectangle (all 0; the
 * outer one to left 0, top 0, right 1, bottom 1) so a driver that writes nothing leaves it
 * defined. Setting the inner (outer) rectangle records position mode 0 (1) first. */
QZ_API void wm_SetWindowTitle(WindowRec w, const char *title);
QZ_API void wm_GetWindowRect(WindowRec w, Rect *rect);
QZ_API void wm_GetWindowOuterRect(WindowRec w, Rect *rect);
QZ_API void wm_GetDrawableRect(WindowRec w, Rect *rect);
QZ_API void wm_GetVisibleRect(WindowRec w, Rect *rect);
QZ_API void wm_SetWindowRect(WindowRec w, const Rect *rect);
QZ_API void wm_SetWindowOuterRect(WindowRec w, const Rect *rect);
QZ_API void wm_SetPositionMode(WindowRec w, int32_t mode);
QZ_API int32_t wm_GetPositionMode(WindowRec w);
/* Call the driver only when the window system has realised the window (winSysData non-null). */
QZ_API void wm_ShowWindow(WindowRec w);
QZ_API void wm_ShowWindowNoActivate(WindowRec w);
/* Destroys the system window, then clears winSysData. */
QZ_API void wm_DestroyWindow(WindowRec w);
QZ_API void wm_SetScale(WindowRec w, double scale);
QZ_API double wm_GetScale(WindowRec w);
QZ_API void wm_SetCurrentEdit(WindowRec w, void *edit);
QZ_API void *wm_GetCurrentEdit(WindowRec w);
QZ_API void wm_SetPrintingFlag(WindowRec w, int32_t flag);
QZ_API int32_t wm_GetPrintingFlag(WindowRec w);
QZ_API void wm_SetFontCache(WindowRec w, DeviceFontCache cache);
QZ_API DeviceFontCache wm_GetFontCache(WindowRec w);
QZ_API intptr_t wm_CreateWinSysBitData32(WindowRec w, intptr_t a, intptr_t b, int32_t flag);
QZ_API void wm_SetOffscreenDrawing(WindowRec w, int32_t flag);
QZ_API void wm_EnableOffscreenDrawing(WindowRec w, int32_t flag);
/* A null text is passed as "". */
QZ_API void wm_UIMenuFcn(WindowRec w, const char *text);

/* Foreground, background and draw mode. In draw mode 1 the foreground stays at the draw-mode
 * color: changes are recorded but not passed to the driver. */
QZ_API void wm_SetFGColorPtr(WindowRec w, ColorPtr color);
QZ_API void wm_SetFGColormapIndex(WindowRec w, int32_t index);
QZ_API void wm_ColormapIndex2ColorPtr(WindowRec w, int32_t index, ColorPtr color);
QZ_API void wm_SetDrawMode(WindowRec w, int32_t mode, ColorPtr color);
QZ_API int32_t wm_GetDrawMode(WindowRec w);
/* The table's own copy of the draw-mode color; it stays owned by the table. */
QZ_API ColorPtr wm_GetDrawModeColor(WindowRec w);
/* Copies of the recorded foreground and marker colors. */
QZ_API void wm_GetCurrentColor(WindowRec w, ColorSpec *out);
QZ_API void wm_GetMarkerColor(WindowRec w, ColorSpec *out);

/* Line style: 0..3 are drawn, 4 suppresses lines, anything else draws as 0. */
QZ_API int wmi_IsRealLineType(int32_t type);
QZ_API void wm_SetLineType(WindowRec w, int32_t type);
QZ_API int32_t wm_GetLineType(WindowRec w);

/* Marker settings: recorded only, read by marker drawing. */
QZ_API void wm_SetLineMarker(WindowRec w, int32_t type);
QZ_API int32_t wm_GetLineMarker(WindowRec w);
QZ_API void wm_SetMarkerSize(WindowRec w, double size);
QZ_API double wm_GetMarkerSize(WindowRec w);
QZ_API void wm_SetLineMarkerFillColor(WindowRec w, ColorPtr color);
QZ_API void wm_SetLineMarkerFillColorIndex(WindowRec w, int32_t index);
QZ_API void wm_SetLineMarkerFrameColor(WindowRec w, ColorPtr color);
QZ_API void wm_SetLineMarkerFrameColorIndex(WindowRec w, int32_t index);

/* Resolution. */
QZ_API double wm_PixelsPerPoint(WindowRec w);
QZ_API void ws_SetScreenPixelsPerPoint(double value);
QZ_API double ws_GetScreenPixelsPerPoint(void);

/* Screen: the root object's "ScreenDepth" when set; 8 for no window; else the driver's. */
QZ_API int32_t wm_GetScreenDepth(WindowRec w);
QZ_API int32_t wm_GetVisualType(WindowRec w);

/* Color tables and fixed colors. */
QZ_API void wm_InstallWindowColormap(WindowRec w, ColortablePtr table);
QZ_API void wm_InstallWindowDithermap(WindowRec w, ColortablePtr table, int32_t useDithermap);
QZ_API ColortablePtr wm_GetInstalledColortable(WindowRec w);
QZ_API void wm_AllocateFixedColors(WindowRec w, ColorPtr *colors, int32_t count, intptr_t arg);
QZ_API void wm_DeallocateFixedColors(WindowRec w, ColorPtr *colors, int32_t count, intptr_t arg);

/* Expose, resize and clipping. */
QZ_API void wm_SetExposePending(WindowRec w, int32_t flag);
QZ_API int32_t wm_IsExposePending(WindowRec w);
QZ_API void wm_InvalRect(WindowRec w, const Rect *rect);
QZ_API void wm_CauseExpose(WindowRec w);
/* Runs the expose handler under an error trap: an error still reaches the caller, but only after
 * the host's error state is restored and the pending flag is cleared. */
QZ_API void wm_ExposeFcn(WindowRec w);
QZ_API void CallExposeFromMethodRec(WindowRec w, MethodRec methodRec);
QZ_API void wm_ResizeFcn(WindowRec w);
/* Stores flag and returns the previous value. */
QZ_API int32_t wm_SkipResize(WindowRec w, int32_t flag);
QZ_API void wm_SetClipRegion(WindowRec w, void *region);
QZ_API void *wm_GetLastClipRegion(WindowRec w);

/* Event accessors: 0 when the driver supplied none; the driver receives the event alone. */
QZ_API int32_t wm_get_event_button(WindowRec w, intptr_t event);
QZ_API int32_t wm_get_event_type(WindowRec w, intptr_t event);
QZ_API int32_t wm_get_event_point(WindowRec w, intptr_t event);
QZ_API int32_t wm_get_event_local_point(WindowRec w, intptr_t event);
QZ_API int32_t wm_get_event_screen_point(WindowRec w, intptr_t event);
/* The low 8 bits, sign-extended. */
QZ_API int32_t wm_get_event_char(WindowRec w, intptr_t event);
QZ_API int32_t wm_get_event_time(WindowRec w, intptr_t event);
/* The low 8 bits, 0..255. */
QZ_API int32_t wm_get_event_shift_key(WindowRec w, intptr_t event);
QZ_API int32_t wm_get_event_select_type(WindowRec w, intptr_t event);
QZ_API int32_t wm_copy_event(WindowRec w, intptr_t event);

/* Text through the window. Null texts are passed as ""; empty texts draw nothing. */
QZ_API void wm_DrawString(WindowRec w, const char *text);
QZ_API intptr_t wm_DrawStringIntoBitmap(WindowRec w, const char *text, intptr_t arg);
QZ_API void wm_GetTextExtent(WindowRec w, const char *text, Rect *extent);
/* Without a driver operation: sets font on the window and measures with wm_GetTextExtent. */
QZ_API void wm_GetDeviceFontExtent(WindowRec w, struct FontRec_tag *font, const char *text, double dpi,
                                   Rect *extent);
QZ_API int32_t wm_StringWidth(WindowRec w, const char *text);
/* The driver's line spacing, or height plus descent when it has none. */
QZ_API int32_t wm_LineSpacing(WindowRec w);

/* Pen and polylines: coordinates keep their low 16 bits; line type 4 draws nothing. */
QZ_API void wm_MoveTo(WindowRec w, int32_t h, int32_t v);
QZ_API void wm_LineTo(WindowRec w, int32_t h, int32_t v);
QZ_API void wm_GetPen(WindowRec w, int16_t *h, int16_t *v);
QZ_API void wm_PolyLine(WindowRec w, const int16_t *points, int32_t count, intptr_t arg);
QZ_API void wm_PolyLineRP3(WindowRec w, intptr_t a, intptr_t b);

/* --- marker drawing --- */

/* Draws count markers of the recorded type, size (points) and colors. points holds records of
 * three doubles (horizontal, vertical, unused) in window pixels; of the last one only the first
 * two are read. The foreground color and line type are restored afterwards. */
QZ_API void wm_DrawMarkers(WindowRec w, const double *points, int32_t count);
/* One marker at the integer point (h, v). */
QZ_API void wm_DrawMarker(WindowRec w, int32_t h, int32_t v);

QZ_END_DECLS

#endif /* QZGUI_WM_H */
