// The built-in metrics against the published AFM files, read here independently of the table
// generator, and against a checked-in fixture of expected values so the check always runs.
//
// The AFM files come from Debian's enscript package when installed (QZ_AFM_DIR overrides the
// folder). QZ_WRITE_AFM_FIXTURE=path rewrites the fixture from the AFM files.
#include "qzgui/font.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ISO Latin-1 above code 143 as PostScript names it; below 128 it is the standard encoding
// with minus at 45.
const char *const kLatin1Upper[112] = {
    "dotlessi", "grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent",
    "dieresis", nullptr, "ring", "cedilla", nullptr, "hungarumlaut", "ogonek", "caron",
    "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",
    "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "hyphen", "registered", "macron",
    "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered",
    "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters",
    "questiondown",
    "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",
    "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis",
    "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply",
    "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls",
    "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla",
    "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis",
    "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide",
    "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis",
};

// The defaults describe a code that has no glyph: 1000 wide, 1000 high and resting on the
// baseline. Whatever the AFM file leaves undescribed keeps them, so they must agree with what the
// built-in tables report for an empty code.
struct Metric {
    int width = 1000, top = 1000, bottom = 0;
};

// A default-constructed object is a valid starting point for read_font, which only fills in what
// the file states. A pair absent from kern counts as zero kerning.
struct AfmFont {
    // Row 0 holds the codes of the file's own C lines. Row 1 holds ISO Latin-1, or a repeat of row
    // 0 when the font is FontSpecific.
    Metric code[2][256];                 // by encoding
    std::map<std::pair<int, int>, int> kern; // by ISO Latin-1 codes
};

std::string afm_dir()
{
    if (const char *d = std::getenv("QZ_AFM_DIR")) return d;
    return "/usr/share/enscript/afm";
}

// Lines are appended, so the caller passes an empty vector. False means the file could not be
// opened; an empty file still returns true with no lines.
bool read_lines(const std::string &path, std::vector<std::string> *lines)
{
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) lines->push_back(line);
    return true;
}

// Reads one font the way its AFM file states it.
bool read_font(const std::string &path, AfmFont *font)
{
    std::vector<std::string> lines;
    if (!read_lines(path, &lines)) return false;
    // Stays false unless the file says FontSpecific, in which case both encodings end up with the
    // same codes.
    bool own_encoding = false;
    std::map<std::string, Metric> by_name;
    std::map<int, std::string> std_names;
    // Kerning pairs name glyphs, and the codes of those names are known only after the whole file
    // is read, so the pairs wait here until the Latin-1 map is built.
    std::vector<std::tuple<std::string, std::string, int>> kpx;
    for (const std::string &line : lines) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "EncodingScheme") {
            std::string scheme;
            s >> scheme;
            own_encoding = scheme == "FontSpecific";
        } else if (key == "C") {
            int c = -1;
            Metric m;
            std::string name, tok;
            s >> c;
            // Works through a line such as "C 65 ; WX 667 ; N A ; B 14 0 654 718 ;" token by
            // token. The semicolons match no branch and fall through, so the fields may come in
            // any order.
            while (s >> tok) {
                if (tok == "WX") s >> m.width;
                else if (tok == "N") s >> name;
                else if (tok == "B") {
                    // The box is given as left, bottom, right, top, so the second number is the
                    // bottom and the fourth the top. The horizontal limits are read only to step
                    // over them.
                    int llx, urx;
                    s >> llx >> m.bottom >> urx >> m.top;
                }
            }
            // Glyphs without a code of their own, listed as C -1, are stored by name too. Latin-1
            // reaches accented letters such as eacute this way, although row 0 has no place for
            // them.
            by_name[name] = m;
            if (c >= 0 && c < 256) {
                std_names[c] = name;
                font->code[0][c] = m;
            }
        } else if (key == "KPX") {
            std::string a, b;
            int v = 0;
            s >> a >> b >> v;
            kpx.emplace_back(a, b, v);
        }
    }
    // Encoding 1: the built-in codes for the symbol fonts, ISO Latin-1 for the others.
    std::multimap<std::string, int> latin1;
    // Codes 127 to 143 get no name and so keep the default metric in Latin-1. From 144 on the name
    // table applies: code 233 reads entry 89, which is eacute.
    for (int c = 0; c < 256; ++c) {
        std::string name;
        if (c < 128 && c != 127) name = c == 45 ? "minus" : (std_names.count(c) ? std_names[c] : "");
        else if (c >= 144) name = kLatin1Upper[c - 144] ? kLatin1Upper[c - 144] : "";
        // One name may own several codes, which is why this is a multimap: space sits at 32 and
        // 160, acute at 146 and 180.
        if (!name.empty()) latin1.emplace(name, c);
        // A FontSpecific font copies its own codes even where Latin-1 has no name. The names
        // gathered above still serve its kerning pairs, if it has any.
        if (own_encoding) font->code[1][c] = font->code[0][c];
        else if (!name.empty() && by_name.count(name)) font->code[1][c] = by_name[name];
    }
    // Each named pair becomes every combination of the codes its two names own. "KPX space Y -90"
    // therefore sets both 32,89 and 160,89. A name without a Latin-1 code gives an empty range and
    // the pair is dropped.
    for (auto &[a, b, v] : kpx) {
        auto ra = latin1.equal_range(a);
        auto rb = latin1.equal_range(b);
        for (auto i = ra.first; i != ra.second; ++i)
            for (auto j = rb.first; j != rb.second; ++j) font->kern[{i->second, j->second}] = v;
    }
    return true;
}

