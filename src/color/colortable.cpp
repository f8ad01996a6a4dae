// Color tables: colormap, dithermap, the combined map built from them, and fixed colors.
#include "color/colortable_internal.h"
#include "color/color_internal.h"
#include "qzgui/wm.h"
#include "host/trap.h"

#include <cassert>
#include <cstring>

namespace {

// Maintains the color table record: the colormap, an optional dithermap, a combined map merged
// from them, and a reference-counted list of fixed colors. Color arrays are planar (all reds, then
// greens, then blues), so an array's length is also its plane stride and a change of length means
// laying out a new block. Map setters validate a private copy, allocate what they need, and only
// then swap blocks into the table and rebuild the combined map. The fixed list is searched at
// 8-bit precision, and its positions are numbered after the combined map's entries. The table owns
// the arrays it holds and frees them when they are replaced or when it is destroyed.
const char kColormapRange[] =
    "Colormap element out of range.  RGB intensities should be\n"
    "normalized on the range 0.0 <= intensity <= 1.0.  Scale\n"
    "the colormap by \"max(max(<colormap>))\" to normalize it.\n";
const char kDithermapRange[] =
    "Dithermap element out of range.  RGB intensities should be\n"
    "normalized on the range 0.0 <= intensity <= 1.0.  Scale\n"
    "the colormap by \"max(max(<dithermap>))\" to normalize it.\n";

double *alloc_doubles(int64_t count)
{
    return static_cast<double *>(utMallocWithCheck(static_cast<size_t>(count) * sizeof(double)));
}

// The second block of an update that already holds `first`: on failure first is freed before
// the out-of-memory error, so no frame has to release it as the error unwinds.
void *alloc_second(size_t bytes, void *first)
{
    void *p = utMalloc(bytes);
    if (!p) {
        utFree(first);
        nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
    }
    return p;
}

void copy_doubles(double *dst, const double *src, int64_t count)
{
    if (count > 0) std::memcpy(dst, src, static_cast<size_t>(count) * sizeof(double));
}

int32_t combined_length(int32_t colormap_length, int32_t dithermap_length, uint8_t use)
{
    // The dithermap counts only while it is in use, so the combined length must be recomputed
    // whenever either length or the flag changes.
    int64_t n = static_cast<int64_t>(colormap_length) + (use ? dithermap_length : 0);
    return static_cast<int32_t>(n);
}

// Planar merge: per channel the colormap values, then (when used) the dithermap values.
void fill_combined(double *dst, const double *cmap, int32_t clen, const double *dmap,
                   int32_t dlen, uint8_t use)
{
    int64_t total = combined_length(clen, dlen, use);
    for (int c = 0; c < 3; ++c) {
        // The stride is the merged length, not the colormap's. With clen 2 and dlen 1 in use,
        // total is 3: green starts at 3, and the dithermap's red, green and blue land at 2, 5 and
        // 8.
        double *plane = dst + c * total;
        copy_doubles(plane, cmap ? cmap + c * static_cast<int64_t>(clen) : nullptr, clen);
        if (use) copy_doubles(plane + clen, dmap ? dmap + c * static_cast<int64_t>(dlen) : nullptr, dlen);
    }
}

// Puts a filled combined map into the table; the block must be sized for the table's lengths.
void store_combined(ColortablePtr t, double *block)
{
    // The lengths, the flag and both source maps must already have their new values here, because
    // the size and the contents are read back from the table.
    utFree(t->combined_map_data);
    t->combined_map_length = combined_length(t->colormap_length, t->dithermap_length, t->UseDithermap);
    t->combined_map_data = block;
    t->colormap_installed = 0;
    fill_combined(block, t->colormap_data, t->colormap_length, t->dithermap_data,
                  t->dithermap_length, t->UseDithermap);
}

// x * 255 + 0.5 truncated toward zero. Values with no 32-bit result (NaN, huge) all map to
// INT32_MIN, the value the usual hardware conversion gives, so matching stays defined.
int32_t quantize8(double x)
{
    // For example, 0.5 gives 128.0 and so 128, and 1.0 gives 255.5 and so 255. NaN fails both
    // comparisons below and takes the fallback.
    double v = x * 255.0 + 0.5;
    if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
    return INT32_MIN;
}

enum class MapKind { Colormap, Dithermap };

// Replaces one source map. Everything that can fail for lack of memory or for bad values comes
// before the first write to the table, so an error leaves the old maps in place.
void set_map(ColortablePtr t, const ColorVector *v, MapKind kind)
{
    assert(v->length >= 0 && "a color vector's length is a count");
    // Only whole triples count: a vector of 7 values gives n = 2, and the seventh value is not
    // copied.
    const int32_t n = v->length / 3;
    const int64_t count = 3 * static_cast<int64_t>(n);
    double *copy = alloc_doubles(count);
    copy_doubles(copy, v->data, count);
    for (int64_t k = 0; k < count; ++k) {
        if (copy[k] < 0.0 || copy[k] > 1.0) {
            // The error call does not come back here, so the copy has to be freed first.
            utFree(copy);
            nyErrorReturn(kind == MapKind::Colormap ? kColormapRange : kDithermapRange);
        }
    }

    // Interrupts stay off while pointers and lengths are swapped, so that one cannot unwind with
    // the table half updated. The range check above runs earlier and therefore has no setting to
    // restore.
    const int previous = utSetInterruptEnabled(0);

    // The new combined map is allocated before anything in the table changes, so a failed
    // allocation leaves the table as it was.
    const bool rebuild = kind == MapKind::Colormap || t->UseDithermap != 0;
    double *combined = nullptr;
    // A dithermap that is not in use adds nothing to the combined map, so storing one skips the
    // rebuild.
    if (rebuild) {
        // The table still holds the old lengths, so n stands in for the one being replaced. A
        // 64-entry colormap with a 16-entry dithermap in use gives 80 entries, or 240 doubles.
        int32_t clen = kind == MapKind::Colormap ? n : t->colormap_length;
        int32_t dlen = kind == MapKind::Dithermap ? n : t->dithermap_length;
        const int64_t length = 3 * static_cast<int64_t>(combined_length(clen, dlen, t->UseDithermap));
        combined = static_cast<double *>(utMalloc(static_cast<size_t>(length) * sizeof(double)));
        if (!combined) {
            utFree(copy);
            utSetInterruptEnabled(previous);
            nyErrMsg(QZ_ERR_OUT_OF_MEMORY);
        }
    }

    if (kind == MapKind::Colormap) {
        utFree(t->colormap_data);
        t->colormap_data = copy;
        t->colormap_installed = 0;
        t->colormap_length = n;
    } else {
        utFree(t->dithermap_data);
        t->dithermap_data = copy;
        t->dithermap_installed = 0;
        t->dithermap_length = n;
    }
    // This must follow the assignments above: store_combined sizes and fills the block from the
    // table's current lengths and data.
    if (rebuild) store_combined(t, combined);

    // An interrupt held meanwhile unwinds now, with the setting put back first.
    if (previous)
        qzhost::undo_on_error([] { utLongjmpIfInterruptPending(); }, [&] { utSetInterruptEnabled(previous); });
    // If interrupts were already off on entry, no pending one is raised here; that is left to the
    // caller that turned them off.
    utSetInterruptEnabled(previous);
}

} // namespace

