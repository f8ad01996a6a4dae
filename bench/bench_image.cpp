// Image resampling throughput, with memset of the destination as the bandwidth limit and, when
// built with them, pixman (nearest-filter scaled composite) and OpenCV (transpose + LUT) doing
// the same jobs. Items are destination pixels.
#include "image/image_internal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
    // A value that changes and is never zero: inside the loop state.iterations() reads 0, and
    // zeros written over zeros go about twice as fast as any pixel data on some machines.
    int value = 0;
    for (auto _ : state) {
        value = value % 255 + 1;
        std::memset(d.data(), value, n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
    state.SetBytesProcessed(state.iterations() * n);
}
// Destination side, bytes per pixel.
BENCHMARK(BM_Memset)->Args({4096, 4})->Args({1024, 4})->Args({512, 4})->Args({4096, 2})->Args({4096, 1});

// The floor of reduction: one load per cache line of every source row the destination samples
// (nearest sampling of a reduced image touches every line of those rows and no other row).
// Arguments as for resampling; items are destination pixels, so rates compare directly.
void BM_SampledRowLines(benchmark::State &state)
{
    const uint32_t sw = static_cast<uint32_t>(state.range(0)), dw = static_cast<uint32_t>(state.range(1));
    const auto src = random_pixels(static_cast<size_t>(sw) * sw);
    const double ys = static_cast<double>(sw) / dw;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t j = 0; j < dw; ++j) {
            const uint32_t *row = src.data() + static_cast<size_t>((j + 0.5) * ys) * sw;
            for (uint32_t i = 0; i < sw; i += 16) sum += row[i];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * dw * dw);
}
BENCHMARK(BM_SampledRowLines)->Args({4096, 1024});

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

// --- one-pass sub-matrix path: the whole of an M x M matrix, one pixel per element ---

enum Path { Indexed = 0, Mapped = 1, Rgb = 2 };

struct ExtractJob {
    uint32_t M, N, side;
    int32_t ec;
    Path path;
    std::vector<double> dd;
    std::vector<uint8_t> d8;
    std::vector<uint16_t> d16;
    ColortableRec_tag table{};
    std::vector<double> map;
    std::vector<uint32_t> dest;

    ExtractJob(uint32_t m, int32_t elementClass, Path p) : M(m), N(m), side(m), ec(elementClass), path(p)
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

// Arguments: M, element class, path. Sizes on and beside the powers of two, where columns a
// power of two apart would share cache sets.
const int kExtractSizes[] = {500, 1000, 1024, 1032, 2048, 2056, 4096, 4100};

void extract_args(benchmark::internal::Benchmark *b)
{
    for (int p = 0; p < 3; ++p)
        for (int ec = 0; ec < 3; ++ec)
            for (int m : kExtractSizes) b->Args({m, ec, p});
}

// The two large sizes, for the plain per-row loop the speed-up is counted against and for
// the peers.
void extract_large_args(benchmark::internal::Benchmark *b)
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
    const double pixels = static_cast<double>(job.side) * job.side;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels));
    state.counters["ns_per_pixel"] =
        benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_TEMPLATE(BM_Extract, true)->Apply(extract_args)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Extract, false)->Apply(extract_large_args)->Unit(benchmark::kMillisecond);

// Sizes between those above, so that a cliff between them shows too: every multiple of 128
// from 512 to 4096 with its neighbours 8 either side, and a few sizes of no particular shape.
// bench/sweep.py prints each size's cost against its neighbours in this list.
void extract_sweep_args(benchmark::internal::Benchmark *b)
{
    std::vector<int> sizes = {500, 777, 1111, 1448, 1449, 2047, 3001, 4100};
    for (int m = 512; m <= 4096; m += 128)
        for (int d : {-8, 0, 8}) sizes.push_back(m + d);
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    for (int p = 0; p < 3; ++p)
        for (int ec = 0; ec < 3; ++ec)
            for (int m : sizes) b->Args({m, ec, p});
}
void BM_ExtractSweep(benchmark::State &state) { BM_Extract<true>(state); }
BENCHMARK(BM_ExtractSweep)->Apply(extract_sweep_args)->Unit(benchmark::kMillisecond)->MinTime(0.02);

