// Fast quantisation of true-color buffers into fixed colors, and averaging of map colors.
#include "qzgui/qzgui.h"
#include "fault_injection.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// A window whose driver gives every color it allocates the pixel 1000 + 7 x (its position in
// the call) + 100 x (the number of earlier calls).
struct Driver {
    // Static because the callback below captures nothing and has no other way to reach them. The
    // log is therefore shared: constructing another Driver clears the calls of one that is still
    // alive.
    static std::vector<std::vector<ColorPtr>> calls;
    static bool fail;
    MethodRec methods = wm_Create();
    WindowRec window = wr_Create();
    Driver()
    {
        calls.clear();
        fail = false;
        swr_winMethods(window, methods);
        swm_AllocateFixedColors(methods, [](WindowRec, ColorPtr *colors, int32_t count, intptr_t arg) {
            EXPECT_EQ(arg, 77);
            // Raised before anything is assigned or logged, so a refused call leaves no entry in
            // calls.
            if (fail) nyErrMsgTxt("driver refused");
            for (int32_t i = 0; i < count; ++i)
                set_ColorPtr_pixel(colors[i], 1000 + 7 * i + 100 * static_cast<int32_t>(calls.size()));
            // Only the pointers are copied. quantise() destroys the records afterwards, so the
            // tests may use the number of entries but not what they point to.
            calls.emplace_back(colors, colors + count);
        });
    }
    ~Driver()
    {
        wr_Destroy(window);
        wm_Destroy(methods);
    }
};
std::vector<std::vector<ColorPtr>> Driver::calls;
bool Driver::fail = false;

// The masks follow from maximum and shift, here 0xFF0000, 0x00FF00 and 0x0000FF. The top byte of a
// pixel belongs to none of them.
TrueColorPixelInfo rgb888()
{
    TrueColorPixelInfo info{};
    info.redMax = info.greenMax = info.blueMax = 255.0;
    info.redShift = 16;
    info.greenShift = 8;
    info.blueShift = 0;
    return info;
}

// Status 0 means success and 1 too many distinct values; in the latter case colors stays empty and
// pixels equals the input.
struct Quantised {
    int32_t status;
    std::vector<uint32_t> pixels;
    std::vector<std::vector<double>> colors; // r, g, b, pixel
};

// Literal model: linear search from the start for every pixel.
Quantised reference(std::vector<uint32_t> px, const TrueColorPixelInfo &info)
{
    Quantised q{0, px, {}};
    std::vector<uint32_t> table;
    std::vector<uint32_t> orig = px;
    for (size_t i = 0; i < px.size(); ++i) {
        size_t j = 0;
        while (j < table.size() && table[j] != px[i]) ++j;
        if (j == table.size()) {
            // The check comes before the insertion, so 64 entries are accepted and the 65th
            // distinct value fails, even if it is the very last pixel.
            if (table.size() == 64) {
                q.status = 1;
                q.pixels = orig;
                return q;
            }
            table.push_back(px[i]);
        }
        px[i] = static_cast<uint32_t>(j);
    }
    // With green maximum 63 and shift 5 the mask is 0x07E0, and a pixel with all those bits set
    // decodes to 63 / 63 = 1.
    uint32_t rm = static_cast<uint32_t>(info.redMax) << info.redShift;
    uint32_t gm = static_cast<uint32_t>(info.greenMax) << info.greenShift;
    uint32_t bm = static_cast<uint32_t>(info.blueMax) << info.blueShift;
    for (size_t j = 0; j < table.size(); ++j) {
        uint32_t v = table[j];
        q.colors.push_back({((v & rm) >> info.redShift) / info.redMax, ((v & gm) >> info.greenShift) / info.greenMax,
                            ((v & bm) >> info.blueShift) / info.blueMax, 1000.0 + 7 * j});
    }
    // Replaces each table index by the pixel the driver hands out on its first call, so index 2
    // becomes 1014. The 100 per earlier call is left out, which is right only for a fresh Driver.
    for (auto &p : px) p = 1000 + 7 * p;
    q.pixels = px;
    return q;
}