// All 44 metric sets, located through the package's own name-to-file map.
bool read_all(std::vector<AfmFont> *fonts)
{
    std::vector<std::string> map_lines;
    if (!read_lines(afm_dir() + "/font.map", &map_lines)) return false;
    std::map<std::string, std::string> files;
    for (const std::string &line : map_lines) {
        std::istringstream s(line);
        std::string name, file;
        // Lines with fewer than two fields, such as blank ones, are skipped. If a name appears
        // twice, the later file wins.
        if (s >> name >> file) files[name] = file;
    }
    // Starts every set from the defaults, because read_font never resets an entry that its file
    // does not mention.
    fonts->assign(44, AfmFont());
    for (int i = 0; i < 44; ++i) {
        // The built-in table supplies the name to look up, so a set whose name is wrong there is
        // not found or reads another font's file. Names that repeat, like Symbol for 28 to 31,
        // read the same file again.
        auto it = files.find(guiGetAfmFontName(i));
        // One missing or unreadable font gives up on the whole set. The vector is then only partly
        // filled and must not be used.
        if (it == files.end() || !read_font(afm_dir() + "/" + it->second + ".afm", &(*fonts)[i])) return false;
    }
    return true;
}

// All four values are in thousandths of the font size. Kerning is kept apart from the width, and
// descent is a magnitude, not a signed position.
struct Expect {
    int width, kern, ascent, descent;
};

// Computes from the parsed file what measured asks of the library, so that the two results can be
// compared field by field.
Expect expected(const AfmFont &f, int enc, const std::string &text)
{
    Expect e{0, 0, 0, 0};
    // The limits start outside the range of real boxes so that the first character replaces both.
    // Starting at 0 would hide an underscore's top of -75 in Helvetica, or a circumflex's bottom
    // of 264.
    int high = -1000, low = 1000;
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast matters where char is signed: byte 0xE9 would otherwise index at -23 instead of
        // 233.
        const Metric &m = f.code[enc][static_cast<unsigned char>(text[i])];
        e.width += m.width;
        high = std::max(high, m.top);
        low = std::min(low, m.bottom);
        // Kerning belongs to adjacent pairs, so it starts at the second character; "AVA" looks up
        // AV and then VA.
        if (i > 0) {
            auto it = f.kern.find({static_cast<unsigned char>(text[i - 1]), static_cast<unsigned char>(text[i])});
            if (it != f.kern.end()) e.kern += it->second;
        }
    }
    // An empty text keeps zeros; without this check the starting limits would come out as its
    // ascent and descent.
    if (!text.empty()) {
        e.ascent = high;
        // Takes the magnitude even when the bottom lies above the baseline, so 264 and -264 both
        // give 264.
        e.descent = std::abs(low);
    }
    return e;
}

