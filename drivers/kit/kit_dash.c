/* Dash patterns of the line types, in pen widths. */
#include "driver_kit.h"

static const int32_t dash_1[] = {8, 4, 0};
static const int32_t dash_2[] = {2, 2, 0};
static const int32_t dash_3[] = {8, 3, 2, 3, 0};

const int32_t *qzkit_dash_runs(int32_t line_type)
{
    return line_type == 1 ? dash_1 : line_type == 2 ? dash_2 : line_type == 3 ? dash_3 : 0;
}

int qzkit_dash_on(int32_t line_type, int32_t width, int32_t pos)
{
    const int32_t *runs = qzkit_dash_runs(line_type);
    int32_t unit = width < 1 ? 1 : width;
    int32_t total = 0, i;
    if (!runs)
        return 1;
    for (i = 0; runs[i]; ++i)
        total += runs[i] * unit;
    /* Type 3 at width 2 has runs of 16, 6, 4 and 6 steps, total 32: pos 52 wraps to 20, leaves 4
       after the first run and lands in the gap. */
    pos %= total;
    for (i = 0; runs[i]; ++i) {
        /* Even entries are drawn, odd ones are gaps. */
        if (pos < runs[i] * unit)
            return (i % 2) == 0;
        pos -= runs[i] * unit;
    }
    return 0;
}
