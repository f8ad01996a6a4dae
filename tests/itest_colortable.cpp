// Color tables from the inside: the combined map layout, the installed flags, and the table's
// consistency when allocations fail or a user interrupt arrives during a map replacement.
#include "color/color_internal.h"
#include "color/colortable_internal.h"
#include "qzgui/wm.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

// Host allocators that count calls, can fail one, can post a user interrupt from one, and
// track live ut blocks.
struct Hooks {
    // Calls are numbered from 1 after each arm(), so 0 in fail_at or post_at matches no call and
    // switches that hook off.
    static long calls, fail_at, post_at;
    // These record that the chosen call was really reached, which is how the test loops learn that
    // they have run past the last allocation.
    static bool failed, posted;
    static std::set<void *> *live;

    // Runs before any memory is taken, so an interrupt that unwinds from here leaves no block
    // behind. With interrupts disabled the post returns and the allocation goes ahead normally.
    static bool before_alloc()
    {
        ++calls;
        if (calls == post_at) {
            posted = true;
            qz_host_post_interrupt(); // unwinds here when interrupts are enabled
        }
        if (calls == fail_at) {
            failed = true;
            return false;
        }
        return true;
    }
    static void *ut_malloc(size_t n)
    {
        if (!before_alloc()) return nullptr;
        // A request for zero bytes becomes one byte, because malloc(0) may return null and the
        // caller would take that for a failure.
        void *p = std::malloc(n ? n : 1);
        live->insert(p);
        return p;
    }
    static void *ut_calloc(size_t c, size_t n)
    {
        if (!before_alloc()) return nullptr;
        void *p = std::calloc(c ? c : 1, n ? n : 1);
        live->insert(p);
        return p;
    }
    static void ut_free(void *p)
    {
        live->erase(p);
        std::free(p);
    }
};
long Hooks::calls, Hooks::fail_at, Hooks::post_at;
bool Hooks::failed, Hooks::posted;
std::set<void *> *Hooks::live;

// Swaps the three ut allocators for the counting ones during its lifetime. The counters and the
// live set are static, so two of these must not overlap, and tables made under one must be
// destroyed before it goes.
class HookedHost {
public:
    HookedHost()
    {
        qz_host_get_services(&previous_);
        // Starting from a copy of the current services leaves every service but the three
        // allocators as it was.
        qzHostServices s = previous_;
        s.ut_malloc = Hooks::ut_malloc;
        s.ut_calloc = Hooks::ut_calloc;
        s.ut_free = Hooks::ut_free;
        Hooks::live = new std::set<void *>;
        arm(0, 0);
        qz_host_set_services(&s);
    }
    ~HookedHost()
    {
        // The old services go back before the set is deleted, since the hooks dereference live on
        // each allocation and free.
        qz_host_set_services(&previous_);
        delete Hooks::live;
        Hooks::live = nullptr;
    }
    HookedHost(const HookedHost &) = delete;
    HookedHost &operator=(const HookedHost &) = delete;
    // Restarts the count, so allocations made by a test's setup do not shift the call numbers. It
    // also clears failed and posted, which therefore have to be read before disarming.
    void arm(long fail_at, long post_at)
    {
        Hooks::calls = 0;
        Hooks::fail_at = fail_at;
        Hooks::post_at = post_at;
        Hooks::failed = Hooks::posted = false;
    }
    long live() const { return static_cast<long>(Hooks::live->size()); }

private:
    qzHostServices previous_;
};

// A null pointer gives an empty vector whatever n is, so a missing block and a zero-length one
// compare equal.
std::vector<double> block(const double *p, long n)
{
    return p ? std::vector<double>(p, p + n) : std::vector<double>();
}

// Everything the table holds, contents and pointers.
struct Snapshot {
    ColortableRec_tag fields;
    std::vector<double> cmap, dmap, comb, fixed;
    std::vector<int32_t> usage;

