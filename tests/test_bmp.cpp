// BMP reader on hand-built streams: field readers, headers, palettes, pixel rows, lengths.
#include "qzgui/support.h"

#include "fault_injection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include "byte_stream.h"

#include <string>
#include <vector>

namespace {

using qztest::Bytes;
using qztest::put16;
using qztest::put32;
using qztest::Stream;

// Builds the 14-byte file header: 2 magic bytes, a 4-byte size, two 2-byte words and the 4-byte
// pixel offset. The fields in between hold non-zero patterns, so a reader that picked up the wrong
// field would report a wrong offset rather than a harmless 0.
Bytes file_header(uint32_t off_bits)
{
    Bytes b = {'B', 'M'};
    put32(b, 0x12345678); // file size, ignored
    put16(b, 0xAAAA);
    put16(b, 0x5555);
    put32(b, off_bits);
    return b;
}

// A Windows-style info header of the given size: the 40-byte fields, then filler bytes.
Bytes info_header(uint32_t size, int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0,
                  uint32_t used = 0)
{
    Bytes b;
    put32(b, size);
    put32(b, static_cast<uint32_t>(width));
    put32(b, static_cast<uint32_t>(height));
    put16(b, 1);
    put16(b, bits);
    // The fields above already take 4 + 4 + 4 + 2 + 2 = 16 bytes, so a size of 16 is complete
    // without this block. A size of 20 also emits only 16 bytes, which is enough for the test that
    // expects nothing beyond the size field to be consumed.
    if (size >= 40) {
        put32(b, compression);
        put32(b, 0xDEADBEEF); // image size
        put32(b, 2835);
        put32(b, 2835);
        put32(b, used);
        put32(b, 7); // important colors
        // Filler runs from 0xC0 to 0xCF, so it never equals the 0x99 or 0x42 marker that some
        // tests place right after the header to see where reading stopped.
        for (uint32_t i = 40; i < size; ++i) b.push_back(static_cast<uint8_t>(0xC0 + i % 16));
    }
    return b;
}

// The 12-byte form: width and height are 16-bit words here, not the 32-bit values of info_header,
// and there is no compression or color count field.
Bytes core_header(uint16_t width, uint16_t height, uint16_t bits)
{
    Bytes b;
    put32(b, 12);
    put16(b, width);
    put16(b, height);
    put16(b, 1);
    put16(b, bits);
    return b;
}

// Cuts a header short for truncation tests. Keep n at or below the size of a, because resize would
// otherwise append zero bytes instead of cutting.
Bytes prefix(Bytes a, size_t n)
{
    a.resize(n);
    return a;
}

Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The defaults are values no test expects back, so an output that BMPreadinfoheader leaves
// unwritten shows up as 0xEEEE or -7 instead of passing for a real 0.
struct Info {
    uint32_t width = 0xEEEE, height = 0xEEEE, count = 0xEEEE;
    uint16_t bits = 0xEEEE;
    int32_t type = -7;
};
Info read_info(FILE *fp, uint32_t *offset)
{
    Info i;
    BMPreadinfoheader(fp, offset, &i.width, &i.height, &i.bits, &i.type, &i.count);
    return i;
}

// Stored-row bytes of a file: rows listed bottom row first, each padded to 4 bytes.
Bytes stored_rows(const std::vector<Bytes> &bottom_up)
{
    Bytes out;
    for (const Bytes &row : bottom_up) {
        // Padding is worked out from the total size so far, which is right only because every
        // earlier row already ended on a multiple of 4. A 3-byte row gets one 0xEE and a 4-byte
        // row none; the non-zero filler makes padding that leaks into pixels visible.
        out.insert(out.end(), row.begin(), row.end());
        while (out.size() % 4 != 0) out.push_back(0xEE);
    }
    return out;
}

} // namespace

TEST(BmpFields, LittleEndianReaders)
{
    struct Case {
        Bytes bytes;
        int16_t s;
        uint32_t l;
    } cases[] = {
        {{0x2C, 0x01, 0x00, 0x00}, 300, 300},
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1, 0xFFFFFFFFu},
        {{0x00, 0x80, 0x00, 0x80}, -32768, 0x80008000u},
        {{0x78, 0x56, 0x34, 0x12}, 0x5678, 0x12345678u},
        // Bytes past the end count as 0.
        {{0x05}, 5, 5},
        {{}, 0, 0},
    };
    for (const Case &c : cases) {
        // Each reader gets its own stream, since the first read moves the position and the second
        // must also start at byte 0.
        Stream s1(c.bytes), s2(c.bytes);
        EXPECT_EQ(BMPreadshort(s1.fp()), c.s);
        // A short takes two bytes, or as many as are left: 1 for the one-byte case and 0 for the
        // empty one. A missing byte does not move the position.
        EXPECT_EQ(s1.pos(), static_cast<long>(std::min<size_t>(2, c.bytes.size())));
        EXPECT_EQ(BMPreadlong(s2.fp()), c.l);
    }
}

