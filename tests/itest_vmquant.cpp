// Box cutting of the variance quantiser on histograms far beyond 32-bit sums.
#include "color/vmquant_internal.h"

#include <gtest/gtest.h>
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
