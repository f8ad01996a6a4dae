// Acceptance checks of the font subsystem through the public headers only: font records, the
// metric index, kerning, measurement, and the device-font fitting sequence worked out by hand.
#include "qzgui/qzgui.h"

#include "fault_injection.h"
#include "recording_driver.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Checks font records, metric lookup, kerning, text measurement and the fitting of device fonts.
// The early tests compare tables of literal values. The fitting tests put a scripted driver under
// a window: it answers extent requests from a chosen function and logs the size, resolution, cache
// contents and current window at each call. Expected sizes are computed with the same damping
// steps and compared exactly. Both the conversion host and the driver are reached through a static
// pointer, so only one of each can exist at a time. The alphabet below is the text used to compare
// widths during a fit.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Owns one font record for the length of a scope. Copying is deleted because two owners would
// destroy the same record twice.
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
    Font(const Font &) = delete;
    Font &operator=(const Font &) = delete;
};

long entries(DeviceFontCache cache)
{
    long n = 0;
    // A null element asks for the first entry, and a null result ends the walk.
    for (void *e = utGetNextSetElement(cache, nullptr); e; e = utGetNextSetElement(cache, e)) ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Font records

// Conversion that multiplies by a fixed factor and records its arguments.
struct FactorHost {
    // The host takes a plain function pointer, so convert finds its object through this static.
    static FactorHost *&self()
    {
        static FactorHost *p = nullptr;
        return p;
    }
    double factor = 4.0;
    std::vector<std::vector<double>> calls; // rect[0..3], from, to, ref top, left, bottom, right
    static void convert(double *rect, int from, int to, const struct Rect *ref)
    {
        self()->calls.push_back({rect[0], rect[1], rect[2], rect[3], double(from), double(to), double(ref->top),
                                 double(ref->left), double(ref->bottom), double(ref->right)});
        // Only the last rectangle value, the one that carries the size, is scaled; it was logged
        // before the change.
        rect[3] *= self()->factor;
    }
    FactorHost()
    {
        self() = this;
        qzFontHost h{nullptr, nullptr, convert};
        qz_fh_set_host(&h);
    }
    ~FactorHost()
    {
        // The host is removed before the pointer is cleared, as convert follows that pointer
        // without testing it.
        qz_fh_set_host(nullptr);
        self() = nullptr;
    }
};

TEST(AcceptFontRecord, UnitsStateMachine)
{
    // Each step: an action, then the expected (units, pending, size reported, invalid, conversions so far).
    FactorHost host;
    FontRec *f = create_font();
    // Cleared first so that the flag seen after the opening step comes from that step.
    font_setinvalid(f, 0);
    struct Step {
        const char *what;
        std::function<void()> act;
        int units, pending;
        double size;
        // The flag stays set until a step clears it, so steps in between report 1 even when they
        // changed nothing themselves.
        int invalid;
        size_t converts;
    };
    // The steps share one font and one host, so their order matters. The size starts at 10 in unit
    // 3; the first conversion makes it 40 and the second 160. While a change is pending the size
    // reads as -1, and giving a new size ends the change without a conversion.
    const Step steps[] = {
        {"to unit 2 without reference", [&] { font_set_units(f, 2); }, 2, 1, -1.0, 1, 0},
        {"again unit 2", [&] { font_set_units(f, 2); }, 2, 1, -1.0, 1, 0},
        // Unit 2 no longer involved: settles at once, from the units the change started in.
        {"to inches while pending", [&] { font_set_units(f, 0); }, 0, 0, 40.0, 1, 1},
        {"reference set, nothing pending", [&] { set_font_height_reference(f, 50); }, 0, 0, 40.0, 1, 1},
        {"clear invalid", [&] { font_setinvalid(f, 0); }, 0, 0, 40.0, 0, 1},
        {"same reference: nothing", [&] { set_font_height_reference(f, 50); }, 0, 0, 40.0, 0, 1},
        {"other reference, not unit 2", [&] { set_font_height_reference(f, 60); }, 0, 0, 40.0, 0, 1},
        {"to unit 2 with reference: at once", [&] { font_set_units(f, 2); }, 2, 0, 160.0, 1, 2},
        {"clear invalid", [&] { font_setinvalid(f, 0); }, 2, 0, 160.0, 0, 2},
        {"reference change in unit 2 invalidates", [&] { set_font_height_reference(f, 70); }, 2, 0, 160.0, 1, 2},
        {"reference -1, then to points pending", [&] {
             // Without a reference the step out of unit 2 cannot be converted, so it stays pending
             // even though the target is points.
             set_font_height_reference(f, -1);
             font_set_units(f, 3);
         }, 3, 1, -1.0, 1, 2},
        {"size given ends the pending change", [&] { font_set_size(f, 12.0); }, 3, 0, 12.0, 1, 2},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(font_get_units(f), s.units);
        EXPECT_EQ(f->units_pending, s.pending);
        EXPECT_EQ(font_get_size(f), s.size);
        EXPECT_EQ(font_getinvalid(f), s.invalid);
        EXPECT_EQ(host.calls.size(), s.converts);
    }
    // The settling conversions were from the units the size was in, with the reference rectangle.
    ASSERT_EQ(host.calls.size(), 2u);
    // The first conversion goes from unit 3 to unit 0, so the detour through unit 2 left no trace.
    // The bottom of the rectangle carries the height reference: -1 when none is set, 60 in the
    // next one.
    EXPECT_EQ(host.calls[0], (std::vector<double>{0, 0, 0, 10.0, 3, 0, 0, 0, -1, 1}));
    EXPECT_EQ(host.calls[1], (std::vector<double>{0, 0, 0, 40.0, 0, 2, 0, 0, 60, 1}));

    // While pending, the point size converts the stored size from the current units.
    font_set_units(f, 2); // 3 -> 2, no reference: pending, size 12 still in points
    host.calls.clear();
    EXPECT_EQ(font_get_pointsize(f), 48); // 12 x 4 + 0.5
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0], (std::vector<double>{0, 0, 0, 12.0, 2, 3, 0, 0, -1, 1}));

    // A copy carries the pending state but no system font.
    int sys = 0;
    font_setsysptr(f, &sys);
    FontRec *c = copy_font(f);
    EXPECT_EQ(c->units_pending, 1);
    EXPECT_EQ(c->prev_units, 3);
    EXPECT_EQ(font_getsysptr(c), nullptr);
    EXPECT_EQ(font_getinvalid(c), 1);
    destroy_font(c);
    font_setsysptr(f, nullptr);
    destroy_font(f);
}

