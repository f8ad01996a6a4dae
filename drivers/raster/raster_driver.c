/* The reference raster driver: every drawing operation of the method table, into a canvas of
 * packed 0x00RRGGBB pixels. See raster_driver.h for the conventions it keeps. */
#include "raster_driver.h"

#include "bitmap_font.h"
#include "driver_kit.h"
#include "kit_shape_slots.h"

#include <math.h>
#include <string.h>

/* ---------------------------------------------------------------------------------------------
 * Clip regions of the window-system layer: the kit's growable lists of rectangles.
 * ------------------------------------------------------------------------------------------- */
void *raster_create_region(void) { return qzkit_region_create(); }
void raster_destroy_region(void *region) { qzkit_region_destroy(region); }
int32_t raster_region_count(const void *region) { return qzkit_region_count(region); }

void raster_install_ws_layer(void) { qzkit_install_ws_regions(qzkit_region_create, qzkit_region_union_rect); }

/* ---------------------------------------------------------------------------------------------
 * The canvas and the window's drawing settings.
 * ------------------------------------------------------------------------------------------- */
typedef struct RasterSurface {
    int32_t width;
    int32_t height;
    uint32_t *pixels;
    double dpi;
    uint32_t fg;
    uint32_t bg;
    int32_t draw_mode;
    QzKitPen pen; /* its dash steps are pixels */
    const QzKitRegion *clip;
    double font_points;
    int32_t align_h;
    int32_t align_v;
    int32_t quarter_turns; /* text rotation, counter-clockwise */
} RasterSurface;

/* The surface hangs off DrawingArea: winSysData is cleared by wm_DestroyWindow, and the
 * canvas must stay reachable until raster_destroy_window. */
static RasterSurface *surf(WindowRec w) { return (RasterSurface *)gwr_DrawingArea(w); }

uint32_t raster_pack_rgb(double red, double green, double blue) { return qzkit_pack_rgb(red, green, blue); }

static int visible(const RasterSurface *s, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= s->width || y >= s->height)
        return 0;
    return !s->clip || qzkit_region_contains(s->clip, x, y);
}

static void put(RasterSurface *s, int32_t x, int32_t y, uint32_t color)
{
    uint32_t *p;
    if (!visible(s, x, y))
        return;
    p = &s->pixels[(size_t)y * (size_t)s->width + (size_t)x];
    *p = s->draw_mode == 1 ? (*p ^ color) & 0xFFFFFFu : color;
}

/* ---------------------------------------------------------------------------------------------
 * Colors. Index colors come from the installed table's colorspace: the combined map (colormap,
 * then the dithermap when it is in use), then the fixed colors.
 * ------------------------------------------------------------------------------------------- */
static void r_SetFGColor(WindowRec w, intptr_t color) { surf(w)->fg = (uint32_t)color & 0xFFFFFFu; }
static void r_SetBGColor(WindowRec w, intptr_t color) { surf(w)->bg = (uint32_t)color & 0xFFFFFFu; }
static intptr_t r_GetBGColor(WindowRec w) { return (intptr_t)surf(w)->bg; }
static void r_SetFGColorPtr(WindowRec w, ColorPtr c) { surf(w)->fg = qzkit_colorptr_rgb(c); }
static void r_SetBGColorPtr(WindowRec w, ColorPtr c) { surf(w)->bg = qzkit_colorptr_rgb(c); }
static void r_SetFGColormapIndex(WindowRec w, int32_t index) { surf(w)->fg = qzkit_index_rgb(w, index); }

static void r_SetDrawMode(WindowRec w, int32_t mode) { surf(w)->draw_mode = mode; }

/* ---------------------------------------------------------------------------------------------
 * Window geometry and resolution.
 * ------------------------------------------------------------------------------------------- */
static void r_GetWindowRect(WindowRec w, Rect *rect)
{
    /* The library presets rect; the driver fills it. */
    guiSetRect(rect, 0, 0, surf(w)->width, surf(w)->height);
}

