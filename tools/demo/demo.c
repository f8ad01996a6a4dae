/* The demonstration: one figure drawn through the reference raster driver and written as a PNG
 * file. Each panel shows one part of the library at work.
 *
 *   demo [output.png]      (default: demo.png)
 */
#include "raster_driver.h"

#include <png.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#define PANEL_W 360
#define PANEL_H 300
#define COLS 3
#define ROWS 3
#define DPI 96.0

/* ---------------------------------------------------------------------------------------------
 * Small drawing helpers over the wm_ dispatchers.
 * ------------------------------------------------------------------------------------------- */
/* The window records the ColorPtr itself as its current color (and marker drawing restores it
 * later), so the last two colors set stay alive until release_colors. */
static ColorPtr held_colors[2];
static int next_held;

static void rgb(WindowRec w, double r, double g, double b)
{
    ColorPtr c = create_ColorPtrFromRGB(r, g, b);
    wm_SetFGColorPtr(w, c);
    destroy_ColorPtr(held_colors[next_held]);
    held_colors[next_held] = c;
    next_held = 1 - next_held;
}

static void release_colors(void)
{
    destroy_ColorPtr(held_colors[0]);
    destroy_ColorPtr(held_colors[1]);
    held_colors[0] = held_colors[1] = 0;
}

static Rect rect_of(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Rect r;
    guiSetRect(&r, left, top, right, bottom);
    return r;
}

static void text_at(WindowRec w, int32_t x, int32_t y, const char *text)
{
    wm_MoveTo(w, x, y);
    wm_DrawString(w, text);
}

/* Frames the panel at (col, row), writes its title and returns its inner origin. */
static void panel(WindowRec w, int col, int row, const char *title, int32_t *ox, int32_t *oy)
{
    Rect r = rect_of(col * PANEL_W + 4, row * PANEL_H + 4, (col + 1) * PANEL_W - 4, (row + 1) * PANEL_H - 4);
    rgb(w, 0.55, 0.55, 0.6);
    wm_SetLineWidth(w, 1, 0);
    wm_SetLineType(w, 0);
    wm_FrameRect(w, &r);
    rgb(w, 0.1, 0.1, 0.3);
    wm_SetTextAlignment(w, 0, 1);
    text_at(w, r.left + 8, r.top + 6, title);
    wm_SetTextAlignment(w, 0, 0);
    *ox = r.left + 8;
    *oy = r.top + 30;
}

static void placeholder(WindowRec w, int32_t ox, int32_t oy, const char *what)
{
    Rect r = rect_of(ox, oy, ox + PANEL_W - 24, oy + PANEL_H - 48);
    rgb(w, 0.93, 0.93, 0.93);
    wm_PaintRect(w, &r);
    rgb(w, 0.6, 0.2, 0.2);
    text_at(w, ox + 10, oy + 40, "PLACEHOLDER");
    text_at(w, ox + 10, oy + 60, what);
}

/* ---------------------------------------------------------------------------------------------
 * Panels.
 * ------------------------------------------------------------------------------------------- */
static void panel_shapes(WindowRec w)
{
    int32_t ox, oy;
    Rect r;
    panel(w, 0, 0, "Driver shapes: paint and frame", &ox, &oy);
    rgb(w, 0.85, 0.3, 0.25);
    r = rect_of(ox, oy + 10, ox + 90, oy + 70);
    wm_PaintRect(w, &r);
    rgb(w, 0.1, 0.1, 0.1);
    r = rect_of(ox + 110, oy + 10, ox + 200, oy + 70);
    wm_FrameRect(w, &r);
    rgb(w, 0.2, 0.6, 0.3);
    r = rect_of(ox + 220, oy + 10, ox + 330, oy + 70);
    wm_PaintRoundRect(w, &r, 30, 30);
    rgb(w, 0.2, 0.4, 0.85);
    r = rect_of(ox, oy + 90, ox + 90, oy + 150);
    wm_PaintOval(w, &r);
    rgb(w, 0.1, 0.1, 0.1);
    wm_SetLineWidth(w, 3, 0);
    r = rect_of(ox + 110, oy + 90, ox + 200, oy + 150);
    wm_FrameOval(w, &r);
    r = rect_of(ox + 220, oy + 90, ox + 330, oy + 150);
    wm_FrameRoundRect(w, &r, 24, 24);
    wm_SetLineWidth(w, 1, 0);
    rgb(w, 0.9, 0.6, 0.1);
    r = rect_of(ox, oy + 170, ox + 90, oy + 250);
    wm_PaintArc(w, &r, 45, 270);
    rgb(w, 0.5, 0.2, 0.6);
    wm_SetLineWidth(w, 2, 0);
    r = rect_of(ox + 110, oy + 170, ox + 200, oy + 250);
    wm_FrameArc(w, &r, 0, 120);
    wm_SetLineWidth(w, 1, 0);
    {
        int16_t star[10];
        PolyRec poly;
        int k;
        for (k = 0; k < 5; ++k) {
            double a = -3.14159265358979 / 2 + k * 4 * 3.14159265358979 / 5;
            star[2 * k] = (int16_t)(ox + 275 + 45 * cos(a));
            star[2 * k + 1] = (int16_t)(oy + 212 + 45 * sin(a));
        }
        poly.points = star;
        poly.count = 5;
        rgb(w, 0.95, 0.8, 0.2);
        wm_PaintPoly(w, &poly, 0, 0);
        rgb(w, 0.3, 0.2, 0.0);
        wm_DrawPoly(w, &poly, 0, 0);
    }
}

