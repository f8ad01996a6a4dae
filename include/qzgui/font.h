/* Fonts and text metrics: font records, AFM metrics, kerning, measurement, device fonts. */
#ifndef QZGUI_FONT_H
#define QZGUI_FONT_H

#include "qzgui/host.h"
#include "qzgui/geo.h"
#include "qzgui/color.h"
#include "qzgui/wm.h"

QZ_BEGIN_DECLS

/* ---------------------------------------------------------------------------------------------
 * Font records.
 * ------------------------------------------------------------------------------------------- */

/* Units codes of a font size. 2 is relative to the height reference; the others are converted
 * by the graphics host (convert_kestalRect). */
#define QZ_UNITS_INCHES 0
#define QZ_UNITS_CENTIMETERS 1
#define QZ_UNITS_NORMALIZED 2
#define QZ_UNITS_POINTS 3
#define QZ_UNITS_PIXELS 4

typedef struct FontRec_tag {
    char *name;               /* owned */
    double size;              /* in units (in prev_units while a change is pending) */
    int32_t units;
    int32_t prev_units;       /* meaningful only while units_pending is 1 */
    uint8_t units_pending;
    int32_t height_reference; /* -1: none */
    void *sysptr;             /* the window system's font, not owned */
    int32_t weight;
    int32_t angle;
    uint8_t invalid;
    char *system_name;        /* owned; null for "FixedWidth" until resolved */
} FontRec;

QZ_API FontRec *create_font(void);
QZ_API FontRec *copy_font(const FontRec *font);
QZ_API void destroy_font(FontRec *font);

QZ_API char *font_get_name(const FontRec *f);
QZ_API void font_set_name(FontRec *f, const char *text);
QZ_API char *font_get_system_name(FontRec *f);
QZ_API double font_get_size(FontRec *f);
QZ_API void font_set_size(FontRec *f, double s);
QZ_API int font_get_pointsize(FontRec *f);
QZ_API int font_get_units(const FontRec *f);
QZ_API void font_set_units(FontRec *f, int u);
QZ_API int font_get_weight(const FontRec *f);
QZ_API void font_set_weight(FontRec *f, int w);
QZ_API int font_get_angle(const FontRec *f);
QZ_API void font_set_angle(FontRec *f, int a);
QZ_API int get_font_height_reference(const FontRec *f);
QZ_API void set_font_height_reference(FontRec *f, int r);
QZ_API void *font_getsysptr(const FontRec *f);
QZ_API void font_setsysptr(FontRec *f, void *p);
QZ_API int font_getinvalid(const FontRec *f);
QZ_API void font_setinvalid(FontRec *f, int flag);
QZ_API int font_compare(FontRec *a, FontRec *b);

/* ---------------------------------------------------------------------------------------------
 * AFM metrics of the 35 standard PostScript fonts: index = 4 * family + style (0 regular,
 * 1 bold, 2 italic, 3 bold italic), 0 to 43.
 * ------------------------------------------------------------------------------------------- */

/* The table's own storage; "" for an index outside 0 to 43. */
QZ_API char *guiGetAfmFontName(int index);
/* Stores the metric index of the font; 1 when its name was recognised, 0 for the fallback. */
QZ_API int guiDetermineAFMindex(FontRec *font, int *index);

/* Sums in 1/1000 of the font size. encoding: low 8 bits 0 = built-in, otherwise ISO Latin-1. */
QZ_API int guiAfmStringWidth(const char *text, int encoding, int index);
QZ_API int guiAfmStringKerning(const char *text, int index);

QZ_API uint32_t guiStringWidthDPI(const char *text, int encoding, int index, double size, double dpi);
QZ_API uint32_t guiStringWidthPoints(const char *text, int encoding, int index, double size);
QZ_API uint32_t guiStringHeightDPI(int index, double size, double dpi);
QZ_API uint32_t guiStringHeightPoints(int index, double size);
QZ_API int32_t guiStringDescentDPI(int index, double size, double dpi);
QZ_API int32_t guiStringDescentPoints(int index, double size);
QZ_API void guiStringExtremeAscentDescentDPI(const char *text, int *ascent, int *descent, int encoding,
                                             int index, double size, double dpi);
QZ_API void guiStringExtremeAscentDescentPoints(const char *text, int *ascent, int *descent, int encoding,
                                                int index, double size);

/* ---------------------------------------------------------------------------------------------
 * Device font cache: per window, device copies of requested fonts whose size is fitted until
 * the driver's width of a reference alphabet matches the AFM width.
 * ------------------------------------------------------------------------------------------- */
typedef struct DeviceFontEntry {
    FontRec *key;    /* copy of the requested font */
    FontRec *device; /* the fitted device font, in points */
} DeviceFontEntry;

/* Destroys every entry; the set remains, empty. Null does nothing. */
QZ_API void uiEmptyDeviceFontCache(DeviceFontCache cache);
/* Empties and destroys the set; no cache is current afterwards if it was. Null does nothing. */
QZ_API void uiDestroyDeviceFontCache(DeviceFontCache cache);
/* The device font for font on window, owned by the window's cache. */
QZ_API FontRec *uiGetDeviceFont(WindowRec window, FontRec *font);
QZ_API void uiSetWindowFont(WindowRec window, FontRec *font);

QZ_END_DECLS

#endif /* QZGUI_FONT_H */
