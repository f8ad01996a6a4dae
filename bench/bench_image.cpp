// Image resampling throughput, with memset of the destination as the bandwidth limit and, when
// built with them, pixman (nearest-filter scaled composite) and OpenCV (transpose + LUT) doing
// the same jobs. Items are destination pixels.
#include "image/image_internal.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#ifdef QZ_BENCH_PIXMAN
#include <pixman.h>
#endif
#ifdef QZ_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

using qzimage::extract_submatrix;

std::vector<uint32_t> random_pixels(size_t n)
{
    std::vector<uint32_t> v(n);
    std::mt19937 rng(1);
    for (auto &x : v) x = rng();
    return v;
}

// Arguments: source side, destination side.
void resample_args(benchmark::internal::Benchmark *b)
{
    b->Args({2048, 4096})->Args({4096, 1024})->Args({256, 512});
}

template <int Bits> void BM_Interpolate(benchmark::State &state)
{
    const uint32_t sw = static_cast<uint32_t>(state.range(0)), dw = static_cast<uint32_t>(state.range(1));
    const auto src = random_pixels(static_cast<size_t>(sw) * sw);
    const double rect[4] = {0, 0, static_cast<double>(sw), static_cast<double>(sw)};
    std::vector<uint32_t> d32(Bits == 32 ? static_cast<size_t>(dw) * dw : 0);
    std::vector<uint16_t> d16(Bits == 16 ? static_cast<size_t>(dw) * dw : 0);
    std::vector<uint8_t> d8(Bits == 8 ? static_cast<size_t>(dw) * dw : 0);
    for (auto _ : state) {
        if (Bits == 32) InterpolateImage32to32(d32.data(), -1, dw, dw, src.data(), nullptr, sw, rect);
        if (Bits == 16) InterpolateImage32to16(d16.data(), dw, dw, src.data(), nullptr, sw, rect);
        if (Bits == 8) InterpolateImage32to8(d8.data(), dw, dw, src.data(), nullptr, sw, rect);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * dw * dw);
    state.SetBytesProcessed(state.iterations() * dw * dw * (Bits / 8));
}
BENCHMARK_TEMPLATE(BM_Interpolate, 32)->Apply(resample_args);
BENCHMARK_TEMPLATE(BM_Interpolate, 16)->Apply(resample_args);
BENCHMARK_TEMPLATE(BM_Interpolate, 8)->Apply(resample_args);

void BM_InterpolateIndex(benchmark::State &state)
{
    const uint32_t sw = static_cast<uint32_t>(state.range(0)), dw = static_cast<uint32_t>(state.range(1));
    auto src = random_pixels(static_cast<size_t>(sw) * sw);
    for (auto &v : src) v %= 300;
    const double rect[4] = {0, 0, static_cast<double>(sw), static_cast<double>(sw)};
    std::vector<uint32_t> d(static_cast<size_t>(dw) * dw);
    for (auto _ : state) {
        InterpolateImage(d.data(), -1, dw, dw, src.data(), nullptr, sw, rect, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * dw * dw);
}
BENCHMARK(BM_InterpolateIndex)->Apply(resample_args);

void BM_Memset(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0)) * state.range(0) * state.range(1);
    std::vector<unsigned char> d(n);
    for (auto _ : state) {
        std::memset(d.data(), static_cast<int>(state.iterations() & 0xff), n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
    state.SetBytesProcessed(state.iterations() * n);
}
// Destination side, bytes per pixel.
BENCHMARK(BM_Memset)->Args({4096, 4})->Args({1024, 4})->Args({512, 4})->Args({4096, 2})->Args({4096, 1});

#ifdef QZ_BENCH_PIXMAN
template <pixman_format_code_t Fmt, int Bytes> void BM_Pixman(benchmark::State &state)
{
    const int sw = static_cast<int>(state.range(0)), dw = static_cast<int>(state.range(1));
    auto src = random_pixels(static_cast<size_t>(sw) * sw);
    std::vector<uint32_t> dst((static_cast<size_t>(dw) * dw * Bytes + 3) / 4 + dw);
    pixman_image_t *s = pixman_image_create_bits(PIXMAN_a8r8g8b8, sw, sw, src.data(), sw * 4);
    const int dstStride = (dw * Bytes + 3) / 4 * 4;
    pixman_image_t *d = pixman_image_create_bits(Fmt, dw, dw, dst.data(), dstStride);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(sw) / dw),
                                pixman_double_to_fixed(static_cast<double>(sw) / dw));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dw, dw);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(state.iterations() * dw * dw);
    state.SetBytesProcessed(state.iterations() * dw * dw * Bytes);
}
BENCHMARK_TEMPLATE(BM_Pixman, PIXMAN_a8r8g8b8, 4)->Apply(resample_args);
BENCHMARK_TEMPLATE(BM_Pixman, PIXMAN_r5g6b5, 2)->Apply(resample_args);
BENCHMARK_TEMPLATE(BM_Pixman, PIXMAN_a8, 1)->Apply(resample_args);
#endif

