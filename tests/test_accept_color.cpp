// Color records, color tables, averaging and fast quantisation, exercised only through the
// public interface and checked against the documented rules case by case.
#include "qzgui/qzgui.h"

#include "fault_injection.h"
#include "recording_driver.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks color records, color tables, averaging and fast quantisation through their results. The
// helpers build planar maps and read the combined map back indirectly: one entry by averaging a
// single index, the length from the index of an unregistered color. Map replacement is also run
// under replaced host services, which log the interrupt calls and can post an interrupt in the
// middle of an update. Quantisation runs against a window whose allocation callback hands out
// known pixels. Tests that install host services or fault counters rely on scope exit to remove
// them before the next case.
struct Table {
    ColortablePtr t = create_ColortablePtr();
    ~Table() { destroy_ColortablePtr(t); }
    operator ColortablePtr() const { return t; }
};

// Planar map of n colors; color i is (r0 + i * step, 0.5 - i * step / 2, 1.0 - i * step).
std::vector<double> planar(int n, double r0, double step)
{
    // The n reds come first, then the n greens, then the n blues, so color i sits at i, n + i and
    // 2n + i.
    std::vector<double> v(3 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        v[i] = r0 + i * step;
        v[n + i] = 0.5 - i * step / 2;
        v[2 * n + i] = 1.0 - i * step;
    }
    return v;
}

void set_map(ColortablePtr t, std::vector<double> &v, bool dither)
{
    // The count is in doubles, not colors: a map of 64 colors passes 192.
    ColorVector cv = {static_cast<int32_t>(v.size()), v.data()};
    if (dither)
        set_ColortablePtr_dithermap_data(t, &cv);
    else
        set_ColortablePtr_colormap_data(t, &cv);
}

