// Dispatchers that keep state or guard their driver call.
#include "wm/wm_internal.h"
#include "color/colortable_internal.h"
#include "host/trap.h"

#include <cstring>
#include <exception>

namespace {
// One value for the whole process, with no lock around it; wm_PixelsPerPoint falls back to it when
// a window has no resolution function of its own.
double g_screen_pixels_per_point = 1.0;

// Keeps the low 16 bits as a signed value (two's complement, as the drivers expect).
inline int16_t low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// Lets a null text reach the drivers as an empty string, so their text operations need no null
// test for it.
inline const char *or_empty(const char *text) { return text ? text : ""; }

// The rectangle is filled before the driver runs, so a driver that leaves it alone still gives the
// caller a defined result instead of whatever the memory held.
void preset_then_get(WindowRec w, Rect *rect, int32_t right, int32_t bottom, wm_GetWindowRect_fn fn)
{
    if (rect) guiSetRect(rect, 0, 0, right, bottom); // no rectangle: the driver decides
    fn(w, rect);
}
// A state field of the window's method table, or zero for a window without one; and its setter,
// which does nothing then.
template <class T> T state_of(WindowRec w, T MethodRec_tag::*field)
{
    MethodRec m = qz_methods(w);
    return m ? m->*field : T();
}
// V is deduced apart from the field type T, so the value is converted in the assignment; callers
// that want a byte cast it themselves first.
template <class T, class V> void set_state(WindowRec w, T MethodRec_tag::*field, V value)
{
    if (MethodRec m = qz_methods(w)) m->*field = value;
}
} // namespace

extern "C" {

// ---- windows ------------------------------------------------------------------------------

void wm_SetWindowTitle(WindowRec w, const char *title)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    qz_slot(m, SetWindowTitle)(w, or_empty(title));
}

// The name is used twice, for the public wm_ function and for the driver slot it calls, so the two
// must be spelled alike. The numbers are the right and bottom of the preset rectangle, whose left
// and top are 0.
#define QZ_RECT_GETTER(name, right, bottom)                             \
    void wm_##name(WindowRec w, Rect *r)                                \
    {                                                                   \
        QZ_WM_METHODS_OR_RETURN(m, w, );                                \
        preset_then_get(w, r, right, bottom, qz_slot(m, name));         \
    }
QZ_RECT_GETTER(GetWindowRect, 0, 0)
QZ_RECT_GETTER(GetWindowOuterRect, 1, 1)
QZ_RECT_GETTER(GetDrawableRect, 0, 0)
QZ_RECT_GETTER(GetVisibleRect, 0, 0)
#undef QZ_RECT_GETTER

void wm_SetWindowRect(WindowRec w, const Rect *rect)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    // Mode 0 records that the window was last placed by its inner rectangle, mode 1 by its outer
    // one. It is stored before the driver call, so code the driver calls back already reads the
    // new mode.
    m->PositionMode = 0;
    qz_slot(m, SetWindowRect)(w, rect);
}

void wm_SetWindowOuterRect(WindowRec w, const Rect *rect)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    m->PositionMode = 1;
    qz_slot(m, SetWindowOuterRect)(w, rect);
}

void wm_SetPositionMode(WindowRec w, int32_t mode) { set_state(w, &MethodRec_tag::PositionMode, mode); }
int32_t wm_GetPositionMode(WindowRec w) { return state_of(w, &MethodRec_tag::PositionMode); }

void wm_ShowWindow(WindowRec w)
{
    MethodRec m = qz_methods(w);
    // A window without window-system data is passed over silently, as is one without a method
    // table; the driver is not asked to show something that has nothing behind it.
    if (m && gwr_winSysData(w)) qz_slot(m, ShowWindow)(w);
}

void wm_ShowWindowNoActivate(WindowRec w)
{
    MethodRec m = qz_methods(w);
    if (m && gwr_winSysData(w)) qz_slot(m, ShowWindowNoActivate)(w);
}

void wm_DestroyWindow(WindowRec w)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    // The driver goes first, while the window-system data is still attached; clearing the pointer
    // before the call would take it away from the driver's own teardown.
    qz_slot(m, DestroyWindow)(w);
    swr_winSysData(w, nullptr);
}

