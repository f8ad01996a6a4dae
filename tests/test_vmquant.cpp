// Variance-minimising quantiser: a literal model of the algorithm, edge cases, memory failures.
#include "qzgui/color.h"
#include "fault_injection.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Plain model, step by step, with 32-bit moment tables that wrap as unsigned arithmetic.
struct RefResult {
    // Number of boxes actually made. It stays below K when the split loop runs out of boxes with
    // variance.
    int32_t C;
    std::vector<int32_t> indices;
    std::vector<double> colors; // 3C, planar with stride C
};

// Builds a 3D histogram, turns it into cumulative moments, splits boxes greedily, then averages
// the original pixels of each box. The three planes need equal lengths and values in [0, 1], since
// neither q8 nor the cell index is clamped, and K must be at least 1 because box 0 is set up
// unconditionally.
RefResult reference(const std::vector<double> &R, const std::vector<double> &G, const std::vector<double> &B,
                    int32_t K)
{
    // Five of eight bits are kept, giving S = 32 cells per axis. N is one larger so that
    // coordinate 0 forms an empty border: prefix sums and corner lookups read zeros there and need
    // no special case for the first cell.
    const int Q = 5, Qin = 8, S = 32, N = 33;
    const size_t cells = N * N * N, count = R.size();
    // sq needs 34 entries because the shifted coordinates used for the moments reach S + 1 = 33.
    std::vector<int32_t> hist(cells), Wt(cells), MR(cells), MG(cells), MB(cells), M2(cells), sq(34);
    // Adding 0.5 before truncating rounds to the nearest level: 0.5 becomes 128, which falls in
    // cell (128 >> 3) + 1 = 17.
    auto q8 = [](double x) { return static_cast<int32_t>(x * 255 + 0.5); };
    for (size_t i = 0; i < count; ++i) {
        int cr = (q8(R[i]) >> (Qin - Q)) + 1, cg = (q8(G[i]) >> (Qin - Q)) + 1, cb = (q8(B[i]) >> (Qin - Q)) + 1;
        hist[cr + N * cg + N * N * cb]++;
    }
    for (int i = 0; i <= N; ++i) sq[i] = i * i;
    // Signed overflow is undefined in C++, so sums and products are formed in uint32_t, where they
    // wrap modulo 2^32, and then converted back.
    auto add = [](int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); };
    auto mul = [](int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); };
    for (int cb = 1; cb <= S; ++cb)
        for (int cg = 1; cg <= S; ++cg)
            for (int cr = 1; cr <= S; ++cr) {
                int idx = cr + N * cg + N * N * cb, h = hist[idx];
                // Moments use coordinates 2 to 33 instead of 1 to 32. In exact arithmetic a common
                // shift leaves the variance alone, but it changes the integers and hence the
                // rounding, so it matters for a bit-for-bit comparison.
                int xr = cr + 1, xg = cg + 1, xb = cb + 1;
                // First of three cumulative passes, along red. At cr = 1 the previous entry is a
                // border cell holding zero, so a new row starts its own sum.
                Wt[idx] = add(h, Wt[idx - 1]);
                MR[idx] = add(mul(xr, h), MR[idx - 1]);
                MG[idx] = add(mul(xg, h), MG[idx - 1]);
                MB[idx] = add(mul(xb, h), MB[idx - 1]);
                M2[idx] = add(mul(sq[xr] + sq[xg] + sq[xb], h), M2[idx - 1]);
            }
    std::vector<int32_t> *arrs[5] = {&Wt, &MR, &MG, &MB, &M2};
    // The second pass accumulates along green. It relies on ascending order, since the entry at
    // idx - N must already include the rows before it.
    for (auto *X : arrs)
        for (int cb = 1; cb <= S; ++cb)
            for (int cg = 1; cg <= S; ++cg)
                for (int cr = 1; cr <= S; ++cr) {
                    int idx = cr + N * cg + N * N * cb;
                    (*X)[idx] = add((*X)[idx], (*X)[idx - N]);
                }
    // After this last pass, along blue, a cell holds the total of the whole block from the origin
    // up to itself, which is the form vol needs.
    for (auto *X : arrs)
        for (int cb = 1; cb <= S; ++cb)
            for (int cg = 1; cg <= S; ++cg)
                for (int cr = 1; cr <= S; ++cr) {
                    int idx = cr + N * cg + N * N * cb;
                    (*X)[idx] = add((*X)[idx], (*X)[idx - N * N]);
                }
    auto at = [&](const std::vector<int32_t> &X, int r, int g, int b) { return static_cast<uint32_t>(X[r + N * g + N * N * b]); };
    // Inclusion and exclusion over the eight corners gives the total of a box whose lo bounds are
    // exclusive and hi bounds inclusive. Because the arithmetic is modulo 2^32, wrapped table
    // entries still cancel, and the result is right whenever the box's own total fits in int32_t.
    auto vol = [&](const std::vector<int32_t> &X, const int *lo, const int *hi) {
        uint32_t s = at(X, hi[0], hi[1], hi[2]) - at(X, hi[0], hi[1], lo[2]) - at(X, hi[0], lo[1], hi[2]) +
                     at(X, hi[0], lo[1], lo[2]) - at(X, lo[0], hi[1], hi[2]) + at(X, lo[0], hi[1], lo[2]) +
                     at(X, lo[0], lo[1], hi[2]) - at(X, lo[0], lo[1], lo[2]);
        return static_cast<int32_t>(s);
    };
    // Sum of squared distances to the box mean, not divided by the pixel count. Two pixels at red
    // 2 and 4, alike in green and blue, give 20 - 36 / 2 = 2.
    auto variance = [&](const int *lo, const int *hi) {
        double r = vol(MR, lo, hi), g = vol(MG, lo, hi), b = vol(MB, lo, hi);
        return vol(M2, lo, hi) - (r * r + g * g + b * b) / vol(Wt, lo, hi);
    };
    // Three ints per box. The lower bounds start at 0 and are exclusive, so the first box covers
    // cells 1 to 32 on each axis.
    std::vector<int> lower(3 * K), upper(3 * K);
    std::vector<double> var(K);
    upper[0] = upper[1] = upper[2] = S;
    var[0] = variance(&lower[0], &upper[0]);
    int32_t C = 1;
    while (C < K) {
        int n = 0;
        // The strict comparison leaves a tie with the lowest-numbered box, which affects how the
        // colors end up numbered.
        for (int j = 0; j < C; ++j)
            if (var[j] > var[n]) n = j;
        if (var[n] == 0.0) break;
        int *lo = &lower[3 * n], *hi = &upper[3 * n];
        int32_t w = vol(Wt, lo, hi), r = vol(MR, lo, hi), g = vol(MG, lo, hi), b = vol(MB, lo, hi);
        double best = 0.0;
        int axis = 0, cut = 0;
        // The score is the squared moments over the weight, summed for both halves. As the second
        // moment of the box is fixed, the highest score gives the lowest combined variance. Cuts
        // are tried in the order red, green, blue and upwards, and the strict comparison below
        // keeps the first of equal scores.
        for (int a = 0; a < 3; ++a)
            for (int c = lo[a] + 1; c <= hi[a] - 1; ++c) {
                // The loop bounds leave at least one cell on either side, so an axis one cell wide
                // offers no cut. This part shares lo and ends at c; the other half follows by
                // subtraction.
                int part[3] = {hi[0], hi[1], hi[2]};
                part[a] = c;
                int32_t w1 = vol(Wt, lo, part);
                double r1 = vol(MR, lo, part), g1 = vol(MG, lo, part), b1 = vol(MB, lo, part);
                // An empty half contributes nothing instead of dividing by zero; the test on w2
                // does the same for the other side.
                double score = w1 == 0 ? 0.0 : (r1 * r1 + g1 * g1 + b1 * b1) / w1;
                int32_t w2 = w - w1;
                // The cast back to int32_t keeps the subtraction in integers, and it loses nothing
                // because r1, g1 and b1 came from int32_t values.
                double r2 = r - static_cast<int32_t>(r1), g2 = g - static_cast<int32_t>(g1), b2 = b - static_cast<int32_t>(b1);
                if (w2 != 0) score += (r2 * r2 + g2 * g2 + b2 * b2) / w2;
                if (score > best) {
                    best = score;
                    axis = a;
                    cut = c;
                }
            }
        // Boxes above n move up one slot, starting from the last so that none is overwritten
        // before it is copied. The two halves then sit side by side at n and n + 1.
        for (int j = C - 1; j > n; --j) {
            for (int a = 0; a < 3; ++a) {
                lower[3 * (j + 1) + a] = lower[3 * j + a];
                upper[3 * (j + 1) + a] = upper[3 * j + a];
            }
            var[j + 1] = var[j];
        }
        for (int a = 0; a < 3; ++a) {
            lower[3 * (n + 1) + a] = lower[3 * n + a];
            upper[3 * (n + 1) + a] = upper[3 * n + a];
        }
        // The cut is inclusive below and exclusive above: a range (0, 32] cut at 12 becomes (0,
        // 12] and (12, 32], with no cell shared or lost.
        upper[3 * n + axis] = cut;
        lower[3 * (n + 1) + axis] = cut;
        for (int k = n; k <= n + 1; ++k) {
            int *l = &lower[3 * k], *u = &upper[3 * k];
            // A box of one cell has sides 1 + 1 + 1 = 3. It cannot be cut, so its variance is set
            // to exactly zero and rounding residue cannot get it chosen.
            var[k] = (u[0] - l[0]) + (u[1] - l[1]) + (u[2] - l[2]) > 3 ? variance(l, u) : 0.0;
        }
        ++C;
    }
    // Lookup from cell to box with five bits per channel, red lowest. The border offset is removed
    // here, so cell (17, 1, 2) lands at 16 + 0 + 1024 = 1040.
    std::vector<int32_t> tag(N * N * N);
    for (int k = 0; k < C; ++k)
        for (int cr = lower[3 * k] + 1; cr <= upper[3 * k]; ++cr)
            for (int cg = lower[3 * k + 1] + 1; cg <= upper[3 * k + 1]; ++cg)
                for (int cb = lower[3 * k + 2] + 1; cb <= upper[3 * k + 2]; ++cb)
                    tag[(cr - 1) + ((cg - 1) << Q) + ((cb - 1) << (2 * Q))] = k;
    RefResult out{C, std::vector<int32_t>(count), std::vector<double>(3 * C, 0.0)};
    std::vector<int32_t> r8(count), g8(count), b8(count);
    for (size_t i = 0; i < count; ++i) {
        r8[i] = q8(R[i]);
        g8[i] = q8(G[i]);
        b8[i] = q8(B[i]);
        // Shifting by 3 equals Qin - Q, so a pixel finds the cell it was counted in, less the
        // border offset.
        out.indices[i] = tag[(r8[i] >> 3) + ((g8[i] >> 3) << Q) + ((b8[i] >> 3) << (2 * Q))];
    }
    std::vector<double> cnt(C, 0.0);
    // The means come from the unrounded input, added in pixel order. Floating-point sums depend on
    // that order, and the tests compare bits, so it is part of the expected result.
    for (size_t i = 0; i < count; ++i) {
        int k = out.indices[i];
        out.colors[k] += R[i];
        out.colors[C + k] += G[i];
        out.colors[2 * C + k] += B[i];
        cnt[k] += 1.0;
    }
    for (int k = 0; k < C; ++k) {
        out.colors[k] /= cnt[k];
        out.colors[C + k] /= cnt[k];
        out.colors[2 * C + k] /= cnt[k];
    }
    return out;
}