    // The record is copied shallowly and the arrays deeply. The copied pointers may dangle once
    // the table replaces a block, so they are only compared, not followed. Maps hold three doubles
    // per color, fixed_usage one count per color.
    explicit Snapshot(ColortablePtr t) : fields(*t)
    {
        cmap = block(t->colormap_data, 3L * t->colormap_length);
        dmap = block(t->dithermap_data, 3L * t->dithermap_length);
        comb = block(t->combined_map_data, 3L * t->combined_map_length);
        fixed = block(t->fixed_data, 3L * t->fixed_length);
        if (t->fixed_usage) usage.assign(t->fixed_usage, t->fixed_usage + t->fixed_length);
    }
    // Same contents, flags and lengths (pointers may differ).
    bool same_contents(const Snapshot &o) const
    {
        const ColortableRec_tag &a = fields, &b = o.fields;
        return cmap == o.cmap && dmap == o.dmap && comb == o.comb && fixed == o.fixed &&
               usage == o.usage && a.colormap_length == b.colormap_length &&
               a.dithermap_length == b.dithermap_length && a.combined_map_length == b.combined_map_length &&
               a.UseDithermap == b.UseDithermap && a.fixed_length == b.fixed_length &&
               a.colormap_installed == b.colormap_installed && a.dithermap_installed == b.dithermap_installed &&
               a.min_colormap_length == b.min_colormap_length && a.share_colors == b.share_colors &&
               a.num_reserved == b.num_reserved && a.wsd == b.wsd && a.extern_data == b.extern_data;
    }
    // Comparing the raw record as well catches a block that was replaced by another with equal
    // contents, which same_contents accepts.
    bool identical(const Snapshot &o) const
    {
        return same_contents(o) && std::memcmp(&fields, &o.fields, sizeof fields) == 0;
    }
};

// The combined map written out literally from its definition.
std::vector<double> reference_combined(ColortablePtr t)
{
    std::vector<double> out;
    // Channels are stored one after another, each with the colormap part before the dithermap
    // part. With 2 colormap and 3 dithermap colors in use, red fills 0 to 4, green starts at 5 and
    // blue at 10.
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < t->colormap_length; ++i) out.push_back(t->colormap_data[c * t->colormap_length + i]);
        if (t->UseDithermap)
            for (int i = 0; i < t->dithermap_length; ++i)
                out.push_back(t->dithermap_data[c * t->dithermap_length + i]);
    }
    return out;
}

// The invariant every operation has to restore, even when it fails. A usage count below 1 would
// mean a fixed color that nobody holds but that still occupies an entry.
void expect_consistent(ColortablePtr t)
{
    EXPECT_EQ(t->combined_map_length, t->colormap_length + (t->UseDithermap ? t->dithermap_length : 0));
    EXPECT_EQ(block(t->combined_map_data, 3L * t->combined_map_length), reference_combined(t));
    for (int i = 0; i < t->fixed_length; ++i) EXPECT_GE(t->fixed_usage[i], 1);
}

// Builds n colors channel by channel: v[i] is red, v[n + i] green, v[2n + i] blue. Values vary
// along each channel, so a shifted or swapped block shows up in comparisons.
std::vector<double> ramp(int n, double base)
{
    std::vector<double> v(3 * n);
    for (int i = 0; i < n; ++i) {
        v[i] = base + i / 1000.0;
        v[n + i] = 0.5 - i / 2000.0;
        v[2 * n + i] = 1.0 - i / 1000.0;
    }
    return v;
}

void set_map(ColortablePtr t, std::vector<double> &v, bool dither)
{
    // The vector's length counts doubles, not colors: 64 colors pass 192.
    ColorVector cv = {static_cast<int32_t>(v.size()), v.data()};
    dither ? set_ColortablePtr_dithermap_data(t, &cv) : set_ColortablePtr_colormap_data(t, &cv);
}

// Sets the field directly and rebuilds by hand, so no window is needed. Without the rebuild the
// combined map would still have the layout of the old setting.
void use_dithermap(ColortablePtr t, uint8_t use)
{
    t->UseDithermap = use;
    update_ColortablePtr_combined_map(t);
}

// The setter returns the previous state, so the state is read by enabling and then putting the old
// value back. Enabling does not itself deliver a pending interrupt, so this can be called while
// one is held.
bool interrupts_enabled()
{
    int now = utSetInterruptEnabled(1);
    utSetInterruptEnabled(now);
    return now != 0;
}

} // namespace

