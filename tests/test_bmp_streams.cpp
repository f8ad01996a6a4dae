// BMP reader over many streams at once: what each info header announced (top-down rows,
// compressed pixels) still governs its pixel read however the reads interleave, on seekable
// files and on pipes, from several threads, and nothing stays behind for a stream closed early.
#include "qzgui/support.h"

#include "byte_stream.h"
#include "fault_injection.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using qztest::Bytes;
using qztest::put16;
using qztest::put32;

enum class Kind { Plain, TopDown, Compressed };

// The image every file holds: three lines of two 8-bit pixels, line i = {10 (i + 1), 10 (i + 1) + 1}.
uint8_t pixel(int line, int x) { return static_cast<uint8_t>(10 * (line + 1) + x); }

Bytes bmp_file(Kind kind)
{
    Bytes b = {'B', 'M'};
    put32(b, 0);
    put32(b, 0);
    put32(b, 14 + 40 + 8); // two palette entries
    put32(b, 40);
    put32(b, 2);
    put32(b, kind == Kind::TopDown ? static_cast<uint32_t>(-3) : 3u);
    put16(b, 1);
    put16(b, 8);
    put32(b, kind == Kind::Compressed ? 1u : 0u); // RLE8
    for (int k = 0; k < 3; ++k) put32(b, 0);
    put32(b, 2);
    put32(b, 0);
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<uint8_t>(k));
    for (int k = 0; k < 3; ++k) {
        const int line = kind == Kind::TopDown ? k : 2 - k;
        b.insert(b.end(), {pixel(line, 0), pixel(line, 1), 0, 0});
    }
    return b;
}

// A stream holding bytes: a temporary file (seekable) or the read end of a pipe (not).
FILE *open_stream(const Bytes &bytes, bool pipe_stream)
{
    if (!pipe_stream) {
        FILE *fp = std::tmpfile();
        if (fp) {
            std::fwrite(bytes.data(), 1, bytes.size(), fp);
            std::rewind(fp);
        }
        return fp;
    }
    int fds[2];
    if (pipe(fds) != 0) return nullptr;
    const bool written = write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fds[1]);
    FILE *fp = written ? fdopen(fds[0], "rb") : nullptr;
    if (!fp) close(fds[0]);
    return fp;
}

struct Open {
    FILE *fp;
    Kind kind;
    uint32_t tracker = 0, off_bits = 0, width = 0, height = 0, count = 0;
    uint16_t bits = 0;
    int32_t type = 0;
};

void read_headers(Open &s)
{
    ASSERT_EQ(BMPreadfileheader(s.fp, &s.tracker, &s.off_bits), 0);
    BMPreadinfoheader(s.fp, &s.tracker, &s.width, &s.height, &s.bits, &s.type, &s.count);
    uint16_t red[2], green[2], blue[2];
    ASSERT_EQ(s.count, 2u);
    BMPreadrgbtable(s.fp, &s.tracker, static_cast<int32_t>(s.count), s.type, red, green, blue);
}

// What the pixel reader must give for a stream: null for compressed pixels, else the top line first.
void expect_pixels(Open &s, const std::string &where)
{
    uint8_t **rows = BMPreadbits(s.fp, &s.tracker, s.off_bits, s.width, s.height, s.bits);
    if (s.kind == Kind::Compressed) {
        EXPECT_EQ(rows, nullptr) << where;
    } else {
        ASSERT_NE(rows, nullptr) << where;
        for (int line = 0; line < 3; ++line)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(rows[line][x], pixel(line, x)) << where << " line " << line;
    }
    BMPfreepixels(rows);
}

// Opens n streams of mixed kinds, reads every header first and then every pixel block, last
// stream first.
void read_interleaved(int n, bool pipes, const std::string &where)
{
    std::vector<Open> streams;
    for (int i = 0; i < n; ++i) {
        const Kind kind = static_cast<Kind>(i % 3);
        FILE *fp = open_stream(bmp_file(kind), pipes && i % 2 == 0);
        ASSERT_NE(fp, nullptr);
        streams.push_back(Open{fp, kind});
    }
    for (Open &s : streams) read_headers(s);
    for (size_t i = streams.size(); i-- > 0;)
        expect_pixels(streams[i], where + " stream " + std::to_string(i));
    for (Open &s : streams) std::fclose(s.fp);
}

} // namespace

