/* Text: glyphs of the URW face advanced by its own widths plus the AFM pair kerning. Every
 * measurement is taken from the same layout that DrawString shows. */
#include "cairo_fonts.h"

#include <math.h>
#include <string.h>

#define QC_PI 3.14159265358979323846

typedef struct Layout {
    int index;     /* AFM metric index */
    double points; /* size in points */
    double dpi;
    double width;  /* advance of the whole text, in pixels */
} Layout;

/* The size of a font in points: the device font cache hands over fonts in points, with sizes
 * that are not whole numbers while it fits them. */
static double font_points(struct FontRec_tag *font)
{
    if (font_get_units(font) == QZ_UNITS_POINTS)
        return font_get_size(font);
    return (double)font_get_pointsize(font);
}

static int font_index(struct FontRec_tag *font)
{
    int index = 12;
    guiDetermineAFMindex(font, &index);
    return index;
}

static cairo_font_options_t *options(int kind)
{
    cairo_font_options_t *o = cairo_font_options_create();
    /* Unhinted outlines and linear advances: widths scale with the size, as fitting needs. */
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    if (kind == QC_IMAGE)
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
    return o;
}

static double pixel_size(const Layout *l)
{
    double px = l->points * l->dpi / 72.0;
    return px > 0.0 && px < 100000.0 ? px : 0.0; /* nothing to draw for unusable sizes */
}

/* Lays text out from the baseline origin: fills glyphs (when given, strlen(text) of them) and
 * l->width. */
static void lay_out(Layout *l, int kind, const char *text, cairo_glyph_t *glyphs)
{
    double px = pixel_size(l), x = 0.0;
    size_t n = strlen(text), i;
    cairo_font_face_t *face = qc_font_face(l->index);
    cairo_scaled_font_t *sf = 0;
    if (face && px > 0.0) {
        cairo_matrix_t fm, ctm;
        cairo_font_options_t *o = options(kind);
        cairo_matrix_init_scale(&fm, px, px);
        cairo_matrix_init_identity(&ctm);
        sf = cairo_scaled_font_create(face, &fm, &ctm, o);
        cairo_font_options_destroy(o);
    }
    for (i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)text[i];
        double advance;
        if (i > 0) {
            char pair[3];
            pair[0] = text[i - 1];
            pair[1] = text[i];
            pair[2] = 0;
            x += (double)guiAfmStringKerning(pair, l->index) * px / 1000.0;
        }
        if (sf) {
            cairo_glyph_t g;
            cairo_text_extents_t e;
            g.index = qc_font_glyph(l->index, c);
            g.x = 0;
            g.y = 0;
            cairo_scaled_font_glyph_extents(sf, &g, 1, &e);
            advance = e.x_advance;
            if (glyphs)
                glyphs[i].index = g.index;
        } else {
            char one[2];
            one[0] = text[i];
            one[1] = 0;
            advance = (double)guiAfmStringWidth(one, 1, l->index) * px / 1000.0;
        }
        if (glyphs) {
            glyphs[i].x = x;
            glyphs[i].y = 0.0;
        }
        x += advance;
    }
    if (sf)
        cairo_scaled_font_destroy(sf);
    l->width = x;
}

static int32_t whole(double v) { return v < 2147483647.0 ? (int32_t)floor(v + 0.5) : 2147483647; }

static void extent_of(Layout *l, int kind, const char *text, Rect *extent)
{
    lay_out(l, kind, text, 0);
    guiSetRect(extent, 0, -(int32_t)guiStringHeightDPI(l->index, l->points, l->dpi), whole(l->width),
               guiStringDescentDPI(l->index, l->points, l->dpi));
}

static Layout window_layout(const QcSurface *s)
{
    Layout l;
    l.index = s->font_index;
    l.points = s->font_points;
    l.dpi = s->dpi;
    l.width = 0.0;
    return l;
}

void qc_set_font_index(WindowRec w, int index, double points)
{
    qc_surf(w)->font_index = index >= 0 && index <= 43 ? index : 12;
    qc_surf(w)->font_points = points;
}

static void c_SetWindowFont(WindowRec w, struct FontRec_tag *font)
{
    if (!font)
        return;
    qc_surf(w)->font_index = font_index(font);
    qc_surf(w)->font_points = font_points(font);
}