static void panel_lines(WindowRec w)
{
    static const char *names[] = {"0 solid", "1 dashed", "2 dotted", "3 dash-dot", "4 none"};
    int32_t ox, oy, t;
    void *region;
    Rect r;
    panel(w, 1, 0, "Line types, widths, clipping", &ox, &oy);
    for (t = 0; t <= 4; ++t) {
        int32_t y = oy + 12 + t * 22;
        rgb(w, 0.1, 0.1, 0.1);
        text_at(w, ox, y + 5, names[t]);
        wm_SetLineType(w, t);
        wm_SetLineWidth(w, 1, 0);
        wm_MoveTo(w, ox + 100, y);
        wm_LineTo(w, ox + 200, y);
        wm_SetLineWidth(w, 3, 0);
        rgb(w, 0.2, 0.4, 0.8);
        wm_MoveTo(w, ox + 215, y);
        wm_LineTo(w, ox + 335, y);
    }
    wm_SetLineType(w, 0);
    wm_SetLineWidth(w, 1, 0);

    /* A clip region of two rectangles: a fan of lines shows through them only. */
    region = ws_CreateClipRegion();
    r = rect_of(ox + 10, oy + 130, ox + 150, oy + 240);
    ws_UnionRectRegion(&r, region);
    r = rect_of(ox + 190, oy + 150, ox + 330, oy + 250);
    ws_UnionRectRegion(&r, region);
    wm_SetClipRegion(w, region);
    for (t = 0; t <= 36; ++t) {
        double a = t * 3.14159265358979 / 36;
        rgb(w, t / 36.0, 0.3, 1.0 - t / 36.0);
        wm_MoveTo(w, ox + 170, oy + 255);
        wm_LineTo(w, (int32_t)(ox + 170 + 190 * cos(a)), (int32_t)(oy + 255 - 190 * sin(a)));
    }
    wm_SetClipRegion(w, 0);
    raster_destroy_region(region);
    rgb(w, 0.5, 0.5, 0.5);
    r = rect_of(ox + 10, oy + 130, ox + 150, oy + 240);
    wm_FrameRect(w, &r);
    r = rect_of(ox + 190, oy + 150, ox + 330, oy + 250);
    wm_FrameRect(w, &r);
}

static void panel_markers(WindowRec w)
{
    int32_t ox, oy;
    panel(w, 2, 0, "Markers: wm_DrawMarkers", &ox, &oy);
    placeholder(w, ox, oy, "marker drawing has not landed");
}

static void panel_shading(WindowRec w)
{
    int32_t ox, oy;
    panel(w, 0, 1, "Gouraud polygon, warped triangles", &ox, &oy);
    placeholder(w, ox, oy, "polygon pixmaps have not landed");
}

static void panel_image(WindowRec w)
{
    int32_t ox, oy;
    panel(w, 1, 1, "Image matrix through a colormap", &ox, &oy);
    placeholder(w, ox, oy, "image resampling has not landed");
}

static void panel_quant(WindowRec w)
{
    int32_t ox, oy;
    panel(w, 2, 1, "Quantised and dithered", &ox, &oy);
    placeholder(w, ox, oy, "quantisation has not landed");
}

static void panel_text(WindowRec w)
{
    int32_t ox, oy;
    panel(w, 0, 2, "Text and AFM extents", &ox, &oy);
    placeholder(w, ox, oy, "font metrics have not landed");
}

static void panel_hits(WindowRec w)
{
    int32_t ox, oy;
    panel(w, 1, 2, "Marker hit-testing", &ox, &oy);
    placeholder(w, ox, oy, "marker hit-testing has not landed");
}

static void panel_warp(WindowRec w)
{
    int32_t ox, oy;
    panel(w, 2, 2, "Driver text: sizes, rotation", &ox, &oy);
    (void)ox;
    (void)oy;
}

/* ---------------------------------------------------------------------------------------------
 * Output.
 * ------------------------------------------------------------------------------------------- */
static int write_png(WindowRec w, const char *path)
{
    int32_t width = raster_width(w), height = raster_height(w), y;
    size_t row_bytes = (size_t)width * 4;
    uint8_t *rgba = (uint8_t *)utMalloc(row_bytes * (size_t)height);
    png_structp png = 0;
    png_infop info = 0;
    FILE *f = 0;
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
    if (png)
        png_destroy_write_struct(&png, info ? &info : 0);
    if (f && fclose(f) != 0)
        ok = 0;
    utFree(rgba);
    return ok;
}

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "demo.png";
    MethodRec m;
    WindowRec w;
    int ok;

    raster_install_ws_layer();
    m = raster_create_methods();
    w = raster_create_window(m, COLS * PANEL_W, ROWS * PANEL_H, DPI);
    if (!w) {
        fprintf(stderr, "demo: cannot create the canvas\n");
        wm_Destroy(m);
        return 1;
    }
    set_current_Window(w);

    panel_shapes(w);
    panel_lines(w);
    panel_markers(w);
    panel_shading(w);
    panel_image(w);
    panel_quant(w);
    panel_text(w);
    panel_hits(w);
    panel_warp(w);

    ok = write_png(w, path);
    set_current_Window(0);
    raster_destroy_window(w);
    release_colors();
    wm_Destroy(m);
    if (!ok) {
        fprintf(stderr, "demo: cannot write %s\n", path);
        return 1;
    }
    printf("demo: wrote %s (libqzgui %s)\n", path, libqzgui_version);
    return 0;
}
