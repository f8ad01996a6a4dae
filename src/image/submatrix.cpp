// One-pass path from a visible part of a column-major image matrix to device pixels.
#include "image/image_internal.h"
#include "host/trap.h"

#include <type_traits>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QZ_SUBMATRIX_X86 1
#endif

namespace {

using namespace qzimage;

// Where every sampled element comes from and where its pixel goes.
struct Geometry {
    unsigned char *dest;
    ptrdiff_t step;   // bytes from one written row to the next, sign included
    bool bottomUp;    // the first sampled row goes to the last destination row
    uint32_t width, height;
    const uint32_t *cols; // source column of each destination column, mirroring applied
    uint32_t M;
    double rowBase, ys;

    uint32_t row(uint32_t j) const { return to_u32(rowBase + j * ys); }
    // Whether its 32-bit pixels are written past the caches (streamed).
    bool streamed() const { return static_cast<uint64_t>(width) * height * 4u >= extract_stream_bytes; }
    size_t colOffset(uint32_t i) const { return static_cast<size_t>(cols[i]) * M; }
    unsigned char *rowPtr(uint32_t j) const
    {
        const ptrdiff_t k = bottomUp ? static_cast<ptrdiff_t>(height) - 1 - j : j;
        return dest + k * step;
    }
};

template <class Px> inline void put(unsigned char *p, uint32_t v)
{
    const Px x = static_cast<Px>(v);
    std::memcpy(p, &x, sizeof x);
}

// The planes a conversion reads: RGB conversions carry the distance between their planes.
template <class C, class = void> struct plane_of {
    static size_t get(const C &) { return 0; }
};
template <class C> struct plane_of<C, std::void_t<decltype(std::declval<const C &>().plane)>> {
    static size_t get(const C &c) { return c.plane; }
};

template <class C, class = void> struct has_plane : std::false_type {};
template <class C>
struct has_plane<C, std::void_t<decltype(std::declval<const C &>().plane)>> : std::true_type {};

// Whether a conversion has a run method of its own.
template <class C, class = void> struct has_run : std::false_type {};
template <class C>
struct has_run<C, std::void_t<decltype(std::declval<const C &>().run(nullptr, 0u, nullptr))>>
    : std::true_type {};

// One plane of 8- or 16-bit elements: little to read per pixel, so the writing decides the cost.
template <class Src, class C> constexpr bool narrow_plane = sizeof(Src) <= 2 && !has_plane<C>::value;

#if QZ_SUBMATRIX_X86
const bool g_avx2 = __builtin_cpu_supports("avx2");
const bool g_avx512 = __builtin_cpu_supports("avx512f");
const bool g_avx512dq = g_avx512 && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
// The double conversions' 512-bit versions: where the processor has them and they are allowed.
inline bool wide_doubles() { return g_avx512dq && extract_double_512; }
const bool g_vbmi = g_avx512 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");

// The 8 x 8 block of 32-bit values at c (columns TH apart) as eight rows.
__attribute__((target("avx2"))) inline void transpose8(const uint32_t *c, uint32_t TH, __m256i v[8])
{
    for (int k = 0; k < 8; ++k) v[k] = _mm256_load_si256(reinterpret_cast<const __m256i *>(c + k * TH));
    const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]), t1 = _mm256_unpackhi_epi32(v[0], v[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(v[2], v[3]), t3 = _mm256_unpackhi_epi32(v[2], v[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(v[4], v[5]), t5 = _mm256_unpackhi_epi32(v[4], v[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(v[6], v[7]), t7 = _mm256_unpackhi_epi32(v[6], v[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    v[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    v[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    v[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    v[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    v[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    v[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    v[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    v[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// 8 x 8 blocks of 32-bit pixels transposed in registers and stored as rows. With stream set
// (tw a multiple of 16, every row start 64-byte aligned) each row receives one whole cache line
// at a time through non-temporal stores: a destination far larger than the caches is then
// written without first being read in.
__attribute__((target("avx2"))) void write_tile32_avx2(const Geometry &g, uint32_t j0, uint32_t th,
                                                       uint32_t i0, uint32_t tw, const uint32_t *cb,
                                                       uint32_t TH, bool stream)
{
    for (uint32_t jb = 0; jb < th; jb += 8) {
        unsigned char *d[8];
        for (uint32_t r = 0; r < 8; ++r) d[r] = g.rowPtr(j0 + jb + r) + static_cast<size_t>(i0) * 4u;
        if (stream) {
            for (uint32_t ib = 0; ib < tw; ib += 16) {
                __m256i a[8], b[8];
                transpose8(cb + ib * TH + jb, TH, a);
                transpose8(cb + (ib + 8) * TH + jb, TH, b);
                const size_t o = static_cast<size_t>(ib) * 4u;
                for (int r = 0; r < 8; ++r) {
                    _mm256_stream_si256(reinterpret_cast<__m256i *>(d[r] + o), a[r]);
                    _mm256_stream_si256(reinterpret_cast<__m256i *>(d[r] + o + 32), b[r]);
                }
            }
            continue;
        }
        for (uint32_t ib = 0; ib < tw; ib += 8) {
            __m256i v[8];
            transpose8(cb + ib * TH + jb, TH, v);
            const size_t o = static_cast<size_t>(ib) * 4u;
            for (int r = 0; r < 8; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i *>(d[r] + o), v[r]);
        }
    }
}

// Rows that do not share their alignment (a stride not a whole number of cache lines) keep
// line boundaries of their own. The tile goes row-major into rb (RW columns a row: the last 16
// columns of the previous tile, then this one's), and every line of a row that ends inside
// this tile goes out whole through non-temporal stores; only the pixels before a row's first
// line boundary and after its last go through the caches. Widths of at least 16 only.
__attribute__((target("avx2"))) void write_tile32_staggered(const Geometry &g, uint32_t j0, uint32_t th,
                                                            uint32_t i0, uint32_t tw, uint32_t s0, uint32_t s1,
                                                            const uint32_t *cb, uint32_t TH, uint32_t *rb,
                                                            uint32_t RW)
{
    if (th % 8 == 0 && tw % 8 == 0) {
        for (uint32_t jb = 0; jb < th; jb += 8)
            for (uint32_t ib = 0; ib < tw; ib += 8) {
                __m256i v[8];
                transpose8(cb + ib * TH + jb, TH, v);
                for (uint32_t r = 0; r < 8; ++r)
                    _mm256_storeu_si256(reinterpret_cast<__m256i *>(rb + (jb + r) * RW + 16 + ib), v[r]);
            }
    } else {
        for (uint32_t jj = 0; jj < th; ++jj)
            for (uint32_t ii = 0; ii < tw; ++ii) rb[jj * RW + 16 + ii] = cb[ii * TH + jj];
    }
    const uint32_t end = i0 + tw;
    for (uint32_t jj = 0; jj < th; ++jj) {
        unsigned char *row = g.rowPtr(j0 + jj);
        uint32_t *s = rb + jj * RW + 16; // s[c - i0] holds column c, for c from i0 - 16
        const uint32_t h = static_cast<uint32_t>((64 - reinterpret_cast<uintptr_t>(row) % 64) % 64 / 4);
        // Lines end at h + 16k, k >= 1: write those ending in (i0, end], or, in a strip's first
        // tile (no history), those starting at i0 or later, the pixels before them one by one.
        uint32_t e = h + 16u * (i0 >= h ? (i0 - h) / 16u + 1u : 1u);
        if (i0 == s0) {
            if (e - 16 < i0) e += 16;
            for (uint32_t c = i0; c < e - 16 && c < end; ++c)
                put<uint32_t>(row + c * 4u, s[static_cast<ptrdiff_t>(c) - static_cast<ptrdiff_t>(i0)]);
        }
        for (; e <= end; e += 16) {
            const uint32_t *src = s + (static_cast<ptrdiff_t>(e) - 16 - static_cast<ptrdiff_t>(i0));
            __m256i *d = reinterpret_cast<__m256i *>(row + (e - 16) * 4u);
            _mm256_stream_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src)));
            _mm256_stream_si256(d + 1, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 8)));
        }
        if (end == s1) {
            for (uint32_t c = e - 16; c < end; ++c)
                put<uint32_t>(row + c * 4u, s[static_cast<ptrdiff_t>(c) - static_cast<ptrdiff_t>(i0)]);
        } else {
            std::memcpy(rb + jj * RW, s + tw - 16, 64); // the next tile's history
        }
    }
}

// The tiles of write_tile32_staggered but a strip's last (th a multiple of 8, tw of 16)
// without the row-major copy: each row's line is picked out of its last 16 columns and the 16
// just transposed by one two-register permute and goes out as one 64-byte non-temporal store,
// right after the block it comes from, so the stores drain while the next blocks are
// transposed. In a strip's first tile (first set) the pixels before a row's first line
// boundary go through the caches. The history in rb is read and left as the other expects.
__attribute__((target("avx512f"))) void write_tile32_staggered512(const Geometry &g, uint32_t j0, uint32_t th,
                                                                uint32_t i0, uint32_t tw, bool first,
                                                                const uint32_t *cb, uint32_t TH, uint32_t *rb,
                                                                uint32_t RW)
{
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (uint32_t jb = 0; jb < th; jb += 8) {
        unsigned char *d[8];
        __m512i prev[8], idx[8];
        __mmask16 part[8]; // a first tile's lanes inside the row in its first, partial line
        for (uint32_t r = 0; r < 8; ++r) {
            unsigned char *row = g.rowPtr(j0 + jb + r);
            const uint32_t h = static_cast<uint32_t>((64 - reinterpret_cast<uintptr_t>(row) % 64) % 64 / 4);
            // Lines end at columns h + 16k: the first to end after i0 starts t columns into the
            // history (1 <= t <= 16); in a first tile it may start before the row.
            const uint32_t t = (h + 16u - i0 % 16u) % 16u == 0 ? 16u : (h + 16u - i0 % 16u) % 16u;
            d[r] = reinterpret_cast<unsigned char *>(reinterpret_cast<uintptr_t>(row) +
                                                     (static_cast<uintptr_t>(i0) + t - 16u) * 4u);
            idx[r] = _mm512_add_epi32(iota, _mm512_set1_epi32(static_cast<int>(t)));
            prev[r] = first ? _mm512_setzero_si512() : _mm512_loadu_si512(rb + (jb + r) * RW);
            part[r] = static_cast<__mmask16>(0xFFFFu << (16u - t));
        }
        for (uint32_t ib = 0; ib < tw; ib += 16) {
            __m256i a[8], b[8];
            transpose8(cb + ib * TH + jb, TH, a);
            transpose8(cb + (ib + 8) * TH + jb, TH, b);
            for (uint32_t r = 0; r < 8; ++r) {
                const __m512i cur = _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(a[r]), b[r], 1);
                const __m512i line = _mm512_permutex2var_epi32(prev[r], idx[r], cur);
                unsigned char *at = d[r] + static_cast<size_t>(ib) * 4u;
                if (first && ib == 0 && part[r] != 0xFFFFu)
                    _mm512_mask_storeu_epi32(at, part[r], line);
                else
                    _mm512_stream_si512(reinterpret_cast<__m512i *>(at), line);
                prev[r] = cur;
            }
        }
        for (uint32_t r = 0; r < 8; ++r) _mm512_storeu_si512(rb + (jb + r) * RW, prev[r]);
    }
}

// Makes the non-temporal stores visible to whoever reads the destination next.
__attribute__((target("avx2"))) void stream_fence() { _mm_sfence(); }

// to_u32 on four doubles: the truncating conversion gives the processor's 0x80000000 for
// every value that fits neither way, exactly as the scalar version does.
__attribute__((target("avx2"))) inline __m128i to_u32x4(__m256d x)
{
    const __m256d two31 = _mm256_set1_pd(2147483648.0);
    const __m128i lo = _mm256_cvttpd_epi32(x);
    const __m128i hi = _mm_or_si128(_mm256_cvttpd_epi32(_mm256_sub_pd(x, two31)),
                                    _mm_set1_epi32(static_cast<int>(0x80000000u)));
    const __m256i ge = _mm256_castpd_si256(_mm256_cmp_pd(x, two31, _CMP_GE_OQ));
    const __m128i m = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(ge, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    return _mm_blendv_epi8(lo, hi, m);
}

// 64-bit lane masks to 32-bit ones.
__attribute__((target("avx2"))) inline __m128i narrow_mask(__m256d m)
{
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
        _mm256_castpd_si256(m), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// 1-based double indices: above limit gives limit - 1, above 1 trunc - 1, else (NaN too) 0.
__attribute__((target("avx2"))) uint32_t double_index_avx2(const double *p, uint32_t n,
                                                           uint32_t *out, double limitD,
                                                           int32_t limit)
{
    const __m256d lim = _mm256_set1_pd(limitD), one = _mm256_set1_pd(1.0);
    const __m128i top = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(limit) - 1u));
    const __m128i ones = _mm_set1_epi32(1);
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d v = _mm256_loadu_pd(p + k);
        // Only lanes above 1 and not above the limit (at most 2^31 - 1) keep the conversion.
        __m128i r = _mm_and_si128(_mm_sub_epi32(_mm256_cvttpd_epi32(v), ones),
                                  narrow_mask(_mm256_cmp_pd(v, one, _CMP_GT_OQ)));
        r = _mm_blendv_epi8(r, top, narrow_mask(_mm256_cmp_pd(v, lim, _CMP_GT_OQ)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), r);
    }
    return k;
}

// The three channel shifts as the vector shifts' counts, reduced as shl reduces them.
struct ChannelShifts {
    __m128i c[3];
    explicit ChannelShifts(const TrueColorPixelInfo &info)
        : c{count(info.redShift), count(info.greenShift), count(info.blueShift)}
    {
    }
    static __m128i count(int32_t s) { return _mm_cvtsi32_si128(static_cast<int>(static_cast<uint32_t>(s) & 31u)); }
};

__attribute__((target("avx2"))) uint32_t rgb_double_avx2(const double *p, size_t plane, uint32_t n,
                                                         uint32_t *out,
                                                         const TrueColorPixelInfo &info)
{
    const __m256d rm = _mm256_set1_pd(info.redMax), gm = _mm256_set1_pd(info.greenMax),
                  bm = _mm256_set1_pd(info.blueMax);
    const ChannelShifts sh(info);
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i r = _mm_sll_epi32(to_u32x4(_mm256_mul_pd(_mm256_loadu_pd(p + k), rm)), sh.c[0]);
        const __m128i g = _mm_sll_epi32(to_u32x4(_mm256_mul_pd(_mm256_loadu_pd(p + plane + k), gm)), sh.c[1]);
        const __m128i b = _mm_sll_epi32(to_u32x4(_mm256_mul_pd(_mm256_loadu_pd(p + 2 * plane + k), bm)), sh.c[2]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_add_epi32(_mm_add_epi32(r, g), b));
    }
    return k;
}

// to_u32 on eight doubles: inside (-2^31 - 1, 2^32) it is the low half of the 64-bit truncation,
// outside (NaN too) 0x80000000.
__attribute__((target("avx512f,avx512dq,avx512vl"))) inline __m256i to_u32x8(__m512d x)
{
    const __mmask8 in = _mm512_cmp_pd_mask(x, _mm512_set1_pd(-2147483649.0), _CMP_GT_OQ) &
                        _mm512_cmp_pd_mask(x, _mm512_set1_pd(4294967296.0), _CMP_LT_OQ);
    return _mm256_mask_blend_epi32(in, _mm256_set1_epi32(static_cast<int>(0x80000000u)),
                                   _mm512_maskz_cvtepi64_epi32(0xFF, _mm512_cvttpd_epi64(x)));
}

__attribute__((target("avx512f,avx512dq,avx512vl"))) uint32_t rgb_double_avx512(const double *p, size_t plane,
                                                                              uint32_t n, uint32_t *out,
                                                                              const TrueColorPixelInfo &info)
{
    const __m512d mx[3] = {_mm512_set1_pd(info.redMax), _mm512_set1_pd(info.greenMax),
                           _mm512_set1_pd(info.blueMax)};
    const ChannelShifts sh(info);
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i sum = _mm256_setzero_si256();
        for (int c = 0; c < 3; ++c)
            sum = _mm256_add_epi32(
                sum, _mm256_sll_epi32(to_u32x8(_mm512_mul_pd(_mm512_loadu_pd(p + c * plane + k), mx[c])), sh.c[c]));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k), sum);
    }
    return k;
}

// Eight 1-based double indices as in double_index_avx2, top = limit - 1.
__attribute__((target("avx2"))) inline __m256i double_index8(const double *p, __m256d lim, __m256d one,
                                                             __m256i top)
{
    const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
    const __m256i t = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(a)),
                                              _mm256_cvttpd_epi32(b), 1);
    const __m256i above1 = _mm256_inserti128_si256(
        _mm256_castsi128_si256(narrow_mask(_mm256_cmp_pd(a, one, _CMP_GT_OQ))),
        narrow_mask(_mm256_cmp_pd(b, one, _CMP_GT_OQ)), 1);
    const __m256i aboveL = _mm256_inserti128_si256(
        _mm256_castsi128_si256(narrow_mask(_mm256_cmp_pd(a, lim, _CMP_GT_OQ))),
        narrow_mask(_mm256_cmp_pd(b, lim, _CMP_GT_OQ)), 1);
    const __m256i e = _mm256_and_si256(_mm256_sub_epi32(t, _mm256_set1_epi32(1)), above1);
    return _mm256_blendv_epi8(e, top, aboveL);
}

// Double indices straight to colors: the index computation above, then eight look-ups at once.
__attribute__((target("avx2"))) uint32_t mapped_double_avx2(const double *p, uint32_t n, uint32_t *out,
                                                           double limitD, int32_t limit,
                                                           const uint32_t *lut)
{
    const __m256d lim = _mm256_set1_pd(limitD), one = _mm256_set1_pd(1.0);
    const __m256i top = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(limit) - 1u));
    const int *base = reinterpret_cast<const int *>(lut);
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k),
                            _mm256_i32gather_epi32(base, double_index8(p + k, lim, one, top), 4));
    return k;
}