// The dimensions are kept apart from the planes: size() counts stored pixels, so it need not equal
// m * n when a test overrides m and n.
struct Image {
    int32_t m, n;
    std::vector<double> r, g, b;
    size_t size() const { return r.size(); }
};

// length is what the call left in the ColorVector. Entries of data beyond it are padding, not
// results.
struct Outcome {
    int32_t length;
    std::vector<int32_t> indices;
    std::vector<double> data;
};

// Gives the library slightly larger buffers than it is told about: four spare doubles, and one
// extra index preset to -7 that reveals a write past the image. A nonzero room replaces the
// capacity taken from length; a negative length counts as 0.
Outcome run(const Image &im, int32_t length, size_t room = 0)
{
    Outcome out;
    size_t cap = room ? room : static_cast<size_t>(length > 0 ? length : 0);
    out.data.assign(cap + 4, 0.0);
    out.indices.assign(im.size() + 1, -7);
    ColorVector v{length, out.data.data()};
    vmquant_wrapper(im.r.data(), im.g.data(), im.b.data(), im.m, im.n, out.indices.data(), &v);
    out.length = v.length;
    return out;
}

Image random_image(std::mt19937 &rng, int kind, int32_t m, int32_t n)
{
    Image im{m, n, {}, {}, {}};
    size_t count = static_cast<size_t>(m) * n;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> palette;
    // Planar palette: 12 reds, 12 greens, 12 blues. It is drawn even for kinds that ignore it, so
    // the pixel draws start at the same point of the sequence whatever the kind.
    for (int i = 0; i < 3 * 12; ++i) palette.push_back(u(rng));
    for (size_t i = 0; i < count; ++i) {
        double r, g, b;
        if (kind == 0) {
            r = u(rng), g = u(rng), b = u(rng);
        } else if (kind == 1) { // a few colors with a little noise
            int p = static_cast<int>(rng() % 12);
            // Noise reaches 0.02 either way; the clamp keeps the values in the range that the
            // model requires.
            auto c = [&](double x) { return std::fmin(1.0, std::fmax(0.0, x + (u(rng) - 0.5) * 0.04)); };
            r = c(palette[p]), g = c(palette[12 + p]), b = c(palette[24 + p]);
        } else if (kind == 2) { // smooth gradient with noise
            double x = static_cast<double>(i % m) / m, y = static_cast<double>(i / m) / n;
            auto c = [&](double v) { return std::fmin(1.0, std::fmax(0.0, v + (u(rng) - 0.5) * 0.1)); };
            r = c(x), g = c(y), b = c(0.5 * (x + y));
        } else { // exact 8-bit levels, including 0 and 1
            r = (rng() % 256) / 255.0, g = (rng() % 256) / 255.0, b = (rng() % 256) / 255.0;
        }
        im.r.push_back(r);
        im.g.push_back(g);
        im.b.push_back(b);
    }
    return im;
}

