// Color tables through the public interface: creation, accessors, map setters, fixed colors,
// and allocation failures.
#include "qzgui/color.h"

#include "fault_injection.h"
#include "recording_driver.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// The range test compares the whole string, so the double spaces after the periods, the line
// breaks and the final newline all count. The dithermap text differs in its first word and in the
// name inside the max expression.
const char kColormapMessage[] =
    "Colormap element out of range.  RGB intensities should be\n"
    "normalized on the range 0.0 <= intensity <= 1.0.  Scale\n"
    "the colormap by \"max(max(<colormap>))\" to normalize it.\n";
const char kDithermapMessage[] =
    "Dithermap element out of range.  RGB intensities should be\n"
    "normalized on the range 0.0 <= intensity <= 1.0.  Scale\n"
    "the colormap by \"max(max(<dithermap>))\" to normalize it.\n";

// Ties one color table to a scope, so it is released even when an ASSERT leaves the test early.
// The conversion lets it be passed straight to the C functions; t.t gives the raw pointer where no
// conversion would happen. Do not copy a Table: both copies would destroy the same pointer.
struct Table {
    ColortablePtr t = create_ColortablePtr();
    ~Table() { destroy_ColortablePtr(t); }
    operator ColortablePtr() const { return t; }
};

// Planar n-color map whose color i is (base + i/1000, 0.5, 1 - i/1000) scaled into range.
std::vector<double> ramp(int n, double base)
{
    // Planar means all reds, then all greens, then all blues. For ramp(4, 0.1), color 1 is v[1] =
    // 0.101, v[5] = 0.5 and v[9] = 0.999. Nothing is clamped, so base + (n - 1) / 1000 must stay
    // within 1 for the map setters to accept it.
    std::vector<double> v(3 * n);
    for (int i = 0; i < n; ++i) {
        v[i] = base + i / 1000.0;
        v[n + i] = 0.5;
        v[2 * n + i] = 1.0 - i / 1000.0;
    }
    return v;
}

void set_colormap(ColortablePtr t, std::vector<double> &v)
{
    // The length counts doubles, not colors: a 64-color ramp passes 192. The vector stays with the
    // caller, since the setter copies the values.
    ColorVector cv = {static_cast<int32_t>(v.size()), v.data()};
    set_ColortablePtr_colormap_data(t, &cv);
}

void set_dithermap(ColortablePtr t, std::vector<double> &v)
{
    ColorVector cv = {static_cast<int32_t>(v.size()), v.data()};
    set_ColortablePtr_dithermap_data(t, &cv);
}

std::vector<double> fixed_colors(ColortablePtr t)
{
    int n = get_ColortablePtr_fixed_length(t);
    const double *d = get_ColortablePtr_fixed_data(t);
    // A table without fixed colors has a null array, which becomes an empty vector here. Otherwise
    // all 3 * n values are taken in planar order.
    return d ? std::vector<double>(d, d + 3 * n) : std::vector<double>();
}

std::vector<int32_t> fixed_counts(ColortablePtr t)
{
    std::vector<int32_t> out;
    // Usage counts come back in index order, so element i belongs to the color that fixed_colors
    // shows at i, n + i and 2 * n + i.
    for (int i = 0; i < get_ColortablePtr_fixed_length(t); ++i) out.push_back(fixed_index_to_usage(i, t));
    return out;
}

// Window-system layer that records what it receives.
struct WsdLog {
    // The layer holds plain function pointers without a context argument, so the record has to be
    // static. It outlives a test, which is why the counters are reset before use.
    static int creates, destroys;
    static int32_t min_len_seen, share_seen;
    static void *wsd_seen_at_destroy;
    static int32_t colormap_len_at_destroy;
    static void *create(struct ColortableRec_tag *t)
    {
        ++creates;
        min_len_seen = get_ColortablePtr_min_colormap_length(t);
        share_seen = get_ColortablePtr_share_colors(t);
        // A recognizable non-null handle that is compared but not dereferenced in these tests. The
        // counter is raised first, so the first table gets 0x5151.
        return reinterpret_cast<void *>(static_cast<intptr_t>(0x5150 + creates));
    }
    static void destroy(struct ColortableRec_tag *t)
    {
        ++destroys;
        // Reading through the public accessors during the callback shows what is still in place
        // when the layer is told of the destruction.
        wsd_seen_at_destroy = get_ColortablePtr_wsd(t);
        colormap_len_at_destroy = get_ColortablePtr_colormap_length(t);
    }
};
int WsdLog::creates, WsdLog::destroys;
int32_t WsdLog::min_len_seen, WsdLog::share_seen, WsdLog::colormap_len_at_destroy;
void *WsdLog::wsd_seen_at_destroy;

} // namespace

