// Reference models of marker outlines, marker hit-testing and marker drawing, written straight
// from the described arithmetic and kept apart from the library's code, for differential tests.
#pragma once
#include "qzgui/qzgui.h"
#include "recording_driver.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace model {

using Pts = std::vector<std::pair<int, int>>;

// Keeps the low 16 bits and reads them as signed, so values wrap instead of clamping: 32768
// becomes -32768 and 40000 becomes -25536.
inline int16_t w16(long long v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// Truncation toward zero with the out-of-range and NaN rules of the drawing code.
inline int32_t trunc(double d)
{
    // NaN has to be caught first, since it fails both range comparisons below and casting it to an
    // integer is undefined. Its sign bit picks the limit.
    if (std::isnan(d))
        return std::signbit(d) ? INT32_MIN : INT32_MAX;
    if (d >= 2147483647.0)
        return INT32_MAX;
    if (d <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(d);
}
// Saturates to 32 bits and then wraps to 16, so huge inputs don't end at the 16-bit limits: 1e10
// becomes INT32_MAX and then -1, while -1e10 becomes INT32_MIN and then 0.
inline int16_t t16(double d) { return w16(trunc(d)); }

// Returns a closed ring, with the first vertex repeated at the end, for types 5 to 12 and an empty
// list for the rest.
inline Pts outline(int type, int s, int x, int y)
{
    // B truncates while H and W round up, so the order of rounding matters. For s = 6, B is 7
    // (from 7.998), H is 4 (from 3.5) and W is 7 (from 6.06).
    int B = static_cast<int>(s * 1.333);
    int H = static_cast<int>(std::ceil(B * 0.5));
    int W = static_cast<int>(std::ceil(B * 0.866));
    Pts v;
    switch (type) {
    case 5: {
        int D = static_cast<int>(std::ceil(s * 0.78));
        v = {{x - D, y - D}, {x + D, y - D}, {x + D, y + D}, {x - D, y + D}, {x - D, y - D}};
        break;
    }
    case 6: v = {{x, y + B}, {x + s, y}, {x, y - B}, {x - s, y}, {x, y + B}}; break;
    case 7: v = {{x, y + B}, {x + W, y - H}, {x - W, y - H}, {x, y + B}}; break;
    case 8: v = {{x - W, y + H}, {x + W, y + H}, {x, y - B}, {x - W, y + H}}; break;
    case 9: v = {{x - H, y + W}, {x + B, y}, {x - H, y - W}, {x - H, y + W}}; break;
    case 10: v = {{x - B, y}, {x + H, y + W}, {x + H, y - W}, {x - B, y}}; break;
    case 11: {
        const double p1 = 0.95106, p2 = 0.58779, p3 = 0.30902, p4 = 0.80902, r = 0.4;
        double X = x, Y = y, S = s;
        // The star truncates after adding the center, so its shape depends on position. With s =
        // 10, v0 is -3 for a center at y = 0 but 96, four above the center, for y = 100.
        auto T = [](double d) { return static_cast<int>(d); };
        int v0 = T(Y - p3 * S), v5 = T(Y + (r * p3) * S), v6 = T(Y + p4 * S);
        v = {{T(X - p1 * S), v0},       {T(X - (r * p2) * S), v0}, {x, y - s},
             {T(X + (r * p2) * S), v0}, {T(X + p1 * S), v0},       {T(X + (r * p1) * S), v5},
             {T(X + p2 * S), v6},       {x, T(Y + r * S)},         {T(X - p2 * S), v6},
             {T(X - (r * p1) * S), v5}, {T(X - p1 * S), v0}};
        break;
    }
    case 12: {
        // Here the offsets are truncated before the center is added, which keeps the shape
        // symmetric wherever it sits. For s = 10 they are a = 8, b = 5, c = 2 and d = 10.
        int a = static_cast<int>(0.8660254 * s), b = static_cast<int>(0.5 * s);
        int c = static_cast<int>(0.288675 * s), d = static_cast<int>(1.0 * s);
        v = {{x - a, y - b}, {x - c, y - b}, {x, y - d}, {x + c, y - b}, {x + a, y - b},
             {x + b, y},     {x + a, y + b}, {x + c, y + b}, {x, y + d}, {x - c, y + b},
             {x - a, y + b}, {x - b, y},     {x - a, y - b}};
        break;
    }
    default: break;
    }
    for (auto &p : v)
        p = {w16(p.first), w16(p.second)};
    return v;
}

// The fan-of-triangles test after the tolerance box.
inline int in_polygon(int ph, int pv, double tolerance, const Pts &poly)
{
    // The tolerance widens only this bounding box, not the triangles tested later. A tolerance of
    // 5 gives a margin of 2 + 1 = 3.
    long long m = static_cast<long long>(trunc(tolerance * 0.5)) + 1;
    long long minh = 32767, minv = 32767, maxh = -32768, maxv = -32768;
    for (auto &p : poly) {
        minh = std::min<long long>(minh, p.first);
        maxh = std::max<long long>(maxh, p.first);
        minv = std::min<long long>(minv, p.second);
        maxv = std::max<long long>(maxv, p.second);
    }
    if (ph < minh - m || ph > maxh + m || pv < minv - m || pv > maxv + m)
        return 0;
    if (poly.size() < 3)
        return 0;
    // Each triangle joins vertex 0 to two neighboring vertices, and the point is solved as s * a +
    // t * b from vertex 0. With a = (4, 0), b = (0, 4) and the point (1, 1), t = 4 / 16 and s = 1
    // / 4, which is inside.
    double oh = poly[0].first, ov = poly[0].second;
    for (size_t i = 2; i < poly.size(); ++i) {
        double px = ph - oh, py = pv - ov;
        double ax = poly[i - 1].first - oh, ay = poly[i - 1].second - ov;
        double bx = poly[i].first - oh, by = poly[i].second - ov;
        double s, t;
        // The general formula divides by ax, so an edge with no horizontal extent takes t from the
        // horizontal equation alone.
        if (ax != 0) {
            t = (py * ax - px * ay) / (by * ax - bx * ay);
            s = (px - t * bx) / ax;
        } else {
            t = px / bx;
            s = (py - t * by) / ay;
        }
        // Triangles without area, such as the one made by the repeated closing vertex, divide by
        // zero. The resulting infinities and NaNs fail these comparisons, so they add no hits.
        if (t >= 0 && t <= 1 && s >= 0 && s + t <= 1)
            return 1;
    }
    return 0;
}

inline int in_circle(int ph, int pv, int ch, int cv, double r)
{
    double dx = ph - ch, dy = pv - cv;
    // Points on the circle itself count: an offset of (3, 4) with r = 5 compares 25 with 25.
    return std::pow(dx, 2.0) + std::pow(dy, 2.0) <= std::pow(r, 2.0) ? 1 : 0;
}

inline int hit(double pixelsPerPoint, int ph, int pv, int type, int size, int tol, int ch, int cv)
{
    int S = w16(trunc(size * pixelsPerPoint));
    int half = S / 2, t = tol / 2;
    // For S = 10 and tol = 3, half is 5 and reach is 8. This square applies to every type, so it
    // also trims the type 1 circle, whose radius of 9 would otherwise accept an offset of (9, 0).
    long long reach = static_cast<long long>(half) + tol;
    long long dh = std::llabs(ph - ch), dv = std::llabs(pv - cv);
    if (dh > reach || dv > reach)
        return 0;
    if (type < 0 || type > 12)
        return 0;
    if (type == 0 || type == 2) {
        int T = w16(t);
        bool vbar = dh <= T + 1 && dv <= half + 1;
        bool hbar = dh <= half + 1 && dv <= T + 1;
        if (vbar || hbar)
            return 1;
        // Type 0 is settled by its two bars, whereas a type 2 point that misses them still gets
        // the diagonal test.
        if (type == 0)
            return 0;
    }
    if (type == 0 || type == 2 || type == 4) {
        double q = std::sqrt(2.0);
        // A places the notches between the arms on the axes, and P and Q place the corners of the
        // arm ends. With half = 10 and tol = 4, A is 4, e is 1, Q is 10 and P is 6.
        int A = w16(trunc(tol / q)) + 2;
        int e = w16(trunc((tol * 0.5) / q));
        double u = half / q;
        int Q = w16(trunc(u + e + 2.0));
        int P = w16(trunc(u - e));
        Pts cross = {{ch - P, cv + Q}, {ch, cv + A},     {ch + P, cv + Q}, {ch + Q, cv + P},
                     {ch + A, cv},     {ch + Q, cv - P}, {ch + P, cv - Q}, {ch, cv - A},
                     {ch - P, cv - Q}, {ch - Q, cv - P}, {ch - A, cv},     {ch - Q, cv + P}};
        for (auto &p : cross)
            p = {w16(p.first), w16(p.second)};
        return in_polygon(ph, pv, tol, cross);
    }
    if (type == 1)
        return in_circle(ph, pv, ch, cv, static_cast<double>(static_cast<long long>(half) + tol) + 1.0);
    if (type == 3)
        return in_circle(ph, pv, ch, cv, static_cast<double>(static_cast<long long>(S / 6) + tol) + 1.0);
    // The outline is built from the full size S, while draw passes half the size. The reach test
    // above still holds hits to half + tol along each axis.
    return in_polygon(ph, pv, tol, outline(type, S, ch, cv));
}

// What the recording driver sees for one wm_DrawMarkers call in draw mode 0.
struct DrawState {
    double ppi = 72.0;
    double markerSize = 1.0;
    // Matches no shape branch in draw, although the Point path for tiny sizes still accepts it.
    int type = 13;
    ColorSpec marker{};   // face: fill, edge: frame
    ColorSpec current{};  // foreground before the call
    int lineType = 0;
};

// Builds the text that must equal the recorded call character for character: MoveTo with 3 and 4
// gives "MoveTo(w, 3, 4)".
inline std::string call(const std::string &name, const std::vector<std::string> &args)
{
    std::string s = name + "(w";
    for (auto &a : args)
        s += ", " + a;
    return s + ")";
}

// Points come as triples, of which only the first two values are read. The calls are listed in the
// order they are expected, so moving a push_back changes the model.
inline std::vector<std::string> draw(const DrawState &st, const double *pts, int count)
{
    using qztest::fmt;
    std::vector<std::string> out;
    // Kind 2 carries a pointer and kind 1 a colormap index. Other nonzero kinds emit a call only
    // when the last argument is true, as it is for the fill color of tiny markers.
    auto select = [&](int kind, intptr_t color, bool otherKindsAsIndex) {
        if (kind == 2)
            out.push_back(call("SetFGColorPtr", {fmt(reinterpret_cast<ColorPtr>(color))}));
        else if (kind == 1 || (otherKindsAsIndex && kind != 0))
            out.push_back(call("SetFGColormapIndex", {fmt(static_cast<int32_t>(color))}));
    };
    auto move = [&](int16_t h, int16_t v) { out.push_back(call("MoveTo", {fmt(h), fmt(v)})); };
    auto line = [&](int16_t h, int16_t v) { out.push_back(call("LineTo", {fmt(h), fmt(v)})); };
    auto rect = [&](const char *op, double x, double y, double r) {
        Rect rc;
        rc.left = trunc(x - r);
        rc.top = trunc(y - r);
        rc.right = trunc(x + r);
        rc.bottom = trunc(y + r);
        out.push_back(call(op, {fmt(static_cast<const Rect *>(&rc))}));
    };

    out.push_back(call("PixelWidthPerIn", {}));
    double px = (st.ppi / 72.0) * st.markerSize;
    // The wrap matters for huge markers: 40000 pixels becomes -25536, which takes the Point path
    // below.
    int sz = t16(px);
    int type = st.type;
    const ColorSpec &mk = st.marker;
    select(mk.edgeKind, mk.edgeColor, false);
    out.push_back(call("SetLineType", {fmt(int32_t{0})}));

    if (count <= 0) {
        // nothing drawn and no fill color selected
    } else if (sz <= 1 || (type == 3 && px <= 6.0)) {
        bool frame = mk.edgeKind != 0;
        // Without a frame, a tiny marker falls back to its face color, but not for types 0, 2, 3
        // and 4.
        bool fill = !frame && mk.faceKind != 0 && type != 0 && type != 2 && type != 3 && type != 4;
        if (fill)
            select(mk.faceKind, mk.faceColor, true);
        if (frame || fill)
            for (int i = 0; i < count; ++i)
                out.push_back(call("Point", {fmt(trunc(pts[3 * i])), fmt(trunc(pts[3 * i + 1]))}));
    } else {
        int16_t half = t16(px * 0.5);
        // The half size is already whole, but each endpoint is truncated after the addition: x =
        // 10.6 with hd = 3 runs from 7 to 13.
        double hd = half;
        auto plus = [&]() {
            for (int i = 0; i < count; ++i) {
                double x = pts[3 * i], y = pts[3 * i + 1];
                move(t16(x - hd), t16(y));
                line(t16(x + hd), t16(y));
                move(t16(x), t16(y - hd));
                line(t16(x), t16(y + hd));
            }
        };
        auto cross = [&]() {
            double d = t16(px / (std::sqrt(2.0) * 2.0));
            for (int i = 0; i < count; ++i) {
                double x = pts[3 * i], y = pts[3 * i + 1];
                move(t16(x - d), t16(y - d));
                line(t16(x + d), t16(y + d));
                move(t16(x + d), t16(y - d));
                line(t16(x - d), t16(y + d));
            }
        };
        if (type == 0 || type == 2) {
            if (mk.edgeKind != 0) {
                plus();
                if (type == 2)
                    cross();
            }
        } else if (type == 4) {
            if (mk.edgeKind != 0)
                cross();
        } else if (type == 1) {
            if (mk.faceKind != 0) {
                select(mk.faceKind, mk.faceColor, false);
                for (int i = 0; i < count; ++i)
                    rect("PaintOval", pts[3 * i], pts[3 * i + 1], hd);
            }
            if (mk.edgeKind != 0) {
                // The fill may have changed the foreground, so the edge color is selected again
                // before the frames.
                select(mk.edgeKind, mk.edgeColor, false);
                for (int i = 0; i < count; ++i)
                    rect("FrameOval", pts[3 * i], pts[3 * i + 1], hd);
            }
        } else if (type == 3) {
            if (mk.edgeKind != 0) {
                int r = t16(px / 6.0);
                // A dot of 7 pixels gives 7 / 6, truncated to 1 and raised to 2; one of 18 pixels
                // keeps its radius of 3.
                if (r == 1)
                    r = 2;
                for (int i = 0; i < count; ++i)
                    rect("PaintDot", pts[3 * i], pts[3 * i + 1], r);
            }
        } else if (type >= 5 && type <= 12) {
            for (int i = 0; i < count; ++i) {
                Pts o = outline(type, half, t16(pts[3 * i]), t16(pts[3 * i + 1]));
                std::vector<int16_t> xy;
                for (auto &p : o) {
                    xy.push_back(static_cast<int16_t>(p.first));
                    xy.push_back(static_cast<int16_t>(p.second));
                }
                // The record only points into xy, so it has to be formatted before this iteration
                // ends.
                PolyRec pr{xy.data(), static_cast<int32_t>(o.size())};
                out.push_back(call("SetLineJoin", {fmt(int64_t{0})}));
                out.push_back(call("RenderPoly", {fmt(&pr), fmt(&st.marker)}));
            }
        }
    }
    // The foreground and line type are put back even when count is zero or negative.
    select(st.current.faceKind, st.current.faceColor, false);
    int lt = st.lineType;
    out.push_back(call("SetLineType", {fmt(int32_t(lt >= 0 && lt <= 3 ? lt : 0))}));
    return out;
}

} // namespace model
