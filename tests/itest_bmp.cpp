// BMP reader internals: the allocation ceiling and the notes headers leave for the pixel reader.
#include "support/bmp_internal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {
struct LimitGuard {
    explicit LimitGuard(size_t bytes) : old(qzbmp::set_pixel_limit(bytes)) {}
    ~LimitGuard() { qzbmp::set_pixel_limit(old); }
    size_t old;
};

FILE *stream_of(const std::vector<uint8_t> &bytes)
{
    FILE *fp = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::rewind(fp);
    return fp;
}

std::vector<uint8_t> topdown_header(int32_t height, uint32_t compression)
{
    std::vector<uint8_t> b(40, 0);
    b[0] = 40;
    b[4] = 2; // width
    for (int k = 0; k < 4; ++k) b[8 + k] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (8 * k));
    b[12] = 1;
    b[14] = 8;
    b[16] = static_cast<uint8_t>(compression);
    return b;
}
} // namespace

TEST(BmpLimit, CeilingCountsBlockAndRowPointers)
{
    EXPECT_EQ(qzbmp::set_pixel_limit(BMP_MAX_PIXEL_BYTES), BMP_MAX_PIXEL_BYTES);
    struct Case {
        uint32_t width, height;
        uint16_t bits;
    } cases[] = {{10, 4, 8}, {3, 4, 24}, {81, 1, 1}, {0, 5, 8}};
    for (const Case &c : cases) {
        const size_t need = qzbmp::row_bytes(c.width, c.bits) * c.height + c.height * sizeof(uint8_t *);
        {
            LimitGuard g(need);
            uint8_t **rows = BMPreadbits(nullptr, nullptr, 0, c.width, c.height, c.bits);
            EXPECT_NE(rows, nullptr) << c.width;
            BMPfreepixels(rows);
        }
        LimitGuard g(need - 1);
        EXPECT_EQ(BMPreadbits(nullptr, nullptr, 0, c.width, c.height, c.bits), nullptr) << c.width;
    }
}

TEST(BmpLimit, RowBytes)
{
    EXPECT_EQ(qzbmp::row_bytes(13, 1), 2u);
    EXPECT_EQ(qzbmp::row_bytes(13, 4), 7u);
    EXPECT_EQ(qzbmp::row_bytes(13, 24), 39u);
    EXPECT_EQ(qzbmp::row_bytes(0xFFFFFFFFu, 65535), (0xFFFFFFFFull * 65535 + 7) / 8);
}

TEST(BmpNotes, TakenByThePixelReaderOrReplaced)
{
    ASSERT_EQ(qzbmp::pending_notes(), 0);
    // Plain files leave no note.
    FILE *plain = stream_of(topdown_header(2, 0));
    uint32_t w, h, count;
    uint16_t bits;
    int32_t type;
    BMPreadinfoheader(plain, nullptr, &w, &h, &bits, &type, &count);
    EXPECT_EQ(qzbmp::pending_notes(), 0);
    std::fclose(plain);

    // Top-down and compressed headers read without a tracker do, one per stream however many
    // streams there are, and the pixel reader takes them.
    std::vector<FILE *> streams;
    for (int i = 0; i < 12; ++i) {
        FILE *fp = stream_of(topdown_header(i % 2 ? -2 : 2, i % 2 ? 0 : 1));
        BMPreadinfoheader(fp, nullptr, &w, &h, &bits, &type, &count);
        streams.push_back(fp);
    }
    EXPECT_EQ(qzbmp::pending_notes(), 12);
    for (FILE *fp : streams) {
        std::rewind(fp);
        BMPreadinfoheader(fp, nullptr, &w, &h, &bits, &type, &count);
        BMPfreepixels(BMPreadbits(fp, nullptr, 0, w, h, bits));
    }
    EXPECT_EQ(qzbmp::pending_notes(), 0);
    // A header read twice keeps one note.
    std::rewind(streams[1]);
    BMPreadinfoheader(streams[1], nullptr, &w, &h, &bits, &type, &count);
    std::rewind(streams[1]);
    BMPreadinfoheader(streams[1], nullptr, &w, &h, &bits, &type, &count);
    EXPECT_EQ(qzbmp::pending_notes(), 1);
    uint32_t off = 0, bf = 0;
    BMPreadfileheader(streams[1], &off, &bf); // a new file on the stream drops it
    EXPECT_EQ(qzbmp::pending_notes(), 0);
    for (FILE *fp : streams) std::fclose(fp);
}

TEST(BmpNotes, OnlyStreamsThatCannotBeReadAgainKeepOne)
{
    ASSERT_EQ(qzbmp::pending_notes(), 0);
    uint32_t w, h, count, tracker = 0;
    uint16_t bits;
    int32_t type;
    // A seekable stream read with a tracker: the pixel reader reads its header again.
    FILE *file = stream_of(topdown_header(-2, 1));
    BMPreadinfoheader(file, &tracker, &w, &h, &bits, &type, &count);
    EXPECT_EQ(qzbmp::pending_notes(), 0);
    std::fclose(file);
    // Pipes do; one closed before its pixels gives way to the next pipe's note.
    auto pipe_of = [](const std::vector<uint8_t> &bytes) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fds[1]);
        return fdopen(fds[0], "rb");
    };
    for (int i = 0; i < 3; ++i) {
        FILE *fp = pipe_of(topdown_header(-2, 0));
        tracker = 0;
        BMPreadinfoheader(fp, &tracker, &w, &h, &bits, &type, &count);
        EXPECT_EQ(qzbmp::pending_notes(), 1);
        std::fclose(fp);
    }
    FILE *fp = pipe_of(topdown_header(2, 1));
    BMPreadinfoheader(fp, &tracker, &w, &h, &bits, &type, &count);
    EXPECT_EQ(BMPreadbits(fp, &tracker, 0, w, h, bits), nullptr);
    EXPECT_EQ(qzbmp::pending_notes(), 0);
    std::fclose(fp);
}
