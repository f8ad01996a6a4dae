// BMP reader: headers, palette and stored pixel rows from a caller's stream.
//
// A BMP file is untrusted input: every size is computed in 64 bits and checked against the
// allocation ceiling before anything is allocated, reads stop at the end of the stream, and
// whatever the stream does not supply reads as zero.
#include "support/bmp_internal.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<size_t> g_pixel_limit{BMP_MAX_PIXEL_BYTES};

// Reads bytes with getc, counting what it consumed; bytes past the end read as 0.
struct ByteReader {
    FILE *fp;
    uint32_t consumed = 0;
    bool ended = false;

    explicit ByteReader(FILE *stream) : fp(stream), ended(stream == nullptr) {}

    unsigned byte()
    {
        if (ended) return 0;
        int c = getc(fp);
        if (c == EOF) {
            ended = true;
            return 0;
        }
        ++consumed;
        return static_cast<unsigned>(c);
    }
    uint16_t u16()
    {
        unsigned b0 = byte();
        unsigned b1 = byte();
        return static_cast<uint16_t>(b0 + 256u * b1);
    }
    uint32_t u32()
    {
        uint32_t b0 = byte(), b1 = byte(), b2 = byte(), b3 = byte();
        return b0 + (b1 << 8) + (b2 << 16) + (b3 << 24);
    }
    void skip(uint32_t n)
    {
        while (n-- > 0 && !ended) byte();
    }
};

void advance(uint32_t *offset, uint32_t n)
{
    if (offset) *offset += n; // a 32-bit counter: wraps like the format's own offsets
}

// 2^bits as a color count; depths of 32 bits and more have no palette and report 0.
uint32_t palette_size(uint32_t bits) { return bits < 32 ? (uint32_t{1} << bits) : 0; }

bool supported_depth(uint16_t bits)
{
    switch (bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: case 64: return true;
    default: return false;
    }
}

// Pixels stored as plain rows: no compression, or channel masks over 16- and 32-bit pixels.
bool plain_rows(uint32_t compression, uint16_t bits)
{
    if (compression == 0) return true;
    const bool masks = compression == 3 || compression == 6;
    return masks && (bits == 16 || bits == 32);
}

// The fields of an info header, read from where the stream is: the values it reports, what it
// announces to the pixel reader, and the bytes it took. An unknown size leaves the stream after
// the size field; a header cut short reports nothing.
struct InfoHeader {
    qzbmp::Announced what;
    uint32_t count = 0;
    int32_t type = BMP_FORMAT_NONE;
    uint32_t consumed = 0;
};

InfoHeader unreadable(uint32_t consumed)
{
    InfoHeader h;
    h.consumed = consumed;
    return h;
}

InfoHeader parse_info(FILE *fp)
{
    ByteReader r(fp);
    InfoHeader h;
    qzbmp::Announced &a = h.what;
    const uint32_t size = r.u32();
    if (size == 12) {
        // The core header's sizes are unsigned 16-bit words.
        a.width = r.u16();
        a.height = r.u16();
        r.u16(); // planes
        a.bits = r.u16();
        h.type = BMP_FORMAT_OS2;
        h.count = palette_size(a.bits);
    } else if (size == 16 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
               size == 124) {
        // Every later version starts with the fields of the 40-byte header (the 16-byte OS/2
        // header with its first four); what follows them is consumed and not used.
        a.width = r.u32();
        a.height = r.u32();
        r.u16(); // planes
        a.bits = r.u16();
        uint32_t compression = 0, used = 0;
        if (size >= 40) {
            compression = r.u32();
            r.u32(); // image size
            r.u32(); // horizontal resolution
            r.u32(); // vertical resolution
            used = r.u32();
            r.u32(); // important colors
            r.skip(size - 40);
        }
        h.type = BMP_FORMAT_WINDOWS;
        if (static_cast<int32_t>(a.height) < 0) {
            a.top_down = true;
            a.height = 0u - a.height;
        }
        h.count = used != 0 ? used : palette_size(a.bits);
        a.compressed = !plain_rows(compression, a.bits);
    }
    if (r.ended) return unreadable(r.consumed);
    h.consumed = r.consumed;
    return h;
}

