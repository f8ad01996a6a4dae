// PDF and SVG output rasterised by Debian's pdftoppm and rsvg-convert against the image surface.
// Viewers antialias, so the pictures agree within a tolerance: the mean difference per channel
// stays under 2.5 (of 255) and under 2 % of the pixels differ by more than 64 in some channel
// (the edges of shapes and glyphs). pdftoppm smooths images it draws at less than four times
// their size, so the PDF is rasterised at four times the resolution and averaged down.
#include "pixel_compare.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const double DPI = 96.0;

Rect rect_of(int32_t l, int32_t t, int32_t r, int32_t b)
{
    Rect x;
    guiSetRect(&x, l, t, r, b);
    return x;
}

void figure(WindowRec w)
{
    ColorPtr red = create_ColorPtrFromRGB(0.85, 0.3, 0.25), blue = create_ColorPtrFromRGB(0.2, 0.4, 0.85),
             ink = create_ColorPtrFromRGB(0.1, 0.1, 0.1);
    Rect r = rect_of(10, 10, 90, 60);
    wm_SetFGColorPtr(w, red);
    wm_PaintRect(w, &r);
    wm_SetFGColorPtr(w, blue);
    r = rect_of(100, 10, 180, 60);
    wm_PaintOval(w, &r);
    wm_SetFGColorPtr(w, ink);
    wm_SetLineWidth(w, 3, 0);
    r = rect_of(190, 10, 230, 60);
    wm_FrameRoundRect(w, &r, 16, 16);
    wm_SetLineWidth(w, 1, 0);
    static uint32_t px[40 * 30];
    for (int i = 0; i < 40 * 30; ++i) px[i] = qzcairo_pack_rgb((i % 40) / 39.0, (i / 40) / 29.0, 0.6);
    qzcairo_test::blit(w, px, nullptr, 40, 30, rect_of(10, 70, 50, 100));
    wm_SetLineMarker(w, MarkerPentagram);
    wm_SetMarkerSize(w, 14.0);
    wm_SetLineMarkerFillColor(w, red);
    wm_SetLineMarkerFrameColor(w, ink);
    double pt[3] = {80, 85, 0};
    wm_DrawMarkers(w, pt, 1);
    wm_SetLineMarkerFillColor(w, nullptr);
    wm_SetLineMarkerFrameColor(w, nullptr);
    FontRec *f = create_font();
    font_set_name(f, "Times");
    font_set_size(f, 16.0);
    uiSetWindowFont(w, f);
    wm_SetFGColorPtr(w, ink);
    wm_MoveTo(w, 110, 100);
    wm_DrawString(w, "Hamburg");
    wm_SetFGColorPtr(w, nullptr);
    uiDestroyDeviceFontCache(wm_GetFontCache(w));
    wm_SetFontCache(w, nullptr);
    set_current_Window(nullptr);
    destroy_font(f);
    destroy_ColorPtr(red);
    destroy_ColorPtr(blue);
    destroy_ColorPtr(ink);
}

bool have(const char *tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

struct Stats {
    double mean = 0.0;  // per channel
    double large = 0.0; // fraction of pixels with a channel off by more than 64
};

Stats against(WindowRec image, const std::string &png, int32_t W, int32_t H, int scale)
{
    Stats s;
    cairo_surface_t *got = cairo_image_surface_create_from_png(png.c_str());
    EXPECT_EQ(cairo_surface_status(got), CAIRO_STATUS_SUCCESS) << png;
    if (cairo_surface_status(got) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(got);
        s.mean = s.large = 1e9;
        return s;
    }
    EXPECT_EQ(cairo_image_surface_get_width(got), W * scale);
    EXPECT_EQ(cairo_image_surface_get_height(got), H * scale);
    cairo_surface_flush(got);
    const unsigned char *data = cairo_image_surface_get_data(got);
    int stride = cairo_image_surface_get_stride(got);
    double sum = 0.0;
    int64_t large = 0;
    for (int32_t y = 0; y < H && (y + 1) * scale <= cairo_image_surface_get_height(got); ++y)
        for (int32_t x = 0; x < W && (x + 1) * scale <= cairo_image_surface_get_width(got); ++x) {
            uint32_t a = qzcairo_get_pixel(image, x, y);
            bool big = false;
            for (int shift = 0; shift <= 16; shift += 8) {
                // The mean of the block, composited over white (the page may be transparent).
                int total = 0;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        uint32_t b = ((const uint32_t *)(data + (y * scale + dy) * stride))[x * scale + dx];
                        total += int((b >> shift) & 0xFF) + int(255 - (b >> 24));
                    }
                int ca = int((a >> shift) & 0xFF), cb = (total + scale * scale / 2) / (scale * scale);
                int d = std::abs(ca - cb);
                sum += d;
                big = big || d > 64;
            }
            large += big;
        }
    cairo_surface_destroy(got);
    s.mean = sum / (3.0 * W * H);
    s.large = double(large) / (double(W) * H);
    return s;
}

