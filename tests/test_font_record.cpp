// Font records: defaults, copies, describing setters, the invalid flag and the units states.
#include "qzgui/font.h"

#include "fault_injection.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// Counts ws_FreeSystemFont calls per record while alive.
struct FreeCounter {
    // The list lives in a function-local static because on_free receives no context pointer.
    // Counters that overlapped would share it, and the constructor empties it so that each counter
    // starts from zero.
    static std::vector<FontRec *> &freed()
    {
        static std::vector<FontRec *> v;
        return v;
    }
    static void on_free(struct FontRec_tag *f) { freed().push_back(f); }
    FreeCounter()
    {
        freed().clear();
        qzWindowSystemLayer layer{};
        // Value initialisation leaves the other slots of the layer null; this hook is the one the
        // font tests observe.
        layer.FreeSystemFont = on_free;
        qz_ws_set_layer(&layer);
    }
    ~FreeCounter() { qz_ws_set_layer(nullptr); }
    // Matches by address alone. An address may be handed out again after destroy_font, so a test
    // that creates records in a loop has to clear freed() for each new record, or the release of
    // an earlier one could be counted.
    static long count(FontRec *f)
    {
        long n = 0;
        for (FontRec *p : freed()) n += p == f;
        return n;
    }
};

// Records every conversion and every property access of the font host.
struct ConvertCall {
    double rect[4];
    int from, to;
    // Held by value, so the recorded rectangle can be checked after the call that supplied it has
    // returned.
    Rect reference;
};
// The callbacks are static and reach their instance through current(), so one host may be alive at
// a time. Tests change property_text, property_set and factor directly between calls to steer what
// the callbacks answer.
struct RecordingFontHost {
    static RecordingFontHost *&current()
    {
        static RecordingFontHost *c = nullptr;
        return c;
    }
    std::vector<ConvertCall> converts;
    // Entries read "handle:property", with the handle printed by std::to_string and thus with six
    // decimals, as in "0.000000:FixedWidthFontName". Using the same form in both lists lets a test
    // compare them as a whole.
    std::vector<std::string> gets, releases;
    std::string property_text = "Lucida Typewriter";
    bool property_set = true;
    double factor = 2.0; // what the conversion multiplies by

    static void convert(double *rect, int from, int to, const struct Rect *ref)
    {
        RecordingFontHost *h = current();
        // The input is copied before the loop below scales it in place, so a recorded rect holds
        // what the caller passed: 10 is recorded while 20 is handed back.
        ConvertCall c{{rect[0], rect[1], rect[2], rect[3]}, from, to, *ref};
        h->converts.push_back(c);
        for (int i = 0; i < 4; ++i) rect[i] *= h->factor;
    }
    static const char *get(double handle, const char *property)
    {
        RecordingFontHost *h = current();
        h->gets.push_back(std::to_string(handle) + ":" + property);
        // The returned pointer aims into property_text, so that string must not change between a
        // get and its matching release. A null return stands for an unset property.
        return h->property_set ? h->property_text.c_str() : nullptr;
    }
    static void release(double handle, const char *property, const char *text)
    {
        RecordingFontHost *h = current();
        // Both sides are const char pointers, so this compares addresses: the exact pointer that
        // get returned must come back, not a copy with equal text.
        EXPECT_EQ(text, h->property_text.c_str());
        h->releases.push_back(std::to_string(handle) + ":" + property);
    }
    RecordingFontHost()
    {
        // Set before the host is installed, because the callbacks use current() without a null
        // check; the destructor undoes the two steps in reverse order.
        current() = this;
        qzFontHost host{get, release, convert};
        qz_fh_set_host(&host);
    }
    ~RecordingFontHost()
    {
        qz_fh_set_host(nullptr);
        current() = nullptr;
    }
};

struct FontDeleter {
    void operator()(FontRec *f) const { destroy_font(f); }
};