Image solid(size_t count, double r, double g, double b)
{
    return Image{static_cast<int32_t>(count), 1, std::vector<double>(count, r), std::vector<double>(count, g),
                 std::vector<double>(count, b)};
}

} // namespace

TEST(VmQuant, MatchesLiteralModelOnRandomImages)
{
    std::mt19937 rng(1234);
    const int32_t Ks[] = {1, 2, 3, 7, 16, 64, 256};
    int cases = 0;
    for (int kind = 0; kind < 4; ++kind)
        for (int32_t K : Ks)
            for (int rep = 0; rep < 3; ++rep) {
                // Sides run from 1 to 90, so an image can have fewer pixels than the K colors
                // asked for.
                int32_t m = 1 + static_cast<int32_t>(rng() % 90), n = 1 + static_cast<int32_t>(rng() % 90);
                Image im = random_image(rng, kind, m, n);
                RefResult ref = reference(im.r, im.g, im.b, K);
                Outcome got = run(im, 3 * K);
                SCOPED_TRACE("kind " + std::to_string(kind) + " K " + std::to_string(K) + " size " +
                             std::to_string(m) + "x" + std::to_string(n));
                // The length is checked first because it fixes the planar stride and how many
                // doubles are compared below. Comparing bytes demands identical bits, down to the
                // sign of a zero.
                ASSERT_EQ(got.length, 3 * ref.C);
                ASSERT_EQ(0, std::memcmp(got.indices.data(), ref.indices.data(), im.size() * sizeof(int32_t)));
                ASSERT_EQ(0, std::memcmp(got.data.data(), ref.colors.data(), ref.colors.size() * sizeof(double)));
                EXPECT_EQ(got.indices[im.size()], -7); // nothing past the image
                ++cases;
            }
    EXPECT_EQ(cases, 84);
}