TEST(BmpFileHeader, MagicOffsetAndTracker)
{
    // A wrong magic still consumes the bytes looked at, yet adds nothing to the tracker and leaves
    // the offset at its preset 0xAB. With a good magic, the tracker grows by the bytes really
    // present: 5 for the five-byte case. In the last case the offset field starts at byte 10, so
    // 0x36, 0x04 and two missing zeros give 0x436.
    struct Case {
        Bytes bytes;
        int result;
        long consumed;
        uint32_t tracker_gain;
        uint32_t off_bits;
    } cases[] = {
        {file_header(1078), 0, 14, 14, 1078},
        {cat(file_header(54), Bytes{1, 2, 3}), 0, 14, 14, 54},
        {{'B', 'X', 0, 0}, -1, 2, 0, 0xAB},  // second byte wrong: two bytes read
        {{'X', 'M', 0, 0}, -1, 1, 0, 0xAB},  // first byte wrong: one byte read
        {{'M', 'B'}, -1, 1, 0, 0xAB},
        {{}, -1, 0, 0, 0xAB},
        {{'B', 'M', 1, 2, 3}, 0, 5, 5, 0},   // cut short: missing bytes read as 0
        {{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0x36, 0x04}, 0, 12, 12, 0x436},
    };
    for (const Case &c : cases) {
        Stream s(c.bytes);
        // Starting at 100 rather than 0 shows that the reader adds to the tracker instead of
        // setting it.
        uint32_t tracker = 100, off = 0xAB;
        EXPECT_EQ(BMPreadfileheader(s.fp(), &tracker, &off), c.result);
        EXPECT_EQ(s.pos(), c.consumed);
        EXPECT_EQ(tracker, 100 + c.tracker_gain);
        EXPECT_EQ(off, c.off_bits);
    }
}

