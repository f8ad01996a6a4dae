// The drivers behind qzgui.Window. Both lay out a blit block the same way but declare it each in
// its own header, so every driver call goes through here.
#include "surface.h"

#include "raster_driver.h"
#ifdef QZGUI_PY_HAVE_CAIRO
#include "cairo_driver.h"
#endif

namespace qzpy {

// Opens, blits to, finishes and closes the window of one driver, picking the driver's own
// functions by Surface kind. A name goes through surface_named to a kind, open_surface turns that
// into a DriverWindow holding a method table and a window, and close_surface releases both. Builds
// without QZGUI_PY_HAVE_CAIRO offer the raster driver alone.
std::vector<std::string> driver_names()
{
#ifdef QZGUI_PY_HAVE_CAIRO
    return {"raster", "cairo", "pdf", "svg"};
#else
    return {"raster"};
#endif
}

Surface surface_named(const std::string &name)
{
    static const std::pair<const char *, Surface> known[] = {
        {"raster", Surface::Raster}, {"cairo", Surface::Cairo}, {"pdf", Surface::Pdf}, {"svg", Surface::Svg}};
    // The first pass accepts only names this build offers. The second tells a known but absent
    // driver from an unknown name: in a raster-only build "pdf" is reported as not built, while
    // "bmp" gets the list of choices.
    for (const std::string &n : driver_names())
        for (const auto &k : known)
            if (n == name && n == k.first) return k.second;
    for (const auto &k : known)
        if (name == k.first) throw py::value_error("driver '" + name + "' is not built (the cairo driver is missing)");
    throw py::value_error("driver must be one of raster, cairo, pdf, svg; got '" + name + "'");
}

bool has_pixels(Surface kind) { return kind == Surface::Raster || kind == Surface::Cairo; }

DriverWindow open_surface(Surface kind, int32_t width, int32_t height, double dpi, const std::string &path)
{
    DriverWindow w;
    w.kind = kind;
    w.width = width;
    w.height = height;
    // Equality catches both mistakes at once: pdf with an empty path is true == true, raster with
    // a path is false == false.
    if ((kind == Surface::Pdf || kind == Surface::Svg) == path.empty())
        throw py::value_error(path.empty() ? "pdf and svg windows need a path" : "only pdf and svg windows take a path");
    if (kind == Surface::Raster) {
        // The table comes first because the window is created with it.
        w.methods = raster_create_methods();
        w.win = raster_create_window(w.methods, width, height, dpi);
    } else {
#ifdef QZGUI_PY_HAVE_CAIRO
        w.methods = qzcairo_create_methods();
        if (kind == Surface::Cairo)
            w.win = qzcairo_create_image_window(w.methods, width, height, dpi);
        else if (kind == Surface::Pdf)
            w.win = qzcairo_create_pdf_window(w.methods, path.c_str(), width, height, dpi);
        else
            w.win = qzcairo_create_svg_window(w.methods, path.c_str(), width, height, dpi);
#endif
    }
    // No DriverWindow reaches the caller on failure, so the method table has to be destroyed here.
    if (!w.win) {
        wm_Destroy(w.methods);
        if (!path.empty()) throw py::value_error("cannot create a window writing " + path);
        throw std::bad_alloc();
    }
    return w;
}

void close_surface(DriverWindow &w)
{
    // The window goes before the table it was created with.
    if (w.kind == Surface::Raster)
        raster_destroy_window(w.win);
#ifdef QZGUI_PY_HAVE_CAIRO
    else
        qzcairo_destroy_window(w.win);
#endif
    wm_Destroy(w.methods);
    w.win = nullptr;
    w.methods = nullptr;
}

bool finish_surface(DriverWindow &w)
{
#ifdef QZGUI_PY_HAVE_CAIRO
    if (w.kind != Surface::Raster) return qzcairo_finish(w.win) != 0;
#endif
    (void)w;
    // A raster window has no file to end, so finishing it succeeds.
    return true;
}

template <class Block>
void blit_with(WindowRec win, const uint32_t *pixels, const uint8_t *mask, int32_t width, int32_t height,
               const Rect *dest)
{
    // Both drivers' records take these five fields in this order. b lives on the stack, so its
    // address is good only during the blit call.
    const Block b = {pixels, mask, width, height, -1}; // rows back to back
    wm_BlitTrue32(win, reinterpret_cast<intptr_t>(&b), reinterpret_cast<intptr_t>(dest));
}

void blit_surface(const DriverWindow &w, const uint32_t *pixels, const uint8_t *mask, int32_t width,
                  int32_t height, const Rect *dest)
{
#ifdef QZGUI_PY_HAVE_CAIRO
    // The record travels as an integer, so the compiler cannot catch a mismatch: the block type
    // must be chosen by the window's driver.
    if (w.kind != Surface::Raster) return blit_with<QzCairoBlit32>(w.win, pixels, mask, width, height, dest);
#endif
    blit_with<RasterBlit32>(w.win, pixels, mask, width, height, dest);
}

} // namespace qzpy
