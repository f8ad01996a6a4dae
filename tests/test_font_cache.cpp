// Device font cache: lookup, entries, and the fitting of device font sizes.
#include "qzgui/font.h"

#include "fault_injection.h"
#include "recording_driver.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// This must equal the text that the fitting measures; the driver's extent function checks it on
// each call.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A driver whose measured width is a function of the device font's size and the resolution.
struct FittingDriver {
    // The driver methods are plain functions with no argument for test data, so they find the
    // active object through this pointer. Only one FittingDriver may be alive at a time.
    static FittingDriver *&current()
    {
        static FittingDriver *c = nullptr;
        return c;
    }
    qztest::RecordingDriver rec;
    // By default the driver measures nothing, which the tests for a zero width rely on.
    std::function<double(double size, double dpi)> width = [](double, double) { return 0.0; };
    // Pixels per point set the fitting resolution at 72 times this value: 2.0 leads to 144 dpi and
    // 1.5 to 108.
    double ppp = 1.0;
    // The three vectors grow together, one element per measurement, so equal positions belong to
    // the same call.
    std::vector<double> measured_sizes; // size of the device font at each measurement
    std::vector<double> measured_dpi;
    std::vector<FontRec *> measured_fonts;

    static void extent(WindowRec, struct FontRec_tag *font, const char *text, double dpi, Rect *r)
    {
        FittingDriver *d = current();
        EXPECT_STREQ(text, kAlphabet);
        d->measured_sizes.push_back(font_get_size(font));
        d->measured_dpi.push_back(dpi);
        d->measured_fonts.push_back(font);
        r->top = 0;
        r->bottom = 10;
        // The left edge is not 0, so code that took the right edge for the width would be 5 too
        // wide and miss the expected sizes.
        r->left = 5;
        // The conversion to a whole number truncates, and the expected values in the tests have to
        // truncate in the same way.
        r->right = 5 + static_cast<int32_t>(d->width(font_get_size(font), dpi));
    }
    static double pixels_per_point(WindowRec) { return current()->ppp; }

    FittingDriver()
    {
        // Set before the methods are installed, since both of them go through current().
        current() = this;
        swm_GetDeviceFontExtent(rec.methods, extent);
        swm_PixelsPerPoint(rec.methods, pixels_per_point);
    }
    ~FittingDriver()
    {
        // Destroying a cache does not clear the window's field, so the field is reset afterwards.
        // A test that has already destroyed its cache must have set the field to null, which the
        // destroy call accepts.
        DeviceFontCache cache = wm_GetFontCache(rec.window);
        uiDestroyDeviceFontCache(cache);
        wm_SetFontCache(rec.window, nullptr);
        current() = nullptr;
    }
    // Forgets the recorded measurements but keeps the cache, so a test can see whether the next
    // request measures again.
    void clear()
    {
        measured_sizes.clear();
        measured_dpi.clear();
        measured_fonts.clear();
    }
};

// Owns one font record for the length of a scope. It must not be copied, since both copies would
// destroy the same record.
struct Font {
    FontRec *f;
    explicit Font(const char *name, double size = 10.0, int weight = 1, int angle = 0) : f(create_font())
    {
        font_set_name(f, name);
        font_set_size(f, size);
        font_set_weight(f, weight);
        font_set_angle(f, angle);
    }
    ~Font() { destroy_font(f); }
};

long cache_entries(DeviceFontCache cache)
{
    long n = 0;
    // Passing null yields the first element and passing an element yields the one after it; null
    // marks the end, so an empty set counts 0.
    for (void *e = utGetNextSetElement(cache, nullptr); e; e = utGetNextSetElement(cache, e)) ++n;
    return n;
}