TEST(BmpStreams, EveryInterleavedStreamKeepsWhatItsHeaderAnnounced)
{
    for (bool pipes : {false, true})
        for (int n : {1, 9, 24}) read_interleaved(n, pipes, (pipes ? "pipes, " : "files, ") + std::to_string(n));
}

TEST(BmpStreams, ThreadsReadTheirOwnStreamsIndependently)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int round = 0; round < 10; ++round)
                read_interleaved(10, (t + round) % 2 == 0, "thread " + std::to_string(t));
        });
    for (std::thread &th : threads) th.join();
}

TEST(BmpStreams, StreamsClosedBeforeTheirPixelsLeaveNothing)
{
    qztest::AllocationFaults faults;
    for (bool pipes : {false, true}) {
        for (int i = 0; i < 12; ++i) {
            Open s{open_stream(bmp_file(static_cast<Kind>(i % 3)), pipes), static_cast<Kind>(i % 3)};
            ASSERT_NE(s.fp, nullptr);
            read_headers(s);
            std::fclose(s.fp);
        }
        // A later stream's header does its own work and clears what the closed ones kept.
        Open last{open_stream(bmp_file(Kind::TopDown), pipes), Kind::TopDown};
        read_headers(last);
        expect_pixels(last, pipes ? "pipe" : "file");
        std::fclose(last.fp);
        EXPECT_EQ(faults.live_ut(), 0) << (pipes ? "pipes" : "files");
    }
}

TEST(BmpStreams, NoMemoryForAPipesNoteReportsAnUnreadableHeader)
{
    // A pipe cannot be read again at its pixels: without room to remember a compressed or
    // top-down header, the header is reported unreadable rather than half remembered.
    for (Kind kind : {Kind::TopDown, Kind::Compressed}) {
        Open s{open_stream(bmp_file(kind), true), kind};
        ASSERT_NE(s.fp, nullptr);
        ASSERT_EQ(BMPreadfileheader(s.fp, &s.tracker, &s.off_bits), 0);
        {
            qztest::AllocationFaults faults(1);
            BMPreadinfoheader(s.fp, &s.tracker, &s.width, &s.height, &s.bits, &s.type, &s.count);
            EXPECT_TRUE(faults.failed());
            EXPECT_EQ(faults.live_ut(), 0);
        }
        EXPECT_EQ(s.type, BMP_FORMAT_NONE);
        EXPECT_EQ(s.width, 0u);
        EXPECT_EQ(s.height, 0u);
        EXPECT_EQ(s.bits, 0u);
        EXPECT_EQ(s.count, 0u);
        EXPECT_EQ(s.tracker, 54u);
        EXPECT_EQ(BMPreadbits(s.fp, &s.tracker, s.off_bits, s.width, s.height, s.bits), nullptr);
        std::fclose(s.fp);
    }
}

TEST(BmpStreams, PaletteCutShortStillRefusesCompressedPixels)
{
    // The palette reader counts the whole palette, so the tracker ends past the stream.
    for (bool pipes : {false, true}) {
        Bytes file = bmp_file(Kind::Compressed);
        file.resize(14 + 40 + 3);
        Open s{open_stream(file, pipes), Kind::Compressed};
        ASSERT_NE(s.fp, nullptr);
        read_headers(s);
        EXPECT_EQ(s.tracker, 62u);
        expect_pixels(s, pipes ? "pipe" : "file");
        std::fclose(s.fp);
    }
}

TEST(BmpStreams, AStreamOpenedAfterOneClosedEarlyInheritsNothing)
{
    // The new stream often reuses the closed one's address; its rows are plain, bottom line first.
    for (int round = 0; round < 4; ++round) {
        Open early{open_stream(bmp_file(Kind::TopDown), round % 2 == 0), Kind::TopDown};
        ASSERT_NE(early.fp, nullptr);
        read_headers(early);
        std::fclose(early.fp);
        const Bytes plain = bmp_file(Kind::Plain);
        FILE *fp = open_stream(Bytes(plain.begin() + 14 + 40 + 8, plain.end()), round < 2);
        ASSERT_NE(fp, nullptr);
        uint8_t **rows = BMPreadbits(fp, nullptr, 0, 2, 3, 8);
        ASSERT_NE(rows, nullptr);
        for (int line = 0; line < 3; ++line) EXPECT_EQ(rows[line][0], pixel(line, 0)) << "round " << round;
        BMPfreepixels(rows);
        std::fclose(fp);
    }
}