TEST(Colortable, CreateAndDestroyTalkToTheWindowSystemLayer)
{
    qzWindowSystemLayer layer = {};
    layer.create_ColortablePtr_wsd = WsdLog::create;
    layer.destroy_ColortablePtr_wsd = WsdLog::destroy;
    // The layer has to be in place before the table is created, because creation calls it. It is
    // set back to null at the end so that later tests do not reach this local object.
    qz_ws_set_layer(&layer);
    WsdLog::creates = WsdLog::destroys = 0;
    {
        // Opened before the table exists, so that the table's blocks are counted and live_ut() can
        // be expected to return to 0.
        qztest::AllocationFaults faults;
        ColortablePtr t = create_ColortablePtr();
        EXPECT_EQ(WsdLog::creates, 1);
        // The layer sees the zero-filled record, before the defaults are set.
        EXPECT_EQ(WsdLog::min_len_seen, 0);
        EXPECT_EQ(WsdLog::share_seen, 0);
        EXPECT_EQ(get_ColortablePtr_wsd(t), reinterpret_cast<void *>(static_cast<intptr_t>(0x5151)));
        EXPECT_EQ(get_ColortablePtr_min_colormap_length(t), 64);
        EXPECT_EQ(get_ColortablePtr_share_colors(t), 1);
        EXPECT_EQ(get_ColortablePtr_num_reserved(t), 0);
        EXPECT_EQ(get_ColortablePtr_colormap_length(t), 0);
        EXPECT_EQ(get_ColortablePtr_dithermap_length(t), 0);
        EXPECT_EQ(get_ColortablePtr_fixed_length(t), 0);
        EXPECT_EQ(get_ColortablePtr_extern_length(t), 0);
        EXPECT_EQ(get_ColortablePtr_colormap_data(t), nullptr);
        EXPECT_EQ(get_ColortablePtr_dithermap_data(t), nullptr);
        EXPECT_EQ(get_ColortablePtr_fixed_data(t), nullptr);
        EXPECT_EQ(get_ColortablePtr_extern_data(t), nullptr);

        // Fill every owned array, then destroy: the layer goes first and sees it all intact.
        std::vector<double> cmap = ramp(4, 0.1), dmap = ramp(2, 0.2);
        set_colormap(t, cmap);
        set_dithermap(t, dmap);
        ColorPtr c = create_ColorPtrFromRGB(0.3, 0.3, 0.3);
        // The list takes the intensities, not the record. The color therefore stays with the test
        // and is destroyed separately, after the table.
        add_ColorPtr_to_fixed_data(c, t);
        // The table takes this block over and frees it on destruction, so it must come from the ut
        // allocator and is not freed here.
        set_ColortablePtr_extern_data(t, utMallocWithCheck(16));
        destroy_ColortablePtr(t);
        EXPECT_EQ(WsdLog::destroys, 1);
        EXPECT_EQ(WsdLog::wsd_seen_at_destroy, reinterpret_cast<void *>(static_cast<intptr_t>(0x5151)));
        EXPECT_EQ(WsdLog::colormap_len_at_destroy, 4);
        destroy_ColorPtr(c);
        EXPECT_EQ(faults.live_ut(), 0);
    }
    destroy_ColortablePtr(nullptr);
    qz_ws_set_layer(nullptr);
}

TEST(Colortable, PlainAccessorsStoreOnly)
{
    // Pairs each setter with its getter so that one loop can put the same values through all the
    // length-like fields.
    struct Case {
        const char *name;
        void (*set)(ColortablePtr, int32_t);
        int32_t (*get)(ColortablePtr);
    };
    const Case cases[] = {
        {"colormap_length", set_ColortablePtr_colormap_length, get_ColortablePtr_colormap_length},
        {"dithermap_length", set_ColortablePtr_dithermap_length, get_ColortablePtr_dithermap_length},
        {"min_colormap_length", set_ColortablePtr_min_colormap_length, get_ColortablePtr_min_colormap_length},
        {"num_reserved", set_ColortablePtr_num_reserved, get_ColortablePtr_num_reserved},
        {"fixed_length", set_ColortablePtr_fixed_length, get_ColortablePtr_fixed_length},
        {"extern_length", set_ColortablePtr_extern_length, get_ColortablePtr_extern_length},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        // The largest 32-bit value and a negative one show that these setters neither clamp nor
        // reject, and that no array is sized from the number.
        for (int32_t v : {0, 1, 300, 2147483647, -5}) {
            c.set(t, v);
            EXPECT_EQ(c.get(t), v);
        }
        c.set(t, 0); // keep the destructor's view consistent
    }

    Table t;
    // Any non-null address serves, since the field is just stored. It is cleared again before the
    // table is destroyed.
    set_ColortablePtr_wsd(t, &t);
    EXPECT_EQ(get_ColortablePtr_wsd(t), static_cast<void *>(&t));
    set_ColortablePtr_wsd(t, nullptr);
    // The flag keeps the low 8 bits of its argument: 256 becomes 0, 0x1FF becomes 255 and -1
    // becomes 255. A nonzero argument can therefore read back as 0.
    const struct {
        int in, out;
    } share[] = {{0, 0}, {1, 1}, {255, 255}, {256, 0}, {0x1FF, 255}, {-1, 255}};
    for (const auto &s : share) {
        set_ColortablePtr_share_colors(t, s.in);
        EXPECT_EQ(get_ColortablePtr_share_colors(t), s.out) << s.in;
    }
    // A length setter changes neither the data nor the other lengths.
    std::vector<double> cmap = ramp(3, 0.0);
    set_colormap(t, cmap);
    const double *data = get_ColortablePtr_colormap_data(t);
    set_ColortablePtr_colormap_length(t, 2);
    EXPECT_EQ(get_ColortablePtr_colormap_data(t), data);
    EXPECT_EQ(get_ColortablePtr_dithermap_length(t), 0);
}