// Size 1000 at 72 dpi makes the scale exactly 1, so ascent and descent come back in table units.
// The text is passed as a C string and must hold no zero byte.
Expect measured(int index, int enc, const std::string &text)
{
    Expect m{guiAfmStringWidth(text.c_str(), enc, index), guiAfmStringKerning(text.c_str(), index), 0, 0};
    guiStringExtremeAscentDescentDPI(text.c_str(), &m.ascent, &m.descent, enc, index, 1000.0, 72.0);
    return m;
}

// Random texts of mixed lengths over every nonzero byte, with kerning-rich letters favoured.
std::vector<std::string> random_texts(uint32_t seed, int count)
{
    // The output of mt19937 is fixed by the C++ standard, and plain remainders are used instead of
    // the library distributions, whose results may differ between implementations. One seed thus
    // gives the same texts everywhere.
    std::mt19937 rng(seed);
    // The last two bytes are the no-break space and the hyphen of ISO Latin-1.
    const std::string rich = "AVTWYPLFoyaer,.' -\xa0\xad";
    std::vector<std::string> out;
    for (int n = 0; n < count; ++n) {
        // Lengths run from 0 to 39, so empty texts and single characters without any pair turn up
        // as well.
        int len = static_cast<int>(rng() % 40);
        std::string t;
        for (int i = 0; i < len; ++i)
            t += rng() % 2 ? rich[rng() % rich.size()] : static_cast<char>(1 + rng() % 255);
        out.push_back(t);
    }
    return out;
}

// Hex digits keep spaces and control bytes out of the space-separated fixture lines. An empty text
// is written as "-" so that its field does not vanish when the line is read with >>.
std::string hex(const std::string &t)
{
    std::string h;
    char buf[3];
    for (unsigned char c : t) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        h += buf;
    }
    return h.empty() ? "-" : h;
}

std::string unhex(const std::string &h)
{
    std::string t;
    if (h == "-") return t;
    // Stops before an unpaired last digit. Digits that are not hex make stoi throw, which fails
    // the test.
    for (size_t i = 0; i + 1 < h.size(); i += 2) t += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return t;
}

// Digests of whole tables, so one line per set catches any single wrong value.
uint64_t mix(uint64_t h, int64_t v) { return h * 1000003u + static_cast<uint64_t>(v); }

uint64_t table_digest_measured(int index, int enc)
{
    // The multiplier in mix is odd, so each step is one-to-one modulo 2^64 and a single differing
    // value still differs at the end.
    uint64_t h = 0;
    for (int c = 1; c < 256; ++c) {
        std::string t(1, static_cast<char>(c));
        Expect m = measured(index, enc, t);
        // The order width, ascent, descent over codes 1 to 255 must stay the same as in
        // table_digest_expected, and changing it makes the stored fixture digests stale.
        h = mix(mix(mix(h, m.width), m.ascent), m.descent);
    }
    return h;
}

uint64_t kern_digest_measured(int index)
{
    uint64_t h = 0;
    // The third byte stays zero and ends the two-character string.
    char t[3] = {0, 0, 0};
    for (int a = 1; a < 256; ++a)
        for (int b = 1; b < 256; ++b) {
            t[0] = static_cast<char>(a);
            t[1] = static_cast<char>(b);
            // Pairs without kerning are mixed in as 0, so an unwanted extra pair changes the
            // digest just as a missing one does.
            h = mix(h, guiAfmStringKerning(t, index));
        }
    return h;
}

