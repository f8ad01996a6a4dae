// Allocation-failure sweep of the window, color and font operations: every allocation of each
// operation is made to fail in turn, and each time the operation must report it as promised
// (a null result or the host's out-of-memory error), leak nothing and leave its records whole.
#include "fault_injection.h"
#include "recording_driver.h"

// The record layout is read directly so a failed update can be compared byte for byte.
#include "../src/color/colortable_internal.h"

#include "qzgui/qzgui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qztest::SweepAttempt;

// A failed attempt must have raised the host's numbered out-of-memory error.
void expect_out_of_memory(const SweepAttempt &a)
{
    if (a.failed) {
        EXPECT_TRUE(a.threw) << "allocation " << a.index << " failed silently";
        // The number is checked apart from the throw, so an attempt that fails with some other
        // error does not pass as out of memory.
        EXPECT_EQ(a.number, QZ_ERR_OUT_OF_MEMORY) << a.message;
    } else {
        // Attempts in which nothing was made to fail come through here too, and they must finish
        // without any error.
        EXPECT_FALSE(a.threw) << a.message;
    }
}

// ---- window records and method tables --------------------------------------------------

TEST(AllocSweepWindow, WindowRecordIsNullWithoutMemory)
{
    WindowRec w = nullptr;
    long n = qztest::sweep_allocations_checked([&] { w = wr_Create(); },
                                               [&](const SweepAttempt &a) {
                                                   // wr_Create reports a failure through its result,
                                                   // not by raising, so this test does not use
                                                   // expect_out_of_memory.
                                                   EXPECT_FALSE(a.threw);
                                                   EXPECT_EQ(w == nullptr, a.failed);
                                                   // Read before the record is destroyed below: a
                                                   // successful creation leaves one live block, a
                                                   // failed one leaves none.
                                                   EXPECT_EQ(a.live_ut, a.failed ? 0 : 1);
                                                   if (w) wr_Destroy(w);
                                                   w = nullptr;
                                               });
    EXPECT_EQ(n, 1);
}

