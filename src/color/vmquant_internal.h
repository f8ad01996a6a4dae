// Internals of the variance-minimising quantiser, shared with its white-box tests.
#pragma once
#include "qzgui/color.h"

namespace qzvmq {

// Working arrays of one quantisation. The moment tables of T are 64-bit so that box sums stay
// exact for any image size, or 32-bit where no sum can reach 2^31 (half the pages to fill); the
// values are the same. The squared-coordinate moments are always 64-bit.
template <typename T>
struct WorkOf {
    int64_t *M2;       // squared-coordinate moments; afterwards the tag array (one entry per cell)
    double *variance;  // one per box; afterwards the pixel count per color, then the sums
    int32_t *lower;    // 3 per box
    int32_t *upper;    // 3 per box
    T *hist;
    T *W;
    T *MR;
    T *MG;
    T *MB;
    int32_t *squares;  // max(Nr, Ng, Nb) + 1 entries
};
using Work = WorkOf<int64_t>;

// From a filled histogram (the other tables zero), builds the cumulative moments and cuts the
// colour space into at most K boxes, left in lower/upper. Returns the number of boxes.
template <typename T>
int32_t split_boxes(WorkOf<T> &w, int32_t K, int Qr, int Qg, int Qb);

// The most pixels the 32-bit tables take: a first-order moment sums up to 33 per pixel.
constexpr size_t kNarrowTablesLimit = 2147483647u / 33u;

// Chooses the 32-bit tables for images of at most count pixels (never past kNarrowTablesLimit);
// returns the previous bound. Both give the same results.
size_t set_narrow_tables_limit(size_t count);

// Chooses the four-pixel 256-bit counting pass and the 256-bit mapping pass (when the processor
// has them) or the two-pixel and plain ones; returns the previous choice. Both give the same results.
bool set_wide_lanes(bool on);

// 1/255 as a head whose products with 0..255 are exact and the rest: for every level q < 256,
// q * head + q * tail rounds to exactly q / 255.0.
constexpr double kInverse255Head = 0x1.0101010101p-8;
constexpr double kInverse255Tail = 0x1.010101010101p-56;

// Quantises one intensity to Qin bits, clamped to 0..1 (NaN counts as 0).
inline int32_t quantise(double x, double top)
{
    if (!(x >= 0.0)) x = 0.0;
    else if (x > 1.0) x = 1.0;
    return static_cast<int32_t>(x * top + 0.5);
}

// The clamped intensity that enters the color means.
inline double clamp_unit(double x)
{
    if (!(x >= 0.0)) return 0.0;
    return x > 1.0 ? 1.0 : x;
}

} // namespace qzvmq
