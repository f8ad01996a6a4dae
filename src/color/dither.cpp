// Floyd-Steinberg error diffusion: to black and white from color indices, and from true-color
// pixels onto a table's combined map.
#include "color/color_internal.h"
#include "color/colortable_internal.h"
#include "color/dither_internal.h"
#include "color/lane_choice.h"
#include "qzgui/image.h"
#include "qzgui/wm.h"
#include "host/trap.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

const char kOutOfMemory[] = "Out of memory";

// Truncation toward zero of a double that may lie outside the integer range or be NaN: such
// values have no defined conversion, so they saturate (NaN gives 0).
int32_t trunc_i32(double x)
{
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(x);
}

ColorPtr g_scratch = nullptr; // looks up white and black in the fixed list; lives forever

int16_t gray_of(double r, double g, double b)
{
    return static_cast<int16_t>(trunc_i32(r * 0.3 * 255 + g * 0.59 * 255 + b * 0.11 * 255));
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QZ_DITHER_WIDE 1

// The widest walk the processor has: 32 lines (16 is the narrower 512-bit walk), 8, or 0 for
// the portable band.
int widest_walk()
{
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) return 32;
    return __builtin_cpu_supports("avx2") ? 8 : 0;
}

const int g_widest = widest_walk();
int g_walk = g_widest;
qzcolor::LaneChoice g_inverse = {g_widest >= 16, g_widest >= 16};

// Sixteen cells of a row of blue levels at once, four rows of green held in registers while
// every color passes: the same strict comparisons in the same color order as the plain build.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void build_inverse_wide(const int32_t *map, int32_t L,
                                                                                 int32_t *inverse)
{
    const __m512i lo = _mm512_setr_epi32(4, 12, 20, 28, 36, 44, 52, 60, 68, 76, 84, 92, 100, 108, 116, 124);
    const __m512i hi = _mm512_add_epi32(lo, _mm512_set1_epi32(128));
    constexpr int kRows = 4;
    for (int cr = 0; cr < 32; ++cr)
        for (int cg0 = 0; cg0 < 32; cg0 += kRows) {
            __m512i d[2 * kRows], ix[2 * kRows];
            for (int k = 0; k < 2 * kRows; ++k) {
                d[k] = _mm512_set1_epi32(-1);
                ix[k] = _mm512_setzero_si512();
            }
            for (int32_t c = 0; c < L; ++c) {
                const int32_t R = map[c], G = map[L + c], B = map[2 * L + c];
                const __m512i b = _mm512_set1_epi32(B), cv = _mm512_set1_epi32(c);
                const __m512i bl = _mm512_sub_epi32(b, lo), bh = _mm512_sub_epi32(b, hi);
                const __m512i bl2 = _mm512_mullo_epi32(bl, bl), bh2 = _mm512_mullo_epi32(bh, bh);
                const int32_t dr = R - (8 * cr + 4);
                for (int k = 0; k < kRows; ++k) {
                    const int32_t dg = G - (8 * (cg0 + k) + 4);
                    const __m512i base = _mm512_set1_epi32(dr * dr + dg * dg);
                    const __m512i e0 = _mm512_add_epi32(base, bl2), e1 = _mm512_add_epi32(base, bh2);
                    const __mmask16 n0 = _mm512_cmplt_epu32_mask(e0, d[2 * k]);
                    const __mmask16 n1 = _mm512_cmplt_epu32_mask(e1, d[2 * k + 1]);
                    d[2 * k] = _mm512_mask_mov_epi32(d[2 * k], n0, e0);
                    d[2 * k + 1] = _mm512_mask_mov_epi32(d[2 * k + 1], n1, e1);
                    ix[2 * k] = _mm512_mask_mov_epi32(ix[2 * k], n0, cv);
                    ix[2 * k + 1] = _mm512_mask_mov_epi32(ix[2 * k + 1], n1, cv);
                }
            }
            int32_t *out = inverse + cr * 1024 + cg0 * 32;
            for (int k = 0; k < 2 * kRows; ++k) _mm512_storeu_si512(out + 16 * k, ix[k]);
        }
}

#endif

} // namespace

namespace qzdither {

void build_inverse_colormap(const int32_t *map, int32_t L, int32_t *inverse, uint32_t *dist)
{
#if defined(QZ_DITHER_WIDE)
    if (g_inverse.wide) {
        build_inverse_wide(map, L, inverse);
        return;
    }
#endif
    // Every color is scored against every cell, in index order, keeping strictly smaller
    // distances: the exact nearest color with ties to the lower index. An incremental scan
    // that stops at the first row without an improvement can miss cells behind such a row.
    for (int i = 0; i < 32768; ++i) dist[i] = 0xFFFFFFFFu;
    for (int32_t c = 0; c < L; ++c) {
        const int32_t R = map[c], G = map[L + c], B = map[2 * L + c];
        uint32_t db2[32];
        for (int cb = 0; cb < 32; ++cb) {
            const int32_t d = B - (8 * cb + 4);
            db2[cb] = static_cast<uint32_t>(d * d);
        }
        for (int cr = 0; cr < 32; ++cr) {
            const int32_t dr = R - (8 * cr + 4);
            for (int cg = 0; cg < 32; ++cg) {
                const int32_t dg = G - (8 * cg + 4);
                const uint32_t base = static_cast<uint32_t>(dr * dr + dg * dg);
                uint32_t *drow = dist + cr * 1024 + cg * 32;
                int32_t *irow = inverse + cr * 1024 + cg * 32;
                for (int cb = 0; cb < 32; ++cb) {
                    const uint32_t d = base + db2[cb];
                    const bool nearer = d < drow[cb];
                    drow[cb] = nearer ? d : drow[cb];
                    irow[cb] = nearer ? c : irow[cb];
                }
            }
        }
    }
}

} // namespace qzdither

