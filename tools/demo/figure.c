/* The demonstration figure, drawn through whatever driver a window's method table holds. Each
 * panel shows one part of the library at work; the few things that depend on the driver (packing
 * pixels, blitting them, freeing clip regions) come from a FigureDriver.
 */
#include "figure.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

/* The bitmap face's own size at 96 dpi: cells of 14 pixels. */
#define LABEL_POINTS (14.0 * 72.0 / FIGURE_DPI)

/* Set by figure_begin and cleared by figure_end; blits, pixel packing and region freeing go
   through it, so panels may be drawn only between those two calls. Being static, it allows one
   figure at a time. */
static const FigureDriver *driver;
/* The window map_pixel packs pixels for, since its callers hand it only a colormap and an index. */
static WindowRec target;
/* Panels per row. figure_draw sets it and panel_origin reads it, also on behalf of
   figure_hit_marker, so hit-tests follow the layout of the latest draw. */
static int columns = FIGURE_COLUMNS;

/* ---------------------------------------------------------------------------------------------
 * Small drawing helpers over the wm_ dispatchers.
 * ------------------------------------------------------------------------------------------- */
/* The window records the ColorPtr itself as its current color (and marker drawing restores it
 * later), so the last two colors set stay alive until release_colors. */
static ColorPtr held_colors[2];
/* The slot that the next color overwrites; it alternates between 0 and 1, so it points at the
   older of the two. */
static int next_held;

/* The window gets the new color before the oldest one is destroyed, so its current color stays
   valid throughout. After colors A, B and C the slots hold C and B, and A is gone. A color needed
   for longer than two calls must be owned elsewhere, as panel_markers does. */
static void rgb(WindowRec w, double r, double g, double b)
{
    ColorPtr c = create_ColorPtrFromRGB(r, g, b);
    wm_SetFGColorPtr(w, c);
    destroy_ColorPtr(held_colors[next_held]);
    held_colors[next_held] = c;
    next_held = 1 - next_held;
}

/* The window may still record the last color, so this belongs after all drawing is done. */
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

/* Labels use the bitmap face at its own size: 14 pixels at 96 dots per inch are 10.5 points. */
static FontRec *labels;

/* This sets the face directly, while uiSetWindowFont goes through the device font cache. Panels
   call it again after using a fitted font, because captions would otherwise come out in that one. */
static void label_font(WindowRec w) { wm_SetWindowFont(w, labels); }

/* Frames the panel at (col, row), writes its title and returns its inner origin. */
static void panel_origin(int index, int32_t *left, int32_t *top)
{
    *left = (index % columns) * FIGURE_PANEL_W;
    *top = (index / columns) * FIGURE_PANEL_H;
}

/* Besides framing, this sets line width, line type, font and alignment, so a panel starts from a
   known state whatever the one before it left behind. The origin it returns lies 12 pixels right
   of and 34 below the cell's corner (4 + 8 and 4 + 30); hit_centers repeats these two offsets and
   must change with them. */
static void panel(WindowRec w, int index, const char *title, int32_t *ox, int32_t *oy)
{
    int32_t left, top;
    Rect r;
    panel_origin(index, &left, &top);
    r = rect_of(left + 4, top + 4, left + FIGURE_PANEL_W - 4, top + FIGURE_PANEL_H - 4);
    rgb(w, 0.55, 0.55, 0.6);
    wm_SetLineWidth(w, 1, 0);
    wm_SetLineType(w, 0);
    wm_FrameRect(w, &r);
    rgb(w, 0.1, 0.1, 0.3);
    label_font(w);
    wm_SetTextAlignment(w, 0, 1);
    text_at(w, r.left + 8, r.top + 6, title);
    wm_SetTextAlignment(w, 0, 0);
    *ox = r.left + 8;
    *oy = r.top + 30;
}

/* ---------------------------------------------------------------------------------------------
 * Panels.
 * ------------------------------------------------------------------------------------------- */
