// The demonstration figure through the X11 driver under Xvfb, against the raster driver's canvas:
// equal pixels wherever both drivers draw the same non-text primitives, on a TrueColor and an
// 8-bit PseudoColor screen; text inside its AFM box; marker clicks hit-tested; every X resource
// freed again.
#include "x11_test_support.h"
#include "figure.h"
#include "raster_driver.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>

namespace {

const char *const kTrueColor = "1280x1024x24";
const char *const kPseudoColor = "1280x1024x8";

uint32_t raster_pack(WindowRec, double r, double g, double b) { return raster_pack_rgb(r, g, b); }
void raster_blit(WindowRec w, const uint32_t *pixels, const uint8_t *mask, int32_t width, int32_t height, int32_t x,
                 int32_t y)
{
    RasterBlit32 b = {pixels, mask, width, height, -1};
    Rect dest;
    guiSetRect(&dest, x, y, x + width, y + height);
    wm_BlitTrue32(w, reinterpret_cast<intptr_t>(&b), reinterpret_cast<intptr_t>(&dest));
}
const FigureDriver kRasterFigure = {raster_pack, raster_blit, raster_destroy_region};
const FigureDriver kX11Figure = {x11_window_pack_rgb, x11_blit, x11_destroy_region};

std::vector<uint32_t> raster_figure(int32_t width, int32_t height)
{
    raster_install_ws_layer();
    MethodRec m = raster_create_methods();
    WindowRec w = raster_create_window(m, width, height, FIGURE_DPI);
    set_current_Window(w);
    figure_begin(w, &kRasterFigure);
    figure_draw(w, FIGURE_COLUMNS);
    std::vector<uint32_t> pixels(raster_pixels(w), raster_pixels(w) + static_cast<size_t>(width) * height);
    figure_end(w);
    set_current_Window(nullptr);
    raster_destroy_window(w);
    wm_Destroy(m);
    return pixels;
}

// A figure window of the X11 driver, shown and drawn.
struct X11Figure {
    X11Display *display;
    MethodRec methods;
    WindowRec window = nullptr;
    X11Figure(X11Display *d, MethodRec m) : display(d), methods(m)
    {
        int32_t width, height;
        figure_size(FIGURE_COLUMNS, &width, &height);
        x11_install_ws_layer();
        window = x11_create_window(display, methods, width, height, "figure");
        x11_set_resolution(window, FIGURE_DPI);
        map_and_wait(display, window);
        set_current_Window(window);
        figure_begin(window, &kX11Figure);
        figure_draw(window, FIGURE_COLUMNS);
        XSync(x11_xdisplay(display), False);
    }
    ~X11Figure()
    {
        figure_end(window);
        set_current_Window(nullptr);
        x11_destroy_window(window);
    }
};

// Regions where both drivers draw the same primitives and no text: the panel frames, the shapes
// panel's painted and framed rectangles, the polygon pixmaps, the image blits and the colormap
// bars (painted by index), the warped image, and on TrueColor the photograph and its quantised
// and dithered copies (on PseudoColor those are shown in the nearest allocated cell).
struct Region {
    const char *name;
    Rect rect;
    bool truecolor_only;
};

std::vector<Region> compared_regions()
{
    std::vector<Region> regions;
    auto add = [&](const char *name, int32_t l, int32_t t, int32_t r, int32_t b, bool tc) {
        Region g;
        g.name = name;
        guiSetRect(&g.rect, l, t, r, b);
        g.truecolor_only = tc;
        regions.push_back(g);
    };
    for (int p = 0; p < FIGURE_PANELS; ++p) {
        int32_t l = (p % FIGURE_COLUMNS) * FIGURE_PANEL_W + 4, t = (p / FIGURE_COLUMNS) * FIGURE_PANEL_H + 4;
        int32_t r = l + FIGURE_PANEL_W - 8, b = t + FIGURE_PANEL_H - 8;
        add("panel frame top", l, t, r, t + 1, false);
        add("panel frame bottom", l, b - 1, r, b, false);
        add("panel frame left", l, t, l + 1, b, false);
        // The image panel's last caption runs into its right edge in the wider Courier of X.
        if (p != 4)
            add("panel frame right", r - 1, t, r, b, false);
    }
    auto origin = [](int p, int32_t *ox, int32_t *oy) {
        *ox = (p % FIGURE_COLUMNS) * FIGURE_PANEL_W + 12;
        *oy = (p / FIGURE_COLUMNS) * FIGURE_PANEL_H + 34;
    };
    int32_t ox, oy;
    origin(0, &ox, &oy);
    add("painted rectangle", ox, oy + 10, ox + 90, oy + 70, false);
    add("framed rectangle", ox + 110, oy + 10, ox + 200, oy + 70, false);
    origin(3, &ox, &oy);
    add("Gouraud hexagon and warped triangles", ox, oy + 30, ox + 336, oy + 210, false);
    origin(4, &ox, &oy);
    add("image 3x", ox, oy + 4, ox + 192, oy + 148, false);
    add("image part", ox + 204, oy + 4, ox + 332, oy + 100, false);
    add("image flipped", ox + 220, oy + 140, ox + 316, oy + 212, false);
    add("colormap bars", ox, oy + 178, ox + 192, oy + 196, false);
    origin(5, &ox, &oy);
    add("photograph", ox, oy, ox + 160, oy + 112, true);
    add("quantised", ox + 176, oy, ox + 336, oy + 112, true);
    add("dithered to 16", ox, oy + 134, ox + 160, oy + 246, true);
    add("dithered to 8", ox + 176, oy + 134, ox + 336, oy + 246, true);
    origin(8, &ox, &oy);
    // Right of this the raster face's upside-down label reaches into the image.
    add("warped image", ox + 20, oy + 12, ox + 178, oy + 226, false);
    return regions;
}

struct Case {
    const char *name;
    const char *screen;
    int options;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class X11FigureTest : public ::testing::TestWithParam<Case> {};

TEST_P(X11FigureTest, MatchesTheRasterCanvasWhereBothDrawAlike)
{
    XvfbServer *server = shared_xvfb(GetParam().screen);
    QZ_REQUIRE_XVFB(server);
    X11Display *display = x11_open(server->display().c_str(), GetParam().options);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(x11_uses_shm(display), (GetParam().options & X11_OPEN_NO_SHM) ? 0 : 1);
    MethodRec methods = x11_create_methods();
    int32_t width, height;
    figure_size(FIGURE_COLUMNS, &width, &height);
    std::vector<uint32_t> want = raster_figure(width, height), got;
    {
        X11Figure figure(display, methods);
        got = grab(figure.window);
    }
    long compared = 0;
    for (const Region &g : compared_regions()) {
        if (g.truecolor_only && !x11_is_truecolor(display))
            continue;
        int wrong = 0;
        for (int32_t y = g.rect.top; y < g.rect.bottom; ++y) {
            for (int32_t x = g.rect.left; x < g.rect.right; ++x) {
                size_t at = static_cast<size_t>(y) * width + x;
                ++compared;
                if (got[at] != want[at] && wrong++ == 0)
                    ADD_FAILURE() << g.name << ": first difference at " << x << "," << y << ": x11 " << std::hex
                                  << got[at] << ", raster " << want[at];
            }
        }
        EXPECT_EQ(wrong, 0) << g.name;
    }
    // The regions are a real share of the figure, not a few pixels.
    EXPECT_GT(compared, x11_is_truecolor(display) ? 150000L : 80000L);
    wm_Destroy(methods);
    x11_close(display);
}

INSTANTIATE_TEST_SUITE_P(Screens, X11FigureTest,
                         ::testing::Values(Case{"TrueColorShm", kTrueColor, 0},
                                           Case{"TrueColorPutImage", kTrueColor, X11_OPEN_NO_SHM},
                                           Case{"PseudoColor", kPseudoColor, 0}),
                         [](const ::testing::TestParamInfo<Case> &p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------

class X11Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = shared_xvfb(kTrueColor);
        QZ_REQUIRE_XVFB(server);
        display = x11_open(server->display().c_str(), 0);
        ASSERT_NE(display, nullptr);
        methods = x11_create_methods();
    }
    void TearDown() override
    {
        if (methods)
            wm_Destroy(methods);
        if (display)
            x11_close(display);
    }
    XvfbServer *server = nullptr;
    X11Display *display = nullptr;
    MethodRec methods = nullptr;
};

// Fonts fitted by the device font cache put their ink inside the AFM box, within a pixel.
TEST_F(X11Session, TextLandsInsideItsAfmBox)
{
    const char *const fonts[] = {"Helvetica", "Times", "Courier", "Helvetica-Bold", "Palatino"};
    const char *const text = "Hamburgefonstiv";
    for (const char *name : fonts) {
        SCOPED_TRACE(name);
        WindowRec w = x11_create_window(display, methods, 400, 90, "text");
        x11_set_resolution(w, FIGURE_DPI);
        map_and_wait(display, w);
        set_current_Window(w);
        FontRec *f = create_font();
        font_set_name(f, name);
        font_set_size(f, 18.0);
        int index = 0;
        ASSERT_TRUE(guiDetermineAFMindex(f, &index));
        const int32_t x0 = 20, base = 60;
        const int32_t width = static_cast<int32_t>(guiStringWidthDPI(text, 1, index, 18.0, FIGURE_DPI));
        const int32_t height = static_cast<int32_t>(guiStringHeightDPI(index, 18.0, FIGURE_DPI));
        const int32_t descent = guiStringDescentDPI(index, 18.0, FIGURE_DPI);
        uiSetWindowFont(w, f);
        wm_SetFGColor(w, 0x000000);
        wm_MoveTo(w, x0, base);
        wm_DrawString(w, text);
        std::vector<uint32_t> pixels = grab(w);
        // The driver lays text out on the AFM widths and kerning the fitted size was chosen by.
        EXPECT_NEAR(wm_StringWidth(w, text), width, 1);
        int32_t l = 400, r = -1, t = 90, b = -1;
        for (int32_t y = 0; y < 90; ++y)
            for (int32_t x = 0; x < 400; ++x)
                if (pixels[static_cast<size_t>(y * 400 + x)] != 0xFFFFFFu) {
                    l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
                }
        ASSERT_GE(r, l) << "no ink";
        // Ink pixel columns l..r and rows t..b against the box [x0, x0 + width) x [base - height, base + descent].
        EXPECT_GE(l, x0 - 1);
        EXPECT_LE(r, x0 + width);
        EXPECT_GE(t, base - height - 1);
        EXPECT_LE(b, base + descent + 1);
        // And it fills the box's width: the fitting did not shrink the text away.
        EXPECT_GE(r - l + 1, width - 4);
        uiDestroyDeviceFontCache(wm_GetFontCache(w));
        wm_SetFontCache(w, nullptr);
        destroy_font(f);
        set_current_Window(nullptr);
        x11_destroy_window(w);
    }
}

struct ClickLog {
    int clicks = 0;
    int hits = 0;
    FigureMarker marker;
} click_log;

void on_click(WindowRec w, intptr_t e)
{
    int32_t p = wm_get_event_point(w, e);
    ++click_log.clicks;
    click_log.hits += figure_hit_marker(w, p & 0xFFFF, (p >> 16) & 0xFFFF, 1, &click_log.marker);
}

// A click on a marker of the hit-testing panel hits it; one beside it does not.
TEST_F(X11Session, ClicksOnMarkersAreHitTested)
{
    Display *dpy = x11_xdisplay(display);
    int a, b, c, d;
    if (!XTestQueryExtension(dpy, &a, &b, &c, &d))
        GTEST_SKIP() << "the X server has no XTest extension";
    swm_ButtondownFcn(methods, on_click);
    X11Figure figure(display, methods);
    // The panel's circle and pentagram, from the figure's layout (panel 7, three columns).
    const int32_t left = 360, top = 640;
    const struct {
        int32_t x, y;
        int hit;
        int32_t type;
    } cases[] = {
        {left + 68, top + 96, 1, MarkerCircle},
        {left + 68 + 5, top + 96 - 4, 1, MarkerCircle},
        {left + 68 + 40, top + 96, 0, 0},
        {left + 68, top + 96 + 130, 1, MarkerPentagram},
        {left + 68 + 30, top + 96 + 130 + 30, 0, 0},
        {left + 68 + 112, top + 96 + 130, 1, MarkerPlus},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y));
        click_log = ClickLog();
        XTestFakeMotionEvent(dpy, DefaultScreen(dpy), k.x, k.y, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        settle(display);
        EXPECT_EQ(click_log.clicks, 1);
        EXPECT_EQ(click_log.hits, k.hit);
        if (k.hit) {
            EXPECT_EQ(click_log.marker.type, k.type);
        }
    }
}

// Windows, graphics contexts, fonts, pictures, cursors, shared segments: all given back.
TEST_F(X11Session, EveryResourceIsFreed)
{
    Display *dpy = x11_xdisplay(display);
    std::map<std::string, long> before, after, during;
    if (!client_resources(dpy, &before))
        GTEST_SKIP() << "no X-Resource extension (server or libxres-dev) to count resources with";
    {
        X11Figure figure(display, methods);
        wm_ChangeCursor(figure.window, 34 /* XC_crosshair */);
        wm_CauseExpose(figure.window);
        settle(display);
        ASSERT_TRUE(client_resources(dpy, &during));
        EXPECT_NE(during, before);
    }
    XSync(dpy, False);
    ASSERT_TRUE(client_resources(dpy, &after));
    EXPECT_EQ(after, before);
}

} // namespace
