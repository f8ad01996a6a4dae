// AFM font index and string measurement from the built-in metric tables.
#include "font/font_internal.h"

#include <cstdlib>
#include <cstring>

using namespace qzfont;

namespace {

// Turns a font into an index into the built-in metric tables and measures strings from those
// tables. guiDetermineAFMindex picks the index from the name, weight and angle, and the measuring
// functions take that index along with the text. They add up or compare unscaled table values
// first, then multiply by size and dpi / 72 and drop the fraction. The Points functions are the
// DPI ones at 72. Names stand in groups of four per family, with the heavier face at +1 and the
// slanted one at +2, and the index arithmetic relies on that order.
const char *const afm_font_names[kAfmFontCount] = {
    "AvantGarde-Book", "AvantGarde-Demi", "AvantGarde-BookOblique", "AvantGarde-DemiOblique",
    "Bookman-Light", "Bookman-Demi", "Bookman-LightItalic", "Bookman-DemiItalic",
    "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
    "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Helvetica-Narrow", "Helvetica-Narrow-Bold", "Helvetica-Narrow-Oblique", "Helvetica-Narrow-BoldOblique",
    "NewCenturySchlbk-Roman", "NewCenturySchlbk-Bold", "NewCenturySchlbk-Italic", "NewCenturySchlbk-BoldItalic",
    "Palatino-Roman", "Palatino-Bold", "Palatino-Italic", "Palatino-BoldItalic",
    "Symbol", "Symbol", "Symbol", "Symbol",
    "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
    "ZapfChancery-MediumItalic", "ZapfChancery-MediumItalic", "ZapfChancery-MediumItalic",
    "ZapfChancery-MediumItalic",
    "ZapfDingbats", "ZapfDingbats", "ZapfDingbats", "ZapfDingbats",
};

struct Alias {
    const char *name;
    int index;
};
// Each index is the first face of a family, so the weight and angle steps can be added to it.
const Alias afm_font_aliases[] = {
    {"Arial", 12},
    {"CourierNew", 8},
    {"TimesNewRoman", 32},
    {"NewCenturySchoolbook", 20},
};

char g_no_name[] = "";

// Family and alias matching on the system name with its spaces removed.
int match_key(const char *key, int *index)
{
    size_t key_len = std::strlen(key);
    for (int family = 0; family < kAfmFontCount / 4; ++family) {
        const char *name = afm_font_names[4 * family];
        size_t n = std::strlen(name);
        // Compares only as many characters as the shorter string has, so "Times" finds
        // "Times-Roman" and gets 32. "TimesNewRoman" differs from it at the sixth character and is
        // left to the aliases. The first family that fits wins.
        if (key_len < n) n = key_len;
        if (utStrncmpi(key, name, n) == 0) {
            *index = 4 * family;
            return 1;
        }
    }
    *index = 8;
    // Aliases must match in full, apart from case.
    for (const Alias &a : afm_font_aliases) {
        if (utStrcmpi(a.name, key) == 0) {
            *index = a.index;
            return 1;
        }
    }
    // The index stays at 8, Courier, so the caller has a usable index even though the result
    // reports no match.
    return 0;
}

// value x size x (dpi / 72) / 1000, in this order.
inline double scale(double value, double size, double dpi) { return value * size * (dpi / 72.0) / 1000.0; }

// Codes are read as unsigned, so 128 to 255 index the upper half of a 256-entry table instead of
// becoming negative. Null text counts as empty.
inline const unsigned char *bytes(const char *text)
{
    return reinterpret_cast<const unsigned char *>(text ? text : "");
}

} // namespace

