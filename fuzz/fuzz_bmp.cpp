// libFuzzer target: the BMP reader on arbitrary bytes, read in file order as the host does,
// once from a seekable stream and once from a stream that cannot seek. The pixel reader learns
// what the info header announced in two ways (reading it again, or from a note); both must
// give the same result, and no note may stay behind.
#include "support/bmp_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Palettes up to this many entries are read; the caller sizes its arrays from the count.
constexpr uint32_t kMaxPalette = 4096;
// A lower ceiling keeps each run fast; the checks are the same as at the default one.
constexpr size_t kPixelLimit = size_t{1} << 18;

void check(bool ok)
{
    if (!ok) std::abort();
}

// A read-only stream over bytes without a seek function, as a pipe is.
struct Source {
    const uint8_t *data;
    size_t size, pos;
};

ssize_t source_read(void *cookie, char *buf, size_t n)
{
    Source *s = static_cast<Source *>(cookie);
    const size_t k = n < s->size - s->pos ? n : s->size - s->pos;
    std::memcpy(buf, s->data + s->pos, k);
    s->pos += k;
    return static_cast<ssize_t>(k);
}

FILE *open_stream(std::vector<uint8_t> &bytes, Source &source, bool seekable)
{
    if (seekable) return fmemopen(bytes.data(), bytes.size(), "rb");
    source = Source{bytes.data(), bytes.size(), 0};
    cookie_io_functions_t io = {source_read, nullptr, nullptr, nullptr};
    return fopencookie(&source, "rb", io);
}

struct Outcome {
    uint32_t tracker = 0, width = 0, height = 0, count = 0;
    uint16_t bits = 0;
    int32_t type = -1;
    bool rows = false;
    std::vector<uint8_t> pixels;
    bool nominal = false; // a palette cut short counted its whole length
    bool opened = false;
};

Outcome read_file(std::vector<uint8_t> &bytes, bool seekable)
{
    Outcome o;
    Source source{};
    FILE *fp = open_stream(bytes, source, seekable);
    if (!fp) return o;
    o.opened = true;
    const size_t size = bytes.size();
    uint32_t off_bits = 0;
    if (BMPreadfileheader(fp, &o.tracker, &off_bits) != 0) {
        // Not a file header: read an info header from the start instead.
        std::fclose(fp);
        fp = open_stream(bytes, source, seekable);
        if (!fp) return Outcome{};
        o.tracker = 0;
        off_bits = static_cast<uint32_t>(size / 2);
    }
    BMPreadinfoheader(fp, &o.tracker, &o.width, &o.height, &o.bits, &o.type, &o.count);
    check(o.type == BMP_FORMAT_NONE || o.type == BMP_FORMAT_WINDOWS || o.type == BMP_FORMAT_OS2);
    if (seekable) check(static_cast<long>(o.tracker) == std::ftell(fp));

    if (o.count <= kMaxPalette) {
        std::vector<uint16_t> red(o.count + 1), green(o.count + 1), blue(o.count + 1);
        int64_t n = BMPreadrgbtable(fp, &o.tracker, static_cast<int32_t>(o.count), o.type, red.data(),
                                    green.data(), blue.data());
        check(n == int64_t{o.count} * (o.type == BMP_FORMAT_WINDOWS ? 4 : 3));
        for (uint32_t i = 0; i < o.count; ++i) check(red[i] <= 255 || red[i] == 0xFFFF);
        o.nominal = seekable && static_cast<long>(o.tracker) != std::ftell(fp);
    }

    uint8_t **rows = BMPreadbits(fp, &o.tracker, off_bits, o.width, o.height, o.bits);
    if (rows) {
        o.rows = true;
        const uint64_t row = qzbmp::row_bytes(o.width, o.bits);
        check(row * o.height <= kPixelLimit);
        for (uint32_t y = 0; y < o.height; ++y) o.pixels.insert(o.pixels.end(), rows[y], rows[y] + row);
        if (seekable && !o.nominal) check(static_cast<long>(o.tracker) == std::ftell(fp));
    }
    BMPfreepixels(rows);
    if (seekable) check(std::ftell(fp) <= static_cast<long>(size));
    check(qzbmp::pending_notes() == 0);

    (void)BMPlenfile(o.type, o.width, o.bits, o.height, o.count);
    (void)BMPoffbits(o.type, o.count);
    std::fclose(fp);
    return o;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qzbmp::set_pixel_limit(kPixelLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    std::vector<uint8_t> copy(data, data + size);
    const Outcome a = read_file(copy, true);
    const Outcome b = read_file(copy, false);
    if (a.opened && b.opened) {
        check(a.tracker == b.tracker && a.width == b.width && a.height == b.height && a.bits == b.bits &&
              a.type == b.type && a.count == b.count);
        check(a.rows == b.rows && a.pixels == b.pixels);
    }
    return 0;
}
