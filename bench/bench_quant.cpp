// Color reduction speed: the variance quantiser and the true-color ditherer against their
// floors (the passes they cannot avoid) and, when installed, against peer libraries.
//
// Floors: vmquant_wrapper should stay within 1.5x of BM_VmquantFloor (a histogram pass plus an
// index pass over the same planes); dither_wrapper within 1.5x of BM_DitherFloor (decoding every
// pixel and mapping it through the inverse colormap, errors not diffused). Peers run
// single-threaded.
#include "color/dither_internal.h"
#include "qzgui/qzgui.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#ifdef QZ_HAVE_LIQ
#include <libimagequant.h>
#endif
#ifdef QZ_HAVE_MAGICK
#include <Magick++.h>
#endif

namespace {

// A photograph-like image: smooth gradients and a few soft blobs, plus noise.
struct TestImage {
    int side;
    std::vector<double> r, g, b;  // column planes in 0..1
    std::vector<uint32_t> packed; // 0x00RRGGBB
    // Both are interleaved copies of the same bytes for the peer libraries, four bytes per pixel
    // with alpha 255 and three without. Like the planes, they put pixel (x, y) at position y *
    // side + x.
    std::vector<uint8_t> rgba, rgb;
};

// Builds the picture once per side and hands out a reference to the cached copy. std::map never
// moves its elements, so a reference taken for one size stays valid when another size is added.
const TestImage &image(int side)
{
    static std::map<int, TestImage> cache;
    auto it = cache.find(side);
    if (it != cache.end()) return it->second;
    TestImage im{side, {}, {}, {}, {}, {}, {}};
    // The cast comes before the multiplication, so the product is formed in size_t rather than
    // int.
    size_t n = static_cast<size_t>(side) * side;
    im.r.resize(n), im.g.resize(n), im.b.resize(n), im.packed.resize(n), im.rgba.resize(4 * n), im.rgb.resize(3 * n);
    // The fixed seed restarts the noise for every size, so repeated runs measure the same picture.
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 0.02);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            double u = double(x) / side, v = double(y) / side;
            double blob = std::exp(-((u - 0.3) * (u - 0.3) + (v - 0.6) * (v - 0.6)) * 12.0);
            double blob2 = std::exp(-((u - 0.75) * (u - 0.75) + (v - 0.25) * (v - 0.25)) * 20.0);
            double c[3] = {0.15 + 0.6 * u + 0.25 * blob, 0.2 + 0.5 * v * (1 - u) + 0.3 * blob2,
                           0.35 + 0.4 * std::sin(3.0 * u + 2.0 * v) * 0.5 + 0.2 * blob};
            size_t i = static_cast<size_t>(y) * side + x;
            uint8_t q[3];
            for (int k = 0; k < 3; ++k) {
                // The red gradient and blob alone can approach 1.0, so noise may push a value out
                // of range. Clamping first matters because converting an out-of-range double to
                // uint8_t is undefined.
                double val = std::fmin(1.0, std::fmax(0.0, c[k] + noise(rng)));
                q[k] = static_cast<uint8_t>(val * 255 + 0.5);
            }
            // the planes hold the 8-bit values exactly, so every method sees the same image
            im.r[i] = q[0] / 255.0, im.g[i] = q[1] / 255.0, im.b[i] = q[2] / 255.0;
            // For example, q = {255, 128, 0} packs to 0x00FF8000.
            im.packed[i] = (uint32_t(q[0]) << 16) | (uint32_t(q[1]) << 8) | q[2];
            std::memcpy(&im.rgba[4 * i], q, 3);
            im.rgba[4 * i + 3] = 255;
            std::memcpy(&im.rgb[3 * i], q, 3);
        }
    return cache.emplace(side, std::move(im)).first->second;
}

