// Variance-minimising color quantiser: a coarse 3-D histogram, cumulative moment tables for
// constant-time box sums, and greedy cutting of the box of largest variance.
#include "color/lane_choice.h"
#include "color/vmquant_internal.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qzvmq {

// Releases every working array (the ones already null included), for the error paths.
template <typename T>
void free_work(WorkOf<T> &w)
{
    nyFree(w.M2);
    nyFree(w.variance);
    nyFree(w.lower);
    nyFree(w.upper);
    nyFree(w.hist);
    nyFree(w.W);
    nyFree(w.MR);
    nyFree(w.MG);
    nyFree(w.MB);
    nyFree(w.squares);
}
namespace {

struct Box {
    int32_t *lo;
    int32_t *hi;
};

// Sum of a cumulative table over the box lo < position <= hi (all axes), in 64 bits.
template <typename T>
inline int64_t box_sum(const T *X, const int32_t *lo, const int32_t *hi, int Nr, int NrNg)
{
    const int64_t r1 = hi[0], g1 = static_cast<int64_t>(hi[1]) * Nr, b1 = static_cast<int64_t>(hi[2]) * NrNg;
    const int64_t r0 = lo[0], g0 = static_cast<int64_t>(lo[1]) * Nr, b0 = static_cast<int64_t>(lo[2]) * NrNg;
    auto at = [X](int64_t i) { return static_cast<int64_t>(X[i]); };
    return at(r1 + g1 + b1) - at(r1 + g1 + b0) - at(r1 + g0 + b1) + at(r1 + g0 + b0) - at(r0 + g1 + b1) +
           at(r0 + g1 + b0) + at(r0 + g0 + b1) - at(r0 + g0 + b0);
}

inline double squared_norm(int64_t r, int64_t g, int64_t b)
{
    const double dr = static_cast<double>(r), dg = static_cast<double>(g), db = static_cast<double>(b);
    return dr * dr + dg * dg + db * db;
}

template <typename T>
double box_variance(const WorkOf<T> &w, const int32_t *lo, const int32_t *hi, int Nr, int NrNg)
{
    const double m2 = static_cast<double>(box_sum(w.M2, lo, hi, Nr, NrNg));
    const int64_t r = box_sum(w.MR, lo, hi, Nr, NrNg);
    const int64_t g = box_sum(w.MG, lo, hi, Nr, NrNg);
    const int64_t b = box_sum(w.MB, lo, hi, Nr, NrNg);
    const double wt = static_cast<double>(box_sum(w.W, lo, hi, Nr, NrNg));
    return m2 - squared_norm(r, g, b) / wt;
}

} // namespace