extern "C" {

// An index outside the tables yields an empty string, not null.
char *guiGetAfmFontName(int index)
{
    // The names are never written through the returned pointer.
    return afm_valid_index(index) ? const_cast<char *>(afm_font_names[index]) : g_no_name;
}

int guiDetermineAFMindex(FontRec *font, int *index)
{
    const char *system_name = font_get_system_name(font);
    if (!system_name) system_name = "";
    size_t len = std::strlen(system_name);

    // Names of ordinary length are keyed on the stack; longer ones get a scratch buffer, so
    // no name is cut short.
    char local[128];
    char *key = local;
    // The terminator needs a place too: 127 characters still fit, 128 go to the heap.
    if (len >= sizeof local) {
        key = static_cast<char *>(nyMalloc(len + 1));
        // The copy below writes through key at once, so it depends on this call not returning.
        if (!key) nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    }
    size_t k = 0;
    for (size_t i = 0; i < len; ++i)
        if (system_name[i] != ' ') key[k++] = system_name[i];
    key[k] = '\0';

    int result = match_key(key, index);
    if (key != local) nyFree(key);

    int weight = font_get_weight(font);
    // Applied after a failed match as well. Times at 32 with weight 2 and angle 1 becomes 35,
    // Times-BoldItalic; the last family starts at 40, so the result never passes 43.
    if (weight == 2 || weight == 3) *index += 1;
    int angle = font_get_angle(font);
    if (angle == 1 || angle == 2) *index += 2;
    return result;
}

int guiAfmStringWidth(const char *text, int encoding, int index)
{
    const int32_t *w = char_widths(afm_encoding(encoding), index);
    uint32_t sum = 0; // wraps instead of overflowing on very long texts
    for (const unsigned char *p = bytes(text); *p; ++p) sum += static_cast<uint32_t>(w[*p]);
    return static_cast<int>(sum);
}

int guiAfmStringKerning(const char *text, int index)
{
    const unsigned char *p = bytes(text);
    // Empty text must leave here, because the loop advances before it reads and would step over
    // the terminator.
    if (!afm_valid_index(index) || !afm_kern_tables[index].row_of || !p[0]) return 0;
    const KernTable &k = afm_kern_tables[index];
    uint32_t sum = 0;
    // Each neighbouring pair counts once: "AVA" adds AV and VA, a single character adds nothing.
    // Negative adjustments are sign-extended before the unsigned cast, so adding the wrapped value
    // subtracts.
    for (unsigned a = p[0], b; (b = *++p) != 0; a = b)
        sum += static_cast<uint32_t>(static_cast<int32_t>(k.rows[k.row_of[a]][b]));
    return static_cast<int>(sum);
}

uint32_t guiStringWidthDPI(const char *text, int encoding, int index, double size, double dpi)
{
    // Widths and pair adjustments in one pass; the modular sum equals width + kerning. The
    // resolution factor is divided out first, so the division runs beside the loop; the
    // expression is scale()'s, in its order.
    const double perPoint = dpi / 72.0;
    const unsigned char *p = bytes(text);
    unsigned a = p[0];
    // The loops below also advance before reading. The result is 0 for any size and dpi, since the
    // product is either zero or NaN and both convert to 0.
    if (!a) return trunc_to_u32(0.0 * size * perPoint / 1000.0);
    const int32_t *w = char_widths(afm_encoding(encoding), index);
    uint32_t sum = static_cast<uint32_t>(w[a]);
    const KernTable *k = afm_valid_index(index) ? &afm_kern_tables[index] : nullptr;
    if (k && k->row_of) {
        const uint8_t *row_of = k->row_of;
        const int16_t(*rows)[256] = k->rows;
        for (unsigned b; (b = *++p) != 0; a = b)
            sum += static_cast<uint32_t>(w[b]) + static_cast<uint32_t>(static_cast<int32_t>(rows[row_of[a]][b]));
    } else {
        for (unsigned b; (b = *++p) != 0;) sum += static_cast<uint32_t>(w[b]);
    }
    // A sum of 2000 at size 12 and 144 dpi gives 2000 * 12 * 2 / 1000 = 48.
    const double v = static_cast<double>(sum) * size * perPoint / 1000.0;
    // The usual in-range width converts here; zero, NaN and the extremes take the full rules.
    if (v > 0.0 && v < 4294967295.0) return static_cast<uint32_t>(v);
    return trunc_to_u32(v);
}

uint32_t guiStringWidthPoints(const char *text, int encoding, int index, double size)
{
    return guiStringWidthDPI(text, encoding, index, size, 72.0);
}

uint32_t guiStringHeightDPI(int index, double size, double dpi)
{
    double value = afm_valid_index(index) ? afm_font_height[index] : 0.0;
    return trunc_to_u32(scale(value, size, dpi));
}

uint32_t guiStringHeightPoints(int index, double size) { return guiStringHeightDPI(index, size, 72.0); }

int32_t guiStringDescentDPI(int index, double size, double dpi)
{
    double value = afm_valid_index(index) ? afm_font_descent[index] : 0.0;
    // Truncation is toward zero, so -2.7 becomes -2.
    return trunc_to_i32(scale(value, size, dpi));
}

int32_t guiStringDescentPoints(int index, double size) { return guiStringDescentDPI(index, size, 72.0); }

void guiStringExtremeAscentDescentDPI(const char *text, int *ascent, int *descent, int encoding, int index,
                                      double size, double dpi)
{
    const unsigned char *p = bytes(text);
    // Without this exit the starting values of the search would be scaled and returned as if
    // measured.
    if (!*p) {
        *ascent = 0;
        *descent = 0;
        return;
    }
    int enc = afm_encoding(encoding);
    const int32_t *top = char_tops(enc, index);
    const int32_t *bottom = char_bottoms(enc, index);
    // Starting at -1000 rather than 0 lets a text whose tops are all negative report its real
    // highest top.
    int32_t high = -1000;
    int32_t low = 1000;
    // The descent is returned as a magnitude: a lowest bottom of -212 at size 10 and 72 dpi gives
    // 2.12, stored as 2.
    for (; *p; ++p) {
        if (top[*p] > high) high = top[*p];
        if (bottom[*p] < low) low = bottom[*p];
    }
    *ascent = trunc_to_i32(scale(high, size, dpi));
    *descent = trunc_to_i32(scale(std::abs(low), size, dpi));
}

void guiStringExtremeAscentDescentPoints(const char *text, int *ascent, int *descent, int encoding, int index,
                                         double size)
{
    guiStringExtremeAscentDescentDPI(text, ascent, descent, encoding, index, size, 72.0);
}

} // extern "C"