// Reads again the info header of the file the stream is in, from where the offset tracker
// places the file's start (after its file header when the file starts with one), and puts the
// stream back. Unavailable when the stream cannot seek; Lost when it cannot be put back.
enum class Reread { Done, Unavailable, Lost };

Reread reread_info(FILE *fp, uint32_t tracker, qzbmp::Announced *what)
{
    const long pos = std::ftell(fp);
    if (pos < 0) return Reread::Unavailable;
    // A palette cut short by the end of the stream still counts its whole length, which puts
    // the tracker past the stream: the file is then taken to start the stream.
    const long start = static_cast<unsigned long>(pos) >= tracker ? pos - static_cast<long>(tracker) : 0;
    if (std::fseek(fp, start, SEEK_SET) != 0) return Reread::Unavailable;
    const int b0 = getc(fp), b1 = getc(fp);
    const bool moved = std::fseek(fp, b0 == 'B' && b1 == 'M' ? start + 14 : start, SEEK_SET) == 0;
    if (moved) *what = parse_info(fp).what;
    if (std::fseek(fp, pos, SEEK_SET) != 0) return Reread::Lost;
    return moved ? Reread::Done : Reread::Unavailable;
}

bool about(const qzbmp::Announced &a, uint32_t width, uint32_t height, uint16_t bits)
{
    return a.width == width && a.height == height && a.bits == bits;
}

} // namespace

namespace qzbmp {

uint64_t row_bytes(uint32_t width, uint16_t bits) { return (uint64_t{width} * bits + 7) / 8; }

size_t set_pixel_limit(size_t bytes)
{
    return g_pixel_limit.exchange(bytes);
}

} // namespace qzbmp

