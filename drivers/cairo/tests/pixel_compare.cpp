/*
 * Runs one drawing function on a raster window and then on a cairo image window, copies both
 * results into canvases and counts the pixels that differ. The static flag g_cairo says which
 * driver is being drawn; packing colors, blitting and freeing regions all branch on it, so it has
 * to change together with the installed window-system layer. The comparison separates differences
 * at color edges from those inside flat areas.
 */
#include "pixel_compare.h"

namespace qzcairo_test {

static bool g_cairo = false; // the cairo window is being drawn

void destroy_region(void *region)
{
    if (g_cairo)
        qzcairo_destroy_region(region);
    else
        raster_destroy_region(region);
}

void blit(WindowRec w, const uint32_t *pixels, const uint8_t *mask, int32_t width, int32_t height,
          const Rect &destination)
{
    // Each driver reads its own block structure through the integer argument, so the structure
    // built must match the driver behind w.
    if (g_cairo) {
        QzCairoBlit32 b{pixels, mask, width, height, -1};
        wm_BlitTrue32(w, intptr_t(&b), intptr_t(&destination));
    } else {
        RasterBlit32 b{pixels, mask, width, height, -1};
        wm_BlitTrue32(w, intptr_t(&b), intptr_t(&destination));
    }
}

static uint32_t pack(WindowRec, double r, double g, double b)
{
    return g_cairo ? qzcairo_pack_rgb(r, g, b) : raster_pack_rgb(r, g, b);
}

static void figure_blit(WindowRec w, const uint32_t *pixels, const uint8_t *mask, int32_t width, int32_t height,
                        int32_t x, int32_t y)
{
    Rect d;
    guiSetRect(&d, x, y, x + width, y + height);
    blit(w, pixels, mask, width, height, d);
}

const FigureDriver *figure_driver()
{
    static const FigureDriver driver = {pack, figure_blit, destroy_region};
    return &driver;
}

Pair draw_both(int32_t width, int32_t height, double dpi, const std::function<void(WindowRec)> &draw,
               void (*prepare)(MethodRec))
{
    Pair p;
    MethodRec rm = raster_create_methods(), cm = qzcairo_create_methods();
    if (prepare) {
        prepare(rm);
        prepare(cm);
    }
    WindowRec rw = raster_create_window(rm, width, height, dpi);
    WindowRec cw = qzcairo_create_image_window(cm, width, height, dpi);
    qzWindowSystemLayer saved;
    qz_ws_get_layer(&saved);
    // The flag and the layer are switched before each draw, so a region is created and freed by
    // the same driver. The caller's layer is put back afterwards.
    g_cairo = false;
    raster_install_ws_layer();
    draw(rw);
    g_cairo = true;
    qzcairo_install_ws_layer();
    draw(cw);
    g_cairo = false;
    qz_ws_set_layer(&saved);
    for (Canvas *c : {&p.raster, &p.cairo}) {
        c->width = width;
        c->height = height;
        c->pixels.resize(size_t(width) * size_t(height));
    }
    // The pixels are copied out while both windows still exist; the method tables go last.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            p.raster.pixels[size_t(y) * size_t(width) + size_t(x)] = raster_get_pixel(rw, x, y);
            p.cairo.pixels[size_t(y) * size_t(width) + size_t(x)] = qzcairo_get_pixel(cw, x, y);
        }
    raster_destroy_window(rw);
    qzcairo_destroy_window(cw);
    wm_Destroy(rm);
    wm_Destroy(cm);
    return p;
}

// Looks at the 3 by 3 block around the pixel. Positions outside the canvas are skipped, so the
// canvas border does not count as an edge.
static bool on_edge(const Canvas &c, int32_t x, int32_t y)
{
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            int32_t nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= c.width || ny >= c.height) continue;
            if (c.at(nx, ny) != c.at(x, y)) return true;
        }
    return false;
}

Difference compare(const Pair &p)
{
    Difference d;
    for (int32_t y = 0; y < p.raster.height; ++y)
        for (int32_t x = 0; x < p.raster.width; ++x) {
            if (p.raster.at(x, y) == p.cairo.at(x, y)) continue;
            ++d.differing;
            // An edge in either canvas is enough to excuse a difference. A pixel counts as off the
            // boundary only where both canvases are flat around it but in different colors.
            if (!on_edge(p.raster, x, y) && !on_edge(p.cairo, x, y)) ++d.off_boundary;
        }
    return d;
}

} // namespace qzcairo_test