TEST(Colortable, OwnershipTransferringSetters)
{
    qztest::AllocationFaults faults;
    {
        Table t;
        ColorPtr c = create_ColorPtrFromRGB(0.25, 0.5, 0.75);
        add_ColorPtr_to_fixed_data(c, t);
        // The baseline is taken once the fixed list exists. Replacing an array then has to leave
        // the count level: one block more for the new array, one less for the old.
        const long live = faults.live_ut();

        // Ownership passes to the table, so the block must come from the ut allocator. Three
        // doubles fit the current fixed_length of 1; the setter does not change the length or the
        // usage count, so the caller has to supply an array of matching size.
        double *mine = static_cast<double *>(utMallocWithCheck(3 * sizeof(double)));
        mine[0] = 0.9, mine[1] = 0.8, mine[2] = 0.7;
        set_ColortablePtr_fixed_data(t, mine);
        EXPECT_EQ(get_ColortablePtr_fixed_data(t), mine);
        EXPECT_EQ(faults.live_ut(), live); // the previous array was freed, the new one kept
        EXPECT_EQ(get_ColortablePtr_fixed_length(t), 1);
        EXPECT_EQ(fixed_index_to_usage(0, t), 1);
        // Freeing the old array before storing the new one would leave a dangling pointer here, as
        // both are the same block.
        set_ColortablePtr_fixed_data(t, mine); // the held block again: still owned, not freed
        EXPECT_EQ(get_ColortablePtr_fixed_data(t), mine);
        EXPECT_EQ(mine[0], 0.9);

        void *ext = utMallocWithCheck(8);
        set_ColortablePtr_extern_data(t, ext);
        EXPECT_EQ(get_ColortablePtr_extern_data(t), ext);
        EXPECT_EQ(get_ColortablePtr_extern_length(t), 0);
        void *ext2 = utMallocWithCheck(8);
        set_ColortablePtr_extern_data(t, ext2);
        // The first extern block was freed when the second replaced it, so one block remains above
        // the baseline. Setting null then frees that one too.
        EXPECT_EQ(faults.live_ut(), live + 1);
        set_ColortablePtr_extern_data(t, nullptr);
        EXPECT_EQ(get_ColortablePtr_extern_data(t), nullptr);
        EXPECT_EQ(faults.live_ut(), live);
        destroy_ColorPtr(c);
    }
    EXPECT_EQ(faults.live_ut(), 0);
}

TEST(Colortable, ColormapIsCopiedFromWholeColors)
{
    // The color count is the length divided by 3, rounded down. A length of 8 gives 2 colors and
    // drops the last two values; a length of 2 gives none.
    struct Case {
        int32_t length;
        int32_t colors;
    } cases[] = {{0, 0}, {2, 0}, {3, 1}, {6, 2}, {7, 2}, {8, 2}, {9, 3}, {192, 64}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<double> src(c.length);
        // The pattern runs 0.0, 0.1 up to 1.0 and repeats, so every value passes the range check
        // and neighbors differ.
        for (int k = 0; k < c.length; ++k) src[k] = (k % 11) / 10.0;
        for (bool dither : {false, true}) {
            Table t;
            ColorVector cv = {c.length, src.data()};
            if (dither)
                set_ColortablePtr_dithermap_data(t, &cv);
            else
                set_ColortablePtr_colormap_data(t, &cv);
            int32_t n = dither ? get_ColortablePtr_dithermap_length(t) : get_ColortablePtr_colormap_length(t);
            const double *d = dither ? get_ColortablePtr_dithermap_data(t) : get_ColortablePtr_colormap_data(t);
            EXPECT_EQ(n, c.colors);
            // Setting a map of zero colors still leaves a non-null array, whereas a map that was
            // not set is null. Use the length, not the pointer, to tell whether there are colors.
            ASSERT_NE(d, nullptr);
            EXPECT_NE(d, src.data());
            for (int k = 0; k < 3 * c.colors; ++k) EXPECT_EQ(d[k], src[k]) << k;
            // The other map is untouched.
            EXPECT_EQ(dither ? get_ColortablePtr_colormap_length(t) : get_ColortablePtr_dithermap_length(t), 0);
        }
    }
}