template <typename T>
int32_t split_boxes(WorkOf<T> &w, int32_t K, int Qr, int Qg, int Qb)
{
    const int Sr = 1 << Qr, Sg = 1 << Qg, Sb = 1 << Qb;
    const int Nr = Sr + 1, Ng = Sg + 1, Nb = Sb + 1;
    const int NrNg = Nr * Ng;
    int nmax = Nr > Ng ? Nr : Ng;
    if (Nb > nmax) nmax = Nb;
    for (int i = 0; i <= nmax; ++i) w.squares[i] = i * i;

    // Running sums along red, with the moments taken from cell coordinates (position + 1).
    for (int cb = 1; cb <= Sb; ++cb)
        for (int cg = 1; cg <= Sg; ++cg)
            for (int cr = 1; cr <= Sr; ++cr) {
                const int idx = cr + Nr * cg + NrNg * cb;
                const int64_t h = w.hist[idx];
                const int xr = cr + 1, xg = cg + 1, xb = cb + 1;
                w.W[idx] = static_cast<T>(h + w.W[idx - 1]);
                w.MR[idx] = static_cast<T>(xr * h + w.MR[idx - 1]);
                w.MG[idx] = static_cast<T>(xg * h + w.MG[idx - 1]);
                w.MB[idx] = static_cast<T>(xb * h + w.MB[idx - 1]);
                w.M2[idx] = static_cast<int64_t>(w.squares[xr] + w.squares[xg] + w.squares[xb]) * h +
                            w.M2[idx - 1];
            }
    // Then along green and along blue.
    auto accumulate = [&](auto *X, int step) {
        for (int cb = 1; cb <= Sb; ++cb)
            for (int cg = 1; cg <= Sg; ++cg)
                for (int cr = 1; cr <= Sr; ++cr) {
                    const int idx = cr + Nr * cg + NrNg * cb;
                    X[idx] += X[idx - step];
                }
    };
    T *const tables[4] = {w.W, w.MR, w.MG, w.MB};
    for (const int step : {Nr, NrNg}) {
        for (T *X : tables) accumulate(X, step);
        accumulate(w.M2, step);
    }

    int32_t *lower = w.lower, *upper = w.upper;
    double *var = w.variance;
    lower[0] = lower[1] = lower[2] = 0;
    upper[0] = Sr;
    upper[1] = Sg;
    upper[2] = Sb;
    var[0] = box_variance(w, lower, upper, Nr, NrNg);
    int32_t C = 1;

    while (C < K) {
        int32_t n = 0;
        for (int32_t j = 1; j < C; ++j)
            if (var[j] > var[n]) n = j;
        if (var[n] == 0.0) break;

        int32_t *lo = lower + 3 * n, *hi = upper + 3 * n;
        const int64_t tw = box_sum(w.W, lo, hi, Nr, NrNg);
        const int64_t tr = box_sum(w.MR, lo, hi, Nr, NrNg);
        const int64_t tg = box_sum(w.MG, lo, hi, Nr, NrNg);
        const int64_t tb = box_sum(w.MB, lo, hi, Nr, NrNg);
        double best = 0.0;
        int axis = -1;
        int32_t cut = 0;
        int64_t best_w1 = 0;
        const int64_t stride[3] = {1, Nr, NrNg};
        for (int a = 0; a < 3; ++a) {
            // The lower part's box sum is the sum over the box's cross-section at c less the one
            // at its lower side: four corners each instead of eight, the same integers.
            const int b = (a + 1) % 3, d = (a + 2) % 3;
            const int64_t bh = hi[b] * stride[b], bl = lo[b] * stride[b], dh = hi[d] * stride[d],
                          dl = lo[d] * stride[d];
            auto section = [&](const auto *X, int32_t v) {
                const int64_t o = v * stride[a];
                return static_cast<int64_t>(X[o + bh + dh]) - static_cast<int64_t>(X[o + bh + dl]) -
                       static_cast<int64_t>(X[o + bl + dh]) + static_cast<int64_t>(X[o + bl + dl]);
            };
            const int64_t w0 = section(w.W, lo[a]), r0 = section(w.MR, lo[a]), g0 = section(w.MG, lo[a]),
                          b0 = section(w.MB, lo[a]);
            for (int32_t c = lo[a] + 1; c < hi[a]; ++c) {
                const int64_t w1 = section(w.W, c) - w0;
                const int64_t r1 = section(w.MR, c) - r0;
                const int64_t g1 = section(w.MG, c) - g0;
                const int64_t b1 = section(w.MB, c) - b0;
                double score = w1 == 0 ? 0.0 : squared_norm(r1, g1, b1) / static_cast<double>(w1);
                const int64_t w2 = tw - w1;
                if (w2 != 0) score += squared_norm(tr - r1, tg - g1, tb - b1) / static_cast<double>(w2);
                if (score > best) {
                    best = score;
                    axis = a;
                    cut = c;
                    best_w1 = w1;
                }
            }
        }
        // In exact arithmetic a box of nonzero variance always has a cut with pixels on both
        // sides that scores above every one-sided cut. Rounding of huge sums can make a box
        // of one occupied cell look otherwise; splitting it would make a color of no pixels.
        if (axis < 0 || best_w1 == 0 || best_w1 == tw) {
            var[n] = 0.0;
            continue;
        }

        for (int32_t j = C - 1; j > n; --j) {
            std::memcpy(lower + 3 * (j + 1), lower + 3 * j, 3 * sizeof(int32_t));
            std::memcpy(upper + 3 * (j + 1), upper + 3 * j, 3 * sizeof(int32_t));
            var[j + 1] = var[j];
        }
        std::memcpy(lower + 3 * (n + 1), lo, 3 * sizeof(int32_t));
        std::memcpy(upper + 3 * (n + 1), hi, 3 * sizeof(int32_t));
        hi[axis] = cut;
        lower[3 * (n + 1) + axis] = cut;
        for (int32_t k = n; k <= n + 1; ++k) {
            const int32_t *l = lower + 3 * k, *u = upper + 3 * k;
            const int32_t extent = (u[0] - l[0]) + (u[1] - l[1]) + (u[2] - l[2]);
            var[k] = extent > 3 ? box_variance(w, l, u, Nr, NrNg) : 0.0;
        }
        ++C;
    }
    return C;
}

