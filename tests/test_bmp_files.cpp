// BMP reader on real files: three independent writers, BMP Suite samples and the whole suite.
#include "qzgui/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

// Falls back to a path relative to the working directory, so without QZ_TESTDATA the tests must
// run from the directory that holds tests/data. The result ends in a slash, so callers append a
// file name directly.
std::string data_dir()
{
    const char *env = std::getenv("QZ_TESTDATA");
    return std::string(env ? env : "tests/data") + "/bmp/";
}

// A file that can't be opened gives the same empty vector as an empty file. The tests that depend
// on the contents therefore assert that the result is not empty.
std::vector<uint8_t> slurp(const std::string &path)
{
    std::vector<uint8_t> out;
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) return out;
    // Kept as int so that a data byte of 0xFF stays distinct from EOF; a narrower type could end
    // the read early.
    int c;
    while ((c = getc(fp)) != EOF) out.push_back(static_cast<uint8_t>(c));
    std::fclose(fp);
    return out;
}

struct Rgba {
    int r, g, b, a;
};
// The default width of 0 doubles as the failure mark of read_netpbm, which returns an empty Image
// for a header it can't parse.
struct Image {
    int width = 0, height = 0;
    std::vector<Rgba> pixels; // top row first
    const Rgba &at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Binary PPM (P6) and PAM (P7, RGB_ALPHA) with maxval 255.
Image read_netpbm(const std::string &path)
{
    Image im;
    std::vector<uint8_t> raw = slurp(path);
    std::string text(raw.begin(), raw.end());
    size_t body = 0;
    int depth = 3;
    if (text.compare(0, 2, "P6") == 0) {
        int maxval = 0, consumed = 0;
        // %n stores the header length but is not counted in the return value, hence 3. The extra
        // byte skipped below is the single whitespace after maxval: for "P6\n2 3\n255\n" consumed
        // is 10 and the samples start at 11. Putting that whitespace in the format instead would
        // also swallow leading samples that happen to look like blanks.
        if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &im.width, &im.height, &maxval, &consumed) != 3) return {};
        body = static_cast<size_t>(consumed) + 1;
    } else if (text.compare(0, 2, "P7") == 0) {
        size_t end = text.find("ENDHDR\n");
        if (end == std::string::npos) return {};
        std::sscanf(text.c_str() + text.find("WIDTH"), "WIDTH %d", &im.width);
        std::sscanf(text.c_str() + text.find("HEIGHT"), "HEIGHT %d", &im.height);
        // 7 is the length of "ENDHDR\n"; the samples follow it immediately.
        body = end + 7;
        depth = 4;
    } else {
        return {};
    }
    for (size_t i = 0; i < static_cast<size_t>(im.width) * im.height; ++i) {
        const uint8_t *p = raw.data() + body + i * depth;
        im.pixels.push_back({p[0], p[1], p[2], depth == 4 ? p[3] : 255});
    }
    return im;
}

// Everything the reader gives for one file, read in file order as the host does.
struct Bmp {
    // Starts at a value that the tests never expect from the file header reader, which they check
    // for 0 or -1.
    int header = -2;
    uint32_t off_bits = 0, tracker = 0, width = 0, height = 0, count = 0;
    uint16_t bits = 0;
    // Stays -1 when the file header is refused, because the info header is then not read. The
    // x-ba-bm case relies on this to tell "never read" from a type of 0.
    int32_t type = -1;
    std::vector<uint16_t> red, green, blue;
    uint8_t **rows = nullptr;
    long end_pos = 0;

    Bmp() = default;
    Bmp(const Bmp &) = delete;
    Bmp &operator=(const Bmp &) = delete;
    // The struct owns the rows, which is why copying is deleted: two copies would free the same
    // block. It also runs for refused files, where rows is still null.
    ~Bmp() { BMPfreepixels(rows); }

