/* Shapes, lines and clipping through the graphics context. Rectangles and frames cover exactly
 * the pixels the raster driver covers; curves and lines are X's own. */
#include "x11_internal.h"

#include <string.h>

static Display *dpy_of(X11Surface *s) { return s->display->dpy; }

/* Far beyond any window, and small enough that no width below overflows X's 16-bit fields. */
static int32_t tame(int32_t v) { return v > 30000 ? 30000 : v < -30000 ? -30000 : v; }

/* A rectangle cut to X's range; 0 when it is empty. */
static int xrect(const Rect *r, XRectangle *out)
{
    /* Clamping also empties rectangles that lie wholly out of range: 40000..50000 becomes
       30000..30000. The widest result is -30000..30000, whose width of 60000 still fits an
       unsigned short. */
    int32_t l = tame(r->left), t = tame(r->top), rt = tame(r->right), b = tame(r->bottom);
    if (rt <= l || b <= t)
        return 0;
    out->x = (short)l;
    out->y = (short)t;
    out->width = (unsigned short)(rt - l);
    out->height = (unsigned short)(b - t);
    return 1;
}

static void s_PaintRect(WindowRec w, const Rect *r)
{
    X11Surface *s = x11_surface(w);
    XRectangle x;
    if (xrect(r, &x))
        XFillRectangles(dpy_of(s), s->window, s->gc, &x, 1);
}

/* A frame line-width pixels thick inside the rectangle, as four filled bands. */
static void s_FrameRect(WindowRec w, const Rect *r)
{
    X11Surface *s = x11_surface(w);
    XRectangle x, bands[4];
    int lw = s->line_width < 1 ? 1 : s->line_width, n = 0;
    if (!xrect(r, &x))
        return;
    /* Opposite bands would meet or overlap, as with a 10-pixel width and 5-pixel lines, so the
       whole rectangle is filled. Past this test the side bands below have a positive height. */
    if (2 * lw >= x.width || 2 * lw >= x.height) {
        XFillRectangles(dpy_of(s), s->window, s->gc, &x, 1);
        return;
    }
    /* Top and bottom bands take the full width and the sides only the rows between, so no pixel is
       painted twice, which in xor mode would undo it. A 100 x 50 frame at the origin with 3-pixel
       lines gives bands at y 0 and y 47, and sides at x 0 and x 97 from y 3, 44 high. */
    bands[n].x = x.x, bands[n].y = x.y, bands[n].width = x.width, bands[n++].height = (unsigned short)lw;
    bands[n].x = x.x, bands[n].y = (short)(x.y + x.height - lw), bands[n].width = x.width,
    bands[n++].height = (unsigned short)lw;
    bands[n].x = x.x, bands[n].y = (short)(x.y + lw), bands[n].width = (unsigned short)lw,
    bands[n++].height = (unsigned short)(x.height - 2 * lw);
    bands[n].x = (short)(x.x + x.width - lw), bands[n].y = (short)(x.y + lw), bands[n].width = (unsigned short)lw,
    bands[n++].height = (unsigned short)(x.height - 2 * lw);
    XFillRectangles(dpy_of(s), s->window, s->gc, bands, n);
}

static void s_EraseRect(WindowRec w, const Rect *r)
{
    X11Surface *s = x11_surface(w);
    XRectangle x;
    if (!xrect(r, &x))
        return;
    /* Erasing must write the background whatever the draw mode, so color and function are both
       switched and then put back from the surface. The other shapes here set neither and count on
       the context holding fg and the current mode. */
    XSetForeground(dpy_of(s), s->gc, s->bg);
    XSetFunction(dpy_of(s), s->gc, GXcopy);
    XFillRectangles(dpy_of(s), s->window, s->gc, &x, 1);
    XSetForeground(dpy_of(s), s->gc, s->fg);
    XSetFunction(dpy_of(s), s->gc, s->draw_mode == 1 ? GXxor : GXcopy);
}

/* Degrees from 12 o'clock clockwise to X's 64ths of a degree from 3 o'clock counter-clockwise. */
static void x_angles(intptr_t start, intptr_t extent, int *xstart, int *xextent)
{
    /* Start 0 becomes 90 degrees, 5760 in X units, and start 180 becomes -90, which X accepts as
       it measures signed angles. The extent changes sign because the direction reverses: 90
       clockwise becomes -5760. Extents past a full turn are cut to one. */
    long a = (long)(90 - (long)start) % 360;
    long e = -(long)extent;
    if (e > 360)
        e = 360;
    if (e < -360)
        e = -360;
    *xstart = (int)(a * 64);
    *xextent = (int)(e * 64);
}