template int32_t split_boxes<int32_t>(WorkOf<int32_t> &, int32_t, int, int, int);
template int32_t split_boxes<int64_t>(WorkOf<int64_t> &, int32_t, int, int, int);

namespace {

size_t g_narrow_limit = kNarrowTablesLimit;

#if defined(__x86_64__) && defined(__GNUC__)
#define QZ_VMQ_WIDE 1
qzcolor::LaneChoice g_lanes = qzcolor::avx2_lanes();

// The counting pass four pixels at a time for 8-bit levels and 5-bit cells, with the same
// operations as the two-pixel form. Returns the pixels done; their inexactness goes into off.
// A level's value q / 255 comes from two products instead of a gather: 1/255 split into a head
// short enough that q times it is exact, and the rest; their sum is q / 255 for every q < 256.
template <typename T>
__attribute__((target("avx2"))) size_t count_wide(const double *red, const double *green, const double *blue,
                                                  size_t count, T *const part[4], uint32_t *packed, int offset,
                                                  uint64_t &off)
{
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), scale = _mm256_set1_pd(255.0),
                  half = _mm256_set1_pd(0.5), head = _mm256_set1_pd(kInverse255Head),
                  tail = _mm256_set1_pd(kInverse255Tail);
    const __m128i c33 = _mm_set1_epi32(33), c1089 = _mm_set1_epi32(1089), coff = _mm_set1_epi32(offset);
    __m256i diff = _mm256_setzero_si256();
    T *const h0 = part[0], *const h1 = part[1], *const h2 = part[2], *const h3 = part[3];
    size_t i = 0;
    for (; i + 8 <= count; i += 4) {
        __m128i q[3];
        const double *const planes[3] = {red, green, blue};
        for (int c = 0; c < 3; ++c) {
            const __m256d x = _mm256_loadu_pd(planes[c] + i);
            q[c] = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_min_pd(_mm256_max_pd(x, zero), one), scale), half));
            const __m256d qd = _mm256_cvtepi32_pd(q[c]);
            const __m256d v = _mm256_add_pd(_mm256_mul_pd(qd, head), _mm256_mul_pd(qd, tail));
            diff = _mm256_or_si256(diff, _mm256_castpd_si256(_mm256_sub_pd(x, v)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(packed + i),
                         _mm_or_si128(q[0], _mm_or_si128(_mm_slli_epi32(q[1], 8), _mm_slli_epi32(q[2], 16))));
        // Products below 2^16 in the low half of each 32-bit lane.
        const __m128i cell = _mm_add_epi32(_mm_add_epi32(_mm_srli_epi32(q[0], 3), coff),
                                           _mm_add_epi32(_mm_mullo_epi16(_mm_srli_epi32(q[1], 3), c33),
                                                         _mm_mullo_epi16(_mm_srli_epi32(q[2], 3), c1089)));
        ++h0[_mm_cvtsi128_si32(cell)];
        ++h1[_mm_extract_epi32(cell, 1)];
        ++h2[_mm_extract_epi32(cell, 2)];
        ++h3[_mm_extract_epi32(cell, 3)];
    }
    if (!_mm256_testz_si256(diff, diff)) off = 1;
    return i;
}