extern "C" {

int16_t BMPreadshort(FILE *fp)
{
    ByteReader r(fp);
    return static_cast<int16_t>(r.u16());
}

uint32_t BMPreadlong(FILE *fp)
{
    ByteReader r(fp);
    return r.u32();
}

int BMPreadfileheader(FILE *fp, uint32_t *offset, uint32_t *bfOffBits)
{
    qzbmp::drop_note(fp);
    if (!fp) return -1;
    if (getc(fp) != 66) return -1;
    if (getc(fp) != 77) return -1;
    ByteReader r(fp);
    r.u32(); // file size
    r.u16(); // reserved
    r.u16(); // reserved
    uint32_t bits = r.u32();
    if (bfOffBits) *bfOffBits = bits;
    advance(offset, 2 + r.consumed);
    return 0;
}

void BMPreadinfoheader(FILE *fp, uint32_t *offset, uint32_t *width, uint32_t *height,
                       uint16_t *bitsPerPixel, int32_t *formatType, uint32_t *colorCount)
{
    qzbmp::drop_note(fp);
    // The pixel reader reads a seekable stream's header again through the tracker; any other
    // stream keeps a note of what it announced, or reports nothing when there is no room for one.
    const bool rereadable = fp && offset && std::ftell(fp) >= 0;
    InfoHeader h = parse_info(fp);
    const qzbmp::Announced &a = h.what;
    if (fp && !rereadable && (a.top_down || a.compressed) && !qzbmp::keep_note(fp, a))
        h = unreadable(h.consumed);
    if (width) *width = h.what.width;
    if (height) *height = h.what.height;
    if (bitsPerPixel) *bitsPerPixel = h.what.bits;
    if (formatType) *formatType = h.type;
    if (colorCount) *colorCount = h.count;
    advance(offset, h.consumed);
}

int64_t BMPreadrgbtable(FILE *fp, uint32_t *offset, int32_t colorCount, int32_t formatType,
                        uint16_t *red, uint16_t *green, uint16_t *blue)
{
    if (colorCount < 1) return 0;
    const int entry = formatType == BMP_FORMAT_WINDOWS ? 4 : 3;
    bool ended = fp == nullptr;
    auto next = [&]() -> uint16_t {
        if (!ended) {
            int c = getc(fp);
            if (c != EOF) return static_cast<uint16_t>(c);
            ended = true;
        }
        return 0xFFFF; // the stream's end-of-file value as 16 bits
    };
    for (int32_t i = 0; i < colorCount; ++i) {
        blue[i] = next();
        green[i] = next();
        red[i] = next();
        if (entry == 4) next();
    }
    const int64_t bytes = int64_t{colorCount} * entry;
    advance(offset, static_cast<uint32_t>(bytes));
    return bytes;
}

uint8_t **BMPreadbits(FILE *fp, uint32_t *offset, uint32_t bfOffBits, uint32_t width, uint32_t height,
                      uint16_t bitsPerPixel)
{
    // What the info header announced: read again when the stream can seek, else from its note.
    bool top_down = false;
    if (fp) {
        qzbmp::Announced noted, reread;
        const bool has_note = qzbmp::take_note(fp, &noted);
        const Reread r = offset ? reread_info(fp, *offset, &reread) : Reread::Unavailable;
        if (r == Reread::Lost) return nullptr;
        const qzbmp::Announced *a = r == Reread::Done && about(reread, width, height, bitsPerPixel) ? &reread
                                    : has_note && about(noted, width, height, bitsPerPixel)        ? &noted
                                                                                                    : nullptr;
        if (a && a->compressed) return nullptr;
        top_down = a && a->top_down;
    }
    if (!supported_depth(bitsPerPixel)) return nullptr;

    const uint64_t row = qzbmp::row_bytes(width, bitsPerPixel);
    const uint64_t rows = height > 0 ? height : 1;
    const uint64_t limit = g_pixel_limit;
    const uint64_t array_bytes = rows * sizeof(uint8_t *);
    if (array_bytes > limit || row > limit) return nullptr;
    const uint64_t block_bytes = row * height; // both factors are below 2^32
    if (block_bytes > limit - array_bytes) return nullptr;

    if (fp && offset) {
        while (*offset < bfOffBits && getc(fp) != EOF) ++*offset;
    }

    auto **pixels = static_cast<uint8_t **>(utMalloc(static_cast<size_t>(array_bytes)));
    if (!pixels) return nullptr;
    auto *block = static_cast<uint8_t *>(utMalloc(block_bytes > 0 ? static_cast<size_t>(block_bytes) : 1));
    if (!block) {
        utFree(pixels);
        return nullptr;
    }
    const size_t stride = static_cast<size_t>(row);
    pixels[0] = block;
    for (uint32_t i = 1; i < height; ++i) pixels[i] = block + i * stride;

    bool ended = fp == nullptr;
    for (uint32_t k = 0; k < height; ++k) {
        uint8_t *dst = pixels[top_down ? k : height - 1 - k];
        size_t got = ended ? 0 : fread(dst, 1, stride, fp);
        if (got < stride) {
            std::memset(dst + got, 0, stride - got);
            ended = true;
        }
        size_t count = got;
        while (!ended && count % 4 != 0) {
            if (getc(fp) == EOF)
                ended = true;
            else
                ++count;
        }
        advance(offset, static_cast<uint32_t>(count));
    }
    return pixels;
}

void BMPfreepixels(uint8_t **pixels)
{
    if (!pixels) return;
    utFree(pixels[0]);
    utFree(pixels);
}

uint64_t BMPlenrgbtable(int32_t formatType, uint32_t colorCount)
{
    if (formatType == BMP_FORMAT_WINDOWS) return uint64_t{colorCount} * 4;
    if (formatType == BMP_FORMAT_OS2) return uint64_t{colorCount} * 3;
    return 0;
}

uint64_t BMPoffbits(int32_t formatType, uint32_t colorCount)
{
    uint64_t header = formatType == BMP_FORMAT_WINDOWS ? 40 : formatType == BMP_FORMAT_OS2 ? 12 : 0;
    return 14 + header + BMPlenrgbtable(formatType, colorCount);
}

uint64_t BMPlenfile(int32_t formatType, uint32_t width, uint16_t bitsPerPixel, uint32_t height,
                    uint32_t colorCount)
{
    const uint64_t row = ((uint64_t{width} * bitsPerPixel + 31) & ~uint64_t{31}) / 8;
    const uint64_t off = BMPoffbits(formatType, colorCount);
    if (row != 0 && height > (UINT64_MAX - off) / row) return UINT64_MAX;
    return off + uint64_t{height} * row;
}

} // extern "C"