uint64_t table_digest_expected(const AfmFont &f, int enc)
{
    uint64_t h = 0;
    for (int c = 1; c < 256; ++c) {
        // Goes through expected so that the descent is turned into a magnitude in the same way as
        // in the measured digest.
        Expect e = expected(f, enc, std::string(1, static_cast<char>(c)));
        h = mix(mix(mix(h, e.width), e.ascent), e.descent);
    }
    return h;
}

uint64_t kern_digest_expected(const AfmFont &f)
{
    uint64_t h = 0;
    for (int a = 1; a < 256; ++a)
        for (int b = 1; b < 256; ++b) {
            auto it = f.kern.find({a, b});
            h = mix(h, it == f.kern.end() ? 0 : it->second);
        }
    return h;
}

// Without QZ_TESTDATA the path is relative, so the test has to run from the folder that contains
// tests/data.
std::string fixture_path()
{
    const char *d = std::getenv("QZ_TESTDATA");
    return std::string(d ? d : "tests/data") + "/font/afm_expected.txt";
}

TEST(AfmFiles, EveryCodeOfEverySetMatchesTheFiles)
{
    std::vector<AfmFont> fonts;
    if (!read_all(&fonts)) GTEST_SKIP() << "AFM files not installed (apt-get install enscript)";
    for (int index = 0; index < 44; ++index)
        for (int enc = 0; enc < 2; ++enc)
            for (int c = 1; c < 256; ++c) {
                std::string t(1, static_cast<char>(c));
                Expect e = expected(fonts[index], enc, t), m = measured(index, enc, t);
                ASSERT_EQ(m.width, e.width) << index << " " << enc << " " << c;
                ASSERT_EQ(m.ascent, e.ascent) << index << " " << enc << " " << c;
                ASSERT_EQ(m.descent, e.descent) << index << " " << enc << " " << c;
            }
}

TEST(AfmFiles, KerningPairsMatchTheFiles)
{
    std::vector<AfmFont> fonts;
    if (!read_all(&fonts)) GTEST_SKIP() << "AFM files not installed (apt-get install enscript)";
    for (int index = 0; index < 44; ++index) {
        char t[3] = {0, 0, 0};
        for (int a = 1; a < 256; ++a)
            for (int b = 1; b < 256; ++b) {
                t[0] = static_cast<char>(a);
                t[1] = static_cast<char>(b);
                // The library call takes no encoding, and the map is keyed by Latin-1 codes, so
                // one pass per index covers the kerning.
                auto it = fonts[index].kern.find({a, b});
                ASSERT_EQ(guiAfmStringKerning(t, index), it == fonts[index].kern.end() ? 0 : it->second)
                    << index << " " << a << " " << b;
            }
    }
}

TEST(AfmFiles, RandomTextsMatchTheFiles)
{
    std::vector<AfmFont> fonts;
    if (!read_all(&fonts)) GTEST_SKIP() << "AFM files not installed (apt-get install enscript)";
    // Sizes and resolutions have a generator of their own, so the texts depend only on their
    // seeds, which are distinct for each index and encoding.
    std::mt19937 rng(7);
    for (int index = 0; index < 44; ++index)
        for (int enc = 0; enc < 2; ++enc)
            for (const std::string &t : random_texts(1000 + 2 * index + enc, 300)) {
                Expect e = expected(fonts[index], enc, t), m = measured(index, enc, t);
                ASSERT_EQ(m.width, e.width) << index << " " << enc << " " << hex(t);
                ASSERT_EQ(m.kern, e.kern) << index << " " << enc << " " << hex(t);
                ASSERT_EQ(m.ascent, e.ascent) << index << " " << enc << " " << hex(t);
                ASSERT_EQ(m.descent, e.descent) << index << " " << enc << " " << hex(t);
                // Sizes run from 1.00 to 40.99 and resolutions from 50.0 to 299.9.
                double size = 1.0 + (rng() % 4000) / 100.0, dpi = 50.0 + (rng() % 2500) / 10.0;
                double value = static_cast<double>(static_cast<uint32_t>(e.width + e.kern));
                // Equality is exact, so the multiplications must be done in the library's order,
                // with dpi / 72 as one factor and truncation last.
                ASSERT_EQ(guiStringWidthDPI(t.c_str(), enc, index, size, dpi),
                          static_cast<uint32_t>(value * size * (dpi / 72.0) / 1000.0));
            }
}