// The mapping pass for 8-bit levels and 5-bit cells: each color's three sums side by side in
// sums (four doubles a color, 32-byte aligned), one vector addition a pixel, each lane taking
// the same values in the same order as the plain pass. The levels' values come from the two
// products of count_wide; the cells of eight pixels at a time from one register.
__attribute__((target("avx2"), always_inline)) inline void map_pixel(int32_t *indices, size_t i, uint32_t p, uint32_t cell,
                                                                     const int64_t *tag, double *sums)
{
    const int32_t k = static_cast<int32_t>(tag[cell]);
    indices[i] = k;
    const __m256d q = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(p))));
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(q, _mm256_set1_pd(kInverse255Head)),
                                    _mm256_mul_pd(q, _mm256_set1_pd(kInverse255Tail)));
    double *const s = sums + 4 * static_cast<size_t>(k);
    _mm256_store_pd(s, _mm256_add_pd(_mm256_load_pd(s), v));
}

__attribute__((target("avx2"))) void map_wide(int32_t *indices, size_t count, const int64_t *tag, double *sums)
{
    const uint32_t *const packed = reinterpret_cast<const uint32_t *>(indices);
    const __m256i five = _mm256_set1_epi32(0x1F), ten = _mm256_set1_epi32(0x3E0), fifteen = _mm256_set1_epi32(0x7C00);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p8 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(packed + i));
        const __m256i c8 = _mm256_or_si256(
            _mm256_and_si256(_mm256_srli_epi32(p8, 3), five),
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(p8, 6), ten), _mm256_and_si256(_mm256_srli_epi32(p8, 9), fifteen)));
        alignas(32) uint32_t cell[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(cell), c8);
        for (int j = 0; j < 8; ++j) map_pixel(indices, i + j, packed[i + j], cell[j], tag, sums);
    }
    for (; i < count; ++i) {
        const uint32_t p = packed[i];
        map_pixel(indices, i, p, ((p >> 3) & 0x1Fu) | ((p >> 6) & 0x3E0u) | ((p >> 9) & 0x7C00u), tag, sums);
    }
}
#endif

const char kWrapperOutOfMemory[] = "Out of memory.  Try reducing dimensions of [Qr Qg Qb]";
const char kChannelsOutOfMemory[] = "Out of memory";

