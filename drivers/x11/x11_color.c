/* Colors: TrueColor pixels packed from the visual's masks; PseudoColor pixels as shared read-only
 * cells of the default colormap, allocated for the installed color table, for fixed colors and
 * for other foreground colors, and freed once per allocation. */
#include "x11_internal.h"

#include <string.h>

uint32_t x11_channel(double v, uint32_t max)
{
    if (!(v > 0.0)) /* NaN and negatives */
        return 0;
    if (v >= 1.0)
        return max;
    return (uint32_t)(v * (double)max + 0.5);
}

uint32_t x11_rgb_of_colorptr(ColorPtr c)
{
    if (!c)
        return 0;
    return (x11_channel(get_ColorPtr_red(c), 255) << 16) | (x11_channel(get_ColorPtr_green(c), 255) << 8) |
           x11_channel(get_ColorPtr_blue(c), 255);
}

static uint32_t planar_rgb(const double *data, int32_t n, int32_t i)
{
    if (!data)
        return 0;
    return (x11_channel(data[i], 255) << 16) | (x11_channel(data[i + n], 255) << 8) |
           x11_channel(data[i + 2 * n], 255);
}

/* Allocates a read-only cell of exactly rgb; 0 when the colormap has no room. */
static int alloc_cell(X11Display *d, uint32_t rgb, unsigned long *pixel)
{
    XColor c;
    memset(&c, 0, sizeof c);
    c.red = (unsigned short)(((rgb >> 16) & 0xFF) * 257u);
    c.green = (unsigned short)(((rgb >> 8) & 0xFF) * 257u);
    c.blue = (unsigned short)((rgb & 0xFF) * 257u);
    c.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(d->dpy, d->colormap, &c))
        return 0;
    *pixel = c.pixel;
    return 1;
}

static int push_cell(X11CellList *list, uint32_t rgb, unsigned long pixel)
{
    if (list->count == list->capacity) {
        int32_t capacity = list->capacity ? 2 * list->capacity : 16;
        X11Cell *grown = (X11Cell *)utMalloc((size_t)capacity * sizeof(X11Cell));
        if (!grown)
            return 0;
        if (list->count)
            memcpy(grown, list->cells, (size_t)list->count * sizeof(X11Cell));
        utFree(list->cells);
        list->cells = grown;
        list->capacity = capacity;
    }
    list->cells[list->count].rgb = rgb;
    list->cells[list->count].pixel = pixel;
    ++list->count;
    return 1;
}

void x11_release_cells(X11Display *d, X11CellList *list)
{
    int32_t i;
    for (i = 0; i < list->count; ++i)
        XFreeColors(d->dpy, d->colormap, &list->cells[i].pixel, 1, 0);
    utFree(list->cells);
    memset(list, 0, sizeof *list);
}

static int find_cell(const X11CellList *list, uint32_t rgb, unsigned long *pixel)
{
    int32_t i;
    for (i = 0; i < list->count; ++i) {
        if (list->cells[i].rgb == rgb) {
            *pixel = list->cells[i].pixel;
            return 1;
        }
    }
    return 0;
}

static uint32_t distance(uint32_t a, uint32_t b)
{
    int32_t dr = (int32_t)((a >> 16) & 0xFF) - (int32_t)((b >> 16) & 0xFF);
    int32_t dg = (int32_t)((a >> 8) & 0xFF) - (int32_t)((b >> 8) & 0xFF);
    int32_t db = (int32_t)(a & 0xFF) - (int32_t)(b & 0xFF);
    return (uint32_t)(dr * dr + dg * dg + db * db);
}

static void nearest_in(const X11CellList *list, uint32_t rgb, uint32_t *best, unsigned long *pixel)
{
    int32_t i;
    for (i = 0; i < list->count; ++i) {
        uint32_t dd = distance(list->cells[i].rgb, rgb);
        if (dd < *best) {
            *best = dd;
            *pixel = list->cells[i].pixel;
        }
    }
}

/* The X pixel showing rgb. TrueColor packs it; PseudoColor looks for a cell of that color among
 * the window's cells, allocates one when allowed (foreground colors), and otherwise takes the
 * nearest cell it has (image pixels: a photograph would fill the colormap). */