struct Viewer {
    const char *name;
    const char *tool;
    WindowRec (*create)(MethodRec, const char *, int32_t, int32_t, double);
    const char *suffix;
    int scale; // rasterised at scale times the resolution
    std::string (*command)(const std::string &in, const std::string &out_png);
};

const Viewer viewers[] = {
    {"pdf", "pdftoppm", qzcairo_create_pdf_window, ".pdf", 4,
     [](const std::string &in, const std::string &out) {
         // pdftoppm appends the suffix itself.
         return "pdftoppm -r 384 -png -singlefile " + in + " " + out.substr(0, out.size() - 4);
     }},
    {"svg", "rsvg-convert", qzcairo_create_svg_window, ".svg", 1,
     [](const std::string &in, const std::string &out) {
         return "rsvg-convert --dpi-x 96 --dpi-y 96 -b white -o " + out + " " + in;
     }},
};

// Draws through an image window and a vector window of the viewer, rasterises the file and
// compares.
void check(const Viewer &v, int32_t W, int32_t H, void (*draw)(WindowRec))
{
    if (!have(v.tool)) GTEST_SKIP() << v.tool << " not installed (see tools/setup-deps.sh)";
    char dir[] = "/tmp/qzcairoXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/figure" + v.suffix, png = std::string(dir) + "/figure.png";
    qzWindowSystemLayer saved;
    qz_ws_get_layer(&saved);
    qzcairo_install_ws_layer();
    MethodRec m = qzcairo_create_methods();
    WindowRec image = qzcairo_create_image_window(m, W, H, DPI), vec = v.create(m, file.c_str(), W, H, DPI);
    ASSERT_NE(vec, nullptr);
    draw(image);
    draw(vec);
    EXPECT_TRUE(qzcairo_finish(vec));
    ASSERT_EQ(std::system(v.command(file, png).c_str()), 0);
    Stats s = against(image, png, W, H, v.scale);
    EXPECT_LT(s.mean, 2.5) << v.name;
    EXPECT_LT(s.large, 0.02) << v.name;
    qzcairo_destroy_window(image);
    qzcairo_destroy_window(vec);
    wm_Destroy(m);
    qz_ws_set_layer(&saved);
    qzcairo_release_fonts();
    std::remove(file.c_str());
    std::remove(png.c_str());
    rmdir(dir);
}

void demonstration(WindowRec w)
{
    set_current_Window(w);
    figure_begin(w, qzcairo_test::figure_driver());
    figure_draw(w, FIGURE_COLUMNS);
    figure_end(w);
    set_current_Window(nullptr);
}

void PrintTo(const Viewer &v, std::ostream *os) { *os << v.name; }

class CairoVector : public ::testing::TestWithParam<Viewer> {};

TEST_P(CairoVector, RasterisesToTheImageSurface) { check(GetParam(), 240, 160, figure); }

TEST_P(CairoVector, DemonstrationFigureRasterisesToTheImageSurface)
{
    int32_t width, height;
    figure_size(FIGURE_COLUMNS, &width, &height);
    check(GetParam(), width, height, demonstration);
}

INSTANTIATE_TEST_SUITE_P(Viewers, CairoVector, ::testing::ValuesIn(viewers),
                         [](const auto &info) { return std::string(info.param.name); });

// A path that cannot be written gives no window.
TEST(CairoVectorFiles, UnwritablePathGivesNoWindow)
{
    MethodRec m = qzcairo_create_methods();
    EXPECT_EQ(qzcairo_create_pdf_window(m, "/nonexistent-dir/x.pdf", 10, 10, 96.0), nullptr);
    EXPECT_EQ(qzcairo_create_svg_window(m, "/nonexistent-dir/x.svg", 10, 10, 96.0), nullptr);
    EXPECT_EQ(qzcairo_create_pdf_window(m, nullptr, 10, 10, 96.0), nullptr);
    wm_Destroy(m);
}

} // namespace
