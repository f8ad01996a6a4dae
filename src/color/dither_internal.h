// Internals of the ditherers, shared with their white-box tests.
#pragma once
#include "qzgui/color.h"

namespace qzdither {

// For each of the 32 x 32 x 32 cells (red slowest), the index of the map color nearest to the
// cell centre 8c + 4 in squared 8-bit distance, the lower index on equal distances. map holds
// 3L planar 8-bit values; dist is scratch of 32768 entries.
void build_inverse_colormap(const int32_t *map, int32_t L, int32_t *inverse, uint32_t *dist);

// Chooses the eight-line 256-bit walk of the true-color ditherer (when the processor has it)
// or the portable one; returns the previous choice. Both give the same indices.
bool set_wide_lanes(bool on);

} // namespace qzdither
