// Plain per-pixel versions of the image resamplers, written straight from their rules, for
// comparing the library's fast versions against them bit for bit.
#pragma once
#include "image/image_internal.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace ref {

// Truncation to unsigned 32 bits; values of 2^31 and more: subtract 2^31, convert, set the top
// bit. A value neither conversion holds (infinities, NaN, 2^32 and beyond, below -2^31) gives
// 0x80000000, the library's rule, instead of an undefined conversion.
inline uint32_t u32(double x)
{
    // The second test is x < 2^32, made on the difference that gets converted. For 3000000000.5
    // the difference is 852516352.5, which truncates to 852516352, and the top bit brings it back
    // to 3000000000.
    if (x >= 2147483648.0 && x - 2147483648.0 < 2147483648.0)
        return static_cast<uint32_t>(static_cast<int32_t>(x - 2147483648.0)) | 0x80000000u;
    // The lower bound is one below -2^31 because truncation goes toward zero: -2147483648.5 still
    // becomes -2^31, which fits. Negative results wrap, so -1.5 gives 0xFFFFFFFF.
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<uint32_t>(static_cast<int32_t>(x));
    // NaN fails every comparison above and so ends here too.
    return 0x80000000u;
}

// The mask keeps the shift count in 0 to 31, where the shift is defined: a count of 32 shifts by 0
// and -8 shifts by 24.
inline uint32_t sh(uint32_t v, int32_t s) { return v << (s & 31); }

// Converts rows r0 to r1 - 1 and columns c0 to c1 - 1 of three consecutive colour planes into
// packed pixels, appended row by row. The column loop counts from 0 and c0 enters only through the
// width, so base must already point at the first wanted column.
inline std::vector<uint32_t> true_color(const TrueColorPixelInfo &info, const double *data,
                                        int32_t M, int32_t N, int32_t base, int32_t direction,
                                        int32_t r0, int32_t r1, int32_t c0, int32_t c1)
{
    std::vector<uint32_t> out;
    // M is the signed distance between columns and may be negative, while the planes still follow
    // each other upward in memory, hence the absolute value.
    const long plane = std::labs(static_cast<long>(M)) * N;
    for (int32_t k = 0; k < r1 - r0; ++k) {
        const long s = direction == 1 ? base + r0 + k : base - (r0 + k);
        for (int32_t j = 0; j < c1 - c0; ++j) {
            const long e = s + static_cast<long>(j) * M;
            const uint32_t R = u32(data[e] * info.redMax);
            const uint32_t G = u32(data[e + plane] * info.greenMax);
            const uint32_t B = u32(data[e + 2 * plane] * info.blueMax);
            // The channels are added, not OR-ed, so overlapping fields would carry into each
            // other; the sum wraps at 32 bits.
            out.push_back(sh(R, info.redShift) + sh(G, info.greenShift) + sh(B, info.blueShift));
        }
    }
    return out;
}

// The four nearest-neighbour resamplers. relative: positions without x0 and y0 (the index
// variant); transparent: indices not below limit leave the pixel.
template <class Px>
void resample(Px *dest, long stride, uint32_t width, uint32_t height, const uint32_t *src,
              uint32_t srcStride, const double *rect, bool relative, bool transparent,
              uint32_t limit)
{
    // A width or height of zero makes these steps infinite or NaN, but then the loops that use
    // them store nothing.
    const double xs = (rect[2] - rect[0]) / width;
    const double ys = (rect[3] - rect[1]) / height;
    for (uint32_t j = 0; j < height; ++j) {
        // Samples are taken at pixel centres: a span from 0 to 4 over two rows has a step of 2 and
        // centres at 1 and 3.
        const double py = relative ? (j + 0.5) * ys : rect[1] + (j + 0.5) * ys;
        // The row offset is multiplied as a double and then converted, so a product of 2^32 or
        // more becomes 0x80000000 instead of wrapping.
        const uint32_t off = u32(std::floor(py) * srcStride);
        for (uint32_t i = 0; i < width; ++i) {
            const double px = relative ? (i + 0.5) * xs : rect[0] + (i + 0.5) * xs;
            // The two parts are added as size_t. A column of -1 has become 0xFFFFFFFF by then and
            // is no step back, so the caller must keep the rectangle inside the source.
            const uint32_t v = src[static_cast<size_t>(off) + u32(std::floor(px))];
            if (!transparent || v < limit) dest[static_cast<long>(j) * stride + i] = static_cast<Px>(v);
        }
    }
}

