// The drivers a qzgui.Window draws through: the raster canvas, and when the cairo driver is
// built, its image, PDF and SVG surfaces.
#ifndef QZGUI_PY_SURFACE_H
#define QZGUI_PY_SURFACE_H

#include <string>
#include <vector>

#include "binding.h"

namespace qzpy {

enum class Surface { Raster, Cairo, Pdf, Svg };

struct DriverWindow {
    Surface kind = Surface::Raster;
    MethodRec methods = nullptr;
    WindowRec win = nullptr;
    int32_t width = 0, height = 0;
};

// The names Window accepts, those of drivers not built left out.
std::vector<std::string> driver_names();
// Raises ValueError for an unknown driver or one that is not built.
Surface surface_named(const std::string &name);
// A window of the driver, cleared to white; vector surfaces write path.
DriverWindow open_surface(Surface kind, int32_t width, int32_t height, double dpi, const std::string &path);
void close_surface(DriverWindow &w);
// Ends a vector file; true when it was written without error.
bool finish_surface(DriverWindow &w);
bool has_pixels(Surface kind);
// Blits packed 0x00RRGGBB pixels (mask may be null) with the driver's own block record.
void blit_surface(const DriverWindow &w, const uint32_t *pixels, const uint8_t *mask, int32_t width,
                  int32_t height, const Rect *dest);

} // namespace qzpy

#endif