void update_ColortablePtr_combined_map(ColortablePtr t)
{
    int32_t len = combined_length(t->colormap_length, t->dithermap_length, t->UseDithermap);
    // The allocation is an argument, so it finishes before store_combined frees the old block.
    store_combined(t, alloc_doubles(3 * static_cast<int64_t>(len)));
}

extern "C" {

ColortablePtr create_ColortablePtr(void)
{
    // Zeroed memory gives null arrays and zero lengths, which the setters and the destructor rely
    // on.
    ColortablePtr t = static_cast<ColortablePtr>(utCallocWithCheck(1, sizeof(ColortableRec_tag)));
    // If creating the wsd raises, the record is freed before the error goes on.
    qzhost::undo_on_error([&] { t->wsd = ws_create_ColortablePtr_wsd(t); }, [&] { utFree(t); });
    // The flag starts set and is cleared as soon as a colormap is stored or the combined map is
    // rebuilt.
    t->colormap_installed = 1;
    t->share_colors = 1;
    t->num_reserved = 0;
    t->min_colormap_length = 64;
    return t;
}

void destroy_ColortablePtr(ColortablePtr t)
{
    if (!t) return;
    // This runs first, while the record it receives still has all its arrays.
    ws_destroy_ColortablePtr_wsd(t);
    utFree(t->combined_map_data);
    utFree(t->dithermap_data);
    utFree(t->colormap_data);
    utFree(t->fixed_data);
    utFree(t->extern_data);
    utFree(t->fixed_usage);
    utFree(t);
}

void *get_ColortablePtr_wsd(ColortablePtr t) { return t->wsd; }
void set_ColortablePtr_wsd(ColortablePtr t, void *wsd) { t->wsd = wsd; }
int32_t get_ColortablePtr_colormap_length(ColortablePtr t) { return t->colormap_length; }
// Stores the number only: neither the colormap data nor the combined map is resized or rebuilt.
void set_ColortablePtr_colormap_length(ColortablePtr t, int32_t n) { t->colormap_length = n; }
int32_t get_ColortablePtr_dithermap_length(ColortablePtr t) { return t->dithermap_length; }
void set_ColortablePtr_dithermap_length(ColortablePtr t, int32_t n) { t->dithermap_length = n; }
int32_t get_ColortablePtr_min_colormap_length(ColortablePtr t) { return t->min_colormap_length; }
void set_ColortablePtr_min_colormap_length(ColortablePtr t, int32_t n) { t->min_colormap_length = n; }
int get_ColortablePtr_share_colors(ColortablePtr t) { return t->share_colors; }
void set_ColortablePtr_share_colors(ColortablePtr t, int share)
{
    t->share_colors = static_cast<uint8_t>(share);
}
int32_t get_ColortablePtr_num_reserved(ColortablePtr t) { return t->num_reserved; }
void set_ColortablePtr_num_reserved(ColortablePtr t, int32_t n) { t->num_reserved = n; }
int32_t get_ColortablePtr_fixed_length(ColortablePtr t) { return t->fixed_length; }
// This length is also the plane stride of fixed_data and the bound for fixed_usage, so all three
// have to agree.
void set_ColortablePtr_fixed_length(ColortablePtr t, int32_t n) { t->fixed_length = n; }
int32_t get_ColortablePtr_extern_length(ColortablePtr t) { return t->extern_length; }
void set_ColortablePtr_extern_length(ColortablePtr t, int32_t n) { t->extern_length = n; }
double *get_ColortablePtr_colormap_data(ColortablePtr t) { return t->colormap_data; }
double *get_ColortablePtr_dithermap_data(ColortablePtr t) { return t->dithermap_data; }
int32_t get_ColortablePtr_combined_map_length(ColortablePtr t) { return t->combined_map_length; }
const double *get_ColortablePtr_combined_map_data(ColortablePtr t) { return t->combined_map_data; }

double *get_ColortablePtr_fixed_data(ColortablePtr t) { return t->fixed_data; }
// The table takes ownership of the block and frees it later with utFree. The length and the usage
// counts are left as they were.
void set_ColortablePtr_fixed_data(ColortablePtr t, double *array)
{
    if (array == t->fixed_data) return; // storing the held block again must not free it
    utFree(t->fixed_data);
    t->fixed_data = array;
}
void *get_ColortablePtr_extern_data(ColortablePtr t) { return t->extern_data; }
void set_ColortablePtr_extern_data(ColortablePtr t, void *array)
{
    if (array == t->extern_data) return;
    utFree(t->extern_data);
    t->extern_data = array;
}

void set_ColortablePtr_colormap_data(ColortablePtr t, const ColorVector *v)
{
    set_map(t, v, MapKind::Colormap);
}

void set_ColortablePtr_dithermap_data(ColortablePtr t, const ColorVector *v)
{
    set_map(t, v, MapKind::Dithermap);
}

void set_ColortablePtr_UseDithermap(struct WindowRec_tag *window, ColortablePtr t, int flag)
{
    // Comparison is on the narrowed byte, so an unchanged value returns without a rebuild or a
    // window call.
    const uint8_t use = static_cast<uint8_t>(flag);
    if (use == t->UseDithermap) return;
    const uint8_t old = t->UseDithermap;
    // The flag is set before the rebuild because the rebuild reads it to decide whether the
    // dithermap is merged.
    t->UseDithermap = use;
    // The rebuild changes nothing else when it fails.
    qzhost::undo_on_error([&] { update_ColortablePtr_combined_map(t); }, [&] { t->UseDithermap = old; });
    wm_InstallWindowColormap(window, t);
}

// Returns the position of the first match, or the list length when there is none, so callers test
// the result against fixed_length.
int32_t fixed_ColorPtr_to_index(ColorPtr color, ColortablePtr t)
{
    const int32_t n = t->fixed_length;
    if (n <= 0) return 0;
    const int32_t r = quantize8(color->red);
    const int32_t g = quantize8(color->green);
    const int32_t b = quantize8(color->blue);
    const double *d = t->fixed_data;
    for (int32_t i = 0; i < n; ++i) {
        // Comparing 8-bit values makes near-equal colors one entry: 0.5 and 0.501 both quantize to
        // 128. With n = 3, entry 1 is read from d[1], d[4] and d[7].
        if (quantize8(d[i]) == r && quantize8(d[n + i]) == g && quantize8(d[2 * static_cast<int64_t>(n) + i]) == b)
            return i;
    }
    return n;
}

int32_t fixed_ColorPtr_to_KestalColorspaceIndex(ColorPtr color, ColortablePtr t)
{
    // Fixed colors follow the combined map: with 80 combined entries, position 2 becomes 82. An
    // unregistered color gives one past the last fixed entry.
    return static_cast<int32_t>(static_cast<int64_t>(fixed_ColorPtr_to_index(color, t)) +
                                t->combined_map_length);
}

int32_t fixed_index_to_usage(int32_t index, ColortablePtr t)
{
    assert(index >= 0 && index < t->fixed_length && "a position in the fixed-color list");
    return t->fixed_usage[index];
}

void add_ColorPtr_to_fixed_data(ColorPtr color, ColortablePtr t)
{
    const int32_t i = fixed_ColorPtr_to_index(color, t);
    if (i < t->fixed_length) {
        t->fixed_usage[i] += 1;
    } else {
        const int64_t n = t->fixed_length;
        const int64_t m = n + 1;
        // Both new arrays exist before the table is touched, so running out of memory leaves the
        // list and its counts intact.
        double *data = alloc_doubles(3 * m);
        int32_t *usage = static_cast<int32_t *>(alloc_second(static_cast<size_t>(m) * sizeof(int32_t), data));
        const double rgb[3] = {color->red, color->green, color->blue};
        for (int c = 0; c < 3; ++c) {
            // Each plane moves because the stride grows from n to m. Going from 2 to 3 colors,
            // green moves from offset 2 to 3 and the new green goes to 5.
            copy_doubles(data + c * m, t->fixed_data ? t->fixed_data + c * n : nullptr, n);
            data[c * m + n] = rgb[c];
        }
        if (n > 0) std::memcpy(usage, t->fixed_usage, static_cast<size_t>(n) * sizeof(int32_t));
        usage[n] = 1;
        utFree(t->fixed_data);
        utFree(t->fixed_usage);
        t->fixed_data = data;
        t->fixed_usage = usage;
        t->fixed_length = static_cast<int32_t>(m);
    }
    color->gotten = 1;
}

// Drops one use of the color and returns the position it had. When the last use goes, the entry is
// removed and every later color moves down one position, so indices computed earlier for those
// colors no longer hold.
int32_t remove_ColorPtr_from_fixed_data(ColorPtr color, ColortablePtr t)
{
    const int32_t i = fixed_ColorPtr_to_index(color, t);
    if (i >= t->fixed_length) {
        // Not registered here: no count to release, but the color is no longer held by us.
        color->gotten = 0;
        return i;
    }
    if (t->fixed_usage[i] - 1 != 0) {
        t->fixed_usage[i] -= 1;
        color->gotten = 0;
        return i;
    }

    // Last use: the shorter arrays are allocated before the table changes.
    const int64_t n = t->fixed_length;
    const int64_t m = n - 1;
    double *data = alloc_doubles(3 * m);
    int32_t *usage = static_cast<int32_t *>(alloc_second(static_cast<size_t>(m) * sizeof(int32_t), data));
    for (int c = 0; c < 3; ++c) {
        // Each plane is copied in two pieces around entry i. With n = 3 and i = 1, green's values
        // at 3 and 5 move to 2 and 3, and the one at 4 is dropped.
        copy_doubles(data + c * m, t->fixed_data + c * n, i);
        copy_doubles(data + c * m + i, t->fixed_data + c * n + i + 1, m - i);
    }
    // The counts close the same gap, so usage[k] still belongs to color k.
    if (i > 0) std::memcpy(usage, t->fixed_usage, static_cast<size_t>(i) * sizeof(int32_t));
    if (m - i > 0)
        std::memcpy(usage + i, t->fixed_usage + i + 1, static_cast<size_t>(m - i) * sizeof(int32_t));
    utFree(t->fixed_data);
    utFree(t->fixed_usage);
    t->fixed_data = data;
    t->fixed_usage = usage;
    t->fixed_length = static_cast<int32_t>(m);
    color->gotten = 0;
    return i;
}

} // extern "C"