TEST(ColortableInternal, CreateSetsTheInitialFields)
{
    ColortablePtr t = create_ColortablePtr();
    EXPECT_EQ(t->colormap_installed, 1);
    EXPECT_EQ(t->dithermap_installed, 0);
    EXPECT_EQ(t->share_colors, 1);
    EXPECT_EQ(t->min_colormap_length, 64);
    EXPECT_EQ(t->UseDithermap, 0);
    EXPECT_EQ(t->combined_map_data, nullptr);
    EXPECT_EQ(t->combined_map_length, 0);
    EXPECT_EQ(t->fixed_usage, nullptr);
    destroy_ColortablePtr(t);
}

TEST(ColortableInternal, CombinedMapLayout)
{
    for (int clen : {0, 1, 3, 64}) {
        for (int dlen : {0, 2, 8}) {
            // The value 2 checks that any nonzero setting counts as in use, not just 1.
            for (uint8_t use : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << clen << " + " << dlen << " use " << int(use));
                ColortablePtr t = create_ColortablePtr();
                std::vector<double> c = ramp(clen, 0.0), d = ramp(dlen, 0.5);
                set_map(t, c, false);
                set_map(t, d, true);
                use_dithermap(t, use);
                expect_consistent(t);
                EXPECT_EQ(t->colormap_installed, 0);
                // Checks both sides of the seam in each channel. With clen 3 and dlen 2, L is 5;
                // for green, index 7 must be c[5], the last colormap value, and index 8 must be
                // d[2], the first dithermap value.
                if (use && dlen && clen) {
                    const int L = t->combined_map_length;
                    for (int ch = 0; ch < 3; ++ch) {
                        EXPECT_EQ(t->combined_map_data[ch * L + clen], d[ch * dlen]);
                        EXPECT_EQ(t->combined_map_data[ch * L + clen - 1], c[ch * clen + clen - 1]);
                    }
                }
                destroy_ColortablePtr(t);
            }
        }
    }
}

TEST(ColortableInternal, MapSettersMaintainTheCombinedMapAndFlags)
{
    ColortablePtr t = create_ColortablePtr();
    std::vector<double> c = ramp(64, 0.0), d = ramp(8, 0.5);
    set_map(t, c, false);
    EXPECT_EQ(t->colormap_installed, 0);
    EXPECT_EQ(t->combined_map_length, 64);
    expect_consistent(t);

    // Dithermap while it is not used: the combined map stays exactly as it was.
    t->colormap_installed = 1;
    t->dithermap_installed = 1;
    // Keeping the pointer lets the test tell an untouched map from one rebuilt with the same
    // values.
    const double *comb = t->combined_map_data;
    set_map(t, d, true);
    EXPECT_EQ(t->combined_map_data, comb);
    EXPECT_EQ(t->combined_map_length, 64);
    EXPECT_EQ(t->dithermap_installed, 0);
    EXPECT_EQ(t->colormap_installed, 1);

    // In use: combined index 64 is dithermap color 0; the first fixed color is at 72.
    use_dithermap(t, 1);
    EXPECT_EQ(t->combined_map_length, 72);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(t->combined_map_data[ch * 72 + 64], d[ch * 8]);
    ColorPtr k = create_ColorPtrFromRGB(0.0, 0.0, 0.0);
    add_ColorPtr_to_fixed_data(k, t);
    // Fixed colors are numbered after the combined map, so the first one gets its length, 64 + 8 =
    // 72. The index is not stable: with the maps cut to 2 and 3 colors below, the same color
    // answers 5.
    EXPECT_EQ(fixed_ColorPtr_to_KestalColorspaceIndex(k, t), 72);

    // A new dithermap in use rebuilds; a new colormap too.
    t->colormap_installed = 1;
    std::vector<double> d2 = ramp(3, 0.25);
    set_map(t, d2, true);
    EXPECT_EQ(t->combined_map_length, 67);
    // A dithermap change clears the colormap's flag here because the combined map, which now
    // includes the dithermap, has changed too.
    EXPECT_EQ(t->colormap_installed, 0);
    expect_consistent(t);
    std::vector<double> c2 = ramp(2, 0.75);
    set_map(t, c2, false);
    EXPECT_EQ(t->combined_map_length, 5);
    expect_consistent(t);
    EXPECT_EQ(fixed_ColorPtr_to_KestalColorspaceIndex(k, t), 5);

    // A range error changes nothing at all.
    Snapshot before(t);
    std::vector<double> bad = ramp(2, 0.0);
    // The bad value is the last of six, so a setter that stored values while still checking them
    // would already have altered the table.
    bad[5] = 1.0000001;
    for (bool dither : {false, true}) {
        EXPECT_THROW(set_map(t, bad, dither), qzgui::HostError);
        EXPECT_TRUE(Snapshot(t).identical(before));
    }
    destroy_ColorPtr(k);
    destroy_ColortablePtr(t);
}

