// Window records, the current window, and the window-system layer calls they make.
#include "fault_injection.h"
#include "qzgui/wm.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
// Checks window records through a fixture that installs a recording window-system layer. Each call
// of the layer's set_current_Window hook appends its argument to g_ws_current, so a test can check
// how often the layer was told and with which window. The selected font cache is read by swapping:
// uiSetDeviceFontCache returns the cache it replaces, so each such check also sets the cache that
// the next one sees.
std::vector<WindowRec> g_ws_current;
void record_current(struct WindowRec_tag *w) { g_ws_current.push_back(w); }

struct WindowTest : ::testing::Test {
    void SetUp() override
    {
        g_ws_current.clear();
        qzWindowSystemLayer layer = {};
        layer.set_current_Window = record_current;
        qz_ws_set_layer(&layer);
    }
    void TearDown() override
    {
        // The current window outlives a test, so it is reset while the recording layer is still
        // installed. Whatever that records is dropped by the clear in the next SetUp.
        set_current_Window(nullptr);
        qz_ws_set_layer(nullptr);
    }
};
} // namespace

TEST_F(WindowTest, NewRecordIsEmptyAndAccessorsRoundTrip)
{
    WindowRec w = wr_Create();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gwr_ObjectClass(w), nullptr);
    EXPECT_EQ(gwr_winSysData(w), nullptr);
    EXPECT_EQ(gwr_winClsData(w), nullptr);
    EXPECT_EQ(gwr_winMethods(w), nullptr);
    EXPECT_EQ(gwr_DrawingArea(w), nullptr);
    // Just the addresses of these locals matter. They differ, and all are read back after the last
    // setter, so a setter that wrote into a neighbour's slot would show.
    int a, b, c, d;
    MethodRec m = wm_Create();
    swr_ObjectClass(w, &a);
    swr_winSysData(w, &b);
    swr_winClsData(w, &c);
    swr_winMethods(w, m);
    swr_DrawingArea(w, &d);
    EXPECT_EQ(gwr_ObjectClass(w), &a);
    EXPECT_EQ(gwr_winSysData(w), &b);
    EXPECT_EQ(gwr_winClsData(w), &c);
    EXPECT_EQ(gwr_winMethods(w), m);
    EXPECT_EQ(gwr_DrawingArea(w), &d);
    wr_Destroy(w);
    wm_Destroy(m);
}

TEST_F(WindowTest, CreateReturnsNullWhenMemoryIsShort)
{
    qztest::AllocationFaults faults(1);
    EXPECT_EQ(wr_Create(), nullptr);
}

TEST_F(WindowTest, CurrentWindowSelectsItsFontCache)
{
    WindowRec w = wr_Create();
    MethodRec m = wm_Create();
    swr_winMethods(w, m);
    int cache_a, cache_b;
    // The cache is stored in the method table reached through the window, so swr_winMethods has to
    // come first.
    wm_SetFontCache(w, reinterpret_cast<DeviceFontCache>(&cache_a));
    set_current_Window(w);
    EXPECT_EQ(get_current_Window(), w);
    // The cache that set_current_Window selected is what uiSetDeviceFontCache now replaces.
    EXPECT_EQ(uiSetDeviceFontCache(reinterpret_cast<DeviceFontCache>(&cache_a)), reinterpret_cast<DeviceFontCache>(&cache_a));
    // Changing the table's cache does not change the current one until the window is made current again.
    wm_SetFontCache(w, reinterpret_cast<DeviceFontCache>(&cache_b));
    EXPECT_EQ(uiSetDeviceFontCache(reinterpret_cast<DeviceFontCache>(&cache_a)), reinterpret_cast<DeviceFontCache>(&cache_a));
    set_current_Window(w);
    EXPECT_EQ(uiSetDeviceFontCache(reinterpret_cast<DeviceFontCache>(&cache_b)), reinterpret_cast<DeviceFontCache>(&cache_b));
    // Two entries for the same window: making the current window current again is not skipped,
    // which is what lets it pick up cache_b.
    ASSERT_EQ(g_ws_current.size(), 2u);
    EXPECT_EQ(g_ws_current[0], w);

    WindowRec bare = wr_Create(); // no method table: null cache
    set_current_Window(bare);
    // The swap above left cache_b selected, so null here shows that selecting a window without a
    // table replaced it.
    EXPECT_EQ(uiSetDeviceFontCache(nullptr), nullptr);
    wr_Destroy(bare);
    wr_Destroy(w);
    wm_Destroy(m);
}

TEST_F(WindowTest, DestroyingTheCurrentWindowClearsItAndTheCache)
{
    WindowRec w = wr_Create(), other = wr_Create();
    MethodRec m = wm_Create();
    swr_winMethods(w, m);
    int cache;
    wm_SetFontCache(w, reinterpret_cast<DeviceFontCache>(&cache));
    set_current_Window(w);
    wr_Destroy(other); // not current: nothing changes
    EXPECT_EQ(get_current_Window(), w);
    // The one entry comes from set_current_Window(w); destroying the other window told the layer
    // nothing.
    ASSERT_EQ(g_ws_current.size(), 1u);
    wr_Destroy(w);
    EXPECT_EQ(get_current_Window(), nullptr);
    EXPECT_EQ(uiSetDeviceFontCache(nullptr), nullptr);
    ASSERT_EQ(g_ws_current.size(), 2u);
    EXPECT_EQ(g_ws_current[1], nullptr);
    // Destroying null while nothing is current tells the layer once more.
    wr_Destroy(nullptr);
    ASSERT_EQ(g_ws_current.size(), 3u);
    EXPECT_EQ(g_ws_current[2], nullptr);
    wm_Destroy(m);
}
