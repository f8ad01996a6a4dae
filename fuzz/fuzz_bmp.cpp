// libFuzzer target: the BMP reader on arbitrary bytes, read in file order as the host does.
#include "support/bmp_internal.h"

#include <cstdio>
#include <cstdlib>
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
    FILE *fp = fmemopen(copy.data(), copy.size(), "rb");
    if (!fp) return 0;

    uint32_t tracker = 0, off_bits = 0;
    if (BMPreadfileheader(fp, &tracker, &off_bits) != 0) {
        // Not a file header: read an info header from the start instead.
        std::rewind(fp);
        tracker = 0;
        off_bits = static_cast<uint32_t>(size / 2);
    }
    uint32_t width = 0, height = 0, count = 0;
    uint16_t bits = 0;
    int32_t type = -1;
    BMPreadinfoheader(fp, &tracker, &width, &height, &bits, &type, &count);
    check(type == BMP_FORMAT_NONE || type == BMP_FORMAT_WINDOWS || type == BMP_FORMAT_OS2);
    check(static_cast<long>(tracker) == std::ftell(fp));

    bool nominal = false; // a palette cut short counts its whole length
    if (count <= kMaxPalette) {
        std::vector<uint16_t> red(count + 1), green(count + 1), blue(count + 1);
        int64_t n = BMPreadrgbtable(fp, &tracker, static_cast<int32_t>(count), type, red.data(), green.data(),
                                    blue.data());
        check(n == int64_t{count} * (type == BMP_FORMAT_WINDOWS ? 4 : 3));
        for (uint32_t i = 0; i < count; ++i) check(red[i] <= 255 || red[i] == 0xFFFF);
        nominal = static_cast<long>(tracker) != std::ftell(fp);
    }

    uint8_t **rows = BMPreadbits(fp, &tracker, off_bits, width, height, bits);
    if (rows) {
        const uint64_t row = qzbmp::row_bytes(width, bits);
        check(row * height <= kPixelLimit);
        unsigned sum = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint64_t k = 0; k < row; ++k) sum += rows[y][k];
        check(sum <= 255u * kPixelLimit);
        if (!nominal) check(static_cast<long>(tracker) == std::ftell(fp));
    }
    BMPfreepixels(rows);
    check(std::ftell(fp) <= static_cast<long>(size));

    (void)BMPlenfile(type, width, bits, height, count);
    (void)BMPoffbits(type, count);
    std::fclose(fp);
    return 0;
}