TEST(BmpInfoHeader, WindowsFortyBytes)
{
    // A non-zero used is reported as it stands. With used 0 the count is 2 to the power of bits
    // for depths below 32, so 4 bits give 16 and 0 bits give 1, while depths of 32 and more give
    // 0.
    struct Case {
        int32_t width, height;
        uint16_t bits;
        uint32_t used, count;
    } cases[] = {
        {127, 64, 8, 0, 256},   {127, 64, 8, 252, 252}, {1, 1, 1, 0, 2},       {33, 2, 4, 0, 16},
        {5, 5, 16, 0, 65536},   {5, 5, 24, 0, 1u << 24}, {5, 5, 24, 256, 256}, {5, 5, 32, 0, 0},
        {5, 5, 64, 0, 0},       {5, 5, 30000, 0, 0},    {0, 0, 0, 0, 1},       {70000, 3, 2, 3, 3},
    };
    for (const Case &c : cases) {
        Bytes b = cat(info_header(40, c.width, c.height, c.bits, 0, c.used), Bytes{0x99});
        Stream s(b);
        uint32_t tracker = 14;
        Info i = read_info(s.fp(), &tracker);
        EXPECT_EQ(i.width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(i.height, static_cast<uint32_t>(c.height));
        EXPECT_EQ(i.bits, c.bits);
        EXPECT_EQ(i.type, BMP_FORMAT_WINDOWS);
        EXPECT_EQ(i.count, c.count) << c.bits;
        EXPECT_EQ(tracker, 54u);
        EXPECT_EQ(s.pos(), 40);
    }
}

TEST(BmpInfoHeader, Os2CoreHeader)
{
    // The size value 12 alone selects this form. The first case spells out the bytes, 0x2C 0x01
    // being 300, so the layout is also checked without help from core_header. The count has no
    // stored field and follows from the depth.
    struct Case {
        Bytes bytes;
        uint32_t width, height, count;
        uint16_t bits;
    } cases[] = {
        {{12, 0, 0, 0, 0x2C, 0x01, 0x40, 0x00, 1, 0, 8, 0}, 300, 64, 256, 8},
        {core_header(37, 6, 1), 37, 6, 2, 1},
        {core_header(13, 7, 24), 13, 7, 1u << 24, 24},
        {core_header(5, 5, 32), 5, 5, 0, 32},
        // The core header's sizes are unsigned words.
        {core_header(40000, 50000, 4), 40000, 50000, 16, 4},
    };
    for (const Case &c : cases) {
        Stream s(cat(c.bytes, Bytes{7, 7, 7}));
        uint32_t tracker = 14;
        Info i = read_info(s.fp(), &tracker);
        EXPECT_EQ(i.width, c.width);
        EXPECT_EQ(i.height, c.height);
        EXPECT_EQ(i.bits, c.bits);
        EXPECT_EQ(i.type, BMP_FORMAT_OS2);
        EXPECT_EQ(i.count, c.count);
        EXPECT_EQ(tracker, 26u);
        EXPECT_EQ(s.pos(), 12);
    }
}

TEST(BmpInfoHeader, LaterVersionsConsumeTheWholeHeader)
{
    // Size 16 ends before the color count field, so the count falls back to 256 from the 8-bit
    // depth; the larger sizes carry 252. Reading 0x42 next proves that the whole declared size was
    // consumed, which the palette read relies on.
    for (uint32_t size : {16u, 52u, 56u, 64u, 108u, 124u}) {
        Bytes b = cat(info_header(size, 127, 64, 8, 0, size >= 40 ? 252 : 0), Bytes{0x42});
        Stream s(b);
        uint32_t tracker = 14;
        Info i = read_info(s.fp(), &tracker);
        EXPECT_EQ(i.type, BMP_FORMAT_WINDOWS) << size;
        EXPECT_EQ(i.width, 127u);
        EXPECT_EQ(i.height, 64u);
        EXPECT_EQ(i.bits, 8);
        EXPECT_EQ(i.count, size >= 40 ? 252u : 256u);
        EXPECT_EQ(tracker, 14 + size);
        EXPECT_EQ(s.pos(), static_cast<long>(size));
        EXPECT_EQ(getc(s.fp()), 0x42);
    }
}

TEST(BmpInfoHeader, TopDownReportsRowCount)
{
    // A negative height marks rows stored top first. Only its magnitude is reported, so callers
    // can use it directly as a row count; the order has to reach BMPreadbits another way, as
    // TopDownRowsComeTopFirst checks.
    for (uint32_t size : {40u, 108u, 124u}) {
        Stream s(info_header(size, 9, -5, 24));
        uint32_t tracker = 0;
        Info i = read_info(s.fp(), &tracker);
        EXPECT_EQ(i.height, 5u);
        EXPECT_EQ(i.width, 9u);
        EXPECT_EQ(tracker, size);
    }
}

TEST(BmpInfoHeader, UnreadableHeadersReportFormatZero)
{
    struct Case {
        Bytes bytes;
        long consumed;
    } cases[] = {
        {info_header(20, 5, 5, 8), 4},           // unknown size: only the size field is taken
        {info_header(66, 5, 5, 8), 4},
        {{0, 0, 0, 0, 1, 2, 3}, 4},
        {{0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, 4},
        {{40, 0, 0, 0, 5, 0, 0, 0, 5, 0}, 10},   // cut short
        {prefix(info_header(124, 5, 5, 8), 100), 100},
        {{12, 0, 0, 0, 5, 0, 5}, 7},
        {{40, 0}, 2},
        {{}, 0},
    };
    for (const Case &c : cases) {
        Stream s(c.bytes);
        uint32_t tracker = 14;
        Info i = read_info(s.fp(), &tracker);
        EXPECT_EQ(i.type, BMP_FORMAT_NONE);
        EXPECT_EQ(i.width, 0u);
        EXPECT_EQ(i.height, 0u);
        EXPECT_EQ(i.bits, 0);
        EXPECT_EQ(i.count, 0u);
        EXPECT_EQ(s.pos(), c.consumed);
        // Unlike a bad magic in the file header, a failed info header still adds the bytes it
        // consumed, so the tracker keeps matching the stream position.
        EXPECT_EQ(tracker, 14u + c.consumed);
    }
}

TEST(BmpPalette, EntriesByFormat)
{
    // The units digit is the entry number when entries are 4 bytes long, and the tens digit tells
    // blue, green, red and the unused byte apart. Read as 3-byte entries, the same data splits
    // into 10 20 30, 40 11 21, 31 41 12 and 22 32 42, which gives the reds 30, 21, 12 and 42.
    Bytes bytes = {10, 20, 30, 40, 11, 21, 31, 41, 12, 22, 32, 42};
    struct Case {
        int32_t type;
        int32_t count;
        int64_t result;
        std::vector<uint16_t> r, g, b;
    } cases[] = {
        {BMP_FORMAT_WINDOWS, 3, 12, {30, 31, 32}, {20, 21, 22}, {10, 11, 12}},
        {BMP_FORMAT_OS2, 4, 12, {30, 21, 12, 42}, {20, 11, 41, 32}, {10, 40, 31, 22}},
        {BMP_FORMAT_NONE, 2, 6, {30, 21}, {20, 11}, {10, 40}},
        {3, 1, 3, {30}, {20}, {10}},
        // Past the end: the missing components read 65535.
        {BMP_FORMAT_WINDOWS, 4, 16, {30, 31, 32, 65535}, {20, 21, 22, 65535}, {10, 11, 12, 65535}},
        {BMP_FORMAT_OS2, 5, 15, {30, 21, 12, 42, 65535}, {20, 11, 41, 32, 65535}, {10, 40, 31, 22, 65535}},
    };
    for (const Case &c : cases) {
        Stream s(bytes);
        std::vector<uint16_t> r(c.count + 1, 7), g(c.count + 1, 7), b(c.count + 1, 7);
        uint32_t tracker = 54;
        EXPECT_EQ(BMPreadrgbtable(s.fp(), &tracker, c.count, c.type, r.data(), g.data(), b.data()), c.result);
        // The result and the tracker count full entries even past the end of the data: four 4-byte
        // entries give 16 although only 12 bytes exist. The header readers, by contrast, count
        // only the bytes that were there.
        EXPECT_EQ(tracker, 54u + c.result);
        for (int32_t k = 0; k < c.count; ++k) {
            EXPECT_EQ(r[k], c.r[k]) << c.type << " " << k;
            EXPECT_EQ(g[k], c.g[k]);
            EXPECT_EQ(b[k], c.b[k]);
        }
        EXPECT_EQ(r[c.count], 7); // nothing written past the count
    }
    // A partial entry: its missing components read 65535.
    Stream s(Bytes{1, 2});
    uint16_t r = 0, g = 0, b = 0;
    // The tracker may be null here. The result is still the full 4 bytes of an entry, although the
    // stream holds only 2.
    EXPECT_EQ(BMPreadrgbtable(s.fp(), nullptr, 1, BMP_FORMAT_WINDOWS, &r, &g, &b), 4);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(g, 2);
    EXPECT_EQ(r, 65535);
}

TEST(BmpPalette, CountBelowOneReadsNothing)
{
    for (int32_t count : {0, -1, -1000}) {
        Stream s(Bytes{1, 2, 3, 4});
        uint32_t tracker = 9;
        // Null arrays are acceptable because a count below 1 must return before any store or read.
        EXPECT_EQ(BMPreadrgbtable(s.fp(), &tracker, count, 1, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(tracker, 9u);
        EXPECT_EQ(s.pos(), 0);
    }
}

TEST(BmpPixels, RowsPaddingAndOrder)
{
    // The kept size is width times bits rounded up to whole bytes, without the padding: 13 pixels
    // at 4 bits are 52 bits, so 7 bytes. Width 0 is accepted and gives empty rows.
    struct Case {
        uint16_t bits;
        uint32_t width;
        size_t row_bytes; // bytes kept per row
    } cases[] = {
        {8, 3, 3}, {24, 3, 9}, {32, 3, 12}, {16, 5, 10}, {1, 13, 2}, {1, 33, 5}, {4, 13, 7},
        {2, 5, 2}, {64, 1, 8}, {8, 4, 4}, {8, 0, 0},
    };
    for (const Case &c : cases) {
        const uint32_t height = 3;
        std::vector<Bytes> bottom_up;
        for (uint32_t r = 0; r < height; ++r) {
            Bytes row;
            // The largest value is 2 * 50 + 11 + 1 = 112, so nothing wraps in a byte and no value
            // repeats within a row or at the same column of another row. A swapped row or a
            // shifted column therefore fails the comparison.
            for (size_t k = 0; k < c.row_bytes; ++k) row.push_back(static_cast<uint8_t>(r * 50 + k + 1));
            bottom_up.push_back(row);
        }
        const Bytes data = stored_rows(bottom_up);
        const size_t padded = data.size() / height;
        Bytes file = cat(Bytes(20, 0x77), data);
        Stream s(cat(file, Bytes{0x42}));
        uint32_t tracker = 0;
        uint8_t **rows = BMPreadbits(s.fp(), &tracker, 20, c.width, height, c.bits);
        ASSERT_NE(rows, nullptr);
        for (uint32_t i = 0; i < height; ++i) {
            EXPECT_EQ(rows[i], rows[0] + i * c.row_bytes); // one block, stride of one row
            // The first row stored ends up as row height - 1.
            if (c.row_bytes > 0) {
                EXPECT_EQ(std::memcmp(rows[i], bottom_up[height - 1 - i].data(), c.row_bytes), 0)
                    << c.bits << " " << c.width << " row " << i;
            }
        }
        // The padding of the last row is consumed too, so the stream stops exactly before the 0x42
        // marker.
        EXPECT_EQ(tracker, 20 + height * padded);
        EXPECT_EQ(s.pos(), static_cast<long>(file.size()));
        BMPfreepixels(rows);
    }
}

TEST(BmpPixels, PaddingGrowsTrackerPerRow)
{
    // Width 3 at 8 bits: 3 bytes and 1 padding byte per row; at 24 bits 9 and 3.
    for (uint16_t bits : {8, 24}) {
        const uint32_t per_row = bits == 8 ? 4 : 12;
        Stream s(Bytes(5 * per_row, 1));
        uint32_t tracker = 0;
        uint8_t **rows = BMPreadbits(s.fp(), &tracker, 0, 3, 5, bits);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(tracker, 5 * per_row);
        BMPfreepixels(rows);
    }
}

TEST(BmpPixels, SkipsForwardNeverBack)
{
    Bytes bytes;
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<uint8_t>(i));
    // The skip is off_bits minus the tracker, not minus the real stream position: 100 and 106 skip
    // 6 bytes from wherever the stream stands. With a tracker of 8 and an offset of 4 the unsigned
    // difference would wrap to a huge number, so the reader has to compare the two before it
    // subtracts.
    struct Case {
        bool with_tracker;
        uint32_t tracker, off_bits;
        uint8_t first;     // first byte of the row
        uint32_t tracker_after;
        long pos_after;
    } cases[] = {
        {true, 0, 6, 6, 10, 10},    // skips 6 bytes
        {true, 100, 106, 6, 110, 10},
        {true, 8, 4, 0, 12, 4},     // already past: reads where the stream is
        {true, 6, 6, 0, 10, 4},
        {false, 0, 6, 0, 0, 4},     // no tracker: no skipping
    };
    for (const Case &c : cases) {
        Stream s(bytes);
        uint32_t tracker = c.tracker;
        uint8_t **rows = BMPreadbits(s.fp(), c.with_tracker ? &tracker : nullptr, c.off_bits, 4, 1, 8);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows[0][0], c.first);
        EXPECT_EQ(rows[0][3], c.first + 3);
        if (c.with_tracker) {
            EXPECT_EQ(tracker, c.tracker_after);
        }
        EXPECT_EQ(s.pos(), c.pos_after);
        BMPfreepixels(rows);
    }
}

TEST(BmpPixels, TruncatedRowsAreCleared)
{
    // 4 rows of 3 bytes at 8 bits (4 with padding); the stream ends inside the second row.
    Bytes data = {1, 2, 3, 0xEE, 4, 5};
    Stream s(data);
    uint32_t tracker = 0;
    uint8_t **rows = BMPreadbits(s.fp(), &tracker, 0, 3, 4, 8);
    ASSERT_NE(rows, nullptr);
    // The first stored row 1, 2, 3 lands at index 3. The second has only 4 and 5 left and keeps
    // them with a cleared third byte, and the rows never reached are all zero. The tracker stops
    // at the 6 bytes present, not the 16 that four padded rows would take.
    const uint8_t expect[4][3] = {{0, 0, 0}, {0, 0, 0}, {4, 5, 0}, {1, 2, 3}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(rows[i][k], expect[i][k]) << i << "," << k;
    EXPECT_EQ(tracker, 6u);
    BMPfreepixels(rows);

    // Cut inside the padding, and a stream that ends before the pixel data.
    Stream s2(Bytes{9, 8, 7});
    tracker = 0;
    rows = BMPreadbits(s2.fp(), &tracker, 0, 3, 2, 8);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows[1][2], 7);
    EXPECT_EQ(rows[0][0], 0);
    EXPECT_EQ(tracker, 3u);
    BMPfreepixels(rows);

    Stream s3(Bytes(10, 5));
    tracker = 0;
    rows = BMPreadbits(s3.fp(), &tracker, 1000, 2, 2, 24);
    ASSERT_NE(rows, nullptr);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 6; ++k) EXPECT_EQ(rows[i][k], 0);
    // Skipping towards offset 1000 runs out after 10 bytes. The tracker records those 10, and the
    // call still returns cleared rows rather than null.
    EXPECT_EQ(tracker, 10u);
    BMPfreepixels(rows);

    // No stream at all: the rows are cleared.
    rows = BMPreadbits(nullptr, nullptr, 0, 2, 2, 8);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows[0][0] | rows[0][1] | rows[1][0] | rows[1][1], 0);
    BMPfreepixels(rows);
}