TEST(AllocSweepWindow, MethodTablesRaiseOutOfMemory)
{
    // Made outside the sweep, so its own allocation is not among those made to fail, and shared as
    // the template by each attempt.
    MethodRec templ = wm_Create();
    // Lambdas without captures convert to plain function pointers, which lets calls with different
    // parameters share one table. The wm_Create entry simply ignores its argument.
    const struct {
        const char *what;
        MethodRec (*make)(MethodRec);
    } cases[] = {
        {"wm_Create", [](MethodRec) { return wm_Create(); }},
        {"wm_CreateWithWSIfcns", [](MethodRec t) { return wm_CreateWithWSIfcns(t); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MethodRec m = nullptr;
        long n = qztest::sweep_allocations_checked([&] { m = c.make(templ); },
                                                   [&](const SweepAttempt &a) {
                                                       expect_out_of_memory(a);
                                                       EXPECT_EQ(m == nullptr, a.failed);
                                                       if (m) wm_Destroy(m);
                                                       // When make raises, the assignment to m never
                                                       // happens and m keeps its previous value. Without
                                                       // this reset, a failed attempt after a successful
                                                       // one would see a stale pointer, fail the null check
                                                       // and destroy the table twice.
                                                       m = nullptr;
                                                   });
        EXPECT_EQ(n, 1);
    }
    wm_Destroy(templ);
}

TEST(AllocSweepWindow, DrawModeKeepsItsColorWhenTheCopyFails)
{
    qztest::RecordingDriver rec;
    ColorPtr first = create_ColorPtrFromRGB(0.25, 0.5, 0.75);
    ColorPtr second = create_ColorPtrFromRGB(1.0, 0.0, 0.0);
    wm_SetDrawMode(rec.window, 1, first);
    // This is the window's current color record, kept so that a failed change can be checked by
    // pointer as well as by value.
    ColorPtr held = wm_GetDrawModeColor(rec.window);
    qztest::sweep_allocations_checked(
        [&] { wm_SetDrawMode(rec.window, 0, second); },
        [&](const SweepAttempt &a) {
            expect_out_of_memory(a);
            if (a.failed) {
                // Mode, pointer and color values must all be the old ones. A setter that switched
                // the mode or released the old color before it had its new copy would fail one of
                // these three checks.
                EXPECT_EQ(wm_GetDrawMode(rec.window), 1);
                EXPECT_EQ(wm_GetDrawModeColor(rec.window), held);
                EXPECT_TRUE(Is_ColorPtrRGB_Equal(held, 0.25, 0.5, 0.75));
            } else {
                EXPECT_EQ(wm_GetDrawMode(rec.window), 0);
                // Compared by color and not by pointer, because the window holds a copy of second
                // and the test still destroys the original itself.
                EXPECT_TRUE(Is_ColorPtrColor_Equal(wm_GetDrawModeColor(rec.window), second));
                // The copy belongs to the method table; put the first mode back for the
                // table's own destruction outside the sweep.
                EXPECT_EQ(a.live_ut, 1);
                wm_SetDrawMode(rec.window, 1, first);
            }
        });
    destroy_ColorPtr(first);
    destroy_ColorPtr(second);
}

TEST(AllocSweepWindow, FixedColorLists)
{
    qztest::RecordingDriver rec;
    std::vector<ColorPtr> colors;
    ColortablePtr table = create_ColortablePtr();
    // The reds run from 0.0 to 0.96 in steps of 0.04, so no two colors are equal. Only indexes 0,
    // 5, 10, 15 and 20 are registered in the table, which gives the five release calls expected
    // further down.
    for (int i = 0; i < 25; ++i) {
        colors.push_back(create_ColorPtrFromRGB(i / 25.0, 0.0, 0.0));
        if (i % 5 == 0) add_ColorPtr_to_fixed_data(colors.back(), table);
    }

    // More than 20 colors take an allocated list, whose failure is an out-of-memory error
    // raised before the driver is asked for anything.
    qztest::sweep_allocations_checked(
        [&] { wm_AllocateFixedColors(rec.window, colors.data(), 25, 7); },
        [&](const SweepAttempt &a) {
            expect_out_of_memory(a);
            EXPECT_EQ(rec.only({"AllocateFixedColors"}).size(), a.failed ? 0u : 1u);
            // The log is emptied after each attempt, so the counts above it belong to one attempt
            // and do not add up over the sweep.
            rec.clear();
        });

    // Release never fails: without a list the driver gets one call per registered color.
    qztest::sweep_allocations_checked(
        [&] { wm_DeallocateFixedColors(rec.window, colors.data(), 25, 7); },
        [&](const SweepAttempt &a) {
            // A failed allocation is absorbed here, so neither kind of attempt may raise. The
            // number of driver calls is what tells them apart: one call with the whole list, or
            // five single ones for the registered colors among the 25 passed.
            EXPECT_FALSE(a.threw);
            EXPECT_EQ(rec.only({"DeallocateFixedColors"}).size(), a.failed ? 5u : 1u);
            rec.clear();
        });

    for (ColorPtr c : colors) destroy_ColorPtr(c);
    destroy_ColortablePtr(table);
}

// ---- color records and color tables ----------------------------------------------------

TEST(AllocSweepColor, ColorRecordsRaiseOutOfMemory)
{
    ColorPtr source = create_ColorPtrFromRGB(0.1, 0.2, 0.3);
    // Each entry creates one color record. Only copy_ColorPtr uses the source, which is made
    // before the sweep and outlives it.
    const struct {
        const char *what;
        ColorPtr (*make)(ColorPtr);
    } cases[] = {
        {"create_ColorPtr", [](ColorPtr) { return create_ColorPtr(); }},
        {"create_ColorPtrFromRGB", [](ColorPtr) { return create_ColorPtrFromRGB(0.5, 0.5, 0.5); }},
        {"copy_ColorPtr", [](ColorPtr s) { return copy_ColorPtr(s); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ColorPtr made = nullptr;
        long n = qztest::sweep_allocations_checked([&] { made = c.make(source); },
                                                   [&](const SweepAttempt &a) {
                                                       expect_out_of_memory(a);
                                                       destroy_ColorPtr(made);
                                                       // A raised error skips the assignment to made, so
                                                       // the pointer must be null again before the next
                                                       // attempt or the same record would be destroyed
                                                       // twice.
                                                       made = nullptr;
                                                   });
        EXPECT_EQ(n, 1);
    }
    destroy_ColorPtr(source);
}

// Everything a color table holds: the record's bytes and the contents of each owned array.
struct TableImage {
    // These bytes include the array pointers, lengths and flags. Two images are therefore equal
    // only if the table still points at the same arrays; a reallocated array with identical
    // contents counts as a change.
    std::vector<unsigned char> record;
    // The arrays lie outside the record, so their contents are copied separately. Otherwise an
    // array overwritten in place would go unnoticed, since the pointer to it stays the same.
    std::vector<double> colormap, dithermap, combined, fixed;
    std::vector<int32_t> usage;

    explicit TableImage(ColortablePtr t)
    {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(t);
        record.assign(p, p + sizeof *t);
        // Map lengths count colors and each color takes three doubles, so a colormap of length 3
        // is copied as 9 values.
        take(colormap, t->colormap_data, 3 * t->colormap_length);
        take(dithermap, t->dithermap_data, 3 * t->dithermap_length);
        take(combined, t->combined_map_data, 3 * t->combined_map_length);
        take(fixed, t->fixed_data, 3 * t->fixed_length);
        // Usage has one entry per fixed color, hence no factor of three here.
        take(usage, t->fixed_usage, t->fixed_length);
    }
    template <class T> static void take(std::vector<T> &v, const T *data, int32_t n)
    {
        // A missing or empty array leaves the vector empty, so the null pointer is never used in
        // arithmetic or read.
        if (data && n > 0) v.assign(data, data + n);
    }
    bool operator==(const TableImage &o) const
    {
        return record == o.record && colormap == o.colormap && dithermap == o.dithermap &&
               combined == o.combined && fixed == o.fixed && usage == o.usage;
    }
};

// Wraps the vector's own storage without copying it. The vector must outlive the result and must
// not be resized while it is in use. The length counts doubles, not colors: the 12 values in the
// map setter test are a map of 4 colors.
ColorVector vector_of(std::vector<double> &values)
{
    ColorVector v;
    v.length = static_cast<int32_t>(values.size());
    v.data = values.data();
    return v;
}

TEST(AllocSweepColor, ColorTableCreationRaisesOutOfMemory)
{
    ColortablePtr t = nullptr;
    qztest::sweep_allocations_checked([&] { t = create_ColortablePtr(); },
                                      [&](const SweepAttempt &a) {
                                          // No number of allocations is pinned for a table, unlike
                                          // for single color records; each one that is made has to
                                          // raise the error when it fails.
                                          expect_out_of_memory(a);
                                          destroy_ColortablePtr(t);
                                          t = nullptr;
                                      });
}

// A table with a colormap of 3 colors, a dithermap of 2 and two fixed colors.
ColortablePtr populated_table(qztest::RecordingDriver &rec, bool use_dithermap)
{
    // Returns a table the caller must destroy. The setup runs outside any sweep, so its
    // allocations are not made to fail. The window is needed only for switching the dithermap on,
    // which also installs a colormap through the driver.
    ColortablePtr t = create_ColortablePtr();
    std::vector<double> cmap = {0.0, 0.5, 1.0, 0.1, 0.6, 0.9, 0.2, 0.7, 0.8};
    std::vector<double> dmap = {0.3, 0.4, 0.3, 0.4, 0.3, 0.4};
    // Nine values make the three colormap colors and six make the two dithermap colors. Both
    // vectors are locals that end with this function, so the table has to keep copies of its own.
    ColorVector cv = vector_of(cmap), dv = vector_of(dmap);
    set_ColortablePtr_colormap_data(t, &cv);
    set_ColortablePtr_dithermap_data(t, &dv);
    if (use_dithermap) set_ColortablePtr_UseDithermap(rec.window, t, 1);
    ColorPtr a = create_ColorPtrFromRGB(1.0, 1.0, 1.0), b = create_ColorPtrFromRGB(0.0, 0.0, 0.0);
    add_ColorPtr_to_fixed_data(a, t);
    add_ColorPtr_to_fixed_data(b, t);
    // The table stores fixed colors as plain doubles, so the two records used to register them can
    // be destroyed before it is returned.
    destroy_ColorPtr(a);
    destroy_ColorPtr(b);
    return t;
}

TEST(AllocSweepColor, MapSettersLeaveTheTableAsItWas)
{
    // Twelve values are four colors, a length that neither the colormap of 3 nor the dithermap of
    // 2 has in the starting table. A length of 4 afterwards therefore proves that the new map was
    // taken.
    std::vector<double> values = {0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.0, 1.0, 0.5};
    const struct {
        const char *what;
        bool use_dithermap;
        bool colormap;
    } cases[] = {
        {"colormap, dithermap unused", false, true},
        {"colormap, dithermap in use", true, true},
        {"dithermap unused", false, false},
        {"dithermap in use", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        qztest::RecordingDriver rec;
        ColortablePtr t = populated_table(rec, c.use_dithermap);
        ColorVector v = vector_of(values);
        // Taken after the setup and before the sweep, this is the state each failed attempt is
        // measured against.
        TableImage before(t);
        // Where a setter makes two allocations, failing the second is the harder case: the first
        // has already succeeded, and it must be released again with the table still untouched.
        // Only the unused dithermap gets by with a single allocation.
        long n = qztest::sweep_allocations_checked(
            [&] {
                if (c.colormap)
                    set_ColortablePtr_colormap_data(t, &v);
                else
                    set_ColortablePtr_dithermap_data(t, &v);
            },
            [&](const SweepAttempt &a) {
                expect_out_of_memory(a);
                // Whatever happened, interrupts are enabled again as they were.
                EXPECT_EQ(utSetInterruptEnabled(1), 1);
                if (a.failed) {
                    // The comparison covers both maps, the combined map and the fixed colors, so a
                    // setter that replaced one of them before a later allocation failed is caught,
                    // even if the lengths still agree.
                    EXPECT_TRUE(TableImage(t) == before);
                } else {
                    EXPECT_EQ(c.colormap ? get_ColortablePtr_colormap_length(t)
                                         : get_ColortablePtr_dithermap_length(t),
                              4);
                }
            });
        // A copy of the map, and a new combined map whenever the map is part of it.
        EXPECT_EQ(n, (c.colormap || c.use_dithermap) ? 2 : 1);
        destroy_ColortablePtr(t);
    }
}

TEST(AllocSweepColor, UseDithermapLeavesTheTableAndWindowAlone)
{
    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        qztest::RecordingDriver rec;
        // The table starts in the state opposite to the flag under test, so that both calls really
        // change something: 1 is applied to a table without the dithermap in use, 0 to one with
        // it.
        ColortablePtr t = populated_table(rec, flag == 0);
        TableImage before(t);
        // Switching the dithermap on during the setup may already have reached the driver. Those
        // calls are dropped here so that they do not count against the sweep.
        rec.clear();
        qztest::sweep_allocations_checked([&] { set_ColortablePtr_UseDithermap(rec.window, t, flag); },
                                          [&](const SweepAttempt &a) {
                                              expect_out_of_memory(a);
                                              if (a.failed) {
                                                  EXPECT_TRUE(TableImage(t) == before);
                                                  // A colormap installed before the table was complete
                                                  // would leave the window showing colors that the
                                                  // table does not have.
                                                  EXPECT_TRUE(rec.only({"InstallWindowColormap"}).empty());
                                              }
                                          });
        // The log is not cleared between attempts, so this count covers the whole sweep: failed
        // attempts installed nothing and the successful one installed exactly one colormap.
        EXPECT_EQ(rec.only({"InstallWindowColormap"}).size(), 1u);
        destroy_ColortablePtr(t);
    }
}

TEST(AllocSweepColor, FixedColorRegistrationLeavesTheTableAsItWas)
{
    qztest::RecordingDriver rec;
    ColortablePtr t = populated_table(rec, true);
    // Differs from the white and black already registered, so adding it must create a third entry
    // and not merely raise the usage of an existing one.
    ColorPtr fresh = create_ColorPtrFromRGB(0.5, 0.25, 0.125);
    TableImage before(t);
    qztest::sweep_allocations_checked([&] { add_ColorPtr_to_fixed_data(fresh, t); },
                                      [&](const SweepAttempt &a) {
                                          expect_out_of_memory(a);
                                          if (a.failed) {
                                              EXPECT_TRUE(TableImage(t) == before);
                                              // The color's own mark has to agree with the table.
                                              // If it were set although the registration failed,
                                              // the color would claim an entry that does not
                                              // exist.
                                              EXPECT_EQ(gotten(fresh), 0);
                                          } else {
                                              EXPECT_EQ(get_ColortablePtr_fixed_length(t), 3);
                                              EXPECT_EQ(gotten(fresh), 1);
                                          }
                                      });

    // Releasing the last use shrinks the list, with the same promise.
    TableImage registered(t);
    // Relies on the sweep above having ended with fresh registered. Its single use is released
    // here, which takes the list from three colors back to two and allocates as well.
    qztest::sweep_allocations_checked([&] { remove_ColorPtr_from_fixed_data(fresh, t); },
                                      [&](const SweepAttempt &a) {
                                          expect_out_of_memory(a);
                                          if (a.failed) {
                                              EXPECT_TRUE(TableImage(t) == registered);
                                              EXPECT_EQ(gotten(fresh), 1);
                                          } else {
                                              // Only the fixed color values are compared with the
                                              // first image. The whole record would not match,
                                              // because the list may now lie at another address
                                              // although it holds the same two colors.
                                              EXPECT_TRUE(TableImage(t).fixed == before.fixed);
                                              EXPECT_EQ(gotten(fresh), 0);
                                          }
                                      });
    destroy_ColorPtr(fresh);
    destroy_ColortablePtr(t);
}

// ---- fonts -----------------------------------------------------------------------------

// A font record's describing state, strings by value.
struct FontImage {
    // Strings are copied by value, so images compare the text and not the addresses. A name stored
    // anew with the same text is no difference, in contrast to TableImage.
    std::string name, system_name;
    // A null system name and an empty one both end up as an empty string in system_name; this flag
    // keeps them apart.
    bool has_system_name;
    double size;
    int units, weight, angle, height_reference, invalid;
    explicit FontImage(const FontRec *f)
        : name(f->name ? f->name : "(null)"), system_name(f->system_name ? f->system_name : ""),
          has_system_name(f->system_name != nullptr), size(f->size), units(f->units), weight(f->weight),
          angle(f->angle), height_reference(f->height_reference), invalid(f->invalid)
    {
    }
    bool operator==(const FontImage &o) const
    {
        return name == o.name && system_name == o.system_name && has_system_name == o.has_system_name &&
               size == o.size && units == o.units && weight == o.weight && angle == o.angle &&
               height_reference == o.height_reference && invalid == o.invalid;
    }
};

TEST(AllocSweepFont, CreatingAndCopyingRaiseOutOfMemory)
{
    FontRec *src = create_font();
    font_set_name(src, "Palatino");
    const struct {
        const char *what;
        FontRec *(*make)(FontRec *);
        // The exact number of allocations expected. With three of them, failing the second or
        // third leaves a partly built font that must be released before the error goes out.
        long allocations;
    } cases[] = {
        {"create_font", [](FontRec *) { return create_font(); }, 3},
        {"copy_font", [](FontRec *s) { return copy_font(s); }, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FontRec *made = nullptr;
        long n = qztest::sweep_allocations_checked([&] { made = c.make(src); },
                                                   [&](const SweepAttempt &a) {
                                                       expect_out_of_memory(a);
                                                       EXPECT_EQ(made == nullptr, a.failed);
                                                       if (made) destroy_font(made);
                                                       // After a raised error made still has its old value,
                                                       // so it is cleared to keep the null check above
                                                       // meaningful and to avoid destroying a font twice.
                                                       made = nullptr;
                                                   });
        EXPECT_EQ(n, c.allocations);
    }
    destroy_font(src);
}

TEST(AllocSweepFont, NameChangesLeaveTheRecordAsItWas)
{
    const struct {
        const char *what;
        // The resolve entry has no new name, so its null in the second place is never passed to
        // font_set_name.
        const char *from, *to;
        bool resolve; // call font_get_system_name instead of setting the name
    } cases[] = {
        {"plain name", "Palatino", "Bookman", false},
        {"to FixedWidth", "Palatino", "FixedWidth", false},
        {"from FixedWidth", "fixedwidth", "Times", false},
        {"resolve FixedWidth", "FixedWidth", nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FontRec *f = create_font();
        font_set_name(f, c.from);
        // With the flag at 0 before the image is taken, a name change that failed but still marked
        // the record invalid would show up as a difference.
        font_setinvalid(f, 0);
        // The resolving case runs once ahead of the image, so the image already contains the
        // system name, and a failed later call must not lose it.
        if (c.resolve) font_get_system_name(f);
        FontImage before(f);
        qztest::sweep_allocations_checked(
            [&] {
                if (c.resolve)
                    font_get_system_name(f);
                else
                    font_set_name(f, c.to);
            },
            [&](const SweepAttempt &a) {
                expect_out_of_memory(a);
                if (a.failed) {
                    EXPECT_TRUE(FontImage(f) == before);
                } else if (!c.resolve) {
                    EXPECT_STREQ(font_get_name(f), c.to);
                    // Back to the starting record for the next attempt.
                    font_set_name(f, c.from);
                    // Repeats the setup above, flag included, because a record left marked invalid
                    // would no longer match the image.
                    font_setinvalid(f, 0);
                }
            });
        destroy_font(f);
    }
}

TEST(AllocSweepFont, LongNamesAreKeyedInScratchMemory)
{
    FontRec *f = create_font();
    // With its prefix the font name is 310 characters long, enough to make the lookup allocate
    // memory for its key.
    std::string name(300, 'x');
    font_set_name(f, ("Helvetica " + name).c_str());
    // A value the lookup is not expected to produce, so an output that was left alone can be told
    // from one that was written. On failure it must still be -7; on success the long name must be
    // found at 12.
    int index = -7;
    long n = qztest::sweep_allocations_checked([&] { guiDetermineAFMindex(f, &index); },
                                               [&](const SweepAttempt &a) {
                                                   expect_out_of_memory(a);
                                                   EXPECT_EQ(index, a.failed ? -7 : 12);
                                                   index = -7;
                                               });
    EXPECT_EQ(n, 1);
    destroy_font(f);
}

// A driver whose device fonts measure exactly what the metrics say.
struct FontWindow {
    qztest::RecordingDriver rec;
    // Stands in for the window system's measurement. Only the right edge depends on the text,
    // taken from guiStringWidthDPI and cut to a whole number; the other three edges are fixed.
    static void extent(WindowRec, struct FontRec_tag *font, const char *text, double dpi, Rect *r)
    {
        r->left = 0;
        r->top = 0;
        r->bottom = 10;
        r->right = static_cast<int32_t>(guiStringWidthDPI(text, 1, 12, font_get_size(font), dpi));
    }
    static double ppp(WindowRec) { return 1.0; }
    FontWindow()
    {
        // Both functions are put into the recorder's method table before the window is asked for a
        // device font.
        swm_GetDeviceFontExtent(rec.methods, extent);
        swm_PixelsPerPoint(rec.methods, ppp);
    }
    // The body of a destructor runs before the members are destroyed, so the window inside rec
    // still exists while its cache is being released.
    ~FontWindow() { drop_cache(); }
    void drop_cache()
    {
        uiDestroyDeviceFontCache(wm_GetFontCache(rec.window));
        // Without this the window would keep a pointer to the destroyed cache, and the next lookup
        // or the destructor would use it again.
        wm_SetFontCache(rec.window, nullptr);
    }
    size_t entries() const
    {
        size_t n = 0;
        DeviceFontCache cache = wm_GetFontCache(rec.window);
        // A walk begins with a null element, passes the last element in to get the next one, and
        // ends when null comes back.
        for (void *e = utGetNextSetElement(cache, nullptr); e; e = utGetNextSetElement(cache, e)) ++n;
        return n;
    }
};

TEST(AllocSweepFont, DeviceFontCacheStaysConsistent)
{
    FontWindow d;
    FontRec *font = create_font();
    font_set_name(font, "Helvetica");
    FontRec *other = create_font();
    font_set_name(other, "Times");

    // A window without a cache: a failure may leave an empty cache, never a partial entry.
    // Fonts whose metrics lookup allocates too: the fixed-width alias resolves its name, and
    // a long name is keyed in scratch memory.
    FontRec *fixed = create_font();
    font_set_name(fixed, "FixedWidth");
    FontRec *longname = create_font();
    // This name has 206 characters, which brings the scratch memory of the lookup into the sweep.
    font_set_name(longname, ("Times " + std::string(200, 'y')).c_str());
    for (FontRec *requested : {font, fixed, longname}) {
        SCOPED_TRACE(font_get_name(requested));
        qztest::sweep_allocations_checked(
            [&] { uiGetDeviceFont(d.rec.window, requested); },
            [&](const SweepAttempt &a) {
                expect_out_of_memory(a);
                EXPECT_EQ(d.entries(), a.failed ? 0u : 1u);
                // Each attempt must begin without a cache, so that creating the cache itself is
                // among the allocations that fail and the next font is not counted together with
                // the last one.
                d.drop_cache();
            });
    }
    destroy_font(fixed);
    destroy_font(longname);

    // A window whose cache holds one font: a failed new entry leaves that one alone.
    FontRec *first = uiGetDeviceFont(d.rec.window, font);
    qztest::sweep_allocations_checked(
        [&] { uiGetDeviceFont(d.rec.window, other); },
        [&](const SweepAttempt &a) {
            expect_out_of_memory(a);
            EXPECT_EQ(d.entries(), a.failed ? 1u : 2u);
            // Asking for the cached font again must return the very same record, which shows that
            // the failed or added entry neither replaced nor rebuilt it.
            EXPECT_EQ(uiGetDeviceFont(d.rec.window, font), first);
            if (!a.failed) {
                // Leave only the first entry for the next attempt.
                DeviceFontCache cache = wm_GetFontCache(d.rec.window);
                for (void *e = utGetNextSetElement(cache, nullptr); e; e = utGetNextSetElement(cache, e)) {
                    // An element is a block of two font pointers, both owned by the entry. The
                    // second is the device font that uiGetDeviceFont hands out, so comparing it
                    // with first tells the new entry from the old one.
                    FontRec **entry = static_cast<FontRec **>(e);
                    if (entry[1] != first) {
                        destroy_font(entry[0]);
                        destroy_font(entry[1]);
                        // The fonts are destroyed first because their pointers are read from the
                        // block, and the block is freed last, once the set no longer refers to it.
                        utRemoveElementFromSet(cache, e);
                        utFree(e);
                        // The loop must stop here, since its next step would pass the freed
                        // element back to the set. One new entry is all there is to remove.
                        break;
                    }
                }
            }
        });

    // Setting the window font: nothing reaches the driver when the device font is not made.
    d.drop_cache();
    // Only calls made by the sweep below may count, so whatever the lookups above recorded is
    // dropped.
    d.rec.clear();
    qztest::sweep_allocations_checked(
        [&] { uiSetWindowFont(d.rec.window, other); },
        [&](const SweepAttempt &a) {
            expect_out_of_memory(a);
            // The device font has to exist before the driver is told about it, so a failed attempt
            // shows no call and a successful one exactly one.
            EXPECT_EQ(d.rec.only({"SetUnadjWindowFont"}).size(), a.failed ? 0u : 1u);
            d.rec.clear();
            d.drop_cache();
        });
    destroy_font(font);
    destroy_font(other);
}

// ---- host pointer sets -----------------------------------------------------------------

TEST(AllocSweepHost, PointerSetsRaiseAndKeepTheirElements)
{
    utSet set = nullptr;
    qztest::sweep_allocations_checked([&] { set = utCreateSet(); },
                                      [&](const SweepAttempt &a) {
                                          expect_out_of_memory(a);
                                          utDestroySet(set);
                                          set = nullptr;
                                      });

    // Growing past the first block of room.
    set = utCreateSet();
    // The set is given the addresses of these items, and their values are never read. The eight
    // added before the sweep must fit without the growth that the ninth one causes.
    static int items[9];
    for (int i = 0; i < 8; ++i) utAddElementToSet(set, &items[i]);
    qztest::sweep_allocations_checked([&] { utAddElementToSet(set, &items[8]); },
                                      [&](const SweepAttempt &a) {
                                          expect_out_of_memory(a);
                                          std::vector<void *> seen;
                                          for (void *e = utGetNextSetElement(set, nullptr); e;
                                               e = utGetNextSetElement(set, e))
                                              seen.push_back(e);
                                          // An assertion that ends the check at once, because the
                                          // loop below pairs each element seen with an item by
                                          // index and makes sense only for the right number of
                                          // elements.
                                          ASSERT_EQ(seen.size(), a.failed ? 8u : 9u);
                                          // Elements must come back in the order they were added,
                                          // whether or not the growth succeeded. Lost, doubled or
                                          // swapped pointers would show up at their index.
                                          for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], &items[i]);
                                          if (!a.failed) {
                                              // The grown block is the set's; it stays with it.
                                              utRemoveElementFromSet(set, &items[8]);
                                          }
                                      });
    utDestroySet(set);
}

} // namespace