/* A partial arc is filled according to the context's arc mode, so callers that want a wedge set
   ArcPieSlice first. A full ellipse looks the same in either mode. */
static void fill_arc(X11Surface *s, const XRectangle *x, int start, int extent)
{
    XFillArc(dpy_of(s), s->window, s->gc, x->x, x->y, x->width, x->height, start, extent);
}

/* Frames are centred on the outline inset by half the line width, so they stay inside. */
static void frame_arc(X11Surface *s, const XRectangle *x, int start, int extent)
{
    /* With 4-pixel lines in a 20 x 20 box the outline starts at 2 and is 16 wide, so the stroke
       reaches from 0 to 20. */
    int lw = s->line_width < 1 ? 1 : s->line_width;
    int in = lw / 2;
    /* No room is left for an inset outline, and the sizes passed to XDrawArc would drop to zero or
       below, so the shape is filled instead. */
    if (x->width <= lw || x->height <= lw) {
        fill_arc(s, x, start, extent);
        return;
    }
    XDrawArc(dpy_of(s), s->window, s->gc, x->x + in, x->y + in, (unsigned)(x->width - lw), (unsigned)(x->height - lw),
             start, extent);
}

static void s_PaintOval(WindowRec w, const Rect *r)
{
    XRectangle x;
    if (xrect(r, &x))
        fill_arc(x11_surface(w), &x, 0, 360 * 64);
}

static void s_FrameOval(WindowRec w, const Rect *r)
{
    XRectangle x;
    if (xrect(r, &x))
        frame_arc(x11_surface(w), &x, 0, 360 * 64);
}

static void s_PaintArc(WindowRec w, const Rect *r, intptr_t start, intptr_t extent)
{
    XRectangle x;
    int a, e;
    x_angles(start, extent, &a, &e);
    if (xrect(r, &x)) {
        /* Pie slice mode joins the arc's ends to the centre; chord mode would cut straight across
           between them. */
        XSetArcMode(dpy_of(x11_surface(w)), x11_surface(w)->gc, ArcPieSlice);
        fill_arc(x11_surface(w), &x, a, e);
    }
}

/* Strokes the curve alone; no lines are drawn from its ends to the centre. */
static void s_FrameArc(WindowRec w, const Rect *r, intptr_t start, intptr_t extent)
{
    XRectangle x;
    int a, e;
    x_angles(start, extent, &a, &e);
    if (xrect(r, &x))
        frame_arc(x11_surface(w), &x, a, e);
}