void wm_SetScale(WindowRec w, double scale) { set_state(w, &MethodRec_tag::Scale, scale); }
double wm_GetScale(WindowRec w) { return state_of(w, &MethodRec_tag::Scale); }
void wm_SetCurrentEdit(WindowRec w, void *edit) { set_state(w, &MethodRec_tag::CurrentEdit, edit); }
void *wm_GetCurrentEdit(WindowRec w) { return state_of(w, &MethodRec_tag::CurrentEdit); }
// The cast keeps the low 8 bits, so a flag of 256 is stored as 0; callers should pass 0 or a small
// nonzero value.
void wm_SetPrintingFlag(WindowRec w, int32_t flag) { set_state(w, &MethodRec_tag::PrintingFlag, static_cast<uint8_t>(flag)); }
int32_t wm_GetPrintingFlag(WindowRec w) { return state_of(w, &MethodRec_tag::PrintingFlag); }
void wm_SetFontCache(WindowRec w, DeviceFontCache cache) { set_state(w, &MethodRec_tag::FontCache, cache); }
DeviceFontCache wm_GetFontCache(WindowRec w) { return state_of(w, &MethodRec_tag::FontCache); }

intptr_t wm_CreateWinSysBitData32(WindowRec w, intptr_t a, intptr_t b, int32_t flag)
{
    QZ_WM_METHODS_OR_RETURN(m, w, 0);
    // The flag is narrowed to a byte on its way to the driver: 1 arrives as 1, 256 as 0.
    return qz_slot(m, CreateWinSysBitData32)(w, a, b, static_cast<uint8_t>(flag));
}

void wm_SetOffscreenDrawing(WindowRec w, int32_t flag)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    // The slot is read straight from the table and tested, so a driver that leaves this operation
    // null is simply not called.
    if (wm_SetOffscreenDrawing_fn fn = m->SetOffscreenDrawing) fn(w, static_cast<uint8_t>(flag));
}

void wm_EnableOffscreenDrawing(WindowRec w, int32_t flag)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    if (wm_EnableOffscreenDrawing_fn fn = m->EnableOffscreenDrawing) fn(w, static_cast<uint8_t>(flag));
}

void wm_UIMenuFcn(WindowRec w, const char *text)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    qz_slot(m, UIMenuFcn)(w, or_empty(text));
}

// ---- foreground, background, draw mode ----------------------------------------------------

void wm_SetFGColorPtr(WindowRec w, ColorPtr color)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    // A null color means no foreground: the record is cleared and the driver is not told, whatever
    // the draw mode.
    if (!color) {
        m->CurrentColor.faceKind = ColorKindNone;
        m->CurrentColor.faceColor = 0;
        return;
    }
    // In draw mode 1 the driver keeps the color it has, but the request is still recorded below,
    // so wm_GetCurrentColor reports the latest request and not necessarily what the driver is
    // using.
    if (m->DrawMode != 1) qz_slot(m, SetFGColorPtr)(w, color);
    m->CurrentColor.faceKind = ColorKindPtr;
    // Only the address is kept, without a copy, so the caller's color must outlive its use through
    // CurrentColor.
    m->CurrentColor.faceColor = reinterpret_cast<intptr_t>(color);
}

void wm_SetFGColormapIndex(WindowRec w, int32_t index)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    if (m->DrawMode != 1) qz_slot(m, SetFGColormapIndex)(w, index);
    // Recorded after the driver call and as given; unlike the marker setters, a negative index is
    // still stored with the index kind.
    m->CurrentColor.faceColor = index;
    m->CurrentColor.faceKind = ColorKindIndex;
}

void wm_ColormapIndex2ColorPtr(WindowRec w, int32_t index, ColorPtr color)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    // In draw mode 1 nothing is written to the color, so a caller that may run in that mode must
    // give it a value beforehand.
    if (m->DrawMode != 1) qz_slot(m, ColormapIndex2ColorPtr)(w, index, color);
}

