// Box cutting of the variance quantiser on histograms far beyond 32-bit sums.
#include "color/vmquant_internal.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

struct Tables {
    std::vector<int64_t> M2, hist, W, MR, MG, MB;
    std::vector<double> var;
    std::vector<int32_t> lower, upper, squares;
    qzvmq::Work work;
    explicit Tables(int32_t K)
        : M2(35937), hist(35937), W(35937), MR(35937), MG(35937), MB(35937), var(K), lower(3 * K), upper(3 * K),
          squares(34)
    {
        work = {M2.data(), var.data(), lower.data(), upper.data(), hist.data(), W.data(), MR.data(), MG.data(),
                MB.data(), squares.data()};
    }
    int64_t &cell(int cr, int cg, int cb) { return hist[cr + 33 * cg + 1089 * cb]; }
};

// The variance of a one-cell population as the double formula gives it.
double one_cell_variance(int64_t h, int xr, int xg, int xb)
{
    double r = static_cast<double>(xr * h), g = static_cast<double>(xg * h), b = static_cast<double>(xb * h);
    return static_cast<double>((xr * xr + xg * xg + xb * xb) * h) - (r * r + g * g + b * b) / static_cast<double>(h);
}

// One quantisation of a column of pixels into at most K colors.
struct Quantised {
    int32_t length;
    std::vector<int32_t> idx;
    std::vector<double> map;
};

Quantised quantise(const std::vector<double> planes[3], int32_t K)
{
    Quantised q{0, std::vector<int32_t>(planes[0].size(), -1), std::vector<double>(3 * static_cast<size_t>(K), 0.0)};
    ColorVector v{3 * K, q.map.data()};
    vmquant_wrapper(planes[0].data(), planes[1].data(), planes[2].data(), static_cast<int32_t>(planes[0].size()), 1,
                    q.idx.data(), &v);
    q.length = v.length;
    return q;
}

// The same colors, indices and means, bit for bit.
void expect_same(const Quantised &a, const Quantised &b)
{
    ASSERT_EQ(a.length, b.length);
    ASSERT_EQ(a.idx, b.idx);
    ASSERT_EQ(std::memcmp(a.map.data(), b.map.data(), a.map.size() * sizeof(double)), 0);
}

} // namespace

TEST(VmQuantBoxes, OneOccupiedCellIsNeverSplitEvenWhenRoundingSaysOtherwise)
{
    // Find a population so large that the double variance of its single cell is not zero.
    int64_t h = (int64_t(1) << 40) + 1;
    while (one_cell_variance(h, 6, 11, 23) == 0.0) ++h;
    Tables t(8);
    t.cell(5, 10, 22) = h;
    EXPECT_EQ(qzvmq::split_boxes(t.work, 8, 5, 5, 5), 1);
}

TEST(VmQuantBoxes, HugeTwoColorHistogramSplitsExactlyOnce)
{
    Tables t(16);
    t.cell(3, 3, 3) = int64_t(3) << 33;
    t.cell(30, 28, 31) = (int64_t(5) << 32) + 17;
    ASSERT_EQ(qzvmq::split_boxes(t.work, 16, 5, 5, 5), 2);
    // The first box holds the lower cell, the second the upper one, on the red axis.
    EXPECT_LT(t.upper[0], 30);
    EXPECT_GE(t.upper[0], 3);
    EXPECT_EQ(t.lower[3], t.upper[0]);
}