TEST(FontRecord, CreateDefaults)
{
    FontRec *f = create_font();
    EXPECT_STREQ(font_get_name(f), "helvetica");
    EXPECT_STREQ(font_get_system_name(f), "helvetica");
    EXPECT_NE(font_get_name(f), font_get_system_name(f)); // two separate strings
    EXPECT_EQ(font_get_size(f), 10.0);
    EXPECT_EQ(font_get_units(f), 3);
    EXPECT_EQ(font_get_pointsize(f), 10);
    EXPECT_EQ(font_get_weight(f), 1);
    EXPECT_EQ(font_get_angle(f), 0);
    EXPECT_EQ(get_font_height_reference(f), -1);
    // A new record starts out invalid, which is why later tests clear the flag before they check
    // whether a setter raises it.
    EXPECT_EQ(font_getinvalid(f), 1);
    EXPECT_EQ(font_getsysptr(f), nullptr);
    EXPECT_EQ(f->units_pending, 0);
    destroy_font(f);
}

// Pins the relative order of the fields, not their exact offsets. Padding or an added field in
// between still passes, while swapping two of the listed fields fails.
TEST(FontRecord, FieldLayoutIsTheRecordOrder)
{
    EXPECT_LT(offsetof(FontRec, name), offsetof(FontRec, size));
    EXPECT_LT(offsetof(FontRec, size), offsetof(FontRec, units));
    EXPECT_LT(offsetof(FontRec, units), offsetof(FontRec, prev_units));
    EXPECT_LT(offsetof(FontRec, prev_units), offsetof(FontRec, units_pending));
    EXPECT_LT(offsetof(FontRec, units_pending), offsetof(FontRec, height_reference));
    EXPECT_LT(offsetof(FontRec, height_reference), offsetof(FontRec, sysptr));
    EXPECT_LT(offsetof(FontRec, sysptr), offsetof(FontRec, weight));
    EXPECT_LT(offsetof(FontRec, weight), offsetof(FontRec, angle));
    EXPECT_LT(offsetof(FontRec, angle), offsetof(FontRec, invalid));
    EXPECT_LT(offsetof(FontRec, invalid), offsetof(FontRec, system_name));
}

TEST(FontRecord, DestroyReleasesTheSystemFontOnce)
{
    FreeCounter counter;
    FontRec *f = create_font();
    destroy_font(f);
    // The hook runs although no system pointer was ever set on this record, and it receives the
    // record itself.
    EXPECT_EQ(FreeCounter::count(f), 1);
    EXPECT_EQ(FreeCounter::freed().size(), 1u);
}

TEST(FontRecord, CopySharesNoSystemFontAndIsInvalid)
{
    FontRec *src = create_font();
    font_set_name(src, "Times");
    font_set_size(src, 12.5);
    font_set_weight(src, 3);
    font_set_angle(src, 2);
    set_font_height_reference(src, 300);
    int sys = 0;
    // The address of a local serves as a recognisable non-null system pointer, so a copy that took
    // it over would fail the null check below.
    font_setsysptr(src, &sys);
    // Cleared after the setters, since those raise the flag. With the source at 0, the 1 found in
    // the copy cannot have been carried over from it.
    font_setinvalid(src, 0);

    FontRec *c = copy_font(src);
    EXPECT_STREQ(font_get_name(c), "Times");
    EXPECT_NE(font_get_name(c), font_get_name(src));
    EXPECT_STREQ(font_get_system_name(c), "Times");
    EXPECT_NE(font_get_system_name(c), font_get_system_name(src));
    EXPECT_EQ(font_get_size(c), 12.5);
    EXPECT_EQ(font_get_weight(c), 3);
    EXPECT_EQ(font_get_angle(c), 2);
    EXPECT_EQ(get_font_height_reference(c), 300);
    EXPECT_EQ(font_getsysptr(c), nullptr);
    EXPECT_EQ(font_getinvalid(c), 1);
    EXPECT_EQ(font_getinvalid(src), 0);
    destroy_font(c);

    font_set_name(src, "FIXEDWIDTH"); // no system name yet: the copy has none either
    c = copy_font(src);
    // Reads the field directly, because font_get_system_name would resolve the name and fill it
    // in.
    EXPECT_EQ(c->system_name, nullptr);
    EXPECT_STREQ(font_get_name(c), "FIXEDWIDTH");
    destroy_font(c);
    destroy_font(src);
}