TEST(AfmFiles, WriteFixtureWhenAsked)
{
    const char *out = std::getenv("QZ_WRITE_AFM_FIXTURE");
    if (!out) GTEST_SKIP() << "set QZ_WRITE_AFM_FIXTURE=path to rewrite the fixture";
    std::vector<AfmFont> fonts;
    // Missing files are a failure and not a skip here, because rewriting was asked for explicitly.
    ASSERT_TRUE(read_all(&fonts)) << "AFM files not installed (apt-get install enscript)";
    // Opened only after all fonts are read, so a failed read leaves an existing fixture as it was.
    std::ofstream f(out);
    f << "# Expected AFM metrics, written by test_font_afm from the enscript AFM files.\n"
         "# table index enc digest | kern index digest | text index enc width kern ascent descent hex\n";
    for (int index = 0; index < 44; ++index) {
        for (int enc = 0; enc < 2; ++enc) f << "table " << index << " " << enc << " " << table_digest_expected(fonts[index], enc) << "\n";
        f << "kern " << index << " " << kern_digest_expected(fonts[index]) << "\n";
    }
    // These seeds lie apart from those of the random-text test. Twelve texts for each of 88 sets
    // give 1056 lines.
    for (int index = 0; index < 44; ++index)
        for (int enc = 0; enc < 2; ++enc)
            for (const std::string &t : random_texts(50000 + 2 * index + enc, 12)) {
                Expect e = expected(fonts[index], enc, t);
                f << "text " << index << " " << enc << " " << e.width << " " << e.kern << " " << e.ascent << " "
                  << e.descent << " " << hex(t) << "\n";
            }
    ASSERT_TRUE(f.good());
}

TEST(AfmFixture, TablesKerningAndTextsMatch)
{
    std::vector<std::string> lines;
    ASSERT_TRUE(read_lines(fixture_path(), &lines)) << fixture_path();
    int tables = 0, kerns = 0, texts = 0;
    for (const std::string &line : lines) {
        // Skips the two header lines that the writer puts at the top.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string kind;
        int index = 0, enc = 0;
        // Only the kind and the index are common to all lines; a kern line has no encoding field,
        // so the rest is read per kind.
        s >> kind >> index;
        if (kind == "table") {
            uint64_t digest = 0;
            s >> enc >> digest;
            EXPECT_EQ(table_digest_measured(index, enc), digest) << line;
            ++tables;
        } else if (kind == "kern") {
            uint64_t digest = 0;
            s >> digest;
            EXPECT_EQ(kern_digest_measured(index), digest) << line;
            ++kerns;
        } else if (kind == "text") {
            Expect e;
            std::string h;
            s >> enc >> e.width >> e.kern >> e.ascent >> e.descent >> h;
            Expect m = measured(index, enc, unhex(h));
            EXPECT_EQ(m.width, e.width) << line;
            EXPECT_EQ(m.kern, e.kern) << line;
            EXPECT_EQ(m.ascent, e.ascent) << line;
            EXPECT_EQ(m.descent, e.descent) << line;
            ++texts;
        }
    }
    // The counts catch a fixture that is cut short or has unknown line kinds, which would
    // otherwise pass with fewer checks.
    EXPECT_EQ(tables, 88);
    EXPECT_EQ(kerns, 44);
    EXPECT_EQ(texts, 44 * 2 * 12);
}

} // namespace