// The one-pass sub-matrix path, pixel by pixel, every conversion formed where it is used.
inline void extract(const TrueColorPixelInfo &info, unsigned char *dest, uint32_t pixelSize,
                    int32_t destStride, uint32_t width, uint32_t height, const void *data,
                    int32_t ec, int rgb, int tc, uint32_t M, uint32_t N, int32_t flipX,
                    int32_t topDown, const double *rect, const ColortableRec_tag *table)
{
    // Without a table the limit is the largest int32_t, which 8-bit and 16-bit elements never
    // reach, so they pass unclamped.
    const int32_t L = table ? table->colormap_length : 2147483647;
    const double xs = (rect[2] - rect[0]) / width;
    const double ys = (rect[3] - rect[1]) / height;
    // destStride counts pixels and step counts bytes; -1 stands for rows packed without a gap.
    long step = (destStride == -1 ? static_cast<long>(width) : destStride) * static_cast<long>(pixelSize);
    unsigned char *row = dest;
    // With topDown zero the first sampled row goes to the last row in memory and the walk runs
    // backward.
    if (topDown == 0) {
        row = dest + step * (static_cast<long>(height) - 1);
        step = -step;
    }
    if (ec < 0 || ec > 2) return;
    const size_t plane = static_cast<size_t>(M) * N;
    auto elem = [&](size_t idx) -> double {
        if (ec == 0) return static_cast<const double *>(data)[idx];
        if (ec == 1) return static_cast<const uint8_t *>(data)[idx];
        return static_cast<const uint16_t *>(data)[idx];
    };
    for (uint32_t j = 0; j < height; ++j, row += step) {
        // Built as the first centre plus j steps, not as (j + 0.5) * ys like in resample: the two
        // can round differently, which a bit-for-bit comparison would show. Truncation also
        // differs from floor there, since -0.5 gives row 0.
        const uint32_t r = u32(rect[1] + 0.5 * ys + j * ys);
        for (uint32_t i = 0; i < width; ++i) {
            // Mirroring changes the column that is sampled, not the one written: at width 4, pixel
            // 0 takes column step 3.
            const uint32_t ci = flipX == 1 ? width - 1 - i : i;
            const uint32_t c = u32(rect[0] + 0.5 * xs + ci * xs);
            // The data is column-major, so neighbours in a row lie M elements apart.
            const size_t idx = r + static_cast<size_t>(c) * M;
            if (!tc) {
                uint32_t index;
                const double v = elem(idx);
                // Doubles count from 1 and integers from 0: 2.7 gives index 1 as a double, while
                // an integer 2 stays 2. Doubles up to 1.0 and NaN give 0, and values past the
                // limit give the last index.
                if (ec == 0)
                    index = v > L ? L - 1 : (v > 1.0 ? static_cast<uint32_t>(static_cast<int32_t>(v)) - 1 : 0);
                else
                    index = v >= L ? L - 1 : static_cast<uint32_t>(v);
                // Indices are cut to the low bits of the pixel, so 300 is stored as 44 in one
                // byte. Other pixel sizes write nothing.
                if (pixelSize == 1) {
                    const uint8_t x = static_cast<uint8_t>(index);
                    std::memcpy(row + i, &x, 1);
                } else if (pixelSize == 2) {
                    const uint16_t x = static_cast<uint16_t>(index);
                    std::memcpy(row + 2 * i, &x, 2);
                } else if (pixelSize == 4) {
                    std::memcpy(row + 4 * i, &index, 4);
                }
                continue;
            }
            uint32_t pixel;
            if (rgb) {
                if (ec == 0) {
                    const double *d = static_cast<const double *>(data);
                    pixel = sh(u32(d[idx] * info.redMax), info.redShift) +
                            sh(u32(d[idx + plane] * info.greenMax), info.greenShift) +
                            sh(u32(d[idx + 2 * plane] * info.blueMax), info.blueShift);
                } else {
                    // Integer channels are scaled by a whole factor or a whole divisor. For 8-bit
                    // data and a maximum of 31 the factor is 0.12 + 0.5, cut to 0, and the divisor
                    // is 256 / 31, cut to 8, so 255 becomes 31. A maximum of 0 makes the quotient
                    // infinite and the divisor 2^31, which also yields a zero channel.
                    const double range = ec == 1 ? 256.0 : 65536.0;
                    const double mx[3] = {info.redMax, info.greenMax, info.blueMax};
                    const int32_t shf[3] = {info.redShift, info.greenShift, info.blueShift};
                    uint32_t mul[3], div[3];
                    for (int k = 0; k < 3; ++k) {
                        mul[k] = u32(mx[k] * (1.0 / range) + 0.5);
                        div[k] = u32(range / mx[k]);
                    }
                    // One zero factor sends all three channels to the divisors, even those whose
                    // own factor is usable.
                    const bool all = mul[0] && mul[1] && mul[2];
                    pixel = 0;
                    for (int k = 0; k < 3; ++k) {
                        const uint32_t v = static_cast<uint32_t>(elem(idx + k * plane));
                        // A zero divisor gives a zero channel (the library's rule for it).
                        const uint32_t ch = all ? v * mul[k] : (div[k] ? v / div[k] : 0);
                        pixel += sh(ch, shf[k]);
                    }
                }
            } else {
                if (!table || table->combined_map_length <= 0) return; // nothing is drawn
                const int32_t K = table->combined_map_length;
                const double v = elem(idx);
                uint32_t e;
                if (ec == 0)
                    e = v > K ? K - 1 : (v > 1.0 ? static_cast<uint32_t>(static_cast<int32_t>(v)) - 1 : 0);
                else
                    e = v >= L ? L - 1 : static_cast<uint32_t>(v);
                // The comparison is unsigned, so it also catches the -1 that a colormap length of
                // 0 produces above.
                if (e >= static_cast<uint32_t>(K)) e = K - 1; // stale colormap length
                // The map holds K reds, then K greens, then K blues.
                const double *m = table->combined_map_data;
                pixel = sh(u32(m[e] * info.redMax), info.redShift) +
                        sh(u32(m[K + e] * info.greenMax), info.greenShift) +
                        sh(u32(m[2 * K + e] * info.blueMax), info.blueShift);
            }
            // Four bytes are written whatever pixelSize says, while the row step does depend on
            // it, so true-colour output needs a pixelSize of 4.
            std::memcpy(row + 4 * i, &pixel, 4);
        }
    }
}