static void panel_shapes(WindowRec w)
{
    int32_t ox, oy;
    Rect r;
    panel(w, 0, "Driver shapes: paint and frame", &ox, &oy);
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
        /* Steps of 144 degrees visit every second corner of a pentagon, so five vertices trace a
           self-crossing star. The start angle of -90 degrees points up because y grows downwards:
           vertex 0 lies at about (ox + 275, oy + 167). */
        int16_t star[10];
        PolyRec poly;
        int k;
        for (k = 0; k < 5; ++k) {
            double a = -3.14159265358979 / 2 + k * 4 * 3.14159265358979 / 5;
            star[2 * k] = (int16_t)(ox + 275 + 45 * cos(a));
            star[2 * k + 1] = (int16_t)(oy + 212 + 45 * sin(a));
        }
        poly.vertices = star;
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
    panel(w, 1, "Line types, widths, clipping", &ox, &oy);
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
    /* Without this the fan and the frames below would keep the loop's last settings, line type 4
       at width 3. */
    wm_SetLineType(w, 0);
    wm_SetLineWidth(w, 1, 0);

    /* A clip region of two rectangles: a fan of lines shows through them only. */
    region = ws_CreateClipRegion();
    r = rect_of(ox + 10, oy + 130, ox + 150, oy + 240);
    ws_UnionRectRegion(&r, region);
    r = rect_of(ox + 190, oy + 150, ox + 330, oy + 250);
    ws_UnionRectRegion(&r, region);
    wm_SetClipRegion(w, region);
    /* 37 lines run from 0 to 180 degrees in steps of 5. The minus before the sine turns the fan
       upwards: at t = 18 the line ends at about (ox + 170, oy + 65). */
    for (t = 0; t <= 36; ++t) {
        double a = t * 3.14159265358979 / 36;
        rgb(w, t / 36.0, 0.3, 1.0 - t / 36.0);
        wm_MoveTo(w, ox + 170, oy + 255);
        wm_LineTo(w, (int32_t)(ox + 170 + 190 * cos(a)), (int32_t)(oy + 255 - 190 * sin(a)));
    }
    /* Clipping is lifted before the region is freed, so the window is not left with a dead one.
       The two frames that follow repeat the region's rectangles and are drawn unclipped. */
    wm_SetClipRegion(w, 0);
    driver->destroy_region(region);
    rgb(w, 0.5, 0.5, 0.5);
    r = rect_of(ox + 10, oy + 130, ox + 150, oy + 240);
    wm_FrameRect(w, &r);
    r = rect_of(ox + 190, oy + 150, ox + 330, oy + 250);
    wm_FrameRect(w, &r);
}

/* The demonstration's colormap: 64 colors from dark blue through cyan, yellow to dark red. */
#define MAP_N FIGURE_MAP_N
/* Made by figure_begin, which also installs it in the window, and destroyed by figure_end. Panels
   reach its entries through map_pixel or hand the table to the image functions. */
static ColortablePtr jet;

/* Each channel is a trapezoid over v = 4t, cut off to 0..1, with the three shifted against each
   other by 1 in v. t = 0 gives (0, 0, 0.5), t = 0.5 gives (0.5, 1, 0.5) and t = 1 gives (0.5, 0,
   0). */
static void jet_color(double t, double *r, double *g, double *b)
{
    double v = 4.0 * t;
    *r = fmin(fmax(fmin(v - 1.5, 4.5 - v), 0.0), 1.0);
    *g = fmin(fmax(fmin(v - 0.5, 3.5 - v), 0.0), 1.0);
    *b = fmin(fmax(fmin(v + 0.5, 2.5 - v), 0.0), 1.0);
}

static ColortablePtr make_jet(void)
{
    double data[3 * MAP_N];
    ColorVector v;
    ColortablePtr t = create_ColortablePtr();
    int k;
    /* The data is stored in planes: all reds, then all greens, then all blues. Dividing by MAP_N -
       1 lets the last entry reach t = 1 exactly. */
    for (k = 0; k < MAP_N; ++k)
        jet_color(k / (MAP_N - 1.0), &data[k], &data[k + MAP_N], &data[k + 2 * MAP_N]);
    v.length = 3 * MAP_N;
    v.data = data;
    set_ColortablePtr_colormap_data(t, &v);
    return t;
}

/* The packed pixel of a colormap entry of a table. */
static uint32_t map_pixel(ColortablePtr t, uint32_t index)
{
    /* n counts entries, not numbers, and the planes follow each other. With n = 16, entry 3 is
       made of d[3], d[19] and d[35]. The table must have at least one entry, and an index past its
       end takes the last one. */
    const double *d = get_ColortablePtr_colormap_data(t);
    uint32_t n = (uint32_t)get_ColortablePtr_colormap_length(t);
    if (index >= n)
        index = n - 1;
    return driver->pack_rgb(target, d[index], d[index + n], d[index + 2 * n]);
}

static void blit(WindowRec w, const uint32_t *pixels, const uint8_t *mask, int32_t width, int32_t height,
                 int32_t x, int32_t y)
{
    driver->blit(w, pixels, mask, width, height, x, y);
}

/* Blits the value plane of a polygon pixmap (inclusive rect) through the colormap where its
 * mask is set. */
static void blit_polygon_pixmap(WindowRec w, const Rect *r, const uint32_t *values, const uint8_t *mask)
{
    /* The rectangle includes its right and bottom edges, hence the + 1: left 10 and right 12 span
       3 columns. */
    int32_t width = r->right - r->left + 1, height = r->bottom - r->top + 1, i;
    uint32_t *pixels = (uint32_t *)nyMalloc((size_t)width * (size_t)height * sizeof(uint32_t));
    if (!pixels)
        nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    /* Values outside the mask are looked up as well; the clamp in map_pixel keeps such an index
       inside the table, and the mask keeps the result off the window. */
    for (i = 0; i < width * height; ++i)
        pixels[i] = map_pixel(jet, values[i]);
    blit(w, pixels, mask, width, height, r->left, r->top);
    nyFree(pixels);
}

static void caption(WindowRec w, int32_t x, int32_t y, const char *text)
{
    rgb(w, 0.25, 0.25, 0.25);
    text_at(w, x, y, text);
}

/* Each marker type gets a row of five columns. Columns 0 and 1 have both fill and frame, column 2
   only the frame, column 3 only the fill, and column 4 is a half-point marker with both. */
