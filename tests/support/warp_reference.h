// The literal WarpTriangle: span records over every scanline of the Rect, filled pixel by pixel.
#pragma once

#include "qzgui/poly.h"

#include <cstdlib>
#include <vector>

namespace qztest {

// Rasterises one textured triangle into values and mask. The three edges are walked first with an
// integer line stepper, and each visited pixel can widen the left and right ends kept for its
// scanline; the rows are filled between those ends afterwards. Texture coordinates travel as fixed
// point with 19 fractional bits, so 0.5 becomes 262144. Output is addressed relative to rect, so
// the points have to lie inside it, and pixels that are not covered keep what the arrays held.
inline void warp_reference(const int16_t *pts, Rect rect, uint32_t texH, uint32_t texW, const double *tc,
                           const uint32_t *tex, int32_t colorCount, uint32_t *values, uint8_t *mask)
{
    if (colorCount < 1) return;
    struct Span {
        int16_t xLeft, xRight;
        int32_t uLeft, uRight, vLeft, vRight;
    };
    int32_t fu[3], fv[3];
    for (int k = 0; k < 3; ++k) {
        fu[k] = static_cast<int32_t>(utRound(tc[2 * k] * 524288.0));
        fv[k] = static_cast<int32_t>(utRound(tc[2 * k + 1] * 524288.0));
    }
    // Any x from 0 to 32766 replaces both start values, so an xRight still at -1 later means that
    // no edge touched the row.
    std::vector<Span> spans(rect.bottom - rect.top + 1, Span{32767, -1, 0, 0, 0, 0});
    auto record = [&](int32_t x, int32_t y, int32_t u, int32_t v) {
        Span &s = spans.at(y - rect.top);
        if (s.xLeft > x) {
            s.xLeft = static_cast<int16_t>(x);
            s.uLeft = u;
            s.vLeft = v;
        }
        if (s.xRight < x) {
            s.xRight = static_cast<int16_t>(x);
            s.uRight = u;
            s.vRight = v;
        }
    };
    auto walk = [&](int a, int b) {
        int32_t xa = pts[2 * a], ya = pts[2 * a + 1], xb = pts[2 * b], yb = pts[2 * b + 1];
        if (xa == -32768 || ya == -32768 || xb == -32768 || yb == -32768) return;
        int32_t dx = xb - xa, dy = yb - ya, adx = std::abs(dx), ady = std::abs(dy);
        // With dy 0 the sign comes out as -1, but err then stays negative and y never moves.
        int32_t s = ((dx > 0 && dy > 0) || (dx < 0 && dy < 0)) ? 1 : -1;
        if (adx > ady) {
            int32_t du = (fu[b] - fu[a]) / adx, dv = (fv[b] - fv[a]) / adx;
            int32_t x = xa, y = ya, u = fu[a], v = fv[a];
            if (xa > xb) {
                // The walk goes left to right, so starting from b reverses the direction and both
                // steps change sign.
                x = xb, y = yb, u = fu[b], v = fv[b], du = -du, dv = -dv;
            }
            int32_t err = 2 * ady - adx;
            for (int32_t i = 0; i < adx + 1; ++i) {
                record(x, y, u, v);
                if (err > 0) {
                    err += 2 * (ady - adx);
                    y += s;
                } else {
                    err += 2 * ady;
                }
                x += 1, u += du, v += dv;
            }
        } else {
            // This branch has adx <= ady, so ady is 0 only when both ends coincide; one pixel is
            // then recorded without dividing.
            int32_t du = ady ? (fu[b] - fu[a]) / ady : 0, dv = ady ? (fv[b] - fv[a]) / ady : 0;
            int32_t x = xa, y = ya, u = fu[a], v = fv[a];
            if (ya < yb) {
                x = xb, y = yb, u = fu[b], v = fv[b], du = -du, dv = -dv;
            }
            int32_t err = 2 * adx - ady;
            for (int32_t i = 0; i < ady + 1; ++i) {
                record(x, y, u, v);
                if (err > 0) {
                    err += 2 * (adx - ady);
                    x -= s;
                } else {
                    err += 2 * adx;
                }
                y -= 1, u += du, v += dv;
            }
        }
    };
    walk(0, 1);
    walk(1, 2);
    walk(2, 0);
    const int32_t width = rect.right - rect.left + 1;
    for (size_t r = 0; r < spans.size(); ++r) {
        const Span &s = spans[r];
        if (s.xRight == -1) continue;
        int32_t n = s.xRight - s.xLeft;
        int32_t du = n ? (s.uRight - s.uLeft) / n : 0, dv = n ? (s.vRight - s.vLeft) / n : 0;
        int32_t u = s.uLeft, v = s.vLeft;
        for (int32_t x = s.xLeft; x <= s.xRight; ++x) {
            // The unsigned cast turns a negative coordinate into a large one: -1 gives column
            // 8191, which the clamp below moves to the last column of a narrower texture.
            uint32_t col = static_cast<uint32_t>(u) >> 19, row = static_cast<uint32_t>(v) >> 19;
            if (col >= texW) col = texW - 1;
            if (row >= texH) row = texH - 1;
            uint32_t index = tex[row * texW + col];
            if (index >= static_cast<uint32_t>(colorCount)) index = colorCount - 1;
            size_t o = r * width + (x - rect.left);
            values[o] = index;
            mask[o] = 1;
            u += du, v += dv;
        }
    }
}

} // namespace qztest