void wm_SetDrawMode(WindowRec w, int32_t mode, ColorPtr color)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    // Both the mode and the color must match to skip the work; the same mode with a different
    // color still goes through the driver.
    if (mode == m->DrawMode && suIsSameColor(color, m->DrawModeColor)) return;
    qz_slot(m, SetDrawMode)(w, mode);
    // This must come before DrawMode is updated. On a change from mode 0 to 1, wm_SetFGColorPtr
    // still sees 0 and passes the color to the driver; with 1 already stored it would only record
    // it.
    if (mode == 1) wm_SetFGColorPtr(w, color);
    // Compares addresses, not contents: handing back the pointer got from wm_GetDrawModeColor
    // keeps the stored copy as it is.
    if (color != m->DrawModeColor) {
        // Copy before releasing the old one, so a failed copy leaves no dangling pointer.
        ColorPtr copy = copy_ColorPtr(color);
        destroy_ColorPtr(m->DrawModeColor);
        m->DrawModeColor = copy;
    }
    m->DrawMode = mode;
}

int32_t wm_GetDrawMode(WindowRec w) { return state_of(w, &MethodRec_tag::DrawMode); }
// Returns the table's own copy, which a later wm_SetDrawMode may destroy; callers must not free it
// or hold on to it across such a call.
ColorPtr wm_GetDrawModeColor(WindowRec w) { return state_of(w, &MethodRec_tag::DrawModeColor); }
void wm_GetCurrentColor(WindowRec w, ColorSpec *out)
{
    // Without a method table the output is left untouched, so the caller should initialize it.
    // Otherwise the whole record is copied, though a color pointer inside it still refers to the
    // same color.
    MethodRec m = qz_methods(w);
    if (m && out) *out = m->CurrentColor;
}
void wm_GetMarkerColor(WindowRec w, ColorSpec *out)
{
    MethodRec m = qz_methods(w);
    if (m && out) *out = m->MarkerColor;
}

// ---- line style and markers ---------------------------------------------------------------

int wmi_IsRealLineType(int32_t type) { return (type >= 0 && type <= 3) ? 1 : 0; }

void wm_SetLineType(WindowRec w, int32_t type)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    // The table keeps the requested type while the driver gets a drawable one: type 5 is stored as
    // 5 and sent as 0. The line calls below test the stored value, so replacing it with the sent
    // one would lose LineTypeNone.
    m->LineType = type;
    qz_slot(m, SetLineType)(w, wmi_IsRealLineType(type) ? type : 0);
}

int32_t wm_GetLineType(WindowRec w) { return state_of(w, &MethodRec_tag::LineType); }

// Marker type, size and colors are only stored in the method table here; no driver call is made
// when they change.
void wm_SetLineMarker(WindowRec w, int32_t type) { set_state(w, &MethodRec_tag::LineMarker, type); }
int32_t wm_GetLineMarker(WindowRec w) { return state_of(w, &MethodRec_tag::LineMarker); }
void wm_SetMarkerSize(WindowRec w, double size) { set_state(w, &MethodRec_tag::MarkerSize, size); }
double wm_GetMarkerSize(WindowRec w) { return state_of(w, &MethodRec_tag::MarkerSize); }

// Works on references to one kind and value pair, so the same code serves the face pair for fills
// and the edge pair for frames. The address is stored without a copy, so the color must stay
// alive.
static void set_spec_color(int16_t &kind, intptr_t &value, ColorPtr color)
{
    kind = color ? ColorKindPtr : ColorKindNone;
    value = reinterpret_cast<intptr_t>(color);
}

static void set_spec_index(int16_t &kind, intptr_t &value, int32_t index)
{
    // A negative index means no color: -1 gives the none kind, though the value still holds -1.
    // Readers must check the kind before using the value.
    kind = index < 0 ? ColorKindNone : ColorKindIndex;
    value = index;
}

void wm_SetLineMarkerFillColor(WindowRec w, ColorPtr color)
{
    MethodRec m = qz_methods(w);
    if (!m) return;
    ColorSpec &s = m->MarkerColor;
    set_spec_color(s.faceKind, s.faceColor, color);
}

void wm_SetLineMarkerFillColorIndex(WindowRec w, int32_t index)
{
    MethodRec m = qz_methods(w);
    if (!m) return;
    ColorSpec &s = m->MarkerColor;
    set_spec_index(s.faceKind, s.faceColor, index);
}

void wm_SetLineMarkerFrameColor(WindowRec w, ColorPtr color)
{
    MethodRec m = qz_methods(w);
    if (!m) return;
    ColorSpec &s = m->MarkerColor;
    set_spec_color(s.edgeKind, s.edgeColor, color);
}