static void panel_markers(WindowRec w)
{
    static const char *names[] = {"0 plus", "1 circle", "2 asterisk", "3 point", "4 cross", "5 square",
                                  "6 diamond", "7 tri down", "8 tri up", "9 tri right", "10 tri left",
                                  "11 pentagram", "12 hexagram"};
    static const double sizes[] = {6.0, 10.0, 10.0, 10.0, 0.5};
    int32_t ox, oy, type, col;
    /* These two stay in use across many rgb calls, which keep only the last two colors alive, so
       the panel owns them itself. */
    ColorPtr frame = create_ColorPtrFromRGB(0.1, 0.1, 0.15);
    ColorPtr fill = create_ColorPtrFromRGB(0.95, 0.55, 0.1);
    panel(w, 2, "Markers: wm_DrawMarkers", &ox, &oy);
    caption(w, ox + 118, oy + 8, "both   frame  fill  tiny");
    for (type = 0; type <= 12; ++type) {
        int32_t y = oy + 30 + type * 19;
        rgb(w, 0.1, 0.1, 0.1);
        wm_SetTextAlignment(w, 0, 2);
        text_at(w, ox, y, names[type]);
        wm_SetTextAlignment(w, 0, 0);
        wm_SetLineMarker(w, type);
        for (col = 0; col < 5; ++col) {
            double pt[3];
            pt[0] = ox + 125 + col * 46;
            pt[1] = y;
            pt[2] = 0.0;
            wm_SetMarkerSize(w, sizes[col]);
            /* Fills come from the colormap by index, frames from a ColorPtr. */
            if (col == 2)
                wm_SetLineMarkerFillColorIndex(w, -1);
            else
                wm_SetLineMarkerFillColorIndex(w, 6 + 4 * type);
            wm_SetLineMarkerFrameColor(w, col == 3 ? 0 : frame);
            /* Column 0 draws two markers: one of 6 points filled from a ColorPtr, then, 18 pixels
               to the right, one of 3 points filled by colormap index. */
            if (col == 0) {
                wm_SetLineMarkerFillColor(w, fill);
                wm_DrawMarkers(w, pt, 1);
                pt[0] += 18;
                wm_SetMarkerSize(w, 3.0);
                wm_SetLineMarkerFillColorIndex(w, 6 + 4 * type);
            }
            wm_DrawMarkers(w, pt, 1);
        }
    }
    /* The window's references to fill and frame are cleared before the two colors are destroyed. */
    wm_SetLineMarker(w, MarkerNone);
    wm_SetLineMarkerFillColor(w, 0);
    wm_SetLineMarkerFrameColor(w, 0);
    destroy_ColorPtr(frame);
    destroy_ColorPtr(fill);
}

/* Each polygon goes through the same steps: AllocatePolygonPixmap yields the bounds and two
   planes, the fill routine writes colormap values and a mask into them, blit_polygon_pixmap shows
   them, and the planes are freed here. The same variables serve the next polygon, so the freeing
   cannot wait until the end. */
static void panel_shading(WindowRec w)
{
    enum { TEX = 16 };
    int32_t ox, oy, k;
    int16_t hex[12], quad[8];
    double hexValues[6];
    uint32_t texture[TEX * TEX];
    PolyRec poly;
    Rect r;
    uint32_t *values;
    uint8_t *mask;
    panel(w, 3, "Gouraud polygon, warped triangles", &ox, &oy);

    /* A hexagon whose vertex values run through the colormap. */
    for (k = 0; k < 6; ++k) {
        double a = k * 3.14159265358979 / 3.0;
        hex[2 * k] = (int16_t)(ox + 80 + 75 * cos(a));
        hex[2 * k + 1] = (int16_t)(oy + 120 + 75 * sin(a));
        /* Vertex 0 gets the first colormap index and vertex 5 the last, with equal steps between.
           The edge from vertex 5 back to vertex 0 therefore runs through the whole map. */
        hexValues[k] = k * (MAP_N - 1) / 5.0;
    }
    poly.vertices = hex;
    poly.count = 6;
    AllocatePolygonPixmap(&poly, &r, &values, &mask);
    FillInterpPoly(&poly, hexValues, &r, 0, values, mask);
    DrawInterpPoly(&poly, hexValues, &r, 0, values, mask);
    blit_polygon_pixmap(w, &r, values, mask);
    nyFree(values);
    nyFree(mask);
    caption(w, ox + 20, oy + 225, "FillInterpPoly");

    /* A checkered texture of colormap indices on two triangles of a quadrilateral. */
    for (k = 0; k < TEX * TEX; ++k) {
        /* The checks are 4 by 4 texels. Row 0, column 0 gives 40 and row 0, column 4 gives 4; the
           two kinds cover 40..55 and 4..19, all inside the colormap. */
        int32_t row = k / TEX, col = k % TEX;
        texture[k] = (uint32_t)((((row / 4) + (col / 4)) % 2) ? 4 + row : 40 + col);
    }
    quad[0] = (int16_t)(ox + 185); quad[1] = (int16_t)(oy + 35);
    quad[2] = (int16_t)(ox + 325); quad[3] = (int16_t)(oy + 60);
    quad[4] = (int16_t)(ox + 305); quad[5] = (int16_t)(oy + 205);
    quad[6] = (int16_t)(ox + 195); quad[7] = (int16_t)(oy + 180);
    for (k = 0; k < 2; ++k) {
        /* Triangles (0, 1, 2) and (0, 2, 3), with the texture corners that belong to them. */
        static const int corner[2][3] = {{0, 1, 2}, {0, 2, 3}};
        static const double uv[4][2] = {{0, 0}, {TEX, 0}, {TEX, TEX}, {0, TEX}};
        int16_t tri[6];
        double tex[6];
        int j;
        /* Positions and texture corners are picked by the same index. Triangle 1 takes corners 0,
           2 and 3, so its texture points are (0, 0), (16, 16) and (0, 16). The edge 0-2 has equal
           texture points in both triangles, which lets the pattern run on across it. */
        for (j = 0; j < 3; ++j) {
            tri[2 * j] = quad[2 * corner[k][j]];
            tri[2 * j + 1] = quad[2 * corner[k][j] + 1];
            tex[2 * j] = uv[corner[k][j]][0];
            tex[2 * j + 1] = uv[corner[k][j]][1];
        }
        poly.vertices = tri;
        poly.count = 3;
        AllocatePolygonPixmap(&poly, &r, &values, &mask);
        WarpTriangle(&poly, &r, 0, TEX, TEX, tex, texture, MAP_N, values, mask);
        blit_polygon_pixmap(w, &r, values, mask);
        nyFree(values);
        nyFree(mask);
    }
    caption(w, ox + 200, oy + 225, "WarpTriangle x 2");
}

