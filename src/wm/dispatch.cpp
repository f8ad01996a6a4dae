// Dispatchers that keep state or guard their driver call.
#include "wm/wm_internal.h"
#include "color/colortable_internal.h"

#include <cstring>
#include <exception>

namespace {
double g_screen_pixels_per_point = 1.0;

// Keeps the low 16 bits as a signed value (two's complement, as the drivers expect).
inline int16_t low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

inline const char *or_empty(const char *text) { return text ? text : ""; }

void preset_then_get(WindowRec w, Rect *rect, int32_t right, int32_t bottom, wm_GetWindowRect_fn fn)
{
    guiSetRect(rect, 0, 0, right, bottom);
    fn(w, rect);
}
} // namespace

extern "C" {

// ---- windows ------------------------------------------------------------------------------

void wm_SetWindowTitle(WindowRec w, const char *title) { qz_methods(w)->SetWindowTitle(w, or_empty(title)); }
void wm_GetWindowRect(WindowRec w, Rect *r) { preset_then_get(w, r, 0, 0, qz_methods(w)->GetWindowRect); }
void wm_GetWindowOuterRect(WindowRec w, Rect *r) { preset_then_get(w, r, 1, 1, qz_methods(w)->GetWindowOuterRect); }
void wm_GetDrawableRect(WindowRec w, Rect *r) { preset_then_get(w, r, 0, 0, qz_methods(w)->GetDrawableRect); }
void wm_GetVisibleRect(WindowRec w, Rect *r) { preset_then_get(w, r, 0, 0, qz_methods(w)->GetVisibleRect); }

void wm_SetWindowRect(WindowRec w, const Rect *rect)
{
    MethodRec m = qz_methods(w);
    m->PositionMode = 0;
    m->SetWindowRect(w, rect);
}

void wm_SetWindowOuterRect(WindowRec w, const Rect *rect)
{
    MethodRec m = qz_methods(w);
    m->PositionMode = 1;
    m->SetWindowOuterRect(w, rect);
}

void wm_SetPositionMode(WindowRec w, int32_t mode) { qz_methods(w)->PositionMode = mode; }
int32_t wm_GetPositionMode(WindowRec w) { return qz_methods(w)->PositionMode; }

void wm_ShowWindow(WindowRec w)
{
    if (gwr_winSysData(w)) qz_methods(w)->ShowWindow(w);
}

void wm_ShowWindowNoActivate(WindowRec w)
{
    if (gwr_winSysData(w)) qz_methods(w)->ShowWindowNoActivate(w);
}

void wm_DestroyWindow(WindowRec w)
{
    qz_methods(w)->DestroyWindow(w);
    swr_winSysData(w, nullptr);
}

void wm_SetScale(WindowRec w, double scale) { qz_methods(w)->Scale = scale; }
double wm_GetScale(WindowRec w) { return qz_methods(w)->Scale; }
void wm_SetCurrentEdit(WindowRec w, void *edit) { qz_methods(w)->CurrentEdit = edit; }
void *wm_GetCurrentEdit(WindowRec w) { return qz_methods(w)->CurrentEdit; }
void wm_SetPrintingFlag(WindowRec w, int32_t flag) { qz_methods(w)->PrintingFlag = static_cast<uint8_t>(flag); }
int32_t wm_GetPrintingFlag(WindowRec w) { return qz_methods(w)->PrintingFlag; }
void wm_SetFontCache(WindowRec w, DeviceFontCache cache) { qz_methods(w)->FontCache = cache; }
DeviceFontCache wm_GetFontCache(WindowRec w) { return qz_methods(w)->FontCache; }

intptr_t wm_CreateWinSysBitData32(WindowRec w, intptr_t a, intptr_t b, int32_t flag)
{
    return qz_methods(w)->CreateWinSysBitData32(w, a, b, static_cast<uint8_t>(flag));
}

void wm_SetOffscreenDrawing(WindowRec w, int32_t flag)
{
    if (wm_SetOffscreenDrawing_fn fn = qz_methods(w)->SetOffscreenDrawing) fn(w, static_cast<uint8_t>(flag));
}

void wm_EnableOffscreenDrawing(WindowRec w, int32_t flag)
{
    if (wm_EnableOffscreenDrawing_fn fn = qz_methods(w)->EnableOffscreenDrawing) fn(w, static_cast<uint8_t>(flag));
}

void wm_UIMenuFcn(WindowRec w, const char *text) { qz_methods(w)->UIMenuFcn(w, or_empty(text)); }

// ---- foreground, background, draw mode ----------------------------------------------------

void wm_SetFGColorPtr(WindowRec w, ColorPtr color)
{
    MethodRec m = qz_methods(w);
    if (!color) {
        m->CurrentColor.faceKind = ColorKindNone;
        m->CurrentColor.faceColor = 0;
        return;
    }
    if (m->DrawMode != 1) m->SetFGColorPtr(w, color);
    m->CurrentColor.faceKind = ColorKindPtr;
    m->CurrentColor.faceColor = reinterpret_cast<intptr_t>(color);
}

void wm_SetFGColormapIndex(WindowRec w, int32_t index)
{
    MethodRec m = qz_methods(w);
    if (m->DrawMode != 1) m->SetFGColormapIndex(w, index);
    m->CurrentColor.faceColor = index;
    m->CurrentColor.faceKind = ColorKindIndex;
}

void wm_ColormapIndex2ColorPtr(WindowRec w, int32_t index, ColorPtr color)
{
    MethodRec m = qz_methods(w);
    if (m->DrawMode != 1) m->ColormapIndex2ColorPtr(w, index, color);
}

void wm_SetDrawMode(WindowRec w, int32_t mode, ColorPtr color)
{
    MethodRec m = qz_methods(w);
    if (mode == m->DrawMode && suIsSameColor(color, m->DrawModeColor)) return;
    m->SetDrawMode(w, mode);
    if (mode == 1) wm_SetFGColorPtr(w, color);
    if (color != m->DrawModeColor) {
        // Copy before releasing the old one, so a failed copy leaves no dangling pointer.
        ColorPtr copy = copy_ColorPtr(color);
        destroy_ColorPtr(m->DrawModeColor);
        m->DrawModeColor = copy;
    }
    m->DrawMode = mode;
}

int32_t wm_GetDrawMode(WindowRec w) { return qz_methods(w)->DrawMode; }
ColorPtr wm_GetDrawModeColor(WindowRec w) { return qz_methods(w)->DrawModeColor; }
void wm_GetCurrentColor(WindowRec w, ColorSpec *out) { *out = qz_methods(w)->CurrentColor; }
void wm_GetMarkerColor(WindowRec w, ColorSpec *out) { *out = qz_methods(w)->MarkerColor; }

// ---- line style and markers ---------------------------------------------------------------

int wmi_IsRealLineType(int32_t type) { return (type >= 0 && type <= 3) ? 1 : 0; }

void wm_SetLineType(WindowRec w, int32_t type)
{
    MethodRec m = qz_methods(w);
    m->LineType = type;
    m->SetLineType(w, wmi_IsRealLineType(type) ? type : 0);
}

int32_t wm_GetLineType(WindowRec w) { return qz_methods(w)->LineType; }

void wm_SetLineMarker(WindowRec w, int32_t type) { qz_methods(w)->LineMarker = type; }
int32_t wm_GetLineMarker(WindowRec w) { return qz_methods(w)->LineMarker; }
void wm_SetMarkerSize(WindowRec w, double size) { qz_methods(w)->MarkerSize = size; }
double wm_GetMarkerSize(WindowRec w) { return qz_methods(w)->MarkerSize; }

static void set_spec_color(int16_t &kind, intptr_t &value, ColorPtr color)
{
    kind = color ? ColorKindPtr : ColorKindNone;
    value = reinterpret_cast<intptr_t>(color);
}

static void set_spec_index(int16_t &kind, intptr_t &value, int32_t index)
{
    kind = index < 0 ? ColorKindNone : ColorKindIndex;
    value = index;
}

void wm_SetLineMarkerFillColor(WindowRec w, ColorPtr color)
{
    ColorSpec &s = qz_methods(w)->MarkerColor;
    set_spec_color(s.faceKind, s.faceColor, color);
}

void wm_SetLineMarkerFillColorIndex(WindowRec w, int32_t index)
{
    ColorSpec &s = qz_methods(w)->MarkerColor;
    set_spec_index(s.faceKind, s.faceColor, index);
}

void wm_SetLineMarkerFrameColor(WindowRec w, ColorPtr color)
{
    ColorSpec &s = qz_methods(w)->MarkerColor;
    set_spec_color(s.edgeKind, s.edgeColor, color);
}

void wm_SetLineMarkerFrameColorIndex(WindowRec w, int32_t index)
{
    ColorSpec &s = qz_methods(w)->MarkerColor;
    set_spec_index(s.edgeKind, s.edgeColor, index);
}

// ---- resolution and screen ----------------------------------------------------------------

double wm_PixelsPerPoint(WindowRec w)
{
    if (wm_PixelsPerPoint_fn fn = qz_methods(w)->PixelsPerPoint) return fn(w);
    return ws_GetScreenPixelsPerPoint();
}

void ws_SetScreenPixelsPerPoint(double value) { g_screen_pixels_per_point = value; }
double ws_GetScreenPixelsPerPoint(void) { return g_screen_pixels_per_point; }

int32_t wm_GetScreenDepth(WindowRec w)
{
    if (void *root = get_root_object()) {
        int depth = goGetInt(root, "ScreenDepth");
        if (depth != 0) return depth;
    }
    if (!w) return 8;
    return qz_methods(w)->GetScreenDepth(w);
}

int32_t wm_GetVisualType(WindowRec w)
{
    if (!w) return 2;
    return qz_methods(w)->GetVisualType(w);
}

// ---- color tables and fixed colors --------------------------------------------------------

void wm_InstallWindowColormap(WindowRec w, ColortablePtr table)
{
    MethodRec m = qz_methods(w);
    // The color-table code reinstalls through here, so a driver without the operation is fine.
    if (wm_InstallWindowColormap_fn fn = m->InstallWindowColormap) fn(w, table);
    if (table) {
        table->dithermap_installed = table->UseDithermap;
        table->colormap_installed = 1;
    }
    m->InstalledColortable = table;
}

void wm_InstallWindowDithermap(WindowRec w, ColortablePtr table, int32_t useDithermap)
{
    set_ColortablePtr_UseDithermap(w, table, static_cast<uint8_t>(useDithermap));
}

ColortablePtr wm_GetInstalledColortable(WindowRec w) { return qz_methods(w)->InstalledColortable; }

void wm_AllocateFixedColors(WindowRec w, ColorPtr *colors, int32_t count, intptr_t arg)
{
    ColorPtr local[20];
    ColorPtr *list = count <= 20 ? local
                                 : static_cast<ColorPtr *>(utMallocWithCheck(sizeof(ColorPtr) * size_t(count)));
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (!gotten(colors[i])) list[n++] = colors[i];
    if (n > 0) {
        try {
            qz_methods(w)->AllocateFixedColors(w, list, n, arg);
        } catch (...) {
            if (list != local) utFree(list); // the driver's error must not leak the list
            throw;
        }
    }
    if (list != local) utFree(list);
}

void wm_DeallocateFixedColors(WindowRec w, ColorPtr *colors, int32_t count, intptr_t arg)
{
    MethodRec m = qz_methods(w);
    if (!m) return;
    size_t slots = count > 0 ? size_t(count) : 0;
    ColorPtr *list = static_cast<ColorPtr *>(utMalloc(sizeof(ColorPtr) * slots));
    if (list) {
        int32_t n = 0;
        for (int32_t i = 0; i < count; ++i)
            if (gotten(colors[i])) list[n++] = colors[i];
        if (n > 0) {
            try {
                m->DeallocateFixedColors(w, list, n, arg);
            } catch (...) {
                utFree(list);
                throw;
            }
        }
    } else {
        // No memory for a list: one driver call per registered color.
        for (int32_t i = 0; i < count; ++i)
            if (gotten(colors[i])) m->DeallocateFixedColors(w, colors + i, 1, arg);
    }
    utFree(list);
}

// ---- expose, resize, clipping -------------------------------------------------------------

void wm_SetExposePending(WindowRec w, int32_t flag) { qz_methods(w)->ExposePending = static_cast<uint8_t>(flag); }
int32_t wm_IsExposePending(WindowRec w) { return qz_methods(w)->ExposePending; }

void wm_InvalRect(WindowRec w, const Rect *rect)
{
    MethodRec m = qz_methods(w);
    m->InvalRect(w, rect);
    m->ExposePending = 1;
}

void wm_CauseExpose(WindowRec w)
{
    MethodRec m = qz_methods(w);
    if (m->ExposePending) return;
    m->CauseExpose(w);
    m->ExposePending = 1;
}

void wm_ExposeFcn(WindowRec w)
{
    MethodRec m = qz_methods(w);
    // Trap frame: the host's exception function, cleanup boundary and error-return point are
    // set for the handler and put back whether it returns or raises.
    char cleanup_record = 0;
    utExceptionFcn previous = utSetExceptionFcn(utLongjmpFcn);
    utErrorContext context = utGetErrorContext();
    ut_prevent_further_cleanup_fcn(context, &cleanup_record);
    unsigned char saved[UT_SETJMP_DATA_SIZE];
    std::memcpy(saved, utGetSetjmpData(), sizeof saved);
    void *frame = &cleanup_record; // this frame becomes the error-return point
    std::memset(utGetSetjmpData(), 0, UT_SETJMP_DATA_SIZE);
    std::memcpy(utGetSetjmpData(), &frame, sizeof frame);

    std::exception_ptr error;
    try {
        m->ExposeFcn(w);
    } catch (...) {
        error = std::current_exception();
    }

    utSetExceptionFcn(previous);
    ut_allow_further_cleanup_fcn(context, &cleanup_record);
    std::memcpy(utGetSetjmpData(), saved, sizeof saved);
    m->ExposePending = 0;
    if (error) std::rethrow_exception(error);
}

void CallExposeFromMethodRec(WindowRec w, MethodRec methodRec) { methodRec->ExposeFcn(w); }

void wm_ResizeFcn(WindowRec w)
{
    MethodRec m = qz_methods(w);
    if (m->SkipResize == 0) m->ResizeFcn(w);
}

int32_t wm_SkipResize(WindowRec w, int32_t flag)
{
    MethodRec m = qz_methods(w);
    int32_t previous = m->SkipResize;
    m->SkipResize = flag;
    return previous;
}

void wm_SetClipRegion(WindowRec w, void *region)
{
    MethodRec m = qz_methods(w);
    m->LastClipRegion = region;
    m->SetClipRegion(w, region);
}

void *wm_GetLastClipRegion(WindowRec w) { return qz_methods(w)->LastClipRegion; }

// ---- event accessors ----------------------------------------------------------------------

#define QZ_EVENT_ACCESSOR(name, convert)                             \
    int32_t wm_##name(WindowRec w, intptr_t event)                   \
    {                                                                \
        wm_##name##_fn fn = qz_methods(w)->name;                     \
        if (!fn) return 0;                                           \
        int32_t value = fn(event);                                   \
        return convert;                                              \
    }
QZ_EVENT_ACCESSOR(get_event_button, value)
QZ_EVENT_ACCESSOR(get_event_type, value)
QZ_EVENT_ACCESSOR(get_event_point, value)
QZ_EVENT_ACCESSOR(get_event_local_point, value)
QZ_EVENT_ACCESSOR(get_event_screen_point, value)
QZ_EVENT_ACCESSOR(get_event_char, static_cast<int8_t>(static_cast<uint8_t>(value)))
QZ_EVENT_ACCESSOR(get_event_time, value)
QZ_EVENT_ACCESSOR(get_event_shift_key, static_cast<uint8_t>(value))
QZ_EVENT_ACCESSOR(get_event_select_type, value)
QZ_EVENT_ACCESSOR(copy_event, value)
#undef QZ_EVENT_ACCESSOR

// ---- text ---------------------------------------------------------------------------------

void wm_DrawString(WindowRec w, const char *text)
{
    if (!text || text[0] == '\0') return;
    if (wm_DrawString_fn fn = qz_methods(w)->DrawString) fn(w, text);
}

intptr_t wm_DrawStringIntoBitmap(WindowRec w, const char *text, intptr_t arg)
{
    if (!text || text[0] == '\0') return 0;
    wm_DrawStringIntoBitmap_fn fn = qz_methods(w)->DrawStringIntoBitmap;
    return fn ? fn(w, text, arg) : 0;
}

void wm_GetTextExtent(WindowRec w, const char *text, Rect *extent)
{
    if (wm_GetTextExtent_fn fn = qz_methods(w)->GetTextExtent) fn(w, or_empty(text), extent);
}

void wm_GetDeviceFontExtent(WindowRec w, struct FontRec_tag *font, const char *text, double dpi, Rect *extent)
{
    text = or_empty(text);
    if (wm_GetDeviceFontExtent_fn fn = qz_methods(w)->GetDeviceFontExtent) {
        fn(w, font, text, dpi, extent);
        return;
    }
    wm_SetUnadjWindowFont(w, font);
    wm_GetTextExtent(w, text, extent);
}

int32_t wm_StringWidth(WindowRec w, const char *text)
{
    wm_StringWidth_fn fn = qz_methods(w)->StringWidth;
    return fn ? fn(w, or_empty(text)) : 0;
}

int32_t wm_LineSpacing(WindowRec w)
{
    if (wm_LineSpacing_fn fn = qz_methods(w)->LineSpacing) return fn(w);
    return wm_StringHeight(w) + wm_StringDescent(w);
}

// ---- pen and polylines --------------------------------------------------------------------

void wm_MoveTo(WindowRec w, int32_t h, int32_t v)
{
    MethodRec m = qz_methods(w);
    m->PenH = low16(h);
    m->PenV = low16(v);
    m->MoveTo(w, m->PenH, m->PenV);
}

void wm_LineTo(WindowRec w, int32_t h, int32_t v)
{
    MethodRec m = qz_methods(w);
    m->PenH = low16(h);
    m->PenV = low16(v);
    if (m->LineType != LineTypeNone) m->LineTo(w, m->PenH, m->PenV);
}

void wm_GetPen(WindowRec w, int16_t *h, int16_t *v)
{
    MethodRec m = qz_methods(w);
    *h = m->PenH;
    *v = m->PenV;
}

void wm_PolyLine(WindowRec w, const int16_t *points, int32_t count, intptr_t arg)
{
    MethodRec m = qz_methods(w);
    if (m->LineType != LineTypeNone) m->PolyLine(w, points, count, arg);
}

void wm_PolyLineRP3(WindowRec w, intptr_t a, intptr_t b)
{
    MethodRec m = qz_methods(w);
    if (m->LineType != LineTypeNone) m->PolyLineRP3(w, a, b);
}

} // extern "C"
