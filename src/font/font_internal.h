// Internal view of the font subsystem: the AFM metric tables and the units helpers.
#pragma once

#include "qzgui/font.h"

#include <cstddef>
#include <cstdint>

namespace qzfont {

constexpr int kAfmFontCount = 44;

// Per-character metrics by [encoding][index], each 256 values in 1/1000 of the font size.
extern const int32_t *const afm_char_width[2][kAfmFontCount];
extern const int32_t *const afm_char_top[2][kAfmFontCount];
extern const int32_t *const afm_char_bottom[2][kAfmFontCount];
// What every code measures for an index outside the tables: an empty code.
extern const int32_t afm_empty_width[256];
extern const int32_t afm_empty_top[256];
extern const int32_t afm_empty_bottom[256];

extern const int32_t afm_font_height[kAfmFontCount];
extern const int32_t afm_font_descent[kAfmFontCount];

struct KernPair {
    uint8_t first;
    uint8_t second;
    int16_t value;
};

// Pair adjustments as a direct two-level lookup: row_of[first] selects a row (row 0 is all
// zeros, shared by every first code without pairs), and the row is indexed by the second code.
template <size_t Rows> struct KernRows {
    uint8_t row_of[256];
    int16_t rows[Rows][256];
};

template <size_t Rows, size_t N> constexpr KernRows<Rows> build_kern_rows(const KernPair (&pairs)[N])
{
    static_assert(Rows >= 1 && Rows <= 256, "row index must fit in 8 bits");
    KernRows<Rows> t{};
    size_t next = 1;
    for (size_t i = 0; i < N; ++i) {
        uint8_t a = pairs[i].first;
        if (t.row_of[a] == 0) t.row_of[a] = static_cast<uint8_t>(next++);
        t.rows[t.row_of[a]][pairs[i].second] = pairs[i].value;
    }
    // The generator sizes the table exactly; a mismatch fails constant evaluation.
    if (next != Rows) throw "kerning row count mismatch";
    return t;
}

struct KernTable {
    const uint8_t *row_of;      // null: the font has no pairs
    const int16_t (*rows)[256];
    int32_t pairs;
};
extern const KernTable afm_kern_tables[kAfmFontCount];

inline bool afm_valid_index(int index) { return index >= 0 && index < kAfmFontCount; }
inline int afm_encoding(int selector) { return (selector & 0xff) != 0 ? 1 : 0; }

inline const int32_t *char_widths(int encoding, int index)
{
    return afm_valid_index(index) ? afm_char_width[encoding][index] : afm_empty_width;
}
inline const int32_t *char_tops(int encoding, int index)
{
    return afm_valid_index(index) ? afm_char_top[encoding][index] : afm_empty_top;
}
inline const int32_t *char_bottoms(int encoding, int index)
{
    return afm_valid_index(index) ? afm_char_bottom[encoding][index] : afm_empty_bottom;
}

// Adjustment of one ordered pair; 0 for an index without a table or a pair it does not hold.
inline int kern_pair(int index, unsigned first, unsigned second)
{
    if (!afm_valid_index(index) || first > 255 || second > 255) return 0;
    const KernTable &k = afm_kern_tables[index];
    if (!k.row_of) return 0;
    return k.rows[k.row_of[first]][second];
}

// Double to integer toward zero; NaN gives 0 and values beyond the type's range saturate.
int32_t trunc_to_i32(double v);
uint32_t trunc_to_u32(double v);

} // namespace qzfont

extern "C" {
// Size of a font in other units, and settling of a pending units change.
double font_size_in_units(FontRec *f, int target);
void font_settle_units(FontRec *f);
}