    // Stored palette index or channel bytes of pixel (x, y), y counted from the top.
    Rgba pixel(uint32_t x, uint32_t y) const
    {
        const uint8_t *row = rows[y];
        if (bits <= 8) {
            // Indexes are packed from the high bits of each byte down. With 4 bits, x = 2 gives
            // bit 8, so byte 1 shifted by 4, the high half; x = 3 gives bit 12, the same byte
            // shifted by 0, the low half. The caller must make sure that rows is not null and that
            // x and y lie inside the picture.
            size_t bit = static_cast<size_t>(x) * bits;
            unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            // An index past the palette becomes -1 in every channel, which no reference sample can
            // equal, so it counts as a wrong pixel instead of reading beyond the vectors.
            if (index >= red.size()) return {-1, -1, -1, -1};
            return {red[index], green[index], blue[index], 255};
        }
        const uint8_t *p = row + static_cast<size_t>(x) * (bits / 8);
        // Direct colour is stored blue, green, red, so the bytes are swapped here. Depths without
        // alpha report 255, as read_netpbm does for P6.
        return {p[2], p[1], p[0], bits == 32 ? p[3] : 255};
    }
};

// Palettes are read for up to 8 bits per pixel and at most 4096 entries.
void read_bmp(FILE *fp, Bmp &b)
{
    // The calls must stay in file order, since each one continues from where the stream and the
    // tracker were left by the one before.
    b.header = BMPreadfileheader(fp, &b.tracker, &b.off_bits);
    if (b.header != 0) return;
    BMPreadinfoheader(fp, &b.tracker, &b.width, &b.height, &b.bits, &b.type, &b.count);
    // The count comes from the file, so the limit keeps a damaged header from sizing the vectors.
    // When the palette is skipped the vectors stay empty and the tracker does not advance over it.
    if (b.bits <= 8 && b.count <= 4096) {
        b.red.resize(b.count);
        b.green.resize(b.count);
        b.blue.resize(b.count);
        BMPreadrgbtable(fp, &b.tracker, static_cast<int32_t>(b.count), b.type, b.red.data(), b.green.data(),
                        b.blue.data());
    }
    // Called whatever the info header said, so that the reader itself decides about unsupported
    // pixels; a refusal shows as null rows.
    b.rows = BMPreadbits(fp, &b.tracker, b.off_bits, b.width, b.height, b.bits);
    b.end_pos = std::ftell(fp);
}

// False means only that the file could not be opened. A BMP that the reader refuses still returns
// true, and the caller has to look at header and rows.
bool read_path(const std::string &path, Bmp &b)
{
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    read_bmp(fp, b);
    std::fclose(fp);
    return true;
}

uint32_t le32(const std::vector<uint8_t> &f, size_t at)
{
    // The top byte is widened to unsigned before the shift, because a value of 0x80 or more moved
    // up 24 places does not fit a signed int. Bytes 28 00 00 00 (hex) give 40. The caller must
    // ensure that four bytes exist at the offset.
    return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (static_cast<uint32_t>(f[at + 3]) << 24);
}

} // namespace