TEST(BmpPixels, HeightZeroIsAnEmptyArray)
{
    Stream s(Bytes(8, 3));
    uint32_t tracker = 0;
    uint8_t **rows = BMPreadbits(s.fp(), &tracker, 2, 5, 0, 8);
    // An empty image must not return null, because null is how BMPreadbits reports a refused size
    // or depth or a lack of memory.
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(tracker, 2u); // skipped to the data, read no row
    EXPECT_EQ(s.pos(), 2);
    BMPfreepixels(rows);
    BMPfreepixels(nullptr);
}

TEST(BmpPixels, RefusedSizesAndDepths)
{
    // The first six cases fail on size, the rest on depth. 65536 x 65536 at 32 bits needs 2^34
    // bytes, which 32-bit arithmetic would wrap to 0, so the check needs wider numbers. A width of
    // 0 is still refused when the height asks for over four billion row pointers.
    struct Case {
        uint32_t width, height;
        uint16_t bits;
    } cases[] = {
        {3000000, 2000000, 24}, {0xFFFFFF81u, 64, 1}, {127, 0x80000000u, 8}, {0xFFFFFFFFu, 0xFFFFFFFFu, 64},
        {0, 0xFFFFFFFFu, 8},    {65536, 65536, 32},   {4, 4, 0},             {4, 4, 3},
        {4, 4, 12},             {4, 4, 30000},        {4, 4, 65535},         {4, 4, 48},
    };
    for (const Case &c : cases) {
        Stream s(Bytes(64, 1));
        uint32_t tracker = 0;
        qztest::AllocationFaults faults;
        EXPECT_EQ(BMPreadbits(s.fp(), &tracker, 16, c.width, c.height, c.bits), nullptr) << c.width;
        EXPECT_EQ(faults.allocations(), 0); // refused before allocating
        // A refused size is decided before the skip to offset 16, so neither the tracker nor the
        // stream moves. Running out of memory is different: the skip has already happened by then.
        EXPECT_EQ(tracker, 0u);
        EXPECT_EQ(s.pos(), 0);
    }
}