// The fitting rule written out plainly: sizes measured in order and the size kept at the end.
struct Fit {
    std::vector<double> measured;
    double final_size;
};
// Takes steps toward the target width and shortens them as it goes. An undamped step scales by
// target / width: from size 10 with target 100 and width 150 it goes to 6.67. The width must not
// be 0, because target + diff is the width and is divided by.
Fit reference_fit(double nominal, double target, double dpi, const std::function<double(double, double)> &w)
{
    Fit fit;
    double current = nominal;
    // Nine changes of size allow at most ten measurements.
    int remaining = 9;
    bool first = true;
    // Two dampings are kept: the one used for the next step, and one that shrinks only when a step
    // has helped.
    double prevDiff = 0.0, damping = 1.0, progressDamping = 1.0, prevSize = current;
    for (;;) {
        fit.measured.push_back(current);
        double width = static_cast<double>(static_cast<int32_t>(w(current, dpi)));
        double diff = width - target;
        if (!first) {
            // Within 1.2 percent of the target is good enough. The first measurement is exempt, so
            // even an exact driver is measured twice.
            if (std::fabs(diff) / target < 0.012) break;
            // A step that made the error larger is taken back: the size and error from before it
            // return, and the next step is 0.6 times as strong. Repeated failures compound to 0.36
            // and so on.
            if (std::fabs(diff) > std::fabs(prevDiff)) {
                damping = damping * 0.6;
                current = prevSize;
                diff = prevDiff;
            } else {
                // Stops when the error has practically ceased to change, as with a driver whose
                // width does not depend on the size.
                if (std::fabs((diff - prevDiff) / (std::fabs(diff) + std::fabs(prevDiff))) <= 10.0 * utGetEps())
                    break;
                // After an improvement the damping restarts from the progress value, 0.85, then
                // 0.7225, and so on, which drops any earlier 0.6 penalties.
                progressDamping = progressDamping * 0.85;
                damping = progressDamping;
            }
        }
        first = false;
        // Comes after the undo, so a last measurement that turned out worse still ends at the
        // better, earlier size.
        if (remaining == 0) break;
        double size = current;
        prevDiff = diff;
        remaining = remaining - 1;
        // The tests compare sizes for exact equality, so the order of these operations matters
        // down to the last bit.
        current = size * (1.0 - damping * diff / (target + diff));
        // Remembers where the step began, so that the next round can return to it.
        prevSize = size;
    }
    fit.final_size = current;
    return fit;
}

// The width goal for a recognised font: the alphabet in encoding 1, kerning included, truncated to
// a whole number.
double afm_target(int index, int points, double dpi)
{
    return static_cast<double>(guiStringWidthDPI(kAlphabet, 1, index, points, dpi));
}

TEST(DeviceFontCache, ExactDriverMakesNoSizeChange)
{
    FittingDriver d;
    // Uses the same index 12 and encoding as the goal, so the error is 0 from the start.
    d.width = [](double size, double dpi) { return guiStringWidthDPI(kAlphabet, 1, 12, size, dpi); };
    Font font("Helvetica", 10.0);
    FontRec *device = uiGetDeviceFont(d.rec.window, font.f);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(device, font.f);
    // The step for a zero error leaves 10 at 10, and the second measurement then meets the
    // tolerance.
    EXPECT_EQ(d.measured_sizes, (std::vector<double>{10.0, 10.0}));
    EXPECT_EQ(d.measured_dpi, (std::vector<double>{72.0, 72.0}));
    EXPECT_EQ(d.measured_fonts, (std::vector<FontRec *>{device, device}));
    EXPECT_EQ(font_get_size(device), 10.0);
    EXPECT_EQ(font_get_units(device), 3);
    EXPECT_STREQ(font_get_name(device), "Helvetica");
}