TEST(AcceptFontRecord, NamesAndFixedWidth)
{
    const struct {
        const char *name;
        bool fixed;
    } cases[] = {
        {"FixedWidth", true}, {"fixedwidth", true}, {"FIXEDWIDTH", true}, {"fixedWidth", true},
        {"FixedWidth ", false}, {"Fixed Width", false}, {"FixedWidt", false}, {"", false},
    };
    // The root string supplies the real family behind the placeholder name; the whole name has to
    // match it, in any letter case.
    qz_gh_set_root_string("FixedWidthFontName", "Andale Mono");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FontRec *f = create_font();
        font_set_name(f, c.name);
        EXPECT_STREQ(font_get_name(f), c.name);
        if (c.fixed) {
            EXPECT_EQ(f->system_name, nullptr);
            char *a = font_get_system_name(f);
            EXPECT_STREQ(a, "Andale Mono");
            font_setinvalid(f, 0);
            qz_gh_set_root_string("FixedWidthFontName", "Times");
            EXPECT_STREQ(font_get_system_name(f), "Times"); // resolved anew at each call
            // A changed resource shows up in the returned name but does not mark the font invalid.
            EXPECT_EQ(font_getinvalid(f), 0);
            int index = -1;
            EXPECT_EQ(guiDetermineAFMindex(f, &index), 1);
            // Index 32 is Times-Roman, so the metric lookup follows the resolved name and not the
            // placeholder.
            EXPECT_EQ(index, 32);
            // Put back for the next round of the loop, which expects the first family again.
            qz_gh_set_root_string("FixedWidthFontName", "Andale Mono");
        } else {
            EXPECT_STREQ(font_get_system_name(f), c.name);
            // The two names are separate strings with equal text.
            EXPECT_NE(font_get_system_name(f), font_get_name(f));
        }
        destroy_font(f);
    }
    // The resource is global, so it is removed before other tests run.
    qz_gh_set_root_string("FixedWidthFontName", nullptr);
}

TEST(AcceptFontRecord, CompareAndPointSize)
{
    const struct {
        const char *a, *b;
        // Sizes are compared as rounded points: 10.4 and 9.6 both give 10 and match, while 10.49
        // gives 10 and 10.5 gives 11. Names are compared with letter case here.
        double sa, sb;
        int wb, ab;
        int same;
    } cases[] = {
        {"helvetica", "helvetica", 10.0, 10.0, 1, 0, 1}, {"Helvetica", "helvetica", 10.0, 10.0, 1, 0, 0},
        {"Times", "Times", 10.4, 9.6, 1, 0, 1},           {"Times", "Times", 10.49, 10.5, 1, 0, 0},
        {"Times", "Times", 12.0, 12.0, 3, 0, 0},           {"Times", "Times", 12.0, 12.0, 1, 2, 0},
    };
    for (const auto &c : cases) {
        Font a(c.a, c.sa), b(c.b, c.sb, c.wb, c.ab);
        EXPECT_EQ(font_compare(a.f, b.f), c.same) << c.a << " " << c.b << " " << c.sa << " " << c.sb;
    }
    Font p(" ", 10.5), q(" ", 10.49);
    EXPECT_EQ(font_get_pointsize(p.f), 11);
    EXPECT_EQ(font_get_pointsize(q.f), 10);
}

// ---------------------------------------------------------------------------------------------
// Metric index and tables

TEST(AcceptAfm, AllFortyFourNames)
{
    // Eleven families of four styles each: regular, bold, slanted, bold slanted. A family without
    // separate styles repeats one name in its four places.
    const char *const names[44] = {
        "AvantGarde-Book", "AvantGarde-Demi", "AvantGarde-BookOblique", "AvantGarde-DemiOblique",
        "Bookman-Light", "Bookman-Demi", "Bookman-LightItalic", "Bookman-DemiItalic",
        "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
        "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
        "Helvetica-Narrow", "Helvetica-Narrow-Bold", "Helvetica-Narrow-Oblique", "Helvetica-Narrow-BoldOblique",
        "NewCenturySchlbk-Roman", "NewCenturySchlbk-Bold", "NewCenturySchlbk-Italic",
        "NewCenturySchlbk-BoldItalic", "Palatino-Roman", "Palatino-Bold", "Palatino-Italic",
        "Palatino-BoldItalic", "Symbol", "Symbol", "Symbol", "Symbol",
        "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
        "ZapfChancery-MediumItalic", "ZapfChancery-MediumItalic", "ZapfChancery-MediumItalic",
        "ZapfChancery-MediumItalic", "ZapfDingbats", "ZapfDingbats", "ZapfDingbats", "ZapfDingbats",
    };
    for (int i = 0; i < 44; ++i) EXPECT_STREQ(guiGetAfmFontName(i), names[i]) << i;
}