TEST(BmpPixels, ShortMemoryLeavesNothingAllocated)
{
    Bytes file = Bytes(10, 0);
    for (int i = 0; i < 12; ++i) file.push_back(static_cast<uint8_t>(i));
    // The row array, then the block, fails; the third attempt fails nothing.
    for (long n : {1L, 2L, 3L}) {
        Stream s(file);
        uint32_t tracker = 0;
        qztest::AllocationFaults faults(n);
        uint8_t **rows = BMPreadbits(s.fp(), &tracker, 10, 3, 3, 8);
        EXPECT_EQ(faults.failed(), n < 3);
        EXPECT_EQ(rows == nullptr, n < 3);
        EXPECT_EQ(tracker, n < 3 ? 10u : 22u); // skipping comes before allocating
        if (rows) {
            EXPECT_EQ(rows[2][0], 0);
            // The pixel data counts 0 to 11 in rows of 3 bytes plus 1 of padding. The third stored
            // row is therefore 8, 9, 10, and it becomes row 0.
            EXPECT_EQ(rows[0][2], 10);
            BMPfreepixels(rows);
        }
        // This must hold on each path: if the block fails, the row array obtained before it has to
        // be released, and after success BMPfreepixels has to give back both.
        EXPECT_EQ(faults.live_ut(), 0);
    }
}