// Table look-ups for colormaps of at most 256 colors, held in sixteen registers: each
// two-register permutation serves 32 entries, the top three index bits pick the one a lane keeps.
struct Lut256 {
    __m512i t[16];
};

__attribute__((target("avx512f"))) inline void lut256_load(const uint32_t *tab, Lut256 &l)
{
    for (int q = 0; q < 16; ++q) l.t[q] = _mm512_loadu_si512(tab + 16 * q);
}

__attribute__((target("avx512f"))) inline __m512i lut256_get(const Lut256 &l, __m512i idx)
{
    __m512i r[8];
    for (int q = 0; q < 8; ++q) r[q] = _mm512_permutex2var_epi32(l.t[2 * q], idx, l.t[2 * q + 1]);
    // Index bits 5, 6 and 7 choose among the eight, pairwise.
    const __mmask16 b5 = _mm512_test_epi32_mask(idx, _mm512_set1_epi32(32));
    const __mmask16 b6 = _mm512_test_epi32_mask(idx, _mm512_set1_epi32(64));
    const __mmask16 b7 = _mm512_test_epi32_mask(idx, _mm512_set1_epi32(128));
    for (int q = 0; q < 4; ++q) r[q] = _mm512_mask_blend_epi32(b5, r[2 * q], r[2 * q + 1]);
    for (int q = 0; q < 2; ++q) r[q] = _mm512_mask_blend_epi32(b6, r[2 * q], r[2 * q + 1]);
    return _mm512_mask_blend_epi32(b7, r[0], r[1]);
}

