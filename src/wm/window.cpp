// Window records and the process-wide current window.
#include "wm/wm_internal.h"

namespace {
// Borrowed, not owned: wr_Destroy resets it when the current window goes away.
WindowRec g_current_window = nullptr;
DeviceFontCache g_current_font_cache = nullptr;
} // namespace

extern "C" {

WindowRec wr_Create(void)
{
    WindowRec w = static_cast<WindowRec>(utMalloc(sizeof(WindowRec_tag)));
    if (!w) return nullptr;
    // Every field is set by hand because the allocation is not relied on to be zeroed.
    w->ObjectClass = nullptr;
    w->winSysData = nullptr;
    w->winClsData = nullptr;
    w->winMethods = nullptr;
    w->DrawingArea = nullptr;
    return w;
}

void wr_Destroy(WindowRec window)
{
    // Must precede the free, or the global would dangle; going through the setter also drops the
    // font cache. Only the record is freed, not the method table or data it points to.
    if (window == get_current_Window()) set_current_Window(nullptr);
    utFree(window);
}

void swr_ObjectClass(WindowRec w, void *value) { w->ObjectClass = value; }
void *gwr_ObjectClass(WindowRec w) { return w->ObjectClass; }
void swr_winSysData(WindowRec w, void *value) { w->winSysData = value; }
void *gwr_winSysData(WindowRec w) { return w->winSysData; }
void swr_winClsData(WindowRec w, void *value) { w->winClsData = value; }
void *gwr_winClsData(WindowRec w) { return w->winClsData; }
void swr_winMethods(WindowRec w, MethodRec value) { w->winMethods = value; }
MethodRec gwr_winMethods(WindowRec w) { return w->winMethods; }
void swr_DrawingArea(WindowRec w, void *value) { w->DrawingArea = value; }
void *gwr_DrawingArea(WindowRec w) { return w->DrawingArea; }

void set_current_Window(WindowRec window)
{
    g_current_window = window;
    // A window without a method table selects no cache. The choice is made only here, so changing
    // the current window's table later leaves the old cache selected until this runs again.
    DeviceFontCache cache = (window && window->winMethods) ? window->winMethods->FontCache : nullptr;
    uiSetDeviceFontCache(cache);
    ws_set_current_Window(window);
}

WindowRec get_current_Window(void) { return g_current_window; }

// Returns the replaced cache so that a caller can put it back afterwards.
DeviceFontCache uiSetDeviceFontCache(DeviceFontCache cache)
{
    DeviceFontCache previous = g_current_font_cache;
    g_current_font_cache = cache;
    return previous;
}

} // extern "C"