// Runs the library on a copy of the pixels and gathers the result in the form reference() returns.
// The outputs start with junk, so a path that fails to set them is noticed. After success the
// caller owns the records and the list: each record is destroyed first, then the array that holds
// them.
Quantised quantise(Driver &d, std::vector<uint32_t> px, int32_t width, int32_t height, const TrueColorPixelInfo &info)
{
    ColorPtr *colors = reinterpret_cast<ColorPtr *>(&d); // must be overwritten
    int32_t n = -5;
    Quantised q;
    q.status = fast_quantize(width, height, px.data(), &colors, &n, d.window, 77, &info);
    q.pixels = px;
    if (q.status == 0) {
        for (int32_t j = 0; j < n; ++j) {
            q.colors.push_back({get_ColorPtr_red(colors[j]), get_ColorPtr_green(colors[j]),
                                get_ColorPtr_blue(colors[j]), static_cast<double>(get_ColorPtr_pixel(colors[j]))});
            EXPECT_EQ(gotten(colors[j]), 0);
            destroy_ColorPtr(colors[j]);
        }
        utFree(colors);
    } else {
        EXPECT_EQ(colors, nullptr);
        EXPECT_EQ(n, 0);
    }
    return q;
}

} // namespace

// The counts of distinct values lie on both sides of the limit of 64. The palette entries are full
// 32-bit numbers, so many differ in bits that no mask covers and still have to stay separate
// colors.
TEST(FastQuantize, MatchesLiteralModel)
{
    std::mt19937 rng(11);
    TrueColorPixelInfo infos[3] = {rgb888(), rgb888(), rgb888()};
    infos[1].redMax = 31, infos[1].greenMax = 63, infos[1].blueMax = 31;
    infos[1].redShift = 11, infos[1].greenShift = 5, infos[1].blueShift = 0;
    infos[2].redShift = 0, infos[2].greenShift = 8, infos[2].blueShift = 16;
    for (const auto &info : infos)
        for (int distinct : {1, 2, 20, 21, 63, 64, 65, 90})
            for (int rep = 0; rep < 3; ++rep) {
                std::vector<uint32_t> palette;
                for (int i = 0; i < distinct; ++i) palette.push_back(static_cast<uint32_t>(rng()));
                int32_t w = 1 + static_cast<int32_t>(rng() % 40), h = 1 + static_cast<int32_t>(rng() % 40);
                std::vector<uint32_t> px(static_cast<size_t>(w) * h);
                // About half of the pixels pick from the first three palette entries, which gives
                // many repeats. A small image may hold fewer distinct values than asked for, so
                // the expected status comes from the reference and not from distinct.
                for (auto &p : px) p = palette[rng() % (rng() % 2 ? distinct : std::min(distinct, 3))];
                Driver d;
                Quantised got = quantise(d, px, w, h, info), want = reference(px, info);
                ASSERT_EQ(got.status, want.status);
                ASSERT_EQ(got.pixels, want.pixels);
                ASSERT_EQ(got.colors, want.colors);
                EXPECT_EQ(d.calls.size(), got.status == 0 ? 1u : 0u);
            }
}