// Eight 1-based double indices as in double_index_avx2, the lane masks straight from the compares.
__attribute__((target("avx512f,avx512vl"))) inline __m256i double_index8_avx512(const double *p, __m512d lim,
                                                                               __m512d one, __m256i top)
{
    const __m512d v = _mm512_loadu_pd(p);
    const __m256i e = _mm256_maskz_sub_epi32(_mm512_cmp_pd_mask(v, one, _CMP_GT_OQ), _mm512_maskz_cvttpd_epi32(0xFF, v),
                                             _mm256_set1_epi32(1));
    return _mm256_mask_blend_epi32(_mm512_cmp_pd_mask(v, lim, _CMP_GT_OQ), e, top);
}

__attribute__((target("avx512f,avx512vl"))) uint32_t double_index_avx512(const double *p, uint32_t n, uint32_t *out,
                                                                        double limitD, int32_t limit)
{
    const __m512d lim = _mm512_set1_pd(limitD), one = _mm512_set1_pd(1.0);
    const __m256i top = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(limit) - 1u));
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k), double_index8_avx512(p + k, lim, one, top));
    return k;
}

// Double indices (as double_index) looked up, sixteen at once.
__attribute__((target("avx512f,avx512vl"))) uint32_t mapped_double_lut256(const double *p, uint32_t n,
                                                                         uint32_t *out, double limitD,
                                                                         int32_t limit, const uint32_t *tab)
{
    Lut256 l;
    lut256_load(tab, l);
    const __m512d lim = _mm512_set1_pd(limitD), one = _mm512_set1_pd(1.0);
    const __m256i top = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(limit) - 1u));
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256i a = double_index8_avx512(p + k, lim, one, top),
                      b = double_index8_avx512(p + k + 8, lim, one, top);
        _mm512_storeu_si512(out + k, lut256_get(l, _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(a), b, 1)));
    }
    return k;
}

// 16-bit indices clamped to top (below 256), then looked up, sixteen at once.
__attribute__((target("avx512f"))) uint32_t mapped16_lut256(const uint16_t *p, uint32_t n, uint32_t *out,
                                                            uint32_t top, const uint32_t *tab)
{
    Lut256 l;
    lut256_load(tab, l);
    const __m512i t = _mm512_set1_epi32(static_cast<int>(top));
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m512i v =
            _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + k)));
        _mm512_storeu_si512(out + k, lut256_get(l, _mm512_maskz_min_epu32(0xFFFF, v, t)));
    }
    return k;
}

// out[k] = tab[p[k]] for bytes.
__attribute__((target("avx512f"))) uint32_t lut256_bytes(const uint32_t *tab, const uint8_t *p, uint32_t n,
                                                         uint32_t *out)
{
    Lut256 l;
    lut256_load(tab, l);
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m512i idx =
            _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k)));
        _mm512_storeu_si512(out + k, lut256_get(l, idx));
    }
    return k;
}

// The same look-ups for 64 pixels at a time from byte permutations: the table is split into
// its four byte planes (256 bytes, four registers each), each plane is looked up with two
// two-register permutations of 128 entries and a blend on the index's top bit, and the planes
// are interleaved back into 32-bit pixels.
struct Lut256Bytes {
    __m512i plane[4][4];
    // The indices' order that makes the interleaving come out in pixel order: of 64 bytes, and
    // of the low bytes of two registers of 32 16-bit indices.
    __m512i order, order16;
};

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void lut256_bytes_load(const uint8_t *planes,
                                                                                    Lut256Bytes &l)
{
    for (int q = 0; q < 4; ++q)
        for (int r = 0; r < 4; ++r) l.plane[q][r] = _mm512_loadu_si512(planes + 256 * q + 64 * r);
    // The unpacks below leave pixels 16k + 4L + t of their inputs' lane L, group k, in output
    // k's lane L: position 16L + 4k + t must hold pixel 16k + 4L + t.
    alignas(64) static const uint8_t order[64] = {
        0, 1, 2, 3, 16, 17, 18, 19, 32, 33, 34, 35, 48, 49, 50, 51,
        4, 5, 6, 7, 20, 21, 22, 23, 36, 37, 38, 39, 52, 53, 54, 55,
        8, 9, 10, 11, 24, 25, 26, 27, 40, 41, 42, 43, 56, 57, 58, 59,
        12, 13, 14, 15, 28, 29, 30, 31, 44, 45, 46, 47, 60, 61, 62, 63};
    l.order = _mm512_load_si512(order);
    l.order16 = _mm512_add_epi8(l.order, l.order);
}

// Sixteen 32-bit values to out, those from pixel `from` on past keep pixels left out.
__attribute__((target("avx512f"))) inline void store16_tail(uint32_t *out, __m512i v, uint32_t keep, uint32_t from)
{
    if (keep >= from + 16)
        _mm512_storeu_si512(out, v);
    else if (keep > from)
        _mm512_mask_storeu_epi32(out, static_cast<__mmask16>((1u << (keep - from)) - 1u), v);
}

