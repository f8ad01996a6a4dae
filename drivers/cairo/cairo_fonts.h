/* The cairo font faces of the AFM metric indices (URW base-35 files). */
#ifndef QZGUI_CAIRO_FONTS_H
#define QZGUI_CAIRO_FONTS_H

#include "cairo_internal.h"

QZ_BEGIN_DECLS

/* The face for a metric index 0 to 43 (others: Helvetica); null when its file cannot be read. */
cairo_font_face_t *qc_font_face(int index);
/* The glyph of an 8-bit character code in that face; 0 when it has none. */
unsigned long qc_font_glyph(int index, unsigned char code);
/* The URW file name (without directory and suffix) behind a metric index. */
const char *qc_font_file(int index);

QZ_END_DECLS

#endif /* QZGUI_CAIRO_FONTS_H */
