// Bresenham points between two polygon vertices, optionally thinned.
#include "qzgui/poly.h"

#include <cmath>

namespace {

int16_t g_points[2 * UI_BRESENHAM_MAX_POINTS];
PolyRec g_result = {g_points, 0};

// The walk is done in 16-bit arithmetic that wraps, as the vertices themselves do.
inline int16_t w16(int32_t value)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}
inline int16_t sign16(int16_t value) { return static_cast<int16_t>((value > 0) - (value < 0)); }
inline int16_t abs16(int16_t value) { return w16(value < 0 ? -static_cast<int32_t>(value) : value); }

// Which steps of the walk are kept.
struct Keeper {
    bool thinning;
    double ratio;
    int32_t kept;
    int64_t next;

    bool keep(int32_t k)
    {
        if (!thinning)
            return true;
        if (k != next)
            return false;
        ++kept;
        next = static_cast<int64_t>(std::ceil((kept + 1) * ratio));
        return true;
    }
};

} // namespace

extern "C" {

PolyRec *uiBresenhamPolygon2(const int16_t *p0, const int16_t *p1, int32_t maxPoints)
{
    // The result array holds 15 points; asking for more (or fewer than none) must not write
    // beyond it.
    if (maxPoints < 0)
        maxPoints = 0;
    if (maxPoints > UI_BRESENHAM_MAX_POINTS)
        maxPoints = UI_BRESENHAM_MAX_POINTS;

    if (p0[0] == p1[0] && p0[1] == p1[1]) {
        g_result.count = 0;
        return &g_result;
    }
    g_result.vertices = g_points;
    g_result.count = 0;

    const int16_t dx = w16(p1[0] - p0[0]), dy = w16(p1[1] - p0[1]);
    const int16_t sx = sign16(dx), sy = sign16(dy);
    const int16_t adx = abs16(dx), ady = abs16(dy);
    const int16_t steps = adx > ady ? adx : ady;
    const int16_t dx2 = w16(2 * adx), dy2 = w16(2 * ady);

    Keeper keeper{false, 1.0, 0, 0};
    if (steps > maxPoints) {
        keeper.thinning = true;
        keeper.ratio = steps / (maxPoints + 1.0);
        if (keeper.ratio < 1.0)
            keeper.ratio = 1.0;
        keeper.next = static_cast<int64_t>(std::ceil(keeper.ratio));
    }

    int16_t x = p0[0], y = p0[1];
    int32_t k = 0;
    auto append = [&]() {
        // Wrapped extents can make a walk longer than the array; never write past it.
        if (g_result.count < UI_BRESENHAM_MAX_POINTS) {
            g_points[2 * g_result.count] = x;
            g_points[2 * g_result.count + 1] = y;
            ++g_result.count;
        }
    };

    if (dx2 > dy2) {
        int16_t err = w16(dy2 - adx);
        for (;;) {
            x = w16(x + sx);
            if (x == p1[0])
                break;
            if (err >= 0) {
                y = w16(y + sy);
                err = w16(err - dx2);
            }
            err = w16(err + dy2);
            ++k;
            if (keeper.keep(k))
                append();
        }
    } else {
        int16_t err = w16(dx2 - ady);
        for (;;) {
            y = w16(y + sy);
            if (y == p1[1])
                break;
            if (err >= 0) {
                x = w16(x + sx);
                err = w16(err - dy2);
            }
            err = w16(err + dx2);
            ++k;
            if (keeper.keep(k))
                append();
        }
    }
    return &g_result;
}

} // extern "C"