void wm_SetLineMarkerFrameColorIndex(WindowRec w, int32_t index)
{
    MethodRec m = qz_methods(w);
    if (!m) return;
    ColorSpec &s = m->MarkerColor;
    set_spec_index(s.edgeKind, s.edgeColor, index);
}

// ---- resolution and screen ----------------------------------------------------------------

double wm_PixelsPerPoint(WindowRec w)
{
    MethodRec m = qz_methods(w);
    // The driver's answer is returned as it is, even 0; the screen value is used only when the
    // table or the function is missing.
    if (m && m->PixelsPerPoint) return m->PixelsPerPoint(w);
    return ws_GetScreenPixelsPerPoint();
}

void ws_SetScreenPixelsPerPoint(double value) { g_screen_pixels_per_point = value; }
double ws_GetScreenPixelsPerPoint(void) { return g_screen_pixels_per_point; }

int32_t wm_GetScreenDepth(WindowRec w)
{
    if (void *root = get_root_object()) {
        // A nonzero depth on the root object overrides the driver for every window. Zero counts as
        // unset and leads on to the driver, or to 8 for a window without a method table.
        int depth = goGetInt(root, "ScreenDepth");
        if (depth != 0) return depth;
    }
    MethodRec m = qz_methods(w);
    if (!m) return 8;
    return qz_slot(m, GetScreenDepth)(w);
}

int32_t wm_GetVisualType(WindowRec w)
{
    MethodRec m = qz_methods(w);
    if (!m) return 2;
    return qz_slot(m, GetVisualType)(w);
}

// ---- color tables and fixed colors --------------------------------------------------------

void wm_InstallWindowColormap(WindowRec w, ColortablePtr table)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    // The color-table code reinstalls through here, so a driver without the operation is fine.
    if (wm_InstallWindowColormap_fn fn = m->InstallWindowColormap) fn(w, table);
    // Set after the driver call, so an error raised there leaves the table unmarked. The dithermap
    // flag is a snapshot of UseDithermap at installation; a null table has no flags to set but is
    // still recorded as the installed one.
    if (table) {
        table->dithermap_installed = table->UseDithermap;
        table->colormap_installed = 1;
    }
    m->InstalledColortable = table;
}

void wm_InstallWindowDithermap(WindowRec w, ColortablePtr table, int32_t useDithermap)
{
    // Does not call the driver itself: the color-table code changes the setting, with the flag cut
    // to 8 bits.
    set_ColortablePtr_UseDithermap(w, table, static_cast<uint8_t>(useDithermap));
}

ColortablePtr wm_GetInstalledColortable(WindowRec w) { return state_of(w, &MethodRec_tag::InstalledColortable); }

void wm_AllocateFixedColors(WindowRec w, ColorPtr *colors, int32_t count, intptr_t arg)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    if (!m) return;
    ColorPtr local[20];
    // Up to 20 colors use the stack array; 21 or more use a heap list, so each exit below must
    // free the list only when it is not the local one.
    ColorPtr *list = count <= 20 ? local
                                 : static_cast<ColorPtr *>(utMallocWithCheck(sizeof(ColorPtr) * size_t(count)));
    int32_t n = 0;
    // Packs the colors not yet registered to the front in their original order. With 25 colors of
    // which 3 are registered, the driver gets 22; with none left over it is not called.
    for (int32_t i = 0; i < count; ++i)
        if (!gotten(colors[i])) list[n++] = colors[i];
    if (n > 0) {
        // The driver's error must not leak the list, however the host unwinds.
        auto call = [&] { qz_slot(m, AllocateFixedColors)(w, list, n, arg); };
        std::exception_ptr error;
        if (qzhost::guarded(call, error)) {
            // The list is freed before the error is raised again, since control then leaves this
            // function and the free at the end is not reached.
            if (list != local) utFree(list);
            qzhost::reraise(error);
        }
    }
    if (list != local) utFree(list);
}