TEST(DeviceFontCache, ProportionalDriverConvergesInOneStep)
{
    FittingDriver d;
    d.ppp = 2.0;
    // The requested 12.2 rounds to 12 points, and two pixels per point make 144 dpi.
    const double target = afm_target(32, 12, 144.0);
    d.width = [target](double size, double) { return 1.25 * target * size / 12.0; };
    Font font("Times", 12.2);
    FontRec *device = uiGetDeviceFont(d.rec.window, font.f);
    double width0 = static_cast<double>(static_cast<int32_t>(1.25 * target));
    double diff = width0 - target;
    // Keeps the form of the fitting formula, including the factor 1.0, because the size is
    // compared exactly below.
    double step = 12.0 * (1.0 - 1.0 * diff / (target + diff));
    ASSERT_EQ(d.measured_sizes.size(), 2u);
    EXPECT_EQ(d.measured_sizes[0], 12.0);
    EXPECT_EQ(d.measured_sizes[1], step);
    // The driver is 1.25 times too wide, so the size falls to about 12 / 1.25 = 9.6; truncating
    // the width causes the small difference.
    EXPECT_NEAR(step, 9.6, 0.01);
    EXPECT_EQ(d.measured_dpi, (std::vector<double>{144.0, 144.0}));
    EXPECT_EQ(font_get_size(device), step);
    EXPECT_EQ(font_get_size(font.f), 12.2); // the requested font is not touched
}