struct Rgb {
    double r, g, b;
    // Exact comparison is intended: the tests expect bit-for-bit the same arithmetic, so a result
    // one rounding step away fails. NaN never matches, and 0.0 equals -0.0.
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream &operator<<(std::ostream &os, const Rgb &c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb color_of(const std::vector<double> &map, int i)
{
    const size_t n = map.size() / 3;
    return {map[i], map[n + i], map[2 * n + i]};
}

// The combined-map color at one position, as averaging a single index reports it.
Rgb combined_at(ColortablePtr t, double index)
{
    // The maps read back here hold intensities from 0 to 1, so a -1 in the result shows a channel
    // that was not written.
    double out[3] = {-1, -1, -1};
    avgRGBColor(&index, 1, t, out);
    return {out[0], out[1], out[2]};
}

// Combined-map length, seen through the colorspace index of a color with no fixed entry.
int32_t combined_length(ColortablePtr t)
{
    ColorPtr probe = create_ColorPtrFromRGB(0.123, 0.456, 0.789);
    // An absent color gets the combined length plus the fixed length from the first call and the
    // fixed length alone from the second. With a combined map of 72 and one fixed color that is 73
    // - 1 = 72. The probe must therefore never match a color the test registers.
    int32_t n = fixed_ColorPtr_to_KestalColorspaceIndex(probe, t) - fixed_ColorPtr_to_index(probe, t);
    destroy_ColorPtr(probe);
    return n;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Color records

TEST(AcceptColorPtr, CopyAndDuplicateHandleTheRegistrationFlag)
{
    Table t;
    ColorPtr reg = create_ColorPtrFromRGB(0.25, 0.5, 0.75);
    set_ColorPtr_pixel(reg, 12);
    add_ColorPtr_to_fixed_data(reg, t);
    ASSERT_EQ(gotten(reg), 1);

    // A copy of a registered color is unregistered, with the same intensities and pixel.
    ColorPtr copy = copy_ColorPtr(reg);
    EXPECT_EQ(gotten(copy), 0);
    EXPECT_EQ(get_ColorPtr_pixel(copy), 12);
    EXPECT_EQ(Is_ColorPtrRGB_Equal(copy, 0.25, 0.5, 0.75), 1);

    // Duplicating keeps the destination's flag, whichever way round.
    ColorPtr dst = create_ColorPtrFromRGB(0.9, 0.9, 0.9);
    add_ColorPtr_to_fixed_data(dst, t);
    ColorPtr src = create_ColorPtrFromRGB(0.1, 0.2, 0.3);
    set_ColorPtr_pixel(src, 99);
    duplicate_ColorPtr(src, dst);
    EXPECT_EQ(gotten(dst), 1);
    EXPECT_EQ(get_ColorPtr_pixel(dst), 99);
    EXPECT_EQ(Is_ColorPtrColor_Equal(dst, src), 1);
    // The opposite direction: reg is registered and src is not, so the pixel arrives while the
    // flag stays 0.
    duplicate_ColorPtr(reg, src);
    EXPECT_EQ(gotten(src), 0);
    EXPECT_EQ(get_ColorPtr_pixel(src), 12);

    for (ColorPtr c : {reg, copy, dst, src}) destroy_ColorPtr(c);
}

TEST(AcceptColorPtr, ComparisonsTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double sum = 0.1 + 0.2; // one unit in the last place above 0.3
    struct Case {
        Rgb a, b;
        // exact is the answer expected of the two intensity comparisons, same that of
        // suIsSameColor, which also accepts a tiny difference.
        int exact, same;
    } cases[] = {
        {{0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}, 1, 1},
        {{0.1, 0.2, 0.3}, {0.1, 0.2, sum}, 0, 1},  // within the host tolerance only
        {{sum, 0.2, 0.3}, {0.3, 0.2, 0.3}, 0, 1},
        {{0.1, 0.2, 0.3}, {0.11, 0.2, 0.3}, 0, 0}, // each channel on its own
        {{0.1, 0.2, 0.3}, {0.1, 0.21, 0.3}, 0, 0},
        {{0.1, 0.2, 0.3}, {0.1, 0.2, 0.31}, 0, 0},
        {{0.0, 0.0, 0.0}, {-0.0, -0.0, -0.0}, 1, 1},
        {{nan, 0.0, 0.0}, {nan, 0.0, 0.0}, 0, 0},  // distinct records holding NaN
        {{1.5, -2.0, 7.0}, {1.5, -2.0, 7.0}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        ColorPtr a = create_ColorPtrFromRGB(c.a.r, c.a.g, c.a.b);
        ColorPtr b = create_ColorPtrFromRGB(c.b.r, c.b.g, c.b.b);
        set_ColorPtr_pixel(a, 1); // pixels differ and never matter
        set_ColorPtr_pixel(b, 2);
        EXPECT_EQ(Is_ColorPtrColor_Equal(a, b), c.exact);
        EXPECT_EQ(Is_ColorPtrRGB_Equal(a, c.b.r, c.b.g, c.b.b), c.exact);
        EXPECT_EQ(suIsSameColor(a, b), c.same);
        // Asked both ways round, because a tolerance scaled by only one operand could make the
        // answer depend on the order.
        EXPECT_EQ(suIsSameColor(b, a), c.same);
        EXPECT_EQ(suIsSameColor(a, a), 1); // identity first, even for NaN
        EXPECT_EQ(suIsSameColor(a, nullptr), 0);
        destroy_ColorPtr(a);
        destroy_ColorPtr(b);
    }
    EXPECT_EQ(suIsSameColor(nullptr, nullptr), 1);
}

TEST(AcceptColorPtr, RecordsComeFromTheCheckedUtilityAllocator)
{
    ColorPtr src = create_ColorPtrFromRGB(0.5, 0.5, 0.5);
    struct Op {
        const char *name;
        // A plain function pointer is enough since the lambdas capture nothing; the two that build
        // from scratch ignore the argument.
        ColorPtr (*make)(ColorPtr);
    } ops[] = {
        {"create", [](ColorPtr) { return create_ColorPtr(); }},
        {"from rgb", [](ColorPtr) { return create_ColorPtrFromRGB(1, 0, 0); }},
        {"copy", [](ColorPtr s) { return copy_ColorPtr(s); }},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        {
            // src was created before the counters started, so a live count of 1 is the new record
            // alone. The block ends here so that these counters are gone before the failing set is
            // installed.
            qztest::AllocationFaults faults;
            ColorPtr c = op.make(src);
            EXPECT_EQ(faults.live_ut(), 1);
            EXPECT_EQ(faults.live_ny(), 0);
            destroy_ColorPtr(c);
            EXPECT_EQ(faults.live_ut(), 0);
        }
        qztest::AllocationFaults faults(1);
        // Zero stands for no exception, so an allocation failure that went unreported would fail
        // the comparison below.
        int number = 0;
        try {
            op.make(src);
        } catch (const qzgui::HostError &e) {
            number = e.number();
        }
        EXPECT_EQ(number, QZ_ERR_OUT_OF_MEMORY);
    }
    destroy_ColorPtr(src);
}

// ---------------------------------------------------------------------------------------------
// Color tables

// The combined map, as averaging sees it: the colormap, then the dithermap when it is used.
TEST(AcceptColortable, CombinedMapLayoutThroughAveraging)
{
    qztest::RecordingDriver rec;
    Table t;
    // Red ends at 63/128 in the colormap and starts at 0.5 in the dithermap, so an index off by
    // one across the boundary reads a visibly different color.
    std::vector<double> cmap = planar(64, 0.0, 1.0 / 128), dmap = planar(8, 0.5, 1.0 / 32);
    set_map(t, cmap, false);
    set_map(t, dmap, true); // not in use yet: the combined map is the colormap alone
    EXPECT_EQ(combined_length(t), 64);
    for (int i : {0, 1, 31, 63}) EXPECT_EQ(combined_at(t, i), color_of(cmap, i)) << i;

    set_ColortablePtr_UseDithermap(rec.window, t, 1);
    EXPECT_EQ(combined_length(t), 72);
    struct Case {
        // Fractions are cut toward zero: 64.99 reads entry 64 and -0.5 reads entry 0. With 64 + 8
        // entries, 71 is the last dithermap color.
        double index;
        Rgb want;
    } cases[] = {
        {0, color_of(cmap, 0)},   {63, color_of(cmap, 63)}, {64, color_of(dmap, 0)},
        {64.99, color_of(dmap, 0)}, {71, color_of(dmap, 7)}, {-0.5, color_of(cmap, 0)},
    };
    for (const Case &c : cases) EXPECT_EQ(combined_at(t, c.index), c.want) << c.index;

    // The first fixed color comes right after the combined map.
    ColorPtr fixed = create_ColorPtrFromRGB(0.3, 0.3, 0.3);
    add_ColorPtr_to_fixed_data(fixed, t);
    EXPECT_EQ(fixed_ColorPtr_to_KestalColorspaceIndex(fixed, t), 72);

    // A rejected map leaves the combined map as it was.
    std::vector<double> bad = planar(4, 0.0, 0.5); // red of color 3 is 1.5
    for (bool dither : {false, true}) {
        EXPECT_THROW(set_map(t, bad, dither), qzgui::HostError);
        EXPECT_EQ(combined_length(t), 72);
        EXPECT_EQ(combined_at(t, 64), color_of(dmap, 0));
    }
    // A new dithermap in use is copied in after the colormap.
    std::vector<double> d2 = planar(2, 0.9, 0.05);
    set_map(t, d2, true);
    EXPECT_EQ(combined_length(t), 66);
    EXPECT_EQ(combined_at(t, 65), color_of(d2, 1));
    EXPECT_EQ(fixed_ColorPtr_to_KestalColorspaceIndex(fixed, t), 66);

    // Back to the colormap alone.
    set_ColortablePtr_UseDithermap(rec.window, t, 0x101); // low 8 bits 1: no change
    EXPECT_EQ(combined_length(t), 66);
    set_ColortablePtr_UseDithermap(rec.window, t, 0);
    EXPECT_EQ(combined_length(t), 64);
    EXPECT_EQ(combined_at(t, 63), color_of(cmap, 63));

    // Length setters store the value alone: the combined map keeps its last rebuild.
    set_ColortablePtr_colormap_length(t, 10);
    EXPECT_EQ(combined_length(t), 64);
    EXPECT_EQ(combined_at(t, 40), color_of(cmap, 40));
    // The stored length goes back to 64 so that it agrees with the map data again before the table
    // is destroyed.
    set_ColortablePtr_colormap_length(t, 64);

    // t is declared after rec and so is destroyed first; the window is given a null colormap while
    // the table still exists.
    wm_InstallWindowColormap(rec.window, nullptr);
    destroy_ColorPtr(fixed);
}

namespace {
// Interrupt services that log each call: "off"/"on" for enabling, "check" for the pending test.
struct InterruptLog {
    // Host services are plain function pointers with no user data, so the log and both flags have
    // to be static. The constructor resets them for each use.
    static std::vector<std::string> calls;
    static int enabled;
    static bool pending;
    static int set(int flag)
    {
        calls.push_back(flag ? "on" : "off");
        // The earlier state is returned so that the caller can put it back with a second call,
        // which is logged like the first.
        int previous = enabled;
        enabled = flag;
        return previous;
    }
    static void check()
    {
        calls.push_back("check");
        if (pending) {
            // Cleared before raising, since nyErrMsg does not come back here; otherwise the same
            // interrupt would be reported again at the next check.
            pending = false;
            nyErrMsg(QZ_ERR_INTERRUPT);
        }
    }
    static void *malloc_hook(size_t size)
    {
        // An interrupt arrives during every allocation made while interrupts are off.
        if (!enabled) pending = true;
        // The defaults are fetched afresh because the installed ut_malloc is this very hook, and
        // calling it would recurse.
        qzHostServices d;
        qz_host_default_services(&d);
        return d.ut_malloc(size);
    }
    InterruptLog(bool post)
    {
        calls.clear();
        enabled = 1;
        pending = false;
        qzHostServices s = {};
        s.set_interrupt_enabled = set;
        s.longjmp_if_interrupt_pending = check;
        if (post) s.ut_malloc = malloc_hook;
        qz_host_set_services(&s);
    }
    // Passing null takes the hooks out, also when an expectation or an exception leaves the scope
    // early.
    ~InterruptLog() { qz_host_set_services(nullptr); }
};
std::vector<std::string> InterruptLog::calls;
int InterruptLog::enabled;
bool InterruptLog::pending;
} // namespace

TEST(AcceptColortable, MapReplacementHoldsInterruptsUntilTheTableIsWhole)
{
    std::vector<double> cmap = planar(5, 0.1, 0.1), dmap = planar(3, 0.2, 0.1);
    using V = std::vector<std::string>;
    struct Case {
        bool dither, use, start_enabled;
        // With interrupts on, the update turns them off, checks for a pending one and turns them
        // on. With them off at the start, the second "off" is the restore of that earlier state.
        V calls;
    } cases[] = {
        {false, false, true, {"off", "check", "on"}},
        {true, false, true, {"off", "check", "on"}},
        {true, true, true, {"off", "check", "on"}},
        {false, true, false, {"off", "off"}}, // a caller that had them off: no check
        {true, false, false, {"off", "off"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dither << c.use << c.start_enabled);
        qztest::RecordingDriver rec;
        Table t;
        std::vector<double> old = planar(2, 0.7, 0.1);
        set_map(t, old, false);
        set_map(t, old, true);
        // Switching the dithermap comes before the log is created, so its own interrupt calls
        // cannot appear among the expected ones.
        set_ColortablePtr_UseDithermap(rec.window, t, c.use);
        wm_InstallWindowColormap(rec.window, nullptr);
        {
            InterruptLog log(false);
            // This has to follow the constructor, which sets enabled to 1.
            InterruptLog::enabled = c.start_enabled;
            set_map(t, c.dither ? dmap : cmap, c.dither);
            EXPECT_EQ(InterruptLog::calls, c.calls);
            EXPECT_EQ(InterruptLog::enabled, c.start_enabled ? 1 : 0);

            // A rejected map is refused before interrupts are touched.
            InterruptLog::calls.clear();
            // Six doubles make two colors, a well-formed length; it is the negative intensities
            // that get the map refused.
            std::vector<double> bad(6, -1.0);
            EXPECT_THROW(set_map(t, bad, c.dither), qzgui::HostError);
            EXPECT_EQ(InterruptLog::calls, V{});
        }
        // The old maps had two colors, so 3 or 5 shows that the new map went in and that the
        // refused one after it changed nothing.
        EXPECT_EQ(c.dither ? get_ColortablePtr_dithermap_length(t) : get_ColortablePtr_colormap_length(t),
                  c.dither ? 3 : 5);
    }

    // An interrupt arriving during the update unwinds only after the new map is in place.
    for (bool dither : {false, true}) {
        SCOPED_TRACE(dither);
        qztest::RecordingDriver rec;
        Table t;
        std::vector<double> old = planar(2, 0.7, 0.1);
        set_map(t, old, false);
        set_map(t, old, true);
        set_ColortablePtr_UseDithermap(rec.window, t, 1);
        wm_InstallWindowColormap(rec.window, nullptr);
        int number = 0;
        {
            // With the hook installed, an allocation made while interrupts are off marks one as
            // pending. The check that follows the update then raises it, which set_map passes on
            // as a HostError.
            InterruptLog log(true);
            try {
                set_map(t, dither ? dmap : cmap, dither);
            } catch (const qzgui::HostError &e) {
                number = e.number();
            }
            // Only the first two calls are fixed here, because the check raises and what is logged
            // after it is left open. The size test keeps the two lookups below within the vector.
            ASSERT_GE(InterruptLog::calls.size(), 2u);
            EXPECT_EQ(InterruptLog::calls[0], "off");
            EXPECT_EQ(InterruptLog::calls[1], "check");
        }
        EXPECT_EQ(number, QZ_ERR_INTERRUPT);
        const std::vector<double> &now = dither ? dmap : cmap;
        EXPECT_EQ(dither ? get_ColortablePtr_dithermap_length(t) : get_ColortablePtr_colormap_length(t),
                  static_cast<int32_t>(now.size() / 3));
        // The map that was not replaced still has its two colors: 2 + 3 = 5 for a new dithermap, 5
        // + 2 = 7 for a new colormap.
        EXPECT_EQ(combined_length(t), dither ? 2 + 3 : 5 + 2);
        EXPECT_EQ(combined_at(t, dither ? 2 : 0), color_of(now, 0));
        // Index 4 is the last color of the new map either way: entry 2 of a dithermap that starts
        // at 2, or entry 4 of the colormap.
        EXPECT_EQ(combined_at(t, dither ? 4 : 4), color_of(now, dither ? 2 : 4));
    }
}

TEST(AcceptColortable, FixedColorsFollowTheDocumentedExample)
{
    Table t;
    // Two colors within one 8-bit step share the entry of the first, which keeps 0.5.
    ColorPtr a = create_ColorPtrFromRGB(0.5, 0.5, 0.5);
    ColorPtr b = create_ColorPtrFromRGB(0.501, 0.5, 0.5);
    // Nothing is registered yet, so 0 here means absent, that is the fixed length, and not the
    // first entry.
    EXPECT_EQ(fixed_ColorPtr_to_index(a, t), 0);
    EXPECT_EQ(get_ColortablePtr_fixed_length(t), 0);
    add_ColorPtr_to_fixed_data(a, t);
    add_ColorPtr_to_fixed_data(b, t);
    EXPECT_EQ(get_ColortablePtr_fixed_length(t), 1);
    EXPECT_EQ(fixed_index_to_usage(0, t), 2);
    EXPECT_EQ(get_ColortablePtr_fixed_data(t)[0], 0.5);
    EXPECT_EQ(gotten(a), 1);
    EXPECT_EQ(gotten(b), 1);

    // Two more entries; then the first goes away with its last use and the others move down.
    ColorPtr c = create_ColorPtrFromRGB(0.0, 1.0, 0.0);
    ColorPtr d = create_ColorPtrFromRGB(0.2, 0.4, 0.6);
    add_ColorPtr_to_fixed_data(c, t);
    add_ColorPtr_to_fixed_data(d, t);
    // Registering d twice adds a use and not an entry: the table has three entries and the last
    // one has a count of 2.
    add_ColorPtr_to_fixed_data(d, t);
    // There is no colormap yet, so the colorspace index equals the fixed index.
    EXPECT_EQ(fixed_ColorPtr_to_KestalColorspaceIndex(d, t), 2);
    EXPECT_EQ(remove_ColorPtr_from_fixed_data(b, t), 0); // not the last use
    EXPECT_EQ(gotten(b), 0);
    EXPECT_EQ(get_ColortablePtr_fixed_length(t), 3);
    // b has already given up its use, so this one is the last and the shared entry disappears. c
    // moves from 1 to 0 and d from 2 to 1, each with its own count.
    EXPECT_EQ(remove_ColorPtr_from_fixed_data(a, t), 0);
    EXPECT_EQ(gotten(a), 0);
    ASSERT_EQ(get_ColortablePtr_fixed_length(t), 2);
    const double *f = get_ColortablePtr_fixed_data(t);
    // Planar again: reds of c and d, then greens, then blues. Removing an entry therefore has to
    // close a gap in all three planes.
    EXPECT_EQ(std::vector<double>(f, f + 6), (std::vector<double>{0.0, 0.2, 1.0, 0.4, 0.0, 0.6}));
    EXPECT_EQ(fixed_index_to_usage(0, t), 1);
    EXPECT_EQ(fixed_index_to_usage(1, t), 2);
    EXPECT_EQ(fixed_ColorPtr_to_index(c, t), 0);
    EXPECT_EQ(fixed_ColorPtr_to_KestalColorspaceIndex(d, t), 1);
    EXPECT_EQ(fixed_ColorPtr_to_index(a, t), 2); // absent: fixed_length

    // A colormap moves every colorspace index by its length.
    std::vector<double> cmap = planar(7, 0.0, 0.1);
    set_map(t, cmap, false);
    EXPECT_EQ(fixed_ColorPtr_to_KestalColorspaceIndex(c, t), 7);
    EXPECT_EQ(fixed_ColorPtr_to_KestalColorspaceIndex(d, t), 8);
    // An absent color lands just past the fixed ones: 7 map colors plus 2 fixed entries.
    EXPECT_EQ(fixed_ColorPtr_to_KestalColorspaceIndex(a, t), 9);

    // Matching reads whatever intensities the table holds now.
    double *mine = static_cast<double *>(utMallocWithCheck(6 * sizeof(double)));
    const double repl[6] = {0.2, 0.0, 0.4, 1.0, 0.6, 0.0}; // the two entries swapped
    for (int k = 0; k < 6; ++k) mine[k] = repl[k];
    set_ColortablePtr_fixed_data(t, mine);
    EXPECT_EQ(fixed_ColorPtr_to_index(d, t), 0);
    EXPECT_EQ(fixed_ColorPtr_to_index(c, t), 1);
    // Entry 1 now holds the intensities of c but still has the count of 2 gathered by d, as counts
    // belong to positions.
    EXPECT_EQ(fixed_index_to_usage(1, t), 2); // the counts stayed where they were

    for (ColorPtr x : {a, b, c, d}) destroy_ColorPtr(x);
}

// ---------------------------------------------------------------------------------------------
// Averaging and fast quantisation

TEST(AcceptAverage, SumsInOrderAndDividesByTheCount)
{
    Table t;
    // Three colors in planar form: (0.1, 0.3, 1.0), (0.2, 0.6, 0.0) and (0.7, 0.9, 0.45).
    std::vector<double> cmap = {0.1, 0.2, 0.7, 0.3, 0.6, 0.9, 1.0, 0.0, 0.45};
    set_map(t, cmap, false);
    struct Case {
        // The same three indices appear in both orders because floating-point sums can differ with
        // order. Repeated and fractional indices are included too: 2.999 counts as color 2.
        std::vector<double> idx;
    } cases[] = {{{0.0}}, {{0.9, 1.7}}, {{2, 1, 0}}, {{0, 1, 2}}, {{2.999, 2.0, 0.5, 1.0, 1.0}}};
    for (const Case &c : cases) {
        double want[3] = {0.0, 0.0, 0.0};
        for (double x : c.idx) {
            const int p = static_cast<int>(x);
            want[0] += cmap[p];
            want[1] += cmap[3 + p];
            want[2] += cmap[6 + p];
        }
        // One division after the whole sum. Dividing each term first could round differently and
        // break the exact comparison.
        for (double &w : want) w /= static_cast<double>(c.idx.size());
        double out[3];
        avgRGBColor(c.idx.data(), static_cast<uint32_t>(c.idx.size()), t, out);
        EXPECT_EQ(out[0], want[0]);
        EXPECT_EQ(out[1], want[1]);
        EXPECT_EQ(out[2], want[2]);
    }
}

namespace {
// A driver that gives the colors it allocates the pixels 500, 501, ... and records the calls.
struct QuantWindow {
    // The allocation callback is a captureless lambda, so what it records has to be static. calls
    // keeps pointers and not copies of the records, so it is only good for comparing identities.
    static std::vector<std::vector<ColorPtr>> calls;
    static std::vector<intptr_t> args;
    MethodRec methods = wm_Create();
    WindowRec window = wr_Create();
    QuantWindow()
    {
        calls.clear();
        args.clear();
        swr_winMethods(window, methods);
        swm_AllocateFixedColors(methods, [](WindowRec, ColorPtr *colors, int32_t count, intptr_t arg) {
            for (int32_t i = 0; i < count; ++i) {
                // The colors have to arrive unregistered; the callback then gives each its pixel
                // by position.
                EXPECT_EQ(gotten(colors[i]), 0);
                set_ColorPtr_pixel(colors[i], 500 + i);
            }
            calls.emplace_back(colors, colors + count);
            args.push_back(arg);
        });
    }
    ~QuantWindow()
    {
        // The window refers to the method table, so it goes first.
        wr_Destroy(window);
        wm_Destroy(methods);
    }
};
std::vector<std::vector<ColorPtr>> QuantWindow::calls;
std::vector<intptr_t> QuantWindow::args;

TrueColorPixelInfo layout(double rm, double gm, double bm, int32_t rs, int32_t gs, int32_t bs)
{
    // Value initialisation zeroes whatever members are not assigned below.
    TrueColorPixelInfo info{};
    info.redMax = rm, info.greenMax = gm, info.blueMax = bm;
    info.redShift = rs, info.greenShift = gs, info.blueShift = bs;
    return info;
}
} // namespace

TEST(AcceptFastQuantize, DecodesEachChannelFromItsMaskAndMaximum)
{
    struct Case {
        const char *name;
        // info gives the channel maxima and shifts, pixel the packed value. In the middle rgb565
        // case the fields 16, 32 and 8 are divided by 31, 63 and 31.
        TrueColorPixelInfo info;
        uint32_t pixel;
        Rgb want;
    } cases[] = {
        {"rgb888", layout(255, 255, 255, 16, 8, 0), 0xFF8000u, {1.0, 128 / 255.0, 0.0}},
        {"top byte is red", layout(255, 255, 255, 24, 16, 8), 0xFF804001u, {1.0, 128 / 255.0, 64 / 255.0}},
        {"top bit", layout(255, 255, 255, 24, 16, 8), 0x80000000u, {128 / 255.0, 0.0, 0.0}},
        {"bgr", layout(255, 255, 255, 0, 8, 16), 0x00FF0080u, {128 / 255.0, 0.0, 1.0}},
        {"rgb565", layout(31, 63, 31, 11, 5, 0), 0xFFFFu, {1.0, 1.0, 1.0}},
        {"rgb565 mid", layout(31, 63, 31, 11, 5, 0), (16u << 11) | (32u << 5) | 8u, {16 / 31.0, 32 / 63.0, 8 / 31.0}},
        // The mask takes the integer part of the maximum, the division the maximum itself.
        {"fractional maxima", layout(31.5, 63.9, 255.25, 11, 5, 0), 0xFFFFu, {31 / 31.5, 63 / 63.9, 255 / 255.25}},
        {"outside bits", layout(15, 15, 15, 8, 4, 0), 0xABCDEu, {0xC / 15.0, 0xD / 15.0, 0xE / 15.0}},
        {"10-bit", layout(1023, 1023, 1023, 20, 10, 0), (1023u << 20) | (512u << 10) | 1u,
         {1.0, 512 / 1023.0, 1 / 1023.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuantWindow w;
        // Flipping bit 0 makes a second distinct pixel value. In the layouts that ignore the low
        // byte both values decode to the same color, yet two colors are expected, so distinctness
        // is judged on the raw pixel.
        uint32_t px[3] = {c.pixel, c.pixel ^ 0x1u, c.pixel};
        ColorPtr *colors = nullptr;
        int32_t n = -1;
        ASSERT_EQ(fast_quantize(3, 1, px, &colors, &n, w.window, 42, &c.info), 0);
        ASSERT_EQ(n, 2);
        EXPECT_EQ((Rgb{get_ColorPtr_red(colors[0]), get_ColorPtr_green(colors[0]), get_ColorPtr_blue(colors[0])}),
                  c.want);
        // The input array is rewritten in place with the allocated pixels, and equal inputs
        // receive equal outputs.
        EXPECT_EQ(px[0], 500u);
        EXPECT_EQ(px[1], 501u);
        EXPECT_EQ(px[2], 500u);
        for (int32_t j = 0; j < n; ++j) destroy_ColorPtr(colors[j]);
        utFree(colors);
    }
}

TEST(AcceptFastQuantize, SixtyFourDistinctValuesAndNoMore)
{
    const TrueColorPixelInfo info = layout(255, 255, 255, 16, 8, 0);
    struct Case {
        int distinct;   // distinct values, each appearing in first-appearance order
        int repeats;    // then the whole sequence again this many times
        int32_t status;
    } cases[] = {{1, 0, 0}, {64, 0, 0}, {64, 2, 0}, {65, 0, 1}, {65, 1, 1}, {100, 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.distinct << " x " << c.repeats + 1);
        std::vector<uint32_t> seq;
        // The gray level drops by one per step, from 200 to at least 101, so no two values
        // coincide and no byte overflows. The top byte varies as well but lies outside the masks:
        // the second value, 0x01C7C7C7, decodes to 199/255 in each channel.
        for (int i = 0; i < c.distinct; ++i) seq.push_back(0x010101u * static_cast<uint32_t>(200 - i) + 0x1000000u * (i % 3));
        std::vector<uint32_t> px = seq;
        for (int r = 0; r < c.repeats; ++r) px.insert(px.end(), seq.begin(), seq.end());
        const std::vector<uint32_t> orig = px;

        QuantWindow w;
        // Created after the window, so the counts leave out what the window itself allocated.
        qztest::AllocationFaults faults;
        // Starts as a non-null address that is never followed, so that the refusal case can show
        // the output being set to null.
        ColorPtr *colors = reinterpret_cast<ColorPtr *>(&w);
        int32_t n = -1;
        const int32_t status =
            fast_quantize(static_cast<int32_t>(px.size()), 1, px.data(), &colors, &n, w.window, 7, &info);
        ASSERT_EQ(status, c.status);
        if (status == 1) {
            EXPECT_EQ(px, orig);
            EXPECT_EQ(colors, nullptr);
            EXPECT_EQ(n, 0);
            EXPECT_TRUE(QuantWindow::calls.empty());
            EXPECT_EQ(faults.live_ut(), 0);
            EXPECT_EQ(faults.live_ny(), 0);
            continue;
        }
        ASSERT_EQ(n, c.distinct);
        // The caller owns a utility-allocator array and one record per color; nothing else stays.
        EXPECT_EQ(faults.live_ut(), n + 1);
        EXPECT_EQ(faults.live_ny(), 0);
        ASSERT_EQ(QuantWindow::calls.size(), 1u);
        EXPECT_EQ(QuantWindow::calls[0], std::vector<ColorPtr>(colors, colors + n));
        EXPECT_EQ(QuantWindow::args[0], 7);
        // The pixel follows first appearance, so a repeated sequence maps to the same run: with 64
        // values, pixel 64 gets 500 again.
        for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(px[i], 500u + i % seq.size()) << i;
        for (int32_t j = 0; j < n; ++j) {
            const uint32_t v = seq[j];
            EXPECT_EQ(get_ColorPtr_red(colors[j]), ((v >> 16) & 0xFF) / 255.0);
            EXPECT_EQ(get_ColorPtr_green(colors[j]), ((v >> 8) & 0xFF) / 255.0);
            EXPECT_EQ(get_ColorPtr_blue(colors[j]), (v & 0xFF) / 255.0);
            EXPECT_EQ(gotten(colors[j]), 0);
            destroy_ColorPtr(colors[j]);
        }
        utFree(colors);
        EXPECT_EQ(faults.live_ut(), 0);
    }
}