// Images of exact 8-bit levels take a shortcut for the means; one value a hair off a level, at
// any position, or a negative zero must give the same result as the plain model.
TEST(VmQuant, LevelImagesWithOneStrayValueMatchTheModel)
{
    std::mt19937 rng(77);
    int cases = 0;
    for (int stray = 0; stray < 4; ++stray)
        for (int32_t K : {1, 16, 256})
            for (int rep = 0; rep < 3; ++rep) {
                int32_t m = 2 + static_cast<int32_t>(rng() % 60), n = 1 + static_cast<int32_t>(rng() % 60);
                Image im = random_image(rng, 3, m, n);
                // rep 0 alters the last pixel of the red plane; rep 1 and 2 alter a random pixel
                // of green and blue.
                const size_t at = rep == 0 ? im.size() - 1 : rng() % im.size();
                std::vector<double> *plane = rep == 1 ? &im.g : (rep == 2 ? &im.b : &im.r);
                double &x = (*plane)[at];
                // The step goes up unless that would leave [0, 1], so a level of 1.0 moves down
                // instead; the next case mirrors this at 0.0. With negative zero, the model's sums
                // start at +0.0 and 0.0 + -0.0 is +0.0, so the sign must not show up in a mean.
                if (stray == 0) x = std::nextafter(x, 2.0) <= 1.0 ? std::nextafter(x, 2.0) : std::nextafter(x, -1.0);
                else if (stray == 1) x = std::nextafter(x, -1.0) >= 0.0 ? std::nextafter(x, -1.0) : std::nextafter(x, 2.0);
                else if (stray == 2) x = -0.0;
                else x = 0.5; // not a level of 1/255
                RefResult ref = reference(im.r, im.g, im.b, K);
                Outcome got = run(im, 3 * K);
                SCOPED_TRACE("stray " + std::to_string(stray) + " K " + std::to_string(K));
                ASSERT_EQ(got.length, 3 * ref.C);
                ASSERT_EQ(0, std::memcmp(got.indices.data(), ref.indices.data(), im.size() * sizeof(int32_t)));
                ASSERT_EQ(0, std::memcmp(got.data.data(), ref.colors.data(), ref.colors.size() * sizeof(double)));
                ++cases;
            }
    EXPECT_EQ(cases, 36);
}

