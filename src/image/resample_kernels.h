// Row kernels of the nearest-neighbour resamplers: one table look-up, load and store per pixel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qzimage {

template <class Px> class RowWriter {
public:
    RowWriter(Px *dest, ptrdiff_t stride, uint32_t width, uint32_t height, const uint32_t *col)
        : dest_(dest), stride_(stride), width_(width), col_(col)
    {
        (void)height;
        // Rows that share no pixel can be copied from the previous one when they sample the
        // same source row.
        rows_apart_ = (stride < 0 ? -stride : stride) >= static_cast<ptrdiff_t>(width);
    }

    void row(uint32_t j, const uint32_t *s, uint32_t off)
    {
        Px *d = dest_ + static_cast<ptrdiff_t>(j) * stride_;
        if (have_prev_ && off == prev_off_ && rows_apart_) {
            std::memcpy(d, d - stride_, static_cast<size_t>(width_) * sizeof(Px));
            return;
        }
        for (uint32_t i = 0; i < width_; ++i) d[i] = static_cast<Px>(s[col_[i]]);
        have_prev_ = true;
        prev_off_ = off;
    }

    void row_transparent(uint32_t j, const uint32_t *s, uint32_t limit)
    {
        Px *d = dest_ + static_cast<ptrdiff_t>(j) * stride_;
        for (uint32_t i = 0; i < width_; ++i) {
            const uint32_t v = s[col_[i]];
            if (v < limit) d[i] = static_cast<Px>(v);
        }
    }

    void finish() {}

private:
    Px *dest_;
    ptrdiff_t stride_;
    uint32_t width_;
    const uint32_t *col_;
    bool rows_apart_ = false;
    bool have_prev_ = false;
    uint32_t prev_off_ = 0;
};

} // namespace qzimage