namespace {

// One channel of the true-color decoding: mask after shifting, and the scale to 0..255.
struct Channel {
    uint32_t max;
    int32_t shift;
    double scale;
    bool valid;
    const uint64_t *lut; // scaled value per channel value, already in its lane, when max is small
    // Scaled values past this bound end as 255 after clamping whatever errors they receive
    // (a pixel receives at most 256 in either direction), so they are saturated to fit 16 bits.
    static constexpr int32_t kCeiling = 1024;
    int32_t scaled(uint32_t v) const
    {
        const double s = static_cast<double>(v) * scale;
        return s >= kCeiling ? kCeiling : static_cast<int32_t>(s);
    }
};

Channel make_channel(double max, int32_t shift)
{
    Channel ch{};
    if (!(max >= 0.0)) ch.max = 0;
    else if (max >= 4294967296.0) ch.max = 0xFFFFFFFFu;
    else ch.max = static_cast<uint32_t>(max);
    ch.shift = shift;
    ch.valid = shift >= 0 && shift <= 31;
    // Channels of at most one level above zero would divide by zero or less: they scale as if
    // the largest value minus one were 1.
    const double divisor = max - 1.0 > 0.0 ? max - 1.0 : 1.0;
    ch.scale = 255.5 / divisor;
    ch.lut = nullptr;
    return ch;
}

const uint32_t kLutSize = 1024;

// Each pixel is one 64-bit word of four 16-bit lanes: red, green, blue and an unused zero lane.
// A line buffer has one padding word at each end (pixel x lives at x + 1) that takes the shares
// falling off the line.
void decode_pixels(const uint32_t *px, int32_t width, const Channel ch[3], uint64_t *dst, size_t stride)
{
    if (ch[0].lut && ch[1].lut && ch[2].lut) {
        const Channel &r = ch[0], &g = ch[1], &b = ch[2];
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = px[x];
            dst[x * stride] = r.lut[(p >> r.shift) & r.max] + g.lut[(p >> g.shift) & g.max] + b.lut[(p >> b.shift) & b.max];
        }
        return;
    }
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t p = px[x];
        uint64_t word = 0;
        for (int c = 0; c < 3; ++c) {
            if (!ch[c].valid) continue;
            const uint32_t v = (p >> ch[c].shift) & ch[c].max;
            word += static_cast<uint64_t>(ch[c].lut ? ch[c].lut[v] : static_cast<uint64_t>(ch[c].scaled(v)) << (16 * c));
        }
        dst[x * stride] = word;
    }
}

void decode_line(const uint32_t *px, int32_t width, const Channel ch[3], uint64_t *line)
{
    line[0] = line[width + 1] = 0;
    decode_pixels(px, width, ch, line + 1, 1);
}

// Lines diffused side by side: line j of a band runs two pixels behind line j - 1, by which
// time every error it receives from above has arrived. Integer sums do not depend on the order
// of their terms, so the result is the one of a line-by-line walk.
const int kBand = 4;

#if defined(__SSE2__)

// The three channels of a pixel go through the diffusion together in 16-bit lanes. A share of
// weight k of an error e, rounded half away from zero, is (k e + 8 - [e < 0]) >> 4 with an
// arithmetic shift; the 7/16 and 5/16 shares come out in one register, the 3/16 and 1/16 in
// another.
struct Lane {
    __m128i carry;   // low half: 7/16 shares for the next pixel of this line
    __m128i pending; // low half: shares already due to the pixel below-left, high half: below
};

struct Diffuser {
    const int32_t *inverse;
    const uint32_t *nearest; // per cell, the 8-bit values of its map color, packed as bytes
    __m128i k75, k31, eight, zero;

    inline void pixel(Lane &st, const uint64_t *cur, uint64_t *below, uint32_t *out, int32_t x) const
    {
        const __m128i v = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cur + x + 1)), st.carry);
        const __m128i bytes = _mm_packus_epi16(v, v); // clamps to 0..255
        const uint32_t c8 = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
        const uint32_t cell = ((c8 & 0xF8u) << 7) | ((c8 >> 6) & 0x3E0u) | ((c8 >> 19) & 0x1Fu);
        out[x] = static_cast<uint32_t>(inverse[cell]);
        const __m128i m = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(nearest[cell])), zero);
        const __m128i e = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), m);
        const __m128i ee = _mm_unpacklo_epi64(e, e);
        const __m128i bias = _mm_add_epi16(_mm_srai_epi16(ee, 15), eight);
        const __m128i p = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(ee, k75), bias), 4); // 7 | 5
        const __m128i q = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(ee, k31), bias), 4); // 3 | 1
        st.carry = p;
        __m128i *dst = reinterpret_cast<__m128i *>(below + x); // the pixel below-left
        _mm_storel_epi64(dst, _mm_add_epi16(_mm_loadl_epi64(dst), _mm_add_epi16(st.pending, q)));
        st.pending = _mm_add_epi16(_mm_unpackhi_epi64(st.pending, q), _mm_unpackhi_epi64(p, zero));
    }
    // After the last pixel of a line: what is due to the pixel below it.
    inline void finish(const Lane &st, uint64_t *below, int32_t width) const
    {
        __m128i *dst = reinterpret_cast<__m128i *>(below + width);
        _mm_storel_epi64(dst, _mm_add_epi16(_mm_loadl_epi64(dst), st.pending));
    }
};

void diffuse_band(const Diffuser &d, uint64_t *const lines[kBand + 1], uint32_t *const outs[kBand], int32_t n,
                  int32_t width)
{
    Lane st[kBand];
    for (int32_t j = 0; j < n; ++j) st[j] = Lane{d.zero, d.zero};
    auto visit = [&](int32_t j, int32_t x) {
        if (x < 0 || x >= width) return;
        d.pixel(st[j], lines[j], lines[j + 1], outs[j], x);
        if (x == width - 1) d.finish(st[j], lines[j + 1], width);
    };
    const int32_t span = width + 2 * (n - 1);
    int32_t t = 0;
    if (n == kBand && width >= 2 * kBand) {
        for (; t < 2 * (kBand - 1); ++t)
            for (int32_t j = 0; j < kBand; ++j) visit(j, t - 2 * j);
        // Every line active: states in locals so that they stay in registers.
        Lane s0 = st[0], s1 = st[1], s2 = st[2], s3 = st[3];
        uint64_t *const l0 = lines[0], *const l1 = lines[1], *const l2 = lines[2], *const l3 = lines[3],
                        *const l4 = lines[4];
        uint32_t *const o0 = outs[0], *const o1 = outs[1], *const o2 = outs[2], *const o3 = outs[3];
        for (; t < width - 1; ++t) {
            d.pixel(s0, l0, l1, o0, t);
            d.pixel(s1, l1, l2, o1, t - 2);
            d.pixel(s2, l2, l3, o2, t - 4);
            d.pixel(s3, l3, l4, o3, t - 6);
        }
        st[0] = s0, st[1] = s1, st[2] = s2, st[3] = s3;
    }
    for (; t < span; ++t)
        for (int32_t j = 0; j < n; ++j) visit(j, t - 2 * j);
}

#else

// Portable form of the same walk, one line at a time.
void diffuse_band(const int32_t *inverse, const uint32_t *nearest, uint64_t *const lines[kBand + 1],
                  uint32_t *const outs[kBand], int32_t n, int32_t width)
{
    auto share = [](int32_t k, int32_t e) { return (k * e + 8 - (e < 0 ? 1 : 0)) >> 4; };
    for (int32_t j = 0; j < n; ++j) {
        uint64_t *cur = lines[j], *below = lines[j + 1];
        int32_t carry[3] = {0, 0, 0};
        for (int32_t x = 0; x < width; ++x) {
            int32_t v[3];
            for (int c = 0; c < 3; ++c) {
                const int32_t raw = static_cast<int16_t>(static_cast<uint16_t>(cur[x + 1] >> (16 * c))) + carry[c];
                v[c] = raw < 0 ? 0 : (raw > 255 ? 255 : raw);
            }
            const uint32_t cell = ((v[0] & ~7) << 7) + ((v[1] & ~7) << 2) + (v[2] >> 3);
            outs[j][x] = static_cast<uint32_t>(inverse[cell]);
            const uint32_t m = nearest[cell];
            for (int c = 0; c < 3; ++c) {
                const int32_t e = v[c] - static_cast<int32_t>((m >> (8 * c)) & 255);
                carry[c] = x < width - 1 ? share(7, e) : 0;
                const int32_t adds[3] = {share(3, e), share(5, e), x < width - 1 ? share(1, e) : 0};
                for (int d = 0; d < 3; ++d) {
                    uint64_t &w = below[x + d];
                    const int32_t lane = static_cast<int16_t>(static_cast<uint16_t>(w >> (16 * c))) + adds[d];
                    w = (w & ~(uint64_t(0xFFFF) << (16 * c))) | (uint64_t(static_cast<uint16_t>(lane)) << (16 * c));
                }
            }
        }
    }
}

