// AFM metrics: font index, per-character tables, kerning and string measurement.
#include "qzgui/font.h"

#include "fault_injection.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

// Owns a font record for one scope. The size is not set because the AFM index depends only on
// name, weight and angle.
struct Font {
    FontRec *f;
    explicit Font(const char *name, int weight = 1, int angle = 0) : f(create_font())
    {
        font_set_name(f, name);
        font_set_weight(f, weight);
        font_set_angle(f, angle);
    }
    ~Font() { destroy_font(f); }
};

// Code 0 would read as an empty C string, so callers begin at 1.
std::string one(int code) { return std::string(1, static_cast<char>(code)); }

// A single character has no pair, so this is the plain table width.
int width_of(int code, int enc, int index) { return guiAfmStringWidth(one(code).c_str(), enc, index); }
// The bottom comes back as a magnitude, so callers compare it with the absolute table value.
void box_of(int code, int enc, int index, int *top, int *bottom)
{
    // At size 1000 and 72 dpi the scale is exactly 1.
    guiStringExtremeAscentDescentDPI(one(code).c_str(), top, bottom, enc, index, 1000.0, 72.0);
}

TEST(AfmIndex, FontNames)
{
    // An index is four times the family plus the style, so the names step through eleven families
    // of four. Symbol repeats for 28 to 31 because it has just one face.
    const struct {
        int index;
        const char *name;
    } cases[] = {
        {0, "AvantGarde-Book"},         {3, "AvantGarde-DemiOblique"},
        {7, "Bookman-DemiItalic"},      {8, "Courier"},
        {15, "Helvetica-BoldOblique"},  {19, "Helvetica-Narrow-BoldOblique"},
        {20, "NewCenturySchlbk-Roman"}, {27, "Palatino-BoldItalic"},
        {28, "Symbol"},                 {31, "Symbol"},
        {32, "Times-Roman"},            {35, "Times-BoldItalic"},
        {39, "ZapfChancery-MediumItalic"}, {43, "ZapfDingbats"},
    };
    for (const auto &c : cases) EXPECT_STREQ(guiGetAfmFontName(c.index), c.name) << c.index;
    // Compares the pointers and not the text, so a function that built a new string on each call
    // would fail.
    EXPECT_EQ(guiGetAfmFontName(12), guiGetAfmFontName(12)); // the table's own storage
    // Indexes outside 0 to 43 give an empty string and not null.
    EXPECT_STREQ(guiGetAfmFontName(-1), "");
    EXPECT_STREQ(guiGetAfmFontName(44), "");
    EXPECT_STREQ(guiGetAfmFontName(INT_MAX), "");
}

TEST(AfmIndex, DetermineIndex)
{
    // Weights 2 and 3 add 1 to the family's first index and angles 1 and 2 add 2; other values add
    // nothing. Arial with weight 2 is 12 + 1 = 13, and Helvetica with weight 3 and angle 2 is 12 +
    // 1 + 2 = 15.
    const struct {
        const char *name;
        int weight, angle;
        int index, recognised;
    } cases[] = {
        {"Helvetica", 3, 2, 15, 1},
        {"Helvetica", 1, 0, 12, 1},
        {"Helvetica", 2, 1, 15, 1},
        {"Helvetica", 4, 3, 12, 1}, // other weights and angles: regular upright
        {"Helvetica", 0, -1, 12, 1},
        {"helvetica narrow", 1, 0, 12, 1},
        {"Helvetica-Narrow", 1, 0, 12, 1},
        {"Arial", 1, 0, 12, 1},
        {"arial", 2, 0, 13, 1},
        {"Times New Roman", 1, 0, 32, 1},
        {"New Century Schoolbook", 1, 0, 20, 1},
        {"Times", 1, 0, 32, 1},
        {"Avant Garde", 1, 0, 0, 1},
        {"Courier New", 1, 0, 8, 1},
        {"Lucida", 1, 0, 8, 0},
        {"Lucida", 1, 1, 10, 0},
        {"Lucida", 3, 2, 11, 0},
        {"", 1, 0, 0, 1},
        {"   ", 1, 0, 0, 1},
        {"Sym", 1, 0, 28, 1},
        {"Symbol", 3, 2, 31, 1},
        {"ZapfDingbats", 1, 0, 40, 1},
        {"Zapf", 1, 0, 36, 1}, // ZapfChancery comes first in table order
        {"Palatino", 1, 0, 24, 1},
        {"Palatino Linotype", 1, 0, 8, 0}, // compared over the shorter length: "-Roman" differs
        {"New Century", 1, 0, 20, 1},
        {"CourierNewX", 1, 0, 8, 1},
        {"Arial Black", 1, 0, 8, 0},
        {"Ari al", 1, 0, 12, 1}, // every space goes, wherever it is
        {"Ti\tmes", 1, 0, 8, 0}, // only the space character is removed
    };
    for (const auto &c : cases) {
        Font font(c.name, c.weight, c.angle);
        // A start value outside the table shows that the index is written even when the font is
        // not recognised. The result is then Courier with the requested style: Lucida with angle 1
        // gives 8 + 2 = 10.
        int index = -99;
        EXPECT_EQ(guiDetermineAFMindex(font.f, &index), c.recognised) << c.name;
        // An empty name compares over zero characters and so matches the first table entry, index
        // 0. Spaces alone reduce to the same case.
        EXPECT_EQ(index, c.index) << c.name;
    }
}

