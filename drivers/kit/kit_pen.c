/* The pen lines are drawn from: the driver keeps its own copy beside the library's. */
#include "driver_kit.h"

void qzkit_pen_move(QzKitPen *p, int32_t h, int32_t v)
{
    p->h = h;
    p->v = v;
    p->dash_pos = 0;
}

void qzkit_pen_set_type(QzKitPen *p, int32_t type)
{
    p->line_type = type;
    p->dash_pos = 0;
}

void qzkit_pen_set_width(QzKitPen *p, intptr_t width)
{
    p->line_width = width < 1 ? 1 : width > 256 ? 256 : (int32_t)width;
}

int32_t qzkit_pen_width(const QzKitPen *p) { return p->line_width < 1 ? 1 : p->line_width; }