#endif

#if defined(QZ_DITHER_WIDE)

// Eight or sixteen lines at once in 256-bit registers of four pixels, one pixel of each line
// per step, line j two pixels behind line j - 1. A step gathers, for each line j, the pixel that
// line reaches at step t (pixel t - 2j). Every share an error sends arrives at a later step of the same or the
// next lane, and is kept in registers until then: 7/16 and 3/16 one step later, 5/16 two, 1/16
// three. Lanes outside their line have their error forced to zero, which also drops the shares
// that fall off a line's ends; what such a lane reads does not matter, so it reads an edge pixel.
const int kWide = 32; // the most lines a band holds
const int kYmm = 16;  // the most lines of the 256-bit walks, which keep a decoded buffer per line
const int32_t kChunk = 256; // steps of sixteen lines staged at once by the 512-bit walks

struct WideBand {
    const uint64_t *lines[kWide]; // decoded lines, pixel x at x + 1; line 0 holds the shares from above
    uint64_t *edge;               // the line below the band, pixel x at x + 1
    const uint32_t *rows[kWide];  // the raw pixel rows of the band's lines
    bool bytes;                   // lines 1 to 7 decoded in registers from rows, not read from lines
    bool packed;                  // nearest carries the color index in its top byte
    uint8_t order[16];            // byte shuffle of four pixels into red, green, blue, zero
    int16_t below[16];            // per lane, one less than the first value the scale raises by 1
};

// The shares a band's last line sends to the line below it, from the error in the low four
// words of elast (pixel x): 3/16 now, with what is pending; 5/16 and 1/16 one and two pixels on.
struct EdgeShares {
    __m128i q1 = _mm_setzero_si128(), q2 = _mm_setzero_si128();
    __attribute__((always_inline)) inline void add(__m128i elast, uint64_t *edge, int32_t x)
    {
        const __m128i k75 = _mm_setr_epi16(7, 7, 7, 0, 5, 5, 5, 0), k31 = _mm_setr_epi16(3, 3, 3, 0, 1, 1, 1, 0);
        const __m128i ee = _mm_unpacklo_epi64(elast, elast);
        const __m128i bias = _mm_add_epi16(_mm_srai_epi16(ee, 15), _mm_set1_epi16(8));
        const __m128i p = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(ee, k75), bias), 4); // 7 | 5
        const __m128i q = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(ee, k31), bias), 4); // 3 | 1
        __m128i *dst = reinterpret_cast<__m128i *>(edge + x);
        _mm_storel_epi64(dst, _mm_add_epi16(_mm_loadl_epi64(dst), _mm_add_epi16(q, q1)));
        q1 = _mm_add_epi16(q2, _mm_unpackhi_epi64(p, _mm_setzero_si128()));
        q2 = _mm_unpackhi_epi64(q, _mm_setzero_si128());
    }
    // After the line's last pixel: what is due to the pixel below it.
    inline void finish(uint64_t *edge, int32_t width) const
    {
        __m128i *dst = reinterpret_cast<__m128i *>(edge + width);
        _mm_storel_epi64(dst, _mm_add_epi16(_mm_loadl_epi64(dst), q1));
    }
};

// Whole-byte channels whose scale only adds 1 from some value on: decodable by a byte shuffle
// and one comparison per lane, giving exactly the table's values.
bool byte_channels(const Channel ch[3], WideBand &band)
{
    for (int c = 0; c < 3; ++c) {
        if (!ch[c].lut || ch[c].max != 255 || ch[c].shift % 8 != 0 || ch[c].shift > 24) return false;
        int32_t step = 256;
        for (int32_t v = 0; v < 256; ++v)
            if (static_cast<int32_t>(ch[c].lut[v] >> (16 * c)) != v) {
                step = v;
                break;
            }
        for (int32_t v = 0; v < 256; ++v)
            if (static_cast<int32_t>(ch[c].lut[v] >> (16 * c)) != v + (v >= step ? 1 : 0)) return false;
        for (int i = 0; i < 4; ++i) {
            band.order[4 * i + c] = static_cast<uint8_t>(4 * i + ch[c].shift / 8);
            band.below[4 * i + c] = static_cast<int16_t>(step - 1);
        }
    }
    for (int i = 0; i < 4; ++i) {
        band.order[4 * i + 3] = 0x80;
        band.below[4 * i + 3] = 32767;
    }
    return true;
}

__attribute__((target("avx2"))) inline void wide_cells(__m256i c, uint32_t cell[4])
{
    const __m256i w = _mm256_madd_epi16(_mm256_srli_epi16(c, 3), _mm256_setr_epi16(1024, 32, 1, 0, 1024, 32, 1, 0, 1024,
                                                                                    32, 1, 0, 1024, 32, 1, 0));
    const __m256i s = _mm256_add_epi32(w, _mm256_srli_epi64(w, 32));
    const __m128i lo = _mm256_castsi256_si128(s), hi = _mm256_extracti128_si256(s, 1);
    const uint64_t a = static_cast<uint64_t>(_mm_cvtsi128_si64(lo)), b = static_cast<uint64_t>(_mm_extract_epi64(lo, 1));
    const uint64_t d = static_cast<uint64_t>(_mm_cvtsi128_si64(hi)), f = static_cast<uint64_t>(_mm_extract_epi64(hi, 1));
    cell[0] = static_cast<uint32_t>(a) & 0x7FFFu;
    cell[1] = static_cast<uint32_t>(b) & 0x7FFFu;
    cell[2] = static_cast<uint32_t>(d) & 0x7FFFu;
    cell[3] = static_cast<uint32_t>(f) & 0x7FFFu;
}

// Four raw pixels to four words of 16-bit lanes, scaled as the channel tables do.
__attribute__((target("avx2"))) inline __m256i decode4(__m128i p, __m128i order, __m256i below)
{
    const __m256i v = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(p, order));
    return _mm256_sub_epi16(v, _mm256_cmpgt_epi16(v, below));
}

__attribute__((target("avx2"))) inline __m256i wide_share(__m256i e, __m256i k)
{
    const __m256i bias = _mm256_add_epi16(_mm256_srai_epi16(e, 15), _mm256_set1_epi16(8));
    return _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(e, k), bias), 4);
}