TEST(AfmIndex, LongNamesAreKeyedWhole)
{
    // 126 characters of key after the prefix must all take part in the alias comparison.
    std::string near(127, 'x');
    std::string alias = "Times New Roman";
    // Spaces are dropped before comparing, so hundreds of them ahead of an alias change nothing.
    // Table names match over the shorter length, which accepts Helvetica with a long tail, while
    // an alias such as Arial must match completely.
    const struct {
        std::string name;
        int index, recognised;
    } cases[] = {
        {near, 8, 0},
        {std::string(127, ' ') + "Arial", 12, 1},
        {std::string(300, ' ') + "Times New Roman", 32, 1},
        {"Helvetica" + std::string(5000, 'q'), 12, 1},
        {std::string(5000, 'q'), 8, 0},
        {"Arial" + std::string(200, 'z'), 8, 0},
    };
    for (const auto &c : cases) {
        Font font(c.name.c_str());
        int index = -1;
        // The length is printed in place of the name, which may run to thousands of characters.
        EXPECT_EQ(guiDetermineAFMindex(font.f, &index), c.recognised) << c.name.size();
        EXPECT_EQ(index, c.index) << c.name.size();
    }
}

TEST(AfmIndex, LongNameKeyAllocationFailureRaises)
{
    // The leading spaces make the name long without changing what it resolves to, so index 12 is
    // still the right answer.
    Font font((std::string(200, ' ') + "Arial").c_str());
    int index = -1;
    qztest::sweep_allocations(
        [&] {
            // Reset on each run so that a result left from an earlier one cannot pass the check.
            index = -1;
            EXPECT_EQ(guiDetermineAFMindex(font.f, &index), 1);
        },
        [&](long, bool threw) {
            // After an error the index is left unchecked; only a completed call has to deliver it.
            if (!threw) {
                EXPECT_EQ(index, 12);
            }
        });
    // Shows that the last run of the sweep completed.
    EXPECT_EQ(index, 12);
    qztest::AllocationFaults faults(1);
    try {
        guiDetermineAFMindex(font.f, &index);
        ADD_FAILURE() << "no error";
    } catch (const qzgui::HostError &e) {
        EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(faults.live_ny(), 0);
}

TEST(AfmIndex, FixedWidthResolvesBeforeMatching)
{
    Font font("FixedWidth", 2, 0);
    // The name FixedWidth is replaced by this setting before the table search. Times with weight 2
    // gives 32 + 1 = 33.
    qz_gh_set_root_string("FixedWidthFontName", "Times");
    int index = -1;
    EXPECT_EQ(guiDetermineAFMindex(font.f, &index), 1);
    EXPECT_EQ(index, 33);
    // Removing the setting brings back the default, Courier, so the bold face is 8 + 1 = 9. It
    // also keeps the value from leaking into later tests.
    qz_gh_set_root_string("FixedWidthFontName", nullptr);
    EXPECT_EQ(guiDetermineAFMindex(font.f, &index), 1);
    EXPECT_EQ(index, 9);
}

TEST(AfmTables, TellingCharacterRows)
{
    // The rows pick codes where mistakes show. In Helvetica, code 45 is a hyphen 333 wide in
    // encoding 0 but a minus 584 wide in encoding 1, and code 1 has no glyph and so measures 1000
    // by 1000.
    const struct {
        int index, code, enc;
        int width, top, bottom;
    } cases[] = {
        {12, 65, 0, 667, 718, 0},   {12, 65, 1, 667, 718, 0},   {12, 103, 0, 556, 538, -220},
        {12, 103, 1, 556, 538, -220}, {12, 95, 0, 556, -75, -125}, {12, 95, 1, 556, -75, -125},
        {12, 94, 0, 469, 688, 264}, {12, 94, 1, 469, 688, 264}, {12, 45, 0, 333, 322, 232},
        {12, 45, 1, 584, 289, 216}, {12, 233, 0, 778, 737, -19}, {12, 233, 1, 556, 734, -15},
        {12, 32, 0, 278, 0, 0},     {12, 32, 1, 278, 0, 0},     {12, 1, 0, 1000, 1000, 0},
        {12, 1, 1, 1000, 1000, 0},  {16, 65, 0, 547, 718, 0},   {16, 65, 1, 547, 718, 0},
        {32, 103, 0, 500, 460, -218}, {32, 103, 1, 500, 460, -218}, {8, 103, 0, 600, 441, -157},
        {8, 103, 1, 600, 441, -157}, {28, 97, 0, 631, 500, -18}, {28, 97, 1, 631, 500, -18},
        {31, 97, 1, 631, 500, -18}, {12, 124, 0, 260, 737, -19},
        {12, 160, 1, 278, 0, 0},    {12, 173, 1, 333, 322, 232}, {12, 160, 0, 1000, 1000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " code " << c.code << " enc " << c.enc);
        EXPECT_EQ(width_of(c.code, c.enc, c.index), c.width);
        // Both start at 0 so that the outputs are defined before the call.
        int top = 0, bottom = 0;
        box_of(c.code, c.enc, c.index, &top, &bottom);
        EXPECT_EQ(top, c.top);
        // The table value is signed and the measurement is not: the underscore's -125 is reported
        // as 125.
        EXPECT_EQ(bottom, std::abs(c.bottom));
    }
}

TEST(AfmTables, SingleFontFamiliesShareTheirData)
{
    // These are Symbol, ZapfChancery and ZapfDingbats, whose first indexes are 28, 36 and 40.
    // Every style of them has to measure like style 0.
    for (int family : {7, 9, 10}) {
        for (int enc : {0, 1}) {
            for (int code = 1; code < 256; ++code) {
                int w0 = width_of(code, enc, 4 * family);
                int t0, b0;
                box_of(code, enc, 4 * family, &t0, &b0);
                for (int style = 1; style < 4; ++style) {
                    int t, b;
                    box_of(code, enc, 4 * family + style, &t, &b);
                    // An assertion stops at the first difference, since wrong shared data could
                    // otherwise report hundreds of codes.
                    ASSERT_EQ(width_of(code, enc, 4 * family + style), w0) << family << " " << code;
                    ASSERT_EQ(t, t0);
                    ASSERT_EQ(b, b0);
                }
            }
        }
    }
    // Symbol and ZapfDingbats use their own codes in both encodings.
    for (int index : {28, 40})
        for (int code = 1; code < 256; ++code) ASSERT_EQ(width_of(code, 0, index), width_of(code, 1, index));
}

TEST(AfmTables, EncodingsDifferWhereTheyShould)
{
    // ISO Latin-1 moves hyphen to 173, adds the no-break space and the accents 144-159.
    EXPECT_EQ(width_of(173, 1, 12), width_of(45, 0, 12));
    // The same code means different glyphs: 173 is guilsinglright in encoding 0 and the hyphen in
    // encoding 1.
    EXPECT_EQ(width_of(173, 0, 12), 333); // guilsinglright
    EXPECT_EQ(width_of(174, 0, 12), 500);  // fi
    EXPECT_EQ(width_of(39, 1, 12), width_of(39, 0, 12)); // quoteright stays at 39
    EXPECT_EQ(width_of(96, 1, 32), width_of(96, 0, 32)); // quoteleft stays at 96
    // No glyph is assigned from 128 to 143, so these codes show the default width of 1000.
    for (int code = 128; code < 144; ++code) EXPECT_EQ(width_of(code, 1, 12), 1000) << code;
    for (int code = 1; code < 32; ++code) EXPECT_EQ(width_of(code, 0, 20), 1000) << code;
    // The accents start right after that gap, at 144, but only in encoding 1.
    EXPECT_NE(width_of(144, 1, 12), 1000); // dotlessi
    EXPECT_EQ(width_of(144, 0, 12), 1000);
    EXPECT_EQ(width_of(255, 1, 12), 500);  // ydieresis
}

TEST(AfmTables, FontHeightAndDescent)
{
    // Rows are families and columns are styles in index order: regular, bold, slanted, bold
    // slanted. Index 14 is thus row 3, column 2, which is 931.
    const int height[11][4] = {{955, 1021, 955, 1021}, {928, 934, 893, 941}, {805, 801, 805, 801},
                               {931, 962, 931, 962},   {931, 962, 931, 962}, {980, 1007, 968, 990},
                               {927, 924, 918, 926},   {1010, 1010, 1010, 1010}, {898, 935, 883, 921},
                               {831, 831, 831, 831},   {820, 820, 820, 820}};
    // Descents are listed as positive distances below the baseline.
    const int descent[11][4] = {{222, 251, 222, 251}, {251, 243, 222, 220}, {157, 206, 157, 206},
                                {225, 228, 225, 228}, {225, 228, 225, 228}, {215, 221, 227, 220},
                                {283, 266, 276, 271}, {293, 293, 293, 293}, {218, 218, 217, 218},
                                {314, 314, 314, 314}, {143, 143, 143, 143}};
    for (int i = 0; i < 44; ++i) {
        // The height is returned unsigned and the descent signed, hence the cast on this line
        // only. Size 1000 at 72 dpi gives the table values unscaled.
        EXPECT_EQ(guiStringHeightDPI(i, 1000.0, 72.0), static_cast<uint32_t>(height[i / 4][i % 4])) << i;
        EXPECT_EQ(guiStringDescentDPI(i, 1000.0, 72.0), descent[i / 4][i % 4]) << i;
    }
}

TEST(Kerning, StringSums)
{
    // The sum covers neighbouring pairs: "AVA" is -70 for AV plus -80 for VA, or -150. Code 45 is
    // a minus for kerning and has no pair with T, while the hyphen at 173 gives -140. Fonts
    // without pairs and indexes outside the table give 0.
    const struct {
        int index;
        std::string text;
        int sum;
    } cases[] = {
        {12, "AV", -70},
        {12, "AVA", -150},
        {12, "A", 0},
        {12, "", 0},
        {8, "AVA", 0},
        {44, "AVA", 0},
        {-1, "AVA", 0},
        {12, " Y", -90},
        {12, "\xa0Y", -90},
        {12, "T-", 0},
        {12, "T\xad", -140},
        {14, "AVA", -150},
        {18, "AVA", -150},
        {16, "AV", -56},
        {28, "AVA", 0},
        {40, "AVA", 0},
        {24, "r'", 74},
        {33, "Ty", -74},
        {12, "VVVV", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(guiAfmStringKerning(c.text.c_str(), c.index), c.sum) << c.index << " '" << c.text << "'";
    // A null text counts as empty.
    EXPECT_EQ(guiAfmStringKerning(nullptr, 12), 0);
}

TEST(Kerning, TellingPairRows)
{
    const char *pairs[] = {"AV", "AT", "VA", "To", "LT", "P,", " Y", "' ", "f'", "WA"};
    // Each row lists its values in the order of the pairs above. Positive entries push glyphs
    // apart, such as 50 for f and quoteright in Helvetica.
    const struct {
        int index;
        int values[10];
    } rows[] = {
        {12, {-70, -120, -80, -120, -110, -180, -90, -70, 50, -50}},
        {13, {-80, -90, -80, -80, -90, -120, -120, -80, 30, -60}},
        {16, {-56, -97, -65, -97, -89, -147, -73, -56, 41, -40}},
        {18, {-70, -120, -80, -120, -110, -180, -90, -70, 50, -50}},
        {32, {-135, -111, -135, -80, -92, -111, -90, -74, 55, -120}},
        {33, {-145, -95, -135, -92, -92, -92, -55, -74, 55, -120}},
        {24, {-111, -74, -111, -92, -74, -129, -18, 0, 55, -92}},
        {4, {-56, 1, -66, 15, 28, -55, 0, 0, 0, -64}},
    };
    for (const auto &r : rows)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(guiAfmStringKerning(pairs[i], r.index), r.values[i]) << r.index << " '" << pairs[i] << "'";
}

TEST(Measure, WidthScalesAndTruncates)
{
    // The width includes kerning and is truncated: "AV" in Helvetica is 667 + 667 - 70 = 1264, so
    // 12.64 gives 12 at 72 dpi and 25.28 gives 25 at 144. Any encoding whose low byte is not 0 in
    // these rows acts as Latin-1. NaN and negative results become 0, and a result that is too
    // large becomes UINT32_MAX.
    const struct {
        const char *text;
        int enc, index;
        double size, dpi;
        uint32_t width;
    } cases[] = {
        {"AV", 0, 12, 10.0, 72.0, 12},
        {"AV", 0, 12, 10.0, 144.0, 25},
        {"AV", 1, 12, 10.0, 72.0, 12},
        {"AV", 0x100, 12, 10.0, 72.0, 12}, // only the low 8 bits select the encoding
        {"", 0, 12, 10.0, 72.0, 0},
        {"A", 0, 12, 1000.0, 72.0, 667},
        {"-", 0, 12, 1000.0, 72.0, 333},
        {"-", 1, 12, 1000.0, 72.0, 584},
        {"-", 2, 12, 1000.0, 72.0, 584},
        {"AV", 0, 8, 10.0, 72.0, 12}, // Courier: 1200 x 10 / 1000
        {"\x01", 0, 12, 10.0, 72.0, 10},
        {"AV", 0, 44, 10.0, 72.0, 20}, // unknown index: empty codes, no kerning
        {"AV", 0, -7, 10.0, 72.0, 20},
        {"AV", 0, 12, -10.0, 72.0, 0}, // negative results cannot be unsigned: 0
        {"AV", 0, 12, std::numeric_limits<double>::quiet_NaN(), 72.0, 0},
        {"AV", 0, 12, 1e300, 72.0, UINT32_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' enc " << c.enc << " index " << c.index << " size "
                                        << c.size << " dpi " << c.dpi);
        EXPECT_EQ(guiStringWidthDPI(c.text, c.enc, c.index, c.size, c.dpi), c.width);
        // The call in points has no resolution argument and must agree with the other one at 72
        // dpi.
        if (c.dpi == 72.0) {
            EXPECT_EQ(guiStringWidthPoints(c.text, c.enc, c.index, c.size), c.width);
        }
    }
    // Null measures as an empty text, with width 0.
    EXPECT_EQ(guiStringWidthDPI(nullptr, 0, 12, 10.0, 72.0), 0u);
}

TEST(Measure, WidthFormulaOrder)
{
    // value x size x (dpi / 72) / 1000, each step rounded in double.
    const char *text = "Kerning, AVA To!";
    // Uneven sizes and resolutions make rounding errors likely, so a different order of operations
    // has a chance to show up as a changed result.
    for (double size : {7.3, 10.0, 11.7, 33.1})
        for (double dpi : {72.0, 96.0, 110.3, 300.0}) {
            // The width and the kerning are added as integers before the conversion to double, so
            // only the scaling is rounded.
            double value = static_cast<double>(static_cast<uint32_t>(guiAfmStringWidth(text, 1, 32) +
                                                                     guiAfmStringKerning(text, 32)));
            // The ratio dpi / 72 is computed first and enters as a single factor; the fraction is
            // cut off only at the end.
            uint32_t expect = static_cast<uint32_t>(value * size * (dpi / 72.0) / 1000.0);
            EXPECT_EQ(guiStringWidthDPI(text, 1, 32, size, dpi), expect) << size << " " << dpi;
        }
}

TEST(Measure, HeightAndDescent)
{
    // Helvetica's height of 931 gives 9.31 at size 10, truncated to 9, and its descent of 225
    // gives 2.25, truncated to 2.
    EXPECT_EQ(guiStringHeightPoints(12, 10.0), 9u);
    EXPECT_EQ(guiStringDescentPoints(12, 10.0), 2);
    // Scaling comes before truncation: 18.62 becomes 18, and the descent of 4.5 becomes 4 with no
    // rounding up.
    EXPECT_EQ(guiStringHeightDPI(12, 10.0, 144.0), 18u);
    EXPECT_EQ(guiStringDescentDPI(12, 10.0, 144.0), 4);
    EXPECT_EQ(guiStringDescentDPI(12, -10.0, 72.0), -2); // signed: truncates toward zero
    // Unknown indexes have no font-wide values and give 0, unlike their characters, which still
    // measure 1000.
    EXPECT_EQ(guiStringHeightPoints(44, 10.0), 0u);
    EXPECT_EQ(guiStringDescentPoints(-1, 10.0), 0);
}

TEST(Measure, ExtremeAscentDescent)
{
    // The extremes come from the whole text: in "gx" the g supplies both the top of 538 and the
    // bottom of -220, in either order. At size 10 they truncate to 5 and 2, and at 144 dpi 10.76
    // and 4.4 become 10 and 4. A negative size turns the signs around.
    const struct {
        const char *text;
        int enc, index;
        double size;
        int ascent, descent;     // at 72 dpi
        int ascent2, descent2;   // at 144 dpi
    } cases[] = {
        {"gx", 0, 12, 1000.0, 538, 220, 1076, 440},
        {"xg", 0, 12, 1000.0, 538, 220, 1076, 440},
        {"x", 0, 12, 1000.0, 523, 0, 1046, 0},
        {"_", 0, 12, 1000.0, -75, 125, -150, 250},
        {"^", 0, 12, 1000.0, 688, 264, 1376, 528}, // the magnitude of a bottom above the baseline
        {"", 0, 12, 1000.0, 0, 0, 0, 0},
        {"\x01", 0, 12, 1000.0, 1000, 0, 2000, 0},
        {"\xe9", 0, 12, 1000.0, 737, 19, 1474, 38}, // Oslash
        {"\xe9", 1, 12, 1000.0, 734, 15, 1468, 30}, // eacute
        {"gx", 0, 12, 10.0, 5, 2, 10, 4},
        {"gx", 0, 12, -10.0, -5, -2, -10, -4},
        {"Ag", 0, 44, 1000.0, 1000, 0, 2000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' size " << c.size);
        // Values that no row expects prove that both outputs are written, even for the empty text,
        // which must give 0 and 0.
        int ascent = -99, descent = -99;
        guiStringExtremeAscentDescentPoints(c.text, &ascent, &descent, c.enc, c.index, c.size);
        EXPECT_EQ(ascent, c.ascent);
        EXPECT_EQ(descent, c.descent);
        // Doubling the resolution is applied before truncation, so the second pair of results can
        // exceed twice the first, as 5 and 10 hide but 2.7 and 5.4 would show.
        guiStringExtremeAscentDescentDPI(c.text, &ascent, &descent, c.enc, c.index, c.size, 144.0);
        EXPECT_EQ(ascent, c.ascent2);
        EXPECT_EQ(descent, c.descent2);
    }
}

} // namespace