// The warped walk. With clamp, reads are limited to the texels of the sampling rectangle (and
// of a source row) as the library does; without, a read outside them sets outside and returns 0.
struct WarpResult {
    // Set but never cleared by warped, so one object can gather the result of several calls.
    bool outside = false;
};

// Draws a texture rectangle onto a quadrilateral in two stages: the edges are walked to find a
// left and right end with texture position for each row, then each row is filled by integer error
// stepping between them. Vertices 0 to 3 carry the corners (x0, y0), (x0, y1), (x1, y1) and (x1,
// y0). dest holds just the rectangle, packed.
inline void warped(uint32_t *dest, const Rect &rect, const int16_t *quad, const uint32_t *src,
                   size_t srcLen, uint32_t srcStride, const double *sr, uint32_t L, bool clamp,
                   WarpResult &res)
{
    const double x0 = sr[0], y0 = sr[1], x1 = sr[2], y1 = sr[3];
    const long top = rect.top, left = rect.left;
    // bottom and right are inclusive, hence the + 1.
    const long rows = rect.bottom - top + 1, W = rect.right - left + 1;
    long X[4], Y[4];
    for (int k = 0; k < 4; ++k) {
        X[k] = quad[2 * k];
        Y[k] = quad[2 * k + 1];
    }
    // The first three vertices not on one line decide the winding. For (0,0), (0,3), (3,3), (3,0)
    // the product is -9, so wind is -1; it stays 0 when every triple tried is collinear.
    int wind = 0;
    const int tri[3][3] = {{0, 1, 2}, {1, 2, 3}, {2, 3, 0}};
    for (auto &t : tri) {
        const long m = t[0], j = t[1], k = t[2];
        const long c = (X[k] - X[j]) * (Y[m] - Y[j]) - (X[m] - X[j]) * (Y[k] - Y[j]);
        if (c != 0) {
            wind = c > 0 ? 1 : -1;
            break;
        }
    }
    // Starting with xS above xE marks a row as empty; rows no edge reaches keep that state and are
    // skipped by the fill.
    std::vector<long> xS(rows, W), xE(rows, 0);
    std::vector<double> uS(rows, x1), uE(rows, x0), vS(rows, y1), vE(rows, y0);
    int start = 3;
    // The walk begins at a vertex on the top row, or at vertex 3 if none of the first three lies
    // there. Order matters because a later edge overwrites a row it shares with an earlier one.
    for (int k = 0; k < 3; ++k)
        if (Y[k] == top) {
            start = k;
            break;
        }
    // Half a texture step for a side that spans |dx| + 1 pixels: a range of 4 over a distance of 3
    // gives 0.5.
    auto inset = [&](double R, int a, int b) { return R / 2 / (std::labs(X[a] - X[b]) + 1); };
    for (int e = 0; e < 4; ++e) {
        const int c = (start + e) % 4, n = (c + 1) % 4, p = (c + 3) % 4, q = (n + 1) % 4;
        const long dx = X[n] - X[c], dy = Y[n] - Y[c];
        // A horizontal edge has no slope to walk.
        if (dy == 0) continue;
        const long sg = dy > 0 ? 1 : -1, ady = std::labs(dy);
        double uc, du, vc, dv, s;
        // Along edge 0, v runs from y0 to y1 at pixel centres while u stays near x0, moved inward
        // by the insets at both ends. With v from 0 to 4 and ady 3 the values are 0.5, 1.5, 2.5
        // and 3.5. The other edges do the same on their own side.
        if (c == 0) {
            uc = x0 + inset(x1 - x0, p, c);
            du = (x0 + inset(x1 - x0, n, q) - uc) / ady;
            s = (y1 - y0) / (ady + 1);
            vc = y0 + s / 2;
            dv = s;
        } else if (c == 1) {
            s = (x1 - x0) / (ady + 1);
            uc = x0 + s / 2;
            du = s;
            vc = y1 - inset(y1 - y0, p, c);
            dv = (y1 - inset(y1 - y0, n, q) - vc) / ady;
        } else if (c == 2) {
            uc = x1 - inset(x1 - x0, p, c);
            du = (x1 - inset(x1 - x0, n, q) - uc) / ady;
            s = -(y1 - y0) / (ady + 1);
            vc = y1 + s / 2;
            dv = s;
        } else {
            s = -(x1 - x0) / (ady + 1);
            uc = x1 + s / 2;
            du = s;
            vc = y0 + inset(y1 - y0, p, c);
            dv = (y0 + inset(y1 - y0, n, q) - vc) / ady;
        }
        // The winding tells which vertical direction bounds a row on the left: with wind -1,
        // downward edges give starts and upward ones give ends. With no winding an edge sets both.
        const bool st = wind == 0 || (dy > 0 && wind == -1) || (dy < 0 && wind == 1);
        const bool en = wind == 0 || (dy > 0 && wind == 1) || (dy < 0 && wind == -1);
        for (long k = 0; k <= ady; ++k) {
            const long row = Y[c] - top + sg * k;
            // The slope is divided first, and only the offset from the vertex is truncated, so x
            // rounds toward the starting vertex: dx -5 over dy 3 gives -1 at k = 1.
            const long x = (X[c] - left) + static_cast<long>(static_cast<double>(sg * k) * (static_cast<double>(dx) / dy));
            if (row < 0 || row >= rows) continue;
            if (st) {
                xS[row] = x;
                uS[row] = uc + k * du;
                vS[row] = vc + k * dv;
            }
            if (en) {
                xE[row] = x;
                uE[row] = uc + k * du;
                vE[row] = vc + k * dv;
            }
        }
    }
    const long cLo = 0;
    // Columns are bounded by the source row, not by x0 and x1; the outer max keeps the range valid
    // for a stride of 0.
    const long cHi = std::max(cLo, static_cast<long>(srcStride) - 1);
    const long rLo = 0;
    // The larger of y0 and y1 is taken because the rectangle may be upside down. An edge at 2.5
    // still allows row 2.
    const long rHi = std::max(rLo, static_cast<long>(std::ceil(std::max(y0, y1))) - 1);
    for (long r = 0; r < rows; ++r) {
        if (xS[r] > xE[r]) continue;
        const long n = xE[r] - xS[r];
        struct Ax {
            long first, count, dir, err = 0, D = 0;
        } A[2];
        const double ss[2] = {uS[r], vS[r]}, ee[2] = {uE[r], vE[r]};
        // Sets up the stepping for u and v. From 0.5 to 3.5 over 8 pixels, count is 4, n is 7 and
        // the ratio 9.33, so D is 9 and err starts at 4; adding 4 per pixel then yields texels 0 0
        // 1 1 2 2 3 3.
        for (int a = 0; a < 2; ++a) {
            const double s = ss[a], e = ee[a];
            double frac;
            A[a].first = static_cast<long>(s);
            if (e >= s) {
                A[a].count = static_cast<long>(e) - static_cast<long>(s) + 1;
                A[a].dir = 1;
                frac = s - std::floor(s);
            } else {
                A[a].count = static_cast<long>(s) - static_cast<long>(e) + 1;
                A[a].dir = -1;
                frac = std::ceil(s) - s;
            }
            // More than one texel means e and s differ, so the division is defined. Otherwise D
            // stays 0 and the position never moves.
            if (A[a].count > 1) {
                const double ratio = static_cast<double>(n * A[a].count) / std::fabs(e - s);
                A[a].err = static_cast<long>(frac * ratio);
                A[a].D = static_cast<long>(ratio);
            }
        }
        long cu = A[0].first, cv = A[1].first;
        for (long x = xS[r]; x <= xE[r]; ++x) {
            long u = cu, v = cv;
            // Just the copies u and v are limited; cu and cv walk on unclamped so that later
            // pixels stay in phase. The limiting happens in both modes, and clamp decides whether
            // outside is recorded.
            if (u < cLo || u > cHi || v < rLo || v > rHi) {
                if (!clamp) res.outside = true;
                u = std::min(std::max(u, cLo), cHi);
                v = std::min(std::max(v, rLo), rHi);
            }
            const size_t at = static_cast<size_t>(v) * srcStride + u;
            const uint32_t t = at < srcLen ? src[at] : 0;
            // Pixels left or right of the rectangle are not stored but still advance the walk.
            // Texels of L or more leave dest as it was.
            if (t < L && x >= 0 && x < W) dest[r * W + x] = t;
            if (x == xE[r]) break; // further steps are never read
            Ax &U = A[0];
            if (U.count > 1 && U.D > 0) {
                if (U.count <= U.D) {
                    U.err += U.count;
                    if (U.err >= U.D) {
                        cu += U.dir;
                        U.err -= U.D;
                    }
                } else {
                    // With more texels than D the walk moves several per pixel: count 10 and D 3
                    // give 3 per pixel plus one extra on each third error overflow of the
                    // remainder 1.
                    const long qq = U.count / U.D, rem = U.count - qq * U.D;
                    U.err += rem;
                    if (U.err >= U.D) {
                        cu += U.dir;
                        U.err -= U.D;
                    }
                    cu += qq * U.dir;
                }
            }
            Ax &V = A[1];
            if (V.count > 1 && V.D > 0) {
                V.err += V.count;
                if (V.err >= V.D) {
                    cv += V.dir;
                    V.err -= V.D;
                }
            }
        }
    }
}

} // namespace ref