// Mean squared error per channel, in 8-bit units.
double mse(const TestImage &im, const std::vector<uint8_t> &rgb)
{
    // The sum is divided by the number of channel samples, not pixels: one pixel off by 3 in a
    // single channel gives 9 / 3 = 3. rgb must be at least as long as im.rgb.
    double s = 0;
    for (size_t i = 0; i < im.rgb.size(); ++i) {
        double d = double(im.rgb[i]) - rgb[i];
        s += d * d;
    }
    return s / im.rgb.size();
}

// Expands indices to interleaved RGB so that mse can compare them with the source. Channel k of
// color c sits at k * C + c: with C = 256, color 5 is read from entries 5, 261 and 517. Each index
// must be below C and no palette entry may be negative, since only the upper end is clamped.
std::vector<uint8_t> render(const std::vector<double> &palette_planar, int C, const std::vector<uint32_t> &idx)
{
    std::vector<uint8_t> out(3 * idx.size());
    for (size_t i = 0; i < idx.size(); ++i)
        for (int k = 0; k < 3; ++k)
            out[3 * i + k] = static_cast<uint8_t>(std::fmin(255.0, palette_planar[k * C + idx[i]] * 255 + 0.5));
    return out;
}

struct Quantised {
    std::vector<double> map; // planar, C colors
    int C;
    std::vector<int32_t> indices;
};

// Runs the quantiser into q, reusing its buffers. The map is restored to its full 768 doubles on
// each call because the previous call may have shrunk it; shrinking keeps the capacity, so
// repeated calls of the same size do not reallocate.
void vmq_into(const TestImage &im, Quantised &q)
{
    q.map.assign(3 * 256, 0.0);
    q.indices.resize(im.r.size());
    // Takes the map's address only after assign, which may move the storage. The length counts
    // doubles, not colors.
    ColorVector v{3 * 256, q.map.data()};
    vmquant_wrapper(im.r.data(), im.g.data(), im.b.data(), im.side, im.side, q.indices.data(), &v);
    // The wrapper leaves the used length in v, so 768 doubles mean 256 colors. The map is then cut
    // to that length, which render relies on for its plane offsets.
    q.C = v.length / 3;
    q.map.resize(v.length);
}

Quantised vmq(const TestImage &im)
{
    Quantised q{};
    vmq_into(im, q);
    return q;
}

void BM_Vmquant(benchmark::State &state)
{
    const TestImage &im = image(static_cast<int>(state.range(0)));
    Quantised q{};
    vmq_into(im, q); // output buffers touched once, outside the timing
    for (auto _ : state) {
        vmq_into(im, q);
        benchmark::DoNotOptimize(q.indices.data());
    }
    // render takes unsigned indices, so the last iteration's result is converted here, after the
    // timing has ended.
    std::vector<uint32_t> idx(q.indices.begin(), q.indices.end());
    state.counters["colors"] = q.C;
    state.counters["mse"] = mse(im, render(q.map, q.C, idx));
}

// The least work any histogram quantiser does: one pass counting cells, one pass mapping
// each pixel through a cell table.
void BM_VmquantFloor(benchmark::State &state)
{
    const TestImage &im = image(static_cast<int>(state.range(0)));
    const size_t n = im.r.size();
    // 33 * 33 * 33 cells: each axis has 32 bins shifted up by one, leaving index 0 unused. The
    // highest cell is 32 + 33 * 32 + 1089 * 32 = 35936, the last element.
    std::vector<int64_t> hist(35937);
    std::vector<int32_t> tag(32768), indices(n);
    // Filler indices, not a real palette: only the cost of the look-up counts, which is why this
    // benchmark reports no error.
    for (int i = 0; i < 32768; ++i) tag[i] = i & 255;
    // Recovers the original byte, since the planes hold q / 255.0 and the added half absorbs
    // rounding before truncation.
    auto q8 = [](double x) { return static_cast<int32_t>(x * 255 + 0.5); };
    for (auto _ : state) {
        std::fill(hist.begin(), hist.end(), 0);
        for (size_t i = 0; i < n; ++i)
            ++hist[((q8(im.r[i]) >> 3) + 1) + 33 * ((q8(im.g[i]) >> 3) + 1) + 1089 * ((q8(im.b[i]) >> 3) + 1)];
        // Here the bins are packed without the border, five bits per channel with red lowest: bins
        // 25, 3 and 1 give 25 + 96 + 1024 = 1145.
        for (size_t i = 0; i < n; ++i)
            indices[i] = tag[(q8(im.r[i]) >> 3) + ((q8(im.g[i]) >> 3) << 5) + ((q8(im.b[i]) >> 3) << 10)];
        benchmark::DoNotOptimize(hist.data());
        benchmark::DoNotOptimize(indices.data());
    }
}