/* A smooth landscape of values in 0..1: two bumps and a dip. */
static double relief(double x, double y)
{
    /* The larger the last factor, the narrower the shape, so the dip c is the sharpest of the
       three. The clamp at the end lets callers scale the result straight to colormap indices. */
    double a = exp(-((x - 0.3) * (x - 0.3) + (y - 0.35) * (y - 0.35)) * 18.0);
    double b = exp(-((x - 0.7) * (x - 0.7) + (y - 0.6) * (y - 0.6)) * 12.0);
    double c = exp(-((x - 0.55) * (x - 0.55) + (y - 0.2) * (y - 0.2)) * 40.0);
    return fmin(fmax(0.35 + 0.55 * a + 0.4 * b - 0.35 * c + 0.05 * sin(x * 20.0) * cos(y * 14.0), 0.0), 1.0);
}

static void panel_image(WindowRec w)
{
    enum { M = 48, N = 64 };
    /* Column-major with M rows: row 2, column 1 is at 2 + 48 = 50. A relief of 0 becomes 1 and a
       relief of 1 becomes MAP_N, which is the whole 1-based index range. */
    static double image[M * N];
    /* One buffer serves all three pictures, so each has to be blitted before the next is made. The
       largest needs 192 * 144 = 27648 of its 30000 pixels. */
    static uint32_t pixels[200 * 150];
    double full[4] = {0, 0, N, M}, part[4] = {8, 6, 32, 24};
    int32_t ox, oy, r, c, k;
    Rect bar;
    panel(w, 4, "Image matrix through a colormap", &ox, &oy);
    /* Column-major, 1-based indices into the colormap. */
    for (c = 0; c < N; ++c)
        for (r = 0; r < M; ++r)
            image[r + c * M] = 1.0 + (MAP_N - 1) * relief(c / (N - 1.0), r / (M - 1.0));

    ExtractSubMatrixAndInterpolateIntoPixmap(w, pixels, 4, -1, 192, 144, image, QZ_IMAGE_DOUBLE, 0, 1, M, N, 0, 1,
                                             full, jet);
    blit(w, pixels, 0, 192, 144, ox, oy + 4);
    caption(w, ox, oy + 164, "64 x 48 at 3x");

    /* part covers columns 8 to 32 and rows 6 to 24, that is 24 by 18 cells; 128 by 96 pixels
       enlarge them 5.33 times on both axes. */
    ExtractSubMatrixAndInterpolateIntoPixmap(w, pixels, 4, -1, 128, 96, image, QZ_IMAGE_DOUBLE, 0, 1, M, N, 0, 1,
                                             part, jet);
    blit(w, pixels, 0, 128, 96, ox + 204, oy + 4);
    caption(w, ox + 204, oy + 116, "part, 5.3x");

    /* The two flags after M, N change from 0, 1 to 1, 0, which turns the picture round on both
       axes. The size is 1.5 times the matrix. */
    ExtractSubMatrixAndInterpolateIntoPixmap(w, pixels, 4, -1, 96, 72, image, QZ_IMAGE_DOUBLE, 0, 1, M, N, 1, 0,
                                             full, jet);
    blit(w, pixels, 0, 96, 72, ox + 220, oy + 140);
    caption(w, ox + 204, oy + 228, "flipped both ways");

    /* The colormap itself, painted entry by entry through the driver's index colors. */
    for (k = 0; k < MAP_N; ++k) {
        /* The color is set by index here, so this tests the colormap installed by figure_begin and
           not the packing in map_pixel. Bars 3 pixels wide make 64 entries as wide as the 192
           pixel picture above. */
        wm_SetFGColormapIndex(w, k);
        bar = rect_of(ox + 3 * k, oy + 178, ox + 3 * k + 3, oy + 196);
        wm_PaintRect(w, &bar);
    }
    caption(w, ox, oy + 214, "colormap, by index");
}

