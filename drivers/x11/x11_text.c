/* Text through Xft: the URW base-35 fonts stand in for the standard PostScript fonts whose AFM
 * metrics the library measures with, sized to the device font's points at the window's
 * resolution. Glyphs are composited from a solid source picture made for each string, so the
 * server holds nothing for text beyond the open fonts. */
#include "x11_internal.h"

#include <X11/extensions/Xrender.h>

#include <math.h>
#include <string.h>

/* URW families by AFM family (the AFM index divided by 4). */
static const char *const urw_family[11] = {"URW Gothic", "URW Bookman", "Nimbus Mono PS", "Nimbus Sans",
                                           "Nimbus Sans Narrow", "C059", "P052", "Standard Symbols PS",
                                           "Nimbus Roman", "Z003", "D050000L"};

static double font_points(FontRec *font)
{
    if (font_get_units(font) == QZ_UNITS_POINTS)
        return font_get_size(font);
    return (double)font_get_pointsize(font);
}

/* What a font request asks of fontconfig. */
typedef struct FontKey {
    const char *family;
    int style; /* bit 0 bold, bit 1 italic */
    double pixels;
    double rotation;
} FontKey;

static FontKey key_of(FontRec *font, double dpi, double rotation)
{
    FontKey k;
    int index = 0;
    if (guiDetermineAFMindex(font, &index) && index >= 0 && index < 44) {
        k.family = urw_family[index / 4];
        k.style = index % 4;
    } else {
        const char *name = font_get_name(font);
        k.family = name && name[0] ? name : "Nimbus Sans";
        k.style = 0;
    }
    k.pixels = font_points(font) * dpi / 72.0;
    if (!(k.pixels > 0.5))
        k.pixels = 0.5;
    else if (k.pixels > 2000.0)
        k.pixels = 2000.0;
    k.rotation = rotation;
    return k;
}

