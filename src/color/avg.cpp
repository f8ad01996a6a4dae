// Averaging of combined-map colors.
#include "color/colortable_internal.h"

extern "C" {

void avgRGBColor(const double *indices, uint32_t count, ColortablePtr table, double *result)
{
    result[0] = 0.0;
    result[1] = 0.0;
    result[2] = 0.0;
    const double *map = table->combined_map_data;
    const int32_t n = table->combined_map_length;
    const uint32_t L = map && n > 0 ? static_cast<uint32_t>(n) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Positions outside the map have no color to add: they are skipped (the conversion of
        // such a position is not even defined for negative or huge values). The truncated
        // position is what is looked up: (-1, 0) gives 0, which an empty map does not have.
        const double x = indices[i];
        if (!(x > -1.0 && x < static_cast<double>(L))) continue;
        const uint32_t p = static_cast<uint32_t>(x);
        if (p >= L) continue;
        result[0] += map[p];
        result[1] += map[p + L];
        result[2] += map[p + 2 * static_cast<size_t>(L)];
    }
    result[0] /= static_cast<double>(count);
    result[1] /= static_cast<double>(count);
    result[2] /= static_cast<double>(count);
}

} // extern "C"
