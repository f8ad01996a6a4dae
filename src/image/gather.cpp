// Row gathers d[i] = s[col[i]] (narrowed to the pixel width). When eight neighbouring columns
// sample at most eight neighbouring source elements (any enlargement), one load and one
// permutation fill eight pixels; the processor's support for that is checked once.
#include "image/resample_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QZ_GATHER_X86 1
#endif

namespace qzimage {

namespace {

template <class Px> void gather_plain(Px *d, const uint32_t *s, const uint32_t *col, uint32_t n)
{
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint32_t a = s[col[i]], b = s[col[i + 1]], c = s[col[i + 2]], e = s[col[i + 3]];
        d[i] = static_cast<Px>(a);
        d[i + 1] = static_cast<Px>(b);
        d[i + 2] = static_cast<Px>(c);
        d[i + 3] = static_cast<Px>(e);
    }
    for (; i < n; ++i) d[i] = static_cast<Px>(s[col[i]]);
}

#if QZ_GATHER_X86
template <class Px>
__attribute__((target("avx2"))) void gather_avx2(Px *d, const uint32_t *s, const uint32_t *col,
                                                 uint32_t n)
{
    const __m256i outside = _mm256_set1_epi32(~7);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint32_t last = col[i + 7];
        const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(col + i));
        // Positions relative to the window of eight elements ending at the last one; the
        // window lies inside the source row because element `last` does.
        const __m256i rel = _mm256_sub_epi32(idx, _mm256_set1_epi32(static_cast<int>(last - 7)));
        if (last < 7 || !_mm256_testz_si256(rel, outside)) {
            for (uint32_t k = i; k < i + 8; ++k) d[k] = static_cast<Px>(s[col[k]]);
            continue;
        }
        const __m256i win = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + (last - 7)));
        __m256i v = _mm256_permutevar8x32_epi32(win, rel);
        if constexpr (sizeof(Px) == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), v);
        } else if constexpr (sizeof(Px) == 2) {
            v = _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
            v = _mm256_packus_epi32(v, v); // lanes: a0..a3 a0..a3 | a4..a7 a4..a7
            v = _mm256_permute4x64_epi64(v, 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm256_castsi256_si128(v));
        } else {
            v = _mm256_and_si256(v, _mm256_set1_epi32(0xFF));
            v = _mm256_packus_epi32(v, v);
            v = _mm256_packus_epi16(v, v); // lanes: a0..a3 x4 | a4..a7 x4
            v = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d + i), _mm256_castsi256_si128(v));
        }
    }
    for (; i < n; ++i) d[i] = static_cast<Px>(s[col[i]]);
}

const bool g_avx2 = __builtin_cpu_supports("avx2");
#endif

template <class Px> void gather_any(Px *d, const uint32_t *s, const uint32_t *col, uint32_t n)
{
#if QZ_GATHER_X86
    if (g_avx2) {
        gather_avx2(d, s, col, n);
        return;
    }
#endif
    gather_plain(d, s, col, n);
}

} // namespace

void gather_row(uint32_t *d, const uint32_t *s, const uint32_t *col, uint32_t n) { gather_any(d, s, col, n); }
void gather_row(uint16_t *d, const uint32_t *s, const uint32_t *col, uint32_t n) { gather_any(d, s, col, n); }
void gather_row(uint8_t *d, const uint32_t *s, const uint32_t *col, uint32_t n) { gather_any(d, s, col, n); }

} // namespace qzimage