// The walk over W lines; inlined into one function per instruction set, so that sixteen lines
// get the 32 registers of the 512-bit set and eight lines run on 256-bit processors.
template <int W>
__attribute__((target("avx2"), always_inline)) inline void diffuse_lines(const int32_t *inverse, const uint32_t *nearest,
                                                                        const WideBand &band, uint32_t *const outs[kWide],
                                                                        int32_t n, int32_t width)
{
    constexpr int V = W / 4; // registers of four lanes
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255);
    const __m256i k7 = _mm256_set1_epi16(7), k5 = _mm256_set1_epi16(5), k3 = _mm256_set1_epi16(3),
                  k1 = _mm256_set1_epi16(1);
    __m256i p1[V], p2[V], p3[V];
    for (int v = 0; v < V; ++v) p1[v] = p2[v] = p3[v] = zero;
    EdgeShares under;
    const int32_t steps = width + 2 * (n - 1);
    const int32_t lag = 2 * (W - 1);
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i *>(band.order));
    const __m256i below = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(band.below));
    const __m128i low3 = _mm_set1_epi32(0x00FFFFFF);
    for (int32_t t = 0; t < steps; ++t) {
        const bool full = n == W && t >= lag && t < width;
        int32_t x[W];
        for (int j = 0; j < W; ++j) {
            const int32_t xj = t - 2 * j;
            x[j] = full ? xj : (xj < 0 ? 0 : (xj >= width ? width - 1 : xj));
        }
        __m256i c[V];
        if (band.bytes) {
            const uint32_t *const *r = band.rows;
            for (int v = 0; v < V; ++v) {
                const int j = 4 * v;
                const __m128i p = _mm_setr_epi32(v == 0 ? 0 : static_cast<int32_t>(r[j][x[j]]), static_cast<int32_t>(r[j + 1][x[j + 1]]),
                                                 static_cast<int32_t>(r[j + 2][x[j + 2]]), static_cast<int32_t>(r[j + 3][x[j + 3]]));
                c[v] = decode4(p, order, below);
            }
            const __m256i first = _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(band.lines[0] + x[0] + 1)));
            c[0] = _mm256_blend_epi32(c[0], first, 0x03);
        } else {
            const uint64_t *const *l = band.lines;
            for (int v = 0; v < V; ++v) {
                const int j = 4 * v;
                c[v] = _mm256_setr_epi64x(static_cast<int64_t>(l[j][x[j] + 1]), static_cast<int64_t>(l[j + 1][x[j + 1] + 1]),
                                          static_cast<int64_t>(l[j + 2][x[j + 2] + 1]), static_cast<int64_t>(l[j + 3][x[j + 3] + 1]));
            }
        }
        uint32_t cell[W];
        for (int v = 0; v < V; ++v) {
            c[v] = _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(c[v], p1[v]), zero), top);
            wide_cells(c[v], cell + 4 * v);
        }
        // Built from registers: a vector load of these words just stored would wait for them.
        uint32_t m[W];
        for (int j = 0; j < W; ++j) m[j] = nearest[cell[j]];
        __m256i e[V];
        for (int v = 0; v < V; ++v) {
            const int j = 4 * v;
            const __m128i mv = _mm_and_si128(_mm_setr_epi32(static_cast<int32_t>(m[j]), static_cast<int32_t>(m[j + 1]),
                                                            static_cast<int32_t>(m[j + 2]), static_cast<int32_t>(m[j + 3])), low3);
            e[v] = _mm256_sub_epi16(c[v], _mm256_cvtepu8_epi16(mv));
        }
        if (full) {
            for (int j = 0; j < W; ++j) outs[j][t - 2 * j] = band.packed ? m[j] >> 24 : static_cast<uint32_t>(inverse[cell[j]]);
        } else {
            alignas(32) int64_t keep[W];
            for (int j = 0; j < W; ++j) {
                const int32_t xj = t - 2 * j;
                const bool on = j < n && xj >= 0 && xj < width;
                keep[j] = on ? -1 : 0;
                if (on) outs[j][xj] = band.packed ? m[j] >> 24 : static_cast<uint32_t>(inverse[cell[j]]);
            }
            for (int v = 0; v < V; ++v)
                e[v] = _mm256_and_si256(e[v], _mm256_load_si256(reinterpret_cast<const __m256i *>(keep + 4 * v)));
        }
        // Each lane's error moved to the lane below; line 0 of the band receives nothing here.
        __m256i rot[V];
        for (int v = 0; v < V; ++v) rot[v] = _mm256_permute4x64_epi64(e[v], 0x93);
        for (int v = 0; v < V; ++v) {
            const __m256i u = _mm256_blend_epi32(rot[v], v == 0 ? zero : rot[v - 1], 0x03);
            p1[v] = _mm256_add_epi16(p2[v], _mm256_add_epi16(wide_share(e[v], k7), wide_share(u, k3)));
            p2[v] = _mm256_add_epi16(p3[v], wide_share(u, k5));
            p3[v] = wide_share(u, k1);
        }
        // The last line's shares go to the line below the band.
        const int32_t xl = t - lag;
        if (xl >= 0) under.add(_mm256_castsi256_si128(rot[V - 1]), band.edge, xl);
    }
    if (n == W) under.finish(band.edge, width);
}

__attribute__((target("avx2"))) void diffuse_wide8(const int32_t *inverse, const uint32_t *nearest, const WideBand &band,
                                                   uint32_t *const outs[kWide], int32_t n, int32_t width)
{
    diffuse_lines<8>(inverse, nearest, band, outs, n, width);
}

__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void diffuse_wide16(const int32_t *inverse,
                                                                            const uint32_t *nearest,
                                                                            const WideBand &band,
                                                                            uint32_t *const outs[kWide], int32_t n,
                                                                            int32_t width)
{
    diffuse_lines<16>(inverse, nearest, band, outs, n, width);
}

// GCC 12's 512-bit intrinsics pass an undefined vector as the unused merge source, which its
// uninitialized-use warnings report in every caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) inline __m512i zmm_share(__m512i e, __m512i bias, __m512i k)
{
    return _mm512_srai_epi16(_mm512_add_epi16(_mm512_mullo_epi16(e, k), bias), 4);
}

