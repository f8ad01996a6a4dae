// Small drawing helpers: rectangle mapping, clip regions, rectangle polygons, CMYK, ColorSpec
// polygons.
#include "qzgui/image.h"

#include "geo/geo_internal.h"

#include <cmath>

namespace {

// Maps points from one rectangle to another, builds regions and polygons from rectangles, splits a
// color into CMYK and paints polygons. The polygon builder fills one static record and returns its
// address, so a result lasts only until the next call and must not be freed. The painter works on
// a window through the wm_ calls, setting a foreground color before it paints or outlines.
int16_t g_rectPoints[8];
PolyRec g_rectPoly = {g_rectPoints, 0};

bool flipped(const Rect *r) { return r->top > r->bottom; }

// Differences of 32-bit coordinates are exact in double, and cannot overflow there.
double diff(int32_t a, int32_t b) { return static_cast<double>(a) - static_cast<double>(b); }

} // namespace

extern "C" {

void drLocal2Global(const Rect *from, const Rect *to, int32_t *x, int32_t *y)
{
    using qzgeo::add32;
    using qzgeo::sub32;
    // sx keeps its sign, so a left-right reversal mirrors x by itself. sy has no sign; the
    // orientation tests below decide the direction of y.
    const double sx = diff(to->right, to->left) / diff(from->right, from->left);
    const double sy = std::fabs(diff(to->bottom, to->top)) / std::fabs(diff(from->bottom, from->top));

    const int16_t ox = qzgeo::t16(sx * diff(*x, from->left));
    *x = qzgeo::low16(add32(to->left, ox));

    // y is measured from the smaller edge. With equal orientations it is added to the target's
    // smaller edge, otherwise subtracted from the larger. From top 0, bottom 10 to top 100, bottom
    // 0, y = 2 gives dy = 20 and the result 80.
    const int32_t b = flipped(from) ? from->bottom : from->top;
    const int16_t dy = qzgeo::t16(sy * diff(*y, b));
    if (flipped(from) == flipped(to))
        *y = add32(flipped(to) ? to->bottom : to->top, dy);
    else
        *y = sub32(flipped(to) ? to->top : to->bottom, dy);
}

void *drRect2ClipRegion(const Rect *rect)
{
    void *region = ws_CreateClipRegion();
    ws_UnionRectRegion(rect, region);
    return region;
}

PolyRec *drRect2Polygon2(const Rect *rect)
{
    using qzgeo::low16;
    // The record is handed out writable, so pointer and count are set again on each call.
    g_rectPoly.vertices = g_rectPoints;
    g_rectPoly.count = 4;
    g_rectPoints[0] = low16(rect->left);
    g_rectPoints[1] = low16(rect->top);
    g_rectPoints[2] = low16(rect->left);
    g_rectPoints[3] = low16(rect->bottom);
    g_rectPoints[4] = low16(rect->right);
    g_rectPoints[5] = low16(rect->bottom);
    g_rectPoints[6] = low16(rect->right);
    g_rectPoints[7] = low16(rect->top);
    return &g_rectPoly;
}

void drRgb2Cmyk(ColorPtr color, double *c, double *m, double *y, double *k)
{
    const double cc = 1.0 - get_ColorPtr_red(color);
    const double mm = 1.0 - get_ColorPtr_green(color);
    const double yy = 1.0 - get_ColorPtr_blue(color);
    const double t = mm < yy ? mm : yy;
    // Black is the smallest of the three complements, and the rest is not rescaled: RGB 0.5, 0.25,
    // 0 gives complements 0.5, 0.75, 1, so k = 0.5 and c, m, y = 0, 0.25, 0.5.
    const double kk = cc < t ? cc : t;
    *c = cc - kk;
    *m = mm - kk;
    *y = yy - kk;
    *k = kk;
}

void drRenderPoly(WindowRec window, PolyRec *poly, ColorSpec *spec)
{
    if (spec->faceKind != ColorKindNone) {
        // In draw mode 1 no color is set, and the argument is zeroed in the caller's own spec,
        // where it stays zero after the call.
        if (wm_GetDrawMode(window) == 1)
            spec->faceArg = 0;
        else if (spec->faceKind == ColorKindIndex)
            wm_SetFGColormapIndex(window, static_cast<int32_t>(spec->faceColor));
        else if (spec->faceKind == ColorKindPtr)
            wm_SetFGColorPtr(window, reinterpret_cast<ColorPtr>(spec->faceColor));
        wm_PaintPoly(window, poly, spec->faceArg, spec->polyArg);
    }
    // The edge comes after the face so that the fill does not cover it.
    if (spec->edgeKind != ColorKindNone) {
        if (wm_GetDrawMode(window) == 1)
            spec->edgeArg = 0;
        else if (spec->edgeKind == ColorKindIndex)
            wm_SetFGColormapIndex(window, static_cast<int32_t>(spec->edgeColor));
        else if (spec->edgeKind == ColorKindPtr)
            wm_SetFGColorPtr(window, reinterpret_cast<ColorPtr>(spec->edgeColor));
        wm_DrawPoly(window, poly, spec->edgeArg, spec->polyArg);
    }
}

} // extern "C"
