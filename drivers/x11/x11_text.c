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
    int afm; /* AFM metric index, -1 when the font has none */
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
        k.afm = index;
    } else {
        k.afm = -1;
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

/* The request for the window's font at its own resolution, turned by rotation degrees; until a
 * font is set, Helvetica's stand-in at 10 points. */
static FontKey surface_key(const X11Surface *s, double rotation)
{
    FontKey k;
    k.family = s->font_family ? s->font_family : urw_family[3];
    k.afm = s->font_family ? s->font_afm : 12;
    k.style = s->font_style;
    k.pixels = (s->font_points > 0.0 ? s->font_points : 10.0) * s->dpi / 72.0;
    k.rotation = rotation;
    return k;
}

static XftFont *current_font(X11Surface *s)
{
    if (!s->font) {
        FontKey k = surface_key(s, 0.0);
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
    s->font_afm = k.afm;
    s->font_points = font_points(font);
    close_font(s->display, &s->font);
    close_font(s->display, &s->rotated);
}

/* Lays text out on unhinted advances (FreeType's linear advances, in fractions of a pixel), so
 * widths grow smoothly with the size and the device font fitting can match the AFM widths, with
 * the AFM pair kerning the library measures with; glyph i goes to the rounded pen position along
 * the direction of angle (radians counter-clockwise). Returns the unrounded width. specs may be
 * null to measure only. */
static double layout(X11Display *d, XftFont *f, const FontKey *key, const char *text, int n, XftGlyphSpec *specs,
                     XftFont *drawn, int x, int y, double angle)
{
    FT_Face face = XftLockFace(f);
    double pen = 0.0, c = cos(angle), sn = sin(angle);
    int i;
    for (i = 0; i < n; ++i) {
        FcChar32 ch = (FcChar32)(unsigned char)text[i];
        FT_UInt g = XftCharIndex(d->dpy, f, ch);
        if (specs) {
            specs[i].glyph = drawn == f ? g : XftCharIndex(d->dpy, drawn, ch);
            specs[i].x = (short)floor((double)x + pen * c + 0.5);
            specs[i].y = (short)floor((double)y - pen * sn + 0.5);
        }
        if (face && FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
            pen += (double)face->glyph->linearHoriAdvance / 65536.0;
        } else {
            XGlyphInfo info;
            XftGlyphExtents(d->dpy, f, &g, 1, &info);
            pen += (double)info.xOff;
        }
        if (key->afm >= 0 && i + 1 < n) {
            char pair[3];
            pair[0] = text[i];
            pair[1] = text[i + 1];
            pair[2] = 0;
            pen += (double)guiAfmStringKerning(pair, key->afm) * key->pixels / 1000.0;
        }
    }
    if (face)
        XftUnlockFace(f);
    return pen;
}

static int clip_length(const char *text)
{
    size_t n = strlen(text);
    return (int)(n > 32767 ? 32767 : n);
}

static int32_t width_in(X11Display *d, XftFont *f, const FontKey *key, const char *text)
{
    if (!f || !text[0])
        return 0;
    return (int32_t)floor(layout(d, f, key, text, clip_length(text), 0, f, 0, 0, 0.0) + 0.5);
}

/* Extents are boxes around the baseline origin; the library takes right - left as the width. */
static void t_GetTextExtent(WindowRec w, const char *text, Rect *extent)
{
    X11Surface *s = x11_surface(w);
    XftFont *f = current_font(s);
    FontKey k = surface_key(s, 0.0);
    if (!f)
        return;
    guiSetRect(extent, 0, -f->ascent, width_in(s->display, f, &k, text), f->descent);
}

/* The device font cache fits its sizes against this measurement. */
static void t_GetDeviceFontExtent(WindowRec w, FontRec *font, const char *text, double dpi, Rect *extent)
{
    X11Surface *s = x11_surface(w);
    FontKey k = key_of(font, dpi, 0.0);
    XftFont *f = open_font(s->display, &k);
    if (!f)
        return;
    guiSetRect(extent, 0, -f->ascent, width_in(s->display, f, &k, text), f->descent);
    XftFontClose(s->display->dpy, f);
}

static int32_t t_StringWidth(WindowRec w, const char *text)
{
    X11Surface *s = x11_surface(w);
    FontKey k = surface_key(s, 0.0);
    return width_in(s->display, current_font(s), &k, text);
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

static void draw_glyphs(X11Surface *s, XftFont *f, const XftGlyphSpec *specs, int n)
{
    Display *dpy = s->display->dpy;
    Picture dst;
    XRenderColor c;
    c.red = (unsigned short)(((s->fg_rgb >> 16) & 0xFF) * 257u);
    c.green = (unsigned short)(((s->fg_rgb >> 8) & 0xFF) * 257u);
    c.blue = (unsigned short)((s->fg_rgb & 0xFF) * 257u);
    c.alpha = 0xFFFF;
    if (!s->draw) {
        s->draw = XftDrawCreate(dpy, s->window, s->display->visual, s->display->colormap);
        if (!s->draw)
            return;
        x11_apply_clip(s);
    }
    dst = XftDrawPicture(s->draw);
    if (dst) {
        Picture src = XRenderCreateSolidFill(dpy, &c);
        XftGlyphSpecRender(dpy, PictOpOver, src, f, dst, 0, 0, specs, n);
        XRenderFreePicture(dpy, src);
    } else {
        /* No Render format for the visual: Xft draws through the core protocol. */
        XftColor color;
        if (!XftColorAllocValue(dpy, s->display->visual, s->display->colormap, &c, &color))
            return;
        XftDrawGlyphSpec(s->draw, &color, f, specs, n);
        XftColorFree(dpy, s->display->visual, s->display->colormap, &color);
    }
}

/* Never called with an empty text: the library filters those out. Draws at the pen, aligned,
 * and leaves the pen where it is. */
static void t_DrawString(WindowRec w, const char *text)
{
    X11Surface *s = x11_surface(w);
    XftFont *upright = current_font(s), *f = upright;
    int n = clip_length(text);
    int32_t width, ox = 0, oy = 0;
    double a, x, y;
    XftGlyphSpec local[256], *specs = local;
    FontKey key = surface_key(s, 0.0);
    if (!upright)
        return;
    width = width_in(s->display, upright, &key, text);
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
            FontKey k = surface_key(s, s->rotation);
            s->rotated = open_font(s->display, &k);
        }
        if (s->rotated)
            f = s->rotated;
    }
    if (n > 256) {
        specs = (XftGlyphSpec *)nyMalloc((size_t)n * sizeof(XftGlyphSpec));
        if (!specs)
            nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    }
    /* The aligned origin, turned about the pen with the text (counter-clockwise on screen); the
     * upright font's advances place the glyphs of the turned one. */
    a = (f == upright ? 0.0 : s->rotation) * 3.14159265358979323846 / 180.0;
    x = (double)s->pen_h + (double)ox * cos(a) + (double)oy * sin(a);
    y = (double)s->pen_v - (double)ox * sin(a) + (double)oy * cos(a);
    layout(s->display, upright, &key, text, n, specs, f, (int)floor(x + 0.5), (int)floor(y + 0.5), a);
    draw_glyphs(s, f, specs, n);
    if (specs != local)
        nyFree(specs);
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