TEST(AcceptAfm, IndexFromNameWeightAndAngle)
{
    const struct {
        const char *name;
        // The index is four times the family, plus 1 for bold, plus 2 for slanted: Helvetica with
        // weight 3 and angle 2 gives 12 + 1 + 2 = 15. An unknown name reports 0 but still yields a
        // Courier index in the requested style, so NoSuchFont in bold slanted gives 8 + 3 = 11.
        int weight, angle, index, recognised;
    } cases[] = {
        {"Helvetica", 3, 2, 15, 1},
        {"helvetica narrow", 1, 0, 12, 1},
        {"Arial", 1, 0, 12, 1},
        {"Times New Roman", 1, 0, 32, 1},
        {"New Century Schoolbook", 1, 0, 20, 1},
        {"NoSuchFont", 1, 0, 8, 0},
        {"NoSuchFont", 1, 1, 10, 0},
        {"NoSuchFont", 2, 2, 11, 0},
        {"", 1, 0, 0, 1},
        {"Symbol", 3, 2, 31, 1},
        {"Times", 1, 0, 32, 1},
        {"Avant Garde", 1, 0, 0, 1},
        {"Courier New", 1, 0, 8, 1},
        {"cOURIERnEW", 2, 0, 9, 1},
        {"H", 1, 0, 12, 1},               // shorter key: only its own length compared
        {"Helvetica-Narrow-Bold", 1, 0, 12, 1},
        {"Bookman", 2, 1, 7, 1},
        {"Palatino", 0, 3, 24, 1},        // weight 0 and angle 3 select nothing
        {"Zapf Dingbats", 1, 0, 40, 1},
        {"TimesNewRomanPS", 1, 0, 8, 0},  // "TimesNewRom" is not "Times-Roman", nor an alias
        {"Arial Narrow", 1, 0, 8, 0},     // aliases compare the whole key
        {"timesnewroman", 3, 1, 35, 1},
    };
    for (const auto &c : cases) {
        Font font(c.name, 10.0, c.weight, c.angle);
        // No valid index is negative, so a lookup that left the output alone would be noticed.
        int index = -5;
        EXPECT_EQ(guiDetermineAFMindex(font.f, &index), c.recognised) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
}

// The cast keeps codes above 127 as single bytes.
std::string one(int code) { return std::string(1, static_cast<char>(code)); }

TEST(AcceptAfm, TellingRowsThroughMeasurement)
{
    // At size 1000 and 72 dpi one unit is one dot: width, ascent and descent of one code.
    const struct {
        // enc selects the encoding and can change the glyph: code 45 is 333 wide under 0 but 584
        // under 1. Bottom is relative to the baseline, so a negative value reaches below it.
        int index, code, enc, width, top, bottom;
    } rows[] = {
        {12, 65, 0, 667, 718, 0},      {12, 65, 1, 667, 718, 0},     {12, 103, 0, 556, 538, -220},
        {12, 103, 1, 556, 538, -220},  {12, 95, 0, 556, -75, -125},  {12, 95, 1, 556, -75, -125},
        {12, 94, 0, 469, 688, 264},    {12, 94, 1, 469, 688, 264},   {12, 45, 0, 333, 322, 232},
        {12, 45, 1, 584, 289, 216},    {12, 233, 0, 778, 737, -19},  {12, 233, 1, 556, 734, -15},
        {12, 32, 0, 278, 0, 0},        {12, 32, 1, 278, 0, 0},       {12, 1, 0, 1000, 1000, 0},
        {12, 1, 1, 1000, 1000, 0},     {16, 65, 0, 547, 718, 0},     {16, 65, 1, 547, 718, 0},
        {32, 103, 0, 500, 460, -218},  {32, 103, 1, 500, 460, -218}, {8, 103, 0, 600, 441, -157},
        {8, 103, 1, 600, 441, -157},   {28, 97, 0, 631, 500, -18},   {28, 97, 1, 631, 500, -18},
        {29, 97, 0, 631, 500, -18},    {30, 97, 1, 631, 500, -18},   {31, 97, 0, 631, 500, -18},
        {12, 160, 1, 278, 0, 0},       {12, 173, 1, 333, 322, 232},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "index " << r.index << " code " << r.code << " enc " << r.enc);
        std::string t = one(r.code);
        EXPECT_EQ(guiStringWidthDPI(t.c_str(), r.enc, r.index, 1000.0, 72.0), static_cast<uint32_t>(r.width));
        EXPECT_EQ(guiAfmStringWidth(t.c_str(), r.enc, r.index), r.width);
        int top = 0, bottom = 0;
        guiStringExtremeAscentDescentPoints(t.c_str(), &top, &bottom, r.enc, r.index, 1000.0);
        EXPECT_EQ(top, r.top);
        // The descent is reported without its sign: -220 comes back as 220, and a glyph that
        // floats 264 above the baseline also reports 264.
        EXPECT_EQ(bottom, std::abs(r.bottom));
    }
}