/* Round rectangles: the corner ovals are ow x oh, no larger than the rectangle. */
static void round_rect(WindowRec w, const Rect *r, intptr_t ow, intptr_t oh, int frame)
{
    X11Surface *s = x11_surface(w);
    XRectangle x, corner;
    int cw, ch, k;
    if (!xrect(r, &x))
        return;
    cw = ow < 0 ? 0 : ow > x.width ? x.width : (int)ow;
    ch = oh < 0 ? 0 : oh > x.height ? x.height : (int)oh;
    /* A corner oval less than 2 pixels across has no curve to draw, and half of it would be 0, so
       the shape becomes a plain rectangle. */
    if (cw < 2 || ch < 2) {
        if (frame)
            s_FrameRect(w, r);
        else
            s_PaintRect(w, r);
        return;
    }
    /* k goes top-left, top-right, bottom-right, bottom-left, and quadrant must keep that order.
       For a 100 x 60 rectangle at the origin with 20 x 20 ovals, k = 2 places its oval at (80, 40)
       and draws from 270 degrees. */
    for (k = 0; k < 4; ++k) {
        corner.x = (short)((k == 1 || k == 2) ? x.x + x.width - cw : x.x);
        corner.y = (short)(k >= 2 ? x.y + x.height - ch : x.y);
        corner.width = (unsigned short)cw;
        corner.height = (unsigned short)ch;
        /* Quadrants counter-clockwise from the top-left corner: 90..180, 0..90, 270..360, 180..270. */
        {
            static const int quadrant[4] = {90, 0, 270, 180};
            if (frame)
                frame_arc(s, &corner, quadrant[k] * 64, 90 * 64);
            else {
                XSetArcMode(dpy_of(s), s->gc, ArcPieSlice);
                fill_arc(s, &corner, quadrant[k] * 64, 90 * 64);
            }
        }
    }
    if (frame) {
        int lw = s->line_width < 1 ? 1 : s->line_width;
        XRectangle bands[4];
        /* The straight edges run between the middles of the corner ovals, where the quarter arcs
           end. With a width of 100 and cw 20 the top band starts at x 10 and is 80 wide. Doubling
           cw / 2, not using cw, keeps both ends even when cw is odd. */
        bands[0].x = (short)(x.x + cw / 2), bands[0].y = x.y, bands[0].width = (unsigned short)(x.width - 2 * (cw / 2)),
        bands[0].height = (unsigned short)lw;
        bands[1] = bands[0];
        bands[1].y = (short)(x.y + x.height - lw);
        bands[2].x = x.x, bands[2].y = (short)(x.y + ch / 2), bands[2].width = (unsigned short)lw,
        bands[2].height = (unsigned short)(x.height - 2 * (ch / 2));
        bands[3] = bands[2];
        bands[3].x = (short)(x.x + x.width - lw);
        XFillRectangles(dpy_of(s), s->window, s->gc, bands, 4);
    } else {
        XRectangle body[2];
        /* One strip of full height and one of full width leave just the four corner blocks, cw / 2
           by ch / 2, to the pie slices. For 100 x 60 with 20 x 20 ovals these are x 10 to 90 and y
           10 to 50. */
        body[0].x = (short)(x.x + cw / 2), body[0].y = x.y, body[0].width = (unsigned short)(x.width - 2 * (cw / 2)),
        body[0].height = x.height;
        body[1].x = x.x, body[1].y = (short)(x.y + ch / 2), body[1].width = x.width,
        body[1].height = (unsigned short)(x.height - 2 * (ch / 2));
        XFillRectangles(dpy_of(s), s->window, s->gc, body, 2);
    }
}

static void s_PaintRoundRect(WindowRec w, const Rect *r, intptr_t ow, intptr_t oh) { round_rect(w, r, ow, oh, 0); }
static void s_FrameRoundRect(WindowRec w, const Rect *r, intptr_t ow, intptr_t oh) { round_rect(w, r, ow, oh, 1); }
static void s_PaintDot(WindowRec w, const Rect *r) { s_PaintOval(w, r); }

static void s_Point(WindowRec w, int32_t h, int32_t v)
{
    X11Surface *s = x11_surface(w);
    /* X takes 16-bit coordinates, so an untamed 65541 would wrap round to 5 and show up inside the
       window. */
    XDrawPoint(dpy_of(s), s->window, s->gc, tame(h), tame(v));
}

/* ---------------------------------------------------------------------------------------------
 * Polygons: PolyRec vertices are 16-bit pairs, exactly XPoint's layout in values.
 * ------------------------------------------------------------------------------------------- */
static XPoint *xpoints(const int16_t *p, int32_t n, XPoint *local, int32_t room, int closing)
{
    /* Returns local when the points fit in room, otherwise a heap block, so callers compare the
       result with local and nyFree it only when they differ. With closing set, n must be at least
       1 and one more point is stored: 64 vertices then need 65 places and go to the heap. */
    XPoint *pts = local;
    int32_t i, total = n + (closing ? 1 : 0);
    if (total > room) {
        pts = (XPoint *)nyMalloc((size_t)total * sizeof(XPoint));
        /* The loop below writes through pts at once, so this path relies on nyErrMsg not
           returning. */
        if (!pts)
            nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    }
    for (i = 0; i < n; ++i) {
        pts[i].x = p[2 * i];
        pts[i].y = p[2 * i + 1];
    }
    if (closing)
        pts[n] = pts[0];
    return pts;
}

static void s_PaintPoly(WindowRec w, PolyRec *poly, intptr_t arg, intptr_t polyArg)
{
    X11Surface *s = x11_surface(w);
    XPoint local[64], *pts;
    (void)arg;
    (void)polyArg;
    if (poly->count < 3)
        return;
    pts = xpoints(poly->vertices, poly->count, local, 64, 0);
    /* Complex makes no promise to the server about the outline, which may be concave or cross
       itself. X joins the last point to the first when filling, so no closing point is asked for. */
    XFillPolygon(dpy_of(s), s->window, s->gc, pts, poly->count, Complex, CoordModeOrigin);
    if (pts != local)
        nyFree(pts);
}