TEST(FontRecord, SetNameMarksInvalidOnlyOnChange)
{
    FontRec *f = create_font();
    font_setinvalid(f, 0);
    // The same text leaves the record valid, which shows that the content decides whether the name
    // changed.
    font_set_name(f, "helvetica");
    EXPECT_EQ(font_getinvalid(f), 0);
    font_set_name(f, "Helvetica"); // utStrcmp is case-sensitive
    EXPECT_EQ(font_getinvalid(f), 1);
    EXPECT_STREQ(font_get_name(f), "Helvetica");
    EXPECT_STREQ(font_get_system_name(f), "Helvetica");
    destroy_font(f);
}

TEST(FontRecord, FixedWidthResolvesThroughTheRootObject)
{
    RecordingFontHost host;
    FontRec *f = create_font();
    font_set_name(f, "fixedwidth");
    // Setting the special name drops the system name and asks the host for nothing; the lookup
    // waits for the first font_get_system_name. The tests use three spellings of this name, so its
    // case does not matter here, unlike in the comparison of ordinary names.
    EXPECT_EQ(f->system_name, nullptr);
    EXPECT_TRUE(host.gets.empty());
    // Cleared so that the check after the two lookups can tell whether resolving raised the flag.
    font_setinvalid(f, 0);

    char *first = font_get_system_name(f);
    EXPECT_STREQ(first, "Lucida Typewriter");
    EXPECT_NE(first, host.property_text.c_str()); // a copy
    ASSERT_EQ(host.gets.size(), 1u);
    EXPECT_EQ(host.gets[0], std::to_string(0.0) + ":FixedWidthFontName");
    // The text obtained from the host is given back under the same handle and property, one
    // release for one get.
    EXPECT_EQ(host.releases, host.gets);

    host.property_text = "Courier New";
    char *second = font_get_system_name(f); // resolved again at every call
    EXPECT_STREQ(second, "Courier New");
    EXPECT_EQ(host.gets.size(), 2u);
    EXPECT_EQ(host.releases.size(), 2u);
    EXPECT_EQ(font_getinvalid(f), 0); // resolving does not invalidate
    EXPECT_STREQ(font_get_name(f), "fixedwidth");

    host.property_set = false; // unset property: a sensible fixed-width default
    EXPECT_STREQ(font_get_system_name(f), "Courier");
    EXPECT_EQ(host.releases.size(), 2u); // nothing to hand back
    destroy_font(f);
}

TEST(FontRecord, FixedWidthThroughTheDefaultPropertyStore)
{
    FontRec *f = create_font();
    font_set_name(f, "FixedWidth");
    qz_gh_set_root_string("FixedWidthFontName", "Monaco");
    EXPECT_STREQ(font_get_system_name(f), "Monaco");
    // Passing null unsets the property, which brings back the Courier fallback and also keeps
    // "Monaco" from reaching later tests through the store.
    qz_gh_set_root_string("FixedWidthFontName", nullptr);
    EXPECT_STREQ(font_get_system_name(f), "Courier");
    // An ordinary name replaces the special one, and the system name follows it without consulting
    // the property.
    font_set_name(f, "Times");
    EXPECT_STREQ(font_get_system_name(f), "Times");
    destroy_font(f);
}