// The quantiser proper, for any precision with Qin <= 10. Frees the tables it no longer needs
// once the cells are tagged; hands the three pixel-channel arrays back through channels. On a
// failed channel allocation it frees everything it was given and raises. The channel arrays
// are taken before any output is written, so a failure leaves indices untouched.
template <typename T>
int32_t vmquant(const double *red, const double *green, const double *blue, int32_t K, int Qr, int Qg,
                int Qb, int Qin, int32_t *indices, double *data, size_t count, WorkOf<T> &w,
                int32_t *channels[3])
{
    const int Sr = 1 << Qr, Sg = 1 << Qg, Sb = 1 << Qb;
    const int Nr = Sr + 1, NrNg = Nr * (Sg + 1);
    const int levels = 1 << Qin;
    const double top = static_cast<double>(levels - 1);
    const int sr = Qin - Qr, sg = Qin - Qg, sb = Qin - Qb;
    const uint32_t mask = static_cast<uint32_t>(levels - 1);

    for (int c = 0; c < 3; ++c) channels[c] = static_cast<int32_t *>(nyCalloc(count, sizeof(int32_t)));
    if (!channels[0] || !channels[1] || !channels[2]) {
        for (int c = 0; c < 3; ++c) {
            nyFree(channels[c]);
            channels[c] = nullptr;
        }
        free_work(w);
        w = WorkOf<T>{};
        nyErrMsgTxt(kChannelsOutOfMemory);
    }

    // The intensity each quantised level stands for. When every input is exactly one of these,
    // the means can be summed from the levels alone without reading the planes a second time.
    double level_value[1 << 10];
    for (int q = 0; q < levels; ++q) level_value[q] = static_cast<double>(q) / top;

    // Counting keeps each pixel's quantised levels, packed, in indices (overwritten by the
    // color numbers below). Runs of pixels in one cell make each count depend on the previous
    // one; spreading consecutive pixels over four tables (the moment tables, unused until the
    // split, lend three) keeps those updates independent. They are summed and cleared after.
    bool levels_only = true;
    {
        T *const part[4] = {w.hist, w.W, w.MR, w.MG};
        uint32_t *const packed = reinterpret_cast<uint32_t *>(indices);
        const int offset = 1 + Nr + NrNg;
        // Same levels as quantise(), in branch-free min/max form (NaN still gives 0).
        auto level = [top](double x) {
            x = x > 0.0 ? x : 0.0;
            x = x < 1.0 ? x : 1.0;
            return static_cast<int32_t>(x * top + 0.5);
        };
        // Nonzero unless x is exactly v (a difference of -0.0, from an input of -0.0, counts
        // as inexact: the plain path then handles it).
        auto differs = [](double x, double v) {
            const double d = x - v;
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            return bits;
        };
        uint64_t off = 0;
        auto count_pixel = [&](size_t i, T *h) {
            const double r = red[i], g = green[i], b = blue[i];
            const int32_t qr = level(r), qg = level(g), qb = level(b);
            off |= differs(r, level_value[qr]) | differs(g, level_value[qg]) | differs(b, level_value[qb]);
            packed[i] = static_cast<uint32_t>(qr) | (static_cast<uint32_t>(qg) << Qin) |
                        (static_cast<uint32_t>(qb) << (2 * Qin));
            ++h[(qr >> sr) + Nr * (qg >> sg) + NrNg * (qb >> sb) + offset];
        };
        size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
        // Two pixels at a time, with the same operations in the same order as the scalar form.
        if (Qin == 8 && Qr == 5 && Qg == 5 && Qb == 5) {
#if defined(QZ_VMQ_WIDE)
            if (g_lanes.wide) i = count_wide(red, green, blue, count, part, packed, offset, off);
#endif
            const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), scale = _mm_set1_pd(top),
                          half = _mm_set1_pd(0.5);
            const __m128i c33 = _mm_set1_epi32(33), c1089 = _mm_set1_epi32(1089), coff = _mm_set1_epi32(offset);
            __m128i diff = _mm_setzero_si128();
            auto lv = [&](__m128d x, __m128i &q) {
                q = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_min_pd(_mm_max_pd(x, zero), one), scale), half));
                const uint64_t both = static_cast<uint64_t>(_mm_cvtsi128_si64(q));
                const __m128d v = _mm_loadh_pd(_mm_load_sd(level_value + static_cast<uint32_t>(both)),
                                               level_value + (both >> 32));
                diff = _mm_or_si128(diff, _mm_castpd_si128(_mm_sub_pd(x, v)));
            };
            for (; i + 4 <= count; i += 2) {
                __m128i qr, qg, qb;
                lv(_mm_loadu_pd(red + i), qr);
                lv(_mm_loadu_pd(green + i), qg);
                lv(_mm_loadu_pd(blue + i), qb);
                _mm_storel_epi64(reinterpret_cast<__m128i *>(packed + i),
                                 _mm_or_si128(qr, _mm_or_si128(_mm_slli_epi32(qg, 8), _mm_slli_epi32(qb, 16))));
                // Products below 2^16 in the low half of each 32-bit lane.
                const __m128i cell =
                    _mm_add_epi32(_mm_add_epi32(_mm_srli_epi32(qr, 3), coff),
                                  _mm_add_epi32(_mm_mullo_epi16(_mm_srli_epi32(qg, 3), c33),
                                                _mm_mullo_epi16(_mm_srli_epi32(qb, 3), c1089)));
                ++part[(i >> 1) & 3][_mm_cvtsi128_si32(cell)];
                ++part[((i >> 1) + 2) & 3][_mm_cvtsi128_si32(_mm_srli_epi64(cell, 32))];
            }
            off |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi32(diff, _mm_setzero_si128())) != 0xFFFF);
        }