#ifdef QZ_BENCH_OPENCV
// The same job with OpenCV's own pipeline. The column-major M x N plane is an N x M row-major
// matrix whose top-left 4096 x 4096 block, transposed, is the destination's layout. Element-wise
// steps commute with the transpose, so each pipeline converts first where that shrinks the
// element and transposes the smallest type. Pixels land in job.dest; the "mismatch" counter is
// the fraction that differ from ours (OpenCV rounds where we truncate).
void BM_OpenCV(benchmark::State &state)
{
    cv::setNumThreads(0);
    const int M = static_cast<int>(state.range(0)), ec = static_cast<int>(state.range(1));
    const Path path = static_cast<Path>(state.range(2));
    ExtractJob job(static_cast<uint32_t>(M), ec, path);
    const int side = static_cast<int>(job.side);
    const int type = ec == 0 ? CV_64F : (ec == 1 ? CV_8U : CV_16U);
    const size_t esz = ec == 0 ? 8 : (ec == 1 ? 1 : 2);
    const double L = job.table.colormap_length;

    // Identity table for the index path, packed map colors for the colormapped path.
    cv::Mat lut(1, 256, CV_32S);
    for (int i = 0; i < 256; ++i) {
        if (path == Mapped) {
            const auto ch = [&](int c) { return static_cast<uint32_t>(job.map[c * 256 + i] * 255.0); };
            lut.at<int32_t>(i) = static_cast<int32_t>((ch(0) << 16) + (ch(1) << 8) + ch(2));
        } else {
            lut.at<int32_t>(i) = i;
        }
    }
    std::vector<uint32_t> ours;
    job.run(true);
    ours = job.dest;
    std::fill(job.dest.begin(), job.dest.end(), 0u);

    cv::Mat out32(side, side, CV_32S, job.dest.data());
    cv::Mat out8x4(side, side, CV_8UC4, job.dest.data());
    const cv::Mat zero = cv::Mat::zeros(side, side, CV_8U);
    cv::Mat a, b, t8[3];
    auto roi = [&](int p) {
        cv::Mat plane(static_cast<int>(job.N), M, type,
                      const_cast<unsigned char *>(static_cast<const unsigned char *>(job.data())) +
                          static_cast<size_t>(p) * M * job.N * esz);
        return plane(cv::Rect(0, 0, side, side));
    };
    for (auto _ : state) {
        if (path == Indexed) {
            if (ec == 1) {
                // 8-bit indices below L = 256 pass unchanged: transpose, then LUT into 32 bits.
                cv::transpose(roi(0), a);
                cv::LUT(a, lut, out32);
            } else if (ec == 2) {
                // Clamp to L - 1, transpose the 16-bit plane, widen into the destination.
                cv::min(roi(0), L - 1, a);
                cv::transpose(a, b);
                b.convertTo(out32, CV_32S);
            } else {
                // Clamp to [1, L], then v - 1 to 32 bits (rounded), transpose into the destination.
                cv::max(roi(0), 1.0, a);
                cv::min(a, L, a);
                a.convertTo(b, CV_32S, 1.0, -1.0);
                cv::transpose(b, out32);
            }
        } else if (path == Mapped) {
            // Indices to 8 bits (the saturating conversion is the clamp to 255 = L - 1), transpose,
            // then LUT of packed colors into the destination.
            if (ec == 1) {
                cv::transpose(roi(0), a);
            } else {
                roi(0).convertTo(b, CV_8U, 1.0, ec == 0 ? -1.0 : 0.0);
                cv::transpose(b, a);
            }
            cv::LUT(a, lut, out32);
        } else {
            // Channels to 8 bits (double x 255, 16-bit / 257; the offset turns OpenCV's rounding
            // into our truncation), transpose each, interleave as B, G, R, 0 bytes: the
            // little-endian (r << 16) + (g << 8) + b of an 8-8-8 window.
            for (int p = 0; p < 3; ++p) {
                if (ec == 1) {
                    cv::transpose(roi(p), t8[p]);
                } else {
                    roi(p).convertTo(b, CV_8U, ec == 0 ? 255.0 : 1.0 / 257.0, -0.499999);
                    cv::transpose(b, t8[p]);
                }
            }
            const cv::Mat bgra[4] = {t8[2], t8[1], t8[0], zero};
            cv::merge(bgra, 4, out8x4);
        }
        benchmark::ClobberMemory();
    }
    if (out32.data != reinterpret_cast<unsigned char *>(job.dest.data()) ||
        out8x4.data != reinterpret_cast<unsigned char *>(job.dest.data()))
        state.SkipWithError("OpenCV reallocated the destination");
    size_t differ = 0;
    for (size_t i = 0; i < ours.size(); ++i) differ += ours[i] != job.dest[i];
    state.counters["mismatch"] = static_cast<double>(differ) / static_cast<double>(ours.size());
    state.SetItemsProcessed(state.iterations() * job.side * job.side);
}
BENCHMARK(BM_OpenCV)->Apply(extract_large_args)->Unit(benchmark::kMillisecond);
#endif

} // namespace