/* Unhinted outlines: advances then grow with the size, which the device font fitting needs. */
static XftFont *open_font(X11Display *d, const FontKey *k)
{
    XftFont *f;
    FcPattern *p = FcPatternCreate();
    if (!p)
        return 0;
    FcPatternAddString(p, FC_FAMILY, (const FcChar8 *)k->family);
    FcPatternAddInteger(p, FC_WEIGHT, (k->style & 1) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, (k->style & 2) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddDouble(p, FC_PIXEL_SIZE, k->pixels);
    FcPatternAddBool(p, FC_HINTING, FcFalse);
    FcPatternAddBool(p, FC_ANTIALIAS, FcTrue);
    if (k->rotation != 0.0) {
        double a = k->rotation * 3.14159265358979323846 / 180.0;
        FcMatrix m;
        m.xx = cos(a);
        m.xy = -sin(a);
        m.yx = sin(a);
        m.yy = cos(a);
        FcPatternAddMatrix(p, FC_MATRIX, &m);
    }
    /* XftFontOpenPattern takes the matched pattern; the request is ours to free. */
    {
        FcResult result;
        FcPattern *match = XftFontMatch(d->dpy, d->screen, p, &result);
        FcPatternDestroy(p);
        if (!match)
            return 0;
        f = XftFontOpenPattern(d->dpy, match);
        if (!f)
            FcPatternDestroy(match);
    }
    return f;
}

static void close_font(X11Display *d, XftFont **f)
{
    if (*f)
        XftFontClose(d->dpy, *f);
    *f = 0;
}

void x11_text_release(X11Surface *s)
{
    close_font(s->display, &s->font);
    close_font(s->display, &s->rotated);
    if (s->draw)
        XftDrawDestroy(s->draw);
    s->draw = 0;
    utFree(s->font_family);
    s->font_family = 0;
}

/* The window's font at its own resolution; until a font is set, Nimbus Sans at 10 points. */
static XftFont *current_font(X11Surface *s)
{
    if (!s->font) {
        FontKey k;
        k.family = s->font_family ? s->font_family : "Nimbus Sans";
        k.style = s->font_style;
        k.pixels = (s->font_points > 0.0 ? s->font_points : 10.0) * s->dpi / 72.0;
        k.rotation = 0.0;
        s->font = open_font(s->display, &k);
    }
    return s->font;
}

static void t_SetWindowFont(WindowRec w, FontRec *font)
{
    X11Surface *s = x11_surface(w);
    FontKey k;
    char *family;
    if (!font)
        return;
    k = key_of(font, s->dpi, 0.0);
    family = utStrdup(k.family);
    if (!family)
        nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    utFree(s->font_family);
    s->font_family = family;
    s->font_style = k.style;
    s->font_points = font_points(font);
    close_font(s->display, &s->font);
    close_font(s->display, &s->rotated);
}

static int32_t width_in(X11Display *d, XftFont *f, const char *text)
{
    XGlyphInfo g;
    size_t n = strlen(text);
    if (!f || n == 0)
        return 0;
    XftTextExtents8(d->dpy, f, (const FcChar8 *)text, (int)(n > 65535 ? 65535 : n), &g);
    return g.xOff;
}

/* Extents are boxes around the baseline origin; the library takes right - left as the width. */
static void t_GetTextExtent(WindowRec w, const char *text, Rect *extent)
{
    X11Surface *s = x11_surface(w);
    XftFont *f = current_font(s);
    if (!f)
        return;
    guiSetRect(extent, 0, -f->ascent, width_in(s->display, f, text), f->descent);
}

/* The device font cache fits its sizes against this measurement. */
static void t_GetDeviceFontExtent(WindowRec w, FontRec *font, const char *text, double dpi, Rect *extent)
{
    X11Surface *s = x11_surface(w);
    FontKey k = key_of(font, dpi, 0.0);
    XftFont *f = open_font(s->display, &k);
    if (!f)
        return;
    guiSetRect(extent, 0, -f->ascent, width_in(s->display, f, text), f->descent);
    XftFontClose(s->display->dpy, f);
}

static int32_t t_StringWidth(WindowRec w, const char *text)
{
    X11Surface *s = x11_surface(w);
    return width_in(s->display, current_font(s), text);
}

static int32_t t_StringHeight(WindowRec w)
{
    XftFont *f = current_font(x11_surface(w));
    return f ? f->ascent : 0;
}

static int32_t t_StringDescent(WindowRec w)
{
    XftFont *f = current_font(x11_surface(w));
    return f ? f->descent : 0;
}

static void t_SetTextAlignment(WindowRec w, intptr_t horizontal, intptr_t vertical)
{
    x11_surface(w)->align_h = (int32_t)horizontal;
    x11_surface(w)->align_v = (int32_t)vertical;
}

static void t_SetTextRotation(WindowRec w, double degrees)
{
    X11Surface *s = x11_surface(w);
    double r = fmod(degrees, 360.0);
    if (!(r == r)) /* NaN */
        r = 0.0;
    if (r != s->rotation)
        close_font(s->display, &s->rotated);
    s->rotation = r;
}

static void draw_glyphs(X11Surface *s, XftFont *f, int x, int y, const char *text, int n)
{
    Display *dpy = s->display->dpy;
    Picture dst;
    if (!s->draw) {
        s->draw = XftDrawCreate(dpy, s->window, s->display->visual, s->display->colormap);
        if (!s->draw)
            return;
        x11_apply_clip(s);
    }
    dst = XftDrawPicture(s->draw);
    if (dst) {
        XRenderColor c;
        Picture src;
        c.red = (unsigned short)(((s->fg_rgb >> 16) & 0xFF) * 257u);
        c.green = (unsigned short)(((s->fg_rgb >> 8) & 0xFF) * 257u);
        c.blue = (unsigned short)((s->fg_rgb & 0xFF) * 257u);
        c.alpha = 0xFFFF;
        src = XRenderCreateSolidFill(dpy, &c);
        XftTextRender8(dpy, PictOpOver, src, f, dst, 0, 0, x, y, (const FcChar8 *)text, n);
        XRenderFreePicture(dpy, src);
    } else {
        /* No Render format for the visual: Xft draws through the core protocol. */
        XftColor color;
        XRenderColor c;
        c.red = (unsigned short)(((s->fg_rgb >> 16) & 0xFF) * 257u);
        c.green = (unsigned short)(((s->fg_rgb >> 8) & 0xFF) * 257u);
        c.blue = (unsigned short)((s->fg_rgb & 0xFF) * 257u);
        c.alpha = 0xFFFF;
        if (!XftColorAllocValue(dpy, s->display->visual, s->display->colormap, &c, &color))
            return;
        XftDrawString8(s->draw, &color, f, x, y, (const FcChar8 *)text, n);
        XftColorFree(dpy, s->display->visual, s->display->colormap, &color);
    }
}

/* Never called with an empty text: the library filters those out. Draws at the pen, aligned,
 * and leaves the pen where it is. */
static void t_DrawString(WindowRec w, const char *text)
{
    X11Surface *s = x11_surface(w);
    XftFont *upright = current_font(s), *f = upright;
    size_t len = strlen(text);
    int n = (int)(len > 65535 ? 65535 : len);
    int32_t width, ox = 0, oy = 0;
    double a, x, y;
    if (!upright)
        return;
    width = width_in(s->display, upright, text);
    if (s->align_h == 1)
        ox = -width / 2;
    else if (s->align_h == 2)
        ox = -width;
    if (s->align_v == 1)
        oy = upright->ascent;
    else if (s->align_v == 2)
        oy = (upright->ascent - upright->descent) / 2;
    else if (s->align_v == 3)
        oy = -upright->descent;
    if (s->rotation != 0.0) {
        if (!s->rotated) {
            FontKey k;
            k.family = s->font_family ? s->font_family : "Nimbus Sans";
            k.style = s->font_style;
            k.pixels = (s->font_points > 0.0 ? s->font_points : 10.0) * s->dpi / 72.0;
            k.rotation = s->rotation;
            s->rotated = open_font(s->display, &k);
        }
        if (s->rotated)
            f = s->rotated;
    }
    /* The aligned origin, turned about the pen with the text (counter-clockwise on screen). */
    a = (f == upright ? 0.0 : s->rotation) * 3.14159265358979323846 / 180.0;
    x = (double)s->pen_h + (double)ox * cos(a) + (double)oy * sin(a);
    y = (double)s->pen_v - (double)ox * sin(a) + (double)oy * cos(a);
    draw_glyphs(s, f, (int)floor(x + 0.5), (int)floor(y + 0.5), text, n);
}

void x11_install_text_operations(MethodRec m)
{
    swm_SetWindowFont(m, t_SetWindowFont);
    swm_SetUnadjWindowFont(m, t_SetWindowFont);
    swm_GetTextExtent(m, t_GetTextExtent);
    swm_GetDeviceFontExtent(m, t_GetDeviceFontExtent);
    swm_StringWidth(m, t_StringWidth);
    swm_StringHeight(m, t_StringHeight);
    swm_StringDescent(m, t_StringDescent);
    swm_SetTextAlignment(m, t_SetTextAlignment);
    swm_SetTextRotation(m, t_SetTextRotation);
    swm_DrawString(m, t_DrawString);
}