#endif
        for (; i + 4 <= count; i += 4) {
            count_pixel(i, part[0]);
            count_pixel(i + 1, part[1]);
            count_pixel(i + 2, part[2]);
            count_pixel(i + 3, part[3]);
        }
        for (; i < count; ++i) count_pixel(i, part[0]);
        levels_only = off == 0;
        const int cells = NrNg * (Sb + 1);
        for (int c = 0; c < cells; ++c) {
            w.hist[c] = static_cast<T>(w.hist[c] + w.W[c] + w.MR[c] + w.MG[c]);
            w.W[c] = w.MR[c] = w.MG[c] = 0;
        }
    }

    const int32_t C = split_boxes(w, K, Qr, Qg, Qb);

    nyFree(w.squares);
    nyFree(w.W);
    nyFree(w.MR);
    nyFree(w.MG);
    nyFree(w.MB);
    w.squares = nullptr;
    w.W = w.MR = w.MG = w.MB = nullptr;

    // The moment table is no longer needed: it becomes the cell-to-box tag table, indexed
    // directly by a pixel's packed levels shifted down to its cell. The corners are freed only
    // after they have been read here. The pixel count of each color is the histogram summed
    // over its box.
    int64_t *const tag = w.M2;
    for (int32_t k = 0; k < C; ++k) {
        const int32_t *lo = w.lower + 3 * k, *hi = w.upper + 3 * k;
        int64_t pixels = 0;
        for (int32_t cb = lo[2] + 1; cb <= hi[2]; ++cb)
            for (int32_t cg = lo[1] + 1; cg <= hi[1]; ++cg)
                for (int32_t cr = lo[0] + 1; cr <= hi[0]; ++cr) {
                    tag[(cr - 1) + ((cg - 1) << Qr) + ((cb - 1) << (Qr + Qg))] = k;
                    pixels += w.hist[cr + Nr * cg + NrNg * cb];
                }
        w.variance[k] = static_cast<double>(pixels); // whole numbers, exact
    }
    nyFree(w.hist);
    w.hist = nullptr;
    nyFree(w.lower);
    nyFree(w.upper);
    w.lower = w.upper = nullptr;

    // Map the pixels and accumulate the exact input intensities of each color in pixel order.
    // The channel arrays are kept for their footprint only; the levels live in indices.
    for (int32_t k = 0; k < 3 * C; ++k) data[k] = 0.0;
    double *const dr = data, *const dg = data + C, *const db = data + 2 * static_cast<size_t>(C);
    uint32_t *const packed = reinterpret_cast<uint32_t *>(indices);
    auto color_of = [&](uint32_t p) {
        return static_cast<int32_t>(tag[((p & mask) >> sr) | ((((p >> Qin) & mask) >> sg) << Qr) |
                   ((((p >> (2 * Qin)) & mask) >> sb) << (Qr + Qg))]);
    };
#if defined(QZ_VMQ_WIDE)
    if (levels_only && g_lanes.wide && Qin == 8 && Qr == 5 && Qg == 5 && Qb == 5) {
        // Past the pixel counts, variance has room for four sums a color and an alignment.
        double *const sums = reinterpret_cast<double *>(
            (reinterpret_cast<uintptr_t>(w.variance + K) + 31) & ~static_cast<uintptr_t>(31));
        for (int32_t k = 0; k < 4 * C; ++k) sums[k] = 0.0;
        map_wide(indices, count, tag, sums);
        for (int32_t k = 0; k < C; ++k) {
            dr[k] = sums[4 * k];
            dg[k] = sums[4 * k + 1];
            db[k] = sums[4 * k + 2];
        }
    } else
