// Inside the BMP reader: the per-stream notes, and knobs for the fuzz target and the internal tests.
#pragma once
#include "qzgui/support.h"

#include <cstddef>
#include <cstdint>

namespace qzbmp {

// Bytes of one returned pixel row: ceil(width x bits / 8).
uint64_t row_bytes(uint32_t width, uint16_t bits);

// The allocation ceiling of BMPreadbits (pixel block plus row pointers); returns the old one.
size_t set_pixel_limit(size_t bytes);

// What an info header announces to the pixel reader beyond the values it reports, with the
// values it reported, so a pixel read of another size can tell it is not about this header.
struct Announced {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0;
    bool top_down = false, compressed = false;
};

// Notes for streams whose info header the pixel reader cannot read again (the stream cannot
// seek, or no offset tracker was given): one per stream, kept until taken or dropped, never
// evicted, safe to use from several threads. keep_note returns false when no memory is left.
bool keep_note(FILE *fp, const Announced &what);
bool take_note(FILE *fp, Announced *what);
void drop_note(FILE *fp);

// Number of streams holding a note.
int pending_notes();

} // namespace qzbmp