namespace {

struct Op {
    const char *name;
    std::function<void(ColortablePtr)> setup;
    std::function<void(ColortablePtr)> run;
};

std::vector<Op> map_ops()
{
    // Static storage lets the returned lambdas use these vectors without capturing them, after
    // this function has returned.
    static std::vector<double> c = ramp(5, 0.1), d = ramp(3, 0.6), c_old = ramp(2, 0.3);
    // Gives the table two colors in each map and one fixed color, so an operation has old blocks
    // to replace and fixed data to preserve. The combined map starts at 2 colors, or 4 with the
    // dithermap in use.
    auto start = [](uint8_t use) {
        return [use](ColortablePtr t) {
            set_map(t, c_old, false);
            set_map(t, c_old, true);
            use_dithermap(t, use);
            ColorPtr k = create_ColorPtrFromRGB(0.2, 0.2, 0.2);
            add_ColorPtr_to_fixed_data(k, t);
            destroy_ColorPtr(k);
        };
    };
    return {
        {"colormap, dithermap unused", start(0), [](ColortablePtr t) { set_map(t, c, false); }},
        {"colormap, dithermap used", start(1), [](ColortablePtr t) { set_map(t, c, false); }},
        {"dithermap unused", start(0), [](ColortablePtr t) { set_map(t, d, true); }},
        {"dithermap used", start(1), [](ColortablePtr t) { set_map(t, d, true); }},
        {"colormap on empty table", [](ColortablePtr) {}, [](ColortablePtr t) { set_map(t, c, false); }},
    };
}

} // namespace

TEST(ColortableInternal, AllocationFailuresLeaveTheTableIdentical)
{
    std::vector<Op> ops = map_ops();
    ops.push_back({"combined rebuild", map_ops()[1].setup, [](ColortablePtr t) { update_ColortablePtr_combined_map(t); }});
    ops.push_back({"add", map_ops()[0].setup, [](ColortablePtr t) {
                       ColorPtr k = create_ColorPtrFromRGB(0.9, 0.1, 0.1);
                       try {
                           add_ColorPtr_to_fixed_data(k, t);
                       } catch (...) {
                           // A failed registration must not mark the color as held. The error is
                           // thrown on after cleanup, because the loop below checks its number.
                           EXPECT_EQ(k->gotten, 0);
                           destroy_ColorPtr(k);
                           throw;
                       }
                       destroy_ColorPtr(k);
                   }});
    ops.push_back({"remove", map_ops()[0].setup, [](ColortablePtr t) {
                       // A hand-made record with the color that the setup registered and gotten
                       // already 1, so the removal has an entry to find. A failed removal must
                       // leave the flag at 1.
                       ColorRec_tag k = {0.2, 0.2, 0.2, -1, 1};
                       try {
                           remove_ColorPtr_from_fixed_data(&k, t);
                       } catch (...) {
                           EXPECT_EQ(k.gotten, 1);
                           throw;
                       }
                   }});
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        long failures = 0;
        // Fails the first allocation, then the second, and so on, each time on a fresh table,
        // until a run finishes with nothing failed. A colormap replacement makes two, the copy and
        // the combined map, so k = 3 is its clean last round.
        for (long k = 1;; ++k) {
            HookedHost host;
            ColortablePtr t = create_ColortablePtr();
            op.setup(t);
            Snapshot before(t);
            host.arm(k, 0);
            int number = 0;
            try {
                op.run(t);
            } catch (const qzgui::HostError &e) {
                number = e.number();
            }
            const bool hit = Hooks::failed;
            host.arm(0, 0);
            if (hit) {
                ++failures;
                EXPECT_EQ(number, QZ_ERR_OUT_OF_MEMORY) << k;
                EXPECT_TRUE(Snapshot(t).identical(before)) << k;
            } else {
                EXPECT_EQ(number, 0);
            }
            EXPECT_TRUE(interrupts_enabled()) << k;
            expect_consistent(t);
            destroy_ColortablePtr(t);
            EXPECT_EQ(host.live(), 0) << k;
            if (!hit) break;
        }
        // Without this, an operation that allocated nothing would pass without testing any
        // failure.
        EXPECT_GT(failures, 0);
    }
}