// The 64 pixels of the 64 byte indices idx, in the order above, into out; with keep, only the
// first pixels it counts (a tail).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void lut256_bytes_get(const Lut256Bytes &l,
                                                                                   __m512i idx, uint32_t *out,
                                                                                   uint32_t keep = 64)
{
    const __mmask64 high = _mm512_movepi8_mask(idx);
    __m512i v[4];
    for (int q = 0; q < 4; ++q)
        v[q] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(l.plane[q][0], idx, l.plane[q][1]),
                                      _mm512_permutex2var_epi8(l.plane[q][2], idx, l.plane[q][3]));
    const __m512i t0 = _mm512_unpacklo_epi8(v[0], v[1]), t1 = _mm512_unpackhi_epi8(v[0], v[1]);
    const __m512i t2 = _mm512_unpacklo_epi8(v[2], v[3]), t3 = _mm512_unpackhi_epi8(v[2], v[3]);
    const __m512i o[4] = {_mm512_unpacklo_epi16(t0, t2), _mm512_unpackhi_epi16(t0, t2),
                          _mm512_unpacklo_epi16(t1, t3), _mm512_unpackhi_epi16(t1, t3)};
    for (uint32_t q = 0; q < 4; ++q) store16_tail(out + 16 * q, o[q], keep, 16 * q);
}

// Lanes below n of a 64-lane mask.
inline uint64_t first_lanes(uint32_t n) { return n >= 64 ? ~0ull : (1ull << n) - 1u; }

// out[k] = tab[p[k]] for bytes, 64 at a time, the tail masked.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) uint32_t lut256_bytes_vbmi(const uint8_t *planes,
                                                                                 const uint8_t *p, uint32_t n,
                                                                                 uint32_t *out)
{
    Lut256Bytes l;
    lut256_bytes_load(planes, l);
    for (uint32_t k = 0; k < n; k += 64) {
        const uint32_t m = n - k < 64 ? n - k : 64;
        const __m512i idx = _mm512_maskz_loadu_epi8(first_lanes(m), p + k);
        lut256_bytes_get(l, _mm512_maskz_permutexvar_epi8(~0ull, l.order, idx), out + k, m);
    }
    return n;
}

// 16-bit indices clamped to top (below 256), then looked up, 64 at a time, the tail masked.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) uint32_t mapped16_vbmi(const uint16_t *p, uint32_t n,
                                                                             uint32_t *out, uint32_t top,
                                                                             const uint8_t *planes)
{
    Lut256Bytes l;
    lut256_bytes_load(planes, l);
    const __m512i t = _mm512_set1_epi16(static_cast<short>(top));
    for (uint32_t k = 0; k < n; k += 64) {
        const uint32_t m = n - k < 64 ? n - k : 64;
        const uint64_t lanes = first_lanes(m);
        const __m512i a = _mm512_min_epu16(_mm512_maskz_loadu_epi16(static_cast<__mmask32>(lanes), p + k), t);
        const __m512i b =
            _mm512_min_epu16(_mm512_maskz_loadu_epi16(static_cast<__mmask32>(lanes >> 32), p + k + 32), t);
        lut256_bytes_get(l, _mm512_permutex2var_epi8(a, l.order16, b), out + k, m);
    }
    return n;
}

// Integer indices clamped to limit - 1 (limit at least 1) with 512-bit registers: the clamp
// at the elements' own width (limits past it clamp nothing), 64 bytes or 32 16-bit elements
// at a time, the tail masked.
__attribute__((target("avx512f,avx512bw"))) uint32_t int_index8_wide(const uint8_t *p, uint32_t n, uint32_t *out,
                                                                    int32_t limit)
{
    const uint32_t top = static_cast<uint32_t>(limit) - 1u < 255u ? static_cast<uint32_t>(limit) - 1u : 255u;
    const __m512i t = _mm512_set1_epi8(static_cast<char>(top));
    for (uint32_t k = 0; k < n; k += 64) {
        const uint32_t m = n - k < 64 ? n - k : 64;
        const __m512i v = _mm512_min_epu8(_mm512_maskz_loadu_epi8(first_lanes(m), p + k), t);
        store16_tail(out + k, _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm512_maskz_extracti32x4_epi32(0xF, v, 0)), m, 0);
        store16_tail(out + k + 16, _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm512_maskz_extracti32x4_epi32(0xF, v, 1)), m, 16);
        store16_tail(out + k + 32, _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm512_maskz_extracti32x4_epi32(0xF, v, 2)), m, 32);
        store16_tail(out + k + 48, _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm512_maskz_extracti32x4_epi32(0xF, v, 3)), m, 48);
    }
    return n;
}

__attribute__((target("avx512f,avx512bw"))) uint32_t int_index16_wide(const uint16_t *p, uint32_t n,
                                                                     uint32_t *out, int32_t limit)
{
    const uint32_t top = static_cast<uint32_t>(limit) - 1u < 65535u ? static_cast<uint32_t>(limit) - 1u : 65535u;
    const __m512i t = _mm512_set1_epi16(static_cast<short>(top));
    for (uint32_t k = 0; k < n; k += 32) {
        const uint32_t m = n - k < 32 ? n - k : 32;
        const __m512i v =
            _mm512_min_epu16(_mm512_maskz_loadu_epi16(static_cast<__mmask32>(first_lanes(m)), p + k), t);
        store16_tail(out + k, _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xF, v, 0)), m, 0);
        store16_tail(out + k + 16, _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xF, v, 1)), m, 16);
    }
    return n;
}

// 16-bit indices clamped to top, then looked up, eight at once.
__attribute__((target("avx2"))) uint32_t mapped16_avx2(const uint16_t *p, uint32_t n, uint32_t *out,
                                                      uint32_t top, const uint32_t *lut)
{
    const __m256i t = _mm256_set1_epi32(static_cast<int>(top));
    const int *base = reinterpret_cast<const int *>(lut);
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i v =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k),
                            _mm256_i32gather_epi32(base, _mm256_min_epu32(v, t), 4));
    }
    return k;
}

// Integer indices clamped to limit - 1 (limit at least 1).
__attribute__((target("avx2"))) uint32_t int_index16_avx2(const uint16_t *p, uint32_t n,
                                                          uint32_t *out, int32_t limit)
{
    const __m256i top = _mm256_set1_epi32(limit - 1);
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i v =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k), _mm256_min_epu32(v, top));
    }
    return k;
}

__attribute__((target("avx2"))) uint32_t int_index8_avx2(const uint8_t *p, uint32_t n, uint32_t *out,
                                                         int32_t limit)
{
    const __m256i top = _mm256_set1_epi32(limit - 1);
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k), _mm256_min_epu32(_mm256_cvtepu8_epi32(b), top));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k + 8),
                            _mm256_min_epu32(_mm256_cvtepu8_epi32(_mm_srli_si128(b, 8)), top));
    }
    return k;
}

// One channel of integer RGB (as ChannelScale::channel): v * factor, wrapping, or v / factor
// as a multiplication (ChannelScale's magic numbers).
template <class Scale>
__attribute__((target("avx2"))) inline __m256i channel_lanes(__m256i v, const Scale &l, int c)
{
    __m256i x;
    if (l.multiply) {
        x = _mm256_mullo_epi32(v, _mm256_set1_epi32(static_cast<int>(l.factor[c])));
    } else {
        const __m256i hi = _mm256_mullo_epi32(v, _mm256_set1_epi32(static_cast<int>(l.magicHi[c])));
        const __m256i lo = _mm256_mullo_epi32(v, _mm256_set1_epi32(static_cast<int>(l.magicLo[c])));
        x = _mm256_srli_epi32(_mm256_add_epi32(hi, _mm256_srli_epi32(lo, 16)), 16);
    }
    return _mm256_sll_epi32(x, ChannelShifts::count(l.shift[c]));
}

// Eight elements widened to 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i widen8(const uint16_t *p)
{
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
__attribute__((target("avx2"))) inline __m256i widen8(const uint8_t *p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}

template <class Src, class Scale>
__attribute__((target("avx2"))) uint32_t rgb_int_avx2(const Src *p, size_t plane, uint32_t n, uint32_t *out,
                                                      const Scale &l)
{
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i sum = _mm256_setzero_si256();
        for (int c = 0; c < 3; ++c) sum = _mm256_add_epi32(sum, channel_lanes(widen8(p + c * plane + k), l, c));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k), sum);
    }
    return k;
}
#endif

// The plain loop: row by row, pixel by pixel. Reading a column-major matrix this way strides
// through memory by a whole column per pixel.
template <class Px, class Src, class Conv>
void run_plain(const Geometry &g, const Src *data, const Conv &conv)
{
    for (uint32_t j = 0; j < g.height; ++j) {
        const uint32_t r = g.row(j);
        unsigned char *d = g.rowPtr(j);
        for (uint32_t i = 0; i < g.width; ++i) put<Px>(d + i * sizeof(Px), conv(data + g.colOffset(i) + r));
    }
}