// Files written by netpbm, ImageMagick and Pillow from the images in data/bmp/src.
TEST(BmpWriters, PixelsMatchWhatWasWritten)
{
    struct Case {
        const char *file, *source;
        uint16_t bits;
        int32_t type;
        uint32_t header_size;
    } cases[] = {
        {"netpbm-win-1", "c1.ppm", 1, 1, 40},   {"netpbm-win-4", "c4.ppm", 4, 1, 40},
        {"netpbm-win-8", "c8.ppm", 8, 1, 40},   {"netpbm-win-24", "c24.ppm", 24, 1, 40},
        {"netpbm-os2-1", "c1.ppm", 1, 2, 12},   {"netpbm-os2-4", "c4.ppm", 4, 2, 12},
        {"netpbm-os2-8", "c8.ppm", 8, 2, 12},   {"netpbm-os2-24", "c24.ppm", 24, 2, 12},
        {"im3-1", "c1.ppm", 1, 1, 40},          {"im3-4", "c4.ppm", 4, 1, 40},
        {"im3-8", "c8.ppm", 8, 1, 40},          {"im3-24", "c24.ppm", 24, 1, 40},
        {"im2-1", "c1.ppm", 1, 2, 12},          {"im2-4", "c4.ppm", 4, 2, 12},
        {"im2-8", "c8.ppm", 8, 2, 12},          {"im5-1", "c1.ppm", 1, 1, 124},
        {"im5-4", "c4.ppm", 4, 1, 124},         {"im5-8", "c8.ppm", 8, 1, 124},
        {"im5-24", "c24.ppm", 24, 1, 124},      {"im5-32", "c32.pam", 32, 1, 124},
        {"pil-1", "c1.ppm", 1, 1, 40},          {"pil-8", "c8.ppm", 8, 1, 40},
        {"pil-24", "c24.ppm", 24, 1, 40},       {"pil-32", "c32.pam", 32, 1, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = data_dir() + c.file + ".bmp";
        const std::vector<uint8_t> file = slurp(path);
        ASSERT_FALSE(file.empty());
        // The info header starts after the 14-byte file header and opens with its own size, so
        // this confirms that the sample really has the header variant its row claims.
        ASSERT_EQ(le32(file, 14), c.header_size);
        // The four masks occupy bytes 54 to 69, which is inside the header only when it has at
        // least 56 bytes (14 + 56 = 70). They justify the byte order that Bmp::pixel assumes.
        if (c.bits == 32 && c.header_size >= 56) {
            // Channel masks of the 32-bit file: bytes blue, green, red, alpha.
            EXPECT_EQ(le32(file, 54), 0x00FF0000u);
            EXPECT_EQ(le32(file, 58), 0x0000FF00u);
            EXPECT_EQ(le32(file, 62), 0x000000FFu);
            EXPECT_EQ(le32(file, 66), 0xFF000000u);
        }
        const Image src = read_netpbm(data_dir() + "src/" + c.source);
        // Without this stop, a source that failed to load would leave the pixel loops with nothing
        // to compare.
        ASSERT_GT(src.width, 0);

        Bmp b;
        ASSERT_TRUE(read_path(path, b));
        ASSERT_EQ(b.header, 0);
        EXPECT_EQ(b.width, static_cast<uint32_t>(src.width));
        EXPECT_EQ(b.height, static_cast<uint32_t>(src.height));
        EXPECT_EQ(b.bits, c.bits);
        EXPECT_EQ(b.type, c.type);
        ASSERT_NE(b.rows, nullptr);
        // The tracker follows the stream to the end of the pixel data, which ends the file.
        EXPECT_EQ(b.tracker, file.size());
        EXPECT_EQ(b.end_pos, static_cast<long>(file.size()));
        // The computed length can equal the file size only if the pixels directly follow the
        // palette. Longer headers are left out because the type passed in is 1 for both 40 and 124
        // bytes and can't express the difference.
        if (c.bits <= 8 && c.header_size <= 40 && b.off_bits == BMPoffbits(b.type, b.count)) {
            EXPECT_EQ(BMPlenfile(b.type, b.width, b.bits, b.height, b.count), file.size());
        }
        int wrong = 0;
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x) {
                Rgba got = b.pixel(x, y), want = src.at(x, y);
                // Alpha counts only at 32 bits, where the source is a PAM that carries it.
                if (got.r != want.r || got.g != want.g || got.b != want.b || (c.bits == 32 && got.a != want.a)) {
                    // All mismatches are counted, but only the first three are printed, to keep a
                    // wholly wrong picture from flooding the log.
                    if (++wrong <= 3)
                        ADD_FAILURE() << "pixel " << x << "," << y << ": " << got.r << " " << got.g << " " << got.b
                                      << " " << got.a << " want " << want.r << " " << want.g << " " << want.b
                                      << " " << want.a;
                }
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(BmpWriters, RunLengthFileIsRefused)
{
    Bmp b;
    ASSERT_TRUE(read_path(data_dir() + "im3-8-rle8.bmp", b));
    EXPECT_EQ(b.type, 1);
    EXPECT_EQ(b.bits, 8);
    EXPECT_EQ(b.count, 256u);
    EXPECT_EQ(b.rows, nullptr);
    // 1078 is 14 + 40 + 256 * 4: file header, info header and a palette of four-byte entries.
    EXPECT_EQ(b.tracker, 1078u); // the palette was read; the pixels were not touched
}

// BMP Suite samples against Pillow's decoding of the same picture.
TEST(BmpSuite, GoodFilesMatchReference)
{
    // Several files share one reference because they store the same picture with another header or
    // row order.
    struct Case {
        const char *file, *reference;
        uint32_t header_size;
    } cases[] = {
        {"g-pal1", "g-pal1", 40},      {"g-pal4", "g-pal4", 40},          {"g-pal8", "g-pal8", 40},
        {"g-pal8-0", "g-pal8", 40},    {"g-pal8topdown", "g-pal8", 40},   {"g-pal8v4", "g-pal8", 108},
        {"g-pal8v5", "g-pal8", 124},   {"g-pal8os2", "g-pal8", 12},       {"q-pal8os2v2", "g-pal8", 64},
        {"q-pal8os2v2-16", "g-pal8", 16}, {"g-rgb24", "g-rgb24", 40},     {"g-rgb32", "g-rgb24", 40},
        {"q-rgb32h52", "g-rgb24", 52},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = data_dir() + "suite/" + c.file + ".bmp";
        const std::vector<uint8_t> file = slurp(path);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(le32(file, 14), c.header_size);
        const Image ref = read_netpbm(data_dir() + "suite/" + c.reference + ".ppm");
        ASSERT_GT(ref.width, 0);
        Bmp b;
        ASSERT_TRUE(read_path(path, b));
        ASSERT_NE(b.rows, nullptr);
        ASSERT_EQ(b.width, static_cast<uint32_t>(ref.width));
        ASSERT_EQ(b.height, static_cast<uint32_t>(ref.height));
        // Only the 12-byte header is reported as type 2; the 16-byte and 64-byte ones come out as
        // type 1.
        EXPECT_EQ(b.type, c.header_size == 12 ? 2 : 1);
        EXPECT_EQ(b.tracker, file.size());
        int wrong = 0;
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x) {
                Rgba got = b.pixel(x, y), want = ref.at(x, y);
                // Replaces the fixed byte order of Bmp::pixel by the masks in the file. In this
                // table only q-rgb32h52 gets here; g-rgb32 has a 40-byte header and keeps the
                // default order.
                if (b.bits == 32 && c.header_size >= 52) {
                    // Channel masks of 8 bits each, in the header after its first 40 bytes.
                    const uint8_t *p = b.rows[y] + 4 * x;
                    const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
                    // Moves the mask down to its lowest set bit and applies it to the value
                    // shifted equally. For mask 0x00FF0000 the shift is 16, so 0x00112233 yields
                    // 0x11. A zero mask ends the loop at once and yields 0. There is no scaling,
                    // so the result is a 0 to 255 sample only for 8-bit masks.
                    auto channel = [&](size_t at) {
                        uint32_t mask = le32(file, at);
                        int shift = 0;
                        while (mask && !(mask & 1)) {
                            mask >>= 1;
                            ++shift;
                        }
                        return static_cast<int>((v >> shift) & mask);
                    };
                    got = {channel(54), channel(58), channel(62), 255};
                }
                if (got.r != want.r || got.g != want.g || got.b != want.b) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(BmpSuite, OtherDepthsKeepStoredRows)
{
    // The row sizes are those of a picture 127 pixels wide: at 2 bits that is 254 bits, rounded up
    // to 32 bytes, and at 16 bits 254 bytes.
    struct Case {
        const char *file;
        uint16_t bits;
        size_t row_bytes;
    } cases[] = {
        {"q-pal2", 2, 32}, {"g-rgb16", 16, 254}, {"q-rgba64", 64, 1016}, {"q-rgba32h56", 32, 508}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = data_dir() + "suite/" + c.file + ".bmp";
        const std::vector<uint8_t> file = slurp(path);
        Bmp b;
        ASSERT_TRUE(read_path(path, b));
        ASSERT_NE(b.rows, nullptr);
        EXPECT_EQ(b.bits, c.bits);
        // Rows in memory lie one unpadded length apart, while the file pads them to a multiple of
        // four: 254 bytes in memory against 256 in the file.
        EXPECT_EQ(b.rows[1] - b.rows[0], static_cast<ptrdiff_t>(c.row_bytes));
        // The top row is the last one stored.
        const size_t padded = (c.row_bytes + 3) / 4 * 4;
        const size_t last = b.off_bits + padded * (b.height - 1);
        EXPECT_EQ(std::memcmp(b.rows[0], file.data() + last, c.row_bytes), 0);
        EXPECT_EQ(std::memcmp(b.rows[b.height - 1], file.data() + b.off_bits, c.row_bytes), 0);
        EXPECT_EQ(b.tracker, file.size());
    }
}

TEST(BmpSuite, UnreadableFilesAreRefused)
{
    // A header of 0 with type 1 means both headers were accepted and only the pixels were refused.
    // An unusable info header gives type 0, and a refused file header leaves the initial -1.
    struct Case {
        const char *file;
        int header;
        int32_t type;
    } cases[] = {
        {"g-pal8rle", 0, 1},       {"g-pal4rle", 0, 1},     {"b-rletopdown", 0, 1}, {"q-rgb24rle24", 0, 1},
        {"q-pal1huffmsb", 0, 1},   {"q-rgb24png", 0, 1},     {"b-badbitcount", 0, 1}, {"b-badwidth", 0, 1},
        {"b-reallybig", 0, 1},     {"b-badheadersize", 0, 0}, {"x-ba-bm", -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Bmp b;
        ASSERT_TRUE(read_path(data_dir() + "suite/" + c.file + ".bmp", b));
        EXPECT_EQ(b.header, c.header);
        EXPECT_EQ(b.type, c.type);
        EXPECT_EQ(b.rows, nullptr);
    }
}

TEST(BmpSuite, ShortFileReadsWhatIsThere)
{
    const std::string path = data_dir() + "suite/b-shortfile.bmp";
    const std::vector<uint8_t> file = slurp(path);
    Bmp b;
    ASSERT_TRUE(read_path(path, b));
    ASSERT_NE(b.rows, nullptr);
    EXPECT_EQ(b.tracker, file.size());
    // 16 bytes a row: the stored rows fill the bottom of the picture, the rest is cleared.
    const size_t stored = (file.size() - b.off_bits) / 16;
    for (uint32_t y = 0; y < b.height; ++y) {
        bool zero = true;
        for (int k = 0; k < 16; ++k) zero = zero && b.rows[y][k] == 0;
        // The row just above the complete ones may be partly filled, so it is not checked. With 64
        // rows and 40 stored, rows 0 to 22 must be zero, row 23 is left open and 24 to 63 hold
        // data. Adding on the left avoids an unsigned wrap if stored exceeds the height.
        if (y + stored < b.height - 1) {
            EXPECT_TRUE(zero) << y;
        }
    }
    EXPECT_EQ(std::memcmp(b.rows[b.height - 1], file.data() + b.off_bits, 16), 0);
}

// Every file of the full corpus, when it is on this machine: defined results, no overrun.
TEST(BmpSuite, WholeCorpusSurvives)
{
    const char *env = std::getenv("QZ_BMPSUITE");
    const std::string root = env ? env : "/work/shared/testdata/bmpsuite";
    int files = 0;
    for (const char *folder : {"g", "q", "b", "x"}) {
        DIR *dir = opendir((root + "/" + folder).c_str());
        if (!dir) continue;
        while (dirent *e = readdir(dir)) {
            std::string name = e->d_name;
            // The length test comes first because size() - 4 would wrap for a shorter name.
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".bmp") != 0) continue;
            SCOPED_TRACE(std::string(folder) + "/" + name);
            const std::string path = root + "/" + folder + "/" + name;
            const size_t size = slurp(path).size();
            Bmp b;
            ASSERT_TRUE(read_path(path, b));
            ++files;
            // A refused file header leaves end_pos at 0, so this holds for such files too.
            EXPECT_LE(b.end_pos, static_cast<long>(size));
            if (!b.rows) continue;
            // Touch every byte of every row: the sanitizer build checks the bounds.
            const size_t row = (static_cast<size_t>(b.width) * b.bits + 7) / 8;
            // Accumulating into a variable gives the reads below a use; the value itself doesn't
            // matter.
            unsigned sum = 0;
            for (uint32_t y = 0; y < b.height; ++y)
                for (size_t k = 0; k < row; ++k) sum += b.rows[y][k];
            (void)sum;
            // Only files in the g folder whose pixels were accepted must be consumed to the last
            // byte; in the other folders a picture may end early or be followed by more data.
            if (folder[0] == 'g') {
                EXPECT_EQ(b.tracker, size);
            }
        }
        closedir(dir);
    }
    // A machine without the corpus skips the test, whereas one with only part of it fails the
    // count below.
    if (files == 0) GTEST_SKIP() << "no BMP Suite corpus at " << root;
    EXPECT_GE(files, 80);
}