TEST(FontRecord, SettersInvalidateOnlyOnChange)
{
    struct Case {
        const char *what;
        void (*same)(FontRec *);
        void (*differ)(FontRec *);
    };
    const Case cases[] = {
        {"size", [](FontRec *f) { font_set_size(f, 10.0); }, [](FontRec *f) { font_set_size(f, 11.0); }},
        {"nan size", [](FontRec *f) { font_set_size(f, 10.0); },
         [](FontRec *f) { font_set_size(f, std::numeric_limits<double>::quiet_NaN()); }},
        {"units", [](FontRec *f) { font_set_units(f, 3); }, [](FontRec *f) { font_set_units(f, 0); }},
        {"weight", [](FontRec *f) { font_set_weight(f, 1); }, [](FontRec *f) { font_set_weight(f, 2); }},
        {"angle", [](FontRec *f) { font_set_angle(f, 0); }, [](FontRec *f) { font_set_angle(f, 1); }},
        {"height reference (units 2)",
         [](FontRec *f) {
             // The field is written directly because font_set_units would itself raise the flag
             // and start a pending change, hiding the effect of the height reference.
             f->units = 2;
             set_font_height_reference(f, -1);
         },
         [](FontRec *f) {
             f->units = 2;
             set_font_height_reference(f, 100);
         }},
    };
    FreeCounter counter;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FontRec *f = create_font();
        font_setinvalid(f, 0);
        // Drops the release recorded when the previous record was destroyed, as the new record may
        // sit at the same address.
        FreeCounter::freed().clear();
        c.same(f);
        EXPECT_EQ(font_getinvalid(f), 0);
        c.differ(f);
        EXPECT_EQ(font_getinvalid(f), 1);
        EXPECT_EQ(FreeCounter::count(f), 0); // describing setters never release the system font
        destroy_font(f);
    }

    FontRec *f = create_font(); // a height reference matters only to unit 2
    font_setinvalid(f, 0);
    // With the default units of 3 the new reference is stored, yet the record stays valid.
    set_font_height_reference(f, 100);
    EXPECT_EQ(font_getinvalid(f), 0);
    EXPECT_EQ(get_font_height_reference(f), 100);
    // Puts NaN into the record first, so that the next call sets NaN over NaN. Since NaN compares
    // unequal to itself, that still counts as a change.
    font_set_size(f, std::numeric_limits<double>::quiet_NaN());
    font_setinvalid(f, 0);
    font_set_size(f, std::numeric_limits<double>::quiet_NaN()); // NaN always differs
    EXPECT_EQ(font_getinvalid(f), 1);
    destroy_font(f);
}

TEST(FontRecord, SetInvalidReleasesOnceOnTheChangeToOne)
{
    FreeCounter counter;
    FontRec *f = create_font();
    font_setinvalid(f, 1); // already invalid: nothing
    // The record was already at 1 from creation, so there was no change to 1 and no release.
    EXPECT_EQ(FreeCounter::count(f), 0);
    font_setinvalid(f, 0);
    EXPECT_EQ(font_getinvalid(f), 0);
    font_setinvalid(f, 1);
    EXPECT_EQ(FreeCounter::count(f), 1);
    font_setinvalid(f, 1);
    EXPECT_EQ(FreeCounter::count(f), 1);
    // 0x100 is 256, whose low byte is 0, so this clears the flag. 0x201 is 513 with low byte 1, so
    // the next call is a real change from 0 to 1 and brings the second release.
    font_setinvalid(f, 0x100); // low 8 bits only: 0
    EXPECT_EQ(font_getinvalid(f), 0);
    font_setinvalid(f, 0x201); // low 8 bits 1
    EXPECT_EQ(font_getinvalid(f), 1);
    EXPECT_EQ(FreeCounter::count(f), 2);
    font_setinvalid(f, 7); // stored, but only 1 releases
    EXPECT_EQ(font_getinvalid(f), 7);
    EXPECT_EQ(FreeCounter::count(f), 2);
    int sys = 0;
    font_setsysptr(f, &sys);
    EXPECT_EQ(font_getsysptr(f), &sys);
    EXPECT_EQ(font_getinvalid(f), 7);
    destroy_font(f);
}

