// Streaming copies: 32-byte non-temporal stores where the processor has them, else 16-byte ones.
#include "image/stream_internal.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QZ_STREAM_X86 1
#endif

namespace qzimage {

#if QZ_STREAM_X86
namespace {

__attribute__((target("avx"))) void copy_avx(unsigned char *d, const unsigned char *s, size_t n)
{
    for (; n >= 64; n -= 64, d += 64, s += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 32));
        _mm256_stream_si256(reinterpret_cast<__m256i *>(d), a);
        _mm256_stream_si256(reinterpret_cast<__m256i *>(d + 32), b);
    }
    std::memcpy(d, s, n);
}

void copy_sse2(unsigned char *d, const unsigned char *s, size_t n)
{
    for (; n >= 32; n -= 32, d += 32, s += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16));
        _mm_stream_si128(reinterpret_cast<__m128i *>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i *>(d + 16), b);
    }
    std::memcpy(d, s, n);
}

const bool g_avx = __builtin_cpu_supports("avx");

} // namespace

void stream_copy(void *dest, const void *src, size_t bytes)
{
    unsigned char *d = static_cast<unsigned char *>(dest);
    const unsigned char *s = static_cast<const unsigned char *>(src);
    // Whole lines per 64-byte step: a step that straddles two lines leaves both half-written
    // in the write-combining buffers for a while, which costs a third of the throughput.
    size_t head = (0u - reinterpret_cast<uintptr_t>(d)) & 63u;
    if (head > bytes) head = bytes;
    std::memcpy(d, s, head);
    if (g_avx)
        copy_avx(d + head, s + head, bytes - head);
    else
        copy_sse2(d + head, s + head, bytes - head);
}

void stream_fence() { _mm_sfence(); }

#else

void stream_copy(void *dest, const void *src, size_t bytes) { std::memcpy(dest, src, bytes); }
void stream_fence() {}

#endif

} // namespace qzimage
