/*
 * qzgui_cairo (CMake target qzgui::cairo): a window-system driver that draws through cairo into
 * an image surface (PNG), a PDF file or an SVG file. It is the template to copy when a driver
 * wraps a drawing library; drivers/raster/ stays the pixel-exact reference it is tested against.
 *
 * Conventions of this driver
 * --------------------------
 * Coordinates: window pixels, pixel (x, y) covering the unit square from (x, y) to
 *   (x + 1, y + 1). A PDF or SVG window of width x height pixels at dpi dots per inch is a page
 *   of width * 72 / dpi by height * 72 / dpi points; rasterised at dpi it gives the image
 *   window's picture.
 * Antialiasing: off on image surfaces (shapes and text), so the pixels can be compared with
 *   the raster driver's; vector output leaves it to the viewer.
 * Shapes: filled shapes are cairo paths filled with the even-odd rule; frames are the band of
 *   line-width pixels inside the shape (the outline minus the outline inset by the width), as in
 *   the raster driver. Lines run through pixel centres with square ends, so a line from (0, 0)
 *   to (10, 0) sets 11 pixels; even widths lie half a pixel right of and below the centre line.
 * Colors: SetFGColor and SetBGColor take a packed 0x00RRGGBB value; SetFGColorPtr and
 *   SetBGColorPtr a ColorPtr; SetFGColormapIndex an index of the installed color table's
 *   colorspace (combined map, then fixed colors). Unknown indices give black.
 * Draw modes: 0 paints; 1 combines every pixel with exclusive-or on image surfaces (on vector
 *   surfaces, where there are no pixels, it paints with cairo's difference operator).
 * Line types (SetLineType): 0 solid, 1 dashed (8 on, 4 off), 2 dotted (2 on, 2 off), 3 dash-dot
 *   (8 on, 3 off, 2 on, 3 off), lengths in pixel steps along the line times the line width; the
 *   pattern restarts at every MoveTo and continues across LineTo segments.
 * SetLineWidth(w, width, unused): width in pixels, values below 1 draw 1 pixel wide.
 * SetLineJoin(w, join): 0 miter, 1 round, 2 bevel; SetLineCap(w, cap): 0 butt, 1 round,
 *   2 square. They apply to the outlines of DrawPoly and PolyLine.
 * Arcs (PaintArc, FrameArc: w, rect, startAngle, arcAngle): whole degrees, 0 at 12 o'clock,
 *   positive clockwise; a negative arcAngle runs counter-clockwise.
 * Round rectangles (w, rect, ovalWidth, ovalHeight): corner ovals of that width and height.
 * PaintPoly and DrawPoly (w, poly, arg, polyArg): the two integers are ignored.
 * RenderPoly(w, poly, colorSpec) paints and frames through drRenderPoly.
 * PaintDot(w, rect) paints the oval of rect; Point(w, h, v) sets one pixel.
 * Text: the URW base-35 fonts (Debian fonts-urw-base35), metric-compatible with the library's
 *   AFM tables, through cairo's FreeType backend: the font record's AFM metric index chooses
 *   the face. Glyphs advance by the face's widths plus the AFM pair kerning, and GetTextExtent,
 *   StringWidth and GetDeviceFontExtent measure exactly that layout, so the device font cache
 *   converges on the AFM width. StringHeight and StringDescent are the AFM font's height and
 *   descent. SetTextAlignment(w, horizontal, vertical): horizontal 0 left, 1 centre, 2 right;
 *   vertical 0 baseline, 1 top, 2 middle, 3 bottom. SetTextRotation: degrees
 *   counter-clockwise about the pen. DrawString draws at the pen and leaves the pen where it
 *   is. Until a font is set a window uses Helvetica at 12 points.
 * BlitTrue32(w, source, destination): source is a (const QzCairoBlit32 *), destination a
 *   (const Rect *) whose left and top place the block's first pixel; the block is cut to the
 *   rectangle. Pixels whose mask byte is 0 are left alone. Blocks are painted as image
 *   patterns (nearest-neighbour), so vector output carries them as images.
 * GetImageTrueColor(w, rect, out): on image surfaces copies the pixels of a (const Rect *) into
 *   out, a (uint32_t *) of rows of the rectangle's width, and returns 1; returns 0 on vector
 *   surfaces. GetImageIndexed returns 0.
 * Clip regions: SetClipRegion takes a region made by ws_CreateClipRegion (rectangles added with
 *   ws_UnionRectRegion, see qzcairo_install_ws_layer) or null for no clipping; the rectangles
 *   are read when the region is set. The window does not own it: free it with
 *   qzcairo_destroy_region.
 *
 * Memory comes from the host's utility allocator; cairo's own objects are released when the
 * window is destroyed, and qzcairo_release_fonts releases the fonts.
 */
#ifndef QZGUI_CAIRO_DRIVER_H
#define QZGUI_CAIRO_DRIVER_H

#include "qzgui/qzgui.h"

QZ_BEGIN_DECLS

/* A block of packed 0x00RRGGBB pixels for BlitTrue32. */
typedef struct QzCairoBlit32 {
    const uint32_t *pixels; /* height rows of width pixels, rows stride pixels apart */
    const uint8_t *mask;    /* null, or one byte per pixel with the same layout: 0 skips */
    int32_t width;
    int32_t height;
    int32_t stride; /* -1 stands for width */
} QzCairoBlit32;

/* Installs ws_CreateClipRegion and ws_UnionRectRegion, keeping the layer's other entries. */
void qzcairo_install_ws_layer(void);
void qzcairo_destroy_region(void *region);

/* A method table with every operation of this driver installed. */
MethodRec qzcairo_create_methods(void);

/* Windows of width x height pixels (1 to 32767 each) at dpi dots per inch using methods, cleared
 * to white with a black foreground. The PDF and SVG windows write path; it is complete after
 * qzcairo_finish. Null for other sizes, an unwritable path or when memory is short. */
WindowRec qzcairo_create_image_window(MethodRec methods, int32_t width, int32_t height, double dpi);
WindowRec qzcairo_create_pdf_window(MethodRec methods, const char *path, int32_t width, int32_t height,
                                    double dpi);
WindowRec qzcairo_create_svg_window(MethodRec methods, const char *path, int32_t width, int32_t height,
                                    double dpi);
/* Ends drawing and writes out a vector file; 1 when the surface had no error. */
int qzcairo_finish(WindowRec w);
/* Writes an image window as a PNG file; 1 on success, 0 for vector windows or a write error. */
int qzcairo_write_png(WindowRec w, const char *path);
/* Finishes and frees the surface and the window record; the method table stays the caller's. */
void qzcairo_destroy_window(WindowRec w);

/* The pixel at (x, y) of an image window as 0x00RRGGBB; 0 outside it or on vector windows. */
uint32_t qzcairo_get_pixel(WindowRec w, int32_t x, int32_t y);
/* Packs intensities in 0..1 the way BlitTrue32 and SetFGColor take them (rounded, clamped). */
uint32_t qzcairo_pack_rgb(double red, double green, double blue);

/* Releases the fonts loaded for text. It also resets cairo's static caches, so call it only when
 * no cairo object of the process is alive (after every window is destroyed). */
void qzcairo_release_fonts(void);

QZ_END_DECLS

#endif /* QZGUI_CAIRO_DRIVER_H */