// Steps t0 <= t < t1 of sixteen lines' pixels, step by step, S values a step: pixel x of line j
// at S (x + 2j - t0) + j. Steps where every line has a pixel go sixteen at a time through a
// 16 x 16 transposition; lines past the n-th repeat it.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void lay_out_steps(const uint32_t *const *rows, int32_t n,
                                                                            int32_t width, int32_t t0, int32_t t1,
                                                                            uint32_t *steps, int32_t S)
{
    const int32_t lo = t0 > 30 ? t0 : 30;
    const int32_t end = t1 < width ? t1 : width;
    int32_t t = lo;
    for (; t + 16 <= end; t += 16) {
        __m512i r[16], u[16];
        for (int j = 0; j < 16; ++j) {
            const int k = j < n ? j : n - 1;
            r[j] = _mm512_loadu_si512(rows[k] + (t - 2 * k));
        }
        for (int j = 0; j < 16; j += 4) {
            const __m512i a = _mm512_unpacklo_epi32(r[j], r[j + 1]), b = _mm512_unpackhi_epi32(r[j], r[j + 1]);
            const __m512i c = _mm512_unpacklo_epi32(r[j + 2], r[j + 3]), d = _mm512_unpackhi_epi32(r[j + 2], r[j + 3]);
            u[j] = _mm512_unpacklo_epi64(a, c);
            u[j + 1] = _mm512_unpackhi_epi64(a, c);
            u[j + 2] = _mm512_unpacklo_epi64(b, d);
            u[j + 3] = _mm512_unpackhi_epi64(b, d);
        }
        // u[4b + m] holds, in its 128-bit lane k, step 4k + m of lines 4b to 4b + 3.
        uint32_t *out = steps + S * static_cast<ptrdiff_t>(t - t0);
        for (int m = 0; m < 4; ++m) {
            const __m512i a = _mm512_shuffle_i32x4(u[m], u[4 + m], 0x88), b = _mm512_shuffle_i32x4(u[m], u[4 + m], 0xDD);
            const __m512i c = _mm512_shuffle_i32x4(u[8 + m], u[12 + m], 0x88), d = _mm512_shuffle_i32x4(u[8 + m], u[12 + m], 0xDD);
            _mm512_storeu_si512(out + S * m, _mm512_shuffle_i32x4(a, c, 0x88));
            _mm512_storeu_si512(out + S * (4 + m), _mm512_shuffle_i32x4(b, d, 0x88));
            _mm512_storeu_si512(out + S * (8 + m), _mm512_shuffle_i32x4(a, c, 0xDD));
            _mm512_storeu_si512(out + S * (12 + m), _mm512_shuffle_i32x4(b, d, 0xDD));
        }
    }
    // The rest one pixel at a time: steps before lo, and from the last block on.
    const int32_t ranges[2][2] = {{t0, lo < t1 ? lo : t1}, {t > lo ? t : (lo < t1 ? lo : t1), t1}};
    for (int32_t j = 0; j < n; ++j) {
        const uint32_t *row = rows[j];
        uint32_t *to = steps + j;
        for (const auto &range : ranges) {
            const int32_t a = range[0] > 2 * j ? range[0] : 2 * j;
            const int32_t b = range[1] < width + 2 * j ? range[1] : width + 2 * j;
            for (int32_t u = a; u < b; ++u) to[S * static_cast<ptrdiff_t>(u - t0)] = row[u - 2 * j];
        }
    }
}

// Sixteen staged steps of sixteen lines, one row of bytes a step (stride apart), turned into
// sixteen steps a line: four rounds of interleaving rows i and i + 8, the rows taken in
// bit-reversed order so that the steps come out in order.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) inline void transpose16(const uint8_t *rows, size_t stride,
                                                                                __m128i line[16])
{
    static constexpr int kReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    __m128i u[16], v[16];
    for (int i = 0; i < 16; ++i)
        u[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows + stride * static_cast<size_t>(kReversed[i])));
    for (int i = 0; i < 8; ++i) v[2 * i] = _mm_unpacklo_epi8(u[i], u[i + 8]), v[2 * i + 1] = _mm_unpackhi_epi8(u[i], u[i + 8]);
    for (int i = 0; i < 8; ++i) u[2 * i] = _mm_unpacklo_epi16(v[i], v[i + 8]), u[2 * i + 1] = _mm_unpackhi_epi16(v[i], v[i + 8]);
    for (int i = 0; i < 8; ++i) v[2 * i] = _mm_unpacklo_epi32(u[i], u[i + 8]), v[2 * i + 1] = _mm_unpackhi_epi32(u[i], u[i + 8]);
    for (int i = 0; i < 8; ++i)
        line[2 * i] = _mm_unpacklo_epi64(v[i], v[i + 8]), line[2 * i + 1] = _mm_unpackhi_epi64(v[i], v[i + 8]);
}

// The indices of steps t0 <= t < t1, staged W bytes a step (line j at byte j, pixel t - 2j),
// written to the lines' rows: sixteen steps of sixteen lines at a time, transposed and widened
// in registers; a line's pixels that start or end inside such a block go one by one.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void put_indices(const uint8_t *stage, int W, int G,
                                                                        uint32_t *const outs[kWide], int32_t n,
                                                                        int32_t width, int32_t t0, int32_t t1)
{
    for (int g = 0; g < G && 16 * g < n; ++g)
        for (int32_t s0 = 0; s0 < t1 - t0; s0 += 16) {
            __m128i line[16];
            transpose16(stage + W * static_cast<size_t>(s0) + 16 * g, static_cast<size_t>(W), line);
            for (int l = 0; l < 16 && 16 * g + l < n; ++l) {
                const int32_t j = 16 * g + l, x0 = t0 + s0 - 2 * j;
                const int32_t a = x0 > 0 ? x0 : 0, end = t1 - 2 * j < width ? t1 - 2 * j : width;
                const int32_t b = x0 + 16 < end ? x0 + 16 : end;
                if (a == x0 && b == x0 + 16) {
                    _mm512_storeu_si512(outs[j] + x0, _mm512_cvtepu8_epi32(line[l]));
                } else if (a < b) {
                    alignas(16) uint8_t bytes[16];
                    _mm_store_si128(reinterpret_cast<__m128i *>(bytes), line[l]);
                    for (int32_t x = a; x < b; ++x) outs[j][x] = bytes[x - x0];
                }
            }
        }
}

// What the chunk after next reads and writes, asked for a little at every step of this one so
// that it arrives while this one is walked: at step i, G cache lines of line i / per's pixels
// and as many of its index words. Without it the walk waits on the lines' rows in turn.
template <int G>
__attribute__((target("avx2,avx512f,avx512bw,avx512vl,prfchw"), always_inline)) inline void
fetch_ahead(const WideBand &band, uint32_t *const outs[kWide], int32_t n, int32_t width, int32_t t0, int32_t i)
{
    constexpr int32_t chunk = kChunk / G, per = chunk / (16 * G);
    const int32_t j = i / per, x0 = t0 + 2 * chunk - 2 * j + 16 * G * (i % per);
    for (int h = 0; h < G; ++h) {
        const int32_t x = x0 + 16 * h < 0 ? 0 : (x0 + 16 * h < width ? x0 + 16 * h : width - 1);
        _mm_prefetch(reinterpret_cast<const char *>(band.rows[j] + x), _MM_HINT_T0);
        if (j < n) __builtin_prefetch(outs[j] + x, 1, 3);
    }
}

