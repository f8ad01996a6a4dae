/*
 * qzgui_raster: a software window-system driver that draws into an in-memory canvas.
 *
 * It is the reference a driver writer starts from: every drawing operation of the method table
 * is installed and does what the library expects of it, using nothing but the public API. It
 * also provides the window-system layer's clip regions (ws_CreateClipRegion,
 * ws_UnionRectRegion) as lists of rectangles.
 *
 * Conventions of this driver
 * --------------------------
 * Canvas: width x height pixels, each a 32-bit value 0x00RRGGBB, row-major, top row first.
 *   GetTrueColorPixelInfo reports exactly that packing (maxima 255, shifts 16, 8, 0), so
 *   pixmaps the library packs for this window can be copied in unchanged.
 * Coordinates: pixel (x, y) covers the unit square from (x, y) to (x + 1, y + 1). Filled shapes
 *   (rectangles, round rectangles, ovals, arcs, polygons) paint the pixels whose centres lie
 *   inside them, so the rectangle left 0, top 0, right 10, bottom 10 paints 10 x 10 pixels.
 *   Lines and frames run through pixels: a line from (0, 0) to (10, 0) sets 11 pixels.
 * Colors: SetFGColor and SetBGColor take a packed 0x00RRGGBB value; SetFGColorPtr and
 *   SetBGColorPtr a ColorPtr; SetFGColormapIndex an index of the window's installed color
 *   table in its colorspace (combined map, then fixed colors). Unknown indices give black.
 * Draw modes: 0 paints, 1 combines every pixel with exclusive-or (rubber banding); other modes
 *   paint.
 * Line types (SetLineType): 0 solid, 1 dashed (8 on, 4 off), 2 dotted (2 on, 2 off), 3 dash-dot
 *   (8 on, 3 off, 2 on, 3 off), the lengths multiplied by the line width. The pattern restarts
 *   at every MoveTo and continues across LineTo segments.
 * SetLineWidth(w, width, unused): width in pixels, values below 1 draw 1 pixel wide.
 * Arcs (PaintArc, FrameArc: w, rect, startAngle, arcAngle): angles in whole degrees, 0 at
 *   12 o'clock, positive clockwise; a negative arcAngle runs counter-clockwise.
 * Round rectangles (w, rect, ovalWidth, ovalHeight): corner ovals of that width and height.
 * PaintPoly and DrawPoly (w, poly, arg, polyArg): the two integers are ignored. PaintPoly fills
 *   with the even-odd rule; DrawPoly connects the vertices in order and closes the outline.
 * RenderPoly(w, poly, colorSpec) paints and frames through drRenderPoly.
 * PaintDot(w, rect) paints the oval of rect; Point(w, h, v) sets one pixel.
 * Text: one bitmap face (8 x 14 cells) scaled to the font size: at s points and d dots per
 *   inch a cell is s * d / 72 pixels high and 8/14 of that wide. Widths are measured exactly
 *   as the text is laid out, so the library's device font fitting converges on them.
 *   SetTextAlignment(w, horizontal, vertical): horizontal 0 left, 1 centre, 2 right; vertical
 *   0 baseline, 1 top, 2 middle, 3 bottom. SetTextRotation: degrees counter-clockwise, rounded
 *   to a multiple of 90. DrawString draws at the pen and leaves the pen where it is. Until a
 *   font is set, a window draws the face at its own size (cells of 14 pixels).
 * BlitTrue32(w, source, destination): source is a (const RasterBlit32 *), destination a
 *   (const Rect *) whose left and top place the block's first pixel; the block is cut to the
 *   rectangle, the canvas and the clip region. Pixels whose mask byte is 0 are left alone.
 * GetImageTrueColor(w, rect, out): copies the canvas pixels of a (const Rect *) into out, a
 *   (uint32_t *) of rows of the rectangle's width; parts outside the canvas are left alone.
 *   Returns 1. GetImageIndexed returns 0: the canvas has no colormap.
 * Clip regions: SetClipRegion takes a region made by ws_CreateClipRegion (rectangles added with
 *   ws_UnionRectRegion) or null for no clipping. The window does not own it; free it with
 *   raster_destroy_region after the window no longer uses it.
 *
 * Memory comes from the host's utility allocator; a failed allocation in a drawing operation
 * raises the host's out-of-memory error before anything is drawn.
 */
#ifndef QZGUI_RASTER_DRIVER_H
#define QZGUI_RASTER_DRIVER_H

#include "qzgui/qzgui.h"
#include "driver_kit.h"

QZ_BEGIN_DECLS

/* A block of packed true-color pixels for BlitTrue32: pixels, mask (null, or one byte per
 * pixel, 0 skips), width, height, stride (-1 stands for width). */
typedef QzKitBlit32 RasterBlit32;

/* Installs ws_CreateClipRegion and ws_UnionRectRegion, keeping the layer's other entries. */
void raster_install_ws_layer(void);
/* A region as the layer makes it: an empty list of rectangles. Free with raster_destroy_region. */
void *raster_create_region(void);
void raster_destroy_region(void *region);
int32_t raster_region_count(const void *region);

/* A method table with every operation of this driver installed (wm_Create never fails). */
MethodRec raster_create_methods(void);
/* A window of width x height pixels (1 to 32767 each) at dpi dots per inch using methods,
 * cleared to white with a black foreground. Null for other sizes or when memory is short. */
WindowRec raster_create_window(MethodRec methods, int32_t width, int32_t height, double dpi);
/* Frees the canvas and the window record; the method table and clip region stay the caller's. */
void raster_destroy_window(WindowRec w);

int32_t raster_width(WindowRec w);
int32_t raster_height(WindowRec w);
/* The canvas pixel at (x, y) as 0x00RRGGBB, or 0 outside the canvas. */
uint32_t raster_get_pixel(WindowRec w, int32_t x, int32_t y);
/* The canvas itself, width x height pixels. */
const uint32_t *raster_pixels(WindowRec w);
/* Copies the canvas as bytes R, G, B, A (opaque), 4 x width x height of them. */
void raster_copy_rgba(WindowRec w, uint8_t *out);
/* Packs intensities in 0..1 the way the canvas stores them (rounded, clamped). */
uint32_t raster_pack_rgb(double red, double green, double blue);

QZ_END_DECLS

#endif /* QZGUI_RASTER_DRIVER_H */
