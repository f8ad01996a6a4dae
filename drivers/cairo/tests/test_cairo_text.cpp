// Text in the URW base-35 fonts: every face draws where the AFM metrics place it. The box a text
// must lie in is built from the URW AFM files' character boxes, set at the library's AFM advances
// and kerning; the drawn ink stays inside it to within a pixel and reaches each of its sides.
#include "cairo_fonts.h"
#include "ink_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

struct Box {
    double llx, lly, urx, ury;
};

// Character boxes by code (the font's built-in encoding) from an AFM file.
std::map<int, Box> read_afm_boxes(const std::string &path)
{
    std::map<int, Box> boxes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("C ", 0) != 0) continue;
        int code = -1;
        Box b{};
        std::istringstream fields(line);
        std::string item;
        while (std::getline(fields, item, ';')) {
            std::istringstream f(item);
            std::string key;
            f >> key;
            if (key == "C") f >> code;
            if (key == "B") f >> b.llx >> b.lly >> b.urx >> b.ury;
        }
        if (code >= 0) boxes[code] = b;
    }
    return boxes;
}

// The 35 distinct faces: one-style families appear once.
std::vector<int> distinct_indices()
{
    std::vector<int> out;
    for (int i = 0; i < 44; ++i) {
        int family = i / 4;
        if ((family == 7 || family == 9 || family == 10) && i % 4) continue;
        out.push_back(i);
    }
    return out;
}

// Letters of the built-in encodings: the text fonts' standard codes, Symbol's Greek, dingbats.
const char *sample(int index)
{
    if (index / 4 == 7) return "abgdpqW";
    if (index / 4 == 10) return "3456AB";
    return "Hamburgefonstiv";
}

class CairoText : public ::testing::TestWithParam<double> {};

TEST_P(CairoText, EveryFaceFillsItsAfmBox)
{
    const double dpi = GetParam(), points = 14.0;
    std::string dir = QZCAIRO_FONT_DIR;
    if (!std::ifstream(dir + "/NimbusSans-Regular.t1")) GTEST_SKIP() << "URW base-35 fonts not installed in " << dir;
    MethodRec m = qzcairo_create_methods();
    const int32_t W = 800, H = 120, x0 = 40, y0 = 80;
    for (int index : distinct_indices()) {
        WindowRec w = qzcairo_create_image_window(m, W, H, dpi);
        ASSERT_NE(w, nullptr);
        const char *text = sample(index);
        qc_set_font_index(w, index, points);
        wm_MoveTo(w, x0, y0);
        wm_DrawString(w, text);

        auto boxes = read_afm_boxes(dir + "/" + qc_font_file(index) + ".afm");
        const double px = points * dpi / 72.0 / 1000.0;
        double l = 1e9, t = 1e9, r = -1e9, b = -1e9;
        std::string prefix;
        for (const char *c = text; *c; ++c) {
            // The library's advance of everything before this character, kerning included.
            double at = guiAfmStringWidth(prefix.c_str(), 1, index) +
                        guiAfmStringKerning((prefix + *c).c_str(), index);
            const Box &g = boxes.at((unsigned char)*c);
            l = std::min(l, x0 + (at + g.llx) * px);
            r = std::max(r, x0 + (at + g.urx) * px);
            t = std::min(t, y0 - g.ury * px);
            b = std::max(b, y0 - g.lly * px);
            prefix += *c;
        }
        const qzcairo_test::InkBox ink = qzcairo_test::ink_box(w, W, H);
        std::string name = guiGetAfmFontName(index);
        // Inside the box to within a pixel...
        EXPECT_GE(ink.left, l - 1.0) << name << " at " << dpi << " dpi";
        EXPECT_LE(ink.right + 1, r + 1.0) << name << " at " << dpi << " dpi";
        EXPECT_GE(ink.top, t - 1.0) << name << " at " << dpi << " dpi";
        EXPECT_LE(ink.bottom + 1, b + 1.0) << name << " at " << dpi << " dpi";
        // ...and reaching its sides: without antialiasing a hairline serif thinner than half a
        // pixel may leave no ink, so up to a pixel and a half may stay empty.
        EXPECT_LE(ink.left, l + 1.5) << name << " at " << dpi << " dpi";
        EXPECT_GE(ink.right + 1, r - 1.5) << name << " at " << dpi << " dpi";
        EXPECT_LE(ink.top, t + 1.5) << name << " at " << dpi << " dpi";
        EXPECT_GE(ink.bottom + 1, b - 1.5) << name << " at " << dpi << " dpi";
        // The driver's width is the AFM width: URW advances are the AFM ones.
        EXPECT_NEAR(wm_StringWidth(w, text), guiStringWidthDPI(text, 1, index, points, dpi), 1.0) << name;
        qzcairo_destroy_window(w);
    }
    wm_Destroy(m);
    qzcairo_release_fonts();
}

INSTANTIATE_TEST_SUITE_P(Resolutions, CairoText, ::testing::Values(72.0, 144.0));

// The device font cache finds the URW faces already at the AFM width: it keeps the size.
TEST(CairoTextFit, DeviceFontsKeepTheirNominalSize)
{
    struct Request {
        const char *name;
        int weight, angle;
    };
    const Request requests[] = {{"Helvetica", 1, 0}, {"Times", 2, 0}, {"Courier", 1, 1}, {"Palatino", 3, 2},
                                {"Symbol", 1, 0},    {"ZapfDingbats", 1, 0}};
    MethodRec m = qzcairo_create_methods();
    WindowRec w = qzcairo_create_image_window(m, 64, 64, 96.0);
    for (const Request &q : requests) {
        FontRec *f = create_font();
        font_set_name(f, q.name);
        font_set_size(f, 12.0);
        font_set_weight(f, q.weight);
        font_set_angle(f, q.angle);
        EXPECT_NEAR(font_get_size(uiGetDeviceFont(w, f)), 12.0, 12.0 * 0.012) << q.name;
        destroy_font(f);
    }
    uiDestroyDeviceFontCache(wm_GetFontCache(w));
    wm_SetFontCache(w, nullptr);
    set_current_Window(nullptr);
    qzcairo_destroy_window(w);
    wm_Destroy(m);
    qzcairo_release_fonts();
}

} // namespace