TEST(Colortable, MapCanBeSetFromItsOwnData)
{
    Table t;
    std::vector<double> cmap = ramp(4, 0.2);
    set_colormap(t, cmap);
    set_dithermap(t, cmap);
    for (bool dither : {false, true}) {
        // The source is the very array that the setter is about to replace, so the values must be
        // copied before the old block is freed. Length 6 shrinks the map from 4 colors to 2.
        ColorVector own = {6, dither ? get_ColortablePtr_dithermap_data(t) : get_ColortablePtr_colormap_data(t)};
        dither ? set_ColortablePtr_dithermap_data(t, &own) : set_ColortablePtr_colormap_data(t, &own);
        const double *d = dither ? get_ColortablePtr_dithermap_data(t) : get_ColortablePtr_colormap_data(t);
        // The values are copied flat, without regrouping by color: the first six doubles of the
        // old map are its four reds and two greens, and they now read as two colors.
        EXPECT_EQ(std::vector<double>(d, d + 6), std::vector<double>(cmap.begin(), cmap.begin() + 6));
    }
}

TEST(Colortable, RangeCheckRejectsAndKeepsTheOldMap)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The limits are exact, with no tolerance: the next double above 1 and the smallest negative
    // one are both rejected. Negative zero equals 0 and passes. NaN passes too, because it
    // compares neither below 0 nor above 1.
    struct Case {
        double value;
        bool accepted;
    } cases[] = {{0.0, true},        {1.0, true},   {-0.0, true}, {nan, true},
                 {0.5, true},        {1.0000001, false}, {-0.0000001, false},
                 {inf, false},       {-inf, false}, {2.0, false},
                 {std::nextafter(1.0, 2.0), false}, {-std::numeric_limits<double>::denorm_min(), false}};
    for (bool dither : {false, true}) {
        for (const Case &c : cases) {
            for (int pos = 0; pos < 6; pos += 5) { // first and last value checked
                SCOPED_TRACE(testing::Message() << (dither ? "dithermap " : "colormap ") << c.value << " at " << pos);
                Table t;
                std::vector<double> old = ramp(2, 0.25);
                dither ? set_dithermap(t, old) : set_colormap(t, old);
                const double *before = dither ? get_ColortablePtr_dithermap_data(t) : get_ColortablePtr_colormap_data(t);
                std::vector<double> v(6, 0.5);
                v.push_back(7.0); // beyond 3n: ignored, never checked
                v[pos] = c.value;
                ColorVector cv = {7, v.data()};
                std::string message;
                try {
                    dither ? set_ColortablePtr_dithermap_data(t, &cv) : set_ColortablePtr_colormap_data(t, &cv);
                } catch (const qzgui::HostError &e) {
                    // The message stays empty unless the setter throws. Error number 0 sets a
                    // range error apart from running out of memory, which has a number of its own.
                    message = e.message();
                    EXPECT_EQ(e.number(), 0);
                }
                const double *after = dither ? get_ColortablePtr_dithermap_data(t) : get_ColortablePtr_colormap_data(t);
                if (c.accepted) {
                    EXPECT_EQ(message, "");
                    // A changed address can be relied on because the new array is allocated while
                    // the old one is still held.
                    EXPECT_NE(after, before);
                } else {
                    EXPECT_EQ(message, dither ? kDithermapMessage : kColormapMessage);
                    EXPECT_EQ(after, before);
                    EXPECT_EQ(std::vector<double>(after, after + 6), old);
                }
                // Old and new map both have two colors, 7 / 3 rounding down to 2, so the length is
                // the same whether the values were taken or rejected.
                EXPECT_EQ(dither ? get_ColortablePtr_dithermap_length(t) : get_ColortablePtr_colormap_length(t), 2);
            }
        }
    }
}