TEST(FontRecord, PointSizeRoundsHalfUp)
{
    const struct {
        double size;
        int points;
    } cases[] = {{10.5, 11}, {10.49, 10}, {10.0, 10}, {0.0, 0}, {0.49, 0}, {-0.4, 0}, {-2.0, -1}, {72.5, 73}};
    for (const auto &c : cases) {
        FontRec *f = create_font();
        font_set_size(f, c.size);
        EXPECT_EQ(font_get_pointsize(f), c.points) << c.size;
        destroy_font(f);
    }
}

TEST(FontRecord, UnitsChangeWaitsForAHeightReference)
{
    RecordingFontHost host;
    FontRec *f = create_font();
    // Unit 2 is a fraction of a reference height, and the default reference of -1 cannot serve for
    // that. The new unit is stored at once, the size of 10 stays in unit 3 as remembered in
    // prev_units, and font_get_size answers -1 in the meantime.
    font_set_units(f, 2);
    EXPECT_EQ(font_get_units(f), 2);
    EXPECT_EQ(f->units_pending, 1);
    EXPECT_EQ(f->prev_units, 3);
    EXPECT_EQ(font_get_size(f), -1.0);
    EXPECT_TRUE(host.converts.empty());

    // While pending the point size still converts the stored size from the current units.
    EXPECT_EQ(font_get_pointsize(f), 20); // 10 x 2 + 0.5
    ASSERT_EQ(host.converts.size(), 1u);
    EXPECT_EQ(host.converts[0].from, 2);
    EXPECT_EQ(host.converts[0].to, 3);
    EXPECT_EQ(host.converts[0].reference.bottom, -1);
    // Emptied so that the next check sees just the conversion made by the setter.
    host.converts.clear();

    // A usable reference completes the pending change: the stored 10 is converted from prev_units
    // 3 to units 2 and becomes 20 with the host's factor of 2.
    set_font_height_reference(f, 400);
    ASSERT_EQ(host.converts.size(), 1u);
    const ConvertCall &c = host.converts[0];
    EXPECT_EQ(c.rect[0], 0.0);
    EXPECT_EQ(c.rect[1], 0.0);
    EXPECT_EQ(c.rect[2], 0.0);
    // The size travels in the last rectangle element with zeros in the others, and the converted
    // size is read back from there.
    EXPECT_EQ(c.rect[3], 10.0);
    EXPECT_EQ(c.from, 3);
    EXPECT_EQ(c.to, 2);
    EXPECT_EQ(c.reference.top, 0);
    EXPECT_EQ(c.reference.left, 0);
    // The reference height is passed as the bottom of a rectangle that starts at 0,0 and is 1
    // wide.
    EXPECT_EQ(c.reference.bottom, 400);
    EXPECT_EQ(c.reference.right, 1);
    EXPECT_EQ(f->units_pending, 0);
    EXPECT_EQ(font_get_size(f), 20.0);
    EXPECT_EQ(font_get_units(f), 2);
    EXPECT_EQ(host.converts.size(), 1u);
    destroy_font(f);
}

TEST(FontRecord, UnitsChangeBackEndsThePendingChangeWithoutConversion)
{
    RecordingFontHost host;
    FontRec *f = create_font();
    font_set_units(f, 2);
    // The stored size never left unit 3, so returning to it just cancels the pending state and 10
    // becomes readable again.
    font_set_units(f, 3);
    EXPECT_EQ(f->units_pending, 0);
    EXPECT_EQ(font_get_size(f), 10.0);
    EXPECT_TRUE(host.converts.empty());

    // A second change while pending keeps converting from where the size is.
    font_set_units(f, 2);
    font_set_units(f, 0);
    EXPECT_EQ(f->units_pending, 0);
    ASSERT_EQ(host.converts.size(), 1u);
    // The source is 3, not the intermediate 2, because the size was never converted to unit 2. One
    // step from 3 to 0 turns 10 into 20.
    EXPECT_EQ(host.converts[0].from, 3);
    EXPECT_EQ(host.converts[0].to, 0);
    EXPECT_EQ(font_get_size(f), 20.0);
    destroy_font(f);
}

