// Bumps: byte-per-cell bitmaps with an offset pair, owned by the host.
#include "qzgui/support.h"

#include <cassert>
#include <cstring>

namespace {
// Cells are addressed with stride width (the allocation has width + 1 bytes per row).
size_t cell(const Bump *bump, int32_t row, int32_t column)
{
    assert(row >= 0 && row < bump->height && column >= 0 && column < bump->width && "a cell of the bump");
    return static_cast<size_t>(int64_t{row} * bump->width + column);
}
} // namespace

extern "C" {

Bump *CreateBump(int32_t width, int32_t height, int32_t xOffset, int32_t yOffset)
{
    // Negative sizes have no cells to give; ClearBump would otherwise clear a negative area.
    if (width < 0 || height < 0) return nullptr;
    auto *bump = static_cast<Bump *>(utMalloc(sizeof(Bump)));
    if (!bump) return nullptr;
    bump->data = static_cast<uint8_t *>(utCalloc(static_cast<size_t>(height), static_cast<size_t>(width) + 1));
    if (!bump->data) {
        utFree(bump);
        return nullptr;
    }
    bump->width = width;
    bump->height = height;
    bump->xOffset = xOffset;
    bump->yOffset = yOffset;
    return bump;
}

void DestroyBump(Bump *bump)
{
    if (!bump) return;
    if (bump->data) utFree(bump->data);
    bump->width = 0;
    bump->height = 0;
    utFree(bump);
}

void ClearBump(Bump *bump)
{
    if (!bump || !bump->data || bump->width <= 0 || bump->height <= 0) return;
    std::memset(bump->data, 0, static_cast<size_t>(int64_t{bump->width} * bump->height));
}

uint8_t *GetBumpData(Bump *bump) { return bump->data; }

void GetBumpSize(const Bump *bump, int32_t *width, int32_t *height)
{
    *width = bump->width;
    *height = bump->height;
}

void GetBumpOffsets(const Bump *bump, int32_t *xOffset, int32_t *yOffset)
{
    *xOffset = bump->xOffset;
    *yOffset = bump->yOffset;
}

void SetBumpOffsets(Bump *bump, int32_t xOffset, int32_t yOffset)
{
    bump->xOffset = xOffset;
    bump->yOffset = yOffset;
}

int GetBumpBit(const Bump *bump, int32_t row, int32_t column) { return bump->data[cell(bump, row, column)]; }

void SetBumpBit(Bump *bump, int32_t row, int32_t column, int value)
{
    bump->data[cell(bump, row, column)] = static_cast<uint8_t>(static_cast<unsigned>(value) & 0xFFu);
}

} // extern "C"