TEST(Colortable, FixedColorMatchingUsesEightBitSteps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two colors match when trunc(255 * v + 0.5) is the same in each of the three channels. For
    // 0.5 that is trunc(128.0) = 128, and for 0.504 it is trunc(129.02) = 129. One differing
    // channel is enough to keep them apart.
    struct Case {
        double entry[3];
        double probe[3];
        bool match;
    } cases[] = {
        {{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, true},
        {{0.5, 0.5, 0.5}, {0.501, 0.5, 0.5}, true},   // 127.755 + 0.5 -> 128, as 127.5 + 0.5
        {{0.5, 0.5, 0.5}, {0.5039, 0.5, 0.5}, true},  // 128.4945 + 0.5 -> 128
        {{0.5, 0.5, 0.5}, {0.504, 0.5, 0.5}, false},  // 128.52 + 0.5 -> 129
        {{0.5, 0.5, 0.5}, {0.5, 0.504, 0.5}, false},
        {{0.5, 0.5, 0.5}, {0.5, 0.5, 0.504}, false},
        {{0.0, 0.0, 0.0}, {-0.003, 0.0, 0.0}, true},  // -0.265 truncates toward zero, to 0
        {{0.0, 0.0, 0.0}, {-0.0039, 0.0, 0.0}, true},
        {{0.0, 0.0, 0.0}, {-0.006, 0.0, 0.0}, false}, // -1.03 -> -1
        {{1.0, 1.0, 1.0}, {0.999, 0.999, 0.999}, true},
        {{1.0, 1.0, 1.0}, {0.997, 1.0, 1.0}, false},  // 254.235 + 0.5 -> 254
        {{1.5, 0.0, 0.0}, {1.5, 0.0, 0.0}, true},     // out of range intensities still compare
        {{0.0, 0.0, 0.0}, {nan, 0.0, 0.0}, false},
        {{0.0, 0.0, 0.0}, {1e300, 0.0, 0.0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry[0] << " vs " << c.probe[0] << "," << c.probe[1] << "," << c.probe[2]);
        Table t;
        ColorPtr e = create_ColorPtrFromRGB(c.entry[0], c.entry[1], c.entry[2]);
        ColorPtr p = create_ColorPtrFromRGB(c.probe[0], c.probe[1], c.probe[2]);
        // The result for a color not in the list is the list length, so 0 can mean either the
        // first entry or an empty list. Callers have to compare the index with fixed_length before
        // using it.
        EXPECT_EQ(fixed_ColorPtr_to_index(p, t), 0); // empty list
        add_ColorPtr_to_fixed_data(e, t);
        EXPECT_EQ(fixed_ColorPtr_to_index(p, t), c.match ? 0 : 1);
        add_ColorPtr_to_fixed_data(p, t);
        EXPECT_EQ(get_ColortablePtr_fixed_length(t), c.match ? 1 : 2);
        // A match raises the usage count of the existing entry to 2; otherwise a second entry is
        // appended and each has a count of 1.
        EXPECT_EQ(fixed_counts(t), (c.match ? std::vector<int32_t>{2} : std::vector<int32_t>{1, 1}));
        // The entry keeps the exact intensities of the color that created it.
        const double *d = get_ColortablePtr_fixed_data(t);
        // The stride between channels is the current length, so n has to be read after the
        // additions: green of entry 0 is at d[1] with one entry but at d[2] with two.
        const int n = get_ColortablePtr_fixed_length(t);
        EXPECT_EQ(d[0], c.entry[0]);
        EXPECT_EQ(d[n], c.entry[1]);
        EXPECT_EQ(d[2 * n], c.entry[2]);
        EXPECT_EQ(gotten(e), 1);
        // The second color is marked as gotten even when it merely shared the first one's entry.
        EXPECT_EQ(gotten(p), 1);
        destroy_ColorPtr(e);
        destroy_ColorPtr(p);
    }
}

TEST(Colortable, FixedListGrowsAndShrinksByOneEntry)
{
    Table t;
    const double rgb[3][3] = {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}};
    ColorPtr c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = create_ColorPtrFromRGB(rgb[i][0], rgb[i][1], rgb[i][2]);
        add_ColorPtr_to_fixed_data(c[i], t);
        // New entries go to the end, so the index equals the order of insertion for as long as
        // nothing is removed.
        EXPECT_EQ(fixed_ColorPtr_to_index(c[i], t), i);
    }
    add_ColorPtr_to_fixed_data(c[2], t);
    // Each growth changes the stride, so the channels are laid out again. The repeated color adds
    // no entry; it shows in the counts alone.
    EXPECT_EQ(fixed_colors(t), (std::vector<double>{0.1, 0.4, 0.7, 0.2, 0.5, 0.8, 0.3, 0.6, 0.9}));
    EXPECT_EQ(fixed_counts(t), (std::vector<int32_t>{1, 1, 2}));

    // A use that is not the last keeps the entry and clears gotten.
    EXPECT_EQ(remove_ColorPtr_from_fixed_data(c[2], t), 2);
    EXPECT_EQ(gotten(c[2]), 0);
    EXPECT_EQ(fixed_counts(t), (std::vector<int32_t>{1, 1, 1}));

    // Removing the first of three moves the others down.
    EXPECT_EQ(remove_ColorPtr_from_fixed_data(c[0], t), 0);
    EXPECT_EQ(gotten(c[0]), 0);
    EXPECT_EQ(get_ColortablePtr_fixed_length(t), 2);
    EXPECT_EQ(fixed_colors(t), (std::vector<double>{0.4, 0.7, 0.5, 0.8, 0.6, 0.9}));
    // Indices kept from before a removal are stale: c[1] moved from 1 to 0 and c[2] from 2 to 1.
    // The removed color now yields the length, 2.
    EXPECT_EQ(fixed_ColorPtr_to_index(c[1], t), 0);
    EXPECT_EQ(fixed_ColorPtr_to_index(c[2], t), 1);
    EXPECT_EQ(fixed_ColorPtr_to_index(c[0], t), 2);

    // A color with no entry: no count changes, the result is fixed_length, gotten cleared.
    set_ColorPtr_pixel(c[0], 3);
    // Using c[1] twice makes the counts uneven, so a wrong decrement by the next call would show
    // in either position.
    add_ColorPtr_to_fixed_data(c[1], t);
    EXPECT_EQ(remove_ColorPtr_from_fixed_data(c[0], t), 2);
    EXPECT_EQ(fixed_counts(t), (std::vector<int32_t>{2, 1}));

    // Removing the last entry of the middle, then everything.
    EXPECT_EQ(remove_ColorPtr_from_fixed_data(c[2], t), 1);
    EXPECT_EQ(fixed_colors(t), (std::vector<double>{0.4, 0.5, 0.6}));
    // c[1] has two uses, so the first removal leaves the entry and the second one empties the
    // list. Both return index 0.
    EXPECT_EQ(remove_ColorPtr_from_fixed_data(c[1], t), 0);
    EXPECT_EQ(gotten(c[1]), 0);
    EXPECT_EQ(get_ColortablePtr_fixed_length(t), 1);
    EXPECT_EQ(remove_ColorPtr_from_fixed_data(c[1], t), 0);
    EXPECT_EQ(get_ColortablePtr_fixed_length(t), 0);
    EXPECT_EQ(fixed_ColorPtr_to_index(c[1], t), 0);
    // The list can grow again from empty.
    add_ColorPtr_to_fixed_data(c[0], t);
    EXPECT_EQ(fixed_colors(t), (std::vector<double>{0.1, 0.2, 0.3}));
    for (ColorPtr x : c) destroy_ColorPtr(x);
}