unsigned long x11_pixel_of_rgb(X11Surface *s, uint32_t rgb, int allocate)
{
    X11Display *d = s->display;
    unsigned long pixel = BlackPixel(d->dpy, d->screen);
    uint32_t best = 0xFFFFFFFFu;
    if (d->truecolor)
        return x11_pack_rgb(d, (double)((rgb >> 16) & 0xFF) / 255.0, (double)((rgb >> 8) & 0xFF) / 255.0,
                            (double)(rgb & 0xFF) / 255.0);
    if (find_cell(&s->map_cells, rgb, &pixel) || find_cell(&s->extra_cells, rgb, &pixel))
        return pixel;
    if (allocate && alloc_cell(d, rgb, &pixel)) {
        if (push_cell(&s->extra_cells, rgb, pixel))
            return pixel;
        XFreeColors(d->dpy, d->colormap, &pixel, 1, 0);
    }
    nearest_in(&s->map_cells, rgb, &best, &pixel);
    nearest_in(&s->extra_cells, rgb, &best, &pixel);
    return pixel;
}

uint32_t x11_window_pack_rgb(WindowRec w, double red, double green, double blue)
{
    return x11_pack_rgb(x11_surface(w)->display, red, green, blue);
}

/* The colorspace index of the installed table: combined map, then fixed colors. */
static uint32_t index_rgb(WindowRec w, int32_t index)
{
    ColortablePtr t = wm_GetInstalledColortable(w);
    int32_t combined, fixed;
    if (!t || index < 0)
        return 0;
    combined = get_ColortablePtr_combined_map_length(t);
    fixed = get_ColortablePtr_fixed_length(t);
    if (index < combined)
        return planar_rgb(get_ColortablePtr_combined_map_data(t), combined, index);
    if (index - combined < fixed)
        return planar_rgb(get_ColortablePtr_fixed_data(t), fixed, index - combined);
    return 0;
}

static void set_fg(X11Surface *s, uint32_t rgb)
{
    s->fg_rgb = rgb;
    s->fg = x11_pixel_of_rgb(s, rgb, 1);
    /* In xor mode the graphics context combines with the foreground pixel itself. */
    XSetForeground(s->display->dpy, s->gc, s->fg);
}

static void set_bg(X11Surface *s, uint32_t rgb)
{
    s->bg = x11_pixel_of_rgb(s, rgb, 1);
    XSetBackground(s->display->dpy, s->gc, s->bg);
    XSetWindowBackground(s->display->dpy, s->window, s->bg);
}

static void c_SetFGColor(WindowRec w, intptr_t color) { set_fg(x11_surface(w), (uint32_t)color & 0xFFFFFFu); }
static void c_SetBGColor(WindowRec w, intptr_t color) { set_bg(x11_surface(w), (uint32_t)color & 0xFFFFFFu); }
static intptr_t c_GetBGColor(WindowRec w) { return (intptr_t)x11_surface(w)->bg; }
static void c_SetFGColorPtr(WindowRec w, ColorPtr c) { set_fg(x11_surface(w), x11_rgb_of_colorptr(c)); }
static void c_SetBGColorPtr(WindowRec w, ColorPtr c) { set_bg(x11_surface(w), x11_rgb_of_colorptr(c)); }
static void c_SetFGColormapIndex(WindowRec w, int32_t index) { set_fg(x11_surface(w), index_rgb(w, index)); }

static void c_ColormapIndex2ColorPtr(WindowRec w, int32_t index, ColorPtr color)
{
    uint32_t p = index_rgb(w, index);
    set_ColorPtr_red(color, (double)((p >> 16) & 0xFF) / 255.0);
    set_ColorPtr_green(color, (double)((p >> 8) & 0xFF) / 255.0);
    set_ColorPtr_blue(color, (double)(p & 0xFF) / 255.0);
}

static int add_map_cell(X11Surface *s, X11CellList *list, uint32_t rgb)
{
    unsigned long pixel;
    if (!alloc_cell(s->display, rgb, &pixel))
        return 1; /* a full colormap: the entry is shown in the nearest cell */
    if (push_cell(list, rgb, pixel))
        return 1;
    XFreeColors(s->display->dpy, s->display->colormap, &pixel, 1, 0);
    return 0;
}

/* The table's combined map goes into the colormap as one cell per entry. Index colors round the
 * entries to 8 bits, while the library's resamplers pack them truncated (image pixmaps); where
 * the two differ the entry gets a second cell, so both paths show their own color exactly. The
 * cells of the table installed before are released afterwards, so entries both share keep theirs. */