TEST(VmQuant, EdgeCases)
{
    { // one color: one box whatever K, the color itself
        for (int32_t K : {1, 4, 256}) {
            Image im = solid(1000, 0.25, 0.625, 0.875);
            Outcome got = run(im, 3 * K);
            ASSERT_EQ(got.length, 3);
            EXPECT_EQ(got.data[0], 0.25);
            EXPECT_EQ(got.data[1], 0.625);
            EXPECT_EQ(got.data[2], 0.875);
            for (size_t i = 0; i < im.size(); ++i) EXPECT_EQ(got.indices[i], 0);
        }
    }
    { // two far colors: two boxes, the one nearer the origin first
        Image im{4, 1, {0.9, 0.1, 0.9, 0.1}, {0.8, 0.2, 0.8, 0.2}, {0.7, 0.0, 0.7, 0.0}};
        Outcome got = run(im, 12);
        ASSERT_EQ(got.length, 6);
        EXPECT_EQ((std::vector<int32_t>(got.indices.begin(), got.indices.begin() + 4)),
                  (std::vector<int32_t>{1, 0, 1, 0}));
        // Planar with stride 2: both reds, both greens, both blues. Doubling a value and halving
        // it is exact, so the means equal the inputs.
        EXPECT_EQ((std::vector<double>(got.data.begin(), got.data.begin() + 6)),
                  (std::vector<double>{0.1, 0.9, 0.2, 0.8, 0.0, 0.7}));
    }
    { // K = 1: the mean of the image
        Image im{3, 1, {0.0, 0.5, 1.0}, {0.25, 0.25, 0.25}, {1.0, 0.0, 0.5}};
        Outcome got = run(im, 3);
        ASSERT_EQ(got.length, 3);
        EXPECT_EQ(got.data[0], (0.0 + 0.5 + 1.0) / 3.0);
        EXPECT_EQ(got.data[1], (0.25 + 0.25 + 0.25) / 3.0);
        EXPECT_EQ(got.data[2], (1.0 + 0.0 + 0.5) / 3.0);
        EXPECT_EQ(got.indices[0] | got.indices[1] | got.indices[2], 0);
    }
    { // same top 5 bits in every channel: same index, whatever K
        std::mt19937 rng(7);
        Image im = random_image(rng, 0, 40, 40);
        // 64 and 71 both shift down to 8, 200 and 207 to 25, 8 and 15 to 1. The two pixels share a
        // cell, and cuts run between cells.
        im.r.push_back(64 / 255.0), im.g.push_back(200 / 255.0), im.b.push_back(8 / 255.0);
        im.r.push_back(71 / 255.0), im.g.push_back(207 / 255.0), im.b.push_back(15 / 255.0);
        // The two added pixels no longer fit 40 x 40, so the image is declared as a single column
        // of 1602.
        im.m = static_cast<int32_t>(im.r.size());
        im.n = 1;
        for (int32_t K : {2, 64, 256}) {
            Outcome got = run(im, 3 * K);
            EXPECT_EQ(got.indices[im.size() - 1], got.indices[im.size() - 2]);
        }
    }
    { // length 3K + 2 behaves as 3K
        std::mt19937 rng(9);
        Image im = random_image(rng, 2, 30, 30);
        Outcome a = run(im, 3 * 10), b = run(im, 3 * 10 + 2, 32);
        EXPECT_EQ(a.length, b.length);
        EXPECT_EQ(a.indices, b.indices);
        EXPECT_EQ(0, std::memcmp(a.data.data(), b.data.data(), a.length * sizeof(double)));
    }
}