// The callback installed by Window captures nothing, so it reads the pixel layout from this
// global, which each Window constructor fills again.
TrueColorPixelInfo g_info;

// The smallest window dither_wrapper is given here: a record, a method table and one callback
// describing the pixel format. The member initialisers create both records before the constructor
// body connects them.
struct Window {
    MethodRec methods = wm_Create();
    WindowRec window = wr_Create();
    Window()
    {
        g_info = TrueColorPixelInfo{};
        g_info.redMax = g_info.greenMax = g_info.blueMax = 255.0;
        // These shifts must match the 0x00RRGGBB layout of TestImage::packed, or the channels
        // would be decoded in the wrong order.
        g_info.redShift = 16, g_info.greenShift = 8, g_info.blueShift = 0;
        swr_winMethods(window, methods);
        swm_GetTrueColorPixelInfo(methods, [](WindowRec, TrueColorPixelInfo *info) { *info = g_info; });
    }
    ~Window()
    {
        // The window goes first because it was given the method table.
        wr_Destroy(window);
        wm_Destroy(methods);
    }
};

// A 256-color table made by the variance quantiser from the same image.
ColortablePtr table_for(const TestImage &im, std::vector<double> *palette)
{
    Quantised q = vmq(im);
    ColortablePtr t = create_ColortablePtr();
    ColorVector v{3 * q.C, q.map.data()};
    set_ColortablePtr_colormap_data(t, &v);
    *palette = q.map;
    // The caller must release the table with destroy_ColortablePtr. The palette is a separate
    // planar copy, so it outlives the table and its size divided by 3 is the number of colors.
    return t;
}

// Times only the dithering: the window, palette and table are made once before the loop. The
// variants below change a global setting and then run this same function.
void BM_Dither(benchmark::State &state)
{
    const TestImage &im = image(static_cast<int>(state.range(0)));
    Window w;
    std::vector<double> palette;
    ColortablePtr t = table_for(im, &palette);
    std::vector<uint32_t> idx(im.packed.size());
    for (auto _ : state) {
        dither_wrapper(w.window, im.side, im.side, im.packed.data(), idx.data(), t);
        benchmark::DoNotOptimize(idx.data());
    }
    // The error is taken pixel by pixel, so the noise that diffusion adds counts against it; a
    // dithered picture can score worse than plain nearest-color mapping.
    state.counters["mse"] = mse(im, render(palette, static_cast<int>(palette.size() / 3), idx));
    destroy_ColortablePtr(t);
}

// The same with the portable four-line walk, for comparison on processors with 256-bit lanes.
void BM_DitherPortable(benchmark::State &state)
{
    // The setter returns the previous value, which is put back afterwards so that later benchmarks
    // run with their usual setting.
    const bool was = qzdither::set_wide_lanes(false);
    BM_Dither(state);
    qzdither::set_wide_lanes(was);
}

// The same with the eight-line 256-bit walk, on processors that have the sixteen-line one.
void BM_DitherEightLines(benchmark::State &state)
{
    const int was = qzdither::set_walk_lines(8);
    BM_Dither(state);
    qzdither::set_walk_lines(was);
}

