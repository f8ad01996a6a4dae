// Every operation of the method table, dispatched on a table where the driver installed only
// PaintRect, and on a null window: nothing crashes, a never-installed slot behaves as its
// default, and the getters still tell never-installed (null) from installed.
#include "qzgui/qzgui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

namespace {

// Zeroed storage for every pointer argument, large and aligned enough for any record the
// dispatchers write into (rectangles, color tables, colors).
alignas(16) unsigned char g_scratch[4096];

// Pointer arguments point at the zeroed storage, or are null when g_null_pointers is set.
bool g_null_pointers = false;

template <class A> A zero_arg()
{
    if constexpr (std::is_pointer<A>::value)
        return g_null_pointers ? nullptr : reinterpret_cast<A>(g_scratch);
    else
        return A{};
}

// Calls a dispatcher with the window and zero (or zeroed-storage) arguments; the result as a
// number, pointers as 0 or 1.
template <class R, class... A> double dispatch(R (*fn)(WindowRec, A...), WindowRec w)
{
    std::memset(g_scratch, 0, sizeof g_scratch);
    if constexpr (std::is_void<R>::value) {
        fn(w, zero_arg<A>()...);
        return 0.0;
    } else if constexpr (std::is_pointer<R>::value) {
        return fn(w, zero_arg<A>()...) ? 1.0 : 0.0;
    } else {
        return static_cast<double>(fn(w, zero_arg<A>()...));
    }
}

struct Dispatcher {
    const char *name;
    double (*call)(WindowRec);
};

#define QZ_TEST_DISPATCHER(name, ret, params, args, nullp, disp) \
    {#name, [](WindowRec w) { return dispatch(&wm_##name, w); }},
const Dispatcher kDispatchers[] = {QZ_WM_SLOTS(QZ_TEST_DISPATCHER)};
#undef QZ_TEST_DISPATCHER

int g_paints = 0;
void paint_rect(WindowRec, const Rect *) { ++g_paints; }

TEST(NeverInstalledSlots, EveryOperationBehavesAsItsDefault)
{
    ws_SetScreenPixelsPerPoint(1.25);
    MethodRec m = wm_Create();
    swm_PaintRect(m, paint_rect);
    WindowRec w = wr_Create();
    swr_winMethods(w, m);
    swr_winSysData(w, g_scratch); // realised, so the show operations reach their slot

    g_paints = 0;
    for (const Dispatcher &d : kDispatchers) {
        SCOPED_TRACE(d.name);
        const double result = d.call(w);
        const std::string name = d.name;
        if (name == "PixelsPerPoint")
            EXPECT_EQ(result, 1.25); // its own fallback: the screen's resolution
        else
            EXPECT_EQ(result, 0.0);
    }
    EXPECT_EQ(g_paints, 1);

    wm_PaintRect_fn paint = nullptr;
    gwm_PaintRect(m, &paint);
    EXPECT_EQ(paint, &paint_rect);
    wm_SetLineWidth_fn width = &wm_SetLineWidth;
    wm_EraseRect_fn erase = &wm_EraseRect;
    wm_SetFGColor_fn fg = &wm_SetFGColor;
    gwm_SetLineWidth(m, &width);
    gwm_EraseRect(m, &erase);
    gwm_SetFGColor(m, &fg);
    EXPECT_EQ(width, nullptr);
    EXPECT_EQ(erase, nullptr);
    EXPECT_EQ(fg, nullptr);

    // Null pointer arguments are passed on to the defaults, which ignore them.
    g_null_pointers = true;
    for (const Dispatcher &d : kDispatchers) {
        SCOPED_TRACE(d.name);
        d.call(w);
    }
    g_null_pointers = false;

    wr_Destroy(w);
    wm_Destroy(m);
    ws_SetScreenPixelsPerPoint(1.0);
}

TEST(NeverInstalledSlots, ANullWindowMakesEveryOperationANoOp)
{
    ws_SetScreenPixelsPerPoint(1.25);
    for (const Dispatcher &d : kDispatchers) {
        SCOPED_TRACE(d.name);
        const double result = d.call(nullptr);
        const std::string name = d.name;
        // The screen queries keep their answers for a missing window.
        const double expected = name == "GetScreenDepth" ? 8.0
                                : name == "GetVisualType" ? 2.0
                                : name == "PixelsPerPoint" ? 1.25
                                                           : 0.0;
        EXPECT_EQ(result, expected);
    }
    // A window not yet pointed at a method table behaves the same.
    WindowRec w = wr_Create();
    for (const Dispatcher &d : kDispatchers) {
        SCOPED_TRACE(d.name);
        d.call(w);
    }
    CallExposeFromMethodRec(w, nullptr);
    wr_Destroy(w);
    ws_SetScreenPixelsPerPoint(1.0);
}

} // namespace