// decode_line for whole-byte channels, eight pixels a register: the byte shuffle and the one
// comparison per lane the 512-bit walks decode with, which give the channel tables' values.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void decode_bytes(const uint32_t *px, int32_t width,
                                                                           const Channel ch[3], const WideBand &band,
                                                                           uint64_t *line)
{
    const __m256i order = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(band.order)));
    const __m512i below = _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(band.below)));
    const __m512i one = _mm512_set1_epi16(1);
    line[0] = line[width + 1] = 0;
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(px + x));
        const __m512i d = _mm512_cvtepu8_epi16(_mm256_shuffle_epi8(p, order));
        _mm512_storeu_si512(line + 1 + x, _mm512_mask_add_epi16(d, _mm512_cmpgt_epi16_mask(d, below), d, one));
    }
    decode_pixels(px + x, width - x, ch, line + 1 + x, 1);
}

// 16 G lines in 2 G 512-bit registers of eight pixels, for whole-byte channels and at most 256
// colors: the walk above, step for step, reading each step's pixels with one load per sixteen
// lines from the band laid out step by step. Map colors are fetched by scalar loads (a gather
// waits longer here, and the fetch is on the path from one step to the next). The indices of a
// step go to a staging row of 16 G bytes and are copied to the lines, instead of scattered
// stores per step. Both staging areas hold 16 KiB and 4 KiB, so that they stay in the L1 cache.
template <int G>
__attribute__((target("avx2,avx512f,avx512bw,avx512vl,prfchw"))) void
diffuse_zmm(const uint32_t *nearest, const WideBand &band, uint32_t *const outs[kWide], int32_t n, int32_t width,
            uint32_t *laid, uint8_t *stage)
{
    constexpr int W = 16 * G, V = 2 * G; // lines, registers of eight pixels
    constexpr int32_t chunk = kChunk * 16 / W;
    const __m512i zero = _mm512_setzero_si512(), top = _mm512_set1_epi16(255), one = _mm512_set1_epi16(1);
    const __m512i k7 = _mm512_set1_epi16(7), k5 = _mm512_set1_epi16(5), k3 = _mm512_set1_epi16(3), k1 = _mm512_set1_epi16(1),
                  eight = _mm512_set1_epi16(8);
    const __m512i weights = _mm512_set1_epi64(0x0000000100200400LL); // 1024, 32, 1, 0 per pixel
    const __m512i low15 = _mm512_set1_epi64(0x7FFF);
    const __m256i order = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(band.order)));
    const __m512i below = _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(band.below)));
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i skew = _mm512_add_epi32(lane, lane);
    const __m512i wv = _mm512_set1_epi32(width);
    __mmask16 lines[G];
    for (int g = 0; g < G; ++g) {
        const int32_t k = n - 16 * g;
        lines[g] = static_cast<__mmask16>(k >= 16 ? 0xFFFFu : (k <= 0 ? 0u : (1u << k) - 1u));
    }
    const uint64_t *const first = band.lines[0];
    // p1: what each lane receives at the next step; q2, q3: what the lane below each lane
    // receives in two and three steps, kept in the sending lane until the step it is due.
    __m512i p1[V], q2[V], q3[V];
    for (int v = 0; v < V; ++v) p1[v] = q2[v] = q3[v] = zero;
    EdgeShares under;
    const int32_t steps = width + 2 * (n - 1);
    const int32_t lag = 2 * (W - 1);
    for (int32_t t0 = 0; t0 < steps; t0 += chunk) {
        const int32_t t1 = t0 + chunk < steps ? t0 + chunk : steps;
        // Group g's lines run 32 g steps behind the band's first.
        for (int g = 0; g < G; ++g)
            if (n > 16 * g)
                lay_out_steps(band.rows + 16 * g, n - 16 * g < 16 ? n - 16 * g : 16, width, t0 - 32 * g, t1 - 32 * g,
                              laid + 16 * g, W);
        for (int32_t t = t0; t < t1; ++t) {
            fetch_ahead<G>(band, outs, n, width, t0, t - t0);
            __mmask16 on[G];
            __m512i c[V];
            // Every lane has its line's pixel: no lane's error needs clearing.
            const bool full = n == W && t >= lag && t < width;
            for (int g = 0; g < G; ++g) {
                if (!full) {
                    const __m512i xv = _mm512_sub_epi32(_mm512_set1_epi32(t - 32 * g), skew);
                    on[g] = _mm512_mask_cmpge_epi32_mask(_mm512_cmplt_epi32_mask(xv, wv), xv, zero) & lines[g];
                }
                const __m512i px = _mm512_loadu_si512(laid + W * static_cast<size_t>(t - t0) + 16 * g);
                for (int h = 0; h < 2; ++h) {
                    const __m256i half = h == 0 ? _mm512_castsi512_si256(px) : _mm512_extracti64x4_epi64(px, 1);
                    const __m512i d = _mm512_cvtepu8_epi16(_mm256_shuffle_epi8(half, order));
                    c[2 * g + h] = _mm512_mask_add_epi16(d, _mm512_cmpgt_epi16_mask(d, below), d, one);
                }
            }
            const int32_t x0 = t < width ? t : width - 1;
            c[0] = _mm512_mask_mov_epi64(c[0], 1, _mm512_set1_epi64(static_cast<int64_t>(first[x0 + 1])));
            __m256i m[V];
            __m512i e[V];
            for (int v = 0; v < V; ++v) {
                c[v] = _mm512_min_epi16(_mm512_max_epi16(_mm512_add_epi16(c[v], p1[v]), zero), top);
                const __m512i w = _mm512_madd_epi16(_mm512_srli_epi16(c[v], 3), weights);
                const __m512i cell = _mm512_and_si512(_mm512_add_epi32(w, _mm512_srli_epi64(w, 32)), low15);
                alignas(64) uint64_t cl[8];
                _mm512_store_si512(cl, cell);
                m[v] = _mm256_setr_epi32(static_cast<int32_t>(nearest[cl[0]]), static_cast<int32_t>(nearest[cl[1]]),
                                         static_cast<int32_t>(nearest[cl[2]]), static_cast<int32_t>(nearest[cl[3]]),
                                         static_cast<int32_t>(nearest[cl[4]]), static_cast<int32_t>(nearest[cl[5]]),
                                         static_cast<int32_t>(nearest[cl[6]]), static_cast<int32_t>(nearest[cl[7]]));
                const __m512i mv = _mm512_maskz_cvtepu8_epi16(0x77777777u, m[v]);
                e[v] = _mm512_sub_epi16(c[v], mv);
                if (!full) e[v] = _mm512_maskz_mov_epi64(static_cast<__mmask8>(on[v / 2] >> (8 * (v % 2))), e[v]);
            }
            for (int g = 0; g < G; ++g) {
                const __m512i both = _mm512_inserti64x4(_mm512_castsi256_si512(m[2 * g]), m[2 * g + 1], 1);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(stage + W * static_cast<size_t>(t - t0) + 16 * g),
                                 _mm512_cvtepi32_epi8(_mm512_srli_epi32(both, 24)));
            }
            // Each lane's shares for the lane below are summed in the lane, then moved down by one;
            // line 0 of the band receives nothing here.
            __m512i down[V], own[V];
            for (int v = 0; v < V; ++v) {
                const __m512i be = _mm512_add_epi16(_mm512_srai_epi16(e[v], 15), eight);
                own[v] = zmm_share(e[v], be, k7);
                down[v] = _mm512_add_epi16(q2[v], zmm_share(e[v], be, k3));
                q2[v] = _mm512_add_epi16(q3[v], zmm_share(e[v], be, k5));
                q3[v] = zmm_share(e[v], be, k1);
            }
            for (int v = 0; v < V; ++v)
                p1[v] = _mm512_add_epi16(own[v], _mm512_alignr_epi64(down[v], v == 0 ? zero : down[v - 1], 7));
            // The last line's shares go to the line below the band.
            const int32_t xl = t - lag;
            if (xl >= 0) under.add(_mm512_castsi512_si128(_mm512_alignr_epi64(zero, e[V - 1], 7)), band.edge, xl);
        }
        put_indices(stage, W, G, outs, n, width, t0, t1);
    }
    if (n == W) under.finish(band.edge, width);
}