TEST(VmQuant, EmptyImageAndNoRoomWriteNothing)
{
    struct Case {
        int32_t m, n, length, want_length;
    } cases[] = {{0, 5, 12, 12}, {5, 0, 12, 12}, {0, 0, 0, 0}, {-3, 4, 12, 12}, {4, 4, 2, 0}, {4, 4, 0, 0}, {4, 4, -6, 0}};
    // An empty or negative dimension leaves a length of 12 as it was, while a length under 3 has
    // no room for one color and comes back as 0. Either way the -1.0 and -7 fillers must survive.
    for (const Case &c : cases) {
        Image im = solid(16, 0.5, 0.5, 0.5);
        im.m = c.m;
        im.n = c.n;
        std::vector<double> data(8, -1.0);
        std::vector<int32_t> idx(16, -7);
        ColorVector v{c.length, data.data()};
        vmquant_wrapper(im.r.data(), im.g.data(), im.b.data(), c.m, c.n, idx.data(), &v);
        EXPECT_EQ(v.length, c.want_length);
        EXPECT_EQ(data, std::vector<double>(8, -1.0));
        EXPECT_EQ(idx, std::vector<int32_t>(16, -7));
    }
}

TEST(VmQuant, OutOfRangeIntensitiesAreClamped)
{
    std::mt19937 rng(5);
    Image wild = random_image(rng, 0, 25, 20), clamped;
    std::uniform_real_distribution<double> u(-1.0, 2.0);
    for (size_t i = 0; i < wild.size(); i += 3) wild.r[i] = u(rng), wild.g[i] = u(rng), wild.b[i] = u(rng);
    // The loop above steps by 3 and so skips index 1, which leaves the NaN in place. It is
    // expected to count as 0.
    wild.r[1] = std::nan("");
    clamped = wild;
    for (auto *plane : {&clamped.r, &clamped.g, &clamped.b})
        for (double &x : *plane) x = std::isnan(x) ? 0.0 : std::fmin(1.0, std::fmax(0.0, x));
    for (int32_t K : {1, 5, 40}) {
        Outcome a = run(wild, 3 * K), b = run(clamped, 3 * K);
        ASSERT_EQ(a.length, b.length);
        EXPECT_EQ(a.indices, b.indices);
        EXPECT_EQ(0, std::memcmp(a.data.data(), b.data.data(), a.length * sizeof(double)));
        for (int32_t i = 0; i < a.length; ++i) EXPECT_TRUE(a.data[i] >= 0.0 && a.data[i] <= 1.0);
    }
}

