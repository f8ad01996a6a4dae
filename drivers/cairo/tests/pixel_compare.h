// Draws the same primitives through the raster and the cairo image drivers and compares the
// two canvases pixel by pixel.
#pragma once
#include "cairo_driver.h"
#include "figure.h"
#include "raster_driver.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace qzcairo_test {

struct Canvas {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Runs draw on a raster window and on a cairo image window of the same size and resolution.
struct Pair {
    Canvas raster, cairo;
};
// prepare, when given, changes each method table before the windows are made.
Pair draw_both(int32_t width, int32_t height, double dpi, const std::function<void(WindowRec)> &draw,
               void (*prepare)(MethodRec) = nullptr);
// The demonstration figure's driver table for the driver being drawn.
const FigureDriver *figure_driver();

// While draw_both runs, the window-system layer of the driver being drawn is installed, so clip
// regions come from it. Frees a region of that layer, and blits a block as that driver takes it.
void destroy_region(void *region);
void blit(WindowRec w, const uint32_t *pixels, const uint8_t *mask, int32_t width, int32_t height,
          const Rect &destination);

struct Difference {
    int64_t differing = 0;    // pixels whose colors differ
    int64_t off_boundary = 0; // of those, pixels none of whose 8 neighbours differs in color in
                              // either canvas: not on the edge of a shape
};
Difference compare(const Pair &p);

} // namespace qzcairo_test