/* A synthetic photograph: sky, sun, hills and a lake, as three planes in row-major order. */
static void photo(double *red, double *green, double *blue, int32_t width, int32_t height)
{
    int32_t x, y;
    for (y = 0; y < height; ++y) {
        for (x = 0; x < width; ++x) {
            double u = x / (double)width, v = y / (double)height, r, g, b;
            /* The hill line stays between 0.42 and 0.68, above the lake's edge at 0.82, so the
               three bands keep their order. The sun's distance is taken in fractions of the
               picture, so at 160 by 112 its disc is an ellipse with radii of about 14 and 10
               pixels. */
            double sun = hypot(u - 0.72, v - 0.22), hill = 0.55 + 0.08 * sin(u * 9.0) + 0.05 * cos(u * 23.0);
            if (v < hill) {
                r = 0.35 + 0.5 * v;
                g = 0.55 + 0.4 * v;
                b = 0.95 - 0.1 * v;
                if (sun < 0.09) {
                    r = 1.0;
                    g = 0.85 - sun;
                    b = 0.3;
                } else if (sun < 0.2) {
                    /* t runs from 0 at the disc's edge to 1 at distance 0.2, where the glow has
                       faded fully into the sky and leaves no step. At 0.145 it is 0.5, an even
                       mix. */
                    double t = (sun - 0.09) / 0.11;
                    r = r * t + 1.0 * (1.0 - t);
                    g = g * t + 0.75 * (1.0 - t);
                    b = b * t + 0.45 * (1.0 - t);
                }
            } else if (v < 0.82) {
                double shade = 0.6 + 0.4 * sin(u * 14.0 + v * 30.0);
                r = 0.15 + 0.15 * shade;
                g = 0.35 + 0.35 * shade * (1.0 - v);
                b = 0.1 + 0.05 * shade;
            } else {
                r = 0.15 + 0.2 * (v - 0.82);
                g = 0.3 + 0.1 * sin(u * 40.0);
                b = 0.55 + 0.35 * (v - 0.82) * 4.0;
            }
            /* The formulas are not bounded by themselves; the clamp guarantees 0..1 to the packing
               and the quantiser. */
            red[y * width + x] = fmin(fmax(r, 0.0), 1.0);
            green[y * width + x] = fmin(fmax(g, 0.0), 1.0);
            blue[y * width + x] = fmin(fmax(b, 0.0), 1.0);
        }
    }
}

static void panel_quant(WindowRec w)
{
    enum { PW = 160, PH = 112, PN = PW * PH, K = 16 };
    /* Static because of their size: 17920 pixels make the three planes of doubles alone 430080
       bytes, much for a stack. */
    static double red[PN], green[PN], blue[PN];
    static uint32_t pixels[PN], shown[PN], dithered[PN];
    static int32_t indices[PN];
    double colors[3 * K], primaries[3 * 8];
    ColorVector map;
    ColortablePtr quantised, eight;
    int32_t ox, oy, i, c;
    panel(w, 5, "Quantised and dithered", &ox, &oy);
    photo(red, green, blue, PW, PH);
    for (i = 0; i < PN; ++i)
        pixels[i] = driver->pack_rgb(w, red[i], green[i], blue[i]);
    blit(w, pixels, 0, PW, PH, ox, oy);
    caption(w, ox, oy + PH + 12, "original");

    /* Variance-minimising quantisation to 16 colors. */
    memset(colors, 0, sizeof colors);
    /* map points at colors, which receives the 16 chosen colors in planes, while indices receives
       one entry number per pixel. Zeroed beforehand, an entry left unwritten reads as black. */
    map.length = 3 * K;
    map.data = colors;
    vmquant_wrapper(red, green, blue, PH, PW, indices, &map);
    quantised = create_ColortablePtr();
    set_ColortablePtr_colormap_data(quantised, &map);
    for (i = 0; i < PN; ++i)
        shown[i] = map_pixel(quantised, (uint32_t)indices[i]);
    blit(w, shown, 0, PW, PH, ox + PW + 16, oy);
    caption(w, ox + PW + 16, oy + PH + 12, "vmquant, 16 colors");

    /* Floyd-Steinberg onto the same 16 colors, and onto the 8 corners of the color cube. */
    dither_wrapper(w, PH, PW, pixels, dithered, quantised);
    /* The ditherer takes packed pixels but returns colormap indices, so its output has to pass
       through map_pixel before the blit. */
    for (i = 0; i < PN; ++i)
        shown[i] = map_pixel(quantised, dithered[i]);
    blit(w, shown, 0, PW, PH, ox, oy + PH + 22);
    caption(w, ox, oy + 2 * PH + 34, "dithered to those 16");

    for (c = 0; c < 8; ++c) {
        /* The three bits of c switch red, green and blue: c = 6 is 110 in binary, so red and green
           are on and the entry is yellow. */
        primaries[c] = (c & 4) ? 1.0 : 0.0;
        primaries[c + 8] = (c & 2) ? 1.0 : 0.0;
        primaries[c + 16] = (c & 1) ? 1.0 : 0.0;
    }
    map.length = 3 * 8;
    map.data = primaries;
    eight = create_ColortablePtr();
    set_ColortablePtr_colormap_data(eight, &map);
    dither_wrapper(w, PH, PW, pixels, dithered, eight);
    for (i = 0; i < PN; ++i)
        shown[i] = map_pixel(eight, dithered[i]);
    blit(w, shown, 0, PW, PH, ox + PW + 16, oy + PH + 22);
    caption(w, ox + PW + 16, oy + 2 * PH + 34, "dithered to 8");
    destroy_ColortablePtr(quantised);
    destroy_ColortablePtr(eight);
}