// An interrupt posted from each allocation of a map replacement in turn: it either unwinds
// before the table changes, or is held until the new map is complete and then unwinds.
TEST(ColortableInternal, InterruptDuringReplacementWaitsForConsistency)
{
    for (const Op &op : map_ops()) {
        SCOPED_TRACE(op.name);
        // The table the operation produces when nothing interferes.
        ColortablePtr twin = create_ColortablePtr();
        op.setup(twin);
        op.run(twin);
        Snapshot expected(twin);
        destroy_ColortablePtr(twin);

        int held = 0, early = 0;
        for (long k = 1;; ++k) {
            HookedHost host;
            ColortablePtr t = create_ColortablePtr();
            op.setup(t);
            Snapshot before(t);
            host.arm(0, k);
            int number = 0;
            bool threw = false;
            try {
                op.run(t);
            } catch (const qzgui::HostError &e) {
                threw = true;
                number = e.number();
            }
            const bool posted = Hooks::posted;
            host.arm(0, 0);
            // Delivering the interrupt must also consume it, or it would strike again at a later
            // check.
            EXPECT_EQ(qz_host_interrupt_pending(), 0) << k;
            EXPECT_TRUE(interrupts_enabled()) << k;
            if (posted) {
                EXPECT_TRUE(threw) << k;
                EXPECT_EQ(number, QZ_ERR_INTERRUPT) << k;
                Snapshot after(t);
                // Only two outcomes are accepted: the table is byte for byte as before, or its
                // contents equal the twin's. A half-made replacement is not identical and then
                // fails the comparison with expected.
                if (after.identical(before)) {
                    ++early;
                } else {
                    ++held;
                    EXPECT_TRUE(after.same_contents(expected)) << k;
                }
            } else {
                EXPECT_FALSE(threw);
                EXPECT_TRUE(Snapshot(t).same_contents(expected));
            }
            expect_consistent(t);
            destroy_ColortablePtr(t);
            EXPECT_EQ(host.live(), 0) << k;
            if (!posted) break;
        }
        // The copy is made with interrupts enabled; a rebuild allocates inside the protection.
        EXPECT_EQ(early, 1);
        // An unused dithermap needs only its copy, so k = 1 unwinds early and k = 2 ends the loop.
        // The others also allocate a combined map, which adds one held interrupt at k = 2.
        const bool rebuilds = std::string(op.name) != "dithermap unused";
        EXPECT_EQ(held, rebuilds ? 1 : 0);
    }
}

TEST(ColortableInternal, InterruptHeldForCallerThatDisabledInterrupts)
{
    HookedHost host;
    ColortablePtr t = create_ColortablePtr();
    std::vector<double> c = ramp(4, 0.2);
    // The setter protects its own rebuild, and must return to the caller's disabled state
    // afterwards. If it simply enabled interrupts, the posted one could unwind through a caller
    // that had asked for none.
    const int previous = utSetInterruptEnabled(0);
    host.arm(0, 2); // the combined map's allocation
    EXPECT_NO_THROW(set_map(t, c, false));
    EXPECT_TRUE(Hooks::posted);
    host.arm(0, 0);
    EXPECT_EQ(t->colormap_length, 4);
    expect_consistent(t);
    EXPECT_EQ(qz_host_interrupt_pending(), 1); // still the caller's to deliver
    EXPECT_FALSE(interrupts_enabled());
    utSetInterruptEnabled(previous);
    try {
        // Re-enabling alone did not throw; the pending interrupt is delivered at this explicit
        // check.
        utLongjmpIfInterruptPending();
        ADD_FAILURE() << "the held interrupt was lost";
    } catch (const qzgui::HostError &e) {
        EXPECT_EQ(e.number(), QZ_ERR_INTERRUPT);
    }
    destroy_ColortablePtr(t);
    EXPECT_EQ(host.live(), 0);
}

