// Layout of the color record, shared inside the library (the color-table code sets gotten).
#pragma once
#include "qzgui/color.h"

struct ColorRec_tag {
    double red;
    double green;
    double blue;
    int32_t pixel;
    uint8_t gotten;
};