// The four-pixel counting pass against the two-pixel one: exact levels (means from the levels),
// inexact and out-of-range values (means from the planes), on sizes around its step.
TEST(VmQuantCounting, WidePassMatchesNarrowPass)
{
    std::mt19937 rng(5);
    int cases = 0;
    for (int32_t count : {1, 7, 8, 9, 12, 13, 64, 1001})
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<double> planes[3];
            for (auto &p : planes) {
                p.resize(static_cast<size_t>(count));
                for (auto &v : p) v = (rng() % 256) / 255.0;
            }
            const size_t at = rng() % static_cast<size_t>(count);
            if (kind == 1) planes[1][at] = 0.3; // not a level
            if (kind == 2) planes[2][at] = -0.0;
            if (kind == 3) planes[0][at] = std::numeric_limits<double>::quiet_NaN(), planes[2][at / 2] = 1.5;
            Quantised q[2];
            for (int wide = 0; wide < 2; ++wide) {
                const bool was = qzvmq::set_wide_lanes(wide == 1);
                q[wide] = quantise(planes, 64);
                qzvmq::set_wide_lanes(was);
            }
            SCOPED_TRACE(std::to_string(count) + " pixels, kind " + std::to_string(kind));
            expect_same(q[0], q[1]);
            ++cases;
        }
    EXPECT_EQ(cases, 32);
}

// The wide passes take a level's value from two products; for every 8-bit level it must be the
// quotient the plain passes divide out.
TEST(VmQuantCounting, SplitReciprocalGivesEveryLevelExactly)
{
    for (int q = 0; q < 256; ++q) {
        const double d = static_cast<double>(q);
        const double head = d * qzvmq::kInverse255Head, tail = d * qzvmq::kInverse255Tail;
        const double v = head + tail, want = d / 255.0;
        ASSERT_EQ(std::memcmp(&v, &want, sizeof v), 0) << q;
    }
}

// Every level on every channel, alone or with one neighbour a hair off a level, through both
// passes and with more colors than the wide sums' first block: the same indices and means.
TEST(VmQuantCounting, EveryLevelAndItsNeighboursMatchAcrossPasses)
{
    std::mt19937 rng(11);
    for (int stray = 0; stray < 3; ++stray)
        for (int32_t K : {256, 300}) {
            const int32_t count = 3 * 256 + 5;
            std::vector<double> planes[3];
            for (int c = 0; c < 3; ++c) {
                planes[c].resize(static_cast<size_t>(count));
                for (int32_t i = 0; i < count; ++i)
                    planes[c][static_cast<size_t>(i)] = ((i + 85 * c) % 256) / 255.0;
                std::shuffle(planes[c].begin(), planes[c].end(), rng);
            }
            const size_t at = rng() % static_cast<size_t>(count);
            double &x = planes[at % 3][at];
            if (stray == 1) x = std::nextafter(x, 2.0) <= 1.0 ? std::nextafter(x, 2.0) : std::nextafter(x, -1.0);
            if (stray == 2) x = std::nextafter(x, -1.0) >= 0.0 ? std::nextafter(x, -1.0) : std::nextafter(x, 2.0);
            Quantised q[2];
            for (int wide = 0; wide < 2; ++wide) {
                const bool was = qzvmq::set_wide_lanes(wide == 1);
                q[wide] = quantise(planes, K);
                qzvmq::set_wide_lanes(was);
            }
            SCOPED_TRACE("stray " + std::to_string(stray) + " K " + std::to_string(K));
            ASSERT_GT(q[0].length, 3 * 200);
            expect_same(q[0], q[1]);
        }
}

// The 32-bit moment tables, taken by images below the bound, against the 64-bit ones.
TEST(VmQuantCounting, NarrowTablesMatchWideTables)
{
    std::mt19937 rng(21);
    for (int kind = 0; kind < 2; ++kind)
        for (int32_t K : {1, 16, 256}) {
            const int32_t count = 1 + static_cast<int32_t>(rng() % 5000);
            std::vector<double> planes[3];
            for (auto &p : planes) {
                p.resize(static_cast<size_t>(count));
                for (auto &v : p) v = kind == 0 ? (rng() % 256) / 255.0 : std::ldexp(static_cast<double>(rng()), -32);
            }
            Quantised q[2];
            for (int narrow = 0; narrow < 2; ++narrow) {
                const size_t was = qzvmq::set_narrow_tables_limit(narrow == 1 ? qzvmq::kNarrowTablesLimit : 0);
                q[narrow] = quantise(planes, K);
                qzvmq::set_narrow_tables_limit(was);
            }
            SCOPED_TRACE("kind " + std::to_string(kind) + " K " + std::to_string(K));
            expect_same(q[0], q[1]);
        }
}