void wm_DeallocateFixedColors(WindowRec w, ColorPtr *colors, int32_t count, intptr_t arg)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    if (!m) return;
    wm_DeallocateFixedColors_fn fn = qz_slot(m, DeallocateFixedColors);
    // A negative count becomes 0 here; converted directly to size_t, -1 would ask for an enormous
    // block.
    size_t slots = count > 0 ? size_t(count) : 0;
    ColorPtr *list = static_cast<ColorPtr *>(utMalloc(sizeof(ColorPtr) * slots));
    // The list takes the registered colors, the reverse of the test in wm_AllocateFixedColors. A
    // null list for a count of 0 is harmless, as the loop in the other branch then has nothing to
    // do.
    if (list) {
        int32_t n = 0;
        for (int32_t i = 0; i < count; ++i)
            if (gotten(colors[i])) list[n++] = colors[i];
        if (n > 0) {
            auto call = [&] { fn(w, list, n, arg); };
            std::exception_ptr error;
            if (qzhost::guarded(call, error)) {
                // Same order as in wm_AllocateFixedColors: release the list, then let the error
                // continue.
                utFree(list);
                qzhost::reraise(error);
            }
        }
    } else {
        // No memory for a list: one driver call per registered color.
        for (int32_t i = 0; i < count; ++i)
            if (gotten(colors[i])) fn(w, colors + i, 1, arg);
    }
    utFree(list);
}

// ---- expose, resize, clipping -------------------------------------------------------------

void wm_SetExposePending(WindowRec w, int32_t flag) { set_state(w, &MethodRec_tag::ExposePending, static_cast<uint8_t>(flag)); }
int32_t wm_IsExposePending(WindowRec w) { return state_of(w, &MethodRec_tag::ExposePending); }

void wm_InvalRect(WindowRec w, const Rect *rect)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    // Each rectangle goes to the driver even when an expose is already pending, because it may
    // cover a different area; only wm_CauseExpose merges repeated requests.
    qz_slot(m, InvalRect)(w, rect);
    m->ExposePending = 1;
}

void wm_CauseExpose(WindowRec w)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    // Repeated requests collapse into one driver call until wm_ExposeFcn clears the flag.
    if (m->ExposePending) return;
    qz_slot(m, CauseExpose)(w);
    m->ExposePending = 1;
}

void wm_ExposeFcn(WindowRec w)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    if (!m) return;
    // Trap frame: the host's exception function, cleanup boundary and error-return point are
    // set for the handler and put back whether it returns or raises; the error then goes on to
    // the caller's error-return point with the flag cleared.
    auto call = [&] { qz_slot(m, ExposeFcn)(w); };
    std::exception_ptr error;
    const bool failed = qzhost::trapped(call, error);
    // Cleared after the handler and before any error goes on. While the flag is still set, a
    // wm_CauseExpose from inside the handler does nothing, and a wm_InvalRect made there has its
    // flag wiped here; clearing only on success would block later wm_CauseExpose calls after an
    // error.
    m->ExposePending = 0;
    if (failed) qzhost::reraise(error);
}

void CallExposeFromMethodRec(WindowRec w, MethodRec methodRec)
{
    // Uses the table passed in, not the one of the window, and has neither the trap nor the flag
    // handling of wm_ExposeFcn: errors go straight to the caller.
    if (methodRec) qz_slot(methodRec, ExposeFcn)(w);
}

void wm_ResizeFcn(WindowRec w)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    // Any nonzero SkipResize suppresses the handler; the skipped resize is not remembered or
    // replayed.
    if (m->SkipResize == 0) qz_slot(m, ResizeFcn)(w);
}

int32_t wm_SkipResize(WindowRec w, int32_t flag)
{
    QZ_WM_METHODS_OR_RETURN(m, w, 0);
    // Returning the old value lets callers nest: keep the result of setting 1, do the work, then
    // set the kept value again, so an outer suppression survives an inner one.
    int32_t previous = m->SkipResize;
    m->SkipResize = flag;
    return previous;
}

void wm_SetClipRegion(WindowRec w, void *region)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    // The region is remembered by address before the driver call, with no copy and no ownership
    // taken.
    m->LastClipRegion = region;
    qz_slot(m, SetClipRegion)(w, region);
}

void *wm_GetLastClipRegion(WindowRec w) { return state_of(w, &MethodRec_tag::LastClipRegion); }

// ---- event accessors ----------------------------------------------------------------------

