/* The demonstration: the figure drawn through the reference raster driver and written as a PNG
 * file; when the cairo driver is built, drawn again through it as demo-cairo.png, demo.pdf and
 * demo.svg beside the PNG file.
 *
 *   demo [output.png]      (default: demo.png)
 */
#include "figure.h"
#include "raster_driver.h"
#ifdef QZ_DEMO_CAIRO
#include "cairo_driver.h"
#endif

#include <png.h>

#include <stdio.h>
#include <string.h>

/* The figure's driver table for a driver: its pixel packing, and blits of a block whose record
 * has the fields pixels, mask, width, height, stride (-1: width), as both drivers' records do. */
#define FIGURE_DRIVER(name, pack_rgb, Block, destroy_region)                                            \
    static uint32_t name##_pack(WindowRec w, double red, double green, double blue)                     \
    {                                                                                                   \
        (void)w;                                                                                        \
        return pack_rgb(red, green, blue);                                                              \
    }                                                                                                   \
    static void name##_blit(WindowRec w, const uint32_t *pixels, const uint8_t *mask, int32_t width,    \
                            int32_t height, int32_t x, int32_t y)                                       \
    {                                                                                                   \
        Block b;                                                                                        \
        Rect dest;                                                                                      \
        guiSetRect(&dest, x, y, x + width, y + height);                                                 \
        b.pixels = pixels;                                                                              \
        b.mask = mask;                                                                                  \
        b.width = width;                                                                                \
        b.height = height;                                                                              \
        b.stride = -1;                                                                                  \
        wm_BlitTrue32(w, (intptr_t)&b, (intptr_t)&dest);                                                \
    }                                                                                                   \
    static const FigureDriver name##_figure = {name##_pack, name##_blit, destroy_region};

/* Defines raster_pack, raster_blit and the table raster_figure, which main hands to figure_begin. */
FIGURE_DRIVER(raster, raster_pack_rgb, RasterBlit32, raster_destroy_region)

#ifdef QZ_DEMO_CAIRO
FIGURE_DRIVER(cairo, qzcairo_pack_rgb, QzCairoBlit32, qzcairo_destroy_region)

/* path with its last file name replaced by name. */
static void sibling(char *out, size_t size, const char *path, const char *name)
{
    /* The directory part keeps its slash: for out/a.png dir is 4, and demo.pdf becomes
       out/demo.pdf. Without a slash dir is 0 and name stands alone. */
    const char *slash = strrchr(path, '/');
    size_t dir = slash ? (size_t)(slash - path + 1) : 0;
    snprintf(out, size, "%.*s%s", (int)dir, path, name);
}

/* Draws the figure through the cairo driver into kind 0 (PNG), 1 (PDF) or 2 (SVG). */
static int draw_cairo(int kind, const char *path)
{
    MethodRec m = qzcairo_create_methods();
    int32_t width, height;
    WindowRec w;
    int ok;
    figure_size(FIGURE_COLUMNS, &width, &height);
    /* The PDF and SVG windows take the path when they are made; the image window gets it only in
       qzcairo_write_png below. */
    w = kind == 0   ? qzcairo_create_image_window(m, width, height, FIGURE_DPI)
        : kind == 1 ? qzcairo_create_pdf_window(m, path, width, height, FIGURE_DPI)
                    : qzcairo_create_svg_window(m, path, width, height, FIGURE_DPI);
    if (!w) {
        wm_Destroy(m);
        return 0;
    }
    set_current_Window(w);
    figure_begin(w, &cairo_figure);
    figure_draw(w, FIGURE_COLUMNS);
    /* The output is completed while the figure's fonts, colors and colormap still exist, because
       figure_end releases them. figure_end in turn needs the window for its font cache, so the
       window goes after it. */
    ok = kind == 0 ? qzcairo_write_png(w, path) : qzcairo_finish(w);
    figure_end(w);
    set_current_Window(0);
    qzcairo_destroy_window(w);
    wm_Destroy(m);
    return ok;
}