// Element runs: n consecutive elements of one column converted into out. The element
// conversions below may bring vector versions of their own (same results, bit for bit).
template <class Src, class Conv>
inline void convert_run(const Conv &conv, const Src *p, uint32_t n, uint32_t *out)
{
    if constexpr (has_run<Conv>::value) {
        conv.run(p, n, out);
    } else {
        for (uint32_t k = 0; k < n; ++k) out[k] = conv(p + k);
    }
}

#if QZ_SUBMATRIX_X86
// A cached tile whose sides are not whole blocks of 8 (the last tile of a row or column of
// tiles): its whole blocks go through the registers, only the last rows and columns one by one.
void write_tile32_edges(const Geometry &g, uint32_t j0, uint32_t th, uint32_t i0, uint32_t tw,
                        const uint32_t *cb, uint32_t TH)
{
    const uint32_t th8 = th & ~7u, tw8 = tw & ~7u;
    write_tile32_avx2(g, j0, th8, i0, tw8, cb, TH, false);
    for (uint32_t jj = 0; jj < th; ++jj) {
        unsigned char *d = g.rowPtr(j0 + jj) + static_cast<size_t>(i0) * 4u;
        for (uint32_t ii = jj < th8 ? tw8 : 0; ii < tw; ++ii) put<uint32_t>(d + ii * 4u, cb[ii * TH + jj]);
    }
}

// The same for narrow elements with no pixel done one by one: an edge block's columns are
// read with their rows past the tile masked off, transposed, and stored with its columns past
// the tile masked off.
__attribute__((target("avx2"))) void write_tile32_masked(const Geometry &g, uint32_t j0, uint32_t th, uint32_t i0,
                                                         uint32_t tw, const uint32_t *cb, uint32_t TH)
{
    const uint32_t th8 = th & ~7u, tw8 = tw & ~7u;
    if (th8 != 0 && tw8 != 0) write_tile32_avx2(g, j0, th8, i0, tw8, cb, TH, false);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    alignas(32) uint32_t block[64];
    for (uint32_t jb = 0; jb < th; jb += 8) {
        const uint32_t rows = th - jb < 8 ? th - jb : 8;
        const __m256i rowMask = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(rows)), lane);
        for (uint32_t ib = jb < th8 ? tw8 : 0; ib < tw; ib += 8) {
            const uint32_t cols = tw - ib < 8 ? tw - ib : 8;
            const __m256i colMask = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(cols)), lane);
            for (uint32_t c = 0; c < 8; ++c) {
                const __m256i v =
                    c < cols ? _mm256_maskload_epi32(reinterpret_cast<const int *>(cb + (ib + c) * TH + jb), rowMask)
                             : _mm256_setzero_si256();
                _mm256_store_si256(reinterpret_cast<__m256i *>(block + 8 * c), v);
            }
            __m256i v[8];
            transpose8(block, 8, v);
            for (uint32_t r = 0; r < rows; ++r)
                _mm256_maskstore_epi32(
                    reinterpret_cast<int *>(g.rowPtr(j0 + jb + r) + static_cast<size_t>(i0 + ib) * 4u), colMask, v[r]);
        }
    }
}
#endif

// A tile of converted pixels, stored column by column (cb[ii * TH + jj]), goes out as rows.
// masked sends cached tiles that are not whole blocks through write_tile32_masked.
template <class Px, uint32_t TH>
void write_tile(const Geometry &g, uint32_t j0, uint32_t th, uint32_t i0, uint32_t tw,
                const uint32_t *cb, bool stream, bool masked = false)
{
#if QZ_SUBMATRIX_X86
    if constexpr (sizeof(Px) == 4) {
        if (g_avx2 && th % 8 == 0 && tw % 8 == 0) {
            write_tile32_avx2(g, j0, th, i0, tw, cb, TH, stream && tw % 16 == 0);
            return;
        }
        if (g_avx2 && !stream && masked) {
            write_tile32_masked(g, j0, th, i0, tw, cb, TH);
            return;
        }
        if (g_avx2 && !stream && th >= 8 && tw >= 8) {
            write_tile32_edges(g, j0, th, i0, tw, cb, TH);
            return;
        }
    }
#else
    (void)stream;
    (void)masked;
#endif
    for (uint32_t jj = 0; jj < th; ++jj) {
        unsigned char *d = g.rowPtr(j0 + jj) + static_cast<size_t>(i0) * sizeof(Px);
        for (uint32_t ii = 0; ii < tw; ++ii) put<Px>(d + ii * sizeof(Px), cb[ii * TH + jj]);
    }
}

// How many columns ahead a streamed destination's tiles ask for their source. Its source
// comes from memory, and the few lines of a narrow column a tile reads (128 bytes for 8-bit
// elements) cover too little of memory's latency: about 4 KiB of source is asked for ahead,
// into the second-level cache, whose sets page-aligned columns do not exhaust.
template <class Px>
uint32_t streamed_ahead(const Geometry &g, uint32_t columns, size_t bytesPerColumn)
{
    if (sizeof(Px) != 4 || !g.streamed()) return columns;
    const size_t far = 4096 / bytesPerColumn;
    return far > columns ? static_cast<uint32_t>(far < 64 ? far : 64) : columns;
}

// Cached destinations with rows a multiple of 4 KiB apart and at least this many rows are
// written through the caches (run below); fewer rows are streamed.
constexpr uint32_t kAlignedRowsCached = 64;

// Tiles: a block of source columns is read down the columns (contiguous memory), converted a
// run at a time into a small buffer, which is then written out as destination rows.
// band, when given, holds TH rows bandStep bytes apart: tiles are assembled there and each
// band of rows is then copied out whole.
// streamAligned streams a cached destination whose rows share their line alignment as well.
template <class Px, uint32_t TH, uint32_t TW, class Src, class Conv>
void run_tiled(const Geometry &g, const Src *data, const Conv &conv, unsigned char *band = nullptr,
               ptrdiff_t bandStep = 0, bool streamAligned = false)
{
    alignas(32) uint32_t cb[TW * TH];
    const size_t plane = plane_of<Conv>::get(conv);
    const int planes = plane ? 3 : 1;
    // Columns a whole number of pages apart share their first-level cache sets: with fewer
    // columns in flight the lines asked for ahead are still there when they are read.
    const uint32_t kAhead0 = (static_cast<size_t>(g.M) * sizeof(Src)) % 4096 == 0 ? 4 : 8;
    const uint32_t kAhead = streamed_ahead<Px>(g, kAhead0, TH * sizeof(Src) * planes);
    const int farHint = kAhead > kAhead0 ? 1 : 3;
    uint32_t rows[TH];
    // Non-temporal stores need every tile row to start on a cache line: all rows must share
    // their alignment, and a narrow first tile brings the others onto line boundaries.
    bool stream = false, staggered = false;
    uint32_t lead = 0;
    // Staging rows for destinations whose rows do not share their line alignment.
    constexpr uint32_t RW = 16 + TW;
    alignas(32) uint32_t rb[sizeof(Px) == 4 ? TH * RW : 1];
    (void)rb;
#if QZ_SUBMATRIX_X86
    // Rows a multiple of 4 KiB apart all fall on the same cache sets: written through the
    // caches, a tile's rows evict one another, so such destinations are streamed at any size
    // unless run() writes them in wide tiles (cached ones of kAlignedRowsCached rows or more).
    if (sizeof(Px) == 4 && g_avx2 && g.height >= 8 &&
        (g.streamed() || streamAligned || (g.step % 4096 == 0 && g.height < kAlignedRowsCached))) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(g.rowPtr(0));
        if (g.step % 64 == 0 && a % 4 == 0) {
            stream = true;
            lead = static_cast<uint32_t>((64 - a % 64) % 64 / 4);
        } else if (a % 4 == 0 && g.width >= 16) {
            stream = staggered = true;
        }
    }
#endif
    // Every band of rows reads a stretch of each source column, and the columns of a large
    // matrix lie on pages of their own: far more pages a band than the address translation
    // caches hold. Double elements (the longest columns) streamed out are therefore done in
    // strips of columns, each from top to bottom, so that a strip's pages are translated once
    // for all its bands. Narrower elements gain less than the strip edges cost on rows without
    // a shared line alignment, whose edges go through the caches, so they keep whole rows;
    // except three planes of long columns (u8 RGB at M = 4100: 1.4x the cost per pixel of
    // 4096 in whole rows, 1.15x in strips; no gain measured at M = 2056).
    const bool strips = stream && !band &&
                        (sizeof(Src) == 8 || !staggered || (planes == 3 && g.M >= extract_plane_strip_rows));
    const uint32_t SW = strips ? extract_strip_columns : g.width;