static void c_InstallWindowColormap(WindowRec w, ColortablePtr t)
{
    X11Surface *s = x11_surface(w);
    X11CellList fresh, old;
    int32_t n, i;
    const double *data;
    if (s->display->truecolor || !t)
        return;
    memset(&fresh, 0, sizeof fresh);
    n = get_ColortablePtr_combined_map_length(t);
    data = get_ColortablePtr_combined_map_data(t);
    for (i = 0; i < n; ++i) {
        uint32_t rounded = planar_rgb(data, n, i), truncated = 0;
        int k;
        for (k = 0; k < 3; ++k) {
            double v = data[i + k * n];
            truncated |= (v > 0.0 ? (v >= 1.0 ? 255u : (uint32_t)(v * 255.0)) : 0u) << (16 - 8 * k);
        }
        if (!add_map_cell(s, &fresh, rounded) || (truncated != rounded && !add_map_cell(s, &fresh, truncated)))
            break;
    }
    old = s->map_cells;
    s->map_cells = fresh;
    x11_release_cells(s->display, &old);
}

/* Fixed colors get a cell each (TrueColor: the packed value) and are registered in the window's
 * table, which makes them colorspace indices; release frees the cell and the registration. */
static void c_AllocateFixedColors(WindowRec w, ColorPtr *colors, int32_t count, intptr_t arg)
{
    X11Surface *s = x11_surface(w);
    ColortablePtr t = wm_GetInstalledColortable(w);
    int32_t i;
    (void)arg;
    for (i = 0; i < count; ++i) {
        uint32_t rgb = x11_rgb_of_colorptr(colors[i]);
        unsigned long pixel;
        if (s->display->truecolor)
            pixel = x11_pixel_of_rgb(s, rgb, 0);
        else if (!alloc_cell(s->display, rgb, &pixel))
            continue; /* no room: the color stays unregistered */
        set_ColorPtr_pixel(colors[i], (int32_t)pixel);
        if (t)
            add_ColorPtr_to_fixed_data(colors[i], t);
        else if (!s->display->truecolor)
            XFreeColors(s->display->dpy, s->display->colormap, &pixel, 1, 0);
    }
}

static void c_DeallocateFixedColors(WindowRec w, ColorPtr *colors, int32_t count, intptr_t arg)
{
    X11Surface *s = x11_surface(w);
    ColortablePtr t = wm_GetInstalledColortable(w);
    int32_t i;
    (void)arg;
    for (i = 0; t && i < count; ++i) {
        unsigned long pixel = (unsigned long)(uint32_t)get_ColorPtr_pixel(colors[i]);
        remove_ColorPtr_from_fixed_data(colors[i], t);
        if (!s->display->truecolor)
            XFreeColors(s->display->dpy, s->display->colormap, &pixel, 1, 0);
    }
}

static void c_GetTrueColorPixelInfo(WindowRec w, TrueColorPixelInfo *info)
{
    X11Display *d = x11_surface(w)->display;
    memset(info->driverData, 0, sizeof info->driverData);
    info->redMax = (double)d->max[0];
    info->greenMax = (double)d->max[1];
    info->blueMax = (double)d->max[2];
    info->redShift = d->shift[0];
    info->greenShift = d->shift[1];
    info->blueShift = d->shift[2];
}

static int32_t c_IsWindowTrueColor(WindowRec w) { return x11_surface(w)->display->truecolor; }
static int32_t c_GetScreenDepth(WindowRec w) { return x11_surface(w)->display->depth; }
/* Visual classes as X numbers them: 3 PseudoColor, 4 TrueColor. */
static int32_t c_GetVisualType(WindowRec w) { return x11_surface(w)->display->truecolor ? TrueColor : PseudoColor; }

static void c_SetDrawMode(WindowRec w, int32_t mode)
{
    X11Surface *s = x11_surface(w);
    s->draw_mode = mode;
    XSetFunction(s->display->dpy, s->gc, mode == 1 ? GXxor : GXcopy);
}

void x11_install_color_operations(MethodRec m)
{
    swm_SetFGColor(m, c_SetFGColor);
    swm_SetBGColor(m, c_SetBGColor);
    swm_GetBGColor(m, c_GetBGColor);
    swm_SetFGColorPtr(m, c_SetFGColorPtr);
    swm_SetBGColorPtr(m, c_SetBGColorPtr);
    swm_SetFGColormapIndex(m, c_SetFGColormapIndex);
    swm_ColormapIndex2ColorPtr(m, c_ColormapIndex2ColorPtr);
    swm_AllocateFixedColors(m, c_AllocateFixedColors);
    swm_DeallocateFixedColors(m, c_DeallocateFixedColors);
    swm_InstallColortable(m, c_InstallWindowColormap);
    swm_InstallWindowColormap(m, c_InstallWindowColormap);
    swm_GetTrueColorPixelInfo(m, c_GetTrueColorPixelInfo);
    swm_IsWindowTrueColor(m, c_IsWindowTrueColor);
    swm_GetScreenDepth(m, c_GetScreenDepth);
    swm_GetVisualType(m, c_GetVisualType);
    swm_SetDrawMode(m, c_SetDrawMode);
}