TEST(Colortable, ColorspaceIndexFollowsTheCombinedMap)
{
    Table t;
    std::vector<double> cmap = ramp(64, 0.0), dmap = ramp(8, 0.5);
    set_colormap(t, cmap);
    set_dithermap(t, dmap); // not in use: the combined map is the colormap alone
    ColorPtr a = create_ColorPtrFromRGB(0.0, 0.0, 0.0);
    ColorPtr b = create_ColorPtrFromRGB(1.0, 1.0, 1.0);
    add_ColorPtr_to_fixed_data(a, t);
    add_ColorPtr_to_fixed_data(b, t);
    // The colorspace index is the length of the combined map plus the fixed index: 64 + 0 here and
    // 64 + 1 below. An absent color gets 64 + 2, one past the last fixed color.
    EXPECT_EQ(fixed_ColorPtr_to_KestalColorspaceIndex(a, t), 64);
    EXPECT_EQ(fixed_ColorPtr_to_KestalColorspaceIndex(b, t), 65);
    ColorPtr absent = create_ColorPtrFromRGB(0.3, 0.3, 0.3);
    EXPECT_EQ(fixed_ColorPtr_to_KestalColorspaceIndex(absent, t), 66);
    std::vector<double> small = ramp(5, 0.0);
    set_colormap(t, small);
    // The index is worked out from the current map: with 5 colors, b moves from 65 to 5 + 1 = 6. A
    // stored colorspace index does not survive a change of colormap.
    EXPECT_EQ(fixed_ColorPtr_to_KestalColorspaceIndex(b, t), 6);
    for (ColorPtr x : {a, b, absent}) destroy_ColorPtr(x);
}