TEST(FastQuantize, EdgeCases)
{
    TrueColorPixelInfo info = rgb888();
    { // 64 distinct values succeed; a 65th anywhere fails and leaves every pixel alone
        std::vector<uint32_t> px;
        for (uint32_t i = 0; i < 64; ++i) px.push_back(i * 0x010203u);
        px.insert(px.end(), px.begin(), px.end());
        Driver d;
        Quantised ok = quantise(d, px, 32, 4, info);
        EXPECT_EQ(ok.status, 0);
        EXPECT_EQ(ok.colors.size(), 64u);
        for (size_t pos : {size_t(0), size_t(64), px.size() - 1}) {
            std::vector<uint32_t> more = px;
            // This value exceeds 63 * 0x010203, so it cannot already be in the palette. At the
            // last position all other pixels have been seen before the failure, the hardest case
            // for leaving the buffer unchanged.
            more[pos] = 0xABCDEFu;
            Driver d2;
            Quantised bad = quantise(d2, more, 32, 4, info);
            EXPECT_EQ(bad.status, 1) << pos; // the replaced value still appears in the second half
            EXPECT_EQ(bad.pixels, more);
            EXPECT_TRUE(d2.calls.empty());
        }
    }
    { // numbering by first appearance; (255, 128, 0) decodes to (1, 128/255, 0)
        Driver d;
        Quantised q = quantise(d, {0xFF8000u, 0x000000u, 0xFF8000u, 0x0100FFu}, 4, 1, info);
        ASSERT_EQ(q.status, 0);
        ASSERT_EQ(q.colors.size(), 3u);
        EXPECT_EQ(q.colors[0], (std::vector<double>{1.0, 128 / 255.0, 0.0, 1000.0}));
        EXPECT_EQ(q.pixels, (std::vector<uint32_t>{1000, 1007, 1000, 1014}));
    }
    { // bits outside the masks make distinct colors of equal intensities
        Driver d;
        Quantised q = quantise(d, {0x12345678u, 0xFF345678u}, 2, 1, info);
        ASSERT_EQ(q.colors.size(), 2u);
        EXPECT_EQ(q.colors[0][0], q.colors[1][0]);
        EXPECT_EQ(q.colors[0][2], q.colors[1][2]);
        EXPECT_EQ(q.pixels, (std::vector<uint32_t>{1000, 1007}));
    }
    for (auto wh : {std::pair<int, int>{0, 5}, {5, 0}, {-2, 3}}) { // empty: no colors, no driver call
        Driver d;
        std::vector<uint32_t> px{5, 6, 7};
        Quantised q = quantise(d, px, wh.first, wh.second, info);
        EXPECT_EQ(q.status, 0);
        EXPECT_TRUE(q.colors.empty());
        EXPECT_EQ(q.pixels, px);
        EXPECT_TRUE(d.calls.empty());
    }
}

TEST(FastQuantize, FailuresLeaveTheBufferAsItWas)
{
    TrueColorPixelInfo info = rgb888();
    std::vector<uint32_t> px;
    for (uint32_t i = 0; i < 30; ++i) px.push_back(i * 0x030507u + 1);
    // Repeats the 30 values in reverse order, which makes 60 pixels for the 6 by 10 image with
    // exactly 30 distinct values.
    for (uint32_t i = 0; i < 30; ++i) px.push_back(px[29 - i]);
    Driver d;
    int failures = 0;
    qztest::sweep_allocations(
        [&] {
            // A fresh copy for every run, so that one run cannot hide damage done to the buffer by
            // another.
            std::vector<uint32_t> buf = px;
            ColorPtr *colors = nullptr;
            int32_t n = -1;
            try {
                EXPECT_EQ(fast_quantize(6, 10, buf.data(), &colors, &n, d.window, 77, &info), 0);
            } catch (const qzgui::HostError &) {
                ++failures;
                EXPECT_EQ(buf, px);
                EXPECT_EQ(colors, nullptr);
                EXPECT_EQ(n, 0);
                // Passed on after the checks, so that the sweep sees that this run failed.
                throw;
            }
            for (int32_t j = 0; j < n; ++j) destroy_ColorPtr(colors[j]);
            utFree(colors);
        },
        [&](long, bool) {});
    EXPECT_EQ(failures, 32); // the array, 30 records, the window's list

    // The bound is the number of failures counted above; if fast_quantize gains or loses an
    // allocation, both numbers have to change together.
    for (long fail = 1; fail <= 32; ++fail) { // nothing is left allocated after any failure
        qztest::AllocationFaults faults(fail);
        std::vector<uint32_t> buf = px;
        ColorPtr *colors = nullptr;
        int32_t n = -1;
        EXPECT_THROW(fast_quantize(6, 10, buf.data(), &colors, &n, d.window, 77, &info), qzgui::HostError);
        EXPECT_EQ(faults.live_ut(), 0);
        EXPECT_EQ(faults.live_ny(), 0);
    }
    { // a driver error: no records survive, the buffer is back
        qztest::AllocationFaults faults;
        Driver::fail = true;
        std::vector<uint32_t> buf = px;
        ColorPtr *colors = nullptr;
        int32_t n = -1;
        EXPECT_THROW(fast_quantize(6, 10, buf.data(), &colors, &n, d.window, 77, &info), qzgui::HostError);
        EXPECT_EQ(buf, px);
        EXPECT_EQ(colors, nullptr);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(faults.live_ut(), 0);
        // The flag is static and would make later driver calls fail as well. EXPECT_THROW does not
        // leave the test, so this line is reached even when an expectation above fails.
        Driver::fail = false;
    }
}