#if QZ_SUBMATRIX_X86
    // One plane of narrow elements: the tiles of rows without a shared alignment go out from
    // the registers but for a strip's last (measured at M = 2056 and 4100, index and colormapped).
    const bool wide512 = staggered && g_avx512 && extract_staggered_512 && narrow_plane<Src, Conv>;
#endif
    for (uint32_t s0 = 0, s1 = 0; s0 < g.width; s0 = s1) {
        s1 = s0 == 0 ? lead + SW : s0 + SW;
        if (s1 > g.width || s1 < s0) s1 = g.width;
        for (uint32_t j0 = 0; j0 < g.height; j0 += TH) {
            const uint32_t th = g.height - j0 < TH ? g.height - j0 : TH;
            bool consecutive = true;
            for (uint32_t jj = 0; jj < th; ++jj) {
                rows[jj] = g.row(j0 + jj);
                consecutive = consecutive && rows[jj] == rows[0] + jj;
            }
            // Columns lie a whole column apart, beyond what the hardware prefetcher follows: ask
            // for the lines of the column a few columns ahead.
            const size_t runBytes = static_cast<size_t>(rows[th - 1] - rows[0]) * sizeof(Src);
            const bool ascending = rows[th - 1] >= rows[0] && runBytes <= 4096;
            for (uint32_t i0 = s0, tw = 0; i0 < s1; i0 += tw) {
                tw = i0 == 0 && lead != 0 ? lead : TW;
                if (tw > s1 - i0) tw = s1 - i0;
                for (uint32_t ii = 0; ii < tw; ++ii) {
                    if (ascending && i0 + ii + kAhead < s1) {
                        for (int q = 0; q < planes; ++q) {
                            const uintptr_t p =
                                reinterpret_cast<uintptr_t>(data) +
                                (g.colOffset(i0 + ii + kAhead) + rows[0] + q * plane) * sizeof(Src);
                            for (size_t b = 0; b < runBytes + 64; b += 64) {
                                if (farHint == 1)
                                    __builtin_prefetch(reinterpret_cast<const void *>(p + b), 0, 1);
                                else
                                    __builtin_prefetch(reinterpret_cast<const void *>(p + b));
                            }
                        }
                    }
                    const Src *c = data + g.colOffset(i0 + ii);
                    if (consecutive)
                        convert_run(conv, c + rows[0], th, cb + ii * TH);
                    else
                        for (uint32_t jj = 0; jj < th; ++jj) cb[ii * TH + jj] = conv(c + rows[jj]);
                }
#if QZ_SUBMATRIX_X86
                if constexpr (sizeof(Px) == 4) {
                    if (staggered) {
                        if (wide512 && i0 + tw != s1 && th % 8 == 0 && tw % 16 == 0)
                            write_tile32_staggered512(g, j0, th, i0, tw, i0 == s0, cb, TH, rb, RW);
                        else
                            write_tile32_staggered(g, j0, th, i0, tw, s0, s1, cb, TH, rb, RW);
                        continue;
                    }
                }
#endif
                if (band) {
                    Geometry gb = g;
                    gb.dest = band;
                    gb.step = bandStep;
                    gb.bottomUp = false;
                    write_tile<Px, TH>(gb, 0, th, i0, tw, cb, false);
                    continue;
                }
                // Narrow single-plane elements in a cached destination: edges with masks.
                write_tile<Px, TH>(g, j0, th, i0, tw, cb, stream,
                                   narrow_plane<Src, Conv> && !g.streamed());
            }
            if (band)
                for (uint32_t jj = 0; jj < th; ++jj)
                    std::memcpy(g.rowPtr(j0 + jj), band + jj * bandStep, static_cast<size_t>(g.width) * sizeof(Px));
        }
    }
#if QZ_SUBMATRIX_X86
    if (stream) stream_fence();
#endif
}

template <class Px, class Src, class Conv>
void run(const Geometry &g, const Src *data, const Conv &conv, bool fast)
{
    // Reordering the writes is only invisible when no two pixels share a byte.
    const ptrdiff_t a = g.step < 0 ? -g.step : g.step;
    const bool disjoint = g.height <= 1 || a >= static_cast<ptrdiff_t>(g.width * sizeof(Px));
    if (!fast || !disjoint) {
        run_plain<Px>(g, data, conv);
        return;
    }
    // Rows a multiple of 1 KiB (not 4 KiB) apart fall into two or four groups of first-level
    // cache sets. Narrow elements and three-plane images written there one line per row, in the
    // 16 or 32 columns wide tiles below, cost 1.5x to 5x what they cost 8 pixels either side
    // (512^2: 0.7 to 0.9 ns a pixel against 0.2 for 8-bit indices, 1.0 against 0.6 for 8-bit
    // RGB); tiles of 64 columns write each row's four lines in one go and cost about the same
    // as beside those sizes.
    if constexpr (sizeof(Px) == 4 && (sizeof(Src) <= 2 || has_plane<Conv>::value)) {
        if (a % 1024 == 0 && a % 4096 != 0 && g.height >= kAlignedRowsCached && !g.streamed()) {
            run_tiled<Px, 128, 64>(g, data, conv);
            return;
        }
    }
    // Rows a multiple of 4 KiB apart share their cache sets, and a tile's rows would evict one
    // another. In a destination small enough to stay in the caches, 32-bit pixels go out in
    // tiles 128 columns wide: the 8 rows written at once then spread over eight lines (eight
    // sets) of each row instead of piling into one or four (measured at 1024^2: 64 x 128 tiles
    // cost 1.1x to 1.4x of 1000^2 rows, 64 columns 2x to 3x, the band below copied out 1.5x
    // to 2x). Narrower pixels are assembled 64 rows at a time in a buffer whose rows are a
    // line further apart, and copied out a whole row at a time.
    if (a % 4096 == 0 && g.height >= kAlignedRowsCached &&
        static_cast<uint64_t>(g.width) * g.height * sizeof(Px) < extract_stream_bytes) {
        if constexpr (sizeof(Px) == 4) {
            // Narrow single-plane elements leave the writing as the larger part of the cost:
            // whole lines through non-temporal stores, in the streamed tiles, beat every tile
            // shape written through the caches (1024^2: 0.7x to 0.9x of the 64 x 128 tiles).
            if constexpr (narrow_plane<Src, Conv>) {
                run_tiled<Px, 128, 64>(g, data, conv, nullptr, 0, true);
                return;
            }
            run_tiled<Px, 64, 128>(g, data, conv);
            return;
        }
        const ptrdiff_t bandStep = static_cast<ptrdiff_t>(g.width * sizeof(Px) + 64);
        unsigned char *band = static_cast<unsigned char *>(nyMalloc(static_cast<size_t>(bandStep) * 64u));
        if (band) {
            run_tiled<Px, 64, 32>(g, data, conv, band, bandStep);
            nyFree(band);
            return;
        }
    }
    // Destinations written past the caches: each tile row goes out as four whole lines in a
    // row rather than one, which memory takes far better than single lines 4 KiB or more
    // apart (measured on 2048 to 4100 square images, every element class and path).
    if (sizeof(Px) == 4 && g.streamed()) {
        run_tiled<Px, 128, 64>(g, data, conv);
        return;
    }
    // Cached destinations: taller tiles give longer runs down each column, which the memory
    // system serves far better than short ones, at the price of a bigger buffer; the shapes
    // follow the bytes read per pixel.
    if constexpr (has_plane<Conv>::value)
        run_tiled<Px, 512, 16>(g, data, conv);
    else if constexpr (sizeof(Src) == 1)
        run_tiled<Px, 256, 16>(g, data, conv);
    else
        run_tiled<Px, 128, 32>(g, data, conv);
}

// --- element conversions -------------------------------------------------------------------

// 1-based double index to a 0-based index clamped to [0, limit - 1].
inline uint32_t double_index(double v, double limitD, int32_t limit)
{
    if (v > limitD) return static_cast<uint32_t>(static_cast<int64_t>(limit) - 1);
    if (v > 1.0) return to_u32(v) - 1u;
    return 0;
}

inline uint32_t int_index(uint32_t v, int32_t limit)
{
    return static_cast<int64_t>(v) >= limit ? static_cast<uint32_t>(static_cast<int64_t>(limit) - 1) : v;
}