/* Marker sizes are converted with the horizontal resolution, text with pixels per point. */
static double r_PixelsPerInch(WindowRec w) { return surf(w)->dpi; }
static double r_PixelsPerPoint(WindowRec w) { return surf(w)->dpi / 72.0; }

/* ---------------------------------------------------------------------------------------------
 * Filled and framed shapes: rectangles, round rectangles, ovals and arcs share one test.
 * ------------------------------------------------------------------------------------------- */

/* Whether the centre of pixel (x, y) lies inside rect with corner ovals of radii rx, ry. */
static int in_round_rect(const Rect *r, double rx, double ry, int32_t x, int32_t y)
{
    double px = x + 0.5, py = y + 0.5, cx, cy, dx, dy;
    if (px < r->left || px > r->right || py < r->top || py > r->bottom)
        return 0;
    if (rx <= 0.0 || ry <= 0.0)
        return 1;
    if (px < r->left + rx)
        cx = r->left + rx;
    else if (px > r->right - rx)
        cx = r->right - rx;
    else
        return 1;
    if (py < r->top + ry)
        cy = r->top + ry;
    else if (py > r->bottom - ry)
        cy = r->bottom - ry;
    else
        return 1;
    dx = (px - cx) / rx;
    dy = (py - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

/* Whether the centre of pixel (x, y) lies in the angular range of an arc of rect. */
static int in_angle(const Rect *r, double start, double extent, int32_t x, int32_t y)
{
    double rx = (r->right - r->left) / 2.0, ry = (r->bottom - r->top) / 2.0;
    double nx = (x + 0.5 - (r->left + rx)) / rx, ny = (y + 0.5 - (r->top + ry)) / ry;
    double theta = atan2(nx, -ny) * (180.0 / 3.14159265358979323846); /* clockwise from 12 */
    double d;
    if (extent < 0.0) {
        start += extent;
        extent = -extent;
    }
    if (extent >= 360.0)
        return 1;
    d = fmod(theta - start, 360.0);
    if (d < 0.0)
        d += 360.0;
    return d <= extent;
}

enum { SHAPE_PAINT = 0, SHAPE_FRAME = 1 };

/* Far beyond any canvas, and small enough that no width or inset below can overflow. */
static int32_t tame(int32_t v)
{
    const int32_t limit = 1 << 29;
    return v > limit ? limit : v < -limit ? -limit : v;
}

/* Paints or frames rect with corner radii (rx, ry); with an arc, only the pixels whose angle
 * lies between start and start + extent. Frames are line_width pixels thick, inside rect. */
static void shape(WindowRec w, const Rect *given, double rx, double ry, int frame, int arc, double start,
                  double extent)
{
    RasterSurface *s = surf(w);
    Rect tamed, *rect = &tamed;
    double halfw, halfh;
    int32_t lw = qzkit_pen_width(&s->pen);
    int32_t x, y, x0, x1, y0, y1;
    Rect inner;
    guiSetRect(&tamed, tame(given->left), tame(given->top), tame(given->right), tame(given->bottom));
    halfw = (rect->right - rect->left) / 2.0;
    halfh = (rect->bottom - rect->top) / 2.0;
    if (rect->right <= rect->left || rect->bottom <= rect->top)
        return;
    rx = rx > halfw ? halfw : rx;
    ry = ry > halfh ? halfh : ry;
    guiSetRect(&inner, rect->left + lw, rect->top + lw, rect->right - lw, rect->bottom - lw);
    x0 = rect->left < 0 ? 0 : rect->left;
    y0 = rect->top < 0 ? 0 : rect->top;
    x1 = rect->right > s->width ? s->width : rect->right;
    y1 = rect->bottom > s->height ? s->height : rect->bottom;
    for (y = y0; y < y1; ++y) {
        for (x = x0; x < x1; ++x) {
            if (!in_round_rect(rect, rx, ry, x, y))
                continue;
            if (frame && inner.right > inner.left && inner.bottom > inner.top &&
                in_round_rect(&inner, rx - lw, ry - lw, x, y))
                continue;
            if (arc && !in_angle(rect, start, extent, x, y))
                continue;
            put(s, x, y, s->fg);
        }
    }
}

QZKIT_SHAPE_SLOTS(r, shape)

static void r_EraseRect(WindowRec w, const Rect *r)
{
    RasterSurface *s = surf(w);
    uint32_t fg = s->fg;
    int32_t mode = s->draw_mode;
    s->fg = s->bg;
    s->draw_mode = 0;
    shape(w, r, 0, 0, SHAPE_PAINT, 0, 0, 0);
    s->fg = fg;
    s->draw_mode = mode;
}

static void r_Point(WindowRec w, int32_t h, int32_t v) { put(surf(w), h, v, surf(w)->fg); }

/* ---------------------------------------------------------------------------------------------
 * Lines: Bresenham walks with a dash pattern and a square pen.
 * ------------------------------------------------------------------------------------------- */
static void pen_dot(RasterSurface *s, int32_t x, int32_t y)
{
    int32_t lw = qzkit_pen_width(&s->pen), dx, dy;
    for (dy = -(lw - 1) / 2; dy <= lw / 2; ++dy)
        for (dx = -(lw - 1) / 2; dx <= lw / 2; ++dx)
            put(s, x + dx, y + dy, s->fg);
}

static void line(RasterSurface *s, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int32_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int32_t err = dx - dy;
    for (;;) {
        int32_t e2 = 2 * err;
        if (qzkit_dash_on(s->pen.line_type, s->pen.line_width, s->pen.dash_pos))
            pen_dot(s, x0, y0);
        ++s->pen.dash_pos;
        if (x0 == x1 && y0 == y1)
            break;
        if (e2 > -dy) {
            err -= dy;
            x0 += sx;
        }
        if (e2 < dx) {
            err += dx;
            y0 += sy;
        }
    }
}

/* The library keeps its own copy of the pen; the driver keeps the one it draws from. */
static void r_MoveTo(WindowRec w, int16_t h, int16_t v) { qzkit_pen_move(&surf(w)->pen, h, v); }

/* Never called with line type 4: the library skips LineTo then. */
static void r_LineTo(WindowRec w, int16_t h, int16_t v)
{
    RasterSurface *s = surf(w);
    line(s, s->pen.h, s->pen.v, h, v);
    s->pen.h = h;
    s->pen.v = v;
}

/* Receives 0 to 3 only: the library maps every other type to 0. */
static void r_SetLineType(WindowRec w, int32_t type) { qzkit_pen_set_type(&surf(w)->pen, type); }

static void r_SetLineWidth(WindowRec w, intptr_t width, intptr_t unused)
{
    (void)unused;
    qzkit_pen_set_width(&surf(w)->pen, width);
}

/* points: count vertex pairs, horizontal first. The pen is not moved. */
static void r_PolyLine(WindowRec w, const int16_t *points, int32_t count, intptr_t arg)
{
    RasterSurface *s = surf(w);
    int32_t i;
    (void)arg;
    s->pen.dash_pos = 0;
    for (i = 1; i < count; ++i)
        line(s, points[2 * i - 2], points[2 * i - 1], points[2 * i], points[2 * i + 1]);
}

/* ---------------------------------------------------------------------------------------------
 * Polygons.
 * ------------------------------------------------------------------------------------------- */
static void r_DrawPoly(WindowRec w, PolyRec *poly, intptr_t arg, intptr_t polyArg)
{
    RasterSurface *s = surf(w);
    const int16_t *p = poly->vertices;
    int32_t n = poly->count, i;
    (void)arg;
    (void)polyArg;
    if (n < 1)
        return;
    s->pen.dash_pos = 0;
    if (n == 1)
        line(s, p[0], p[1], p[0], p[1]);
    for (i = 1; i < n; ++i)
        line(s, p[2 * i - 2], p[2 * i - 1], p[2 * i], p[2 * i + 1]);
    if (n > 2 && (p[0] != p[2 * n - 2] || p[1] != p[2 * n - 1]))
        line(s, p[2 * n - 2], p[2 * n - 1], p[0], p[1]);
}

/* Even-odd scanline fill at pixel centres. */
static void r_PaintPoly(WindowRec w, PolyRec *poly, intptr_t arg, intptr_t polyArg)
{
    RasterSurface *s = surf(w);
    const int16_t *p = poly->vertices;
    int32_t n = poly->count, i, j, k, y, ymin, ymax, found;
    double local[64];
    double *xs = local;
    (void)arg;
    (void)polyArg;
    if (n < 3)
        return;
    if (n > 64) {
        xs = (double *)nyMalloc((size_t)n * sizeof(double));
        if (!xs)
            nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    }
    ymin = ymax = p[1];
    for (i = 1; i < n; ++i) {
        ymin = p[2 * i + 1] < ymin ? p[2 * i + 1] : ymin;
        ymax = p[2 * i + 1] > ymax ? p[2 * i + 1] : ymax;
    }
    ymin = ymin < 0 ? 0 : ymin;
    ymax = ymax > s->height ? s->height : ymax;
    for (y = ymin; y < ymax; ++y) {
        double yc = y + 0.5;
        found = 0;
        for (i = 0, j = n - 1; i < n; j = i++) {
            double yi = p[2 * i + 1], yj = p[2 * j + 1];
            if ((yi <= yc && yc < yj) || (yj <= yc && yc < yi)) {
                double x = p[2 * i] + (yc - yi) * (p[2 * j] - p[2 * i]) / (yj - yi);
                for (k = found++; k > 0 && xs[k - 1] > x; --k) /* insertion sort */
                    xs[k] = xs[k - 1];
                xs[k] = x;
            }
        }
        for (k = 0; k + 1 < found; k += 2) {
            int32_t xa = (int32_t)ceil(xs[k] - 0.5), xb = (int32_t)ceil(xs[k + 1] - 0.5), x;
            xa = xa < 0 ? 0 : xa;
            xb = xb > s->width ? s->width : xb;
            for (x = xa; x < xb; ++x)
                put(s, x, y, s->fg);
        }
    }
    if (xs != local)
        nyFree(xs);
}

/* Polygon markers arrive here with the marker ColorSpec. drRenderPoly fills with PaintPoly in the
 * face color and frames with DrawPoly in the edge color, leaving the foreground at the last color
 * set, which is what marker drawing expects (it restores the color itself). */
static void r_RenderPoly(WindowRec w, PolyRec *poly, ColorSpec *spec) { drRenderPoly(w, poly, spec); }

/* ---------------------------------------------------------------------------------------------
 * Pixel blocks.
 * ------------------------------------------------------------------------------------------- */
static void r_BlitTrue32(WindowRec w, intptr_t source, intptr_t destination)
{
    RasterSurface *s = surf(w);
    const RasterBlit32 *b = (const RasterBlit32 *)source;
    const Rect *d = (const Rect *)destination;
    QzKitBlitSpan span;
    int64_t x, y;
    if (!qzkit_blit_span(b, d, &span))
        return;
    for (y = 0; y < span.rows; ++y) {
        int64_t cy = d->top + y;
        for (x = 0; x < span.cols; ++x) {
            int64_t cx = d->left + x;
            size_t at = (size_t)(y * span.stride + x);
            if (cx < 0 || cy < 0 || cx >= s->width || cy >= s->height)
                continue;
            if (!b->mask || b->mask[at])
                put(s, (int32_t)cx, (int32_t)cy, b->pixels[at] & 0xFFFFFFu);
        }
    }
}

/* GetImageTrueColor(w, rect, out): copies the canvas pixels of rect (cut to the canvas; the rest
 * of out is left alone) into out, rows of rect's width. Returns 1. Supplied because the
 * library calls it without a null test. */
static uint32_t canvas_pixel(const void *surface, int32_t x, int32_t y)
{
    const RasterSurface *s = (const RasterSurface *)surface;
    return s->pixels[(size_t)y * (size_t)s->width + (size_t)x];
}

static intptr_t r_GetImageTrueColor(WindowRec w, intptr_t rect, intptr_t out)
{
    RasterSurface *s = surf(w);
    qzkit_read_rect((const Rect *)rect, s->width, s->height, (uint32_t *)out, canvas_pixel, s);
    return 1;
}

/* ---------------------------------------------------------------------------------------------
 * Clipping.
 * ------------------------------------------------------------------------------------------- */
/* The library records the region first (wm_GetLastClipRegion) and then hands it over; the
 * driver only reads it. GetClipRegion answers with the region in force. */
static void r_SetClipRegion(WindowRec w, void *region) { surf(w)->clip = (const QzKitRegion *)region; }
static void *r_GetClipRegion(WindowRec w) { return (void *)surf(w)->clip; }

/* ---------------------------------------------------------------------------------------------
 * Text: the bitmap face scaled to the font size.
 * ------------------------------------------------------------------------------------------- */
typedef struct TextMetrics {
    double scale;   /* canvas pixels per font-cell pixel */
    double advance; /* pixels from one character to the next */
    int32_t ascent;
    int32_t descent;
} TextMetrics;

/* The size of a font in points: the device font cache hands over fonts in points, with sizes
 * that are not whole numbers while it fits them. */
static double font_points(struct FontRec_tag *font)
{
    if (font_get_units(font) == QZ_UNITS_POINTS)
        return font_get_size(font);
    return (double)font_get_pointsize(font);
}

static TextMetrics metrics_at(double points, double dpi)
{
    TextMetrics m;
    m.scale = points * dpi / 72.0 / RASTER_FONT_H;
    if (!(m.scale > 0.0)) /* nothing to draw for empty or unusable sizes */
        m.scale = 0.0;
    else if (m.scale > 1000.0)
        m.scale = 1000.0;
    m.advance = RASTER_FONT_W * m.scale;
    m.ascent = (int32_t)floor(RASTER_FONT_ASCENT * m.scale + 0.5);
    m.descent = (int32_t)floor((RASTER_FONT_H - RASTER_FONT_ASCENT) * m.scale + 0.5);
    return m;
}

/* The left edge of character i: widths are measured from the same rounding. */
static int32_t char_left(const TextMetrics *m, size_t i)
{
    double x = floor((double)i * m->advance + 0.5);
    return x > 2147483647.0 ? 2147483647 : (int32_t)x;
}

static void extent_of(const TextMetrics *m, const char *text, Rect *extent)
{
    guiSetRect(extent, 0, -m->ascent, char_left(m, strlen(text)), m->descent);
}

static void r_SetWindowFont(WindowRec w, struct FontRec_tag *font)
{
    if (font)
        surf(w)->font_points = font_points(font);
}

/* Extents are boxes around the baseline origin; the library takes right - left as the width. */
static void r_GetTextExtent(WindowRec w, const char *text, Rect *extent)
{
    TextMetrics m = metrics_at(surf(w)->font_points, surf(w)->dpi);
    extent_of(&m, text, extent);
}

/* The device font cache fits its sizes against this measurement. */
static void r_GetDeviceFontExtent(WindowRec w, struct FontRec_tag *font, const char *text, double dpi,
                                  Rect *extent)
{
    TextMetrics m = metrics_at(font_points(font), dpi);
    (void)w;
    extent_of(&m, text, extent);
}

static int32_t r_StringWidth(WindowRec w, const char *text)
{
    TextMetrics m = metrics_at(surf(w)->font_points, surf(w)->dpi);
    return char_left(&m, strlen(text));
}

/* Height above and depth below the baseline: without a LineSpacing operation the library uses
 * their sum as the line spacing. */
static int32_t r_StringHeight(WindowRec w) { return metrics_at(surf(w)->font_points, surf(w)->dpi).ascent; }
static int32_t r_StringDescent(WindowRec w) { return metrics_at(surf(w)->font_points, surf(w)->dpi).descent; }

static void r_SetTextAlignment(WindowRec w, intptr_t horizontal, intptr_t vertical)
{
    surf(w)->align_h = (int32_t)horizontal;
    surf(w)->align_v = (int32_t)vertical;
}

static void r_SetTextRotation(WindowRec w, double degrees)
{
    double q = floor(degrees / 90.0 + 0.5);
    int32_t turns = (int32_t)fmod(q, 4.0);
    surf(w)->quarter_turns = turns < 0 ? turns + 4 : turns;
}

/* Never called with an empty text: the library filters those out. */
static void r_DrawString(WindowRec w, const char *text)
{
    RasterSurface *s = surf(w);
    TextMetrics m = metrics_at(s->font_points, s->dpi);
    size_t n = strlen(text), i;
    int32_t width = char_left(&m, n), ox = 0, oy = 0;
    if (m.scale == 0.0)
        return;
    if (s->align_h == 1)
        ox = -width / 2;
    else if (s->align_h == 2)
        ox = -width;
    if (s->align_v == 1)
        oy = m.ascent;
    else if (s->align_v == 2)
        oy = (m.ascent - m.descent) / 2;
    else if (s->align_v == 3)
        oy = -m.descent;
    for (i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)text[i];
        const unsigned char *glyph = raster_font[(c >= 32 && c <= 126 ? c : '?') - 32];
        int32_t left = char_left(&m, i), right = char_left(&m, i + 1), lx, ly;
        for (ly = -m.ascent; ly < m.descent; ++ly) {
            int32_t row = (int32_t)((ly + m.ascent + 0.5) / m.scale); /* sample at pixel centres */
            row = row >= RASTER_FONT_H ? RASTER_FONT_H - 1 : row;
            for (lx = left; lx < right; ++lx) {
                int32_t col = (int32_t)((lx - left + 0.5) / m.scale);
                int64_t tx = (int64_t)lx + ox, ty = (int64_t)ly + oy, x, y;
                col = col >= RASTER_FONT_W ? RASTER_FONT_W - 1 : col;
                if (!(glyph[row] & (0x80 >> col)))
                    continue;
                switch (s->quarter_turns) { /* text-local (tx, ty) to the canvas, about the pen */
                case 1: x = ty; y = -tx; break;
                case 2: x = -tx; y = -ty; break;
                case 3: x = -ty; y = tx; break;
                default: x = tx; y = ty; break;
                }
                x += s->pen.h;
                y += s->pen.v;
                if (x >= 0 && y >= 0 && x < s->width && y < s->height)
                    put(s, (int32_t)x, (int32_t)y, s->fg);
            }
        }
    }
}

/* ---------------------------------------------------------------------------------------------
 * The method table and windows.
 * ------------------------------------------------------------------------------------------- */
MethodRec raster_create_methods(void)
{
    MethodRec m = wm_Create();
    swm_GetWindowRect(m, r_GetWindowRect);
    swm_GetDrawableRect(m, r_GetWindowRect);
    swm_GetVisibleRect(m, r_GetWindowRect);
    swm_IsWindowVisible(m, qzkit_always_visible);
    swm_PixelWidthPerIn(m, r_PixelsPerInch);
    swm_PixelHeightPerIn(m, r_PixelsPerInch);
    swm_PixelsPerPoint(m, r_PixelsPerPoint);

    swm_SetFGColor(m, r_SetFGColor);
    swm_SetBGColor(m, r_SetBGColor);
    swm_GetBGColor(m, r_GetBGColor);
    swm_SetFGColorPtr(m, r_SetFGColorPtr);
    swm_SetBGColorPtr(m, r_SetBGColorPtr);
    swm_SetFGColormapIndex(m, r_SetFGColormapIndex);
    swm_ColormapIndex2ColorPtr(m, qzkit_index_to_colorptr);
    swm_AllocateFixedColors(m, qzkit_allocate_fixed_rgb);
    swm_DeallocateFixedColors(m, qzkit_deallocate_fixed_rgb);
    swm_SetDrawMode(m, r_SetDrawMode);
    qzkit_install_rgb24(m);

    r_install_shape_slots(m);
    swm_EraseRect(m, r_EraseRect);
    swm_Point(m, r_Point);
    swm_PaintPoly(m, r_PaintPoly);
    swm_DrawPoly(m, r_DrawPoly);
    swm_RenderPoly(m, r_RenderPoly);

    swm_MoveTo(m, r_MoveTo);
    swm_LineTo(m, r_LineTo);
    swm_PolyLine(m, r_PolyLine);
    swm_SetLineType(m, r_SetLineType);
    swm_SetLineWidth(m, r_SetLineWidth);
    swm_SetLineJoin(m, 0); /* square pens join and cap alike */
    swm_SetLineCap(m, 0);

    swm_BlitTrue32(m, r_BlitTrue32);
    swm_GetImageTrueColor(m, r_GetImageTrueColor);
    swm_GetImageIndexed(m, qzkit_no_indexed_image);
    swm_SetClipRegion(m, r_SetClipRegion);
    swm_GetClipRegion(m, r_GetClipRegion);

    swm_SetWindowFont(m, r_SetWindowFont);
    swm_SetUnadjWindowFont(m, r_SetWindowFont);
    swm_GetTextExtent(m, r_GetTextExtent);
    swm_GetDeviceFontExtent(m, r_GetDeviceFontExtent);
    swm_StringWidth(m, r_StringWidth);
    swm_StringHeight(m, r_StringHeight);
    swm_StringDescent(m, r_StringDescent);
    swm_SetTextAlignment(m, r_SetTextAlignment);
    swm_SetTextRotation(m, r_SetTextRotation);
    swm_DrawString(m, r_DrawString);
    return m;
}

WindowRec raster_create_window(MethodRec methods, int32_t width, int32_t height, double dpi)
{
    RasterSurface *s;
    WindowRec w;
    size_t count, i;
    /* Drawing coordinates are 16-bit: a larger canvas could not be reached. */
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || !(dpi > 0.0))
        return 0;
    count = (size_t)width * (size_t)height;
    s = (RasterSurface *)utCalloc(1, sizeof(RasterSurface));
    w = s ? wr_Create() : 0;
    if (w)
        s->pixels = (uint32_t *)utMalloc(count * sizeof(uint32_t));
    if (!w || !s->pixels) {
        if (w)
            wr_Destroy(w);
        utFree(s);
        return 0;
    }
    for (i = 0; i < count; ++i)
        s->pixels[i] = 0xFFFFFFu;
    s->width = width;
    s->height = height;
    s->dpi = dpi;
    s->bg = 0xFFFFFFu;
    s->pen.line_width = 1;
    s->font_points = RASTER_FONT_H * 72.0 / dpi; /* until a font is set: the face's own size */
    swr_winMethods(w, methods);
    swr_winSysData(w, s);
    swr_DrawingArea(w, s);
    return w;
}

void raster_destroy_window(WindowRec w)
{
    RasterSurface *s;
    if (!w)
        return;
    s = surf(w);
    if (s) {
        utFree(s->pixels);
        utFree(s);
    }
    wr_Destroy(w);
}

int32_t raster_width(WindowRec w) { return surf(w)->width; }
int32_t raster_height(WindowRec w) { return surf(w)->height; }
const uint32_t *raster_pixels(WindowRec w) { return surf(w)->pixels; }

uint32_t raster_get_pixel(WindowRec w, int32_t x, int32_t y)
{
    RasterSurface *s = surf(w);
    if (x < 0 || y < 0 || x >= s->width || y >= s->height)
        return 0;
    return s->pixels[(size_t)y * (size_t)s->width + (size_t)x];
}

void raster_copy_rgba(WindowRec w, uint8_t *out)
{
    RasterSurface *s = surf(w);
    size_t count = (size_t)s->width * (size_t)s->height, i;
    for (i = 0; i < count; ++i) {
        uint32_t p = s->pixels[i];
        out[4 * i] = (uint8_t)(p >> 16);
        out[4 * i + 1] = (uint8_t)(p >> 8);
        out[4 * i + 2] = (uint8_t)p;
        out[4 * i + 3] = 255;
    }
}