// Every allocation of every operation fails once in turn: the out-of-memory error reaches the
// caller, nothing leaks, and what the public interface shows is as before.
TEST(Colortable, AllocationFailuresLeaveEverythingAsBefore)
{
    struct State {
        std::vector<double> cmap, dmap, fixed;
        std::vector<int32_t> counts;
        // Addresses are compared along with contents, so an operation that fails after swapping in
        // an equal copy would still be noticed.
        const double *cptr, *dptr, *fptr;
        int gotten;
        bool operator==(const State &o) const
        {
            return cmap == o.cmap && dmap == o.dmap && fixed == o.fixed && counts == o.counts &&
                   cptr == o.cptr && dptr == o.dptr && fptr == o.fptr && gotten == o.gotten;
        }
    };
    // Static, like the maps below, because the operations are plain function pointers: their
    // lambdas cannot capture locals but can use statics.
    static ColortablePtr t;
    static ColorPtr probe;
    auto state = [] {
        State s;
        const double *c = get_ColortablePtr_colormap_data(t), *d = get_ColortablePtr_dithermap_data(t);
        s.cmap = c ? std::vector<double>(c, c + 3 * get_ColortablePtr_colormap_length(t)) : std::vector<double>();
        s.dmap = d ? std::vector<double>(d, d + 3 * get_ColortablePtr_dithermap_length(t)) : std::vector<double>();
        s.fixed = fixed_colors(t);
        s.counts = fixed_counts(t);
        s.cptr = c, s.dptr = d, s.fptr = get_ColortablePtr_fixed_data(t);
        s.gotten = gotten(probe);
        return s;
    };
    static std::vector<double> cmap = ramp(6, 0.1), dmap = ramp(3, 0.6);
    struct Op {
        const char *name;
        void (*setup)();
        void (*run)();
    };
    const Op ops[] = {
        {"colormap", [] {}, [] { set_colormap(t, cmap); }},
        {"colormap over old", [] { set_colormap(t, dmap); set_dithermap(t, dmap); }, [] { set_colormap(t, cmap); }},
        {"dithermap", [] { set_colormap(t, cmap); }, [] { set_dithermap(t, dmap); }},
        {"range error", [] { set_colormap(t, cmap); },
         [] {
             // All values are out of range, so this operation throws on each pass. On a pass where
             // an allocation fails, the error must be the out-of-memory one and not the range
             // error.
             std::vector<double> bad(6, 1.5);
             set_colormap(t, bad);
         }},
        {"add first", [] {}, [] { add_ColorPtr_to_fixed_data(probe, t); }},
        {"add new", [] {
             // A color that does not match the probe, so the probe has to be appended to a list
             // that already has an entry. It can be destroyed at once because the list holds its
             // own values.
             ColorPtr o = create_ColorPtrFromRGB(0.9, 0.9, 0.9);
             add_ColorPtr_to_fixed_data(o, t);
             destroy_ColorPtr(o);
         }, [] { add_ColorPtr_to_fixed_data(probe, t); }},
        {"add again", [] { add_ColorPtr_to_fixed_data(probe, t); },
         [] { add_ColorPtr_to_fixed_data(probe, t); }},
        {"remove last use", [] {
             ColorPtr o = create_ColorPtrFromRGB(0.9, 0.9, 0.9);
             // With this entry staying behind, the removal has to shrink the list to one entry;
             // the next case empties it instead.
             add_ColorPtr_to_fixed_data(o, t);
             add_ColorPtr_to_fixed_data(probe, t);
             destroy_ColorPtr(o);
         }, [] { remove_ColorPtr_from_fixed_data(probe, t); }},
        {"remove only entry", [] { add_ColorPtr_to_fixed_data(probe, t); },
         [] { remove_ColorPtr_from_fixed_data(probe, t); }},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        long failures = 0;
        // The starting state is built without faults; only the operation runs armed.
        for (long k = 1;; ++k) {
            qztest::AllocationFaults faults;
            t = create_ColortablePtr();
            probe = create_ColorPtrFromRGB(0.2, 0.4, 0.6);
            op.setup();
            State before = state();
            bool threw = false;
            int number = 0;
            faults.fail_at(k);
            try {
                op.run();
            } catch (const qzgui::HostError &e) {
                threw = true;
                number = e.number();
            }
            // The result is read before disarming, and disarming comes before state() and the
            // cleanup, so that neither can run into the fault.
            bool hit = faults.failed();
            faults.fail_at(0);
            if (hit) {
                ++failures;
                EXPECT_TRUE(threw) << k;
                EXPECT_EQ(number, QZ_ERR_OUT_OF_MEMORY) << k;
                EXPECT_TRUE(state() == before) << k;
            }
            destroy_ColorPtr(probe);
            destroy_ColortablePtr(t);
            // Checked on every pass, failed or not, once both the color and the table are gone.
            EXPECT_EQ(faults.live_ut(), 0) << k;
            if (!hit) break;
        }
        // Adding a color already present just raises a count and may need no memory. The other
        // operations must have failed at least once, or the loop would have proved nothing about
        // them.
        if (std::string(op.name) != "add again") {
            EXPECT_GT(failures, 0);
        }
    }

    // Creation itself: its one allocation fails.
    {
        // Armed from construction, so the allocation inside create_ColortablePtr is the one that
        // fails.
        qztest::AllocationFaults faults(1);
        bool threw = false;
        try {
            create_ColortablePtr();
        } catch (const qzgui::HostError &e) {
            threw = true;
            EXPECT_EQ(e.number(), QZ_ERR_OUT_OF_MEMORY);
        }
        EXPECT_TRUE(threw);
        EXPECT_EQ(faults.live_ut(), 0);
    }
}