TEST(ColortableInternal, GottenFlagFollowsRegistration)
{
    ColortablePtr t = create_ColortablePtr();
    // Both records have the same red, green and blue and differ in the fourth field, yet they
    // share one fixed entry with a count of 2. Each keeps its own gotten flag, and the entry goes
    // when the second is removed.
    ColorRec_tag a = {0.25, 0.5, 0.75, 9, 0};
    ColorRec_tag b = {0.25, 0.5, 0.75, 10, 0};
    add_ColorPtr_to_fixed_data(&a, t);
    add_ColorPtr_to_fixed_data(&b, t);
    EXPECT_EQ(a.gotten, 1);
    EXPECT_EQ(b.gotten, 1);
    EXPECT_EQ(t->fixed_usage[0], 2);
    EXPECT_EQ(remove_ColorPtr_from_fixed_data(&a, t), 0);
    EXPECT_EQ(a.gotten, 0);
    EXPECT_EQ(b.gotten, 1);
    EXPECT_EQ(remove_ColorPtr_from_fixed_data(&b, t), 0);
    EXPECT_EQ(b.gotten, 0);
    EXPECT_EQ(t->fixed_length, 0);
    // Releasing an unregistered color leaves the counts alone.
    ColorRec_tag c = {0.1, 0.1, 0.1, -1, 1};
    add_ColorPtr_to_fixed_data(&a, t);
    // The result is 1 when the table has no such color and 0 when a registration was released. The
    // stale gotten flag is cleared either way, and the count belonging to a stays 1.
    EXPECT_EQ(remove_ColorPtr_from_fixed_data(&c, t), 1);
    EXPECT_EQ(c.gotten, 0);
    EXPECT_EQ(t->fixed_usage[0], 1);
    destroy_ColortablePtr(t);
}

TEST(ColortableInternal, UseDithermapSetsTheInstalledFlags)
{
    MethodRec m = wm_Create();
    // The driver slot takes a plain function pointer, so the lambda cannot capture and the counter
    // has to be static.
    static int installs;
    installs = 0;
    swm_InstallWindowColormap(m, [](WindowRec, ColortablePtr) { ++installs; });
    WindowRec w = wr_Create();
    swr_winMethods(w, m);
    ColortablePtr t = create_ColortablePtr();
    std::vector<double> c = ramp(4, 0.0), d = ramp(2, 0.5);
    set_map(t, c, false);
    set_map(t, d, true);
    EXPECT_EQ(t->colormap_installed, 0);
    EXPECT_EQ(t->dithermap_installed, 0);
    set_ColortablePtr_UseDithermap(w, t, 1);
    EXPECT_EQ(t->UseDithermap, 1);
    EXPECT_EQ(t->colormap_installed, 1);
    EXPECT_EQ(t->dithermap_installed, 1);
    EXPECT_EQ(installs, 1);
    expect_consistent(t);
    // The same value again: no rebuild (same block), no installation.
    const double *comb = t->combined_map_data;
    // Cleared by hand so that an unwanted installation would show as a 1. The value 0x101 below
    // has low byte 1, which must count as the setting already stored.
    t->colormap_installed = 0;
    set_ColortablePtr_UseDithermap(w, t, 0x101);
    EXPECT_EQ(t->combined_map_data, comb);
    EXPECT_EQ(t->colormap_installed, 0);
    // A new dithermap clears dithermap_installed until the next installation.
    set_map(t, d, true);
    EXPECT_EQ(t->dithermap_installed, 0);
    // Turning the dithermap off rebuilds the map to the 4 colormap colors and installs it, the
    // second installation. Only the colormap's flag is set, since the dithermap is no longer part
    // of what was installed.
    set_ColortablePtr_UseDithermap(w, t, 0);
    EXPECT_EQ(t->dithermap_installed, 0);
    EXPECT_EQ(t->colormap_installed, 1);
    EXPECT_EQ(t->combined_map_length, 4);
    EXPECT_EQ(installs, 2);
    expect_consistent(t);
    wr_Destroy(w);
    wm_Destroy(m);
    destroy_ColortablePtr(t);
}