// The whole sequence on one stream, as the host calls it.
struct Read {
    int header = 1;
    uint32_t off_bits = 0, tracker = 0;
    Info info;
    uint8_t **rows = nullptr;
};
// The calls must run in file order on one stream and share one tracker, since each starts where
// the last one stopped and BMPreadbits works out its skip from the sum.
Read read_all(FILE *fp)
{
    Read r;
    r.header = BMPreadfileheader(fp, &r.tracker, &r.off_bits);
    r.info = read_info(fp, &r.tracker);
    // Deeper images are not given a palette read: with used 0 a 24-bit header reports 1 << 24
    // colors that the file does not store. Any gap before the pixels is left to the skip in
    // BMPreadbits.
    if (r.info.bits <= 8) {
        std::vector<uint16_t> red(r.info.count + 1), green(r.info.count + 1), blue(r.info.count + 1);
        BMPreadrgbtable(fp, &r.tracker, static_cast<int32_t>(r.info.count), r.info.type, red.data(), green.data(),
                        blue.data());
    }
    r.rows = BMPreadbits(fp, &r.tracker, r.off_bits, r.info.width, r.info.height, r.info.bits);
    return r;
}

TEST(BmpPixels, TopDownRowsComeTopFirst)
{
    // Rows stored top first; the reader still returns the top line as row 0.
    for (uint32_t size : {40u, 124u}) {
        // Here the rows are listed top first, contrary to the helper's usual order, to match the
        // height of -3. BMPreadbits is passed only the plain 3, so the order must come from the
        // header read earlier on the same stream.
        Bytes data = stored_rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
        Bytes hdr = info_header(size, 1, -3, 24);
        Bytes f = cat(cat(file_header(14 + size), hdr), data);
        Stream s(f);
        Read r = read_all(s.fp());
        ASSERT_NE(r.rows, nullptr);
        EXPECT_EQ(r.info.height, 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.rows[i][0], 1 + 3 * i);
        EXPECT_EQ(r.tracker, f.size());
        BMPfreepixels(r.rows);
    }
}