#define QZ_EVENT_ACCESSOR(name, convert)                             \
    int32_t wm_##name(WindowRec w, intptr_t event)                   \
    {                                                                \
        MethodRec m = qz_methods(w);                                 \
        wm_##name##_fn fn = m ? m->name : nullptr;                   \
        if (!fn) return 0;                                           \
        int32_t value = fn(event);                                   \
        return convert;                                              \
    }
// A missing table or slot gives 0, which callers cannot tell from a real 0. The second argument
// shapes the driver's value: for the character, 0xE9 becomes -23 as a signed byte, and for the
// shift key only the low 8 bits remain, so 0x100 reads as 0.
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
    // Empty text is dropped before the window is looked at; the measuring calls instead pass it on
    // as an empty string.
    if (!text || text[0] == '\0') return;
    QZ_WM_METHODS_OR_RETURN(m, w, );
    if (wm_DrawString_fn fn = m->DrawString) fn(w, text);
}

intptr_t wm_DrawStringIntoBitmap(WindowRec w, const char *text, intptr_t arg)
{
    if (!text || text[0] == '\0') return 0;
    QZ_WM_METHODS_OR_RETURN(m, w, 0);
    wm_DrawStringIntoBitmap_fn fn = m->DrawStringIntoBitmap;
    return fn ? fn(w, text, arg) : 0;
}

void wm_GetTextExtent(WindowRec w, const char *text, Rect *extent)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    if (wm_GetTextExtent_fn fn = m->GetTextExtent) fn(w, or_empty(text), extent);
}

void wm_GetDeviceFontExtent(WindowRec w, struct FontRec_tag *font, const char *text, double dpi, Rect *extent)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    text = or_empty(text);
    if (wm_GetDeviceFontExtent_fn fn = m->GetDeviceFontExtent) {
        fn(w, font, text, dpi, extent);
        return;
    }
    // Without a device-font operation, the font is set on the window and measured with the
    // ordinary text call. The dpi is not used on this path, and the window keeps the font
    // afterwards.
    wm_SetUnadjWindowFont(w, font);
    wm_GetTextExtent(w, text, extent);
}

int32_t wm_StringWidth(WindowRec w, const char *text)
{
    QZ_WM_METHODS_OR_RETURN(m, w, 0);
    wm_StringWidth_fn fn = m->StringWidth;
    return fn ? fn(w, or_empty(text)) : 0;
}

int32_t wm_LineSpacing(WindowRec w)
{
    QZ_WM_METHODS_OR_RETURN(m, w, 0);
    if (wm_LineSpacing_fn fn = m->LineSpacing) return fn(w);
    // A driver without its own spacing gets height plus descent: 12 and 3 give 15.
    return wm_StringHeight(w) + wm_StringDescent(w);
}

// ---- pen and polylines --------------------------------------------------------------------

void wm_MoveTo(WindowRec w, int32_t h, int32_t v)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    // Coordinates wrap to 16 bits: 40000 becomes -25536. The driver is given the stored values, so
    // wm_GetPen agrees with what it received.
    m->PenH = low16(h);
    m->PenV = low16(v);
    qz_slot(m, MoveTo)(w, m->PenH, m->PenV);
}

void wm_LineTo(WindowRec w, int32_t h, int32_t v)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    m->PenH = low16(h);
    m->PenV = low16(v);
    // The pen record above moves even when the line type is none, so wm_GetPen reports the new end
    // point although nothing was drawn.
    if (m->LineType != LineTypeNone) qz_slot(m, LineTo)(w, m->PenH, m->PenV);
}

void wm_GetPen(WindowRec w, int16_t *h, int16_t *v)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    if (h) *h = m->PenH;
    if (v) *v = m->PenV;
}

void wm_PolyLine(WindowRec w, const int16_t *points, int32_t count, intptr_t arg)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    // Only the line type is checked here; the points and the count reach the driver as given.
    if (m->LineType != LineTypeNone) qz_slot(m, PolyLine)(w, points, count, arg);
}

void wm_PolyLineRP3(WindowRec w, intptr_t a, intptr_t b)
{
    QZ_WM_METHODS_OR_RETURN(m, w, );
    if (m->LineType != LineTypeNone) qz_slot(m, PolyLineRP3)(w, a, b);
}

} // extern "C"
