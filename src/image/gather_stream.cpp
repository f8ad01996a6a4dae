// Row gathers written straight to several destination rows with stores that bypass the caches:
// each piece of a gathered row goes from registers to every row that shows it, with no buffer
// written and read back in between. Column tables that repeat one pattern every sixteen
// columns (whole-number enlargements) need no table look-up at all: one load and two
// permutations give sixteen pixels.
#include "image/resample_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QZ_GSTREAM_X86 1
#endif

namespace qzimage {

#if QZ_GSTREAM_X86
namespace {

const bool g_avx2 = __builtin_cpu_supports("avx2");

// Eight pixels d[i] = s[col[i]]: one load and one permutation when the eight columns lie in
// the window of eight elements ending at the last one, else one element at a time.
__attribute__((target("avx2"))) inline __m256i gather8(const uint32_t *s, const uint32_t *col)
{
    const uint32_t last = col[7];
    const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(col));
    const __m256i rel = _mm256_sub_epi32(idx, _mm256_set1_epi32(static_cast<int>(last - 7)));
    if (__builtin_expect(last >= 7 && _mm256_testz_si256(rel, _mm256_set1_epi32(~7)), 1)) {
        const __m256i win = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + (last - 7)));
        return _mm256_permutevar8x32_epi32(win, rel);
    }
    return _mm256_setr_epi32(static_cast<int>(s[col[0]]), static_cast<int>(s[col[1]]),
                             static_cast<int>(s[col[2]]), static_cast<int>(s[col[3]]),
                             static_cast<int>(s[col[4]]), static_cast<int>(s[col[5]]),
                             static_cast<int>(s[col[6]]), static_cast<int>(s[col[7]]));
}

inline void request_lines(uintptr_t &pf, const uint32_t *to)
{
    for (const uintptr_t end = reinterpret_cast<uintptr_t>(to); pf <= end; pf += 64)
        __builtin_prefetch(reinterpret_cast<const void *>(pf));
}

__attribute__((target("avx2"))) void gather_lines(uint32_t *d, ptrdiff_t stride, uint32_t rows,
                                                  const uint32_t *s, const uint32_t *col,
                                                  uint32_t n, const uint32_t *ahead)
{
    uintptr_t pf = ahead ? reinterpret_cast<uintptr_t>(ahead + col[0]) & ~uintptr_t(63) : 0;
    for (uint32_t i = 0; i < n; i += 16) {
        if (ahead) request_lines(pf, ahead + col[i + 15]);
        const __m256i a = gather8(s, col + i), b = gather8(s, col + i + 8);
        uint32_t *o = d + i;
        for (uint32_t r = 0; r < rows; ++r, o += stride) {
            _mm256_stream_si256(reinterpret_cast<__m256i *>(o), a);
            _mm256_stream_si256(reinterpret_cast<__m256i *>(o + 8), b);
        }
    }
}

// The same for a periodic table: block b of sixteen columns is the window of eight elements
// from base + b * step, permuted by the pattern.
__attribute__((target("avx2"))) void repeat_lines(uint32_t *d, ptrdiff_t stride, uint32_t rows,
                                                  const uint32_t *s, const StreamPlan &plan,
                                                  const uint32_t *ahead)
{
    const __m256i lo = _mm256_load_si256(reinterpret_cast<const __m256i *>(plan.pattern));
    const __m256i hi = _mm256_load_si256(reinterpret_cast<const __m256i *>(plan.pattern + 8));
    uint32_t base = plan.base;
    uintptr_t pf = ahead ? reinterpret_cast<uintptr_t>(ahead + base) & ~uintptr_t(63) : 0;
    for (uint32_t i = 0; i < plan.body; i += 16, base += plan.step) {
        if (ahead) request_lines(pf, ahead + base + 7);
        const __m256i win = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + base));
        const __m256i a = _mm256_permutevar8x32_epi32(win, lo), b = _mm256_permutevar8x32_epi32(win, hi);
        uint32_t *o = d + i;
        for (uint32_t r = 0; r < rows; ++r, o += stride) {
            _mm256_stream_si256(reinterpret_cast<__m256i *>(o), a);
            _mm256_stream_si256(reinterpret_cast<__m256i *>(o + 8), b);
        }
    }
}

// Whether col[head + 16 b + k] == base + b * step + pattern[k] for every block b, with each
// window inside the row (its last element is the block's last column, so base + b * step
// does not wrap below zero).
bool find_period(const uint32_t *col, StreamPlan &plan)
{
    const uint32_t *c = col + plan.head;
    if (plan.body == 0 || c[15] < 7) return false;
    plan.base = c[15] - 7;
    plan.step = plan.body > 16 ? c[31] - c[15] : 0;
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t p = c[k] - plan.base;
        if (p > 7) return false;
        plan.pattern[k] = static_cast<int32_t>(p);
    }
    uint32_t base = plan.base;
    for (uint32_t i = 0; i < plan.body; i += 16, base += plan.step) {
        if (c[i + 15] < 7) return false;
        for (uint32_t k = 0; k < 16; ++k)
            if (c[i + k] != base + static_cast<uint32_t>(plan.pattern[k])) return false;
    }
    return true;
}

} // namespace

bool plan_rows_stream(const uint32_t *d, ptrdiff_t stride, const uint32_t *col, uint32_t n,
                      StreamPlan *plan)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(d);
    if (!g_avx2 || (stride & 15) != 0 || (at & 3) != 0) return false;
    // Whole 64-byte lines in the middle, the same columns in every row since the stride is a
    // whole number of lines; the ragged ends take ordinary stores.
    uint32_t head = static_cast<uint32_t>(((0u - at) & 63u) / 4u);
    if (head > n) head = n;
    plan->head = head;
    plan->body = (n - head) & ~15u;
    plan->periodic = find_period(col, *plan);
    return true;
}

void gather_rows_stream(const StreamPlan &plan, uint32_t *d, ptrdiff_t stride, uint32_t rows,
                        const uint32_t *s, const uint32_t *col, uint32_t n, const uint32_t *ahead)
{
    const uint32_t tail = plan.head + plan.body;
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t *o = d + static_cast<ptrdiff_t>(r) * stride;
        gather_row(o, s, col, plan.head);
        gather_row(o + tail, s, col + tail, n - tail);
    }
    if (plan.body == 0) return;
    if (plan.periodic)
        repeat_lines(d + plan.head, stride, rows, s, plan, ahead);
    else
        gather_lines(d + plan.head, stride, rows, s, col + plan.head, plan.body, ahead);
}

#else

bool plan_rows_stream(const uint32_t *, ptrdiff_t, const uint32_t *, uint32_t, StreamPlan *)
{
    return false;
}

void gather_rows_stream(const StreamPlan &, uint32_t *, ptrdiff_t, uint32_t, const uint32_t *,
                        const uint32_t *, uint32_t, const uint32_t *)
{
}

#endif

} // namespace qzimage