TEST(FontRecord, UnitsChangeConvertsAtOnceWithoutUnitTwo)
{
    RecordingFontHost host;
    FontRec *f = create_font();
    // Neither the old nor the new unit is 2, so the missing height reference does not hold up the
    // conversion.
    font_set_units(f, 0);
    EXPECT_EQ(f->units_pending, 0);
    ASSERT_EQ(host.converts.size(), 1u);
    EXPECT_EQ(host.converts[0].from, 3);
    EXPECT_EQ(host.converts[0].to, 0);
    EXPECT_EQ(font_get_size(f), 20.0);
    EXPECT_EQ(font_getinvalid(f), 1);
    destroy_font(f);
}

TEST(FontRecord, SetSizeEndsAPendingChange)
{
    RecordingFontHost host;
    FontRec *f = create_font();
    font_set_units(f, 2);
    // The new size is taken as already being in the current unit 2, so nothing is left to convert
    // and the reference set below must not alter it.
    font_set_size(f, 0.05);
    EXPECT_EQ(f->units_pending, 0);
    EXPECT_EQ(font_get_size(f), 0.05);
    set_font_height_reference(f, 100);
    EXPECT_TRUE(host.converts.empty());
    destroy_font(f);
}

// Uses the built-in conversion, as no host is installed. An inch is 72 points or 2.54 centimeters,
// so 0.5 inches give 36 points. For unit 2 the reference height scales the value: 10 / 400 is
// 0.025, and 0.05 of 200 is 10.
TEST(FontRecord, DefaultConversionUsesTheUsualFactors)
{
    struct Case {
        int from, to;
        double size, expect;
        int href;
    };
    // Screen pixels per point is 1.0 unless set.
    const Case cases[] = {
        {3, 0, 72.0, 1.0, -1},          // points to inches
        {0, 3, 0.5, 36.0, -1},          // inches to points
        {1, 3, 2.54, 72.0, -1},         // centimeters to points
        {3, 4, 12.0, 12.0, -1},         // points to pixels
        {3, 2, 10.0, 10.0 / 400.0, 400}, // points to a fraction of a 400-pixel reference
        {2, 3, 0.05, 0.05 * 200.0, 200},
    };
    for (const Case &c : cases) {
        FontRec *f = create_font();
        font_set_size(f, c.size);
        // Must come before the change of units; with the reference still at -1, the cases that
        // involve unit 2 could not be converted at once.
        set_font_height_reference(f, c.href);
        // Both fields are written directly to place the record in its starting unit without
        // converting the size. They have to agree, because a conversion may start from prev_units.
        f->prev_units = c.from;
        f->units = c.from;
        font_set_units(f, c.to);
        EXPECT_NEAR(font_get_size(f), c.expect, 1e-12) << c.from << "->" << c.to;
        destroy_font(f);
    }
}

TEST(FontRecord, CompareNamesCaseSensitivelyThenRoundedSizes)
{
    FontRec *a = create_font();
    FontRec *b = create_font();
    EXPECT_EQ(font_compare(a, b), 1);
    font_set_name(b, "Helvetica");
    EXPECT_EQ(font_compare(a, b), 0);
    font_set_name(b, "helvetica");
    // 10.4 and 9.6 both round to 10 points and so compare equal, whereas 10.5 rounds to 11 and
    // does not.
    font_set_size(a, 10.4);
    font_set_size(b, 9.6);
    EXPECT_EQ(font_compare(a, b), 1);
    font_set_size(b, 10.5);
    EXPECT_EQ(font_compare(a, b), 0);
    // Brings the sizes back to the same 10 points, so that the weight alone makes the next
    // comparison fail; the weight is then restored before the angle is tried.
    font_set_size(b, 10.0);
    font_set_weight(b, 2);
    EXPECT_EQ(font_compare(a, b), 0);
    font_set_weight(b, 1);
    font_set_angle(b, 1);
    EXPECT_EQ(font_compare(a, b), 0);
    destroy_font(a);
    destroy_font(b);
}