static void s_DrawPoly(WindowRec w, PolyRec *poly, intptr_t arg, intptr_t polyArg)
{
    X11Surface *s = x11_surface(w);
    const int16_t *p = poly->vertices;
    int32_t n = poly->count;
    XPoint local[64], *pts;
    int closing;
    (void)arg;
    (void)polyArg;
    if (n < 1)
        return;
    if (n == 1) {
        XDrawPoint(dpy_of(s), s->window, s->gc, p[0], p[1]);
        return;
    }
    /* The last vertex sits at 2n - 2 and 2n - 1. A square given as 4 distinct corners gets a fifth
       point back to the start; an outline that already ends where it began does not. Two vertices
       stay a single segment, not drawn there and back. */
    closing = n > 2 && (p[0] != p[2 * n - 2] || p[1] != p[2 * n - 1]);
    pts = xpoints(p, n, local, 64, closing);
    XDrawLines(dpy_of(s), s->window, s->gc, pts, n + closing, CoordModeOrigin);
    if (pts != local)
        nyFree(pts);
}

static void s_RenderPoly(WindowRec w, PolyRec *poly, ColorSpec *spec) { drRenderPoly(w, poly, spec); }

/* ---------------------------------------------------------------------------------------------
 * Lines.
 * ------------------------------------------------------------------------------------------- */
static void apply_line_attributes(X11Surface *s)
{
    /* Lengths of drawn and skipped stretches in turn, in units of the line width. Types other than
       1 to 3 have no pattern and draw solid. */
    static const char dash_1[] = {8, 4}, dash_2[] = {2, 2}, dash_3[] = {8, 3, 2, 3};
    /* line_cap and line_join index these tables directly, so they must stay within 0..2;
       s_SetLineCap and s_SetLineJoin see to that for the values they store. */
    static const int caps[3] = {CapButt, CapRound, CapProjecting};
    static const int joins[3] = {JoinMiter, JoinRound, JoinBevel};
    const char *runs = s->line_type == 1 ? dash_1 : s->line_type == 2 ? dash_2 : s->line_type == 3 ? dash_3 : 0;
    int n = s->line_type == 3 ? 4 : 2, i;
    int lw = s->line_width < 1 ? 1 : s->line_width;
    char scaled[4];
    /* Width 1 is drawn as X's thin line, the pixel-exact Bresenham path. */
    XSetLineAttributes(dpy_of(s), s->gc, lw == 1 ? 0 : (unsigned)lw, runs ? LineOnOffDash : LineSolid,
                       caps[s->line_cap], joins[s->line_join]);
    if (runs) {
        /* At width 3 the pattern 8, 4 becomes 24, 12. At width 32 the 8 would become 256, which
           does not fit a char, so it stops at 127. No entry can reach 0, which X rejects as a dash
           length. */
        for (i = 0; i < n; ++i) {
            int v = runs[i] * lw;
            scaled[i] = (char)(v > 127 ? 127 : v);
        }
        XSetDashes(dpy_of(s), s->gc, 0, scaled, n);
    }
}

static void s_SetLineType(WindowRec w, int32_t type)
{
    X11Surface *s = x11_surface(w);
    s->line_type = type;
    /* XSetLineAttributes takes width, style, cap and join together, so each setter stores its one
       value and sends the whole set again. */
    apply_line_attributes(s);
}

static void s_SetLineWidth(WindowRec w, intptr_t width, intptr_t unused)
{
    X11Surface *s = x11_surface(w);
    (void)unused;
    /* The width is held to 1..256. Applying it also rebuilds the dashes, whose lengths scale with
       it. */
    s->line_width = width < 1 ? 1 : width > 256 ? 256 : (int32_t)width;
    apply_line_attributes(s);
}

static void s_SetLineJoin(WindowRec w, intptr_t join)
{
    X11Surface *s = x11_surface(w);
    /* An unknown join becomes 0, the miter, and not the nearest valid value: 7 gives 0, not 2.
       Caps work the same way, with butt ends as 0. */
    s->line_join = join < 0 || join > 2 ? 0 : (int)join;
    apply_line_attributes(s);
}

