// Internal view of the metric tables: pair counts, table sharing, and the one-pass width
// against a plain reference on many random inputs.
#include "font/font_internal.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

using namespace qzfont;

namespace {

// Checks the kerning and character metric tables directly, then the string measuring built on
// them. The first tests fix pair counts, shared rows and the results for out-of-range indexes and
// codes, which the later ones rely on. reference_width then adds widths and pairs in separate
// loops from those same tables, and random strings must measure the same through
// guiStringWidthDPI. The last tests cover truncation at the 32-bit limits and sums past 2^32.
TEST(KernTables, PairCountsPerIndex)
{
    // NewCenturySchlbk (20-23) holds the pairs of the release the tables were read from.
    const int counts[44] = {216, 221, 216, 221, 82,  90,  85,  92,  0,   0,   0,   0,   253, 213, 253,
                            213, 253, 213, 253, 213, 171, 130, 183, 239, 117, 104, 109, 113, 0,   0,
                            0,   0,   176, 188, 186, 173, 123, 123, 123, 123, 0,   0,   0,   0};
    for (int i = 0; i < 44; ++i) {
        EXPECT_EQ(afm_kern_tables[i].pairs, counts[i]) << i;
        // Counting non-zero look-ups over all 65536 code pairs ties the stored count to what
        // kern_pair returns. A space pair counts twice, under 32 and under 160, and a pair stored
        // as 0 would make the counts differ.
        int n = 0;
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned b = 0; b < 256; ++b) n += kern_pair(i, a, b) != 0;
        EXPECT_EQ(n, counts[i]) << i;
        EXPECT_EQ(afm_kern_tables[i].row_of == nullptr, counts[i] == 0) << i;
    }
}

TEST(KernTables, SharingAndNarrowValues)
{
    // Compares pointers, not contents: an equal second copy of the rows would fail.
    const int same[][2] = {{0, 2}, {1, 3}, {12, 14}, {13, 15}, {12, 18}, {13, 19}, {36, 37}, {36, 39}};
    for (const auto &p : same) {
        EXPECT_EQ(afm_kern_tables[p[0]].row_of, afm_kern_tables[p[1]].row_of) << p[0] << " " << p[1];
        EXPECT_EQ(afm_kern_tables[p[0]].rows, afm_kern_tables[p[1]].rows) << p[0] << " " << p[1];
    }
    // Helvetica-Narrow has Helvetica's pairs with smaller values of its own.
    for (int n : {16, 17})
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned b = 0; b < 256; ++b) {
                int wide = kern_pair(n - 4, a, b), narrow = kern_pair(n, a, b);
                ASSERT_EQ(wide == 0, narrow == 0) << n << " " << a << " " << b;
                ASSERT_LE(std::abs(narrow), std::abs(wide));
            }
    // No pairs for the minus (45); space pairs under 32 and 160.
    for (int i = 0; i < 44; ++i)
        for (unsigned c = 0; c < 256; ++c) {
            ASSERT_EQ(kern_pair(i, 45, c), 0);
            ASSERT_EQ(kern_pair(i, c, 45), 0);
            ASSERT_EQ(kern_pair(i, 32, c), kern_pair(i, 160, c));
            ASSERT_EQ(kern_pair(i, c, 32), kern_pair(i, c, 160));
        }
    // T before code 173 has a pair although code 45 has none.
    EXPECT_EQ(kern_pair(12, 84, 173), -140);
    // An index on either side of 0..43, or a code past 255, gives 0 instead of reading outside the
    // tables.
    EXPECT_EQ(kern_pair(44, 65, 86), 0);
    EXPECT_EQ(kern_pair(-1, 65, 86), 0);
    EXPECT_EQ(kern_pair(12, 65, 256), 0);
}

TEST(CharTables, EmptyCodesAndUnknownIndexes)
{
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(char_widths(0, 44)[c], 1000);
        EXPECT_EQ(char_tops(1, -1)[c], 1000);
        EXPECT_EQ(char_bottoms(0, 100)[c], 0);
    }
    EXPECT_EQ(char_widths(0, 12)[0], 1000); // code 0 is empty in every encoding
    // The low byte alone picks the encoding: 0x100 has low byte 0, while -1 has 0xff and gives 1.
    EXPECT_EQ(afm_encoding(0x100), 0);
    EXPECT_EQ(afm_encoding(0x101), 1);
    EXPECT_EQ(afm_encoding(-1), 1);
}

