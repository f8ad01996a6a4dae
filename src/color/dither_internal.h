// Internals of the ditherers, shared with their white-box tests.
#pragma once
#include "qzgui/color.h"

namespace qzdither {

// For each of the 32 x 32 x 32 cells (red slowest), the index of the map color nearest to the
// cell centre 8c + 4 in squared 8-bit distance, the lower index on equal distances. map holds
// 3L planar 8-bit values; dist is scratch of 32768 entries.
void build_inverse_colormap(const int32_t *map, int32_t L, int32_t *inverse, uint32_t *dist);

// Chooses the walk of the true-color ditherer: 32 or 16 lines (512-bit instruction set), 8 lines
// (256-bit) or 0 for the portable one, the widest the processor has at most as wide as asked;
// returns the previous width. All give the same indices.
int set_walk_lines(int lines);
int widest_walk_lines();

// Chooses the 512-bit build of the inverse colormap (where the processor has it) or the plain
// one; returns the previous choice. Both give the same table.
bool set_wide_inverse(bool on);

// The widest walk the processor has (on) or the portable one; returns whether a wide walk was on.
bool set_wide_lanes(bool on);

} // namespace qzdither