static void s_SetLineCap(WindowRec w, intptr_t cap)
{
    X11Surface *s = x11_surface(w);
    s->line_cap = cap < 0 || cap > 2 ? 0 : (int)cap;
    apply_line_attributes(s);
}

static void s_MoveTo(WindowRec w, int16_t h, int16_t v)
{
    X11Surface *s = x11_surface(w);
    s->pen_h = h;
    s->pen_v = v;
}

static void s_LineTo(WindowRec w, int16_t h, int16_t v)
{
    X11Surface *s = x11_surface(w);
    /* Drawn from the old pen position before the pen moves, so successive calls make a connected
       line from the last s_MoveTo. */
    XDrawLine(dpy_of(s), s->window, s->gc, s->pen_h, s->pen_v, h, v);
    s->pen_h = h;
    s->pen_v = v;
}

/* points: count vertex pairs, horizontal first. The pen is not moved. */
static void s_PolyLine(WindowRec w, const int16_t *points, int32_t count, intptr_t arg)
{
    X11Surface *s = x11_surface(w);
    XPoint local[64], *pts;
    (void)arg;
    if (count < 2)
        return;
    /* No closing point is asked for: unlike s_DrawPoly, the line stays open. Fewer than two points
       make no segment and have returned above. */
    pts = xpoints(points, count, local, 64, 0);
    XDrawLines(dpy_of(s), s->window, s->gc, pts, count, CoordModeOrigin);
    if (pts != local)
        nyFree(pts);
}

/* ---------------------------------------------------------------------------------------------
 * Clipping: the region is the layer's X region; the window reads it and does not own it.
 * ------------------------------------------------------------------------------------------- */
void x11_apply_clip(X11Surface *s)
{
    /* XSetRegion copies the region into the context, so rectangles added to the region later take
       effect only when this runs again. A null clip lifts clipping altogether. */
    if (s->clip)
        XSetRegion(dpy_of(s), s->gc, s->clip);
    else
        XSetClipMask(dpy_of(s), s->gc, None);
    /* Xft keeps a clip of its own and ignores the one in the context, so text would run past the
       region if only the context were set. The surface may have no XftDraw, in which case there is
       nothing to update. */
    if (s->draw) {
        if (s->clip)
            XftDrawSetClip(s->draw, s->clip);
        else
            XftDrawSetClip(s->draw, 0);
    }
}

static void s_SetClipRegion(WindowRec w, void *region)
{
    X11Surface *s = x11_surface(w);
    /* Only the pointer is kept, and later calls of x11_apply_clip and s_GetClipRegion use it
       again, so the region must outlive its time here. Set another region, or null, before
       destroying it. */
    s->clip = (Region)region;
    x11_apply_clip(s);
}

static void *s_GetClipRegion(WindowRec w) { return (void *)x11_surface(w)->clip; }

/* Must run after x11_create_methods has given every slot its default; in the other order the
   defaults would replace these operations. */
void x11_install_shape_operations(MethodRec m)
{
    swm_PaintRect(m, s_PaintRect);
    swm_FrameRect(m, s_FrameRect);
    swm_EraseRect(m, s_EraseRect);
    swm_PaintRoundRect(m, s_PaintRoundRect);
    swm_FrameRoundRect(m, s_FrameRoundRect);
    swm_PaintOval(m, s_PaintOval);
    swm_FrameOval(m, s_FrameOval);
    swm_PaintArc(m, s_PaintArc);
    swm_FrameArc(m, s_FrameArc);
    swm_PaintDot(m, s_PaintDot);
    swm_Point(m, s_Point);
    swm_PaintPoly(m, s_PaintPoly);
    swm_DrawPoly(m, s_DrawPoly);
    swm_RenderPoly(m, s_RenderPoly);
    swm_MoveTo(m, s_MoveTo);
    swm_LineTo(m, s_LineTo);
    swm_PolyLine(m, s_PolyLine);
    swm_SetLineType(m, s_SetLineType);
    swm_SetLineWidth(m, s_SetLineWidth);
    swm_SetLineJoin(m, s_SetLineJoin);
    swm_SetLineCap(m, s_SetLineCap);
    swm_SetClipRegion(m, s_SetClipRegion);
    swm_GetClipRegion(m, s_GetClipRegion);
}