/* Extents are boxes around the baseline origin; the library takes right - left as the width. */
static void c_GetTextExtent(WindowRec w, const char *text, Rect *extent)
{
    Layout l = window_layout(qc_surf(w));
    extent_of(&l, qc_surf(w)->kind, text, extent);
}

/* The device font cache fits its sizes against this measurement. */
static void c_GetDeviceFontExtent(WindowRec w, struct FontRec_tag *font, const char *text, double dpi, Rect *extent)
{
    Layout l;
    l.index = font_index(font);
    l.points = font_points(font);
    l.dpi = dpi;
    extent_of(&l, qc_surf(w)->kind, text, extent);
}

static int32_t c_StringWidth(WindowRec w, const char *text)
{
    Layout l = window_layout(qc_surf(w));
    lay_out(&l, qc_surf(w)->kind, text, 0);
    return whole(l.width);
}

/* Height above and depth below the baseline: without a LineSpacing operation the library uses
 * their sum as the line spacing. */
static int32_t c_StringHeight(WindowRec w)
{
    QcSurface *s = qc_surf(w);
    return (int32_t)guiStringHeightDPI(s->font_index, s->font_points, s->dpi);
}

static int32_t c_StringDescent(WindowRec w)
{
    QcSurface *s = qc_surf(w);
    return guiStringDescentDPI(s->font_index, s->font_points, s->dpi);
}

static void c_SetTextAlignment(WindowRec w, intptr_t horizontal, intptr_t vertical)
{
    qc_surf(w)->align_h = (int32_t)horizontal;
    qc_surf(w)->align_v = (int32_t)vertical;
}

static void c_SetTextRotation(WindowRec w, double degrees) { qc_surf(w)->rotation = isfinite(degrees) ? degrees : 0.0; }

/* Never called with an empty text: the library filters those out. */
static void c_DrawString(WindowRec w, const char *text)
{
    QcSurface *s = qc_surf(w);
    cairo_t *cr = s->cr;
    Layout l = window_layout(s);
    size_t n = strlen(text);
    cairo_glyph_t local[256], *glyphs = local;
    cairo_font_face_t *face = qc_font_face(l.index);
    cairo_font_options_t *o;
    int32_t width, ascent, descent, ox = 0, oy = 0;
    if (!face || pixel_size(&l) == 0.0)
        return;
    if (n > 256) {
        glyphs = (cairo_glyph_t *)utMalloc(n * sizeof(cairo_glyph_t));
        if (!glyphs)
            nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    }
    lay_out(&l, s->kind, text, glyphs);
    width = whole(l.width);
    ascent = (int32_t)guiStringHeightDPI(l.index, l.points, l.dpi);
    descent = guiStringDescentDPI(l.index, l.points, l.dpi);
    if (s->align_h == 1)
        ox = -width / 2;
    else if (s->align_h == 2)
        ox = -width;
    if (s->align_v == 1)
        oy = ascent;
    else if (s->align_v == 2)
        oy = (ascent - descent) / 2;
    else if (s->align_v == 3)
        oy = -descent;
    cairo_save(cr);
    cairo_translate(cr, s->pen_h, s->pen_v);
    cairo_rotate(cr, -s->rotation * QC_PI / 180.0); /* counter-clockwise on a downward y axis */
    cairo_translate(cr, ox, oy);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, pixel_size(&l));
    o = options(s->kind);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
    if (s->draw_mode == 1) {
        cairo_glyph_path(cr, glyphs, (int)n);
        qc_draw(s, QC_FILL);
    } else {
        qc_set_source(cr, s->fg);
        cairo_show_glyphs(cr, glyphs, (int)n);
    }
    cairo_restore(cr);
    if (glyphs != local)
        utFree(glyphs);
}

void qc_install_text(MethodRec m)
{
    swm_SetWindowFont(m, c_SetWindowFont);
    swm_SetUnadjWindowFont(m, c_SetWindowFont);
    swm_GetTextExtent(m, c_GetTextExtent);
    swm_GetDeviceFontExtent(m, c_GetDeviceFontExtent);
    swm_StringWidth(m, c_StringWidth);
    swm_StringHeight(m, c_StringHeight);
    swm_StringDescent(m, c_StringDescent);
    swm_SetTextAlignment(m, c_SetTextAlignment);
    swm_SetTextRotation(m, c_SetTextRotation);
    swm_DrawString(m, c_DrawString);
}
