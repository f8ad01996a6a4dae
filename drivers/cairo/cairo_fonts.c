/* The URW base-35 faces behind the 44 AFM metric indices, loaded once through FreeType and
 * handed to cairo's FreeType backend. */
#include "cairo_fonts.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdio.h>

#ifndef QZCAIRO_FONT_DIR
#define QZCAIRO_FONT_DIR "/usr/share/fonts/type1/urw-base35"
#endif

/* The URW file of each family's regular, bold, italic and bold-italic style, in the order of
 * the AFM families (4 x family + style). Symbol, Zapf Chancery and Zapf Dingbats have one. */
static const char *const urw_files[11][4] = {
    {"URWGothic-Book", "URWGothic-Demi", "URWGothic-BookOblique", "URWGothic-DemiOblique"},
    {"URWBookman-Light", "URWBookman-Demi", "URWBookman-LightItalic", "URWBookman-DemiItalic"},
    {"NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-Italic", "NimbusMonoPS-BoldItalic"},
    {"NimbusSans-Regular", "NimbusSans-Bold", "NimbusSans-Italic", "NimbusSans-BoldItalic"},
    {"NimbusSansNarrow-Regular", "NimbusSansNarrow-Bold", "NimbusSansNarrow-Oblique",
     "NimbusSansNarrow-BoldOblique"},
    {"C059-Roman", "C059-Bold", "C059-Italic", "C059-BdIta"},
    {"P052-Roman", "P052-Bold", "P052-Italic", "P052-BoldItalic"},
    {"StandardSymbolsPS", "StandardSymbolsPS", "StandardSymbolsPS", "StandardSymbolsPS"},
    {"NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusRoman-Italic", "NimbusRoman-BoldItalic"},
    {"Z003-MediumItalic", "Z003-MediumItalic", "Z003-MediumItalic", "Z003-MediumItalic"},
    {"D050000L", "D050000L", "D050000L", "D050000L"},
};

typedef struct QcFace {
    int tried;
    FT_Face ft;
    cairo_font_face_t *face;
} QcFace;

static FT_Library library;
static int live_faces;
static QcFace faces[44];
static const cairo_user_data_key_t face_key;

/* Fonts with their own symbols keep the codes of their built-in encoding; the others take the
 * 8-bit codes as ISO Latin-1, which are Unicode's first 256 code points. */
static int is_symbolic(int index) { return index / 4 == 7 || index / 4 == 10; }

/* cairo owns the face once created; FreeType's face goes with it. */
static void release_ft_face(void *data)
{
    FT_Done_Face((FT_Face)data);
    --live_faces;
}

/* Duplicated indices (one-style families) share one face. */
static int canonical(int index) { return (index / 4 == 7 || index / 4 == 9 || index / 4 == 10) ? index & ~3 : index; }

const char *qc_font_file(int index)
{
    if (index < 0 || index > 43)
        index = 12;
    return urw_files[index / 4][index % 4];
}

static QcFace *load(int index)
{
    QcFace *f;
    char path[512];
    if (index < 0 || index > 43)
        index = 12;
    f = &faces[canonical(index)];
    if (f->tried)
        return f;
    f->tried = 1;
    if (!library && FT_Init_FreeType(&library) != 0)
        return f;
    snprintf(path, sizeof path, "%s/%s.t1", QZCAIRO_FONT_DIR, qc_font_file(index));
    if (FT_New_Face(library, path, 0, &f->ft) != 0) {
        f->ft = 0;
        return f;
    }
    if (FT_Select_Charmap(f->ft, is_symbolic(index) ? FT_ENCODING_ADOBE_CUSTOM : FT_ENCODING_UNICODE) != 0 &&
        f->ft->num_charmaps > 0)
        FT_Set_Charmap(f->ft, f->ft->charmaps[0]);
    ++live_faces;
    f->face = cairo_ft_font_face_create_for_ft_face(f->ft, FT_LOAD_NO_HINTING);
    if (cairo_font_face_set_user_data(f->face, &face_key, f->ft, release_ft_face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(f->face);
        release_ft_face(f->ft);
        f->face = 0;
        f->ft = 0;
    }
    return f;
}

cairo_font_face_t *qc_font_face(int index) { return load(index)->face; }

unsigned long qc_font_glyph(int index, unsigned char code)
{
    QcFace *f = load(index);
    return f->ft ? FT_Get_Char_Index(f->ft, code) : 0;
}

void qzcairo_release_fonts(void)
{
    int i;
    for (i = 0; i < 44; ++i) {
        if (faces[i].face)
            cairo_font_face_destroy(faces[i].face);
        faces[i].face = 0;
        faces[i].ft = 0;
        faces[i].tried = 0;
    }
    /* cairo's font caches hold the last references; with them gone FreeType can go too. */
    cairo_debug_reset_static_data();
    if (library && live_faces == 0) {
        FT_Done_FreeType(library);
        library = 0;
    }
}