struct IndexDouble {
    double limitD;
    int32_t limit;
    uint32_t operator()(const double *p) const { return double_index(*p, limitD, limit); }
    void run(const double *p, uint32_t n, uint32_t *out) const
    {
        uint32_t k = 0;
#if QZ_SUBMATRIX_X86
        if (wide_doubles())
            k = double_index_avx512(p, n, out, limitD, limit);
        else if (g_avx2)
            k = double_index_avx2(p, n, out, limitD, limit);
#endif
        for (; k < n; ++k) out[k] = (*this)(p + k);
    }
};

template <class Src> struct IndexInt {
    int32_t limit;
    uint32_t operator()(const Src *p) const { return int_index(*p, limit); }
    void run(const Src *p, uint32_t n, uint32_t *out) const
    {
        uint32_t k = 0;
#if QZ_SUBMATRIX_X86
        if constexpr (std::is_same<Src, uint16_t>::value) {
            if (extract_narrow_512 && limit >= 1)
                k = int_index16_wide(p, n, out, limit);
            else if (g_avx2 && limit >= 1)
                k = int_index16_avx2(p, n, out, limit);
        }
        if constexpr (std::is_same<Src, uint8_t>::value) {
            if (extract_narrow_512 && limit >= 1)
                k = int_index8_wide(p, n, out, limit);
            else if (g_avx2 && limit >= 1)
                k = int_index8_avx2(p, n, out, limit);
        }
#endif
        for (; k < n; ++k) out[k] = (*this)(p + k);
    }
};

// A 256-entry table of 32-bit pixels as four byte planes (plane q holds byte q of every
// entry), for the byte-permutation look-ups; split once a call.
struct BytePlanes {
    uint8_t b[4 * 256];
    const uint8_t *fill(const uint32_t *tab)
    {
        for (int q = 0; q < 4; ++q)
            for (uint32_t e = 0; e < 256; ++e) b[256 * q + e] = static_cast<uint8_t>(tab[e] >> (8 * q));
        return b;
    }
};

struct IndexTable8 {
    const uint32_t *tab;
    const uint8_t *planes; // tab as BytePlanes, or null
    uint32_t operator()(const uint8_t *p) const { return tab[*p]; }
    void run(const uint8_t *p, uint32_t n, uint32_t *out) const
    {
        uint32_t k = 0;
#if QZ_SUBMATRIX_X86
        if (planes)
            k = lut256_bytes_vbmi(planes, p, n, out);
        else if (g_avx512)
            k = lut256_bytes(tab, p, n, out);
#endif
        for (; k < n; ++k) out[k] = tab[p[k]];
    }
};

// Colors of the combined map, packed, optionally from a look-up table.
struct MapColors {
    const TrueColorPixelInfo *info;
    const double *map;
    uint32_t K;
    const uint32_t *lut;
    bool lut256 = false; // lut has 256 entries (zero past K): every index below K fits it

    uint32_t pack(uint32_t e) const
    {
        return shl(to_u32(map[e] * info->redMax), info->redShift) +
               shl(to_u32(map[K + e] * info->greenMax), info->greenShift) +
               shl(to_u32(map[2 * static_cast<size_t>(K) + e] * info->blueMax), info->blueShift);
    }
    uint32_t operator[](uint32_t e) const { return lut ? lut[e] : pack(e); }
};

struct MappedDouble {
    MapColors colors;
    double kD;
    uint32_t operator()(const double *p) const
    {
        return colors[double_index(*p, kD, static_cast<int32_t>(colors.K))];
    }
    void run(const double *p, uint32_t n, uint32_t *out) const
    {
        uint32_t k = 0;
#if QZ_SUBMATRIX_X86
        if (wide_doubles() && colors.lut256)
            k = mapped_double_lut256(p, n, out, kD, static_cast<int32_t>(colors.K), colors.lut);
        else if (g_avx2 && colors.lut)
            k = mapped_double_avx2(p, n, out, kD, static_cast<int32_t>(colors.K), colors.lut);
        else if (wide_doubles()) {
            k = double_index_avx512(p, n, out, kD, static_cast<int32_t>(colors.K));
            for (uint32_t t = 0; t < k; ++t) out[t] = colors[out[t]];
        } else if (g_avx2) {
            k = double_index_avx2(p, n, out, kD, static_cast<int32_t>(colors.K));
            for (uint32_t t = 0; t < k; ++t) out[t] = colors[out[t]];
        }
#endif
        for (; k < n; ++k) out[k] = (*this)(p + k);
    }
};

template <class Src> struct MappedInt {
    MapColors colors;
    int32_t limit;
    const uint8_t *planes = nullptr; // colors.lut (256 entries) as BytePlanes, or null
    uint32_t value(uint32_t v) const
    {
        uint32_t e = int_index(v, limit);
        // A colormap length beyond the combined map (a stale table) must not read past it.
        if (e >= colors.K) e = colors.K - 1;
        return colors[e];
    }
    uint32_t operator()(const Src *p) const { return value(*p); }
    void run(const Src *p, uint32_t n, uint32_t *out) const
    {
        uint32_t k = 0;
#if QZ_SUBMATRIX_X86
        if constexpr (std::is_same<Src, uint16_t>::value) {
            // Both clamps in one: min(v, L - 1) and then min(., K - 1).
            if (g_avx2 && limit >= 1 && colors.lut) {
                const uint32_t top = static_cast<uint32_t>(limit) - 1u < colors.K - 1u
                                         ? static_cast<uint32_t>(limit) - 1u
                                         : colors.K - 1u;
                if (planes)
                    k = mapped16_vbmi(p, n, out, top, planes);
                else if (g_avx512 && colors.lut256)
                    k = mapped16_lut256(p, n, out, top, colors.lut);
                else
                    k = mapped16_avx2(p, n, out, top, colors.lut);
            } else if (g_avx2 && limit >= 1) {
                k = int_index16_avx2(p, n, out, limit);
                for (uint32_t t = 0; t < k; ++t) out[t] = colors[out[t] < colors.K ? out[t] : colors.K - 1];
            }
        }
#endif
        for (; k < n; ++k) out[k] = (*this)(p + k);
    }
};

struct RgbDouble {
    const TrueColorPixelInfo *info;
    size_t plane;
    uint32_t operator()(const double *p) const
    {
        return pack_rgb(*info, p[0], p[plane], p[2 * plane]);
    }
    void run(const double *p, uint32_t n, uint32_t *out) const
    {
        uint32_t k = 0;
#if QZ_SUBMATRIX_X86
        if (wide_doubles())
            k = rgb_double_avx512(p, plane, n, out, *info);
        else if (g_avx2)
            k = rgb_double_avx2(p, plane, n, out, *info);
#endif
        for (; k < n; ++k) out[k] = (*this)(p + k);
    }
};

// Integer RGB: a channel is scaled up by mul, or, when any channel cannot, all are divided.
struct ChannelScale {
    bool multiply;
    uint32_t factor[3];
    int32_t shift[3];
    // Divisions of values below 2^16 as multiplications: v / factor is (v * m) >> 32 with
    // m = floor(2^32 / factor) + 1 (0 for a zero divisor), whose error v * (m * factor - 2^32)
    // / 2^32 stays below one part in factor. m = magicHi * 2^16 + magicLo, so that each
    // partial product fits 32 bits.
    uint32_t magicHi[3], magicLo[3];

    ChannelScale(const TrueColorPixelInfo &info, double range)
    {
        const double maxima[3] = {info.redMax, info.greenMax, info.blueMax};
        const int32_t shifts[3] = {info.redShift, info.greenShift, info.blueShift};
        uint32_t mul[3], div[3];
        for (int c = 0; c < 3; ++c) {
            mul[c] = to_u32(maxima[c] * (1.0 / range) + 0.5);
            div[c] = to_u32(range / maxima[c]);
            shift[c] = shifts[c];
        }
        multiply = mul[0] != 0 && mul[1] != 0 && mul[2] != 0;
        for (int c = 0; c < 3; ++c) {
            factor[c] = multiply ? mul[c] : div[c];
            const uint64_t m = factor[c] ? (uint64_t(1) << 32) / factor[c] + 1 : 0;
            magicHi[c] = static_cast<uint32_t>(m >> 16);
            magicLo[c] = static_cast<uint32_t>(m & 0xFFFFu);
        }
    }
    uint32_t channel(int c, uint32_t v) const
    {
        uint32_t x;
        if (multiply)
            x = v * factor[c];
        else
            x = factor[c] != 0 ? v / factor[c] : 0; // a channel wider than the data: nothing
        return shl(x, shift[c]);
    }
};

