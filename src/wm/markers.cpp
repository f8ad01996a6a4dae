// Marker drawing, built from the other window operations.
#include "wm/wm_internal.h"

#include "geo/geo_internal.h"

#include <cmath>

namespace {

using qzgeo::t16;
using qzgeo::trunc32;

// Shared by every call so that drawing markers never allocates.
int16_t g_markerPoints[2 * GEO_MARKER_POLY_MAX];
PolyRec g_markerPoly = {g_markerPoints, 0};

void select_color(WindowRec w, int16_t kind, intptr_t color)
{
    if (kind == ColorKindPtr)
        wm_SetFGColorPtr(w, reinterpret_cast<ColorPtr>(color));
    else if (kind == ColorKindIndex)
        wm_SetFGColormapIndex(w, static_cast<int32_t>(color));
}

Rect box(double x, double y, double r)
{
    Rect rect;
    guiSetRect(&rect, trunc32(x - r), trunc32(y - r), trunc32(x + r), trunc32(y + r));
    return rect;
}

void plus_strokes(WindowRec w, const double *pts, int32_t count, double hd)
{
    for (int32_t i = 0; i < count; ++i) {
        const double x = pts[3 * i], y = pts[3 * i + 1];
        wm_MoveTo(w, t16(x - hd), t16(y));
        wm_LineTo(w, t16(x + hd), t16(y));
        wm_MoveTo(w, t16(x), t16(y - hd));
        wm_LineTo(w, t16(x), t16(y + hd));
    }
}

void cross_strokes(WindowRec w, const double *pts, int32_t count, double px)
{
    const double d = t16(px / (std::sqrt(2.0) * 2.0));
    for (int32_t i = 0; i < count; ++i) {
        const double x = pts[3 * i], y = pts[3 * i + 1];
        wm_MoveTo(w, t16(x - d), t16(y - d));
        wm_LineTo(w, t16(x + d), t16(y + d));
        wm_MoveTo(w, t16(x + d), t16(y - d));
        wm_LineTo(w, t16(x - d), t16(y + d));
    }
}

void pixels(WindowRec w, const double *pts, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        wm_Point(w, trunc32(pts[3 * i]), trunc32(pts[3 * i + 1]));
}

} // namespace

extern "C" {

void wm_DrawMarkers(WindowRec w, const double *pts, int32_t count)
{
    MethodRec m = qz_methods(w);
    const int32_t type = m->LineMarker;
    const double px = (wm_PixelWidthPerIn(w) / 72.0) * m->MarkerSize;
    const int16_t sz = t16(px);

    const ColorSpec saved = m->CurrentColor;
    const int32_t savedLineType = m->LineType;

    const ColorSpec marker = m->MarkerColor;
    select_color(w, marker.edgeKind, marker.edgeColor);
    wm_SetLineType(w, 0);

    if (count <= 0) {
        // No marker, so no fill color may be left selected either.
    } else if (sz <= 1 || (type == MarkerPoint && px <= 6.0)) {
        if (marker.edgeKind != ColorKindNone) {
            pixels(w, pts, count);
        } else if (marker.faceKind != ColorKindNone && type != MarkerPlus && type != MarkerAsterisk &&
                   type != MarkerPoint && type != MarkerCross) {
            if (marker.faceKind == ColorKindPtr)
                wm_SetFGColorPtr(w, reinterpret_cast<ColorPtr>(marker.faceColor));
            else
                wm_SetFGColormapIndex(w, static_cast<int32_t>(marker.faceColor));
            pixels(w, pts, count);
        }
    } else {
        const int16_t half = t16(px * 0.5);
        const double hd = half;
        switch (type) {
        case MarkerPlus:
        case MarkerAsterisk:
            if (marker.edgeKind != ColorKindNone) {
                plus_strokes(w, pts, count, hd);
                if (type == MarkerAsterisk)
                    cross_strokes(w, pts, count, px);
            }
            break;
        case MarkerCross:
            if (marker.edgeKind != ColorKindNone)
                cross_strokes(w, pts, count, px);
            break;
        case MarkerCircle:
            if (marker.faceKind != ColorKindNone) {
                select_color(w, marker.faceKind, marker.faceColor);
                for (int32_t i = 0; i < count; ++i) {
                    const Rect r = box(pts[3 * i], pts[3 * i + 1], hd);
                    wm_PaintOval(w, &r);
                }
            }
            if (marker.edgeKind != ColorKindNone) {
                select_color(w, marker.edgeKind, marker.edgeColor);
                for (int32_t i = 0; i < count; ++i) {
                    const Rect r = box(pts[3 * i], pts[3 * i + 1], hd);
                    wm_FrameOval(w, &r);
                }
            }
            break;
        case MarkerPoint:
            if (marker.edgeKind != ColorKindNone) {
                int16_t r = t16(px / 6.0);
                if (r == 1)
                    r = 2;
                for (int32_t i = 0; i < count; ++i) {
                    const Rect rect = box(pts[3 * i], pts[3 * i + 1], r);
                    wm_PaintDot(w, &rect);
                }
            }
            break;
        case MarkerNone:
            break;
        default:
            // Types without an outline (above 13, below 0) draw nothing rather than whatever
            // outline an earlier call left behind.
            if (type < MarkerSquare || type > MarkerHexagram)
                break;
            for (int32_t i = 0; i < count; ++i) {
                const GeoPoint center = {t16(pts[3 * i]), t16(pts[3 * i + 1])};
                geoGetMarkerPoly(type, half, center, &g_markerPoly);
                if (g_markerPoly.count > 0) {
                    wm_SetLineJoin(w, 0);
                    wm_RenderPoly(w, &g_markerPoly, &m->MarkerColor);
                }
            }
            break;
        }
    }

    if (saved.faceKind == ColorKindPtr)
        wm_SetFGColorPtr(w, reinterpret_cast<ColorPtr>(saved.faceColor));
    else if (saved.faceKind == ColorKindIndex)
        wm_SetFGColormapIndex(w, static_cast<int32_t>(saved.faceColor));
    wm_SetLineType(w, savedLineType);
}

void wm_DrawMarker(WindowRec w, int32_t h, int32_t v)
{
    const double point[2] = {static_cast<double>(h), static_cast<double>(v)};
    wm_DrawMarkers(w, point, 1);
}

} // extern "C"