// Plain transcription of the width rule: advance widths, then pair by pair, then the scaling.
uint32_t reference_width(const std::string &text, int selector, int index, double size, double dpi)
{
    int enc = (selector & 0xff) ? 1 : 0;
    int64_t width = 0;
    for (unsigned char c : text) width += afm_valid_index(index) ? afm_char_width[enc][index][c] : 1000;
    int64_t kern = 0;
    if (text.size() >= 2)
        for (size_t i = 1; i < text.size(); ++i)
            kern += kern_pair(index, static_cast<unsigned char>(text[i - 1]), static_cast<unsigned char>(text[i]));
    uint32_t value = static_cast<uint32_t>(width + kern);
    // Keep the order of these operations: another order can round to the other side of a whole
    // number, and truncation then changes the result by one. A single W of 944 at size 12 and 72
    // dpi gives 11.328, so 11.
    double scaled = static_cast<double>(value) * size * (dpi / 72.0) / 1000.0;
    // The negated test also sends NaN to 0.
    if (!(scaled > 0.0)) return 0;
    if (scaled >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(scaled);
}

TEST(Measure, OnePassWidthEqualsTheReference)
{
    std::mt19937 rng(12345);
    for (int n = 0; n < 200000; ++n) {
        int len = static_cast<int>(rng() % 24);
        std::string t;
        // Codes run from 1 to 255, since a zero byte would end the C string early while the
        // reference still counted it.
        for (int i = 0; i < len; ++i) t += static_cast<char>(1 + rng() % 255);
        // Gives -2 to 45, so two unknown indexes on each side of the 44 tables are measured too.
        int index = static_cast<int>(rng() % 48) - 2;
        int selector = static_cast<int>(rng() % 3) * 0x80;
        double size = (rng() % 100000) / 1000.0;
        double dpi = 1.0 + (rng() % 6000) / 10.0;
        ASSERT_EQ(guiStringWidthDPI(t.c_str(), selector, index, size, dpi), reference_width(t, selector, index, size, dpi))
            << index << " " << selector << " " << size << " " << dpi << " len " << len;
        // Size 1000 at 72 dpi scales by exactly 1, so the reference returns the plain sum of
        // widths and pairs.
        ASSERT_EQ(guiAfmStringWidth(t.c_str(), selector, index) + guiAfmStringKerning(t.c_str(), index),
                  static_cast<int>(reference_width(t, selector, index, 1000.0, 72.0)))
            << "sums";
    }
}

TEST(Measure, Truncation)
{
    // Each type stops at its own limits: 3e9 becomes INT32_MAX when signed but fits unsigned, and
    // 5e9 stops both.
    const struct {
        double v;
        int32_t i;
        uint32_t u;
    } cases[] = {
        {12.64, 12, 12},
        {-12.64, -12, 0},
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {2147483647.9, INT32_MAX, 2147483647u},
        {3e9, INT32_MAX, 3000000000u},
        {-3e9, INT32_MIN, 0},
        {5e9, INT32_MAX, UINT32_MAX},
        {std::numeric_limits<double>::infinity(), INT32_MAX, UINT32_MAX},
        {-std::numeric_limits<double>::infinity(), INT32_MIN, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(trunc_to_i32(c.v), c.i) << c.v;
        EXPECT_EQ(trunc_to_u32(c.v), c.u) << c.v;
    }
}

TEST(Measure, VeryLongTextsWrapBeforeScaling)
{
    // Past 2^32 the sum wraps as an unsigned 32-bit value, then scales.
    std::string t(4300000, 'W'); // Helvetica W is 944: 4059200000 fits
    // There is no kerning term, so W followed by W must have no pair in table 12.
    uint32_t width = static_cast<uint32_t>(4300000ull * 944ull);
    EXPECT_EQ(guiStringWidthDPI(t.c_str(), 0, 12, 1000.0, 72.0), width);
    std::string u(4600000, 'W'); // 4342400000 wraps
    // 4342400000 - 4294967296 leaves 47432704.
    uint32_t wrapped = static_cast<uint32_t>(4600000ull * 944ull);
    EXPECT_EQ(guiStringWidthDPI(u.c_str(), 0, 12, 1000.0, 72.0), wrapped);
    EXPECT_EQ(static_cast<uint32_t>(guiAfmStringWidth(u.c_str(), 0, 12)), wrapped);
}

} // namespace