#endif
    if (levels_only) {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t p = packed[i];
            const int32_t k = color_of(p);
            indices[i] = k;
            dr[k] += level_value[p & mask];
            dg[k] += level_value[(p >> Qin) & mask];
            db[k] += level_value[p >> (2 * Qin)];
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            const int32_t k = color_of(packed[i]);
            indices[i] = k;
            dr[k] += clamp_unit(red[i]);
            dg[k] += clamp_unit(green[i]);
            db[k] += clamp_unit(blue[i]);
        }
    }
    for (int32_t k = 0; k < C; ++k) {
        const double n = w.variance[k];
        data[k] /= n;
        data[C + k] /= n;
        data[2 * C + k] /= n;
    }
    return C;
}

// Allocates the working arrays with moment tables of T, quantises, and frees them.
template <typename T>
int32_t quantise_with(const double *red, const double *green, const double *blue, size_t count, int32_t K,
                      int32_t *indices, double *data)
{
    const size_t cells = 33 * 33 * 33;
    const size_t kk = static_cast<size_t>(K);
    WorkOf<T> w{};
    w.M2 = static_cast<int64_t *>(nyCalloc(cells, sizeof(int64_t)));
    // One double per color for the splitting, then four per color and an alignment for the sums.
    w.variance = static_cast<double *>(nyCalloc(5 * kk + 4, sizeof(double)));
    w.lower = static_cast<int32_t *>(nyCalloc(3 * kk, sizeof(int32_t)));
    w.upper = static_cast<int32_t *>(nyCalloc(3 * kk, sizeof(int32_t)));
    w.hist = static_cast<T *>(nyCalloc(cells, sizeof(T)));
    w.W = static_cast<T *>(nyCalloc(cells, sizeof(T)));
    w.MR = static_cast<T *>(nyCalloc(cells, sizeof(T)));
    w.MG = static_cast<T *>(nyCalloc(cells, sizeof(T)));
    w.MB = static_cast<T *>(nyCalloc(cells, sizeof(T)));
    w.squares = static_cast<int32_t *>(nyCalloc(34, sizeof(int32_t)));
    if (!w.M2 || !w.variance || !w.lower || !w.upper || !w.hist || !w.W || !w.MR || !w.MG || !w.MB ||
        !w.squares) {
        free_work(w);
        nyErrMsgTxt(kWrapperOutOfMemory);
    }

    int32_t *channels[3] = {nullptr, nullptr, nullptr};
    const int32_t C = vmquant(red, green, blue, K, 5, 5, 5, 8, indices, data, count, w, channels);
    nyFree(w.variance);
    nyFree(w.M2);
    for (int c = 0; c < 3; ++c) nyFree(channels[c]);
    return C;
}

} // namespace

size_t set_narrow_tables_limit(size_t count)
{
    const size_t was = g_narrow_limit;
    g_narrow_limit = count < kNarrowTablesLimit ? count : kNarrowTablesLimit;
    return was;
}

bool set_wide_lanes(bool on)
{
#if defined(QZ_VMQ_WIDE)
    return g_lanes.set(on);
#else
    (void)on;
    return false;
#endif
}

} // namespace qzvmq

extern "C" {

void vmquant_wrapper(const double *red, const double *green, const double *blue, int32_t m, int32_t n,
                     int32_t *indices, ColorVector *map)
{
    using namespace qzvmq;
    if (m <= 0 || n <= 0) return;
    const int32_t K = map->length / 3;
    // No room for a single color: report that none was made.
    if (K < 1) {
        map->length = 0;
        return;
    }
    const size_t count = static_cast<size_t>(m) * static_cast<size_t>(n);
    const int32_t C = count <= g_narrow_limit ? quantise_with<int32_t>(red, green, blue, count, K, indices, map->data)
                                              : quantise_with<int64_t>(red, green, blue, count, K, indices, map->data);
    map->length = 3 * C;
}

} // extern "C"