TEST(BmpPixels, CompressedPixelsAreRefused)
{
    // Whether a compression value is refused depends on the depth as well: 3 and 6 pass at 16 and
    // 32 bits, while 3 is refused at 1 and 8 bits and 6 at 24.
    struct Case {
        uint32_t compression;
        uint16_t bits;
        bool refused;
    } cases[] = {
        {1, 8, true},  {2, 4, true},  {4, 24, true}, {5, 0, true},   {3, 1, true},   {3, 8, true},
        {6, 24, true}, {7, 8, true},  {11, 24, true}, {0, 8, false}, {3, 16, false}, {3, 32, false},
        {6, 32, false}, {6, 16, false},
    };
    for (const Case &c : cases) {
        const uint32_t count = c.bits <= 8 ? 2 : 0;
        Bytes f = cat(file_header(54 + 4 * count), info_header(40, 4, 2, c.bits, c.compression, count));
        // The 64 bytes after the palette cover both pixel reads below: at 32 bits one read takes 2
        // rows of 16 bytes, so two reads use exactly 64.
        f.resize(f.size() + 4 * count + 64, 0x11);
        Stream s(f);
        Read r = read_all(s.fp());
        EXPECT_EQ(r.info.bits, c.bits); // reported as stored
        EXPECT_EQ(r.rows == nullptr, c.refused || c.bits == 0) << c.compression << "/" << c.bits;
        BMPfreepixels(r.rows);
        // Reading the same stream again without a header: plain rows again.
        if (c.bits != 0) {
            // One BMPreadbits call uses up what the header said about the pixels, so a second call
            // of the same size succeeds even where the first was refused.
            uint8_t **again = BMPreadbits(s.fp(), nullptr, 0, 4, 2, c.bits);
            EXPECT_NE(again, nullptr);
            BMPfreepixels(again);
        }
    }
}

TEST(BmpPixels, HeaderNoteNeedsMatchingArguments)
{
    // A top-down header's note applies only to a read of the size it reported.
    Bytes f = cat(cat(file_header(54), info_header(40, 1, -2, 8)), Bytes{1, 0, 0, 0, 2, 0, 0, 0});
    Stream s(f);
    uint32_t tracker = 0, off = 0;
    ASSERT_EQ(BMPreadfileheader(s.fp(), &tracker, &off), 0);
    read_info(s.fp(), &tracker);
    // The header reported 8 bits, so asking for 16 drops its top-down order. One 16-bit pixel is 2
    // bytes plus 2 of padding, so the rows still start with 1 and 2, and bottom-up order puts 2 in
    // row 0.
    uint8_t **rows = BMPreadbits(s.fp(), &tracker, off, 1, 2, 16); // other depth: bottom-up
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows[0][0], 2);
    BMPfreepixels(rows);

    // The pixels follow the file the stream holds now: the compressed file read again from its
    // file header alone is still refused, and a plain file written over it is read as plain.
    Stream s2(cat(cat(file_header(54), info_header(40, 1, -2, 8, 1)), Bytes(8, 3)));
    tracker = 0;
    BMPreadfileheader(s2.fp(), &tracker, &off);
    read_info(s2.fp(), &tracker);
    std::rewind(s2.fp());
    tracker = 0;
    BMPreadfileheader(s2.fp(), &tracker, &off);
    // The info header was not read again after the rewind, so the refusal comes from the file
    // itself and not only from a preceding read_info call.
    EXPECT_EQ(BMPreadbits(s2.fp(), &tracker, 54, 1, 2, 8), nullptr);
    const Bytes plain = cat(cat(file_header(54), info_header(40, 1, 2, 8)), Bytes{5, 0, 0, 0, 6, 0, 0, 0});
    // C stdio requires repositioning when an update stream switches between reading and writing,
    // so both this rewind and the one after the write are needed. The new file is 62 bytes like
    // the old one and replaces it completely.
    std::rewind(s2.fp());
    std::fwrite(plain.data(), 1, plain.size(), s2.fp());
    std::rewind(s2.fp());
    tracker = 0;
    BMPreadfileheader(s2.fp(), &tracker, &off);
    rows = BMPreadbits(s2.fp(), &tracker, 54, 1, 2, 8);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows[0][0], 6);
    EXPECT_EQ(rows[1][0], 5);
    BMPfreepixels(rows);
}