namespace {
// Length of the combined map, seen through the colorspace index of an absent fixed color.
int32_t combined_length(ColortablePtr t)
{
    ColorPtr probe = create_ColorPtrFromRGB(0.123, 0.456, 0.789);
    // The colorspace index is the combined length plus the fixed index, so the difference is the
    // combined length whether or not the probe is in the list. With 64 colors and two fixed
    // entries it is 66 - 2 = 64.
    int32_t n = fixed_ColorPtr_to_KestalColorspaceIndex(probe, t) - fixed_ColorPtr_to_index(probe, t);
    destroy_ColorPtr(probe);
    return n;
}
} // namespace

TEST(Colortable, UseDithermapRebuildsAndInstallsOnlyOnChange)
{
    qztest::RecordingDriver rec;
    Table t;
    std::vector<double> cmap = ramp(64, 0.0), dmap = ramp(8, 0.5);
    set_colormap(t, cmap);
    set_dithermap(t, dmap);
    EXPECT_EQ(combined_length(t), 64);
    const std::string install = "InstallWindowColormap(" + qztest::fmt(rec.window) + ", " + qztest::fmt(t.t) + ")";
    const std::vector<std::string> once = {install}, none = {};

    // The steps share one table, so the order matters: each one starts from the flag left by the
    // step before. The combined length is 64 with the dithermap out of use and 64 + 8 = 72 with it
    // in use.
    struct Step {
        int flag;
        bool installs;
        int32_t combined;
    } steps[] = {
        {0, false, 64},     // already 0
        {256, false, 64},   // low 8 bits: 0
        {1, true, 72},      // extends by the dithermap and installs
        {1, false, 72},
        {0x101, false, 72}, // low 8 bits: 1
        {2, true, 72},      // a different nonzero value is a change too
        {0, true, 64},
        {0x301, true, 72},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.flag);
        rec.clear();
        set_ColortablePtr_UseDithermap(rec.window, t, s.flag);
        // A step that changes the flag must install exactly once, with this window and table; a
        // step that keeps it must not install at all.
        EXPECT_EQ(rec.only({"InstallWindowColormap"}), s.installs ? once : none);
        EXPECT_EQ(combined_length(t), s.combined);
    }
    EXPECT_EQ(wm_GetInstalledColortable(rec.window), t.t);
    // While in use, a new dithermap changes the combined map without installing anything.
    rec.clear();
    std::vector<double> d3 = ramp(3, 0.25);
    set_dithermap(t, d3);
    // The last step left the flag at 1, so the combined map is rebuilt at once: 64 + 3 = 67.
    EXPECT_EQ(combined_length(t), 67);
    EXPECT_TRUE(rec.only({"InstallWindowColormap"}).empty());
    // The window must let go of the table before the end of the scope destroys it.
    wm_InstallWindowColormap(rec.window, nullptr);
}

TEST(Colortable, UseDithermapAllocationFailureChangesNothing)
{
    qztest::RecordingDriver rec;
    // Four colors plus two make the two outcomes easy to tell apart: a combined length of 4 before
    // the switch and 6 after it.
    std::vector<double> cmap = ramp(4, 0.0), dmap = ramp(2, 0.5);
    long failures = 0;
    for (long k = 1;; ++k) {
        qztest::AllocationFaults faults;
        ColortablePtr t = create_ColortablePtr();
        set_colormap(t, cmap);
        set_dithermap(t, dmap);
        rec.clear();
        faults.fail_at(k);
        int number = 0;
        try {
            set_ColortablePtr_UseDithermap(rec.window, t, 1);
        } catch (const qzgui::HostError &e) {
            number = e.number();
        }
        const bool hit = faults.failed();
        faults.fail_at(0);
        if (hit) {
            ++failures;
            EXPECT_EQ(number, QZ_ERR_OUT_OF_MEMORY);
            // The rebuild has to succeed before anything is installed, so a failure leaves the
            // driver without a call and the combined map at 4.
            EXPECT_TRUE(rec.only({"InstallWindowColormap"}).empty());
            EXPECT_EQ(combined_length(t), 4);
            // The flag kept its old value: setting 1 again is still a change.
            set_ColortablePtr_UseDithermap(rec.window, t, 1);
            EXPECT_EQ(rec.only({"InstallWindowColormap"}).size(), 1u);
        }
        // Holds on both paths: either the armed call succeeded, or the repeated call after the
        // failure did.
        EXPECT_EQ(combined_length(t), 6);
        // Uninstalled first, since the table is about to be destroyed while the window lives on
        // into the next pass.
        wm_InstallWindowColormap(rec.window, nullptr);
        destroy_ColortablePtr(t);
        EXPECT_EQ(faults.live_ut(), 0);
        if (!hit) break;
    }
    // Switching the flag makes a single allocation: pass 1 fails it, and pass 2 finds no second
    // one and ends the loop. A change in how the map is rebuilt may require a new count here.
    EXPECT_EQ(failures, 1);
}