/* The caller owns the font and gives it back with destroy_font. */
static FontRec *font_named(const char *name, double points)
{
    FontRec *f = create_font();
    font_set_name(f, name);
    font_set_size(f, points);
    return f;
}

/* Draws text in a font fitted by the device font cache, framed by the box its AFM metrics give:
 * the string's width and the font's height above and descent below the baseline. */
static void measured_text(WindowRec w, int32_t x, int32_t y, FontRec *f, const char *text)
{
    /* The metric functions take dots per inch, so the window's pixels per point are multiplied by
       the 72 points of an inch. */
    double dpi = wm_PixelsPerPoint(w) * 72.0, points = font_get_size(f);
    int index;
    uint32_t width, height;
    int32_t descent;
    Rect box;
    guiDetermineAFMindex(f, &index);
    width = guiStringWidthDPI(text, 1, index, points, dpi);
    height = guiStringHeightDPI(index, points, dpi);
    descent = guiStringDescentDPI(index, points, dpi);
    uiSetWindowFont(w, f);
    rgb(w, 0.1, 0.1, 0.1);
    text_at(w, x, y, text);
    rgb(w, 0.85, 0.15, 0.15);
    /* The right and bottom edges of a Rect are exclusive here, hence the + 1. With y = 100, a
       height of 18 and a descent of 4 the box covers rows 82 to 104. */
    box = rect_of(x, y - (int32_t)height, x + (int32_t)width + 1, y + descent + 1);
    wm_FrameRect(w, &box);
}

static void panel_text(WindowRec w)
{
    static const char *fonts[] = {"Helvetica", "Times", "Courier"};
    static const char *pairs[] = {"AV", "To", "Wa", "Ty", "LT", "P."};
    double dpi = wm_PixelsPerPoint(w) * 72.0;
    int32_t ox, oy, k, x;
    FontRec *big;
    int index;
    panel(w, 6, "Text and AFM extents", &ox, &oy);
    for (k = 0; k < 3; ++k) {
        FontRec *f = font_named(fonts[k], 14.0);
        const char *text = "Hamburgefonstiv";
        char label[96];
        int idx;
        guiDetermineAFMindex(f, &idx);
        measured_text(w, ox + 4, oy + 24 + k * 46, f, text);
        /* The device font cache fitted the driver's face to the AFM width of the alphabet. */
        sprintf(label, "%s: AFM %u px, fit %.2f pt", guiGetAfmFontName(idx),
                (unsigned)guiStringWidthDPI(text, 1, idx, 14.0, dpi), font_get_size(uiGetDeviceFont(w, f)));
        destroy_font(f);
        /* measured_text left the fitted font current; the caption belongs in the label face. */
        label_font(w);
        caption(w, ox + 4, oy + 42 + k * 46, label);
    }

    /* Kerned pairs: each second letter placed at the first one's AFM width, without and with the
     * pair's kerning. */
    big = font_named("Helvetica", 24.0);
    guiDetermineAFMindex(big, &index);
    caption(w, ox, oy + 160, "pairs without and with kerning:");
    for (k = 0; k < 6; ++k) {
        char first[2], second[2], label[16];
        int kern = guiAfmStringKerning(pairs[k], index);
        int32_t advance, row;
        first[0] = pairs[k][0];
        first[1] = 0;
        second[0] = pairs[k][1];
        second[1] = 0;
        x = ox + 4 + k * 55;
        for (row = 0; row < 2; ++row) {
            int32_t y = oy + 196 + row * 34;
            advance = (int32_t)guiStringWidthDPI(first, 1, index, 24.0, dpi);
            /* The pair's width minus the second letter's leaves the first letter's width plus the
               kerning. If both letters are 16 pixels wide and the pair 30, the second letter
               starts at 14 instead of 16. */
            if (row == 1)
                advance = (int32_t)guiStringWidthDPI(pairs[k], 1, index, 24.0, dpi) -
                          (int32_t)guiStringWidthDPI(second, 1, index, 24.0, dpi);
            uiSetWindowFont(w, big);
            rgb(w, row ? 0.1 : 0.45, row ? 0.2 : 0.45, row ? 0.6 : 0.45);
            text_at(w, x, y, first);
            text_at(w, x + advance, y, second);
        }
        sprintf(label, "%d", kern);
        label_font(w);
        caption(w, x + 8, oy + 250, label);
    }
    destroy_font(big);
}
/* The hit-testing panel's markers: six types of 20 points at fixed places in the panel. */
#define HITS_PANEL 7
#define HIT_COUNT 6
#define HIT_SIZE 20
/* Entry k belongs to centers[k] from hit_centers and to names[k] in panel_hits, so the order must
   agree in all three places. */