TEST(FontRecord, CompareSkipsSizesWhenNamesDiffer)
{
    RecordingFontHost host;
    FontRec *a = create_font();
    FontRec *b = create_font();
    font_set_name(b, "times");
    // Unit 0 makes the point size go through the host. Writing the fields directly avoids the
    // conversion that font_set_units would have recorded.
    a->units = b->units = 0; // any conversion would be recorded
    EXPECT_EQ(font_compare(a, b), 0);
    EXPECT_TRUE(host.converts.empty());
    font_set_name(b, "helvetica");
    EXPECT_EQ(font_compare(a, b), 1);
    // With equal names both sizes are needed, one conversion for each record; 10 becomes 20 on
    // both sides, so the fonts match.
    EXPECT_EQ(host.converts.size(), 2u);
    destroy_font(a);
    destroy_font(b);
}

TEST(FontRecord, AllocationFailuresRaiseAndLeaveNothingBehind)
{
    qztest::sweep_allocations(
        [] {
            FontRec *f = create_font();
            destroy_font(f);
        },
        [](long, bool threw) { (void)threw; });

    FontRec *src = create_font();
    font_set_name(src, "Palatino");
    qztest::sweep_allocations(
        [src] {
            FontRec *c = copy_font(src);
            destroy_font(c);
        },
        [](long, bool) {});

    qztest::sweep_allocations(
        [src] { font_set_name(src, src == nullptr ? "" : "Bookman Light"); },
        [src](long, bool threw) {
            if (threw) {
                // A rename that fails part way must leave both strings as they were, not just one
                // of them.
                EXPECT_STREQ(font_get_name(src), "Palatino");
                EXPECT_STREQ(src->system_name, "Palatino");
            } else {
                EXPECT_STREQ(font_get_name(src), "Bookman Light");
                // Restores the starting name, so a later run of the sweep renames from "Palatino"
                // again instead of setting an unchanged name.
                font_set_name(src, "Palatino");
            }
        });

    font_set_name(src, "FixedWidth");
    // Resolves once outside the sweep, so the record already holds a system name that a failed
    // lookup has to preserve.
    font_get_system_name(src);
    char *before = src->system_name;
    qztest::sweep_allocations([src] { font_get_system_name(src); },
                              [src, &before](long, bool threw) {
                                  if (threw) {
                                      EXPECT_EQ(src->system_name, before);
                                  }
                                  // A successful lookup may store a new string, so the remembered
                                  // pointer is refreshed before another run compares against it.
                                  before = src->system_name;
                                  EXPECT_STREQ(src->system_name, "Courier");
                              });
    destroy_font(src);
}

TEST(FontRecord, AllocationFailureErrorNumbers)
{
    const struct {
        const char *what;
        // Position of the allocation that fails. create_font allocates the record, then the name,
        // then the system name, so 3 fails when two blocks are already held.
        long fail_at;
        int number;
    } cases[] = {
        {"record", 1, QZ_ERR_OUT_OF_MEMORY},
        {"name", 2, QZ_ERR_OUT_OF_MEMORY},
        {"system name", 3, QZ_ERR_OUT_OF_MEMORY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the try block so that it is still alive for the count after the catch.
        qztest::AllocationFaults faults(c.fail_at);
        try {
            FontRec *f = create_font();
            destroy_font(f);
            ADD_FAILURE() << "no error";
        } catch (const qzgui::HostError &e) {
            EXPECT_EQ(e.number(), c.number);
        }
        // Whatever was allocated before the failure must have been given back: with fail_at 3,
        // both the record and its name.
        EXPECT_EQ(faults.live_ut(), 0);
    }
}

} // namespace
