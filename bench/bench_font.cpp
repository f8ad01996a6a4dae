// String width: the library's AFM measurement against flat lookup tables and against
// FreeType advances with HarfBuzz kerning, over the same 10^6 strings of mixed lengths.
#include "font/font_internal.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#ifdef QZ_BENCH_HARFBUZZ
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#endif

namespace {

// A corpus of strings is built on first use and shared, so the benchmarks all measure the same
// text. Each pass measures every string and adds the widths into a total that DoNotOptimize keeps
// alive, so the work cannot be dropped. The flat tables are filled from the library's own width
// and pair data before timing starts. Items are strings, which lets the reported rates be compared
// directly.
constexpr int kHelvetica = 12;
constexpr double kSize = 10.0;
constexpr double kDpi = 96.0;

// 10^6 null-terminated strings of 1 to 48 bytes, mostly letters and spaces, in one buffer.
struct Corpus {
    std::vector<char> bytes;
    std::vector<uint32_t> starts;
    Corpus()
    {
        std::mt19937 rng(42);
        const std::string common = "etaoinshrdlu ETAOINSHRDLU AVTWYPLFoyaer,.'-";
        for (int n = 0; n < 1000000; ++n) {
            // Offsets rather than pointers, because bytes reallocates as it grows. At most 49
            // bytes a string, terminator included, keeps the total near 49 million, well inside 32
            // bits.
            starts.push_back(static_cast<uint32_t>(bytes.size()));
            // A quarter of the strings draw from 1 to 48 bytes and the rest from 1 to 16, so the
            // mean is about 0.25 * 24.5 + 0.75 * 8.5 = 12.5.
            int len = 1 + static_cast<int>(rng() % (rng() % 4 == 0 ? 48 : 16));
            for (int i = 0; i < len; ++i) {
                unsigned r = rng();
                // The low three bits choose the source and the bits above 8 choose the character,
                // so the two choices stay independent. Neither source yields a zero byte, which
                // would end the string early.
                char c = r % 8 == 0 ? static_cast<char>(32 + (r >> 8) % 95) : common[(r >> 8) % common.size()];
                bytes.push_back(c);
            }
            bytes.push_back('\0');
        }
    }
    const char *at(size_t i) const { return bytes.data() + starts[i]; }
    size_t size() const { return starts.size(); }
};

const Corpus &corpus()
{
    static Corpus c;
    return c;
}

void BM_guiStringWidthDPI(benchmark::State &state)
{
    const Corpus &c = corpus();
    for (auto _ : state) {
        uint64_t total = 0;
        for (size_t i = 0; i < c.size(); ++i) total += guiStringWidthDPI(c.at(i), 1, kHelvetica, kSize, kDpi);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.size()));
}
BENCHMARK(BM_guiStringWidthDPI)->Unit(benchmark::kMillisecond);

// The floor: one flat 256-entry width table and one flat 256x256 pair table, same scaling.
void BM_FlatTables(benchmark::State &state)
{
    static int32_t width[256];
    static int16_t kern[256 * 256];
    for (int a = 0; a < 256; ++a) {
        width[a] = qzfont::afm_char_width[1][kHelvetica][a];
        for (int b = 0; b < 256; ++b) kern[a * 256 + b] = static_cast<int16_t>(qzfont::kern_pair(kHelvetica, a, b));
    }
    // Size and resolution reach the library at run time; so they do here, or the compiler
    // would fold a multiplication and a division that no caller can.
    double size = kSize, dpi = kDpi;
    benchmark::DoNotOptimize(size);
    benchmark::DoNotOptimize(dpi);
    const Corpus &c = corpus();
    for (auto _ : state) {
        uint64_t total = 0;
        for (size_t i = 0; i < c.size(); ++i) {
            const unsigned char *p = reinterpret_cast<const unsigned char *>(c.at(i));
            unsigned a = *p;
            uint32_t sum = 0;
            if (a) {
                sum = static_cast<uint32_t>(width[a]);
                // Kerning may be negative; its cast to unsigned wraps, and the modular sum still
                // comes out right. For "AV" the pair index is 65 * 256 + 86 = 16726.
                for (unsigned b; (b = *++p) != 0; a = b)
                    sum += static_cast<uint32_t>(width[b]) + static_cast<uint32_t>(kern[a * 256 + b]);
            }
            // Widths are in thousandths of the font size: a sum of 1264 at size 10 and 96 dpi is
            // 1264 * 10 * 1.3333 / 1000 = 16.85 pixels before conversion.
            total += qzfont::trunc_to_u32(static_cast<double>(sum) * size * (dpi / 72.0) / 1000.0);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.size()));
}
BENCHMARK(BM_FlatTables)->Unit(benchmark::kMillisecond);

#ifdef QZ_BENCH_HARFBUZZ
// Nimbus Sans, the metric-compatible Helvetica of fonts-urw-base35.
void BM_FreeTypeHarfBuzz(benchmark::State &state)
{
    const char *path = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, path, 0, &face) != 0) {
        state.SkipWithError("NimbusSans-Regular.otf not found (apt-get install fonts-urw-base35)");
        return;
    }
    // Sizes are in 1/64 point, so 10 points is 640; the zero width means the same as the height.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(kSize * 64), static_cast<FT_UInt>(kDpi), static_cast<FT_UInt>(kDpi));
    hb_font_t *font = hb_ft_font_create_referenced(face);
    hb_buffer_t *buf = hb_buffer_create();
    hb_feature_t kern_on;
    hb_feature_from_string("kern", -1, &kern_on);
    const Corpus &c = corpus();
    for (auto _ : state) {
        uint64_t total = 0;
        for (size_t i = 0; i < c.size(); ++i) {
            // Clearing also resets direction and script, so both are set again for every string.
            hb_buffer_clear_contents(buf);
            hb_buffer_add_latin1(buf, reinterpret_cast<const uint8_t *>(c.at(i)), -1, 0, -1);
            hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
            hb_buffer_set_script(buf, HB_SCRIPT_LATIN);
            hb_shape(font, buf, &kern_on, 1);
            unsigned n = 0;
            hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &n);
            int64_t w = 0;
            for (unsigned g = 0; g < n; ++g) w += pos[g].x_advance;
            // Advances are in 1/64 pixel; the shift drops the fraction, so 1088 gives 17.
            total += static_cast<uint64_t>(w >> 6);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.size()));
    hb_buffer_destroy(buf);
    // The font still refers to the face, so it goes before FT_Done_FreeType, which releases the
    // library and its faces.
    hb_font_destroy(font);
    FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeHarfBuzz)->Unit(benchmark::kMillisecond);
#endif

} // namespace