TEST(DeviceFontCache, FittingFollowsTheRuleForManyDrivers)
{
    struct Case {
        const char *what;
        const char *name;
        double size;
        int weight, angle;
        std::function<double(double, double)> width;
    };
    // The width functions lead the fitting through its different exits and undo steps. The
    // constant one, for example, stops at the second measurement because the error does not
    // change.
    const Case cases[] = {
        {"quadratic", "Helvetica", 10.0, 1, 0, [](double s, double) { return 9.0 * s * s; }},
        {"square root", "Times", 14.0, 3, 0, [](double s, double) { return 220.0 * std::sqrt(s); }},
        {"steps", "Palatino", 9.0, 1, 1, [](double s, double) { return 40.0 * std::floor(s * 1.3); }},
        {"saturating", "Courier", 20.0, 1, 0, [](double s, double) { return 900.0 * s / (s + 4.0); }},
        {"oscillating", "Bookman", 11.0, 2, 2,
         [](double s, double) { return 26.0 * s + 60.0 * std::sin(3.0 * s); }},
        {"unreachable", "Helvetica", 10.0, 1, 0, [](double s, double) { return 900.0 + 0.0 * s; }},
        {"coarse", "Times", 10.0, 1, 0, [](double s, double) { return 100.0 * std::round(s / 3.0); }},
        {"tiny", "AvantGarde", 2.0, 1, 0, [](double s, double) { return 1.0 + 2.5 * s; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FittingDriver d;
        d.width = c.width;
        Font font(c.name, c.size, c.weight, c.angle);
        int index = 0;
        ASSERT_EQ(guiDetermineAFMindex(font.f, &index), 1);
        // The fitting starts from the rounded point size, not from the requested one, so the
        // reference has to as well.
        int points = font_get_pointsize(font.f);
        Fit expect = reference_fit(points, afm_target(index, points, 72.0), 72.0, c.width);
        FontRec *device = uiGetDeviceFont(d.rec.window, font.f);
        // Compares the whole path and not just the result, so a rule that reaches the same size by
        // other steps fails.
        EXPECT_EQ(d.measured_sizes, expect.measured);
        EXPECT_EQ(font_get_size(device), expect.final_size);
        EXPECT_LE(d.measured_sizes.size(), 10u);
    }
}

TEST(DeviceFontCache, WorseningStepIsUndone)
{
    // Width grows much faster above the nominal size: the first step overshoots below, the
    // second brings it back from the restored size with damping 0.6.
    FittingDriver d;
    const double target = afm_target(12, 10, 72.0);
    // At 10 the width is 1.5 times the target, so the first step goes to about 6.67. There it is
    // only about 0.3 times the target, a larger error, so the step is undone and the next one goes
    // to about 8.
    d.width = [target](double s, double) { return s >= 10.0 ? target * 1.5 : target * std::pow(s / 10.0, 4.0) * 1.5; };
    Font font("Helvetica", 10.0);
    FontRec *device = uiGetDeviceFont(d.rec.window, font.f);
    Fit expect = reference_fit(10.0, target, 72.0, d.width);
    ASSERT_GE(d.measured_sizes.size(), 3u);
    EXPECT_EQ(d.measured_sizes, expect.measured);
    // The third size is a step of damping 0.6 from 10 again, not from the worse size.
    double w0 = static_cast<double>(static_cast<int32_t>(target * 1.5));
    double diff0 = w0 - target;
    // The first step has full strength.
    EXPECT_EQ(d.measured_sizes[1], 10.0 * (1.0 - 1.0 * diff0 / (target + diff0)));
    EXPECT_EQ(d.measured_sizes[2], 10.0 * (1.0 - 0.6 * diff0 / (target + diff0)));
    EXPECT_EQ(font_get_size(device), expect.final_size);
}

TEST(DeviceFontCache, AtMostNineChangesAndTenMeasurements)
{
    FittingDriver d;
    // Alternates between too wide and too narrow by large factors, never settling.
    d.width = [](double s, double) { return std::fmod(std::floor(s * 1000.0), 2.0) == 0.0 ? 3000.0 * s : 20.0 * s; };
    Font font("Helvetica", 10.0);
    uiGetDeviceFont(d.rec.window, font.f);
    Fit expect = reference_fit(10.0, afm_target(12, 10, 72.0), 72.0, d.width);
    EXPECT_EQ(d.measured_sizes, expect.measured);
    EXPECT_LE(d.measured_sizes.size(), 10u);
}

TEST(DeviceFontCache, NothingMeasuredKeepsTheNominalSize)
{
    {
        FittingDriver d; // measures 0 always
        Font font("Helvetica", 10.4);
        FontRec *device = uiGetDeviceFont(d.rec.window, font.f);
        // One zero width ends the fitting at once, and 10.4 has already been rounded to 10.
        EXPECT_EQ(d.measured_sizes, (std::vector<double>{10.0}));
        EXPECT_EQ(font_get_size(device), 10.0);
    }
    {
        FittingDriver d; // measures 0 once the size drops below 8
        double target = afm_target(12, 10, 72.0);
        // At 10 the width is double the target, so the first step goes to 5, where nothing is
        // measured; the size must return to 10 and not stay at 5.
        d.width = [target](double s, double) { return s < 8.0 ? 0.0 : 2.0 * target; };
        Font font("Helvetica", 10.0);
        FontRec *device = uiGetDeviceFont(d.rec.window, font.f);
        EXPECT_EQ(d.measured_sizes.size(), 2u);
        EXPECT_EQ(font_get_size(device), 10.0);
    }
    {
        FittingDriver d; // unknown font on a driver that measures nothing: target 0
        Font font("Lucida", 10.0);
        FontRec *device = uiGetDeviceFont(d.rec.window, font.f);
        EXPECT_EQ(d.measured_dpi, (std::vector<double>{72.0})); // only the reference measurement
        EXPECT_EQ(font_get_size(device), 10.0);
    }
    {
        FittingDriver d; // a zero-size font has an AFM target of 0
        d.width = [](double, double) { return 100.0; };
        // 0.2 rounds to 0 points, so the goal is 0 and the driver is not asked at all.
        Font font("Helvetica", 0.2);
        FontRec *device = uiGetDeviceFont(d.rec.window, font.f);
        EXPECT_TRUE(d.measured_sizes.empty());
        EXPECT_EQ(font_get_size(device), 0.0);
    }
}

TEST(DeviceFontCache, UnknownFontsFitToTheirOwnWidthAt72Dpi)
{
    FittingDriver d;
    // 1.5 pixels per point give 108 dpi for the fitting, while the goal is measured at 72.
    d.ppp = 1.5;
    // The device's width scales with dpi as a real font would, but 10% too wide at 108 dpi.
    d.width = [](double s, double dpi) { return 30.0 * s * dpi / 72.0 * (dpi == 72.0 ? 1.0 : 1.1); };
    Font font("Lucida Sans", 11.0, 2, 0);
    FontRec *device = uiGetDeviceFont(d.rec.window, font.f);
    ASSERT_GE(d.measured_dpi.size(), 3u);
    EXPECT_EQ(d.measured_dpi[0], 72.0);
    EXPECT_EQ(d.measured_sizes[0], 11.0);
    for (size_t i = 1; i < d.measured_dpi.size(); ++i) EXPECT_EQ(d.measured_dpi[i], 108.0);
    // The reference width is truncated before scaling: 330 times 1.5 is 495. The device first
    // measures 544 at 108 dpi, so the size has to come down slightly.
    double target = static_cast<double>(static_cast<int32_t>(30.0 * 11.0)) * 1.5;
    Fit expect = reference_fit(11.0, target, 108.0, d.width);
    // The first measurement only set the goal and is left out of the comparison.
    std::vector<double> fitted(d.measured_sizes.begin() + 1, d.measured_sizes.end());
    EXPECT_EQ(fitted, expect.measured);
    EXPECT_EQ(font_get_size(device), expect.final_size);
}

TEST(DeviceFontCache, LookupMatchesRoundedSizeNameWithoutCaseWeightAndAngle)
{
    FittingDriver d;
    d.width = [](double s, double) { return 26.0 * s; };
    WindowRec w = d.rec.window;
    EXPECT_EQ(wm_GetFontCache(w), nullptr);

    // Stored under size 10, since lookups compare rounded sizes.
    Font base("Helvetica", 10.4);
    FontRec *device = uiGetDeviceFont(w, base.f);
    DeviceFontCache cache = wm_GetFontCache(w);
    ASSERT_NE(cache, nullptr); // the first request creates the window's cache
    EXPECT_EQ(cache_entries(cache), 1);
    EXPECT_EQ(get_current_Window(), w);
    // The window was made current before its cache existed; the next request selects it.
    EXPECT_EQ(uiSetDeviceFontCache(nullptr), nullptr);
    uiGetDeviceFont(w, base.f);
    // Puts back the cache that it reports, so the state is unchanged.
    EXPECT_EQ(uiSetDeviceFontCache(cache), cache);

    const struct {
        const char *name;
        double size;
        int weight, angle;
        bool same;
    } cases[] = {
        {"Helvetica", 10.4, 1, 0, true}, {"HELVETICA", 10.0, 1, 0, true}, {"helvetica", 9.6, 1, 0, true},
        {"Helvetica", 10.5, 1, 0, false}, {"Helvetica", 10.0, 2, 0, false}, {"Helvetica", 10.0, 1, 1, false},
        {"Helvetica ", 10.0, 1, 0, false}, {"Times", 10.0, 1, 0, false},
    };
    long entries = 1;
    // 9.6 rounds to 10 and matches, while 10.5 rounds to 11 and does not. A trailing space makes a
    // different name, even though the AFM lookup ignores spaces.
    for (const auto &c : cases) {
        Font f(c.name, c.size, c.weight, c.angle);
        d.clear();
        FontRec *got = uiGetDeviceFont(w, f.f);
        if (c.same) {
            EXPECT_EQ(got, device) << c.name << " " << c.size;
            // A hit returns the fitted record without asking the driver again.
            EXPECT_TRUE(d.measured_sizes.empty());
        } else {
            EXPECT_NE(got, device) << c.name << " " << c.size;
            ++entries;
            // A later identical request finds it.
            EXPECT_EQ(uiGetDeviceFont(w, f.f), got);
        }
        // Each unmatched request adds exactly one entry, and the repeated request adds none.
        EXPECT_EQ(cache_entries(cache), entries);
        EXPECT_EQ(wm_GetFontCache(w), cache);
    }

    // Entries hold copies: keys and devices are never the caller's records.
    for (void *e = utGetNextSetElement(cache, nullptr); e; e = utGetNextSetElement(cache, e)) {
        DeviceFontEntry *entry = static_cast<DeviceFontEntry *>(e);
        EXPECT_NE(entry->key, entry->device);
        EXPECT_NE(entry->key, base.f);
        EXPECT_EQ(font_get_units(entry->device), 3);
    }
}

TEST(DeviceFontCache, EmptyAndDestroy)
{
    FittingDriver d;
    d.width = [](double s, double) { return 26.0 * s; };
    WindowRec w = d.rec.window;
    Font a("Helvetica", 10.0), b("Times", 12.0);
    uiGetDeviceFont(w, a.f);
    uiGetDeviceFont(w, b.f);
    DeviceFontCache cache = wm_GetFontCache(w);
    EXPECT_EQ(cache_entries(cache), 2);

    // Removes the entries but keeps the set itself, so the window's field stays valid.
    uiEmptyDeviceFontCache(cache);
    EXPECT_EQ(cache_entries(cache), 0);
    EXPECT_EQ(wm_GetFontCache(w), cache);
    d.clear();
    uiGetDeviceFont(w, a.f); // fitted anew
    EXPECT_FALSE(d.measured_sizes.empty());
    EXPECT_EQ(cache_entries(cache), 1);

    // Both calls accept null, which lets cleanup run for a window that never got a cache.
    uiEmptyDeviceFontCache(nullptr);
    uiDestroyDeviceFontCache(nullptr);

    // Destroying a cache that is not current leaves the current one alone.
    DeviceFontCache other = utCreateSet();
    uiDestroyDeviceFontCache(other);
    EXPECT_EQ(uiSetDeviceFontCache(cache), cache);

    uiDestroyDeviceFontCache(cache); // the current one
    // Destroying the current cache also makes no cache current, so later requests cannot reach the
    // freed set.
    EXPECT_EQ(uiSetDeviceFontCache(nullptr), nullptr);
    EXPECT_EQ(wm_GetFontCache(w), cache); // its owner clears the field
    // Without this the FittingDriver destructor would destroy the same cache a second time.
    wm_SetFontCache(w, nullptr);
}

TEST(DeviceFontCache, HostInstalledCacheIsUsed)
{
    FittingDriver d;
    d.width = [](double s, double) { return 26.0 * s; };
    DeviceFontCache mine = utCreateSet();
    // From here the window's field holds the set, and the FittingDriver destructor destroys it;
    // the test must not do so itself.
    wm_SetFontCache(d.rec.window, mine);
    Font a("Helvetica", 10.0);
    uiGetDeviceFont(d.rec.window, a.f);
    EXPECT_EQ(wm_GetFontCache(d.rec.window), mine);
    EXPECT_EQ(cache_entries(mine), 1);
}

TEST(DeviceFontCache, SetWindowFontSetsTheDeviceFont)
{
    FittingDriver d;
    d.width = [](double s, double) { return 26.0 * s; };
    Font a("Helvetica", 10.0);
    d.rec.clear();
    uiSetWindowFont(d.rec.window, a.f);
    // This second request finds the entry made by uiSetWindowFont, so it yields the very record
    // that should have been set.
    FontRec *device = uiGetDeviceFont(d.rec.window, a.f);
    // Both method names are let through, so a call to the wrong one would show up in the list.
    std::vector<std::string> set = d.rec.only({"SetUnadjWindowFont", "SetWindowFont"});
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0], "SetUnadjWindowFont(w, " + qztest::fmt(static_cast<const void *>(device)) + ")");
}

TEST(DeviceFontCache, AllocationFailuresLeaveAConsistentCache)
{
    FittingDriver d;
    d.width = [](double s, double) { return 26.0 * s; };
    WindowRec w = d.rec.window;
    Font a("Helvetica", 10.0);
    long size = 0;
    qztest::sweep_allocations(
        [&] {
            // Each run drops the cache first, so creating the set, copying the font and adding the
            // entry are all repeated under failure.
            uiDestroyDeviceFontCache(wm_GetFontCache(w));
            wm_SetFontCache(w, nullptr);
            uiGetDeviceFont(w, a.f);
        },
        [&](long, bool threw) {
            DeviceFontCache cache = wm_GetFontCache(w);
            // The field can still be null when making the set itself failed, and that counts as
            // empty.
            size = cache ? cache_entries(cache) : 0;
            // A failed request must leave no half-made entry; a completed one leaves exactly one.
            EXPECT_EQ(size, threw ? 0 : 1);
        });
    // Holds the count of the last run, which shows that the sweep ended with a request that
    // succeeded.
    EXPECT_EQ(size, 1);
}

} // namespace