static int demo_cairo(const char *png_path)
{
    static const char *const names[3] = {"demo-cairo.png", "demo.pdf", "demo.svg"};
    char path[4096];
    int kind, ok = 1;
    qzWindowSystemLayer saved;
    /* The layer is set without naming a window, so the raster one that main installed is saved
       here and put back after the loop. */
    qz_ws_get_layer(&saved);
    qzcairo_install_ws_layer();
    for (kind = 0; kind < 3; ++kind) {
        sibling(path, sizeof path, png_path, names[kind]);
        if (draw_cairo(kind, path)) {
            printf("demo: wrote %s\n", path);
        } else {
            fprintf(stderr, "demo: cannot write %s\n", path);
            /* One failed file does not stop the others; it only turns the result to 0, and main
               then exits with 1. */
            ok = 0;
        }
    }
    qz_ws_set_layer(&saved);
    qzcairo_release_fonts();
    return ok;
}
#endif

/* ---------------------------------------------------------------------------------------------
 * Output.
 * ------------------------------------------------------------------------------------------- */
static int write_png(WindowRec w, const char *path)
{
    int32_t width = raster_width(w), height = raster_height(w), y;
    /* Four bytes per pixel, 8 bits each for red, green, blue and alpha. The size_t arithmetic
       keeps the products below from being formed in 32-bit integers. */
    size_t row_bytes = (size_t)width * 4;
    uint8_t *rgba = (uint8_t *)utMalloc(row_bytes * (size_t)height);
    png_structp png = 0;
    png_infop info = 0;
    FILE *f = 0;
    /* A local changed between setjmp and longjmp has an indeterminate value afterwards unless it
       is volatile, and the cleanup reads this one on both paths. */
    volatile int ok = 0; /* written after setjmp */
    if (!rgba)
        return 0;
    raster_copy_rgba(w, rgba);
    f = fopen(path, "wb");
    if (!f)
        goto done;
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
    info = png ? png_create_info_struct(png) : 0;
    if (!info)
        goto done;
    /* libpng reports an error by jumping back here, so a failure in a call below reaches the
       cleanup with ok still 0. png, info, f and rgba are not changed after this point and keep
       their values across the jump. */
    if (setjmp(png_jmpbuf(png)))
        goto done;
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (y = 0; y < height; ++y)
        png_write_row(png, rgba + (size_t)y * row_bytes);
    png_write_end(png, 0);
    ok = 1;
done:
    /* Success and failure both come through here once the buffer exists; the null starting values
       tell which of the other resources were obtained. */
    if (png)
        png_destroy_write_struct(&png, info ? &info : 0);
    /* Closing flushes buffered data, so a full disk may show only now and turns a success into a
       failure. */
    if (f && fclose(f) != 0)
        ok = 0;
    utFree(rgba);
    return ok;
}

int main(int argc, char **argv)
{
    /* The PNG of the raster driver comes first; the cairo files are tried only once it has been
       written. */
    const char *path = argc > 1 ? argv[1] : "demo.png";
    MethodRec m;
    WindowRec w;
    int32_t width, height;
    int ok;

    raster_install_ws_layer();
    m = raster_create_methods();
    figure_size(FIGURE_COLUMNS, &width, &height);
    w = raster_create_window(m, width, height, FIGURE_DPI);
    if (!w) {
        fprintf(stderr, "demo: cannot create the canvas\n");
        wm_Destroy(m);
        return 1;
    }
    set_current_Window(w);
    figure_begin(w, &raster_figure);
    figure_draw(w, FIGURE_COLUMNS);
    /* The pixels are read from the live canvas, so this has to come before raster_destroy_window.
       The result is looked at only after the teardown, so a failed write releases everything too. */
    ok = write_png(w, path);
    figure_end(w);
    set_current_Window(0);
    raster_destroy_window(w);
    wm_Destroy(m);
    if (!ok) {
        fprintf(stderr, "demo: cannot write %s\n", path);
        return 1;
    }
    printf("demo: wrote %s (libqzgui %s)\n", path, libqzgui_version);
#ifdef QZ_DEMO_CAIRO
    if (!demo_cairo(path))
        return 1;
#endif
    return 0;
}