#pragma GCC diagnostic pop

#endif

void dither_truecolor(struct WindowRec_tag *window, int32_t height, int32_t width, const uint32_t *pixels,
                      uint32_t *indices, const int32_t *inverse, uint32_t *nearest, const int32_t *map, int32_t L,
                      uint64_t *ring, uint64_t *luts)
{
    TrueColorPixelInfo info;
    std::memset(&info, 0, sizeof info);
    wm_GetTrueColorPixelInfo(window, &info);
    Channel ch[3] = {make_channel(info.redMax, info.redShift), make_channel(info.greenMax, info.greenShift),
                     make_channel(info.blueMax, info.blueShift)};
    for (int c = 0; c < 3; ++c)
        if (ch[c].valid && ch[c].max < kLutSize) {
            uint64_t *lut = luts + kLutSize * c;
            for (uint32_t v = 0; v <= ch[c].max; ++v) lut[v] = static_cast<uint64_t>(ch[c].scaled(v)) << (16 * c);
            ch[c].lut = lut;
        }

    // The distance buffer is done with; it now holds each cell's map color, one byte a channel.
    for (int cell = 0; cell < 32768; ++cell) {
        const int32_t c = inverse[cell];
        nearest[cell] = static_cast<uint32_t>(map[c]) | (static_cast<uint32_t>(map[L + c]) << 8) |
                        (static_cast<uint32_t>(map[2 * L + c]) << 16);
    }
#if defined(__SSE2__)
    Diffuser d{inverse, nearest, _mm_setr_epi16(7, 7, 7, 0, 5, 5, 5, 0), _mm_setr_epi16(3, 3, 3, 0, 1, 1, 1, 0),
               _mm_set1_epi16(8), _mm_setzero_si128()};
#endif
#if defined(QZ_DITHER_WIDE)
    if (g_walk != 0) {
        // Two lines alternate as the band's first line and the line below it; the generic
        // decoding adds one line for each other line of the band.
        const size_t stride = static_cast<size_t>(width) + 2;
        WideBand band{};
        band.bytes = byte_channels(ch, band);
        band.packed = L <= 256;
        if (band.packed)
            for (int cell = 0; cell < 32768; ++cell) nearest[cell] |= static_cast<uint32_t>(inverse[cell]) << 24;
        // The 512-bit walks take whole-byte channels and at most 256 colors, and read the pixels
        // of each step from the band laid out step by step, after the line buffers; otherwise
        // a 256-bit walk runs at its widest.
        const bool stepwise = g_walk >= 16 && band.bytes && band.packed;
        const int32_t lines = stepwise ? g_walk : (g_walk < kYmm ? g_walk : kYmm);
        uint64_t *first = ring, *edge = ring + stride;
        uint32_t *laid = reinterpret_cast<uint32_t *>(ring + (kYmm + 1) * stride);
        uint8_t *stage = reinterpret_cast<uint8_t *>(laid + 16 * kChunk);
        // The 512-bit walks read only the band's first line and the line below it decoded.
        auto decode = [&](const uint32_t *px, uint64_t *line) {
            if (stepwise) decode_bytes(px, width, ch, band, line);
            else decode_line(px, width, ch, line);
        };
        decode(pixels, first);
        for (int32_t y0 = 0; y0 < height; y0 += lines) {
            const int32_t n = height - y0 < lines ? height - y0 : lines;
            uint32_t *outs[kWide];
            band.lines[0] = first;
            band.rows[0] = pixels + static_cast<size_t>(y0) * width;
            for (int32_t j = 0; j < lines; ++j) {
                outs[j] = j < n ? indices + static_cast<size_t>(y0 + j) * width : nullptr;
                if (j == 0) continue;
                // Lines past the last one repeat it: their lanes only read.
                const int32_t y = y0 + (j < n ? j : n - 1);
                band.rows[j] = pixels + static_cast<size_t>(y) * width;
                if (j >= kYmm) continue; // the 512-bit walks read rows only
                uint64_t *line = ring + (1 + static_cast<size_t>(j)) * stride;
                band.lines[j] = j < n ? line : band.lines[j - 1];
                if (j < n && !band.bytes) decode_line(band.rows[j], width, ch, line);
            }
            if (y0 + lines < height) decode(pixels + static_cast<size_t>(y0 + lines) * width, edge);
            else std::memset(edge, 0, stride * sizeof(uint64_t));
            band.edge = edge;
            if (stepwise && lines == 32) diffuse_zmm<2>(nearest, band, outs, n, width, laid, stage);
            else if (stepwise) diffuse_zmm<1>(nearest, band, outs, n, width, laid, stage);
            else if (lines == 16) diffuse_wide16(inverse, nearest, band, outs, n, width);
            else diffuse_wide8(inverse, nearest, band, outs, n, width);
            uint64_t *const done = first;
            first = edge;
            edge = done;
        }
        return;
    }
#endif
    const size_t stride = static_cast<size_t>(width) + 2;
    auto line_buf = [&](int32_t y) { return ring + static_cast<size_t>(y % (kBand + 1)) * stride; };

    decode_line(pixels, width, ch, line_buf(0));
    for (int32_t y0 = 0; y0 < height; y0 += kBand) {
        const int32_t n = height - y0 < kBand ? height - y0 : kBand;
        uint64_t *lines[kBand + 1];
        uint32_t *outs[kBand];
        for (int32_t j = 0; j <= n; ++j) {
            const int32_t y = y0 + j;
            lines[j] = line_buf(y);
            if (j < n) outs[j] = indices + static_cast<size_t>(y) * width;
            // Lines below the first are read in full before any of their pixels is diffused;
            // the line after the last one only collects errors that fall off the image.
            if (j > 0 && y < height) decode_line(pixels + static_cast<size_t>(y) * width, width, ch, lines[j]);
            else if (j > 0) std::memset(lines[j], 0, stride * sizeof(uint64_t));
        }
#if defined(__SSE2__)
        diffuse_band(d, lines, outs, n, width);
#else
        diffuse_band(inverse, nearest, lines, outs, n, width);
#endif
    }
}

} // namespace