static const int32_t hit_types[HIT_COUNT] = {MarkerCircle, MarkerSquare, MarkerTriangleUp, MarkerPentagram,
                                             MarkerPlus, MarkerCross};

/* Three markers to a row, 112 pixels apart, with the rows 130 apart. For k = 4 that is column 1,
   row 1: 180 right of the cell's corner and 226 below it. Drawing and hit-testing both take the
   centers from here and so cannot drift apart. */
static void hit_centers(GeoPoint centers[HIT_COUNT])
{
    int32_t left, top, k;
    panel_origin(HITS_PANEL, &left, &top);
    for (k = 0; k < HIT_COUNT; ++k) {
        centers[k].h = (int16_t)(left + 12 + 56 + (k % 3) * 112);
        centers[k].v = (int16_t)(top + 34 + 62 + (k / 3) * 130);
    }
}

/* Works from computed centers, not from drawn pixels. The first marker in table order that
   contains the point wins; hit may be null and is left untouched on a miss. */
int figure_hit_marker(WindowRec w, int32_t x, int32_t y, int32_t tolerance, FigureMarker *hit)
{
    GeoPoint centers[HIT_COUNT], pt;
    int k;
    /* A GeoPoint holds 16-bit coordinates. Without this test x = 65964 would wrap to 428 and could
       hit a marker far from the click. */
    if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX)
        return 0;
    pt.h = (int16_t)x;
    pt.v = (int16_t)y;
    hit_centers(centers);
    for (k = 0; k < HIT_COUNT; ++k) {
        if (geoIsPtInMarkerTerritory(w, pt, hit_types[k], HIT_SIZE, tolerance, centers[k])) {
            if (hit) {
                hit->type = hit_types[k];
                hit->size = HIT_SIZE;
                hit->center = centers[k];
            }
            return 1;
        }
    }
    return 0;
}

static void panel_hits(WindowRec w)
{
    static const char *names[6] = {"circle", "square", "triangle", "pentagram", "plus", "cross"};
    const int32_t *types = hit_types;
    const int16_t size = HIT_SIZE; /* points */
    int32_t ox, oy, k, x, y;
    GeoPoint centers[6];
    ColorPtr frame = create_ColorPtrFromRGB(0.1, 0.1, 0.1);
    panel(w, HITS_PANEL, "Marker hit-testing, tolerance 1", &ox, &oy);
    hit_centers(centers);
    wm_SetMarkerSize(w, size);
    wm_SetLineMarkerFillColor(w, 0);
    wm_SetLineMarkerFrameColor(w, frame);
    for (k = 0; k < 6; ++k) {
        double pt[3];
        pt[0] = centers[k].h;
        pt[1] = centers[k].v;
        pt[2] = 0.0;
        wm_SetLineMarker(w, types[k]);
        wm_SetLineWidth(w, 2, 0);
        wm_DrawMarkers(w, pt, 1);
        wm_SetLineWidth(w, 1, 0);
        rgb(w, 0.1, 0.1, 0.1);
        wm_SetTextAlignment(w, 1, 0);
        text_at(w, centers[k].h, centers[k].v + 56, names[k]);
        wm_SetTextAlignment(w, 0, 0);
    }
    /* A grid of probe points over the markers: those that hit one in red. */
    for (y = oy; y < oy + 262; y += 4) {
        for (x = ox; x < ox + 336; x += 4) {
            GeoPoint pt;
            int hit = 0;
            Rect dot;
            pt.h = (int16_t)x;
            pt.v = (int16_t)y;
            /* The probe makes the same test, with the same size and centers, as figure_hit_marker
               does with tolerance 1, so the red dots show exactly what such a call answers. The
               loop stops at the first hit. */
            for (k = 0; k < 6 && !hit; ++k)
                hit = geoIsPtInMarkerTerritory(w, pt, types[k], size, 1, centers[k]);
            if (hit) {
                rgb(w, 0.9, 0.1, 0.1);
                /* A hit is a dot of 3 by 3 pixels around the probe point, a miss a single pixel. */
                dot = rect_of(x - 1, y - 1, x + 2, y + 2);
            } else {
                rgb(w, 0.7, 0.72, 0.8);
                dot = rect_of(x, y, x + 1, y + 1);
            }
            wm_PaintRect(w, &dot);
        }
    }
    /* The window drops its reference to frame before the color is destroyed. */
    wm_SetLineMarker(w, MarkerNone);
    wm_SetLineMarkerFrameColor(w, 0);
    destroy_ColorPtr(frame);
}