TEST(BmpLengths, PaletteOffsetAndFile)
{
    // An entry is 4 bytes for type 1 and 3 for type 2; other types have no palette length. The
    // product must be formed in 64 bits, as the largest count shows. The offsets add 14 and 40 for
    // type 1, or 14 and 12 for type 2: 14 + 40 + 1024 = 1078.
    EXPECT_EQ(BMPlenrgbtable(1, 256), 1024u);
    EXPECT_EQ(BMPlenrgbtable(2, 256), 768u);
    EXPECT_EQ(BMPlenrgbtable(0, 256), 0u);
    EXPECT_EQ(BMPlenrgbtable(3, 256), 0u);
    EXPECT_EQ(BMPlenrgbtable(1, 0xFFFFFFFFu), 0xFFFFFFFFull * 4);
    EXPECT_EQ(BMPoffbits(1, 256), 1078u);
    EXPECT_EQ(BMPoffbits(2, 256), 794u);
    EXPECT_EQ(BMPoffbits(1, 0), 54u);
    EXPECT_EQ(BMPoffbits(2, 2), 32u);
    EXPECT_EQ(BMPoffbits(0, 256), 14u);

    // Rows round up to 32-bit units: 127 pixels at 4 bits are 508 bits, so 512 bits or 64 bytes.
    // Type 0 counts only the 14-byte file header and the rows, ignoring its 9 colors. A total too
    // large for 64 bits is reported as UINT64_MAX instead of wrapping.
    struct Case {
        int32_t type;
        uint32_t width;
        uint16_t bits;
        uint32_t height, colors;
        uint64_t length;
    } cases[] = {
        {1, 33, 1, 1, 2, 62 + 8},        // 33 bits round up to 64: rows of 8 bytes
        {1, 33, 1, 3, 2, 62 + 24},
        {1, 32, 1, 2, 2, 62 + 8},
        {1, 3, 8, 5, 256, 1078 + 20},
        {1, 3, 24, 5, 0, 54 + 60},
        {2, 127, 8, 64, 256, 794 + 128 * 64},
        {1, 127, 4, 64, 12, 102 + 64 * 64},
        {0, 4, 8, 2, 9, 14 + 8},
        {1, 0, 8, 100, 0, 54},
        {1, 0xFFFFFFFFu, 32, 0xFFFFFFu, 0, 54 + 0xFFFFFFull * 0xFFFFFFFFull * 4},
        {1, 0xFFFFFFFFu, 32, 0xFFFFFFFFu, 0, UINT64_MAX},
        {1, 0xFFFFFFFFu, 65535, 0xFFFFFFFFu, 0, UINT64_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BMPlenfile(c.type, c.width, c.bits, c.height, c.colors), c.length) << c.width << " " << c.bits;
}

TEST(BmpReader, WholeFileOfEachForm)
{
    // An 8-bit Windows file with colors used 0 and an OS/2 file, 3 x 2 pixels.
    for (int form : {1, 2}) {
        Bytes f = file_header(form == 1 ? 1078 : 794);
        f = cat(f, form == 1 ? info_header(40, 3, 2, 8) : core_header(3, 2, 8));
        // Entry k stores blue k, green 255 - k and red k / 2, so the three differ at entry 200
        // (200, 55, 100) and a swapped channel shows up in the checks below.
        for (int k = 0; k < 256; ++k) {
            f.push_back(static_cast<uint8_t>(k));
            f.push_back(static_cast<uint8_t>(255 - k));
            f.push_back(static_cast<uint8_t>(k / 2));
            if (form == 1) f.push_back(0);
        }
        f = cat(f, stored_rows({{1, 2, 3}, {4, 5, 6}}));
        Stream s(f);
        uint32_t tracker = 0, off = 0;
        ASSERT_EQ(BMPreadfileheader(s.fp(), &tracker, &off), 0);
        Info i = read_info(s.fp(), &tracker);
        EXPECT_EQ(i.type, form);
        EXPECT_EQ(i.count, 256u);
        EXPECT_EQ(BMPoffbits(i.type, i.count), off);
        std::vector<uint16_t> r(256), g(256), b(256);
        EXPECT_EQ(BMPreadrgbtable(s.fp(), &tracker, 256, i.type, r.data(), g.data(), b.data()), form == 1 ? 1024 : 768);
        // The palette ends exactly at the stored offset, so the pixel read that follows has
        // nothing to skip.
        EXPECT_EQ(tracker, off);
        EXPECT_EQ(b[200], 200);
        EXPECT_EQ(g[200], 55);
        EXPECT_EQ(r[200], 100);
        uint8_t **rows = BMPreadbits(s.fp(), &tracker, off, i.width, i.height, i.bits);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows[0][0], 4);
        EXPECT_EQ(rows[1][2], 3);
        // The computed file length, the bytes tracked through all four reads and the real size
        // must agree: 1078 + 8 = 1086 for form 1 and 794 + 8 = 802 for form 2.
        EXPECT_EQ(tracker, BMPlenfile(i.type, i.width, i.bits, i.height, i.count));
        EXPECT_EQ(tracker, f.size());
        BMPfreepixels(rows);
    }
}

TEST(BmpReader, NoStreamReadsNothing)
{
    uint32_t tracker = 5, off = 9;
    EXPECT_EQ(BMPreadfileheader(nullptr, &tracker, &off), -1);
    Info i = read_info(nullptr, &tracker);
    EXPECT_EQ(i.type, BMP_FORMAT_NONE);
    EXPECT_EQ(i.width | i.height | i.count | i.bits, 0u);
    uint16_t r[2], g[2], b[2];
    EXPECT_EQ(BMPreadrgbtable(nullptr, &tracker, 2, BMP_FORMAT_OS2, r, g, b), 6);
    EXPECT_EQ(r[1] & g[0] & b[1], 0xFFFF);
    // Both header calls add nothing without a stream, but the palette call still counts two 3-byte
    // entries, so the tracker goes from 5 to 11.
    EXPECT_EQ(tracker, 11u);
    EXPECT_EQ(off, 9u);
    EXPECT_EQ(BMPreadshort(nullptr), 0);
    EXPECT_EQ(BMPreadlong(nullptr), 0u);
}
