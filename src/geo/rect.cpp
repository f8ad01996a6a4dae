// Integer rectangle arithmetic.
#include "qzgui/geo.h"

#include <algorithm>

extern "C" {

// Does integer arithmetic on rectangles the caller owns: sets, copies, moves, insets, combines and
// compares them, and tests points against them. The functions share no state and can be called in
// any order. Edges and sizes are computed through add32 and sub32, so extreme coordinates wrap
// around instead of overflowing.
void guiSetRect(Rect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    rect->top = top;
    rect->left = left;
    rect->bottom = bottom;
    rect->right = right;
}

void guiCopyRect(Rect *dst, const Rect *src) { *dst = *src; }

// Half-open test: the right and bottom edges are outside, so two rectangles side by side never
// both claim a point. With left 0 and right 10, h = 9 is in and h = 10 is out.
int guiPtInRect(Point16 pt, const Rect *r)
{
    return (r->left <= pt.h && pt.h < r->right && r->top <= pt.v && pt.v < r->bottom) ? 1 : 0;
}

// Closed test, unlike guiPtInRect: with right 10, h = 10 still counts as inside.
int guiPointInRect(Point16 pt, const Rect *r)
{
    return (r->left <= pt.h && pt.h <= r->right && r->top <= pt.v && pt.v <= r->bottom) ? 1 : 0;
}

// Offsets wrap like the two's-complement arithmetic callers expect, without signed overflow.
static int32_t add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
static int32_t sub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

void guiOffsetRect(Rect *r, int32_t dh, int32_t dv)
{
    r->left = add32(r->left, dh);
    r->right = add32(r->right, dh);
    r->top = add32(r->top, dv);
    r->bottom = add32(r->bottom, dv);
}

// Positive amounts shrink and negative ones grow, on both sides at once: left 10, right 20 and dh
// 3 give 13 and 17. Nothing stops the edges crossing; dh 6 gives 16 and 14.
void guiInsetRect(Rect *r, int32_t dh, int32_t dv)
{
    r->left = add32(r->left, dh);
    r->right = sub32(r->right, dh);
    r->top = add32(r->top, dv);
    r->bottom = sub32(r->bottom, dv);
}

int guiEqualRect(const Rect *a, const Rect *b)
{
    return (a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right) ? 1
                                                                                                      : 0;
}

int guiSectRect(const Rect *a, const Rect *b, Rect *out)
{
    const Rect ra = *a, rb = *b; // out may alias a or b
    const bool meet = ra.right >= rb.left && ra.left <= rb.right && ra.top < rb.bottom && ra.bottom > rb.top;
    // A null out asks only for the yes or no answer.
    if (!out) return meet ? 1 : 0;
    if (meet) {
        out->left = std::max(ra.left, rb.left);
        out->top = std::max(ra.top, rb.top);
        out->right = std::min(ra.right, rb.right);
        out->bottom = std::min(ra.bottom, rb.bottom);
        return 1;
    }
    out->top = out->left = out->bottom = out->right = 0;
    return 0;
}

void guiUnionRect(const Rect *a, const Rect *b, Rect *out)
{
    // Both inputs are copied first because out may be one of them.
    const Rect ra = *a, rb = *b;
    out->left = std::min(ra.left, rb.left);
    out->top = std::min(ra.top, rb.top);
    out->right = std::max(ra.right, rb.right);
    out->bottom = std::max(ra.bottom, rb.bottom);
}

int32_t guiRectHeight(const Rect *r) { return sub32(r->bottom, r->top); }
int32_t guiRectWidth(const Rect *r) { return sub32(r->right, r->left); }

int guiIsEmptyRect(const Rect *r) { return (r->top == r->bottom || r->left == r->right) ? 1 : 0; }

int guiAreRectsSameSize(const Rect *a, const Rect *b)
{
    return (guiRectWidth(a) == guiRectWidth(b) && guiRectHeight(a) == guiRectHeight(b)) ? 1 : 0;
}

} // extern "C"
