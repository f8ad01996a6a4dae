// Color records.
#include "color/color_internal.h"

extern "C" {

// Creates, copies, compares and reads heap-allocated color records. Both creation and copying go
// through create_ColorPtrFromRGB, which sets every field, and the caller releases the result with
// destroy_ColorPtr. Apart from copy_ColorPtr and suIsSameColor, the functions that read or write a
// record need a non-null one.
ColorPtr create_ColorPtr(void) { return create_ColorPtrFromRGB(0.0, 0.0, 0.0); }

ColorPtr create_ColorPtrFromRGB(double red, double green, double blue)
{
    ColorPtr c = static_cast<ColorPtr>(utMallocWithCheck(sizeof(ColorRec_tag)));
    c->red = red;
    c->green = green;
    c->blue = blue;
    c->pixel = -1;
    c->gotten = 0;
    return c;
}

void destroy_ColorPtr(ColorPtr color) { utFree(color); }

ColorPtr copy_ColorPtr(ColorPtr color)
{
    if (!color) return nullptr;
    ColorPtr c = create_ColorPtr();
    duplicate_ColorPtr(color, c);
    return c;
}

// Leaves the destination's gotten as it was, so a record from copy_ColorPtr has 0 there whatever
// its source holds.
void duplicate_ColorPtr(ColorPtr source, ColorPtr destination)
{
    destination->pixel = source->pixel;
    destination->red = source->red;
    destination->green = source->green;
    destination->blue = source->blue;
}

int Is_ColorPtrRGB_Equal(ColorPtr c, double red, double green, double blue)
{
    // Exact comparison: a component computed as 0.1 + 0.2 does not match 0.3. The pixel plays no
    // part.
    return (c->red == red && c->green == green && c->blue == blue) ? 1 : 0;
}

int Is_ColorPtrColor_Equal(ColorPtr a, ColorPtr b)
{
    return (a->red == b->red && a->green == b->green && a->blue == b->blue) ? 1 : 0;
}

int suIsSameColor(ColorPtr a, ColorPtr b)
{
    // Two null pointers count as the same color, one null as different; otherwise components may
    // differ by rounding.
    if (a == b) return 1;
    if (!a || !b) return 0;
    return (utEqualWithinEps(a->red, b->red) && utEqualWithinEps(a->green, b->green) &&
            utEqualWithinEps(a->blue, b->blue))
               ? 1
               : 0;
}

double get_ColorPtr_red(ColorPtr c) { return c->red; }
double get_ColorPtr_green(ColorPtr c) { return c->green; }
double get_ColorPtr_blue(ColorPtr c) { return c->blue; }
int32_t get_ColorPtr_pixel(ColorPtr c) { return c->pixel; }
void set_ColorPtr_red(ColorPtr c, double v) { c->red = v; }
void set_ColorPtr_green(ColorPtr c, double v) { c->green = v; }
void set_ColorPtr_blue(ColorPtr c, double v) { c->blue = v; }
void set_ColorPtr_pixel(ColorPtr c, int32_t p) { c->pixel = p; }
int gotten(ColorPtr c) { return c->gotten; }

} // extern "C"