// --- one-pass sub-matrix path: 4096 x 4096 visible part of an M x 4096 matrix ---

enum Path { Indexed = 0, Mapped = 1, Rgb = 2 };

struct ExtractJob {
    uint32_t M, N = 4096, side = 4096;
    int32_t ec;
    Path path;
    std::vector<double> dd;
    std::vector<uint8_t> d8;
    std::vector<uint16_t> d16;
    ColortableRec_tag table{};
    std::vector<double> map;
    std::vector<uint32_t> dest;

    ExtractJob(uint32_t m, int32_t elementClass, Path p) : M(m), ec(elementClass), path(p)
    {
        const size_t n = static_cast<size_t>(M) * N * (path == Rgb ? 3 : 1);
        std::mt19937 rng(2);
        if (ec == 0) {
            dd.resize(n);
            for (auto &v : dd) v = path == Rgb ? (rng() % 1000) / 999.0 : 1 + rng() % 256;
        } else if (ec == 1) {
            d8.resize(n);
            for (auto &v : d8) v = static_cast<uint8_t>(rng());
        } else {
            d16.resize(n);
            for (auto &v : d16) v = static_cast<uint16_t>(path == Rgb ? rng() : rng() % 256);
        }
        map.resize(3 * 256);
        for (auto &v : map) v = (rng() % 1000) / 999.0;
        table.colormap_length = table.combined_map_length = 256;
        table.combined_map_data = map.data();
        dest.resize(static_cast<size_t>(side) * side);
    }
    const void *data() const
    {
        return ec == 0 ? static_cast<const void *>(dd.data())
                       : (ec == 1 ? static_cast<const void *>(d8.data()) : d16.data());
    }
    void run(bool fast)
    {
        static const TrueColorPixelInfo info = {{0}, 255.0, 255.0, 255.0, 16, 8, 0};
        const double rect[4] = {0, 0, static_cast<double>(side), static_cast<double>(side)};
        extract_submatrix(
            [](void *, TrueColorPixelInfo *out) { *out = info; }, nullptr, dest.data(), 4, -1, side, side,
            data(), ec, path == Rgb, path != Indexed, M, N, 0, 1, rect, &table, fast);
    }
};

// Arguments: M, element class, path.
void extract_args(benchmark::internal::Benchmark *b)
{
    for (int p = 0; p < 3; ++p)
        for (int ec = 0; ec < 3; ++ec)
            for (int m : {4096, 4100}) b->Args({m, ec, p});
}

template <bool Fast> void BM_Extract(benchmark::State &state)
{
    ExtractJob job(static_cast<uint32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                   static_cast<Path>(state.range(2)));
    for (auto _ : state) {
        job.run(Fast);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * job.side * job.side);
}
BENCHMARK_TEMPLATE(BM_Extract, true)->Apply(extract_args)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Extract, false)->Apply(extract_args)->Unit(benchmark::kMillisecond);

#ifdef QZ_BENCH_OPENCV
// The same job in two passes: transpose the column-major matrix to row-major, then convert.
void BM_OpenCV(benchmark::State &state)
{
    cv::setNumThreads(0);
    const int M = static_cast<int>(state.range(0)), ec = static_cast<int>(state.range(1));
    const Path path = static_cast<Path>(state.range(2));
    ExtractJob job(static_cast<uint32_t>(M), ec, path);
    const int type = ec == 0 ? CV_64F : (ec == 1 ? CV_8U : CV_16U);
    const size_t esz = ec == 0 ? 8 : (ec == 1 ? 1 : 2);
    const int planes = path == Rgb ? 3 : 1;
    cv::Mat lut(1, 256, CV_32S);
    for (int i = 0; i < 256; ++i) lut.at<int32_t>(i) = i * 0x010101;
    cv::Mat t, conv, out(4096, 4096, CV_32S, job.dest.data());
    std::vector<cv::Mat> ch(planes);
    for (auto _ : state) {
        for (int p = 0; p < planes; ++p) {
            // The column-major M x N plane is an N x M row-major matrix; its top-left 4096 x
            // 4096 transposed is the destination's layout.
            cv::Mat plane(4096, M, type,
                          const_cast<unsigned char *>(static_cast<const unsigned char *>(job.data())) +
                              static_cast<size_t>(p) * M * 4096 * esz);
            cv::transpose(plane(cv::Rect(0, 0, 4096, 4096)), ch[p]);
        }
        if (ec == 1 && path != Rgb) {
            cv::LUT(ch[0], lut, out);
        } else if (path != Rgb) {
            ch[0].convertTo(out, CV_32S);
        } else {
            for (int p = 0; p < planes; ++p) ch[p].convertTo(ch[p], CV_32S, ec == 0 ? 255.0 : 1.0);
            cv::Mat r = ch[0] * 65536, g = ch[1] * 256;
            out = r + g + ch[2];
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 4096 * 4096);
}
BENCHMARK(BM_OpenCV)->Apply(extract_args)->Unit(benchmark::kMillisecond);
#endif

} // namespace