TEST(VmQuant, LargeImagesKeepExactSums)
{
    // 700,000 white pixels: the squared-coordinate sum passes 2^31, yet the box has no variance.
    Image white = solid(700000, 1.0, 1.0, 1.0);
    // White has coordinate 33 in each channel, so a pixel adds 3 * 33 * 33 = 3267, and 700,000 of
    // them make 2,286,900,000, above the int32_t limit of 2,147,483,647.
    Outcome a = run(white, 12);
    ASSERT_EQ(a.length, 3);
    EXPECT_EQ(a.data[0], 1.0);
    EXPECT_EQ(a.data[1], 1.0);
    EXPECT_EQ(a.data[2], 1.0);
    // Two colors, 1.5 million pixels: exactly two boxes, exact means.
    Image two = solid(1500000, 1.0, 1.0, 1.0);
    // 0.75 and 0.875 are exact binary fractions, so summing 750,000 of them does not round and the
    // means can be compared for equality.
    for (size_t i = 0; i < two.size(); i += 2) two.r[i] = 0.75, two.g[i] = 0.875, two.b[i] = 1.0;
    Outcome b = run(two, 24);
    ASSERT_EQ(b.length, 6);
    EXPECT_EQ((std::vector<double>(b.data.begin(), b.data.begin() + 6)),
              (std::vector<double>{0.75, 1.0, 0.875, 1.0, 1.0, 1.0}));
    EXPECT_EQ(b.indices[0], 0);
    EXPECT_EQ(b.indices[1], 1);
}

TEST(VmQuant, AllocationFailuresRaiseAndFreeEverything)
{
    std::mt19937 rng(3);
    Image im = random_image(rng, 1, 20, 10);
    std::vector<std::string> messages;
    qztest::sweep_allocations(
        [&] {
            std::vector<double> data(3 * 16, 0.0);
            std::vector<int32_t> idx(im.size(), -7);
            ColorVector v{3 * 16, data.data()};
            try {
                vmquant_wrapper(im.r.data(), im.g.data(), im.b.data(), im.m, im.n, idx.data(), &v);
            } catch (const qzgui::HostError &e) {
                messages.push_back(e.message());
                // The outputs must still hold their initial values when the error arrives, so
                // results may be written only once no allocation can fail any more. Rethrowing
                // lets the sweep see the failure.
                EXPECT_EQ(v.length, 3 * 16);
                EXPECT_EQ(data, std::vector<double>(3 * 16, 0.0));
                EXPECT_EQ(idx, std::vector<int32_t>(im.size(), -7));
                throw;
            }
        },
        [&](long, bool) {});
    // One message per failing run, in order. Adding, removing or moving an allocation in the
    // quantiser changes the count or the place where the text switches.
    ASSERT_EQ(messages.size(), 13u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(messages[i], "Out of memory.  Try reducing dimensions of [Qr Qg Qb]");
    for (int i = 10; i < 13; ++i) EXPECT_EQ(messages[i], "Out of memory");
}

TEST(VmQuant, NoLeaksOnAnyPath)
{
    std::mt19937 rng(4);
    Image im = random_image(rng, 2, 16, 16);
    for (long fail = 0; fail <= 14; ++fail) {
        qztest::AllocationFaults faults(fail);
        std::vector<double> data(3 * 8, 0.0);
        std::vector<int32_t> idx(im.size());
        ColorVector v{3 * 8, data.data()};
        // Both directions are checked: a normal return requires that no allocation failed, an
        // error requires that one did. A swallowed failure is therefore caught too.
        try {
            vmquant_wrapper(im.r.data(), im.g.data(), im.b.data(), im.m, im.n, idx.data(), &v);
            EXPECT_FALSE(faults.failed());
        } catch (const qzgui::HostError &) {
            EXPECT_TRUE(faults.failed());
        }
        // Read after the call has ended either way, so blocks still held after a return or a throw
        // are counted.
        EXPECT_EQ(faults.live_ny(), 0) << "failing allocation " << fail;
        EXPECT_EQ(faults.live_ut(), 0);
    }
}
