// Internals of the variance-minimising quantiser, shared with its white-box tests.
#pragma once
#include "qzgui/color.h"

namespace qzvmq {

// Working arrays of one quantisation. The moment tables are 64-bit so that box sums stay exact
// for any image size; for images whose sums fit in 32 bits the values are the same.
struct Work {
    int64_t *M2;       // squared-coordinate moments; afterwards the tag array (int32 per cell)
    double *variance;  // one per box; afterwards the pixel count per color
    int32_t *lower;    // 3 per box
    int32_t *upper;    // 3 per box
    int64_t *hist;
    int64_t *W;
    int64_t *MR;
    int64_t *MG;
    int64_t *MB;
    int32_t *squares;  // max(Nr, Ng, Nb) + 1 entries
};

// From a filled histogram (the other tables zero), builds the cumulative moments and cuts the
// colour space into at most K boxes, left in lower/upper. Returns the number of boxes.
int32_t split_boxes(Work &w, int32_t K, int Qr, int Qg, int Qb);

// Chooses the four-pixel 256-bit counting pass (when the processor has it) or the two-pixel
// one; returns the previous choice. Both give the same results.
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