TEST(AcceptAfm, HeightAndDescentOfEveryIndex)
{
    // Indexed by family, then style, then height and descent. Index 13 is family 3, style 1, so
    // 962 and 228.
    const int hd[11][4][2] = {
        {{955, 222}, {1021, 251}, {955, 222}, {1021, 251}}, {{928, 251}, {934, 243}, {893, 222}, {941, 220}},
        {{805, 157}, {801, 206}, {805, 157}, {801, 206}},   {{931, 225}, {962, 228}, {931, 225}, {962, 228}},
        {{931, 225}, {962, 228}, {931, 225}, {962, 228}},   {{980, 215}, {1007, 221}, {968, 227}, {990, 220}},
        {{927, 283}, {924, 266}, {918, 276}, {926, 271}},   {{1010, 293}, {1010, 293}, {1010, 293}, {1010, 293}},
        {{898, 218}, {935, 218}, {883, 217}, {921, 218}},   {{831, 314}, {831, 314}, {831, 314}, {831, 314}},
        {{820, 143}, {820, 143}, {820, 143}, {820, 143}},
    };
    for (int i = 0; i < 44; ++i) {
        EXPECT_EQ(guiStringHeightPoints(i, 1000.0), static_cast<uint32_t>(hd[i / 4][i % 4][0])) << i;
        EXPECT_EQ(guiStringDescentPoints(i, 1000.0), hd[i / 4][i % 4][1]) << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Kerning

TEST(AcceptKerning, TellingPairsAndTexts)
{
    const char *pairs[] = {"AV", "AT", "VA", "To", "LT", "P,", " Y", "' ", "f'", "WA"};
    const struct {
        int index;
        // One value per text in pairs, in the same order. The rows for 16 and 18 differ although
        // both are narrow fonts: 18 has the values of 12.
        int v[10];
    } rows[] = {
        {12, {-70, -120, -80, -120, -110, -180, -90, -70, 50, -50}},
        {13, {-80, -90, -80, -80, -90, -120, -120, -80, 30, -60}},
        {16, {-56, -97, -65, -97, -89, -147, -73, -56, 41, -40}},
        {18, {-70, -120, -80, -120, -110, -180, -90, -70, 50, -50}},
        {32, {-135, -111, -135, -80, -92, -111, -90, -74, 55, -120}},
        {33, {-145, -95, -135, -92, -92, -92, -55, -74, 55, -120}},
        {24, {-111, -74, -111, -92, -74, -129, -18, 0, 55, -92}},
        {4, {-56, 1, -66, 15, 28, -55, 0, 0, 0, -64}},
    };
    for (const auto &r : rows)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(guiAfmStringKerning(pairs[i], r.index), r.v[i]) << r.index << " '" << pairs[i] << "'";

    const struct {
        int index;
        const char *text;
        // Sums run over neighbouring characters: AVA is -70 for AV and -80 for VA, so -150, and
        // AVAVA is twice that. Indices outside 0 to 43 give 0. A plain hyphen after T has no
        // kerning, whereas code 0xAD gives -140.
        int sum;
    } texts[] = {
        {12, "AV", -70}, {12, "AVA", -150}, {12, "A", 0}, {12, "", 0}, {8, "AVA", 0}, {44, "AVA", 0},
        {12, " Y", -90}, {12, "\xa0Y", -90}, {12, "T-", 0}, {12, "T\xad", -140}, {24, "r'", 74},
        {33, "Ty", -74}, {1000, "AV", 0}, {-3, "AV", 0}, {12, "AVAVA", -300}, {31, "AV", 0},
    };
    for (const auto &t : texts) EXPECT_EQ(guiAfmStringKerning(t.text, t.index), t.sum) << t.index << " " << t.text;
}

TEST(AcceptKerning, SharedAndEmptyTables)
{
    // Equal tables as stated, and no pairs at all for Courier, Symbol and ZapfDingbats.
    const int same[][2] = {{0, 2}, {1, 3}, {12, 14}, {13, 15}, {12, 18}, {13, 19}, {36, 37}, {36, 38}, {36, 39}};
    const int none[] = {8, 9, 10, 11, 28, 29, 30, 31, 40, 41, 42, 43};
    // The third byte stays 0 and ends the text. Both loops start at 1 because a zero code would
    // cut the pair short.
    char t[3] = {0, 0, 0};
    for (int a = 1; a < 256; ++a)
        for (int b = 1; b < 256; ++b) {
            t[0] = static_cast<char>(a);
            t[1] = static_cast<char>(b);
            // ASSERT ends the test at the first mismatch, which keeps a wrong table from printing
            // tens of thousands of failures.
            for (const auto &p : same)
                ASSERT_EQ(guiAfmStringKerning(t, p[0]), guiAfmStringKerning(t, p[1])) << p[0] << " " << a << " " << b;
            for (int i : none) ASSERT_EQ(guiAfmStringKerning(t, i), 0) << i << " " << a << " " << b;
            if (a == 45 || b == 45) {
                ASSERT_EQ(guiAfmStringKerning(t, 12), 0) << a << " " << b; // minus has no pairs
            }
        }
    // A pair with space kerns the same under the no-break space, on either side.
    for (int index : {0, 12, 13, 16, 24, 32, 33, 36})
        for (int c = 1; c < 256; ++c) {
            std::string x = one(c);
            // The strings are joined at run time, so x cannot be read as further digits of the hex
            // escape.
            ASSERT_EQ(guiAfmStringKerning((" " + x).c_str(), index), guiAfmStringKerning(("\xa0" + x).c_str(), index));
            ASSERT_EQ(guiAfmStringKerning((x + " ").c_str(), index), guiAfmStringKerning((x + "\xa0").c_str(), index));
        }
}

// ---------------------------------------------------------------------------------------------
// Measurement

TEST(AcceptMeasure, WidthsHeightsAndExtremes)
{
    const struct {
        const char *text;
        int enc, index;
        double size, dpi;
        // Widths are truncated, not rounded: AV is 667 + 667 - 70 = 1264 units, which at 10 points
        // and 72 dpi is 12.64 and comes out as 12.
        uint32_t width;
    } widths[] = {
        {"AV", 0, 12, 10.0, 72.0, 12},   // 12.64
        {"AV", 0, 12, 10.0, 144.0, 25},  // 25.28
        {"", 0, 12, 10.0, 72.0, 0},
        {"-", 0, 12, 1000.0, 72.0, 333},
        {"-", 1, 12, 1000.0, 72.0, 584},
        {"-", 0x200, 12, 1000.0, 72.0, 333}, // low 8 bits 0: built-in encoding
        {"AVA", 0, 12, 12.0, 96.0, 29},  // 1851 x 12 x 4/3 / 1000 = 29.616
        // Cases where another grouping of the same product truncates one lower.
        {"x", 0, 12, 64.8, 100.0, 45},
        {"W", 0, 12, 45.0, 100.0, 59},
        {"\x01\x02", 1, 12, 10.0, 72.0, 20},
    };
    for (const auto &w : widths) {
        SCOPED_TRACE(testing::Message() << "'" << w.text << "' " << w.size << " " << w.dpi);
        EXPECT_EQ(guiStringWidthDPI(w.text, w.enc, w.index, w.size, w.dpi), w.width);
        // The points variant has no resolution argument, so it can only be compared where one dot
        // is one point.
        if (w.dpi == 72.0) {
            EXPECT_EQ(guiStringWidthPoints(w.text, w.enc, w.index, w.size), w.width);
        }
    }
    // Height is 931 units for this font, so 9.31 is cut to 9. At twice the resolution 18.62 is cut
    // to 18, which is not the same as 9 doubled and then corrected.
    EXPECT_EQ(guiStringHeightPoints(12, 10.0), 9u);
    EXPECT_EQ(guiStringDescentPoints(12, 10.0), 2);
    EXPECT_EQ(guiStringHeightDPI(12, 10.0, 144.0), 18u);
    EXPECT_EQ(guiStringDescentDPI(12, 3.2, 100.0), 1); // 225 x 3.2 x (100/72) / 1000 = 1.0000...

    const struct {
        const char *text;
        // Each extreme is taken over the whole text on its own: the underscore followed by code 1
        // takes its ascent of 1000 from one character and its descent of 125 from the other. A
        // lone underscore keeps its negative ascent.
        int ascent, descent;
    } extremes[] = {
        {"gx", 538, 220}, {"xg", 538, 220}, {"x", 523, 0}, {"_", -75, 125}, {"", 0, 0}, {"\x01", 1000, 0},
        {"_\x01", 1000, 125},
    };
    for (const auto &e : extremes) {
        // Unusual start values show that both outputs are written even for the empty text, which
        // gives 0 and 0.
        int a = -7, d = -7;
        guiStringExtremeAscentDescentDPI(e.text, &a, &d, 0, 12, 1000.0, 72.0);
        EXPECT_EQ(a, e.ascent) << e.text;
        EXPECT_EQ(d, e.descent) << e.text;
    }
    // The reference alphabet, from the AFM widths (no pairs between its neighbours).
    EXPECT_EQ(guiAfmStringWidth(kAlphabet, 1, 12), 30339);
    EXPECT_EQ(guiAfmStringKerning(kAlphabet, 12), 0);
    EXPECT_EQ(guiStringWidthDPI(kAlphabet, 1, 12, 10.0, 108.0), 455u); // 455.085
    EXPECT_EQ(guiStringWidthDPI(kAlphabet, 1, 32, 10.0, 72.0), 292u);  // 29275
}

// ---------------------------------------------------------------------------------------------
// Device font cache and fitting

// A driver whose n-th measurement during the fit is given by a function of n, the size and
// the resolution; measurements at 72 dpi before the fit give the unknown-font target.
struct ScriptDriver {
    // The driver callbacks are plain functions and find the running script through this pointer.
    static ScriptDriver *&self()
    {
        static ScriptDriver *p = nullptr;
        return p;
    }
    qztest::RecordingDriver rec;
    double ppp = 2.0;         // the fit measures at 144 dpi; 72 dpi is the unknown-font reference
    double reference = 500.0; // width of an unknown font at 72 dpi
    std::function<double(size_t n, double size, double dpi)> width;
    std::vector<double> sizes; // device size at each fitting measurement
    std::vector<double> dpis;
    std::vector<double> reference_sizes;
    bool reference_after_fit = false;
    std::vector<long> entries_seen;
    std::vector<WindowRec> current_seen;

    static void extent(WindowRec w, struct FontRec_tag *font, const char *text, double dpi, Rect *r)
    {
        ScriptDriver *d = self();
        EXPECT_STREQ(text, kAlphabet);
        // Taken at the moment of measuring, since the test on caching asks what was in place by
        // then. -1 means that the window had no cache at all.
        d->entries_seen.push_back(wm_GetFontCache(w) ? entries(wm_GetFontCache(w)) : -1);
        d->current_seen.push_back(get_current_Window());
        r->top = 3;
        r->bottom = 9;
        // A left edge away from 0 means that the width has to be computed as right minus left;
        // taking right alone would be 20 dots short.
        r->left = -20;
        double s = font_get_size(font);
        // A request at 72 dpi counts as the reference measurement of an unknown font. At 1 pixel
        // per point the fit itself runs at 72 dpi, so there every request counts as a fitting one.
        if (dpi == 72.0 && d->ppp != 1.0) {
            if (!d->sizes.empty()) d->reference_after_fit = true;
            d->reference_sizes.push_back(s);
            r->right = r->left + static_cast<int32_t>(d->reference);
            return;
        }
        d->dpis.push_back(dpi);
        // The count is read before this size is appended, so n starts at 0. The scripted width is
        // cut to whole dots.
        r->right = r->left + static_cast<int32_t>(d->width(d->sizes.size(), s, dpi));
        d->sizes.push_back(s);
    }
    static double pixels_per_point(WindowRec) { return self()->ppp; }
    ScriptDriver()
    {
        self() = this;
        // Only these two entries of the recording driver's method table are replaced.
        swm_GetDeviceFontExtent(rec.methods, extent);
        swm_PixelsPerPoint(rec.methods, pixels_per_point);
    }
    ~ScriptDriver()
    {
        // rec is destroyed after this body, so the cache is released and the window's slot emptied
        // while the window still exists.
        uiDestroyDeviceFontCache(wm_GetFontCache(rec.window));
        wm_SetFontCache(rec.window, nullptr);
        self() = nullptr;
    }
    // Lets one driver serve a second request. The flag for a late reference measurement is not
    // reset.
    void clear()
    {
        sizes.clear();
        dpis.clear();
        reference_sizes.clear();
        entries_seen.clear();
        current_seen.clear();
    }
};

std::function<double(size_t, double, double)> script(std::vector<double> w)
{
    // Past the end the last width repeats, so an extra measurement shows up as a wrong count and
    // not as a bad read. The list must not be empty.
    return [w](size_t n, double, double) { return n < w.size() ? w[n] : w.back(); };
}

// Sizes of a run of improving measurements with the given differences from a target of 1000.
std::vector<double> improving(double start, const std::vector<double> &diffs)
{
    std::vector<double> s{start};
    // The damping is 1 for the first change, then 0.85, then 0.7225. With differences of 500 and
    // 460 the size goes from 10 to 6.667 and then to about 4.881. There is one change fewer than
    // there are measurements.
    double progress = 1.0;
    for (size_t k = 0; k + 1 < diffs.size(); ++k) {
        double damping = progress;
        // Written in the order of operations that the exact comparisons need; regrouping the
        // product could alter the last bit.
        s.push_back(s.back() * (1.0 - damping * diffs[k] / (1000.0 + diffs[k])));
        progress = progress * 0.85;
    }
    return s;
}

TEST(AcceptDeviceFont, FittingSequencesWorkedByHand)
{
    // Unknown font: target = 500 at 72 dpi x 2 pixels per point = 1000; fit at 144 dpi.
    const double s_a = 10.0 * (1.0 - 1.0 * 250.0 / (1000.0 + 250.0));            // after 1250
    const double s_b = s_a * (1.0 - 0.85 * 100.0 / (1000.0 + 100.0));             // after 1100
    // A worse measurement goes back to the size before the step and repeats that step with 0.6 of
    // its damping. It starts from 8 with the earlier difference of 100, which gives about 7.629.
    const double s_c = s_a * (1.0 - (0.85 * 0.6) * 100.0 / (1000.0 + 100.0));     // undo, 0.6 of it
    // The cut to 0.6 applies only to the repeated step; once a measurement improves, the damping
    // carries on from the 0.85 series at 0.7225.
    const double s_d = s_c * (1.0 - (0.85 * 0.85) * 50.0 / (1000.0 + 50.0));      // progress again
    const double t_a = 10.0 * (1.0 - 0.6 * 250.0 / (1000.0 + 250.0));             // first undo from 10
    // A second failure in a row shrinks the same step again, still from 10: 8.8 after the first
    // and 9.28 after the second.
    const double t_b = 10.0 * (1.0 - (0.6 * 0.6) * 250.0 / (1000.0 + 250.0));     // second undo from 10
    const double s_e = s_a * (1.0 - 0.85 * 12.0 / (1000.0 + 12.0));
    const double u_a = 10.0 * (1.0 - 1.0 * 100.0 / (1000.0 + 100.0));

    std::vector<double> diffs10;
    // The differences fall from 500 to 140, so each measurement improves and none comes within 12
    // of the target. The run can then end only at the limit of ten.
    for (int k = 0; k < 10; ++k) diffs10.push_back(500.0 - 40.0 * k);
    std::vector<double> long_run = improving(10.0, diffs10);
    std::vector<double> widths10;
    for (double d : diffs10) widths10.push_back(1000.0 + d);
    std::vector<double> widths_last_worse = widths10;
    // A difference of 900 after one of 180 is worse, and no measurement is left to try a smaller
    // step, so the result goes back to the size before it.
    widths_last_worse[9] = 1900.0;

    const struct Case {
        const char *what;
        // Tolerance is strict: against a target of 1000, a difference of 11 ends the fit and 12
        // does not. An exact first measurement is still followed by a second one.
        std::vector<double> widths;
        std::vector<double> sizes;
        double final_size;
    } cases[] = {
        {"exact: one step of factor 1, stop at the second", {1000.0, 1000.0}, {10.0, 10.0}, 10.0},
        {"proportional: one step, within 1.2%", {1250.0, 1000.0}, {10.0, s_a}, s_a},
        {"just inside 1.2%", {1250.0, 1011.0}, {10.0, s_a}, s_a},
        {"1.2% is not inside", {1250.0, 1012.0, 1000.0}, {10.0, s_a, s_e}, s_e},
        {"worse step undone, then progress", {1250.0, 1100.0, 700.0, 1050.0, 1005.0},
         {10.0, s_a, s_b, s_c, s_d}, s_d},
        {"two worse steps in a row", {1250.0, 600.0, 1300.0, 1010.0}, {10.0, s_a, t_a, t_b}, t_b},
        {"no movement stops", {1100.0, 1100.0}, {10.0, u_a}, u_a},
        {"ten measurements, nine changes", widths10, long_run, long_run[9]},
        {"last measurement worse: its step undone", widths_last_worse, long_run, long_run[8]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptDriver d;
        d.width = script(c.widths);
        // 10.2 rounds to 10 points, the size at which each sequence starts.
        Font font("Lucida Bright", 10.2);
        FontRec *device = uiGetDeviceFont(d.rec.window, font.f);
        // An assertion, because the loop below indexes both lists with the expected count.
        ASSERT_EQ(d.sizes.size(), c.sizes.size());
        for (size_t i = 0; i < c.sizes.size(); ++i) EXPECT_EQ(d.sizes[i], c.sizes[i]) << "measurement " << i;
        EXPECT_EQ(font_get_size(device), c.final_size);
        for (double dpi : d.dpis) EXPECT_EQ(dpi, 144.0);
        EXPECT_EQ(d.reference_sizes, (std::vector<double>{10.0})); // once, first, on the device font
        EXPECT_FALSE(d.reference_after_fit);
        // The fit works on the device font only; the caller's record keeps its fractional size.
        EXPECT_EQ(font_get_size(font.f), 10.2);
        EXPECT_EQ(font_get_units(device), 3);
    }
}

TEST(AcceptDeviceFont, AfmTargetForKnownFonts)
{
    // Helvetica 10.4 pt requested: 10 pt; at 1.5 pixels per point the target is 455 dots at 108 dpi.
    const double p1 = 10.0 * (1.0 - 1.0 * 113.0 / (455.0 + 113.0)); // 56.875 s: 568 at 10
    // Quadratic driver 4 s^2: 400 at 10 (diff -55); 517 at 11.375 (worse: undone, damping 0.6);
    // 468 (diff 13, damping 0.85 next); 446 (diff -9, damping 0.7225 next); 459 (within 1.2%).
    const double q1 = 10.0 * (1.0 - 1.0 * -55.0 / (455.0 + -55.0));
    const double q2 = 10.0 * (1.0 - 0.6 * -55.0 / (455.0 + -55.0));
    const double q3 = q2 * (1.0 - 0.85 * 13.0 / (455.0 + 13.0));
    const double q4 = q3 * (1.0 - (0.85 * 0.85) * -9.0 / (455.0 + -9.0));
    // Confirms that the driver formula gives the widths the sizes above were worked out from. A
    // slip in that arithmetic then fails here and not as a puzzling fit.
    for (const auto &q : {std::make_pair(q1, 517), std::make_pair(q2, 468), std::make_pair(q3, 446),
                          std::make_pair(q4, 459)})
        ASSERT_EQ(static_cast<int>(4.0 * q.first * q.first), q.second) << q.first;
    ASSERT_EQ(static_cast<int>(56.875 * p1), 455);
    struct Case {
        const char *what;
        // The first driver measures with the library's own metrics and so is on target at once;
        // the others answer by formula.
        std::function<double(size_t, double, double)> width;
        std::vector<double> sizes;
    };
    const Case cases[] = {
        {"exact", [](size_t, double s, double dpi) { return double(guiStringWidthDPI(kAlphabet, 1, 12, s, dpi)); },
         {10.0, 10.0}},
        {"proportional", [](size_t, double s, double) { return 56.875 * s; }, {10.0, p1}},
        {"quadratic", [](size_t, double s, double) { return 4.0 * s * s; }, {10.0, q1, q2, q3, q4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptDriver d;
        d.ppp = 1.5;
        d.width = c.width;
        Font font("Helvetica", 10.4);
        FontRec *device = uiGetDeviceFont(d.rec.window, font.f);
        EXPECT_TRUE(d.reference_sizes.empty()); // a known font needs no reference width
        for (double dpi : d.dpis) EXPECT_EQ(dpi, 108.0);
        EXPECT_EQ(d.sizes, c.sizes);
        EXPECT_EQ(font_get_size(device), c.sizes.back());
    }
}

TEST(AcceptDeviceFont, EntryIsCachedBeforeFittingAndWindowIsCurrent)
{
    ScriptDriver d;
    d.width = script({1000.0, 1000.0});
    WindowRec other = wr_Create();
    swr_winMethods(other, d.rec.methods);
    // Another window is made current first, so that a switch to the measuring window can be seen.
    set_current_Window(other);
    Font font("Lucida", 10.0);
    FontRec *device = uiGetDeviceFont(d.rec.window, font.f);
    // Every measurement (the reference one included) already sees the new entry and the window current.
    ASSERT_EQ(d.entries_seen.size(), 3u);
    for (long n : d.entries_seen) EXPECT_EQ(n, 1);
    for (WindowRec w : d.current_seen) EXPECT_EQ(w, d.rec.window);

    DeviceFontCache cache = wm_GetFontCache(d.rec.window);
    ASSERT_NE(cache, nullptr);
    DeviceFontEntry *entry = static_cast<DeviceFontEntry *>(utGetNextSetElement(cache, nullptr));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->device, device);
    // The key is a record of its own, so the cache does not depend on how long the caller's font
    // lives.
    EXPECT_NE(entry->key, font.f);
    EXPECT_EQ(font_get_size(entry->key), 10.0);

    // A found entry also makes the window current and measures nothing.
    set_current_Window(other);
    d.clear();
    // Found although the letter case differs and the size is 9.6: the lookup ignores case and
    // works on rounded points, both giving 10.
    Font again("LUCIDA", 9.6);
    EXPECT_EQ(uiGetDeviceFont(d.rec.window, again.f), device);
    EXPECT_TRUE(d.sizes.empty());
    EXPECT_EQ(get_current_Window(), d.rec.window);
    EXPECT_EQ(entries(cache), 1);
    // The current window is reset before other is destroyed.
    set_current_Window(nullptr);
    wr_Destroy(other);
}

TEST(AcceptDeviceFont, KeyKeepsTheRequestedUnitsDeviceIsInRoundedPoints)
{
    ScriptDriver d;
    d.ppp = 1.0;
    // The exact factor matters little here, as the test looks only at the first fitting size and
    // at the two records.
    d.width = [](size_t, double s, double) { return 28.553 * s; };
    FontRec *f = create_font();
    font_set_name(f, "Times");
    font_set_units(f, 0);     // 10 pt = 0.13888 in
    // 0.15 inch is 0.15 x 72 = 10.8 points.
    font_set_size(f, 0.15);   // 10.8 pt: rounds to 11
    FontRec *device = uiGetDeviceFont(d.rec.window, f);
    ASSERT_FALSE(d.sizes.empty());
    EXPECT_EQ(d.sizes[0], 11.0);
    EXPECT_EQ(font_get_units(device), 3);
    DeviceFontEntry *entry =
        static_cast<DeviceFontEntry *>(utGetNextSetElement(wm_GetFontCache(d.rec.window), nullptr));
    // The key keeps inches and 0.15 as requested; rounding and the change to points happen on the
    // device font alone.
    EXPECT_EQ(font_get_units(entry->key), 0);
    EXPECT_EQ(font_get_size(entry->key), 0.15);
    EXPECT_EQ(font_getsysptr(entry->key), nullptr);
    EXPECT_STREQ(font_get_name(device), "Times");
    destroy_font(f);
}

TEST(AcceptDeviceFont, EmptyThenRefitAndDestroyCurrent)
{
    ScriptDriver d;
    d.width = script({1000.0, 1000.0});
    // 10.5 rounds up to 11, so these two requests need separate entries.
    Font a("Lucida", 10.0), b("Lucida", 10.5);
    FontRec *da = uiGetDeviceFont(d.rec.window, a.f);
    FontRec *db = uiGetDeviceFont(d.rec.window, b.f);
    EXPECT_NE(da, db); // 10 and 11 points
    DeviceFontCache cache = wm_GetFontCache(d.rec.window);
    EXPECT_EQ(entries(cache), 2);
    // Emptying removes the entries but leaves the cache itself usable, which the second request
    // below depends on. da and db are not used after this point.
    uiEmptyDeviceFontCache(cache);
    EXPECT_EQ(entries(cache), 0);
    d.clear();
    uiGetDeviceFont(d.rec.window, a.f);
    // Two new measurements show that the font was fitted again and not found.
    EXPECT_EQ(d.sizes.size(), 2u);
    EXPECT_EQ(entries(cache), 1);

    set_current_Window(d.rec.window); // the window now has its cache: it becomes current
    // The call returns the cache that was current before it. Once that cache has been destroyed
    // the next call returns null, so destroying it also ends its being current.
    EXPECT_EQ(uiSetDeviceFontCache(cache), cache);
    uiDestroyDeviceFontCache(cache);
    EXPECT_EQ(uiSetDeviceFontCache(nullptr), nullptr);
    // Without this the driver's destructor would destroy the same cache a second time.
    wm_SetFontCache(d.rec.window, nullptr);
    set_current_Window(nullptr);
}

TEST(AcceptDeviceFont, AllocationFailuresLeaveNoHalfEntry)
{
    ScriptDriver d;
    d.ppp = 1.0;
    d.width = [](size_t, double s, double) { return 29.617 * s; };
    Font a("Helvetica", 12.0);
    // The request is repeated with allocation failures placed by the sweep, and the second
    // function inspects and clears up after each attempt.
    qztest::sweep_allocations_checked(
        [&] { uiGetDeviceFont(d.rec.window, a.f); },
        [&](const qztest::SweepAttempt &at) {
            DeviceFontCache cache = wm_GetFontCache(d.rec.window);
            // A failure can come before the cache exists, so a missing cache counts as having no
            // entries.
            long n = cache ? entries(cache) : 0;
            EXPECT_EQ(n, at.threw ? 0 : 1) << at.index;
            if (at.threw) {
                EXPECT_EQ(at.number, QZ_ERR_OUT_OF_MEMORY);
            }
            // Each attempt has to start without a cache; otherwise a later one would find the
            // finished entry and allocate less.
            uiDestroyDeviceFontCache(cache);
            wm_SetFontCache(d.rec.window, nullptr);
        });
}

} // namespace