// The same with the 512-bit walks of 16 and 32 lines chosen explicitly (where the processor has them).
void BM_DitherWalk(benchmark::State &state)
{
    // The second argument is the number of lines; BM_Dither reads the first as the image side.
    const int was = qzdither::set_walk_lines(static_cast<int>(state.range(1)));
    BM_Dither(state);
    qzdither::set_walk_lines(was);
}

// Decoding and one inverse-colormap look-up per pixel, the inverse colormap built as well.
void BM_DitherFloor(benchmark::State &state)
{
    const TestImage &im = image(static_cast<int>(state.range(0)));
    std::vector<double> palette;
    ColortablePtr t = table_for(im, &palette);
    const int L = static_cast<int>(palette.size() / 3);
    std::vector<int32_t> map(3 * L), inverse(32768);
    std::vector<uint32_t> dist(32768), idx(im.packed.size());
    for (auto _ : state) {
        for (int i = 0; i < 3 * L; ++i) map[i] = static_cast<int32_t>(palette[i] * 255 + 0.5);
        qzdither::build_inverse_colormap(map.data(), L, inverse.data(), dist.data());
        // Stretches the channel slightly before truncation: 169 stays 169, 170 becomes 171 and 255
        // becomes 256. The cap at 255 is needed because a red of 256 would give index 32768, one
        // past the end of the table.
        const double s = 255.5 / 254.0;
        for (size_t i = 0; i < im.packed.size(); ++i) {
            uint32_t p = im.packed[i];
            int32_t R = std::min(255, static_cast<int32_t>(((p >> 16) & 255) * s));
            int32_t G = std::min(255, static_cast<int32_t>(((p >> 8) & 255) * s));
            int32_t B = std::min(255, static_cast<int32_t>((p & 255) * s));
            // Keeps the top five bits of each channel, red highest: (200, 100, 50) gives 25600 +
            // 384 + 6 = 25990. This is the reverse of the channel order in BM_VmquantFloor.
            idx[i] = static_cast<uint32_t>(inverse[((R & ~7) << 7) + ((G & ~7) << 2) + (B >> 3)]);
        }
        benchmark::DoNotOptimize(idx.data());
    }
    state.counters["mse"] = mse(im, render(palette, L, idx));
    destroy_ColortablePtr(t);
}