TEST(AvgRGBColor, AveragesCombinedMapEntries)
{
    ColortablePtr t = create_ColortablePtr();
    // The map is stored by column: three reds, three greens, three blues. Position 0 is therefore
    // (0.0, 0.25, 0.5).
    std::vector<double> cm = {0.0, 0.5, 1.0, 0.25, 0.75, 0.125, 0.5, 1.0, 0.0};
    ColorVector v{9, cm.data()};
    set_ColortablePtr_colormap_data(t, &v);
    struct Case {
        std::vector<double> idx;
        double r, g, b;
    } cases[] = {
        {{0.9, 1.7}, (0.0 + 0.5) / 2, (0.25 + 0.75) / 2, (0.5 + 1.0) / 2}, // truncated positions 0 and 1
        {{2.0}, 1.0, 0.125, 0.0},
        {{0, 1, 2, 2}, (0.0 + 0.5 + 1.0 + 1.0) / 4, (0.25 + 0.75 + 0.125 + 0.125) / 4, (0.5 + 1.0 + 0.0 + 0.0) / 4},
        {{1, -3.0, 3.0, 1e300}, 0.5 / 4, 0.75 / 4, 1.0 / 4}, // positions outside the map add nothing
    };
    // Exact comparison is fair here: the entries, their sums and the divisions by 1, 2 or 4 are
    // all exact in binary. Skipped positions still count in the divisor, as in 0.5 / 4 for one
    // valid index out of four.
    for (const Case &c : cases) {
        double out[3] = {-1, -1, -1};
        avgRGBColor(c.idx.data(), static_cast<uint32_t>(c.idx.size()), t, out);
        EXPECT_EQ(out[0], c.r);
        EXPECT_EQ(out[1], c.g);
        EXPECT_EQ(out[2], c.b);
    }
    double out[3];
    // With no indices the average has nothing to divide by, and each component must come out as
    // NaN.
    avgRGBColor(nullptr, 0, t, out);
    EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]) && std::isnan(out[2]));
    destroy_ColortablePtr(t);
}

TEST(AvgRGBColor, EmptyMapHasNoPositionZero)
{
    // Indices just below 0 truncate to position 0, which an empty combined map does not have:
    // a table whose map was never built, and one given a colormap of no colors.
    ColortablePtr never = create_ColortablePtr();
    ColortablePtr none = create_ColortablePtr();
    // Two numbers are fewer than the three that one color needs, so the combined map stays empty.
    std::vector<double> two = {0.5, 0.5};
    ColorVector v{2, two.data()};
    set_ColortablePtr_colormap_data(none, &v);
    ASSERT_EQ(get_ColortablePtr_combined_map_length(none), 0);
    const std::vector<double> idx = {-0.5, -0.999, -0.0, 0.0, 0.25};
    for (ColortablePtr t : {never, none}) {
        double out[3] = {-1, -1, -1};
        avgRGBColor(idx.data(), static_cast<uint32_t>(idx.size()), t, out);
        // The sum of nothing divided by five indices is 0, not NaN. As out starts at -1, the zeros
        // must have been written by the call.
        for (double c : out) EXPECT_EQ(c, 0.0);
    }
    destroy_ColortablePtr(never);
    destroy_ColortablePtr(none);
}
