/* Windows onto cairo surfaces (image, PDF, SVG), their geometry, and the method table. */
#include "cairo_internal.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

static void c_GetWindowRect(WindowRec w, Rect *rect)
{
    /* The library presets rect; the driver fills it. */
    guiSetRect(rect, 0, 0, qc_surf(w)->width, qc_surf(w)->height);
}

/* The answer is 1 for image and vector windows alike, since nothing can cover or hide a cairo
   surface. */
static int32_t c_IsWindowVisible(WindowRec w)
{
    (void)w;
    return 1;
}

/* Marker sizes are converted with the horizontal resolution, text with pixels per point. */
static double c_PixelsPerInch(WindowRec w) { return qc_surf(w)->dpi; }
/* A point is 1/72 inch, so a 96 dpi window gives 96 / 72 = 1.33 pixels per point. */
static double c_PixelsPerPoint(WindowRec w) { return qc_surf(w)->dpi / 72.0; }

/* Starts from the table wm_Create makes and replaces entries in it. One function serves the
   window, drawable and visible rectangles, so all three cover the full surface from (0, 0). The
   table must outlive the windows made with it; the caller then frees it with wm_Destroy. */
MethodRec qzcairo_create_methods(void)
{
    MethodRec m = wm_Create();
    swm_GetWindowRect(m, c_GetWindowRect);
    swm_GetDrawableRect(m, c_GetWindowRect);
    swm_GetVisibleRect(m, c_GetWindowRect);
    swm_IsWindowVisible(m, c_IsWindowVisible);
    swm_PixelWidthPerIn(m, c_PixelsPerInch);
    swm_PixelHeightPerIn(m, c_PixelsPerInch);
    swm_PixelsPerPoint(m, c_PixelsPerPoint);
    qc_install_colors(m);
    qc_install_shapes(m);
    qc_install_lines(m);
    qc_install_images(m);
    qc_install_clip(m);
    qc_install_text(m);
    return m;
}

/* Returns 0 when an argument is out of range or a step up to the window record fails, after
   releasing what was made so far. The test !(dpi > 0.0) also turns away NaN, which dpi <= 0.0
   would let through. */
static WindowRec create_window(MethodRec methods, int kind, const char *path, int32_t width, int32_t height,
                               double dpi)
{
    QcSurface *s;
    WindowRec w;
    cairo_surface_t *surface;
    /* Drawing coordinates are 16-bit: a larger surface could not be reached. */
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || !(dpi > 0.0) || dpi > 1e6 ||
        (kind != QC_IMAGE && !path))
        return 0;
    /* Image surfaces are sized in pixels but PDF and SVG surfaces in points: 800 pixels at 96 dpi
       make a page 800 * 72 / 96 = 600 points wide. */
    if (kind == QC_IMAGE)
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    else if (kind == QC_PDF)
        surface = cairo_pdf_surface_create(path, width * 72.0 / dpi, height * 72.0 / dpi);
    else
        surface = cairo_svg_surface_create(path, width * 72.0 / dpi, height * 72.0 / dpi);
    /* Cairo reports a failed creation through the surface's status, not a null pointer, so the
       status decides whether to go on. */
    s = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS ? (QcSurface *)utCalloc(1, sizeof(QcSurface)) : 0;
    w = s ? wr_Create() : 0;
    if (!w) {
        utFree(s);
        cairo_surface_destroy(surface);
        return 0;
    }
    s->kind = kind;
    s->width = width;
    s->height = height;
    s->dpi = dpi;
    s->surface = surface;
    s->cr = cairo_create(surface);
    /* Without antialiasing a pixel is either painted in full or left alone, which lets the image
       be compared exactly with the raster driver's. */
    if (kind == QC_IMAGE)
        cairo_set_antialias(s->cr, CAIRO_ANTIALIAS_NONE);
    else
        cairo_scale(s->cr, 72.0 / dpi, 72.0 / dpi); /* window pixels onto the page's points */
    s->bg = 0xFFFFFFu;
    s->line_width = 1;
    s->line_cap = 2; /* square ends, as LineTo draws */
    s->clip.count = -1;
    s->font_index = 12;
    s->font_points = 12.0;
    /* A new RGB24 image starts out as zeros, which is black, so the background has to be painted. */
    qc_set_source(s->cr, s->bg);
    cairo_paint(s->cr);
    swr_winMethods(w, methods);
    swr_winSysData(w, s);
    swr_DrawingArea(w, s);
    return w;
}

WindowRec qzcairo_create_image_window(MethodRec methods, int32_t width, int32_t height, double dpi)
{
    return create_window(methods, QC_IMAGE, 0, width, height, dpi);
}

WindowRec qzcairo_create_pdf_window(MethodRec methods, const char *path, int32_t width, int32_t height, double dpi)
{
    return create_window(methods, QC_PDF, path, width, height, dpi);
}

WindowRec qzcairo_create_svg_window(MethodRec methods, const char *path, int32_t width, int32_t height, double dpi)
{
    return create_window(methods, QC_SVG, path, width, height, dpi);
}

int qzcairo_finish(WindowRec w)
{
    QcSurface *s = qc_surf(w);
    /* Finishing completes the PDF or SVG output, and nothing can be drawn afterwards. The window
       still has to be destroyed. Drawing errors stay with the context and output errors with the
       surface, so both are checked. */
    cairo_surface_finish(s->surface);
    return cairo_status(s->cr) == CAIRO_STATUS_SUCCESS && cairo_surface_status(s->surface) == CAIRO_STATUS_SUCCESS;
}

int qzcairo_write_png(WindowRec w, const char *path)
{
    QcSurface *s = qc_surf(w);
    if (s->kind != QC_IMAGE)
        return 0;
    cairo_surface_flush(s->surface);
    return cairo_surface_write_to_png(s->surface, path) == CAIRO_STATUS_SUCCESS;
}

void qzcairo_destroy_window(WindowRec w)
{
    QcSurface *s;
    if (!w)
        return;
    s = qc_surf(w);
    if (s) {
        /* The context holds its own reference to the surface, so both are released. Finishing here
           completes a vector file even if qzcairo_finish was not called, but its success is not
           reported. */
        cairo_destroy(s->cr);
        cairo_surface_finish(s->surface);
        cairo_surface_destroy(s->surface);
        utFree(s->clip.rects);
        utFree(s);
    }
    wr_Destroy(w);
}

uint32_t qzcairo_get_pixel(WindowRec w, int32_t x, int32_t y)
{
    QcSurface *s = qc_surf(w);
    const unsigned char *data;
    if (s->kind != QC_IMAGE || x < 0 || y < 0 || x >= s->width || y >= s->height)
        return 0;
    cairo_surface_flush(s->surface);
    data = cairo_image_surface_get_data(s->surface);
    /* The stride counts bytes, so the row is found before the cast to 32-bit pixels. RGB24 leaves
       the top byte undefined and the mask drops it. A result of 0 can mean black as well as no
       pixel. */
    return data ? ((const uint32_t *)(data + (size_t)y * (size_t)cairo_image_surface_get_stride(s->surface)))[x] &
                      0xFFFFFFu
                : 0;
}