#ifdef QZ_HAVE_LIQ
// The timing covers the whole cycle, from creating the handles to expanding the result to RGB.
void BM_LibImageQuant(benchmark::State &state)
{
    const TestImage &im = image(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(im.packed.size());
    std::vector<uint8_t> rgb(3 * im.packed.size());
    int colors = 0;
    for (auto _ : state) {
        liq_attr *attr = liq_attr_create();
        liq_set_max_colors(attr, 256);
        liq_set_speed(attr, 10);
        liq_image *img = liq_image_create_rgba(attr, im.rgba.data(), im.side, im.side, 0);
        liq_result *res = nullptr;
        if (liq_image_quantize(img, attr, &res) != LIQ_OK) {
            state.SkipWithError("liq failed");
            break;
        }
        // Dithering is turned off before remapping so that the result is a plain color mapping,
        // like the quantiser's.
        liq_set_dithering_level(res, 0.0f);
        liq_write_remapped_image(res, img, out.data(), out.size());
        // Fetched after remapping, which may still refine the palette. It belongs to res, so the
        // colors are copied out before res is destroyed.
        const liq_palette *pal = liq_get_palette(res);
        colors = static_cast<int>(pal->count);
        for (size_t i = 0; i < out.size(); ++i) {
            rgb[3 * i] = pal->entries[out[i]].r;
            rgb[3 * i + 1] = pal->entries[out[i]].g;
            rgb[3 * i + 2] = pal->entries[out[i]].b;
        }
        liq_result_destroy(res);
        liq_image_destroy(img);
        liq_attr_destroy(attr);
    }
    state.counters["colors"] = colors;
    state.counters["mse"] = mse(im, rgb);
}
#endif

#ifdef QZ_HAVE_MAGICK
// Held as a function-local static in each Magick benchmark, so the library is initialised and
// limited to one thread before the first image is made, and not again on later runs.
struct MagickInit {
    MagickInit()
    {
        Magick::InitializeMagick(nullptr);
        Magick::ResourceLimits::thread(1);
    }
};

// Reads the picture back in the layout of TestImage::rgb, so mse can compare the two directly.
std::vector<uint8_t> magick_rgb(Magick::Image &img, int side)
{
    std::vector<uint8_t> rgb(3 * static_cast<size_t>(side) * side);
    img.write(0, 0, side, side, "RGB", Magick::CharPixel, rgb.data());
    return rgb;
}

void BM_MagickQuantize(benchmark::State &state)
{
    static MagickInit init;
    const TestImage &im = image(static_cast<int>(state.range(0)));
    std::vector<uint8_t> rgb;
    for (auto _ : state) {
        Magick::Image img(im.side, im.side, "RGB", Magick::CharPixel, im.rgb.data());
        // These settings only take effect in quantize(), so they must come before it.
        img.quantizeColors(256);
        img.quantizeDither(false);
        img.quantize();
        // The read-back serves only the error figure and is kept out of the timing.
        state.PauseTiming();
        rgb = magick_rgb(img, im.side);
        state.ResumeTiming();
    }
    state.counters["mse"] = mse(im, rgb);
}

void BM_MagickDitherRemap(benchmark::State &state)
{
    static MagickInit init;
    const TestImage &im = image(static_cast<int>(state.range(0)));
    std::vector<double> palette;
    ColortablePtr t = table_for(im, &palette);
    // Only the palette copy is needed, so the table can go at once. Using the same palette as
    // BM_Dither makes the two errors comparable.
    destroy_ColortablePtr(t);
    const int L = static_cast<int>(palette.size() / 3);
    std::vector<uint8_t> pal(3 * L);
    // Turns the planar palette into interleaved bytes: with L = 256, the green of color 5 moves
    // from entry 261 to byte 16.
    for (int c = 0; c < L; ++c)
        for (int k = 0; k < 3; ++k) pal[3 * c + k] = static_cast<uint8_t>(palette[k * L + c] * 255 + 0.5);
    Magick::Image mapImage(L, 1, "RGB", Magick::CharPixel, pal.data());
    std::vector<uint8_t> rgb;
    for (auto _ : state) {
        // Unlike BM_MagickQuantize, building the image is left out of the timing, so only map() is
        // measured.
        state.PauseTiming();
        Magick::Image img(im.side, im.side, "RGB", Magick::CharPixel, im.rgb.data());
        img.quantizeDitherMethod(MagickCore::FloydSteinbergDitherMethod);
        state.ResumeTiming();
        img.map(mapImage, true);
        state.PauseTiming();
        rgb = magick_rgb(img, im.side);
        state.ResumeTiming();
    }
    state.counters["mse"] = mse(im, rgb);
}
#endif

} // namespace

// The argument is the image side, so 4096 has sixteen times the pixels of 1024. Each floor is
// registered ahead of the code it bounds.
BENCHMARK(BM_VmquantFloor)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vmquant)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
#ifdef QZ_HAVE_LIQ
BENCHMARK(BM_LibImageQuant)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
#endif
#ifdef QZ_HAVE_MAGICK
BENCHMARK(BM_MagickQuantize)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_DitherFloor)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dither)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DitherEightLines)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
// Each pair is the image side followed by the number of lines.
BENCHMARK(BM_DitherWalk)->Args({1024, 16})->Args({1024, 32})->Args({4096, 16})->Args({4096, 32})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DitherPortable)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
#ifdef QZ_HAVE_MAGICK
BENCHMARK(BM_MagickDitherRemap)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
#endif