struct RgbTable8 {
    const uint32_t *tab; // 3 x 256 shifted channel values
    size_t plane;
    const ChannelScale *scale; // what tab holds, for the vector version
    uint32_t operator()(const uint8_t *p) const
    {
        return tab[p[0]] + tab[256 + p[plane]] + tab[512 + p[2 * plane]];
    }
    void run(const uint8_t *p, uint32_t n, uint32_t *out) const
    {
        uint32_t k = 0;
#if QZ_SUBMATRIX_X86
        if (g_avx2) k = rgb_int_avx2(p, plane, n, out, *scale);
#endif
        for (; k < n; ++k) out[k] = (*this)(p + k);
    }
};

struct Rgb16 {
    const ChannelScale *scale;
    size_t plane;
    uint32_t operator()(const uint16_t *p) const
    {
        return scale->channel(0, p[0]) + scale->channel(1, p[plane]) +
               scale->channel(2, p[2 * plane]);
    }
    void run(const uint16_t *p, uint32_t n, uint32_t *out) const
    {
        uint32_t k = 0;
#if QZ_SUBMATRIX_X86
        if (g_avx2) k = rgb_int_avx2(p, plane, n, out, *scale);
#endif
        for (; k < n; ++k) out[k] = (*this)(p + k);
    }
};

// Frees the scratch blocks on every way out, an unwinding host error included.
// The scratch blocks. Trivially destructible on purpose: a host error may long-jump out of the
// frame that holds them, so every way out frees them explicitly (errors free them first).
struct Scratch {
    uint32_t *cols = nullptr;
    uint32_t *lut = nullptr;
    void release()
    {
        utFree(lut);
        nyFree(cols);
        lut = nullptr;
        cols = nullptr;
    }
};

template <class Px>
void index_path(const Geometry &g, const void *data, int32_t elementClass, int32_t L, bool fast)
{
    switch (elementClass) {
    case 0: run<Px>(g, static_cast<const double *>(data), IndexDouble{static_cast<double>(L), L}, fast); break;
    case 1: run<Px>(g, static_cast<const uint8_t *>(data), IndexInt<uint8_t>{L}, fast); break;
    default: run<Px>(g, static_cast<const uint16_t *>(data), IndexInt<uint16_t>{L}, fast); break;
    }
}

} // namespace

namespace qzimage {

uint64_t extract_stream_bytes = uint64_t(8) << 20;
uint32_t extract_strip_columns = 512;
uint32_t extract_plane_strip_rows = 4096;
bool extract_double_512 = true;
#if QZ_SUBMATRIX_X86
bool extract_narrow_512 = g_vbmi;
#else
bool extract_narrow_512 = false;
#endif
bool extract_staggered_512 = true;

void extract_submatrix(PixelInfoFn fetch, void *ctx, void *dest, uint32_t pixelSize,
                       int32_t destStride, uint32_t width, uint32_t height, const void *data,
                       int32_t elementClass, int imageIsRGB, int windowIsTrueColor, uint32_t M,
                       uint32_t N, int32_t flipX, int32_t topDown, const double *rect,
                       ColortablePtr table, bool fast)
{
    const int32_t L = colormap_limit(table);
    const double x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    const double xs = (x1 - x0) / width;
    const double ys = (y1 - y0) / height;

    Geometry g;
    g.dest = static_cast<unsigned char *>(dest);
    g.step = (destStride == -1 ? static_cast<ptrdiff_t>(width) : static_cast<ptrdiff_t>(destStride)) *
             static_cast<ptrdiff_t>(pixelSize);
    g.bottomUp = topDown == 0;
    g.width = width;
    g.height = height;
    g.M = M;
    g.rowBase = y0 + 0.5 * ys;
    g.ys = ys;

    Scratch scratch;
    // The drawing itself; its early returns all come back here, where the scratch is freed.
    [&] {
        scratch.cols = static_cast<uint32_t *>(nyMalloc(static_cast<size_t>(width) * 4u));
        if (!scratch.cols && width != 0) return; // nowhere to put the columns: draw nothing
        const double colBase = x0 + 0.5 * xs;
        for (uint32_t i = 0; i < width; ++i) {
            const uint32_t c = to_u32(colBase + i * xs);
            scratch.cols[flipX == 1 ? width - 1 - i : i] = c;
        }
        g.cols = scratch.cols;

        if (elementClass < 0 || elementClass > 2) return;

        if (!windowIsTrueColor) {
            switch (pixelSize) {
            case 1: index_path<uint8_t>(g, data, elementClass, L, fast); break;
            case 2: index_path<uint16_t>(g, data, elementClass, L, fast); break;
            case 4: index_path<uint32_t>(g, data, elementClass, L, fast); break;
            default: break;
            }
            return;
        }

        TrueColorPixelInfo info;
        std::memset(&info, 0, sizeof info);
        // The driver's query may raise, by a throw or a jump: the columns go first either way.
        qzhost::undo_on_error([&] { fetch(ctx, &info); }, [&] {
            nyFree(scratch.cols);
            scratch.cols = nullptr;
        });
        const size_t plane = static_cast<size_t>(M) * N;

        if (imageIsRGB) {
            if (elementClass == 0) {
                run<uint32_t>(g, static_cast<const double *>(data), RgbDouble{&info, plane}, fast);
            } else if (elementClass == 1) {
                const ChannelScale scale(info, 256.0);
                uint32_t tab[3 * 256];
                for (int c = 0; c < 3; ++c)
                    for (uint32_t v = 0; v < 256; ++v) tab[c * 256 + v] = scale.channel(c, v);
                run<uint32_t>(g, static_cast<const uint8_t *>(data), RgbTable8{tab, plane, &scale}, fast);
            } else {
                const ChannelScale scale(info, 65536.0);
                run<uint32_t>(g, static_cast<const uint16_t *>(data), Rgb16{&scale, plane}, fast);
            }
            return;
        }

        // An indexed image on a true-color window needs colors: without any, draw nothing.
        if (!table || table->combined_map_length <= 0 || !table->combined_map_data) return;
        MapColors colors{&info, table->combined_map_data,
                         static_cast<uint32_t>(table->combined_map_length), nullptr};
        if (colors.K < width * height) {
            // Short maps get a whole 256-entry table, which the vector look-ups hold in registers.
            const uint32_t entries = colors.K < 256 ? 256 : colors.K;
            scratch.lut = static_cast<uint32_t *>(utMalloc(static_cast<size_t>(entries) * 4u));
            if (!scratch.lut) {
                nyFree(scratch.cols); // freed before the error, which may jump past this frame
                scratch.cols = nullptr;
                nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
            }
            for (uint32_t e = 0; e < colors.K; ++e) scratch.lut[e] = colors.pack(e);
            for (uint32_t e = colors.K; e < entries; ++e) scratch.lut[e] = 0;
            colors.lut = scratch.lut;
            colors.lut256 = entries == 256;
        }
        BytePlanes planes;
        if (elementClass == 1) {
            uint32_t tab[256];
            const MappedInt<uint8_t> m8{colors, L};
            for (uint32_t v = 0; v < 256; ++v) tab[v] = m8.value(v);
            run<uint32_t>(g, static_cast<const uint8_t *>(data),
                          IndexTable8{tab, extract_narrow_512 ? planes.fill(tab) : nullptr}, fast);
        } else if (elementClass == 2) {
            const bool permutes = extract_narrow_512 && colors.lut256 && L >= 1;
            run<uint32_t>(g, static_cast<const uint16_t *>(data),
                          MappedInt<uint16_t>{colors, L, permutes ? planes.fill(colors.lut) : nullptr}, fast);
        } else {
            run<uint32_t>(g, static_cast<const double *>(data),
                          MappedDouble{colors, static_cast<double>(colors.K)}, fast);
        }
    }();
    scratch.release();
}

} // namespace qzimage

extern "C" {

void ExtractSubMatrixAndInterpolateIntoPixmap(struct WindowRec_tag *window, void *dest,
                                              uint32_t pixelSize, int32_t destStride,
                                              uint32_t width, uint32_t height, const void *data,
                                              int32_t elementClass, int imageIsRGB,
                                              int windowIsTrueColor, uint32_t M, uint32_t N,
                                              int32_t flipX, int32_t topDown, const double *rect,
                                              ColortablePtr table)
{
    extract_submatrix(window_pixel_info, window, dest, pixelSize, destStride, width, height, data,
                      elementClass, imageIsRGB, windowIsTrueColor, M, N, flipX, topDown, rect,
                      table);
}

} // extern "C"
