// Private knobs of the BMP reader, for the fuzz target and the internal tests.
#pragma once
#include "qzgui/support.h"

#include <cstddef>
#include <cstdint>

namespace qzbmp {

// Bytes of one returned pixel row: ceil(width x bits / 8).
uint64_t row_bytes(uint32_t width, uint16_t bits);

// The allocation ceiling of BMPreadbits (pixel block plus row pointers); returns the old one.
size_t set_pixel_limit(size_t bytes);

// Number of streams whose info header left a note (top-down rows or compressed pixels) for
// the pixel reader.
int pending_notes();

} // namespace qzbmp