static void panel_warp(WindowRec w)
{
    enum { M = 48, N = 64 };
    static uint32_t src[M * N];
    static const int16_t quad[8] = {20, 30, 55, 225, 215, 195, 180, 12};
    double sampling[4] = {0, 0, N, M};
    int16_t q[8];
    int32_t ox, oy, r, c, k, width, height;
    uint32_t *plane, *pixels;
    uint8_t *mask;
    Rect bounds;
    FontRec *f;
    panel(w, 8, "Warped image, rotated text", &ox, &oy);
    /* Row-major and 0-based, unlike the column-major, 1-based matrix in panel_image: row 2, column
       1 is at 2 * 64 + 1 = 129, and the largest value is MAP_N - 1. */
    for (r = 0; r < M; ++r)
        for (c = 0; c < N; ++c)
            src[r * N + c] = (uint32_t)((MAP_N - 1) * relief(c / (N - 1.0), r / (M - 1.0)));
    for (k = 0; k < 4; ++k) {
        q[2 * k] = (int16_t)(ox + quad[2 * k]);
        q[2 * k + 1] = (int16_t)(oy + quad[2 * k + 1]);
    }
    guiSetRect(&bounds, ox + 20, oy + 12, ox + 215, oy + 225); /* inclusive bounds of the quad */
    /* Both edges count, so 20..215 gives 196 columns and 12..225 gives 214 rows. The bounds are
       the smallest and largest coordinates in quad and have to follow it when it changes. */
    width = bounds.right - bounds.left + 1;
    height = bounds.bottom - bounds.top + 1;
    plane = (uint32_t *)nyMalloc((size_t)width * (size_t)height * sizeof(uint32_t));
    pixels = (uint32_t *)nyMalloc((size_t)width * (size_t)height * sizeof(uint32_t));
    mask = (uint8_t *)nyMalloc((size_t)width * (size_t)height);
    if (!plane || !pixels || !mask) {
        nyFree(plane);
        nyFree(pixels);
        nyFree(mask);
        nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    }
    /* Pixels the warp does not reach keep a value past the colormap, and stay out of the blit. */
    for (k = 0; k < width * height; ++k)
        plane[k] = 0xFFFFFFFFu;
    InterpolateImageWarped(plane, &bounds, q, src, 0, N, sampling, jet);
    for (k = 0; k < width * height; ++k) {
        /* Written pixels hold indices below MAP_N, so the comparison picks out those the warp
           reached. Without it map_pixel would clamp the filler to the last entry and paint the
           area around the picture in that color. */
        mask[k] = plane[k] < MAP_N;
        pixels[k] = mask[k] ? map_pixel(jet, plane[k]) : 0;
    }
    blit(w, pixels, mask, width, height, bounds.left, bounds.top);
    nyFree(plane);
    nyFree(pixels);
    nyFree(mask);
    caption(w, ox + 20, oy + 250, "InterpolateImageWarped");

    f = font_named("Helvetica", 12.0);
    uiSetWindowFont(w, f);
    /* All four strings start from the same point and turn about it; their leading blanks keep the
       letters from running into each other at the center. */
    for (k = 0; k < 4; ++k) {
        static const char *angles[4] = {"  0 deg", "  90 deg", "  180 deg", "  270 deg"};
        rgb(w, 0.1, 0.3 + 0.15 * k, 0.6);
        wm_SetTextRotation(w, 90.0 * k);
        text_at(w, ox + 262, oy + 130, angles[k]);
    }
    /* The rotation stays with the window until it is reset, so later text would be turned too. */
    wm_SetTextRotation(w, 0.0);
    destroy_font(f);
    label_font(w);
}

/* Must come before figure_draw and be matched by figure_end. Only the pointer d is kept, so the
   driver table has to live until then. */
void figure_begin(WindowRec w, const FigureDriver *d)
{
    driver = d;
    target = w;
    jet = make_jet();
    wm_InstallWindowColormap(w, jet);
    labels = font_named("Courier", LABEL_POINTS);
}

void figure_draw(WindowRec w, int cols)
{
    typedef void (*Panel)(WindowRec);
    /* Each function passes its own index to panel, so this order decides when a panel is drawn,
       not where. */
    static const Panel panels[FIGURE_PANELS] = {panel_shapes, panel_lines,  panel_markers, panel_shading, panel_image,
                                                panel_quant,  panel_text,   panel_hits,    panel_warp};
    int k;
    target = w;
    /* The same limits as in figure_size: with an equal cols the panels fit the window that
       function measured. */
    columns = cols < 1 ? 1 : cols > FIGURE_PANELS ? FIGURE_PANELS : cols;
    label_font(w);
    for (k = 0; k < FIGURE_PANELS; ++k)
        panels[k](w);
}

/* The window must still exist, because its font cache is destroyed here and then detached, so that
   the window does not keep a dead pointer. After this nothing may be drawn until the next
   figure_begin. */
void figure_end(WindowRec w)
{
    uiDestroyDeviceFontCache(wm_GetFontCache(w));
    wm_SetFontCache(w, 0);
    release_colors();
    destroy_font(labels);
    labels = 0;
    destroy_ColortablePtr(jet);
    jet = 0;
    driver = 0;
    target = 0;
}

void figure_size(int cols, int32_t *width, int32_t *height)
{
    /* The number of rows is rounded up, so a partly filled last row still gets its full height:
       nine panels in 4 columns need (9 + 3) / 4 = 3 rows. */
    int c = cols < 1 ? 1 : cols > FIGURE_PANELS ? FIGURE_PANELS : cols;
    *width = c * FIGURE_PANEL_W;
    *height = ((FIGURE_PANELS + c - 1) / c) * FIGURE_PANEL_H;
}