namespace qzdither {

int set_walk_lines(int lines)
{
#if defined(QZ_DITHER_WIDE)
    const int was = g_walk;
    if (lines >= 32 && g_widest >= 16) g_walk = 32;
    else g_walk = lines >= 16 && g_widest >= 16 ? 16 : (lines >= 8 && g_widest >= 8 ? 8 : 0);
    return was;
#else
    (void)lines;
    return 0;
#endif
}

bool set_wide_inverse(bool on)
{
#if defined(QZ_DITHER_WIDE)
    return g_inverse.set(on);
#else
    (void)on;
    return false;
#endif
}

int widest_walk_lines()
{
#if defined(QZ_DITHER_WIDE)
    return g_widest;
#else
    return 0;
#endif
}

bool set_wide_lanes(bool on)
{
    return set_walk_lines(on ? 32 : 0) != 0;
}

} // namespace qzdither

extern "C" {

void DitherPixMap(uint32_t *pixels, int32_t width, int32_t height, ColortablePtr table)
{
    if (!g_scratch) g_scratch = create_ColorPtr();
    g_scratch->red = g_scratch->green = g_scratch->blue = 1.0;
    const int32_t w = fixed_ColorPtr_to_index(g_scratch, table);
    g_scratch->red = g_scratch->green = g_scratch->blue = 0.0;
    const int32_t k = fixed_ColorPtr_to_index(g_scratch, table);
    if (width <= 0 || height <= 0) return;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const int32_t L = table->combined_map_length > 0 ? table->combined_map_length : 0;
    const int32_t F = table->fixed_length > 0 ? table->fixed_length : 0;

    if (w < table->fixed_length && k < table->fixed_length) {
        const uint32_t W = static_cast<uint32_t>(w + L), K = static_cast<uint32_t>(k + L);
        size_t i = 0;
        for (; i < count; ++i) {
            if (pixels[i] == W) pixels[i] = 0;
            else if (pixels[i] == K) pixels[i] = 1;
            else break;
        }
        if (i == count) return;
        for (size_t j = 0; j < i; ++j) pixels[j] = pixels[j] == 0 ? W : K;
    }

    const size_t entries = static_cast<size_t>(L) + static_cast<size_t>(F);
    int16_t *gray = static_cast<int16_t *>(nyMalloc(entries * sizeof(int16_t)));
    int16_t *cur = static_cast<int16_t *>(nyMalloc(static_cast<size_t>(width) * sizeof(int16_t)));
    int16_t *next = static_cast<int16_t *>(nyMalloc(static_cast<size_t>(width) * sizeof(int16_t)));
    if (!gray || !cur || !next) {
        nyFree(gray);
        nyFree(cur);
        nyFree(next);
        nyErrMsgTxt(kOutOfMemory);
    }
    const double *cm = table->combined_map_data;
    for (int32_t j = 0; j < L; ++j) gray[j] = gray_of(cm[j], cm[L + j], cm[2 * L + j]);
    const double *fx = table->fixed_data;
    for (int32_t j = 0; j < F; ++j) gray[L + j] = gray_of(fx[j], fx[F + j], fx[2 * F + j]);

    // A pixel that names no color of the table has no gray level; it counts as black.
    auto load = [&](int16_t *buf, const uint32_t *line) {
        for (int32_t x = 0; x < width; ++x) buf[x] = line[x] < entries ? gray[line[x]] : 0;
    };
    load(cur, pixels);
    for (int32_t y = 0; y < height; ++y) {
        uint32_t *line = pixels + static_cast<size_t>(y) * width;
        const bool below = y < height - 1;
        if (below) load(next, line + width);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t v = cur[x];
            const uint32_t out = utRound(v * 0.00390625) >= 1 ? 0 : 1;
            line[x] = out;
            const int32_t e = out == 0 ? v - 255 : v;
            if (e == 0) continue;
            if (x < width - 1) {
                cur[x + 1] = static_cast<int16_t>(cur[x + 1] + (7 * e) / 16);
                if (below) next[x + 1] = static_cast<int16_t>(next[x + 1] + e / 16);
            }
            if (below) {
                next[x] = static_cast<int16_t>(next[x] + (5 * e) / 16);
                if (x > 0) next[x - 1] = static_cast<int16_t>(next[x - 1] + (3 * e) / 16);
            }
        }
        int16_t *t = cur;
        cur = next;
        next = t;
    }
    nyFree(gray);
    nyFree(cur);
    nyFree(next);
}

void dither_wrapper(struct WindowRec_tag *window, int32_t height, int32_t width, const uint32_t *pixels,
                    uint32_t *indices, ColortablePtr table)
{
    const int32_t L = table->combined_map_length;
    // Nothing to map onto, or nothing to map: no index is written.
    if (L <= 0 || width <= 0 || height <= 0) return;

    const size_t line = static_cast<size_t>(width) + 2;
    int32_t *inverse = static_cast<int32_t *>(nyCalloc(32768, sizeof(int32_t)));
    uint32_t *dist = static_cast<uint32_t *>(nyCalloc(32768, sizeof(uint32_t)));
    int32_t *map = static_cast<int32_t *>(nyCalloc(3 * static_cast<size_t>(L), sizeof(int32_t)));
    // Room for either walk: kBand + 1 plain lines, or a 256-bit band's lines and the line below
    // it, then the 512-bit walks' staging areas.
#if defined(QZ_DITHER_WIDE)
    const size_t lines = kBand + 1 > kYmm + 1 ? kBand + 1 : kYmm + 1;
    const size_t staging = 10 * kChunk; // kChunk steps of 16 pixels and of 16 index bytes
#else
    const size_t lines = kBand + 1;
    const size_t staging = 0;
#endif
    uint64_t *ring = static_cast<uint64_t *>(nyCalloc(lines * line + staging, sizeof(uint64_t)));
    uint64_t *luts = static_cast<uint64_t *>(nyCalloc(3 * kLutSize, sizeof(uint64_t)));
    auto release = [&] {
        nyFree(inverse);
        nyFree(dist);
        nyFree(map);
        nyFree(ring);
        nyFree(luts);
    };
    if (!inverse || !dist || !map || !ring || !luts) {
        release();
        nyErrMsgTxt(kOutOfMemory);
    }

    const double *cm = table->combined_map_data;
    for (int32_t i = 0; i < 3 * L; ++i) {
        const int32_t v = trunc_i32(cm[i] * 255 + 0.5);
        map[i] = v < 0 ? 0 : (v > 255 ? 255 : v); // the map setters keep values in 0..1
    }
    qzdither::build_inverse_colormap(map, L, inverse, dist);
    // The driver's pixel-info query may raise, by a throw or a jump.
    qzhost::undo_on_error(
        [&] { dither_truecolor(window, height, width, pixels, indices, inverse, dist, map, L, ring, luts); },
        release);
    release();
}

} // extern "C"
